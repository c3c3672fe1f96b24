// Stored text <-> QString. Catalog records, keyword files, settings texts and
// queue fields hold 8-bit text; on this platform that text is UTF-8. Bytes
// that are not valid UTF-8 (files written on a Windows code page) are read
// as Windows-1252. Nothing else in the program converts stored text.
#pragma once

#include <QByteArray>
#include <QString>

namespace TextCodec {

// Stored bytes to text: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString FromStored(const QByteArray &bytes);
QString FromStored(const char *data, int length);
// FromStored(bytes) appended to out, without a text of its own when the
// bytes are plain ASCII.
void AppendStored(QString &out, const QByteArray &bytes);

// Text to stored bytes (UTF-8).
QByteArray ToStored(const QString &text);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(const char *data, int length);

// The character a byte stands for in Windows-1252 (undefined positions give
// the C1 control of the same value).
char16_t FromCp1252(unsigned char byte);

// Locale-aware comparison without regard to letter case through one cached
// collator: < 0, 0 or > 0.
int CompareText(QStringView a, QStringView b);
inline bool SameText(QStringView a, QStringView b) { return CompareText(a, b) == 0; }
int CompareStored(const QByteArray &a, const QByteArray &b);
inline bool SameStored(const QByteArray &a, const QByteArray &b) { return CompareStored(a, b) == 0; }

// A case-folded key for hash lookups of names compared without regard to
// case; callers confirm a hit with CompareText.
QByteArray SortKey(const QString &text);

} // namespace TextCodec

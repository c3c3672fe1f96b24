/*
 * Decodes stored 8-bit text: bytes that pass a strict UTF-8 check are read as UTF-8, and any other
 * bytes are read one by one as Windows-1252. For Windows-1252, the range 0x80..0x9F comes from a
 * 32-entry table and every other byte keeps its Latin-1 value. Text always goes back to storage as
 * UTF-8. Comparisons go through one case-insensitive collator made on first use, and SortKey gives
 * case-folded bytes for hashing.
 */
#include "TextCodec.h"

#include <QCollator>
#include <QLocale>

namespace TextCodec {

namespace {

// Windows-1252 code points of bytes 0x80..0x9F; the rest equals Latin-1.
// Undefined positions map to the C1 control of the same value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromCp1252(const char *data, int length)
{
    // Each byte becomes exactly one UTF-16 unit, so the length is known in advance and the loop
    // writes every slot.
    QString out(length, Qt::Uninitialized);
    QChar *dst = out.data();
    for (int i = 0; i < length; ++i)
        dst[i] = QChar(TextCodec::FromCp1252(static_cast<unsigned char>(data[i])));
    return out;
}

QCollator &Collator()
{
    // Built once, on the first call, with the default locale of that moment; later locale changes
    // do not reach it.
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

} // namespace

char16_t FromCp1252(unsigned char byte)
{
    // E.g. byte 0x85 reads table entry 5, while 0x41 or 0xE9 pass through unchanged.
    return (byte >= 0x80 && byte < 0xA0) ? kCp1252High[byte - 0x80] : char16_t(byte);
}

bool IsValidUtf8(const char *data, int length)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(data);
    int i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned int cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must lie before length, so a sequence cut
        // off at the end fails.
        if (i + extra >= length)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, surrogates and values past 0x10FFFF. E.g.
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC and passes, while ED A0 80 builds 0xD800 and
        // fails. Two-byte overlongs never get here, because leads C0 and C1 fail above.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

QString FromStored(const char *data, int length)
{
    if (length <= 0)
        return QString();
    if (IsValidUtf8(data, length))
        return QString::fromUtf8(data, length);
    return FromCp1252(data, length);
}

QString FromStored(const QByteArray &bytes)
{
    return FromStored(bytes.constData(), static_cast<int>(bytes.size()));
}

void AppendStored(QString &out, const QByteArray &bytes)
{
    // ASCII is the same in UTF-8, Windows-1252 and Latin-1, so only a byte of 0x80 or more needs
    // the full decode.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += FromStored(bytes);
            return;
        }
    }
    out += QLatin1String(bytes);
}

QByteArray ToStored(const QString &text)
{
    return text.toUtf8();
}

int CompareText(QStringView a, QStringView b)
{
    return Collator().compare(a, b);
}

int CompareStored(const QByteArray &a, const QByteArray &b)
{
    // Byte-equal arrays skip both decodes; arrays that differ can still compare equal, for example
    // when only letter case differs.
    if (a == b)
        return 0;
    return CompareText(FromStored(a), FromStored(b));
}

QByteArray SortKey(const QString &text)
{
    return text.toCaseFolded().toUtf8();
}

} // namespace TextCodec

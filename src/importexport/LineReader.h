// Reads a text file line by line with bounded memory. A line ends at CR LF,
// LF or CR; the end of the file ends the last line. A line longer than
// MaxLineLength keeps its first MaxLineLength bytes and the rest is passed
// over, so that no input makes the reader hold more than that.
#pragma once

#include <QByteArray>
#include <functional>

class QIODevice;
class QString;
struct TImportResult;

class TLineReader
{
public:
    static constexpr qsizetype MaxLineLength = 1024 * 1024;

    explicit TLineReader(QIODevice &device) : Device(device) {}
    // The next line without its line end; false at the end of the file or
    // after a read error.
    bool Next(QByteArray &line);
    bool Failed() const { return Error; }

private:
    bool Fill();

    QIODevice &Device;
    QByteArray Buffer;
    qsizetype Pos = 0;
    bool AtEnd = false;
    bool Error = false;
    bool SkipLineFeed = false; // the last line ended with CR
};

namespace ImportText {

// Position of an ASCII pattern (given in lower case) in the line, without
// regard to the letter case of ASCII letters; -1 when absent.
qsizetype IndexOfNoCase(const QByteArray &line, const char *lowerPattern, qsizetype from = 0);
// Opens a regular file for reading (a pipe or a device is refused: it could
// block or never end) and runs the import over it; a file that cannot be
// opened gives a failed result with the reason.
TImportResult ImportFromFile(const QString &fileName, const std::function<TImportResult(QIODevice &)> &import);
// Without leading and trailing bytes up to and including the space.
QByteArray Trimmed(const QByteArray &text);
// True for what the Opera and shortcut imports take as a bookmark's address:
// a text with a URL scheme ("http:", "mailto:", "file:", ...) or a "www." or
// "ftp." address, as Shell::IsUrl tells them; opening hands these to the
// desktop whole. Commands and paths are no addresses.
bool IsAddress(const QByteArray &url);

} // namespace ImportText

/*
 * Connects importers to a catalog and supplies shared text helpers. TCatalogImportTarget forwards
 * groups and URLs to the catalog, counts the URLs it accepted, and relays progress with that
 * count. ImportIntoCatalog wraps one import run in a catalog update batch and settles its result.
 * TLineReader reads the device in 64 KiB chunks and splits them into lines. ImportText adds
 * case-insensitive search, file opening, trimming and address checks.
 */
#include "Catalog.h"
#include "ImportExport.h"
#include "LineReader.h"
#include "Shell.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cstring>

int32_t TCatalogImportTarget::AddGroup(const QByteArray &name, int32_t parentId)
{
    // Returns the catalog's group id; importers take a negative id as a failed write.
    return Catalog.AddGroup(name, parentId);
}

int32_t TCatalogImportTarget::AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                                     const QByteArray &keywords, int32_t parentId)
{
    const int32_t id = Catalog.AddUrl(name, url, description, keywords, parentId);
    // Only URLs the catalog accepted are counted, so progress and the result report only what was
    // stored.
    if (id >= 0)
        ++Count;
    return id;
}

bool TCatalogImportTarget::Progress(qint64 done, qint64 total)
{
    // Without a callback the import never cancels. Otherwise the callback sees how many URLs were
    // added so far, and its false asks the importer to stop.
    return !OnProgress || OnProgress(TImportProgress{done, total, Count});
}

TImportResult ImportIntoCatalog(TCatalog &catalog, const std::function<TImportResult(TImportTarget &)> &import,
                                const TImportProgressFn &progress)
{
    TCatalogImportTarget target(catalog, progress);
    // One batch: after a failed write, a cancel or a crash the catalog holds
    // all of the import or none of it.
    catalog.BeginUpdate();
    TImportResult result = import(target);
    // A cancelled run is rolled back, and its count and error are cleared, so the caller sees only
    // Cancelled.
    if (result.Cancelled) {
        catalog.AbandonUpdate();
        result.Count = 0;
        result.Failed = false;
        result.Error.clear();
        return result;
    }
    const bool saved = catalog.EndUpdate();
    // A failed save always fails the result. An importer failure is replaced by the catalog's
    // write error only when the catalog has one, so a read error keeps the importer's own text.
    if (!saved || (result.Failed && !catalog.LastWriteError().isEmpty())) {
        result.Failed = true;
        result.Count = 0;
        result.Error = catalog.LastWriteError().isEmpty() ? QStringLiteral("The catalog could not be written.")
                                                          : catalog.LastWriteError();
    }
    return result;
}

bool TLineReader::Fill()
{
    // Once the end or an error is reached, the device is never read again.
    if (AtEnd || Error)
        return false;
    constexpr qint64 kChunk = 64 * 1024;
    Buffer.resize(kChunk);
    const qint64 got = Device.read(Buffer.data(), kChunk);
    Pos = 0;
    // A read of 0 marks the end. A read below 0 also sets Error, which Next and Failed report.
    if (got <= 0) {
        Buffer.clear();
        AtEnd = true;
        Error = got < 0;
        return false;
    }
    Buffer.resize(got);
    return true;
}

bool TLineReader::Next(QByteArray &line)
{
    line.clear();
    bool started = false;
    for (;;) {
        // At the end, a last line with no line end still returns true. A file ending in "\n"
        // yields no extra empty line, because nothing was started.
        if (Pos >= Buffer.size() && !Fill())
            return started && !Error;
        // A CR may end one chunk and its LF begin the next. The flag carries over, so CR LF still
        // ends only one line.
        if (SkipLineFeed) {
            SkipLineFeed = false;
            if (Buffer.at(Pos) == '\n') {
                ++Pos;
                continue;
            }
        }
        started = true;
        const char *begin = Buffer.constData() + Pos;
        const char *end = Buffer.constData() + Buffer.size();
        const char *stop = begin;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        // Bytes past MaxLineLength are consumed but dropped; room can reach 0 while the rest of
        // the line is read.
        const qsizetype room = MaxLineLength - line.size();
        line.append(begin, std::min<qsizetype>(room, stop - begin));
        Pos += stop - begin;
        // A line end was found. Otherwise the chunk ran out mid-line, and the loop refills it and
        // keeps appending.
        if (stop < end) {
            SkipLineFeed = *stop == '\r';
            ++Pos;
            return true;
        }
    }
}

namespace ImportText {

qsizetype IndexOfNoCase(const QByteArray &line, const char *lowerPattern, qsizetype from)
{
    const qsizetype n = qsizetype(std::strlen(lowerPattern));
    const char first = lowerPattern[0];
    // The first byte is tested in both cases before the full compare; each later byte is lowered
    // on its own. For example, "<h3" is found at 0 in "<H3 ADD_DATE".
    const char firstUpper = (first >= 'a' && first <= 'z') ? char(first - 32) : first;
    const char *data = line.constData();
    for (qsizetype i = from; i + n <= line.size(); ++i) {
        if (data[i] != first && data[i] != firstUpper)
            continue;
        qsizetype k = 1;
        for (; k < n; ++k) {
            char c = data[i + k];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            if (c != lowerPattern[k])
                break;
        }
        if (k == n)
            return i;
    }
    return -1;
}

TImportResult ImportFromFile(const QString &fileName, const std::function<TImportResult(QIODevice &)> &import)
{
    TImportResult result;
    // The result starts as failed, so each early return carries a reason. An empty name counts as
    // missing.
    result.Failed = true;
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists()) {
        result.Error = QStringLiteral("The file does not exist.");
        return result;
    }
    if (!info.isFile()) {
        result.Error = QStringLiteral("This is not a file.");
        return result;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.Error = QStringLiteral("The file could not be opened: ") + file.errorString();
        return result;
    }
    return import(file);
}

QByteArray Trimmed(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Bytes up to 0x20, control bytes included, are removed, while bytes of 0x80 and up stay
    // thanks to uchar. For example, "  \tabc\r" gives "abc", and an all-blank text gives an empty
    // one.
    while (begin < end && uchar(text.at(begin)) <= ' ')
        ++begin;
    while (end > begin && uchar(text.at(end - 1)) <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

bool IsAddress(const QByteArray &url)
{
    // Decodes the stored bytes before the check.
    return Shell::IsUrl(TextCodec::FromStored(url));
}

} // namespace ImportText

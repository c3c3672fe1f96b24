// Netscape/Mozilla bookmark files, read line by line: these browsers write
// one item per line, so a few fixed substrings tell the lines apart.
#include "Catalog.h"
#include "ImportExport.h"
#include "LineReader.h"
#include "SpecialFolders.h"

#include <QFile>
#include <cstring>
#include <vector>

namespace {

// The scans below stop before the line's last character, as the format's
// lines always end in a tag.
QByteArray TakeUntil(const QByteArray &line, qsizetype &pos, const char *stops)
{
    const qsizetype limit = line.size() - 1;
    const qsizetype begin = pos;
    while (pos < limit && !std::memchr(stops, line.at(pos), std::strlen(stops)))
        ++pos;
    return line.mid(begin, pos - begin);
}

void SkipPastTagEnd(const QByteArray &line, qsizetype &pos)
{
    const qsizetype limit = line.size() - 1;
    while (pos < limit && line.at(pos) != '>')
        ++pos;
    ++pos;
}

} // namespace

QString GetNetscapeBookmarkFile()
{
    const QString mozilla = SpecialFolders::MozillaFolder();
    return mozilla.isEmpty() ? QString() : FindFileRecursive(QStringLiteral("bookmarks.html"), mozilla);
}

int32_t TNetscapeImporter::ParseNetscapeFolder(const QByteArray &line, qsizetype heading, int32_t parentId)
{
    qsizetype pos = heading;
    SkipPastTagEnd(line, pos);
    return Target.AddGroup(TakeUntil(line, pos, "<"), parentId);
}

bool TNetscapeImporter::ParseNetscapeLink(const QByteArray &line, int32_t parentId, int &count)
{
    qsizetype pos = ImportText::IndexOfNoCase(line, "http://");
    if (pos < 0)
        return true;
    const QByteArray url = TakeUntil(line, pos, "\">");
    SkipPastTagEnd(line, pos);
    QByteArray title = TakeUntil(line, pos, "<");
    if (title.isEmpty())
        title = url;
    if (Target.AddUrl(title, url, Options.DescriptionFor(title), Options.KeywordsFor(title), parentId) < 0)
        return false;
    ++count;
    return true;
}

TImportResult TNetscapeImporter::Import(QIODevice &device)
{
    TImportResult result;
    TLineReader reader(device);
    // The open folders, innermost last; the root is always open.
    std::vector<int32_t> folders{0};
    QByteArray line;
    while (reader.Next(line)) {
        const qsizetype heading = ImportText::IndexOfNoCase(line, "<h3");
        if (heading >= 0) {
            const int32_t id = ParseNetscapeFolder(line, heading, folders.back());
            if (id < 0) {
                result.Failed = true;
                break;
            }
            folders.push_back(id);
        } else if (folders.size() > 1 && ImportText::IndexOfNoCase(line, "</dl>") >= 0) {
            folders.pop_back();
        } else if (!ParseNetscapeLink(line, folders.back(), result.Count)) {
            result.Failed = true;
            break;
        }
    }
    if (reader.Failed()) {
        result.Failed = true;
        result.Error = QStringLiteral("The file could not be read: ") + device.errorString();
    } else if (result.Failed) {
        result.Error = QStringLiteral("The catalog could not be written.");
    }
    // A failed import counts nothing, whatever it added before.
    if (result.Failed)
        result.Count = 0;
    return result;
}

TImportResult TNetscapeImporter::ImportFile(const QString &fileName)
{
    return ImportText::ImportFromFile(fileName, [this](QIODevice &device) { return Import(device); });
}

TImportResult ImportNetscapeBookmarks(const QString &fileName, TCatalog &catalog, const TImportOptions &options)
{
    return ImportIntoCatalog(catalog, [&](TImportTarget &target) {
        return TNetscapeImporter(target, options).ImportFile(fileName);
    });
}

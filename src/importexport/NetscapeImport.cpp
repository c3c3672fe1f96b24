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
    // The line's last byte is never taken, and pos stays on the stop character. For example, with
    // pos 4 in "<H3>News</H3>" the result is "News" and pos lands on '<'.
    const qsizetype limit = line.size() - 1;
    const qsizetype begin = pos;
    while (pos < limit && !std::memchr(stops, line.at(pos), std::strlen(stops)))
        ++pos;
    return line.mid(begin, pos - begin);
}

void SkipPastTagEnd(const QByteArray &line, qsizetype &pos)
{
    const qsizetype limit = line.size() - 1;
    // Leaves pos just past the first '>'. Without one before the last byte, pos ends at the line's
    // size.
    while (pos < limit && line.at(pos) != '>')
        ++pos;
    ++pos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Where the first anchor start tag's HREF value begins ("<A" and a blank,
// then HREF= before the tag's end), or -1.
qsizetype FindHref(const QByteArray &line)
{
    qsizetype anchor = ImportText::IndexOfNoCase(line, "<a");
    // Skips "<a" not followed by a blank, such as "<abbr" or "<a>".
    while (anchor >= 0 && !(anchor + 2 < line.size() && IsBlank(line.at(anchor + 2))))
        anchor = ImportText::IndexOfNoCase(line, "<a", anchor + 2);
    if (anchor < 0)
        return -1;
    const qsizetype tagEnd = line.indexOf('>', anchor);
    // HREF must come before the first '>' after the anchor, or anywhere when the line has no '>'.
    for (qsizetype at = ImportText::IndexOfNoCase(line, "href", anchor); at >= 0 && (tagEnd < 0 || at < tagEnd);
         at = ImportText::IndexOfNoCase(line, "href", at + 4)) {
        if (!IsBlank(line.at(at - 1)))
            continue; // part of another attribute's name or value
        qsizetype pos = at + 4;
        while (pos < line.size() && IsBlank(line.at(pos)))
            ++pos;
        if (pos < line.size() && line.at(pos) == '=') {
            ++pos;
            while (pos < line.size() && IsBlank(line.at(pos)))
                ++pos;
            return pos;
        }
    }
    return -1;
}

// The attribute value at pos, quoted or not; pos moves past it.
QByteArray TakeAttributeValue(const QByteArray &line, qsizetype &pos)
{
    // An unclosed quote runs to the end of the line. An unquoted value stops at '>' or a blank.
    if (pos < line.size() && (line.at(pos) == '"' || line.at(pos) == '\'')) {
        const char quote = line.at(pos);
        const qsizetype begin = ++pos;
        while (pos < line.size() && line.at(pos) != quote)
            ++pos;
        const QByteArray value = line.mid(begin, pos - begin);
        if (pos < line.size())
            ++pos;
        return value;
    }
    const qsizetype begin = pos;
    while (pos < line.size() && line.at(pos) != '>' && !IsBlank(line.at(pos)))
        ++pos;
    return line.mid(begin, pos - begin);
}

bool IsWebAddress(const QByteArray &url)
{
    const QByteArray scheme = url.left(8).toLower();
    return scheme.startsWith("http://") || scheme == "https://";
}

} // namespace

QString GetNetscapeBookmarkFile()
{
    const QString mozilla = SpecialFolders::MozillaFolder();
    // Empty when no Mozilla folder is known; otherwise the first bookmarks.html found below it.
    return mozilla.isEmpty() ? QString() : FindFileRecursive(QStringLiteral("bookmarks.html"), mozilla);
}

int32_t TNetscapeImporter::ParseNetscapeFolder(const QByteArray &line, qsizetype heading, int32_t parentId)
{
    qsizetype pos = heading;
    SkipPastTagEnd(line, pos);
    // The folder name is the text between the H3 start tag and the next '<', unescaped.
    return Target.AddGroup(HtmlUnescaped(TakeUntil(line, pos, "<")), parentId);
}

// Returns false only when the catalog refuses a URL. Lines without HREF, and links that are not
// web addresses, are skipped with true.
bool TNetscapeImporter::ParseNetscapeLink(const QByteArray &line, int32_t parentId, int &count)
{
    qsizetype pos = FindHref(line);
    if (pos < 0)
        return true;
    const QByteArray url = HtmlUnescaped(ImportText::Trimmed(TakeAttributeValue(line, pos)));
    if (!IsWebAddress(url))
        return true;
    SkipPastTagEnd(line, pos);
    QByteArray title = HtmlUnescaped(TakeUntil(line, pos, "<"));
    // An untitled link takes its URL as its title.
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
    // The device size and position give byte-based progress, checked before each line.
    const qint64 total = device.size();
    QByteArray line;
    while (reader.Next(line)) {
        if (!Target.Progress(device.pos(), total)) {
            result.Cancelled = true;
            break;
        }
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
    // A read error takes precedence over a write failure in the error text.
    if (reader.Failed()) {
        result.Failed = true;
        result.Error = QStringLiteral("The file could not be read: ") + device.errorString();
    } else if (result.Failed) {
        result.Error = QStringLiteral("The catalog could not be written.");
    }
    // A failed or cancelled import counts nothing, whatever it added before.
    if (result.Failed || result.Cancelled)
        result.Count = 0;
    return result;
}

TImportResult TNetscapeImporter::ImportFile(const QString &fileName)
{
    return ImportText::ImportFromFile(fileName, [this](QIODevice &device) { return Import(device); });
}

TImportResult ImportNetscapeBookmarks(const QString &fileName, TCatalog &catalog, const TImportOptions &options,
                                      const TImportProgressFn &progress)
{
    // The whole Netscape run happens inside one catalog batch.
    return ImportIntoCatalog(
        catalog, [&](TImportTarget &target) { return TNetscapeImporter(target, options).ImportFile(fileName); },
        progress);
}

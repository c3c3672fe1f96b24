// Folder trees: Favorites and shortcut collections, and the file search the
// locators of the other importers use.
#include "Catalog.h"
#include "ImportExport.h"
#include "LineReader.h"
#include "SpecialFolders.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Folders deeper than this are not entered (a path that long cannot be
// opened anyway); it keeps the recursion bounded.
constexpr int kMaxDepth = 512;
// An Internet shortcut larger than this is read no further.
constexpr qint64 kMaxShortcutSize = 1024 * 1024;

// Every entry, hidden and system ones included, in the file system's order; a folder that cannot
// be listed gives an empty list.
QFileInfoList ListFolder(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
}

bool IsRealFolder(const QFileInfo &info)
{
    // A symlinked folder is not treated as a folder, so a link pointing back up the tree cannot
    // make the walk loop.
    return info.isDir() && !info.isSymLink();
}

QString FindBelow(const QString &fileName, const QString &folder, int depth)
{
    const QFileInfoList entries = ListFolder(folder);
    // All names at this level are compared before any sub-folder is entered, so a match here wins
    // over a deeper one.
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry.fileName();
    }
    // The depth limit stops only the descent; entries at the deepest level are still compared.
    if (depth >= kMaxDepth)
        return QString();
    for (const QFileInfo &entry : entries) {
        if (!IsRealFolder(entry))
            continue;
        const QString found = FindBelow(fileName, folder + QLatin1Char('/') + entry.fileName(), depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString WithoutTrailingSlash(QString path)
{
    // A lone "/" is kept; "/home/u//" becomes "/home/u", so joining with '/' never gives a double
    // slash.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString FindFileRecursive(const QString &fileName, const QString &folder)
{
    if (fileName.isEmpty() || folder.isEmpty())
        return QString();
    return FindBelow(fileName, WithoutTrailingSlash(folder), 0);
}

QString GetFavoritesFolder()
{
    return SpecialFolders::FavoritesFolder();
}

QByteArray ReadInternetShortcutUrl(const QString &fileName)
{
    // This text is the answer whenever the file cannot be opened, has no usable URL entry, or its
    // value is no address.
    QByteArray url("no path");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return url;
    QByteArray bytes = file.read(kMaxShortcutSize);
    // Turning CR into LF lets CR LF, CR-only and LF files split alike; the empty lines this leaves
    // are skipped as no section and no '='.
    bytes.replace('\r', '\n');
    bool inSection = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = ImportText::Trimmed(raw);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // Without a closing ']' the rest of the line is taken as the section name.
            const QByteArray section = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = section.compare("InternetShortcut", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || ImportText::Trimmed(line.left(equals)).compare("URL", Qt::CaseInsensitive) != 0)
            continue;
        // The first URL entry of the section decides the answer; later ones are never looked at.
        QByteArray value = ImportText::Trimmed(line.mid(equals + 1));
        // Quotes are stripped only when both ends have one; the size check keeps a lone '"' from
        // being cut to nothing.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        // Only an address is taken: a command line or a path would be
        // started when the entry is opened.
        return ImportText::IsAddress(value) ? value : url;
    }
    return url;
}

bool TFolderImporter::Add(int32_t id)
{
    // Any non-negative id counts as stored; a refusal marks the result failed, and the loop in
    // ImportFolderLevel stops at its next entry.
    if (id >= 0)
        return true;
    Result.Failed = true;
    Result.Error = QStringLiteral("The catalog could not be written.");
    return false;
}

void TFolderImporter::ImportFolderLevel(const QString &folder, int32_t parentId, int depth)
{
    for (const QFileInfo &entry : ListFolder(folder)) {
        if (Result.Failed || Result.Cancelled)
            return;
        // The total is 0 because the number of entries is not known in advance; Passed counts
        // folders as well as files.
        if (!Target.Progress(++Passed, 0)) {
            Result.Cancelled = true;
            return;
        }
        const QString name = entry.fileName();
        const QString path = folder + QLatin1Char('/') + name;
        if (IsRealFolder(entry)) {
            const int32_t id = Target.AddGroup(TextCodec::ToStored(name), parentId);
            // A refused folder is not entered; one past kMaxDepth is added but left empty.
            if (Add(id) && depth < kMaxDepth)
                ImportFolderLevel(path, id, depth + 1);
            continue;
        }
        // Only regular files are read: a pipe of that name would block.
        if (name.size() >= 4 && name.endsWith(QLatin1String(".url"), Qt::CaseInsensitive) && entry.isFile()) {
            const QByteArray title = TextCodec::ToStored(name.left(name.size() - 4));
            const QByteArray url = ReadInternetShortcutUrl(path);
            if (Add(Target.AddUrl(title, url, Options.DescriptionFor(title), Options.KeywordsFor(title), parentId)))
                ++Result.Count;
            continue;
        }
        // Any other entry, a folder symlink included, becomes a bookmark whose address is its own
        // path, without description or keywords.
        if (Add(Target.AddUrl(TextCodec::ToStored(name), TextCodec::ToStored(path), QByteArray(), QByteArray(),
                              parentId)))
            ++Result.Count;
    }
}

TImportResult TFolderImporter::Import(const QString &folder)
{
    Result = TImportResult();
    Passed = 0;
    if (!folder.isEmpty())
        ImportFolderLevel(WithoutTrailingSlash(folder), 0, 0);
    // A cancelled import reports no bookmarks, whatever was counted before the cancel.
    if (Result.Cancelled)
        Result.Count = 0;
    return Result;
}

TImportResult ImportFavorites(const QString &folder, TCatalog &catalog, const TImportOptions &options,
                              const TImportProgressFn &progress)
{
    // The importer works through the catalog target that ImportIntoCatalog supplies.
    return ImportIntoCatalog(
        catalog, [&](TImportTarget &target) { return TFolderImporter(target, options).Import(folder); }, progress);
}

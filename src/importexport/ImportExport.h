// Bringing bookmarks in from other programs and writing a catalog out as an
// HTML bookmark page.
//
// The importers read a folder tree of files, a Netscape/Mozilla bookmark
// file or an Opera hotlist and hand every folder and bookmark to a
// TImportTarget (a catalog, or a recorder in tests). They have no widgets
// and show no messages: a failure is a flag and an ErrorString().
//
//   ImportTarget.cpp     the catalog target, the line reader, text helpers
//   FolderImport.cpp     folder walk, .url files, FindFileRecursive
//   NetscapeImport.cpp   Netscape/Mozilla bookmark files
//   OperaImport.cpp      Opera hotlists
//   HtmlExport.cpp       the HTML bookmark page
//   HtmlText.cpp         character references in the texts of HTML files
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class QIODevice;
class TCatalog;

// What the importers take from the settings.
struct TImportOptions
{
    bool UseTitle = false; // the title also becomes the description
    bool GenKey = false;   // keywords generated from the title
    // Makes keyword text from a title; none gives no keywords.
    std::function<QByteArray(const QByteArray &)> GenerateKeywords;

    QByteArray KeywordsFor(const QByteArray &title) const
    {
        return GenKey && GenerateKeywords ? GenerateKeywords(title) : QByteArray();
    }
    QByteArray DescriptionFor(const QByteArray &title) const { return UseTitle ? title : QByteArray(); }
};

// How far an import has come: of a file, the bytes read (Done) of its size
// (Total); of a folder tree, the entries passed (Done) of an unknown number
// (Total 0). Count is the bookmarks added so far.
struct TImportProgress
{
    qint64 Done = 0;
    qint64 Total = 0;
    int Count = 0;
};
// Told after every line or entry of an import; false cancels the import.
using TImportProgressFn = std::function<bool(const TImportProgress &)>;

// Receives the folders and bookmarks of an import. Both calls return the new
// entry's id, or -1 when it could not be stored (the import then stops).
// Folder id 0 is the root. Progress is told how far the importer has read;
// false cancels the import: the importer stops and its result is Cancelled.
class TImportTarget
{
public:
    virtual ~TImportTarget() = default;
    virtual int32_t AddGroup(const QByteArray &name, int32_t parentId) = 0;
    virtual int32_t AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                           const QByteArray &keywords, int32_t parentId) = 0;
    virtual bool Progress(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
        return true;
    }
};

// Adds to an open catalog and passes the progress on.
class TCatalogImportTarget : public TImportTarget
{
public:
    explicit TCatalogImportTarget(TCatalog &catalog, TImportProgressFn progress = {})
        : Catalog(catalog), OnProgress(std::move(progress))
    {
    }
    int32_t AddGroup(const QByteArray &name, int32_t parentId) override;
    int32_t AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                   const QByteArray &keywords, int32_t parentId) override;
    bool Progress(qint64 done, qint64 total) override;

private:
    TCatalog &Catalog;
    TImportProgressFn OnProgress;
    int Count = 0;
};

// The outcome of one import: the number of bookmarks added, and whether it
// failed (the source could not be read, or the target refused an entry) or
// was cancelled (Failed stays false; nothing was added).
struct TImportResult
{
    int Count = 0;
    bool Failed = false;
    bool Cancelled = false;
    QString Error;
};

// Runs an import into an open catalog as one batch: the index is saved once
// at the end instead of after every entry. A failure to save it fails the
// import. A cancelled import abandons the batch: the catalog's files stay
// as they were before it.
TImportResult ImportIntoCatalog(TCatalog &catalog, const std::function<TImportResult(TImportTarget &)> &import,
                                const TImportProgressFn &progress = {});

// --- folder trees (Favorites and shortcut collections)

// Full path of the first entry named fileName (any letter case) in folder or
// below it, depth first in the order the file system lists the entries;
// empty when there is none. Folder symlinks are not followed.
QString FindFileRecursive(const QString &fileName, const QString &folder);
// The user's Favorites folder, or empty.
QString GetFavoritesFolder();

// Every sub-folder becomes a folder, every .url file a bookmark of its URL
// (ReadInternetShortcutUrl) and every other file (or folder symlink) an entry
// that points at it. The count
// is of the entries, not of the folders. A folder that cannot be listed adds
// nothing.
class TFolderImporter
{
public:
    TFolderImporter(TImportTarget &target, const TImportOptions &options) : Target(target), Options(options) {}
    TImportResult Import(const QString &folder);

private:
    void ImportFolderLevel(const QString &folder, int32_t parentId, int depth);
    bool Add(int32_t id);

    TImportTarget &Target;
    TImportOptions Options;
    TImportResult Result;
    qint64 Passed = 0; // entries passed, for the progress
};

// The URL of an Internet shortcut (.url) file: the URL value of its
// [InternetShortcut] section, or "no path" when there is none or it is no
// address (no URL scheme: a command line or a path, which opening the entry
// would start).
QByteArray ReadInternetShortcutUrl(const QString &fileName);

TImportResult ImportFavorites(const QString &folder, TCatalog &catalog, const TImportOptions &options,
                              const TImportProgressFn &progress = {});

// --- Netscape/Mozilla bookmark files

// The first bookmarks.html in the user's Mozilla data, or empty.
QString GetNetscapeBookmarkFile();

// Reads the file line by line: a line holding "<H3" opens a folder named by
// the text after the tag, "</DL>" closes the innermost open folder, and any
// other line holding an anchor with an HREF whose address starts with
// "http://" or "https://" is a bookmark named by the anchor's text. Names
// and addresses have their character references decoded. The end of the
// file closes the folders still open. Links of other schemes, and lines
// without an anchor (descriptions, for instance), are passed over.
class TNetscapeImporter
{
public:
    TNetscapeImporter(TImportTarget &target, const TImportOptions &options) : Target(target), Options(options) {}
    TImportResult Import(QIODevice &device);
    TImportResult ImportFile(const QString &fileName);

private:
    // A folder line (heading: where "<H3" stands): the new folder's id, or
    // -1 when the target refused it.
    int32_t ParseNetscapeFolder(const QByteArray &line, qsizetype heading, int32_t parentId);
    // Any other line: a bookmark when it holds an http or https anchor;
    // false when the target refused it.
    bool ParseNetscapeLink(const QByteArray &line, int32_t parentId, int &count);

    TImportTarget &Target;
    TImportOptions Options;
};

TImportResult ImportNetscapeBookmarks(const QString &fileName, TCatalog &catalog, const TImportOptions &options,
                                      const TImportProgressFn &progress = {});

// --- Opera hotlists

// The first opera6.adr, else opera5.adr, in the user's Opera data, then in
// the program folder; when there is none, the program folder itself.
QString GetOperaBookmarkFile();

// Reads "#FOLDER" and "#URL" blocks with their NAME= and URL= values; a line
// starting with "-" closes the current folder, and the end of the file ends
// the last block (which is added). Descriptions and keywords of the new
// entries stay empty. A URL value that is no address (no URL scheme: a
// command line or a path, which opening the entry would start) is dropped:
// the entry is added without an address, named by that text when it has no
// name.
class TOperaImporter
{
public:
    explicit TOperaImporter(TImportTarget &target) : Target(target) {}
    TImportResult Import(QIODevice &device);
    TImportResult ImportFile(const QString &fileName);

private:
    TImportTarget &Target;
};

TImportResult ImportOperaBookmarks(const QString &fileName, TCatalog &catalog, const TImportProgressFn &progress = {});

// --- HTML export

struct TExportResult
{
    int Count = 0; // bookmarks written
    bool Ok = false;
    QString Error;
};

// Writes the catalog as a Netscape-style bookmark page (UTF-8, CR LF line
// ends): folders before bookmarks, each sorted by name, every text escaped.
// With generalInfo, descriptions, ratings and keywords follow each link;
// with userInfo, user names and passwords.
TExportResult ExportCatalogToHtml(QIODevice &device, TCatalog &catalog, bool generalInfo, bool userInfo);
// The same into a file, replaced in one step: on any failure an existing
// file stays as it was. A page that holds a user name or password is
// owner-only (0600), whatever the file it replaces allowed.
TExportResult ExportCatalogToHtml(const QString &fileName, TCatalog &catalog, bool generalInfo, bool userInfo);

// & < > and " as character references.
QByteArray HtmlEscaped(const QString &text);
// Stored text with its character references decoded: the named ones of
// markup (&amp; &lt; &gt; &quot; &apos;), of the Latin-1 characters
// (&nbsp; &eacute; ...) and of common signs (&ndash; &euro; ...), and
// decimal and hexadecimal ones (&#39; &#xE9;). A reference that names no
// character stays as it stands. A text with references decoded is UTF-8
// (one that was not valid UTF-8 is read as Windows-1252 first); a text
// without any stays as it is.
QByteArray HtmlUnescaped(const QByteArray &stored);

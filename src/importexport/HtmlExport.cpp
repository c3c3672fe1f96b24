// The HTML bookmark page: nested definition lists as the browsers write
// them, so that browsers can open the page and import it.
#include "Catalog.h"
#include "ImportExport.h"
#include "IndexedStringList.h"
#include "SafeWrite.h"
#include "TextCodec.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <vector>

namespace {

struct TChild
{
    QString Name;
    int32_t Id = 0;
    // The index into the frame's Links, so a bookmark's full record can be found after sorting;
    // folders keep -1.
    int Link = -1; // a bookmark: its record in the frame's Links
};

void SortByName(std::vector<TChild> &children)
{
    // Stable sorting keeps the catalog's own order among children whose names compare equal.
    std::stable_sort(children.begin(), children.end(), [](const TChild &a, const TChild &b) {
        return TextCodec::CompareText(a.Name, b.Name) < 0;
    });
}

bool IsFolderType(int32_t recType)
{
    // Records of either of these two types are written as folders; every other type is tried as a
    // bookmark.
    return recType == 4 || recType == 1;
}

QByteArray Escaped(const QByteArray &stored)
{
    return HtmlEscaped(TextCodec::FromStored(stored));
}

class THtmlWriter
{
public:
    THtmlWriter(TCatalog &catalog, bool generalInfo, bool userInfo)
        : Catalog(catalog), GeneralInfo(generalInfo), UserInfo(userInfo)
    {
    }

    bool Write(QByteArray &out)
    {
        TBaseRec root;
        // An unreadable root fails the whole export before anything is appended to out.
        if (!Catalog.ReadBaseRec(0, root))
            return false;
        // The page title is the catalog's file name without its last suffix, escaped.
        const QByteArray title = HtmlEscaped(QFileInfo(Catalog.FileName).completeBaseName());
        // Line writes through Out, so it must be set before the first line.
        Out = &out;
        Line("<!-- File created by Velmora  -->");
        Line("");
        Line("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">");
        Line("<TITLE>" + title + "</TITLE>");
        Line("<H1>Bookmarks from Velmora catalog " + title + "</H1>");
        Line("");
        Line("<DL><P>");
        WriteTree();
        Line("");
        Line("</DL><P>");
        return true;
    }

    int Count = 0;
    bool HoldsUserInfo = false; // a user name or password was written

private:
    // One folder being written: its sub-folders still to write, then its
    // bookmarks.
    struct TFrame
    {
        std::vector<TChild> Folders;
        std::vector<TChild> Bookmarks;
        // Bookmarks are written only after every sub-folder is closed, so their records are kept
        // here until then.
        std::vector<TUrl> Links; // read once, written after the sub-folders
        // The position in Folders of the next sub-folder to open.
        size_t Next = 0;
    };

    void Line(const QByteArray &text)
    {
        Out->append(text);
        Out->append("\r\n");
    }

    // Walks the folders with a stack of its own, so that no depth of nesting
    // can exhaust the call stack; a folder met twice (a damaged catalog) is
    // written once.
    void WriteTree()
    {
        std::vector<TFrame> stack;
        QSet<int32_t> seen;
        auto open = [&](int32_t id) {
            seen.insert(id);
            // The id is marked seen before its children are read, so a folder that lists itself is
            // not queued as its own sub-folder.
            stack.push_back(WriteHtmlGroup(id, seen));
        };
        open(0);
        while (!stack.empty()) {
            // open pushes onto the stack and can move its elements, so frame must not be used
            // after open; the continue re-reads stack.back().
            TFrame &frame = stack.back();
            if (frame.Next < frame.Folders.size()) {
                const int32_t id = frame.Folders[frame.Next++].Id;
                // Checked again: a folder listed under two parents may have been written since
                // this frame was built.
                if (!seen.contains(id))
                    open(id);
                continue;
            }
            // With no sub-folders left, the frame's bookmarks follow and its list is closed.
            for (const TChild &bookmark : frame.Bookmarks)
                WriteHtmlLink(frame.Links[size_t(bookmark.Link)]);
            Line("</DL><P>");
            stack.pop_back();
        }
    }

    TFrame WriteHtmlGroup(int32_t id, const QSet<int32_t> &seen)
    {
        TFrame frame;
        TGroup group;
        // A group that cannot be read gets no heading, but its list and children are still
        // written.
        if (Catalog.ReadGroup(id, group)) {
            Line("<DT><H3>" + Escaped(group.Name) + "</H3>");
            if (!group.Description.isEmpty())
                Line(Escaped(group.Description) + "<BR>");
        }
        Line("<DL><P>");
        const int32_t count = Catalog.ChildCount(id);
        TBaseRec child;
        TUrl url;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t childId = Catalog.GetChild(id, k);
            // Non-positive ids are skipped; 0 is the root and never a child.
            if (childId <= 0)
                continue;
            if (IsFolderType(Catalog.GetRecType(childId))) {
                if (!seen.contains(childId) && Catalog.ReadBaseRec(childId, child))
                    frame.Folders.push_back({TextCodec::FromStored(child.Name), childId});
            } else if (Catalog.ReadUrl(childId, url)) {
                // Link is the index the record is about to get in Links.
                frame.Bookmarks.push_back({TextCodec::FromStored(url.Name), childId, int(frame.Links.size())});
                frame.Links.push_back(url);
            }
        }
        SortByName(frame.Folders);
        SortByName(frame.Bookmarks);
        return frame;
    }

    void WriteHtmlLink(const TUrl &Url)
    {
        // Count grows with every link written, before any extra lines.
        ++Count;
        Line("<DT><A HREF=\"" + Escaped(Url.Url) + "\">" + Escaped(Url.Name) + "</A><BR>");
        if (GeneralInfo) {
            if (!Url.Description.isEmpty())
                Line(Escaped(Url.Description) + "<BR>");
            // Ratings below 1 are left out.
            if (Url.Rating >= 1)
                Line("Rating:  " + QByteArray::number(Url.Rating) + "<BR>");
            const QByteArray keywords = KeywordText(Url.KeywordIds);
            if (!keywords.isEmpty())
                Line("Keywords: " + Escaped(keywords) + "<BR>");
        }
        if (UserInfo) {
            if (!Url.UserName.isEmpty())
                Line("Username: " + Escaped(Url.UserName) + "<BR>");
            if (!Url.Password.isEmpty())
                Line("Password: " + Escaped(Url.Password) + "<BR>");
            // Set only when user info was requested and a non-empty name or password actually went
            // into the page.
            HoldsUserInfo = HoldsUserInfo || !Url.UserName.isEmpty() || !Url.Password.isEmpty();
        }
    }

    // The catalog's keyword texts, from its dictionary read once for the
    // whole page (the catalog would look at the file for every bookmark).
    QByteArray KeywordText(const TIntegerList &ids)
    {
        if (ids.count() == 0)
            return QByteArray();
        // The dictionary is loaded on the first link that has keywords; a failed load is
        // remembered and not retried, and every later link then gets no keyword line.
        if (!KeywordsRead) {
            KeywordsRead = true;
            KeywordsLoaded = Keywords.LoadFromFile(Catalog.KeywordFileName());
        }
        return KeywordsLoaded ? Keywords.IdsToText(ids) : QByteArray();
    }

    TCatalog &Catalog;
    bool GeneralInfo;
    bool UserInfo;
    QByteArray *Out = nullptr;
    TIndexedStringList Keywords;
    bool KeywordsRead = false;
    bool KeywordsLoaded = false;
};

bool BuildPage(TCatalog &catalog, bool generalInfo, bool userInfo, QByteArray &page, TExportResult &result,
               bool *holdsUserInfo = nullptr)
{
    THtmlWriter writer(catalog, generalInfo, userInfo);
    // A closed catalog fails the same way as an unreadable root.
    if (!catalog.IsOpen() || !writer.Write(page)) {
        result.Error = QStringLiteral("The catalog could not be read.");
        return false;
    }
    result.Count = writer.Count;
    // Only the file export asks for this, to choose the new file's access rights.
    if (holdsUserInfo)
        *holdsUserInfo = writer.HoldsUserInfo;
    return true;
}

} // namespace

QByteArray HtmlEscaped(const QString &text)
{
    QByteArray out = text.toUtf8();
    // '&' is replaced first, so the references added below are not escaped again: "a<b" gives
    // "a&lt;b", not "a&amp;lt;b".
    if (out.contains('&'))
        out.replace("&", "&amp;");
    if (out.contains('<'))
        out.replace("<", "&lt;");
    if (out.contains('>'))
        out.replace(">", "&gt;");
    if (out.contains('"'))
        out.replace("\"", "&quot;");
    return out;
}

TExportResult ExportCatalogToHtml(QIODevice &device, TCatalog &catalog, bool generalInfo, bool userInfo)
{
    TExportResult result;
    QByteArray page;
    if (!BuildPage(catalog, generalInfo, userInfo, page, result))
        return result;
    // A short write counts as failure; the device's error text is used when it gives one.
    if (device.write(page) != page.size()) {
        result.Error = device.errorString();
        if (result.Error.isEmpty())
            result.Error = QStringLiteral("The page could not be written.");
        return result;
    }
    result.Ok = true;
    return result;
}

TExportResult ExportCatalogToHtml(const QString &fileName, TCatalog &catalog, bool generalInfo, bool userInfo)
{
    TExportResult result;
    QByteArray page;
    bool holdsUserInfo = false;
    if (!BuildPage(catalog, generalInfo, userInfo, page, result, &holdsUserInfo))
        return result;
    // User names and passwords are kept from other users, as in a private
    // catalog, also where the page replaces one others could read.
    QString error;
    // The page is built fully in memory before the file is touched, so a build failure never
    // reaches the disk.
    if (!SaveFileAtomically(fileName, page, &error,
                            holdsUserInfo ? TFileAccess::OwnerOnly : TFileAccess::AsBefore)) {
        result.Error = error;
        return result;
    }
    result.Ok = true;
    return result;
}

/*
 * Exports catalogs to HTML pages with ExportCatalogToHtml, either into a QIODevice or to a path,
 * and checks the bytes written. Tests cover the page's layout, folders sorted before bookmarks,
 * escaping, and the optional general and user lines. An exported page must import back through
 * ImportNetscapeBookmarks to the same outline. A path export that fails, whether from permissions,
 * a full disk, an unreadable catalog or a failed sync, must leave the old file unchanged with no
 * temporary file beside it. A page holding a user name or password must be readable by its owner
 * only.
 */
#include "CatalogStoreSupport.h"
#include "FileAccessSupport.h"
#include "ImportTestSupport.h"
#include "SyncFailureSupport.h"

#include <QBuffer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HtmlExportTest : public CatalogStoreTest
{
protected:
    // Writes into a memory buffer, so the bytes can be compared without touching a file. The
    // export's Ok is expected, and its Count is passed out when asked for.
    QByteArray Export(TCatalog &catalog, bool general, bool user, int *count = nullptr)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const TExportResult result = ExportCatalogToHtml(buffer, catalog, general, user);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        if (count)
            *count = result.Count;
        return buffer.data();
    }
    // The lines between the page head and its end.
    static QList<QByteArray> Body(const QByteArray &page)
    {
        QList<QByteArray> lines = page.split('\n');
        for (QByteArray &line : lines)
            line.chop(line.endsWith('\r') ? 1 : 0);
        return lines.mid(7, lines.size() - 7 - 3);
    }
    // The write must return the same id, so the details land on the existing bookmark.
    static void SetDetails(TCatalog &catalog, int32_t id, int32_t rating, const QByteArray &user,
                           const QByteArray &password)
    {
        TUrl url;
        ASSERT_TRUE(catalog.ReadUrl(id, url));
        url.Rating = rating;
        url.UserName = user;
        url.Password = password;
        ASSERT_EQ(catalog.WriteUrl(id, url), id);
    }
};

} // namespace

TEST_F(HtmlExportTest, EmptyCatalogGivesTheWholePage)
{
    auto catalog = Make("Work");
    int count = -1;
    // The whole page byte for byte, CRLF line ends and the double space in the comment included;
    // the catalog's name is both the title and the single top folder.
    EXPECT_EQ(Export(*catalog, true, true, &count),
              QByteArray("<!-- File created by Velmora  -->\r\n"
                         "\r\n"
                         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
                         "<TITLE>Work</TITLE>\r\n"
                         "<H1>Bookmarks from Velmora catalog Work</H1>\r\n"
                         "\r\n"
                         "<DL><P>\r\n"
                         "<DT><H3>Work</H3>\r\n"
                         "<DL><P>\r\n"
                         "</DL><P>\r\n"
                         "\r\n"
                         "</DL><P>\r\n"));
    EXPECT_EQ(count, 0);
}

// At each level folders come before bookmarks, each group sorted without regard to case. Names
// that differ only in case are both kept. The count covers bookmarks only: five here, for three
// folders.
TEST_F(HtmlExportTest, FoldersFirstThenBookmarksEachSortedAndEqualNamesKept)
{
    auto catalog = Make("Work");
    catalog->AddUrl("beta", "http://b/", "", "", 0);
    catalog->AddUrl("Alpha", "http://a/", "", "", 0);
    const int32_t zed = catalog->AddGroup("Zed", 0);
    catalog->AddUrl("News", "http://n1/", "", "", zed);
    catalog->AddUrl("news", "http://n2/", "", "", zed);
    const int32_t inner = catalog->AddGroup("Inner", zed);
    catalog->AddUrl("deep", "http://d/", "", "", inner);
    catalog->AddGroup("alpha", 0);
    int count = -1;
    EXPECT_EQ(Body(Export(*catalog, false, false, &count)),
              (QList<QByteArray>{"<DT><H3>Work</H3>", "<DL><P>",
                                 "<DT><H3>alpha</H3>", "<DL><P>", "</DL><P>",
                                 "<DT><H3>Zed</H3>", "<DL><P>",
                                 "<DT><H3>Inner</H3>", "<DL><P>",
                                 "<DT><A HREF=\"http://d/\">deep</A><BR>", "</DL><P>",
                                 "<DT><A HREF=\"http://n1/\">News</A><BR>",
                                 "<DT><A HREF=\"http://n2/\">news</A><BR>", "</DL><P>",
                                 "<DT><A HREF=\"http://a/\">Alpha</A><BR>",
                                 "<DT><A HREF=\"http://b/\">beta</A><BR>", "</DL><P>"}));
    EXPECT_EQ(count, 5);
}

TEST_F(HtmlExportTest, GeneralAndUserInformationOnRequest)
{
    auto catalog = Make("Work");
    const int32_t full = catalog->AddUrl("Full", "http://f/", "About it", "cars, fast", 0);
    SetDetails(*catalog, full, 3, "ann", "pw");
    const int32_t bare = catalog->AddUrl("Bare", "http://b/", "", "", 0);
    SetDetails(*catalog, bare, 0, "", "");
    const QByteArray bareLine = "<DT><A HREF=\"http://b/\">Bare</A><BR>";
    const QByteArray fullLine = "<DT><A HREF=\"http://f/\">Full</A><BR>";
    // General information gives the description, the rating (written after two spaces) and the
    // keywords; user information gives the user name and password. Bare has empty details and
    // rating 0, so neither choice adds a line under it.
    const QList<QByteArray> general{"About it<BR>", "Rating:  3<BR>", "Keywords: cars, fast<BR>"};
    const QList<QByteArray> user{"Username: ann<BR>", "Password: pw<BR>"};
    for (const bool withGeneral : {false, true}) {
        for (const bool withUser : {false, true}) {
            QList<QByteArray> expected{"<DT><H3>Work</H3>", "<DL><P>", bareLine, fullLine};
            if (withGeneral)
                expected += general;
            if (withUser)
                expected += user;
            expected << "</DL><P>";
            // All four combinations are tried; each chosen group follows Full's anchor line,
            // general lines before user lines.
            EXPECT_EQ(Body(Export(*catalog, withGeneral, withUser)), expected) << withGeneral << withUser;
        }
    }
}

TEST_F(HtmlExportTest, EveryTextAndAttributeIsEscaped)
{
    auto catalog = Make("Work");
    const int32_t folder = catalog->AddGroup("R&D <lab>", 0);
    const int32_t id =
        catalog->AddUrl("\"Q\" & <A>", "http://x/?a=1&b=\"2\"><script>", "<b>bold</b>", "", folder);
    SetDetails(*catalog, id, 0, "<u>", "p\"w&");
    const QList<QByteArray> body = Body(Export(*catalog, true, true));
    // The first two lines (catalog heading and its DL) are skipped. &, <, > and " are escaped in
    // the folder name, the address, the title, the description, the user name and the password.
    EXPECT_EQ(body.mid(2), (QList<QByteArray>{
                               "<DT><H3>R&amp;D &lt;lab&gt;</H3>", "<DL><P>",
                               "<DT><A HREF=\"http://x/?a=1&amp;b=&quot;2&quot;&gt;&lt;script&gt;\">"
                               "&quot;Q&quot; &amp; &lt;A&gt;</A><BR>",
                               "&lt;b&gt;bold&lt;/b&gt;<BR>", "Username: &lt;u&gt;<BR>", "Password: p&quot;w&amp;<BR>",
                               "</DL><P>", "</DL><P>"}));
}

// Export, then import the page with our own Netscape import: the same tree
// under a folder named as the catalog, the same names and addresses, also
// with & < > " and letters beyond ASCII in them (a name stored on Windows
// comes back as the same text, stored as UTF-8), and the general
// information's lines (a description holding an address) add nothing.
TEST_F(HtmlExportTest, ExportedPageImportsBackToTheSameTree)
{
    // Turns a UTF-16 literal into UTF-8 bytes, the form the catalog is given here.
    const auto text = [](const char16_t *t) { return QString::fromUtf16(t).toUtf8(); };
    // Built in the page's order (folders first, each sorted by name), so
    // that the stored order and the page's order agree.
    auto source = Make("Trip");
    const int32_t europe = source->AddGroup("Europe", 0);
    source->AddGroup("Empty", europe);
    const int32_t rome = source->AddGroup("Rome", europe);
    source->AddUrl("Forum", "http://forum.example/", "old stones, see http://other.example/ <here>", "history", rome);
    source->AddGroup(text(u"Zoo <&> \"Zürich\""), europe);
    source->AddUrl("Trains", "http://trains.example/timetable?x=1&y=\"2\"", "", "", europe);
    source->AddUrl(text(u"Über \"quoted\" & <tagged>"), "https://secure.example/?a=1&b=<2>", "", "", europe);
    source->AddUrl("Caf\xE9 Noir", "http://noir.example/", "", "", 0);
    source->AddUrl("Café Ünïcode", "http://cafe.example/", "", "", 0);
    source->AddUrl("Home", "http://home.example/", "", "", 0);
    source->AddUrl(text(u"Москва & Ελλάδα"), "https://moskva.example/", "", "", 0);
    // The import wraps everything in a folder named after the catalog. The expected outline is
    // therefore the source's own outline, each line indented by two spaces under [Trip].
    const QString expected = QStringLiteral("[Trip]\n") + CatalogOutline(*source).replace(QRegularExpression("^", QRegularExpression::MultilineOption), "  ");
    for (const bool general : {false, true}) {
        const QString page = Dir.path() + QStringLiteral("/trip.html");
        const TExportResult exported = ExportCatalogToHtml(page, *source, general, true);
        ASSERT_TRUE(exported.Ok) << exported.Error.toStdString();
        // Seven bookmarks: Forum, Trains, Über, the two Café entries, Home and the Cyrillic-Greek
        // one; folders are not counted.
        EXPECT_EQ(exported.Count, 7);

        // A fresh catalog for each pass, so the second import does not land on top of the first.
        auto copy = Make(general ? "Copy2" : "Copy1");
        const TImportResult imported = ImportNetscapeBookmarks(page, *copy, {});
        EXPECT_FALSE(imported.Failed);
        EXPECT_EQ(imported.Count, 7);
        EXPECT_EQ(CatalogOutline(*copy), expected);
    }
}

TEST_F(HtmlExportTest, FailuresLeaveTheExistingFileAsItWas)
{
    auto catalog = Make("Work");
    // The 4000-byte description makes the page larger than the 1000-byte limit set below.
    catalog->AddUrl("A", "http://a/", QByteArray(4000, 'd'), "", 0);
    const QString target = Dir.path() + QStringLiteral("/out.html");
    ASSERT_TRUE(WriteWholeFile(target, "old page"));

    // an unwritable folder
    const QString locked = Dir.path() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    ASSERT_TRUE(WriteWholeFile(locked + "/out.html", "old page"));
    // Read and search only, so no file can be created in the folder; write access is restored
    // straight after so the checks and cleanup can run.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const TExportResult denied = ExportCatalogToHtml(locked + "/out.html", *catalog, true, true);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (geteuid() != 0) { // root writes anyway
        EXPECT_FALSE(denied.Ok);
        EXPECT_FALSE(denied.Error.isEmpty());
        EXPECT_EQ(ReadWholeFile(locked + "/out.html"), "old page");
    }

    {
        // a full disk
        TFileSizeLimit limit(1000);
        const TExportResult full = ExportCatalogToHtml(target, *catalog, true, true);
        EXPECT_FALSE(full.Ok);
        EXPECT_FALSE(full.Error.isEmpty());
    }
    EXPECT_EQ(ReadWholeFile(target), "old page");
    // Only the old file matches, so no temporary file named after it was left behind.
    EXPECT_EQ(QDir(Dir.path()).entryList({"out.html*"}, QDir::Files | QDir::Hidden), QStringList{"out.html"});

    // a catalog that cannot be read
    TCatalog closed("Never", false);
    // The catalog is never opened, so reading it fails before anything is written.
    const TExportResult unread = ExportCatalogToHtml(target, closed, true, true);
    EXPECT_FALSE(unread.Ok);
    EXPECT_EQ(ReadWholeFile(target), "old page");

    // a device that refuses the bytes
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // A buffer opened for reading refuses the bytes, and the export reports it.
    EXPECT_FALSE(ExportCatalogToHtml(readOnly, *catalog, false, false).Ok);
}

// A sync of the page or its folder that fails (EIO) fails the export: the
// page replacing an old one, and a new one, each sync in turn. An export
// that reports success has its page on disk; one that fails says why and
// leaves the old page, or none, as it was, with no temporary file.
TEST_F(HtmlExportTest, AFailedSyncFailsTheExport)
{
    auto catalog = Make("Work");
    catalog->AddUrl("A", "http://a/", "about a", "", 0);
    const QString target = Dir.path() + QStringLiteral("/out.html");
    // The first pass replaces an existing page; the second writes a page where none existed.
    for (const QByteArray &old : {QByteArray("old page"), QByteArray()}) {
        SCOPED_TRACE(old.isEmpty() ? "a new page" : "replacing a page");
        const auto reset = [&] {
            QFile::remove(target);
            if (!old.isEmpty()) {
                ASSERT_TRUE(WriteWholeFile(target, old));
            }
        };
        reset();
        // Counts the sync steps of an export that succeeds, so each of them can then be failed in
        // turn.
        const int syncs =
            TestSupport::CountSyncSteps([&] { ASSERT_TRUE(ExportCatalogToHtml(target, *catalog, true, true).Ok); });
        ASSERT_GE(syncs, 2); // the page's bytes, then its folder
        for (int failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync step " + std::to_string(failing) + " fails");
            reset();
            TExportResult result;
            {
                TestSupport::TFailingSync failure(failing);
                result = ExportCatalogToHtml(target, *catalog, true, true);
            }
            EXPECT_FALSE(result.Ok);
            EXPECT_FALSE(result.Error.isEmpty());
            // After a failure the old page is still there with its old bytes, and where there was
            // none, none appears.
            EXPECT_EQ(QFile::exists(target), !old.isEmpty());
            EXPECT_EQ(ReadWholeFile(target), old);
            EXPECT_EQ(QDir(Dir.path()).entryList({"out.html*"}, QDir::Files | QDir::Hidden),
                      old.isEmpty() ? QStringList() : QStringList{"out.html"});
        }
    }
}

TEST_F(HtmlExportTest, APageWithUserNamesOrPasswordsIsTheOwnersAlone)
{
    auto withSecrets = Make("Secrets");
    SetDetails(*withSecrets, withSecrets->AddUrl("Bank", "http://bank/", "", "", 0), 0, "ann", "");
    withSecrets->AddUrl("Plain", "http://plain/", "", "", 0);
    auto without = Make("Plain");
    SetDetails(*without, without->AddUrl("Open", "http://open/", "", "", 0), 0, "", "");
    auto onlyPassword = Make("Pin");
    SetDetails(*onlyPassword, onlyPassword->AddUrl("Pin", "http://pin/", "", "", 0), 0, "", "1234");

    // A page gets mode 0600 only when user information is asked for and the catalog holds a user
    // name or a password; Pin shows that a password alone is enough.
    const struct {
        TCatalog *catalog;
        bool userInfo;
        mode_t mode; // under the umask 022
    } cases[] = {
        {withSecrets.get(), true, 0600},
        {onlyPassword.get(), true, 0600},
        {withSecrets.get(), false, 0644}, // asked without: nothing secret is written
        {without.get(), true, 0644},      // nothing to hide in the catalog
    };
    // A folder others may look into (an owner-only one keeps every new file private).
    const QString folder = Dir.path() + QStringLiteral("/pages");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is opened to others, so the mode checked is the file's own and not hidden by the
    // folder.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // With umask 022 a new file would get 0644; 0600 shows the export narrowed it.
    TestSupport::ScopedUmask mask(022);
    int n = 0;
    for (const auto &c : cases) {
        // Each case is run both for a new page and for one replacing a page readable by everyone.
        // n gives each run a file of its own.
        for (const bool replacing : {false, true}) {
            const QString target = folder + QStringLiteral("/page%1.html").arg(n++);
            if (replacing) { // an earlier export anyone could read
                ASSERT_TRUE(WriteWholeFile(target, "old page"));
                ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0644), 0);
            }
            const TExportResult result = ExportCatalogToHtml(target, *c.catalog, true, c.userInfo);
            ASSERT_TRUE(result.Ok) << result.Error.toStdString();
            EXPECT_EQ(TestSupport::StatOf(target).st_mode & 07777, c.mode)
                << c.catalog->Name.toStdString() << " user info " << c.userInfo << " replacing " << replacing;
        }
    }
}

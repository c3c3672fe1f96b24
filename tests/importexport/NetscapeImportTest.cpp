#include "ImportTestSupport.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Outline(const QByteArray &bytes, int *count = nullptr, const TImportOptions &options = {})
{
    TRecordingTarget target;
    TNetscapeImporter importer(target, options);
    const TImportResult result = ImportBytes(importer, bytes);
    EXPECT_FALSE(result.Failed) << result.Error.toStdString();
    if (count)
        *count = result.Count;
    return target.Outline();
}

} // namespace

TEST(NetscapeImportTest, NestedSampleGivesTheFileTree)
{
    TRecordingTarget target;
    TNetscapeImporter importer(target, {});
    const TImportResult result = importer.ImportFile(SamplePath("netscape/netscape_nested.htm"));
    ASSERT_FALSE(result.Failed);
    EXPECT_EQ(result.Count, 8);
    EXPECT_EQ(target.Outline(), QStringLiteral("Nested 1 <http://nest.ed/1>\n"
                                               "[Folder1]\n"
                                               "  Nested 1-1 <http://nest.ed/1-1>\n"
                                               "  Nested 1-2 <http://nest.ed/1-2>\n"
                                               "[Folder2]\n"
                                               "  Nested 2-1 <http://nest.ed/2-1>\n"
                                               "  Nested 2-2 <http://nest.ed/2-2>\n"
                                               "[Folder3]\n"
                                               "  [Folder3-1]\n"
                                               "    Nested 3-1 <http://nest.ed/3-1>\n"
                                               "    Nested 3-2 <http://nest.ed/3-2>\n"
                                               "Nested 2 <http://nest.ed/2>"));
}

// Every real file: the count is the number of lines that hold "http://"
// (other than folder lines), nothing fails, and every bookmark is an
// http:// one (a secure link with an http:// icon address gives the icon's).
TEST(NetscapeImportTest, EverySampleImports)
{
    const struct
    {
        const char *File;
        int Count;
    } cases[] = {
        {"chromium_flat.htm", 3},           {"chromium_nested.htm", 7},
        {"delicious.htm", 2},               {"firefox_flat.htm", 18},
        {"firefox_nested.htm", 18},         {"internet_explorer_11_flat.htm", 12},
        {"internet_explorer_11_nested.htm", 21}, {"mozilla_bookmarks.html", 15},
        {"netscape_basic.htm", 1},          {"netscape_multiline.htm", 3},
        {"netscape_nested.htm", 8},         {"perl_bookmarks.html", 6},
        {"shaarli.htm", 6},
    };
    for (const auto &c : cases) {
        TRecordingTarget target;
        TNetscapeImporter importer(target, {});
        const TImportResult result = importer.ImportFile(SamplePath(QStringLiteral("netscape/") + c.File));
        EXPECT_FALSE(result.Failed) << c.File;
        EXPECT_EQ(result.Count, c.Count) << c.File;
        EXPECT_EQ(target.Links(), result.Count) << c.File;
        for (const auto &node : target.Nodes) {
            if (!node.Folder) {
                EXPECT_TRUE(node.Url.toLower().startsWith("http://")) << c.File << " " << node.Url.toStdString();
            }
        }
    }
}

TEST(NetscapeImportTest, LinesAsTheFormatGivesThem)
{
    const struct
    {
        QByteArray Input;
        QString Outline;
        int Count;
    } cases[] = {
        // an empty title takes the URL
        {"<DT><A HREF=\"http://a.example/\" ADD_DATE=\"1\"></A>\n", "http://a.example/ <http://a.example/>", 1},
        // a description line holding a link becomes an entry
        {"<DD>see http://b.example/x for more\n", "http://b.example/x for mor <http://b.example/x for mor>", 1},
        // a bare URL loses its last character
        {"http://c.example/abc\n", "http://c.example/ab <http://c.example/ab>", 1},
        // other schemes and lines without links add nothing
        {"<DT><A HREF=\"https://d.example/\">D</A>\n<HR>\n<DT><A HREF=\"ftp://e/\">E</A>\n", "", 0},
        // the scheme in any case; titles and names taken as they stand
        {"<dt><a href=\"HTTP://F.example/\">F &amp; G</a>\n", "F &amp; G <HTTP://F.example/>", 1},
        // folders of equal names stay apart
        {"<DT><H3>Same</H3>\n<DL><p>\n</DL><p>\n<DT><H3>Same</H3>\n<DL><p>\n</DL><p>\n", "[Same]\n[Same]", 0},
        // a folder line last in the file
        {"<DT><A HREF=\"http://g/\">G</A>\n<DT><H3>Last</H3>", "G <http://g/>\n[Last]", 1},
        // the end of the file closes the nested folders still open; the count stands
        {"<H3>A</H3>\n<DL>\n<H3>B</H3>\n<DL>\n<A HREF=\"http://h/\">H</A>\n", "[A]\n  [B]\n    H <http://h/>", 1},
        // CR-only line ends
        {"<H3>A</H3>\r<DL>\r<A HREF=\"http://i/\">I</A>\r</DL>\r<A HREF=\"http://j/\">J</A>\r",
         "[A]\n  I <http://i/>\nJ <http://j/>", 2},
        // a </DL> outside any folder closes nothing
        {"</DL>\n<A HREF=\"http://k/\">K</A>\n", "K <http://k/>", 1},
    };
    for (const auto &c : cases) {
        int count = -1;
        EXPECT_EQ(Outline(c.Input, &count), c.Outline) << c.Input.toStdString();
        EXPECT_EQ(count, c.Count) << c.Input.toStdString();
    }
}

TEST(NetscapeImportTest, TitleAsDescriptionAndKeywordsOnRequest)
{
    const QByteArray line = "<DT><A HREF=\"http://a/\">Fast Cars</A>\n";
    for (const bool on : {false, true}) {
        TImportOptions options;
        options.UseTitle = on;
        options.GenKey = on;
        options.GenerateKeywords = [](const QByteArray &title) { return title.toLower().replace(' ', ", "); };
        TRecordingTarget target;
        TNetscapeImporter importer(target, options);
        ImportBytes(importer, line);
        ASSERT_EQ(target.Nodes.size(), 1u);
        EXPECT_EQ(target.Nodes[0].Description, on ? QByteArray("Fast Cars") : QByteArray());
        EXPECT_EQ(target.Nodes[0].Keywords, on ? QByteArray("fast, cars") : QByteArray());
    }
}

TEST(NetscapeImportTest, FailuresCountNothing)
{
    // The target refuses the third entry: the import fails and counts 0.
    TRecordingTarget target;
    target.FailAfter = 2;
    TNetscapeImporter importer(target, {});
    const TImportResult refused =
        ImportBytes(importer, "<A HREF=\"http://a/\">A</A>\n<A HREF=\"http://b/\">B</A>\n<A HREF=\"http://c/\">C</A>\n");
    EXPECT_TRUE(refused.Failed);
    EXPECT_EQ(refused.Count, 0);
    EXPECT_EQ(target.Nodes.size(), 2u);

    QTemporaryDir dir;
    const QString unreadable = dir.path() + "/locked.html";
    TestSupport::WriteFile(unreadable, "<A HREF=\"http://a/\">A</A>\n");
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    for (const QString &path : {dir.path() + "/missing.html", dir.path(), unreadable}) {
        TRecordingTarget none;
        const TImportResult result = TNetscapeImporter(none, {}).ImportFile(path);
        if (path == unreadable && QFile(path).open(QIODevice::ReadOnly))
            continue; // running as root
        EXPECT_TRUE(result.Failed) << path.toStdString();
        EXPECT_FALSE(result.Error.isEmpty());
        EXPECT_EQ(result.Count, 0);
    }
}

TEST(NetscapeImportTest, LocatorFindsTheFirstProfileFileUnderMozillaData)
{
    QTemporaryDir home;
    TestSupport::ScopedEnv env("HOME", QFile::encodeName(home.path()));
    EXPECT_EQ(GetNetscapeBookmarkFile(), QString());
    TestSupport::WriteFile(home.path() + "/.mozilla/firefox/abc.default/Bookmarks.HTML", "x");
    EXPECT_EQ(GetNetscapeBookmarkFile(), home.path() + "/.mozilla/firefox/abc.default/Bookmarks.HTML");
}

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

// Every real file: the count is the number of http and https anchors an
// HTML parser finds in it, nothing fails, and every bookmark's address is
// an http or https one with its references decoded.
TEST(NetscapeImportTest, EverySampleImports)
{
    const struct
    {
        const char *File;
        int Count;
    } cases[] = {
        {"chromium_flat.htm", 9},           {"chromium_nested.htm", 18},
        {"delicious.htm", 5},               {"firefox_flat.htm", 21},
        {"firefox_nested.htm", 21},         {"internet_explorer_11_flat.htm", 18},
        {"internet_explorer_11_nested.htm", 27}, {"mozilla_bookmarks.html", 15},
        {"netscape_basic.htm", 2},          {"netscape_multiline.htm", 3},
        {"netscape_nested.htm", 8},         {"perl_bookmarks.html", 6},
        {"shaarli.htm", 5},                 {"chrome_style.htm", 9},
        {"firefox_style.htm", 9},           {"safari_style.htm", 15},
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
                const QByteArray url = node.Url.toLower();
                EXPECT_TRUE(url.startsWith("http://") || url.startsWith("https://")) << c.File << " " << url.constData();
                EXPECT_FALSE(url.contains("&amp;")) << c.File << " " << url.constData();
            }
        }
    }
}

// The exports of today's browsers, written by hand in their format: https
// links, references in names and addresses, UTF-8 titles, links of other
// schemes, descriptions that hold addresses.
TEST(NetscapeImportTest, TodaysBrowserExportsGiveTheirTrees)
{
    const struct
    {
        const char *File;
        const char16_t *Outline;
    } cases[] = {
        {"chrome_style.htm",
         u"[Bookmarks bar]\n"
         u"  Wikipedia <https://www.wikipedia.org/>\n"
         u"  Hacker News 'page 2' <https://news.ycombinator.com/news?p=2&q=rust>\n"
         u"  [Research & Development]\n"
         u"    cs.PL <recent> <https://arxiv.org/list/cs.PL/recent>\n"
         u"    Zürich – Wikipedia <https://de.wikipedia.org/wiki/Z%C3%BCrich>\n"
         u"  The World Wide Web project <http://info.cern.ch/hypertext/WWW/TheProject.html>\n"
         u"Home - BBC News <https://www.bbc.co.uk/news>\n"
         u"Москва — Википедия <https://ru.wikipedia.org/wiki/%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0>\n"
         u"Café & Crème \"Paris\" <https://www.example.com/search?q=caf%C3%A9&lang=fr>\n"
         u"[Mobile bookmarks]\n"
         u"  Ελληνικά & 日本語 <https://m.example.org/>"},
        {"firefox_style.htm",
         u"Getting Started <https://www.mozilla.org/en-US/firefox/central/>\n"
         u"[Mozilla Firefox]\n"
         u"  Get Help <https://support.mozilla.org/en-US/products/firefox>\n"
         u"  Customize Firefox <https://support.mozilla.org/en-US/kb/customize-firefox-controls-buttons-and-toolbars"
         u"?utm_source=firefox-browser&utm_medium=default-bookmarks&utm_campaign=customize>\n"
         u"  About Us <https://www.mozilla.org/en-US/about/>\n"
         u"[Bookmarks Toolbar]\n"
         u"  <a> : l'élément d'ancre - HTML | MDN <https://developer.mozilla.org/fr/docs/Web/HTML/Element/a>\n"
         u"  OpenStreetMap – Zürich <https://www.openstreetmap.org/#map=12/47.3769/8.5417>\n"
         u"[Other Bookmarks]\n"
         u"  Rust & Cargo \"Book\" <https://www.rust-lang.org/>\n"
         u"  Project Gutenberg <http://www.gutenberg.org/>\n"
         u"  Nachrichten – Öffentlich & rund um die Uhr <https://www.ndr.de/nachrichten/>"},
        {"safari_style.htm",
         u"[Favorites]\n"
         u"  Apple <https://www.apple.com/>\n"
         u"  iCloud <https://www.icloud.com/>\n"
         u"  Google <https://www.google.com/>\n"
         u"  Yahoo <https://www.yahoo.com/>\n"
         u"  Bing <https://www.bing.com/>\n"
         u"  Wikipedia <https://www.wikipedia.org/>\n"
         u"  Facebook <https://www.facebook.com/>\n"
         u"  LinkedIn <https://www.linkedin.com/>\n"
         u"  The Weather Channel <https://www.weather.com/>\n"
         u"  Yelp <https://www.yelp.com/>\n"
         u"  TripAdvisor <https://www.tripadvisor.com/>\n"
         u"[Bookmarks Menu]\n"
         u"  [Reisen & Urlaub]\n"
         u"    SBB – Zürich → Genève <https://www.sbb.ch/de?von=Z%C3%BCrich&nach=Gen%C3%A8ve>\n"
         u"    Zürich Tourismus <http://www.zuerich.com/>\n"
         u"[Reading List]\n"
         u"  Économie : l'actualité <en direct> <https://www.lemonde.fr/economie/>\n"
         u"  NHKオンライン <https://www.nhk.or.jp/>"},
    };
    for (const auto &c : cases) {
        TRecordingTarget target;
        TNetscapeImporter importer(target, {});
        const TImportResult result = importer.ImportFile(SamplePath(QStringLiteral("netscape/") + c.File));
        EXPECT_FALSE(result.Failed) << c.File;
        EXPECT_EQ(target.Outline(), QString::fromUtf16(c.Outline)) << c.File;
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
        // a description line holding an address is no bookmark, nor is a
        // bare address or one of our own export's description lines
        {"<DD>see http://b.example/x for more\n", "", 0},
        {"http://c.example/abc\n", "", 0},
        {"http://example.com/empty<BR>\r\n", "", 0},
        // https links count; other schemes and lines without links add nothing
        {"<DT><A HREF=\"https://d.example/\">D</A>\n<HR>\n<DT><A HREF=\"ftp://e/\">E</A>\n", "D <https://d.example/>", 1},
        {"<A HREF=\"place:sort=8&amp;maxResults=10\">P</A>\n<A HREF=\"javascript:go('http://x/')\">J</A>\n"
         "<A HREF=\"data:text/html,http://y/\">D</A>\n<A HREF=\"file:///home/\">F</A>\n",
         "", 0},
        // the address is the HREF's, wherever it stands in the tag and
        // whatever other attributes hold
        {"<DT><A ICON_URI=\"http://icon.example/i.ico\" HREF=\"https://s.example/\" ADD_DATE=\"1\">S</A>\n",
         "S <https://s.example/>", 1},
        {"<a data-href=\"http://no/\" href='https://q.example/' >Q</a>\n", "Q <https://q.example/>", 1},
        {"<A HREF=http://u.example/?x=1 ADD_DATE=1>U</A>\n", "U <http://u.example/?x=1>", 1},
        // the scheme in any case; references decoded in names and addresses
        {"<dt><a href=\"HTTP://F.example/?a=1&amp;b=2\">F &amp; G</a>\n", "F & G <HTTP://F.example/?a=1&b=2>", 1},
        {"<A HREF=\"https://r/\">&lt;&gt;&quot;&#39;&apos;&#233;&#xE9;&#XC9;&nbsp;&eacute;&euro;&hellip;&#150;</A>\n",
         QString::fromUtf16(u"<>\"''ééÉ\u00A0é€…–") + " <https://r/>", 1},
        // what names no character stays as it stands
        {"<A HREF=\"https://t/\">&bogus; &amp &#0; &#xD800; &#1114112; & x;</A>\n",
         "&bogus; &amp &#0; &#xD800; &#1114112; & x; <https://t/>", 1},
        // folders of equal names stay apart; their names are decoded too
        {"<DT><H3>Same</H3>\n<DL><p>\n</DL><p>\n<DT><H3>Same</H3>\n<DL><p>\n</DL><p>\n", "[Same]\n[Same]", 0},
        {"<DT><H3 ADD_DATE=\"1\">R&amp;D &lt;lab&gt;</H3>\n", "[R&D <lab>]", 0},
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

// A reference ends within a few characters of its '&': a ';' further on
// ends none, and a text of nothing but '&' passes through unchanged.
TEST(NetscapeImportTest, ReferencesEndCloseToTheirAmpersand)
{
    const QByteArray ampersands(200000, '&');
    const struct
    {
        QByteArray Stored, Decoded;
    } cases[] = {
        {ampersands, ampersands},
        {ampersands + "amp;", ampersands}, // the last '&' and "amp;" give one '&'
        {"&" + ampersands + "lt;" + ampersands, ampersands + "<" + ampersands},
        {"&#x00000E9;", "\xC3\xA9"},
        {"&#x0000000E9;&nosuchname12;&verylongnamex;", "&#x0000000E9;&nosuchname12;&verylongnamex;"},
        {"a &" + QByteArray(40, 'b') + "; &amp;", "a &" + QByteArray(40, 'b') + "; &"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(HtmlUnescaped(c.Stored) == c.Decoded) << c.Stored.left(60).toStdString();
}

// Names stored on Windows (Windows-1252) keep their bytes unless they hold a
// reference; then they are decoded as the reader shows them and stored as
// UTF-8.
TEST(NetscapeImportTest, ReferencesInWindows1252Names)
{
    TRecordingTarget target;
    TNetscapeImporter importer(target, {});
    ImportBytes(importer, "<A HREF=\"http://a/\">Caf\xE9 noir</A>\n<A HREF=\"http://b/\">Caf\xE9 &amp; th\xE9</A>\n");
    ASSERT_EQ(target.Nodes.size(), 2u);
    EXPECT_EQ(target.Nodes[0].Name, QByteArray("Caf\xE9 noir"));
    EXPECT_EQ(target.Nodes[1].Name, QByteArray("Caf\xC3\xA9 & th\xC3\xA9"));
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

/*
 * Walks a favorites tree with TFolderImporter into a TRecordingTarget and checks its outline. Each
 * folder becomes a group. A .url shortcut becomes a bookmark named without its extension, taking
 * its URL only when that is an address. Any other file becomes an entry pointing at its own path.
 * Symlinks, pipes and unreadable entries must not trap the walk. FindFileRecursive and
 * GetFavoritesFolder are checked against the same temporary tree.
 */
#include "ImportTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using TestSupport::WriteFile;

namespace {

// The outline with its lines sorted: the walk follows the file system's
// order, which the tests do not fix.
QStringList SortedLines(const QString &outline)
{
    // Indentation stays in each line, so a line's depth still takes part in the comparison.
    QStringList lines = outline.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

class FolderImportTest : public ::testing::Test
{
protected:
    // Walks Root(), which each test fills first with WriteFile or mkpath.
    TImportResult Import(TRecordingTarget &target, const TImportOptions &options = {})
    {
        return TFolderImporter(target, options).Import(Root());
    }
    QString Root() const { return Dir.path() + QStringLiteral("/Favorites"); }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(FolderImportTest, FavoritesTreeBecomesFoldersAndBookmarks)
{
    WriteFile(Root() + "/Links.url", "[InternetShortcut]\r\nURL=http://links.example/\r\n");
    // The section and key are matched without regard to case, spaces around the value are trimmed,
    // a comma stays in the URL, and the upper-case .URL extension is still dropped from the name.
    WriteFile(Root() + "/News/links.URL", "[DEFAULT]\nBASEURL=x\n[internetshortcut]\n url = http://news.example/a,b \n");
    // A .url file with no shortcut section still counts as a bookmark, with "no path".
    WriteFile(Root() + "/News/Deep/Odd.url", "no section at all");
    WriteFile(Root() + "/News/Deep/.hidden.txt", "");
    WriteFile(Root() + "/desktop.ini", "[.ShellClassInfo]\n");
    // An empty folder still becomes a group; the count of 5 is Links, links, Odd, .hidden.txt and
    // desktop.ini.
    ASSERT_TRUE(QDir().mkpath(Root() + "/Empty"));

    TRecordingTarget target;
    const TImportResult result = Import(target);
    EXPECT_FALSE(result.Failed);
    EXPECT_EQ(result.Count, 5); // folders do not count
    EXPECT_EQ(SortedLines(target.Outline()),
              SortedLines(QStringLiteral("Links <http://links.example/>\n"
                                         "[News]\n"
                                         "  links <http://news.example/a,b>\n"
                                         "  [Deep]\n"
                                         "    Odd <no path>\n"
                                         "    .hidden.txt <") + Root() + "/News/Deep/.hidden.txt>\n" +
                          "desktop.ini <" + Root() + "/desktop.ini>\n[Empty]"));
}

TEST_F(FolderImportTest, ShortcutsTakeTitleAsDescriptionAndKeywordsOnRequest)
{
    WriteFile(Root() + "/Fast Cars.url", "[InternetShortcut]\nURL=http://cars/\n");
    // A plain file is added too, but gets neither a description nor keywords.
    WriteFile(Root() + "/notes.txt", "");
    TImportOptions options;
    options.UseTitle = options.GenKey = true;
    options.GenerateKeywords = [](const QByteArray &title) { return "kw:" + title; };
    TRecordingTarget target;
    Import(target, options);
    ASSERT_EQ(target.Nodes.size(), 2u);
    for (const auto &node : target.Nodes) {
        const bool shortcut = node.Name == "Fast Cars";
        EXPECT_EQ(node.Description, shortcut ? QByteArray("Fast Cars") : QByteArray()) << node.Name.toStdString();
        EXPECT_EQ(node.Keywords, shortcut ? QByteArray("kw:Fast Cars") : QByteArray()) << node.Name.toStdString();
    }
}

// A shortcut's URL is taken only when it is an address: a command line or a
// path would start a program when the entry is opened, so the entry gets
// "no path", as a shortcut without a URL does.
TEST_F(FolderImportTest, ShortcutsGiveOnlyAddresses)
{
    const struct
    {
        const char *File;
        QByteArray Value;
        QByteArray Url;
    } cases[] = {
        {"Exeter", "https://www.exeter.gov.uk/news", "https://www.exeter.gov.uk/news"},
        {"Setup", "https://dl.example.com/setup.exe?lang=en&ref=home", "https://dl.example.com/setup.exe?lang=en&ref=home"},
        {"Quoted", "\"http://q.example/a b\"", "http://q.example/a b"},
        {"Local", "file:///C:/Users/someone/notes.txt", "file:///C:/Users/someone/notes.txt"},
        {"Www", "www.example.org", "www.example.org"},
        {"Shell", "sh -c \"id > /tmp/owned\"", "no path"},
        {"Bash", "/bin/bash -c \"id > /tmp/owned\"", "no path"},
        {"QuotedProgram", "\"/bin/sh\" -c id", "no path"},
        {"Windows", "C:\\Windows\\System32\\calc.exe", "no path"},
        {"Option", "-x", "no path"},
    };
    // Each case is written as a CRLF shortcut named after its File field.
    for (const auto &c : cases)
        WriteFile(Root() + QLatin1Char('/') + QLatin1String(c.File) + QStringLiteral(".url"),
                  "[InternetShortcut]\r\nURL=" + c.Value + "\r\n");
    TRecordingTarget target;
    const TImportResult result = Import(target);
    EXPECT_FALSE(result.Failed);
    // A refused URL still gives an entry, so every case is counted.
    EXPECT_EQ(result.Count, int(std::size(cases)));
    QStringList expected;
    for (const auto &c : cases)
        expected << QLatin1String(c.File) + QStringLiteral(" <") + QString::fromUtf8(c.Url) + QLatin1Char('>');
    EXPECT_EQ(SortedLines(target.Outline()), SortedLines(expected.join(QLatin1Char('\n'))));
}

// A folder symlink is an entry that points at it, never entered: a loop ends.
// Unreadable folders and shortcuts, and a pipe named like a shortcut, neither
// block nor stop the walk.
TEST_F(FolderImportTest, LinksPipesAndLockedFoldersDoNotTrapTheWalk)
{
    WriteFile(Root() + "/A/a.url", "[InternetShortcut]\nURL=http://a/\n");
    // The link inside A points back at Root. It must appear as an entry at its own path; following
    // it would walk the tree again and again.
    ASSERT_EQ(symlink("..", QFile::encodeName(Root() + "/A/loop").constData()), 0);
    // A pipe named like a shortcut gets an entry at its path, as any other file does; reading it
    // would block.
    ASSERT_EQ(mkfifo(QFile::encodeName(Root() + "/pipe.url").constData(), 0600), 0);
    WriteFile(Root() + "/Locked/inside.url", "[InternetShortcut]\nURL=http://locked/\n");
    WriteFile(Root() + "/locked.url", "[InternetShortcut]\nURL=http://l/\n");
    // With no permissions, reading the shortcut fails for a normal user, so the entry gets "no
    // path".
    QFile::setPermissions(Root() + "/locked.url", QFileDevice::Permissions());
    ASSERT_EQ(chmod(QFile::encodeName(Root() + "/Locked").constData(), 0), 0);
    // Root ignores these permissions, so it reads both the shortcut and the locked folder's
    // contents.
    const bool root = geteuid() == 0;

    TRecordingTarget target;
    const TImportResult result = Import(target);
    // Permissions are restored so the temporary folder can be removed.
    chmod(QFile::encodeName(Root() + "/Locked").constData(), 0700);
    EXPECT_FALSE(result.Failed);
    QStringList expected{"[A]", "  a <http://a/>", "  loop <" + Root() + "/A/loop>", "pipe.url <" + Root() + "/pipe.url>", "[Locked]",
                         root ? "locked <http://l/>" : "locked <no path>"};
    if (root)
        expected << "  inside <http://locked/>";
    EXPECT_EQ(SortedLines(target.Outline()), SortedLines(expected.join('\n')));
}

TEST_F(FolderImportTest, EmptyOrMissingFolderAddsNothingAndRefusalStops)
{
    TRecordingTarget target;
    // An empty path and a missing folder each add nothing and report a count of 0.
    EXPECT_EQ(TFolderImporter(target, {}).Import(QString()).Count, 0);
    EXPECT_EQ(TFolderImporter(target, {}).Import(Dir.path() + "/none").Count, 0);
    EXPECT_TRUE(target.Nodes.empty());

    for (int i = 0; i < 5; ++i)
        WriteFile(Root() + QStringLiteral("/f%1.txt").arg(i), "");
    // The target refuses every add after the second. The walk then stops and reports failure with
    // the two adds that were made.
    target.FailAfter = 2;
    const TImportResult result = Import(target);
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.Count, 2);
    EXPECT_EQ(target.Nodes.size(), 2u);
}

TEST_F(FolderImportTest, FindFileRecursivePrefersTheStartFolderAndIgnoresCase)
{
    WriteFile(Root() + "/x/y/Bookmarks.html", "");
    // The name matches without regard to case, two folders down.
    EXPECT_EQ(FindFileRecursive("bookmarks.HTML", Root()), Root() + "/x/y/Bookmarks.html");
    WriteFile(Root() + "/BOOKMARKS.html", "");
    // Once a match sits in the start folder it wins over the deeper one; a trailing slash on the
    // start folder makes no difference.
    EXPECT_EQ(FindFileRecursive("bookmarks.html", Root() + "/"), Root() + "/BOOKMARKS.html");
    EXPECT_EQ(FindFileRecursive("absent", Root()), QString());
    EXPECT_EQ(FindFileRecursive("absent", QString()), QString());

    // Not found through a folder symlink, and a loop of them ends.
    WriteFile(Dir.path() + "/elsewhere/only-here.txt", "");
    // One link leads out of the tree and one leads back to its root. Neither is followed, so the
    // file is not found and the search ends.
    ASSERT_EQ(symlink(QFile::encodeName(Dir.path() + "/elsewhere").constData(),
                      QFile::encodeName(Root() + "/x/link").constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(Root()).constData(), QFile::encodeName(Root() + "/x/up").constData()), 0);
    EXPECT_EQ(FindFileRecursive("only-here.txt", Root()), QString());
}

TEST_F(FolderImportTest, FavoritesFolderIsTheWineProfiles)
{
    // The folder is drive_c/users/<USER>/Favorites under WINEPREFIX. Until it exists, an empty
    // string comes back.
    TestSupport::ScopedEnv prefix("WINEPREFIX", QFile::encodeName(Dir.path() + "/wine"));
    TestSupport::ScopedEnv user("USER", "alice");
    EXPECT_EQ(GetFavoritesFolder(), QString());
    const QString favorites = Dir.path() + "/wine/drive_c/users/alice/Favorites";
    ASSERT_TRUE(QDir().mkpath(favorites));
    EXPECT_EQ(GetFavoritesFolder(), favorites);
}

/*
 * Tests TBrowsers, the list of browsers kept in the [Browsers] section of Velmora.ini. The tests
 * cover the built-in entries found on the search path, how entries load from odd or damaged files,
 * how saving rewrites only that section, and how a save syncs to disk and reports failure. Each
 * test gets its own temporary folder and a PATH that holds only stub programs, both set up by the
 * fixture. Helpers write the ini there, read it back, or load a list from it. LoadFromIni replaces
 * whatever the list held, and SaveToIni writes every line with CRLF ends.
 */
#include "Browsers.h"
#include "SafeWrite.h"
#include "SyncFailureSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// A literal with NULs inside.
template <size_t N>
QByteArray Lit(const char (&text)[N])
{
    // N counts the closing NUL, so N - 1 keeps every byte of the literal, including NULs inside
    // it; building from a plain const char* would stop at the first NUL.
    return QByteArray(text, int(N - 1));
}

class BrowsersTest : public ::testing::Test
{
protected:
    // The search path holds four browsers, one past the four taken, and
    // nothing else.
    BrowsersTest()
        : path("PATH", QFile::encodeName(TestSupport::MakeStubPrograms(
                           dir.filePath(QStringLiteral("bin")),
                           {"firefox-esr", "chromium", "google-chrome", "opera", "epiphany"})))
    {
    }

    // Every TBrowsers made on dir.path() reads and writes this file, as the first test checks
    // through IniFileName.
    QString IniPath() const { return dir.filePath(QStringLiteral("Velmora.ini")); }

    // The ASSERTs here return only from this void helper, so a failed write does not stop the
    // calling test by itself; gtest still marks the test failed.
    void WriteIni(const QByteArray &bytes) const
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray ReadIni() const
    {
        QFile file(IniPath());
        // A missing or unreadable file reads as no bytes at all.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A list loaded from the given file contents.
    TBrowsers Loaded(const QByteArray &ini) const
    {
        // Each call overwrites the file, so a list loaded before stays as it was.
        WriteIni(ini);
        TBrowsers list(dir.path());
        list.LoadFromIni();
        return list;
    }

    static void ExpectDefaults(const TBrowsers &list)
    {
        // Index 0 is the default-browser entry with id 0. Ids 1-4 follow the fixture's stubs in
        // order of preference, so epiphany, the fifth stub, is left out.
        const struct {
            int32_t id;
            const char *name, *path, *dde;
        } defaults[] = {
            {0, "<Default>", "<Default>", "<Default>"},
            {1, "Firefox", "firefox-esr", "firefox-esr"},
            {2, "Chromium", "chromium", "chromium"},
            {3, "Google Chrome", "google-chrome", "google-chrome"},
            {4, "Opera", "opera", "opera"},
        };
        // Five entries: the default one plus four browsers.
        ASSERT_EQ(list.Count(), 5);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(list.GetID(i), defaults[i].id);
            EXPECT_EQ(list.GetName(i), QLatin1String(defaults[i].name));
            EXPECT_EQ(list.GetPath(i), QLatin1String(defaults[i].path));
            EXPECT_EQ(list.GetDDE(i), QLatin1String(defaults[i].dde));
            EXPECT_EQ(list.GetUseDDE(i), i == 0); // no browser here answers over DDE
        }
        // LastID is the highest id given out; Add gives LastID + 1.
        EXPECT_EQ(list.LastID, 4);
    }

    QTemporaryDir dir;
    TestSupport::ScopedEnv path;
};

} // namespace

TEST_F(BrowsersTest, MissingFileOrSectionGivesTheBuiltInDefinitions)
{
    TBrowsers list(dir.path());
    EXPECT_EQ(list.IniFileName(), IniPath());
    // A new list is empty, with LastID 0, until something loads it or adds to it.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.LastID, 0);
    list.LoadFromIni();
    ExpectDefaults(list);
    EXPECT_FALSE(QFile::exists(IniPath())); // loading writes nothing

    // A file without a [Browsers] section and an empty file both fall back to the built-in
    // entries, as a missing file does.
    ExpectDefaults(Loaded("[Other]\r\nID0=7\r\nName0=X\r\n"));
    ExpectDefaults(Loaded(""));
}

TEST_F(BrowsersTest, LoadingRulesOfTheSection)
{
    // Entries are read at key index 0, 1, 2 and so on, and reading stops at the first index that
    // is missing or invalid. Ids of entries that are read but skipped still count toward LastID:
    // with ids 9 (empty name) and 3, only 3 loads, yet LastID is 9.
    const struct {
        const char *what;
        QByteArray ini;
        std::vector<int32_t> ids;
        int32_t lastId;
    } cases[] = {
        {"one entry", "[Browsers]\r\nID0=7\r\nName0=X\r\n", {7}, 7},
        {"gap ends the list", "[Browsers]\nID0=5\nName0=A\nID2=6\nName2=C\n", {5}, 5},
        {"empty name skipped but reserves its id", "[Browsers]\nID0=9\nName0=\nID1=3\nName1=Y\n", {3}, 9},
        // Ids 1-4 stay reserved for the built-in entries whatever the file
        // holds: LastID is never below 4.
        {"negative ids other than -1 load", "[Browsers]\nID0=-5\nName0=A\nID1=2\nName1=B\n", {-5, 2}, 4},
        {"-1 ends the list", "[Browsers]\nID0=1\nName0=A\nID1=-1\nName1=B\nID2=2\nName2=C\n", {1}, 4},
        {"case-insensitive section and keys, hex ids",
         "\xEF\xBB\xBF; comment\n[browsers]\nid0=$10\nNAME0=A\nId1=0x11\nname1=B\n", {16, 17}, 17},
        {"first section and first key win",
         "[Browsers]\nID0=1\nID0=2\nName0=A\n[Other]\nx=1\n[Browsers]\nID1=3\nName1=B\n", {1}, 4},
        {"an id that is no integer ends the list", "[Browsers]\nID0=1\nName0=A\nID1=x1\nName1=B\n", {1}, 4},
        {"an id past 32 bits ends the list", "[Browsers]\nID0=1\nName0=A\nID1=4294967296\nName1=B\n", {1}, 4},
        {"a stored list of fewer built-in browsers", "[Browsers]\nID0=0\nName0=<Default>\nID1=1\nName1=Opera\n",
         {0, 1}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TBrowsers list = Loaded(c.ini);
        ASSERT_EQ(list.Count(), int32_t(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(list.GetID(int32_t(i)), c.ids[i]);
        // LastID is the larger of 4 and every id read. For example, ids 16 and 17 give 17, while
        // -5 and 2 give 4.
        EXPECT_EQ(list.LastID, c.lastId);
    }

    TBrowsers list = Loaded("[Browsers]\r\nID0=7\r\nName0=X\r\n");
    EXPECT_EQ(list.GetPath(0), QString());
    EXPECT_EQ(list.GetDDE(0), QString());
    EXPECT_TRUE(list.GetUseDDE(0)); // missing UseDDE reads as true
    list.Add(QStringLiteral("New"), QStringLiteral("/usr/bin/new"), QString());
    // Add takes LastID + 1, here 7 + 1 = 8.
    EXPECT_EQ(list.GetID(1), 8);
    // An added entry starts with UseDDE off, unlike a loaded entry that has no UseDDE key.
    EXPECT_FALSE(list.GetUseDDE(1));
    list.SetUseDDE(1, true);
    EXPECT_TRUE(list.GetUseDDE(1));
}

TEST_F(BrowsersTest, ValuesAsStored)
{
    // Spaces around keys and values are trimmed and one pair of double or single quotes is
    // removed; only the first '=' on a line splits the key from the value.
    TBrowsers list = Loaded("[Browsers]\r\n"
                            "ID0 = 3 \r\n"
                            "Name0 =  \"Quoted Name\"  \r\n"
                            "Path0=C:\\Program Files\\Opera\\opera.exe\r\n"
                            "DDE0='Opera'\r\n"
                            "UseDDE0=0\r\n"
                            "ID1=4\r\n"
                            "Name1=Caf\xE9 = bar\r\n" // Windows-1252, and a second '='
                            "UseDDE1=yes\r\n"          // no integer: the default
                            "ID2=5\r\n"
                            "Name2=\xE6\x97\xA5\xE6\x9C\xAC\r\n"
                            "UseDDE2=2\r\n");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetName(0), QStringLiteral("Quoted Name"));
    EXPECT_EQ(list.GetPath(0), QStringLiteral("C:\\Program Files\\Opera\\opera.exe"));
    EXPECT_EQ(list.GetDDE(0), QStringLiteral("Opera"));
    EXPECT_FALSE(list.GetUseDDE(0));
    // The 0xE9 byte is not valid UTF-8, so it is read as Windows-1252; Name2's bytes are valid
    // UTF-8 and are read as UTF-8.
    EXPECT_EQ(list.GetName(1), QStringLiteral("Caf\u00e9 = bar"));
    EXPECT_TRUE(list.GetUseDDE(1));
    EXPECT_EQ(list.GetName(2), QStringLiteral("\u65e5\u672c"));
    // UseDDE2=2 reads as true, as 1 would; only 0 has been seen to turn it off.
    EXPECT_TRUE(list.GetUseDDE(2));
}

TEST_F(BrowsersTest, SaveNumbersDenselyAndKeepsTheRestOfTheFile)
{
    WriteIni("; settings\n[Window]\nLeft=10\n\n[Browsers]\nID0=1\nName0=Old\n[Tail]\nx=y\n");
    TBrowsers list(dir.path());
    list.Add(QStringLiteral("A"), QStringLiteral("/usr/bin/a"), QStringLiteral("a"));
    list.Add(QStringLiteral("B"), QStringLiteral("b"), QString());
    list.Add(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("cdde"));
    // Index 2 is C here, because B has not been removed yet. Indexes shift after RemoveByName, so
    // the order of these calls matters.
    list.SetUseDDE(2, true);
    list.RemoveByName(QStringLiteral("B"));
    QString error;
    ASSERT_TRUE(list.SaveToIni(&error)) << error.toStdString();
    // The old section is dropped from where it stood and the new one is appended after [Tail]. Key
    // indexes run 0, 1, while the ids keep the gap 1, 3 left by B.
    EXPECT_EQ(ReadIni(), QByteArray("; settings\r\n[Window]\r\nLeft=10\r\n\r\n[Tail]\r\nx=y\r\n"
                                    "[Browsers]\r\n"
                                    "ID0=1\r\nName0=A\r\nPath0=/usr/bin/a\r\nDDE0=a\r\nUseDDE0=0\r\n"
                                    "ID1=3\r\nName1=C\r\nPath1=c\r\nDDE1=cdde\r\nUseDDE1=1\r\n"));

    TBrowsers back(dir.path());
    // LoadFromIni throws this entry away and keeps only what the file holds.
    back.Add(QStringLiteral("dropped on load"), QString(), QString());
    back.LoadFromIni();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetID(0), 1);
    EXPECT_EQ(back.GetPath(0), QStringLiteral("/usr/bin/a"));
    EXPECT_FALSE(back.GetUseDDE(0));
    EXPECT_EQ(back.GetID(1), 3);
    EXPECT_EQ(back.GetDDE(1), QStringLiteral("cdde"));
    EXPECT_TRUE(back.GetUseDDE(1));
    // The highest id read is 3, below the floor of 4, so LastID stays 4.
    EXPECT_EQ(back.LastID, 4);

    // The defaults reach the file on save and load back the same.
    TBrowsers defaults(dir.path());
    defaults.AddDefaults();
    ASSERT_TRUE(defaults.SaveToIni());
    // back reloads from the file that defaults just wrote, not from its own earlier entries.
    back.LoadFromIni();
    ExpectDefaults(back);
}

TEST_F(BrowsersTest, TextsThatCouldBreakTheFileStayOneValue)
{
    TBrowsers list(dir.path());
    list.Add(QStringLiteral("Evil\r\nID1=99\nName1=Injected"), QStringLiteral("\u65e5\u672c/caf\u00e9"), QString());
    ASSERT_TRUE(list.SaveToIni());
    TBrowsers back(dir.path());
    back.LoadFromIni();
    ASSERT_EQ(back.Count(), 1);
    // Each CR and each LF in a name is saved as a space: "\r\n" becomes two spaces and "\n" one.
    // The name stays a single value, and the text "ID1=99" inside it is never read as a key.
    EXPECT_EQ(back.GetName(0), QStringLiteral("Evil  ID1=99 Name1=Injected"));
    EXPECT_EQ(back.GetPath(0), QStringLiteral("\u65e5\u672c/caf\u00e9"));
    // The single entry got id 1, since its list started at LastID 0; that is below the floor, so
    // LastID is 4.
    EXPECT_EQ(back.LastID, 4);
}

TEST_F(BrowsersTest, DamagedFilesLoadWhatIsSound)
{
    // The same bytes on every run. Because 131 is odd, (i * 131 + 7) & 0xFF goes through all 256
    // byte values in each run of 256 values of i.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 131 + 7) & 0xFF));
    ExpectDefaults(Loaded(garbage));
    // The NUL inside the header stops it from naming [Browsers], so there is no section and the
    // built-in entries load.
    ExpectDefaults(Loaded(Lit("[Browsers\0]\nID0=1\0\nName0=\0\n")));
    // The "ID0" line has no '=', so index 0 has no id and the list ends before it starts, which
    // gives the defaults.
    ExpectDefaults(Loaded("[Browsers]\nID0\nName0=A\n=5\n"));

    // Sound entries before the damage load; a line without '=' is skipped.
    TBrowsers list = Loaded(QByteArray("[Browsers]\nID0=1\nName0=A\ngarbage\xFF\xFE\nID1=2\nName1=B\n\x01\x02"));
    // The damaged line between the entries is skipped, so index 1 still follows index 0.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetName(1), QStringLiteral("B"));

    // Saving over a damaged file keeps its other lines and replaces the section.
    WriteIni(Lit("\x01\x02garbage\n[Browsers]\nID0=x\n"));
    // The file on disk has changed, but the save writes the list held in memory, so only B remains
    // after A is removed.
    list.RemoveByName(QStringLiteral("A"));
    ASSERT_TRUE(list.SaveToIni());
    // The leading control bytes and the garbage line stay, now ending in CRLF. B was loaded
    // without Path, DDE or UseDDE, so it saves them empty and writes UseDDE as 1.
    EXPECT_EQ(ReadIni(), QByteArray("\x01\x02garbage\r\n[Browsers]\r\nID0=2\r\nName0=B\r\nPath0=\r\nDDE0=\r\nUseDDE0=1\r\n"));
}

TEST_F(BrowsersTest, SaveFailureIsReportedAndLeavesTheFile)
{
    // A file where the folder should be made.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This folder would sit under a plain file, so it cannot be created.
    TBrowsers list(dir.filePath(QStringLiteral("blocker/sub")));
    list.AddDefaults();
    QString error;
    EXPECT_FALSE(list.SaveToIni(&error));
    // The error message names the ini file the save could not write.
    EXPECT_TRUE(error.contains(QStringLiteral("Velmora.ini"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());

    // A folder where the file should be: not replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Velmora.ini")));
    TBrowsers blocked(dir.path());
    blocked.AddDefaults();
    // A folder at the file's path makes the save fail, and the folder is left as it is.
    EXPECT_FALSE(blocked.SaveToIni(&error));
    EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

TEST_F(BrowsersTest, EachUserKeepsTheirOwnListAndStartsFromTheProgramFolders)
{
    // The program's folder holds the list a new user starts from.
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString user = dir.filePath(QStringLiteral("home/config/Tarvik"));
    ASSERT_TRUE(QDir().mkpath(program));
    const QByteArray shipped = "[Browsers]\r\nID0=0\r\nName0=Shipped\r\nID1=6\r\nName1=Site browser\r\n";
    {
        QFile file(program + QStringLiteral("/Velmora.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(shipped);
    }
    // VELMORA_USER_CONFIG names the user's config file, and the list's ini lives beside it in the
    // same folder.
    TestSupport::ScopedEnv userConfig("VELMORA_USER_CONFIG", QFile::encodeName(user + QStringLiteral("/Velmora.conf")));

    // With an empty first argument, the file name comes from the user config, while the program
    // folder supplies the list a user starts from.
    TBrowsers list(QString(), program);
    EXPECT_EQ(list.IniFileName(), user + QStringLiteral("/Velmora.ini"));
    list.LoadFromIni();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetName(1), QStringLiteral("Site browser"));
    // LastID takes the shipped file's highest id, 6.
    EXPECT_EQ(list.LastID, 6);

    // A change lands in the user's folder, made on the way; the program's
    // file stays as shipped.
    list.Add(QStringLiteral("Mine"), QStringLiteral("mine"), QString());
    QString error;
    ASSERT_TRUE(list.SaveToIni(&error)) << error.toStdString();
    QFile shippedFile(program + QStringLiteral("/Velmora.ini"));
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    // The shipped file is byte for byte unchanged.
    EXPECT_EQ(shippedFile.readAll(), shipped);
    ASSERT_TRUE(QFileInfo::exists(user + QStringLiteral("/Velmora.ini")));

    TBrowsers back(QString(), program);
    back.LoadFromIni();
    // The user's own file now wins: the two shipped entries plus Mine.
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.GetName(2), QStringLiteral("Mine"));

    // Another user starts from the program's file.
    TestSupport::ScopedEnv otherUser("VELMORA_USER_CONFIG", QFile::encodeName(dir.filePath(QStringLiteral("other/Velmora.conf"))));
    TBrowsers other(QString(), program);
    other.LoadFromIni();
    // This user has no file yet, so the program's two entries load.
    EXPECT_EQ(other.Count(), 2);

    // A user who emptied their list keeps it empty of the program's entries:
    // the built-in ones stand in, as for an empty file.
    {
        QFile own(dir.filePath(QStringLiteral("other/Velmora.ini")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("other"))));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("[Window]\r\nLeft=1\r\n");
    }
    other.LoadFromIni();
    ExpectDefaults(other);
}

TEST_F(BrowsersTest, BuiltInListHoldsTheInstalledBrowsers)
{
    const struct {
        const char *what;
        QStringList installed;
        QStringList names, paths;
    } cases[] = {
        {"none installed: the default browser only", {}, {}, {}},
        {"the first program name found wins", {"firefox", "firefox-esr"}, {"Firefox"}, {"firefox"}},
        {"a browser's other name", {"chromium-browser"}, {"Chromium"}, {"chromium-browser"}},
        {"order of preference, four at most",
         {"konqueror", "falkon", "epiphany-browser", "opera", "google-chrome-stable"},
         {"Google Chrome", "Opera", "GNOME Web", "Falkon"},
         {"google-chrome-stable", "opera", "epiphany-browser", "falkon"}},
        {"the small browsers last", {"dillo", "netsurf-gtk"}, {"NetSurf", "Dillo"}, {"netsurf-gtk", "dillo"}},
        {"other programs are no browsers", {"lynx", "gedit", "xdg-open"}, {}, {}},
    };
    // A numbered folder per case keeps one case's stubs off another case's PATH.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = TestSupport::MakeStubPrograms(dir.filePath(QStringLiteral("path%1").arg(++n)), c.installed);
        ASSERT_FALSE(folder.isEmpty());
        TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(folder));
        TBrowsers list(dir.path());
        list.AddDefaults();
        // One default entry plus one for each browser found.
        ASSERT_EQ(list.Count(), 1 + c.names.size());
        EXPECT_EQ(list.GetName(0), QStringLiteral("<Default>"));
        EXPECT_EQ(list.GetID(0), 0);
        for (int i = 0; i < c.names.size(); ++i) {
            // Built-in ids follow position: the browser at index i + 1 has id i + 1.
            EXPECT_EQ(list.GetID(i + 1), i + 1);
            EXPECT_EQ(list.GetName(i + 1), c.names[i]);
            EXPECT_EQ(list.GetPath(i + 1), c.paths[i]);
            EXPECT_FALSE(list.GetUseDDE(i + 1));
        }
        // The ids of the built-in entries stay reserved: a new one gets 5.
        EXPECT_EQ(list.LastID, 4);
        list.Add(QStringLiteral("Mine"), QStringLiteral("mine"), QString());
        EXPECT_EQ(list.GetID(list.Count() - 1), 5);
        // Only the entries added after the built-in ones are not built in.
        EXPECT_FALSE(list.IsBuiltIn(list.Count() - 1));
        for (int i = 0; i < list.Count() - 1; ++i)
            EXPECT_TRUE(list.IsBuiltIn(i));
    }

    // A program file that cannot be run is no installed browser.
    const QString folder = TestSupport::MakeStubPrograms(dir.filePath(QStringLiteral("plain")), {"opera"});
    // Read and write only, with no execute bit.
    QFile::setPermissions(folder + QStringLiteral("/opera"), QFile::ReadOwner | QFile::WriteOwner);
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(folder));
    TBrowsers list(dir.path());
    list.AddDefaults();
    EXPECT_EQ(list.Count(), 1);

    // A user's own list stays as written, whatever is installed.
    TBrowsers own = Loaded("[Browsers]\r\nID0=0\r\nName0=<Default>\r\nID1=1\r\nName1=Internet Explorer\r\n"
                           "Path1=IExplore\r\nDDE1=IExplore\r\nUseDDE1=1\r\n");
    ASSERT_EQ(own.Count(), 2);
    EXPECT_EQ(own.GetPath(1), QStringLiteral("IExplore"));
    EXPECT_TRUE(own.GetUseDDE(1));
    // The file's highest id is 1, yet LastID is 4, so Add below gives 5.
    EXPECT_EQ(own.LastID, 4);
    // What the user adds to it is no built-in entry.
    own.Add(QStringLiteral("Mine"), QStringLiteral("mine"), QString());
    EXPECT_EQ(own.GetID(2), 5);
    EXPECT_FALSE(own.IsBuiltIn(2));
}

TEST_F(BrowsersTest, LookupsAndEdits)
{
    TBrowsers list(dir.path());
    list.AddDefaults();
    QString path = QStringLiteral("x"), dde = QStringLiteral("y");
    bool useDde = true;
    // For a known id, GetByID overwrites all three out values.
    list.GetByID(2, path, useDde, dde);
    EXPECT_EQ(path, QStringLiteral("chromium"));
    EXPECT_FALSE(useDde);
    EXPECT_EQ(dde, QStringLiteral("chromium"));
    // An unknown id clears all three instead of leaving the earlier values.
    list.GetByID(42, path, useDde, dde);
    EXPECT_EQ(path, QString());
    EXPECT_FALSE(useDde);
    EXPECT_EQ(dde, QString());
    EXPECT_EQ(list.IndexOfID(3), 3);
    // An unknown id gives index 0, the default entry.
    EXPECT_EQ(list.IndexOfID(42), 0);

    // Two definitions of one name: only the first goes; names match exactly.
    list.Add(QStringLiteral("Twin"), QStringLiteral("first"), QString());
    list.Add(QStringLiteral("Twin"), QStringLiteral("second"), QString());
    list.RemoveByName(QStringLiteral("twin"));
    // The case differs, so nothing is removed: 5 built-in entries plus 2 twins is 7.
    EXPECT_EQ(list.Count(), 7);
    list.RemoveByName(QStringLiteral("Twin"));
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.GetPath(5), QStringLiteral("second"));
    // The remaining twin keeps id 6, that is LastID 4 + 2.
    EXPECT_EQ(list.GetID(5), 6);

    // By position: the one at that index, whatever its name; outside the
    // list nothing.
    list.Add(QStringLiteral("Twin"), QStringLiteral("third"), QString());
    list.RemoveAt(6);
    // Index 6 is now past the end, so this call and RemoveAt(-1) do nothing.
    list.RemoveAt(6);
    list.RemoveAt(-1);
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.GetPath(5), QStringLiteral("second"));

    list.SetName(5, QStringLiteral("Renamed"));
    list.SetPath(5, QStringLiteral("/opt/r"));
    list.SetDDE(5, QStringLiteral("R"));
    EXPECT_EQ(list.GetName(5), QStringLiteral("Renamed"));
    EXPECT_EQ(list.GetPath(5), QStringLiteral("/opt/r"));
    EXPECT_EQ(list.GetDDE(5), QStringLiteral("R"));

    // Index getters and setters throw std::out_of_range outside the list, unlike the removes.
    EXPECT_THROW(list.GetName(6), std::out_of_range);
    EXPECT_THROW(list.SetUseDDE(-1, true), std::out_of_range);
}

// A list saved into a folder that is not there yet makes it durably (each
// new folder synced into its parent), and a failed sync fails the save.
TEST_F(BrowsersTest, SaveIntoANewFolderIsDurable)
{
    const QString folder = dir.filePath(QStringLiteral("new/list"));
    TBrowsers list(folder);
    list.AddDefaults();
    std::vector<TSyncRecord> log;
    // The log is cleared before the asserts, so a failed assert cannot leave it pointing at this
    // local vector.
    SetSyncLog(&log);
    const bool saved = list.SaveToIni();
    SetSyncLog(nullptr);
    ASSERT_TRUE(saved);
    // Both new folders, new and new/list, must be synced into their parents, dir and new.
    for (const QString &parent : {dir.path(), dir.filePath(QStringLiteral("new"))}) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const TSyncRecord &r) {
            return r.Step == TSyncStep::FolderSync && QDir::cleanPath(r.Path) == parent;
        })) << parent.toStdString();
    }
    QString error;
    SetSyncFailure(2);
    const bool failed = !list.SaveToIni(&error);
    // Switched off right after the save, so that later saves sync normally.
    SetSyncFailure(0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(error.contains(QStringLiteral("Velmora.ini"))) << error.toStdString();
}

// Each sync of a save fails in turn (EIO), into a folder still to be made
// and over a file that holds other sections: the save says it failed,
// naming the file, and the file is as before (or still missing).
TEST_F(BrowsersTest, EachFailedSyncFailsTheSave)
{
    struct TCase
    {
        const char *What;
        QString Folder;
        QByteArray Before; // the file's bytes before (empty: there is none)
    };
    const TCase cases[] = {
        {"into a new folder", dir.filePath(QStringLiteral("fresh/list")), QByteArray()},
        {"over a file with other sections", dir.path(), "[Other]\r\nKept=1\r\n[Browsers]\r\nID0=1\r\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString file = c.Folder + QStringLiteral("/Velmora.ini");
        // Resets the disk before each save. It removes the fresh tree and the file, then writes
        // the old bytes back when there are any; WriteIni always writes under dir, which is this
        // case's file only when Before is non-empty.
        const auto prepare = [&] {
            QDir(dir.filePath(QStringLiteral("fresh"))).removeRecursively();
            QFile::remove(file);
            if (!c.Before.isEmpty())
                WriteIni(c.Before);
        };
        const auto read = [&file] {
            QFile ini(file);
            return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        };
        TBrowsers list(c.Folder);
        list.AddDefaults();
        prepare();
        // A save with working syncs first counts the sync steps; the loop then makes each step
        // fail in turn.
        const int syncs = TestSupport::CountSyncSteps([&] { ASSERT_TRUE(list.SaveToIni()); });
        // The save has to change the file, or comparing with Before afterwards would prove
        // nothing.
        ASSERT_NE(read(), c.Before);
        ASSERT_GE(syncs, 2);
        for (int failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync step " + std::to_string(failing) + " fails");
            prepare();
            QString error;
            {
                // The failure lasts only for this block, so later saves sync normally.
                TestSupport::TFailingSync failure(failing);
                EXPECT_FALSE(list.SaveToIni(&error));
            }
            EXPECT_TRUE(error.contains(QStringLiteral("Velmora.ini"))) << error.toStdString();
            // The new-folder case must leave no file behind; the other case must keep its file.
            EXPECT_EQ(QFile::exists(file), !c.Before.isEmpty());
            EXPECT_EQ(read(), c.Before);
        }
    }
}

// Opening entries through the window: the desktop's default, a chosen
// browser with and without DDE, a new window, a program with parameters, a
// document, folders expanding, the error box and hiding after a start. The
// programs are small scripts of the test that record their arguments; a
// DDE peer process stands in for a browser's service.
#include "MainWindowFixture.h"

#include "Browsers.h"
#include "DdePeer.h"
#include "FileAccessSupport.h"
#include "ImportExport.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

// Byte strings in failure messages as text.
std::string S(const QByteArray &bytes)
{
    return bytes.toStdString();
}

class OpenEntriesTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        bin = Path(QStringLiteral("bin"));
        record = Path(QStringLiteral("record.txt"));
        Script(bin + QStringLiteral("/xdg-open"), "xdg-open");
        Script(bin + QStringLiteral("/browser"), "browser");
        Script(bin + QStringLiteral("/other"), "other");
        Script(Path(QStringLiteral("My Tools/edit.exe")), "edit");
        notes = Path(QStringLiteral("notes.txt"));
        TestSupport::WriteFile(notes, "notes");
        path = std::make_unique<TestSupport::ScopedEnv>("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        ddeDir = std::make_unique<TestSupport::ScopedEnv>("VELMORA_DDE_DIR", QFile::encodeName(Path(QString())));

        savedBrowsers = BrowserList().List;
        savedLastId = BrowserList().LastID;
        BrowserList().List = {
            {0, QStringLiteral("<Default>"), QStringLiteral("<Default>"), QStringLiteral("<Default>"), false},
            {7, QStringLiteral("Browser"), QStringLiteral("browser"), QString(), false},
            {8, QStringLiteral("Dde Browser"), bin + QStringLiteral("/browser"), QStringLiteral("TestBrowser"), true},
            {9, QStringLiteral("No Path"), QString(), QStringLiteral("Other"), false},
            {10, QStringLiteral("Other"), QStringLiteral("other"), QStringLiteral("OtherService"), false},
        };
        BrowserList().LastID = 10;
    }

    void TearDown() override
    {
        BrowserList().List = savedBrowsers;
        BrowserList().LastID = savedLastId;
        MainWindowTest::TearDown();
    }

    void Script(const QString &file, const QByteArray &name) const
    {
        TestSupport::WriteFile(file, "#!/bin/sh\n{ echo '" + name +
                                         "'; for a in \"$@\"; do echo \"$a\"; done; echo --; } >> '" +
                                         QFile::encodeName(record) + "'\n");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A catalog "Links" with one entry per URL (named by its index) in the
    // folder "Folder", and an entry "chosen" opened with browser id 7; the
    // window shows it with the folder open.
    TfrmMainNew &Show(const QList<QPair<QByteArray, int32_t>> &entries, bool shared = false)
    {
        MakeCatalog(QStringLiteral("Links"), shared, [&](TCatalog &c) {
            const int32_t folder = c.AddGroup("Folder", 0);
            for (int i = 0; i < entries.size(); ++i) {
                const int32_t id = c.AddUrl(QByteArray::number(i), entries[i].first, "", "", folder);
                TUrl url;
                ASSERT_TRUE(c.ReadUrl(id, url));
                url.OpenWith = entries[i].second;
                ASSERT_EQ(c.WriteUrl(id, url), id);
            }
        });
        TfrmMainNew &w = Window();
        w.OpenCatalog(QStringLiteral("Links"), QByteArray());
        w.RefreshTree(false);
        TBookmarkNode *root = Child(nullptr, QStringLiteral("Links"));
        EXPECT_TRUE(root && root->Data.Catalog && root->Data.Catalog->Shared == shared);
        return w;
    }

    TBookmarkNode *Entry(int i)
    {
        return Child(Child(Child(nullptr, QStringLiteral("Links")), QStringLiteral("Folder")), QString::number(i));
    }

    // What the scripts recorded once it has settled.
    QByteArray Recorded(const QByteArray &expected)
    {
        TestSupport::WaitFor([&] { return TestSupport::ReadFile(record) == expected; }, 5000);
        return TestSupport::ReadFile(record);
    }

    QByteArray Opened(int entry, bool newWindow = false, int32_t browserId = 0)
    {
        QFile::remove(record);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        Select({Entry(entry)});
        frmMainNew->OpenBookMark(newWindow, browserId);
        QTest::qWait(100);
        return TestSupport::ReadFile(record);
    }

    // A real double click on a row (the view takes it as one only after
    // the press on the same row).
    void DoubleClick(const QModelIndex &index)
    {
        QWidget *viewport = frmMainNew->Tree1->viewport();
        const QPoint at = frmMainNew->Tree1->visualRect(index).center();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    }

    QString bin, record, notes;
    std::unique_ptr<TestSupport::ScopedEnv> path, ddeDir;
    std::vector<TBrowser> savedBrowsers;
    int32_t savedLastId = 0;
};

} // namespace

TEST_F(OpenEntriesTest, EntriesOpenThroughTheDesktopOrTheirProgram)
{
    const QByteArray hostile = "http://e.example/?q=a b;$(touch x)&r=\"1\"";
    const QString edit = Path(QStringLiteral("My Tools/edit.exe"));
    TfrmMainNew &w = Show({
        {hostile, 0},                                                    // 0 the desktop's default
        {QFile::encodeName(notes), 0},                                   // 1 a document
        {QFile::encodeName(edit) + "  " + QFile::encodeName(notes), 0}, // 2 a program and its parameter
        {hostile, 7},                                                    // 3 a chosen browser
        {hostile, 42},                                                   // 4 a choice no longer listed
        {hostile, 9},                                                    // 5 a choice without a path
    });
    Q_UNUSED(w);
    const struct {
        int entry;
        QByteArray expected;
    } cases[] = {
        {0, "xdg-open\n" + hostile + "\n--\n"},
        {1, "xdg-open\n" + QFile::encodeName(notes) + "\n--\n"},
        {2, "edit\n" + QFile::encodeName(notes) + "\n--\n"},
        {3, "browser\n" + hostile + "\n--\n"},
        {4, "xdg-open\n" + hostile + "\n--\n"},
        {5, "xdg-open\n" + hostile + "\n--\n"},
    };
    for (const auto &c : cases) {
        QFile::remove(record);
        Select({Entry(c.entry)});
        frmMainNew->OpenBookMark(false, 0);
        EXPECT_EQ(S(Recorded(c.expected)), S(c.expected)) << c.entry;
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x"))));
}

// What reaches the opener for each kind of text: web addresses whole, as
// one argument (".exe", blanks and quotes in them cut nothing), parameters
// only after a program file named by its path (quoted, or ending at the
// first blank); a command line of a bare program name starts nothing and is
// reported.
TEST_F(OpenEntriesTest, WebAddressesReachTheOpenerWholeAndOnlyProgramFilesTakeParameters)
{
    const QString run = Path(QStringLiteral("My Tools/run"));
    Script(run, "run");
    const QString readMe = Path(QStringLiteral("My Documents/read me.txt"));
    TestSupport::WriteFile(readMe, "read me");
    const QByteArray shRan = QFile::encodeName(Path(QStringLiteral("sh-ran")));
    const QByteArray bashRan = QFile::encodeName(Path(QStringLiteral("bash-ran")));
    const struct {
        QByteArray url;
        QByteArray expected; // what the stand-ins recorded; empty: nothing started
    } cases[] = {
        {"https://www.exeter.gov.uk/news", "xdg-open\nhttps://www.exeter.gov.uk/news\n--\n"},
        {"https://dl.example.com/setup.exe?lang=en&ref=home",
         "xdg-open\nhttps://dl.example.com/setup.exe?lang=en&ref=home\n--\n"},
        {"HTTP://dl.example.com/Setup.EXE /S \"a b\"", "xdg-open\nHTTP://dl.example.com/Setup.EXE /S \"a b\"\n--\n"},
        {"www.exeter.gov.uk/setup.exe?x=1", "xdg-open\nhttp://www.exeter.gov.uk/setup.exe?x=1\n--\n"},
        {"sh -c \"echo ran > " + shRan + "\"", ""},
        {"browser --new-window http://x/", ""},
        // A program whose folder holds a blank needs its double quotes: the
        // text is cut at its first blank only.
        {QFile::encodeName(run) + " --flag \"x y\" z", ""},
        {"\"" + QFile::encodeName(run) + "\" --flag \"x y\" z", "run\n--flag\nx y\nz\n--\n"},
        {"\"" + QFile::encodeName(run) + "\" one", "run\none\n--\n"},
        {QFile::encodeName(readMe), "xdg-open\n" + QFile::encodeName(readMe) + "\n--\n"},
        // The user's own command line of a program file runs as written:
        // bash gets "-c" and the command as two arguments.
        {"/bin/bash -c \"echo ran > " + bashRan + "\"", ""},
    };
    QList<QPair<QByteArray, int32_t>> entries;
    for (const auto &c : cases)
        entries.append({c.url, 0});
    Show(entries);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        QFile::remove(record);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        Select({Entry(i)});
        frmMainNew->OpenBookMark(false, 0);
        EXPECT_EQ(S(Recorded(c.expected)), S(c.expected)) << S(c.url);
        const bool refused =
            c.url.startsWith("sh ") || c.url.startsWith("browser ") || c.url.startsWith(QFile::encodeName(run));
        EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
                  refused ? QStringList{QStringLiteral("File ") + QString::fromUtf8(c.url) +
                                        QStringLiteral(" could not be opened")}
                          : QStringList())
            << S(c.url);
    }
    EXPECT_TRUE(TestSupport::WaitFor([&] { return TestSupport::ReadFile(QFile::decodeName(bashRan)) == "ran\n"; }));
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(shRan)));
}

// Hotlists and shortcut folders from elsewhere may hold command lines where
// addresses belong: such entries are imported without an address, so
// opening them starts nothing; their web addresses open whole.
TEST_F(OpenEntriesTest, HostileImportsGiveEntriesThatStartNothing)
{
    const QByteArray ran = QFile::encodeName(Path(QStringLiteral("ran")));
    const QByteArray commands[] = {
        "sh -c \"id > " + ran + "\"",
        "/bin/bash -c \"id > " + ran + "\"",
        "\"/bin/sh\" -c \"id > " + ran + "\"",
        "/usr/bin/env sh -c \"id > " + ran + "\"",
    };
    QByteArray hotlist = "Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n";
    const QString favorites = Path(QStringLiteral("Favorites"));
    for (int i = 0; i < int(std::size(commands)); ++i) {
        hotlist += "#URL\n\tNAME=Command " + QByteArray::number(i) + "\n\tURL=" + commands[i] + "\n\n";
        TestSupport::WriteFile(favorites + QStringLiteral("/Command %1.url").arg(i),
                               "[InternetShortcut]\r\nURL=" + commands[i] + "\r\n");
    }
    const QByteArray web = "https://dl.example.com/setup.exe?lang=en&ref=home";
    hotlist += "#URL\n\tNAME=Web\n\tURL=" + web + "\n\n";
    TestSupport::WriteFile(favorites + QStringLiteral("/Web.url"), "[InternetShortcut]\r\nURL=" + web + "\r\n");
    const QString hotlistFile = Path(QStringLiteral("opera6.adr"));
    TestSupport::WriteFile(hotlistFile, hotlist);

    MakeCatalog(QStringLiteral("Opera"), false, [&](TCatalog &c) {
        const TImportResult result = ImportOperaBookmarks(hotlistFile, c);
        EXPECT_EQ(result.Count, 5);
        EXPECT_FALSE(result.Failed);
    });
    MakeCatalog(QStringLiteral("Favorites"), false, [&](TCatalog &c) {
        const TImportResult result = ImportFavorites(favorites, c, {});
        EXPECT_EQ(result.Count, 5);
        EXPECT_FALSE(result.Failed);
    });
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Opera"), QByteArray());
    w.OpenCatalog(QStringLiteral("Favorites"), QByteArray());
    w.RefreshTree(false);

    for (const QString &catalog : {QStringLiteral("Opera"), QStringLiteral("Favorites")}) {
        TBookmarkNode *root = Child(nullptr, catalog);
        ASSERT_NE(root, nullptr) << qPrintable(catalog);
        const QStringList names = Captions(root);
        ASSERT_EQ(names.size(), 5) << qPrintable(catalog);
        for (const QString &name : names) {
            QFile::remove(record);
            MessageBoxTestHook::Reset();
            MessageBoxTestHook::SetEnabled(true);
            Select({Child(root, name)});
            w.OpenBookMark(false, 0);
            const bool isWeb = name == QStringLiteral("Web");
            const QByteArray expected = isWeb ? "xdg-open\n" + web + "\n--\n" : QByteArray();
            EXPECT_EQ(S(Recorded(expected)), S(expected)) << qPrintable(catalog + QLatin1Char('/') + name);
            // A shortcut without an address says "no path", as one without
            // a URL does; a hotlist entry without one opens nothing.
            const QStringList errors = isWeb || catalog == QStringLiteral("Opera")
                                           ? QStringList()
                                           : QStringList{QStringLiteral("File no path could not be opened")};
            EXPECT_EQ(MessageBoxTestHook::ShownTexts(), errors) << qPrintable(catalog + QLatin1Char('/') + name);
        }
    }
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(ran)));
}

TEST_F(OpenEntriesTest, DoubleClickEnterAndTheMenuOpenEntriesAndExpandFolders)
{
    TfrmMainNew &w = Show({{"http://one.example/", 0}});
    const QByteArray expected = "xdg-open\nhttp://one.example/\n--\n";
    TBookmarkNode *entry = Entry(0);
    const QModelIndex index = Model().IndexOf(entry);
    w.Tree1->scrollTo(index);

    QFile::remove(record);
    Select({entry});
    DoubleClick(index);
    EXPECT_EQ(S(Recorded(expected)), S(expected));

    QFile::remove(record);
    w.Tree1->setFocus();
    QTest::keyClick(w.Tree1, Qt::Key_Return);
    EXPECT_EQ(S(Recorded(expected)), S(expected));

    QFile::remove(record);
    w.mnuOpen->trigger();
    EXPECT_EQ(S(Recorded(expected)), S(expected));

    // Folders and catalog roots open up and stay open.
    TBookmarkNode *root = Child(nullptr, QStringLiteral("Links"));
    TBookmarkNode *folder = Child(root, QStringLiteral("Folder"));
    w.Tree1->collapse(Model().IndexOf(folder));
    w.Tree1->collapse(Model().IndexOf(root));
    Select({root});
    w.Tree1->setFocus();
    QTest::keyClick(w.Tree1, Qt::Key_Return);
    EXPECT_TRUE(w.IsNodeExpanded(root));
    folder = Child(root, QStringLiteral("Folder"));
    ASSERT_NE(folder, nullptr);
    Select({folder});
    const QModelIndex folderIndex = Model().IndexOf(folder);
    for (int i = 0; i < 2; ++i) {
        DoubleClick(folderIndex);
        EXPECT_TRUE(w.IsNodeExpanded(folder)) << i;
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(OpenEntriesTest, BrowsersWithDdeAndNewWindows)
{
    Show({{"http://dde.example/", 8}, {"http://plain.example/", 10}});
    const QString log = Path(QStringLiteral("dde.txt"));
    {
        // The service takes the address: no program starts.
        TDdePeer peer(QStringLiteral("answer"), QStringLiteral("TestBrowser"), QString(), log);
        EXPECT_EQ(S(Opened(0)), S(QByteArray()));
        EXPECT_EQ(S(TestSupport::ReadFile(log)), S(QByteArray("R|WWW_OpenURL|\"http://dde.example/\",,0\n")));

        // A new window first, then the address.
        QFile::remove(log);
        EXPECT_EQ(S(Opened(0, true)), S(QByteArray()));
        EXPECT_EQ(S(TestSupport::ReadFile(log)), S(QByteArray("R|WWW_OpenURL|about:blank,,0\nR|WWW_Activate|0,0\n"
                                                         "R|WWW_OpenURL|\"http://dde.example/\",,0\n")));
    }
    // Without the service the program is started with the address.
    EXPECT_EQ(S(Opened(0)), S(QByteArray("browser\nhttp://dde.example/\n--\n")));
    {
        // A service that asks for no new window (refuses) is not activated;
        // the entry still opens through its program.
        TDdePeer refusing(QStringLiteral("refuse"), QStringLiteral("OtherService"), QString(), log);
        QFile::remove(log);
        QFile::remove(record);
        Select({Entry(1)});
        frmMainNew->mnuOpenNew->trigger();
        EXPECT_EQ(S(Recorded("other\nhttp://plain.example/\n--\n")), S(QByteArray("other\nhttp://plain.example/\n--\n")));
        EXPECT_EQ(S(TestSupport::ReadFile(log)), S(QByteArray("R|WWW_OpenURL|about:blank,,0\n")));
    }
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(OpenEntriesTest, OpenWithListsTheBrowsersAndStartsThePickedOne)
{
    TfrmMainNew &w = Show({{"http://pick.example/", 0}});
    // Nothing selected: the submenu stays as it was (empty).
    w.Tree1->selectionModel()->clearSelection();
    w.FillOpenWithMenu();
    EXPECT_TRUE(w.mnuOpenWith->actions().isEmpty());

    Select({Entry(0)});
    w.FillOpenWithMenu();
    w.FillOpenWithMenu(); // refilled, not appended
    QStringList captions;
    for (QAction *item : w.mnuOpenWith->actions())
        captions << item->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Browser"), QStringLiteral("Dde Browser"),
                                     QStringLiteral("No Path"), QStringLiteral("Other")}));

    QFile::remove(record);
    w.mnuOpenWith->actions().at(3)->trigger();
    EXPECT_EQ(S(Recorded("other\nhttp://pick.example/\n--\n")), S(QByteArray("other\nhttp://pick.example/\n--\n")));

    // The definition without a path, picked explicitly, has nothing to start.
    QFile::remove(record);
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    w.mnuOpenWith->actions().at(2)->trigger();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{QStringLiteral("File http://pick.example/ could not be opened")});

    // Fewer than two definitions: an empty submenu.
    BrowserList().List.resize(1);
    w.FillOpenWithMenu();
    EXPECT_TRUE(w.mnuOpenWith->actions().isEmpty());
}

TEST_F(OpenEntriesTest, WhatCannotBeOpenedIsReported)
{
    const QByteArray missing = QFile::encodeName(Path(QStringLiteral("missing.txt")));
    Show({{missing, 0}, {"-oops", 0}, {"-oops", 7}, {"no-such-program --x", 0}, {"http://x/", 0}});
    BrowserList().List[1].Path = QStringLiteral("no-such-browser");
    const struct {
        int entry;
        QByteArray text;
    } cases[] = {
        {0, "File " + missing + " could not be opened"},
        {1, "File -oops could not be opened"},
        {2, "File -oops could not be opened"},
        {3, "File no-such-program --x could not be opened"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S(Opened(c.entry)), S(QByteArray())) << c.entry;
        EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{QString::fromUtf8(c.text)}) << c.entry;
    }
    // A browser that cannot be found, picked for an entry.
    EXPECT_EQ(S(Opened(4, false, 7)), S(QByteArray()));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{QStringLiteral("File http://x/ could not be opened")});
}

TEST_F(OpenEntriesTest, MinimizeOnBrowserHidesAfterASuccessfulStartOnly)
{
    Prefs.MinimizeOnBrowser = true;
    TfrmMainNew &w = Show({{"-bad", 0}, {"http://ok.example/", 0}});
    Opened(0);
    EXPECT_TRUE(w.isVisible());
    Opened(1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.CoolTrayIcon1->isVisible());
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("Restore"));
}

// Enter that ends a caption edit only commits the text: renaming a web
// bookmark or a program entry, or naming a new bookmark, starts nothing.
TEST_F(OpenEntriesTest, EnterThatEndsARenameOpensNothing)
{
    const QByteArray edit = QFile::encodeName(Path(QStringLiteral("My Tools/edit.exe")));
    TfrmMainNew &w = Show({{"http://web.example/", 0}, {edit + " " + QFile::encodeName(notes), 0}});
    const TQtMessages editorWarnings(QStringLiteral("editor"));
    QFile::remove(record);
    TBookmarkNode *folder = Child(Child(nullptr, QStringLiteral("Links")), QStringLiteral("Folder"));
    // Rename by its menu key, by Alt+R or by F2; each keeps the row selected.
    const auto renameWithEnter = [&](TBookmarkNode *node, const QString &name, QKeyCombination renameKey) {
        ASSERT_TRUE(RenameWithKeys(node, name, renameKey)) << qPrintable(name);
        EXPECT_EQ(w.SelectedNodes(), QList<TBookmarkNode *>{node}) << qPrintable(name);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return Captions(folder).contains(name); })) << qPrintable(name);
    };
    TBookmarkNode *web = Entry(0);
    renameWithEnter(web, QStringLiteral("Site"), QKeyCombination(Qt::Key_F2));
    renameWithEnter(web, QStringLiteral("Web"), Qt::CTRL | Qt::Key_R);
    renameWithEnter(Entry(1), QStringLiteral("Editor"), Qt::ALT | Qt::Key_R);
    QTest::qWait(300);
    EXPECT_EQ(Captions(folder), (QStringList{QStringLiteral("Web"), QStringLiteral("Editor")}));
    EXPECT_FALSE(w.Tree1->IsEditing());

    // A new bookmark's name typed and confirmed with Enter.
    Select({Child(folder, QStringLiteral("Web"))});
    w.mnuNewBookmark->trigger();
    ASSERT_NE(CaptionEditor(), nullptr);
    CaptionEditor()->selectAll();
    QTest::keyClicks(CaptionEditor(), QStringLiteral("Typed"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Captions(folder).contains(QStringLiteral("Typed")); }));
    QTest::qWait(300);

    EXPECT_EQ(S(TestSupport::ReadFile(record)), S(QByteArray()));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    EXPECT_TRUE(editorWarnings.Messages().isEmpty()) << editorWarnings.Messages().join('\n').toStdString();

    // Enter without an editor still opens.
    Select({Child(folder, QStringLiteral("Web"))});
    w.Tree1->setFocus();
    Key(Qt::Key_Return);
    EXPECT_EQ(S(Recorded("xdg-open\nhttp://web.example/\n--\n")), S(QByteArray("xdg-open\nhttp://web.example/\n--\n")));
}

// Ctrl+click upwards: Open takes the first selected entry as the tree shows
// it, not the first one clicked.
TEST_F(OpenEntriesTest, AfterCtrlClickUpwardsOpenOpensTheFirstInTheTree)
{
    TfrmMainNew &w = Show({{"http://zero.example/", 0}, {"http://one.example/", 0}, {"http://two.example/", 0}});
    w.ExpandNode(Child(Child(nullptr, QStringLiteral("Links")), QStringLiteral("Folder")));
    w.Tree1->setFocus();
    ClickNode(Entry(2));
    ClickNode(Entry(1), Qt::ControlModifier);
    ASSERT_EQ(w.SelectedNodes().size(), 2);
    QFile::remove(record);
    Key(Qt::Key_Return);
    const QByteArray expected = "xdg-open\nhttp://one.example/\n--\n";
    EXPECT_EQ(S(Recorded(expected)), S(expected));

    QFile::remove(record);
    w.mnuOpen->trigger();
    EXPECT_EQ(S(Recorded(expected)), S(expected));
}

// An entry names a document in a folder that the group "users" can write.
// Another member deletes the document and plants a program named after
// the part before the blank: opening the entry starts nothing, says why,
// and the document itself (while there) or its absence open as before.
TEST_F(OpenEntriesTest, AProgramPlantedBesideADocumentNeverRuns)
{
    const gid_t users = TestSupport::UsersGroupId();
    if (geteuid() != 0 || users == gid_t(-1))
        GTEST_SKIP() << "needs root and the group users";
    const QString team = Path(QStringLiteral("srv/team"));
    ASSERT_TRUE(QDir().mkpath(team));
    ASSERT_EQ(chown(QFile::encodeName(team).constData(), 0, users), 0);
    ASSERT_EQ(chmod(QFile::encodeName(team).constData(), 02775), 0);
    const QString report = team + QStringLiteral("/Quarterly Report.pdf");
    const QString planted = team + QStringLiteral("/Quarterly");
    const QString marker = Path(QStringLiteral("planted-ran"));
    TestSupport::WriteFile(report, "%PDF-1.4\n");
    Show({{QFile::encodeName(report), 0}});

    const QByteArray cannot = "File " + QFile::encodeName(report) + " could not be opened";
    // The document is there: the desktop opens it.
    Opened(0);
    const QByteArray document = "xdg-open\n" + QFile::encodeName(report) + "\n--\n";
    EXPECT_EQ(S(Recorded(document)), S(document));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    // Gone, with a program planted in its place.
    ASSERT_TRUE(QFile::remove(report));
    TestSupport::WriteFile(planted, "#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(marker) + "'\n");
    ASSERT_EQ(chmod(QFile::encodeName(planted).constData(), 0775), 0);
    EXPECT_EQ(S(Opened(0)), S(QByteArray()));
    const QStringList shown = MessageBoxTestHook::ShownTexts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith(QString::fromUtf8(cannot + "\n\nThe program " + QFile::encodeName(planted))))
        << shown.front().toStdString();
    EXPECT_TRUE(shown.front().contains(QStringLiteral("another user"))) << shown.front().toStdString();

    // Gone, nothing planted: the plain message.
    ASSERT_TRUE(QFile::remove(planted));
    EXPECT_EQ(S(Opened(0)), S(QByteArray()));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{QString::fromUtf8(cannot)});

    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker));
}

// In a shared catalog any member of the group may have written an entry:
// one that would start a program asks first, naming the program and its
// parameters, with No as the default; No starts nothing. Addresses and
// documents open without a question.
TEST_F(OpenEntriesTest, ASharedCatalogsProgramEntryAsksBeforeItStarts)
{
    const QString marker = Path(QStringLiteral("wiki-ran"));
    const QByteArray command = "/bin/sh -c \"echo ran > '" + QFile::encodeName(marker) + "'\"";
    const QString edit = Path(QStringLiteral("My Tools/edit.exe"));
    Show({{command, 0},
          {QFile::encodeName(edit) + " " + QFile::encodeName(notes), 0},
          {"http://wiki.example/", 0},
          {QFile::encodeName(notes), 0}},
         true);

    // No, chosen or by default (the close button and Enter answer it).
    for (const MessageBoxTestHook::Answer answer : {MessageBoxTestHook::No, MessageBoxTestHook::Close}) {
        QFile::remove(record);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        bool noIsDefault = false;
        MessageBoxTestHook::SetInspector([&](QMessageBox *box) {
            noIsDefault = box->defaultButton() && static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::No);
        });
        MessageBoxTestHook::PushAnswer(answer);
        Select({Entry(0)});
        frmMainNew->OpenBookMark(false, 0);
        const QStringList shown = MessageBoxTestHook::ShownTexts();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(noIsDefault);
        for (const QString &part : {QStringLiteral("\"0\""), QStringLiteral("/bin/sh"), QStringLiteral("\"-c\""),
                                    QStringLiteral("\"echo ran > '") + marker + QStringLiteral("'\""),
                                    QStringLiteral("another user")})
            EXPECT_TRUE(shown.front().contains(part)) << part.toStdString() << " in " << shown.front().toStdString();
        // The same for a program of the user's own with its parameter.
        MessageBoxTestHook::PushAnswer(answer);
        Select({Entry(1)});
        frmMainNew->OpenBookMark(true, 0);
        ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 2);
        EXPECT_TRUE(MessageBoxTestHook::ShownTexts().at(1).contains(edit + QStringLiteral(" with the parameters \"") +
                                                                   notes + QLatin1Char('"')));
        QTest::qWait(200);
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_EQ(S(TestSupport::ReadFile(record)), S(QByteArray()));
    }

    // Yes starts it; addresses and documents open without asking.
    const struct {
        int entry;
        QByteArray expected;
        int questions;
    } cases[] = {
        {1, "edit\n" + QFile::encodeName(notes) + "\n--\n", 1},
        {2, "xdg-open\nhttp://wiki.example/\n--\n", 0},
        {3, "xdg-open\n" + QFile::encodeName(notes) + "\n--\n", 0},
    };
    for (const auto &c : cases) {
        QFile::remove(record);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
        Select({Entry(c.entry)});
        frmMainNew->OpenBookMark(false, 0);
        EXPECT_EQ(S(Recorded(c.expected)), S(c.expected)) << c.entry;
        EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), c.questions) << c.entry;
    }
}

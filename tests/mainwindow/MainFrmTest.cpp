// The main window's life and its catalog chooser: the drop-down's growth,
// opening and closing catalogs from it, the first showing (start catalog,
// start-up passphrase), closing to the tray, hotkeys and window keys.
#include "MainWindowFixture.h"

#include "ModalSteps.h"
#include "Pass2Frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace {

// Fixture that adds only the ThreeCatalogs helper to MainWindowTest.
class MainFrmTest : public MainWindowTest
{
protected:
    // Makes three catalogs whose names differ in case and are not in order (beta, Alpha, Gamma),
    // so tests can check case-blind sorting and lookups; each holds one bookmark, Home, at the top
    // level (parent group 0).
    void ThreeCatalogs()
    {
        for (const char *name : {"beta", "Alpha", "Gamma"})
            MakeCatalog(QString::fromLatin1(name), false, [](TCatalog &c) {
                c.AddUrl("Home", "http://example.com/", "", "", 0);
            });
    }
};

} // namespace

// Only files named exactly *.vmc that are not hidden count, sorted without regard to case, so the
// private list reads Alpha, beta, Gamma; the shared catalog appears only once UseShared is on.
TEST_F(MainFrmTest, CatalogListHoldsTheCatalogFilesSortedWithoutCase)
{
    ThreeCatalogs();
    // The second argument true puts Common in the shared folder, where the last check expects its
    // file.
    MakeCatalog(QStringLiteral("Common"), true);
    // Not catalogs: another extension, a hidden file, a different case.
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral("notes.txt"), "x");
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral(".hidden.vmc"), "x");
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral("Upper.VMC"), "x");

    // Set before the window is made, because the window fills its list when built; the later
    // change needs FillCatalogList to take effect.
    Prefs.UseShared = false;
    TfrmMainNew &w = Window(false);
    QStringList listed;
    for (int i = 0; i < w.lbxCatalogs->count(); ++i)
        listed << w.lbxCatalogs->item(i)->text();
    EXPECT_EQ(listed, (QStringList{"Alpha", "beta", "Gamma"}));
    // Lookup ignores case: alpha names the private Alpha, which is not shared.
    EXPECT_FALSE(w.IsCatalogShared(QStringLiteral("alpha")));

    Prefs.UseShared = true;
    w.FillCatalogList();
    EXPECT_EQ(w.lbxCatalogs->count(), 4);
    // Common comes first although it sorts after Alpha, so shared catalogs are listed ahead of
    // private ones.
    EXPECT_EQ(w.CatalogNames.front().Name, QStringLiteral("Common"));
    EXPECT_TRUE(w.IsCatalogShared(QStringLiteral("COMMON")));
    // The descriptor's file is the shared folder joined directly with the name and .vmc, so
    // SharedFolder carries its trailing separator.
    EXPECT_EQ(w.CatalogNames.front().Desc.FileName, Prefs.SharedFolder + QStringLiteral("Common.vmc"));
}

// The drop-down panel opens at height 0 and each timer tick adds 16 until the last step clips it
// to its full height: with three files 16, 32, then 44 instead of 48; with ten files up to 96,
// then 109 instead of 112.
TEST_F(MainFrmTest, DropDownGrowsInStepsOfSixteenToItsHeight)
{
    struct Case
    {
        int Files;
        QList<int> Heights;
    };
    const QList<Case> cases = {
        {3, {16, 32, 44}},
        {10, {16, 32, 48, 64, 80, 96, 109}},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < c.Files; ++i)
            MakeCatalog(QStringLiteral("cat%1").arg(i, 2, 10, QLatin1Char('0')));
        TfrmMainNew &w = Window();
        w.btnComboClick();
        EXPECT_TRUE(w.pnlCombo->isVisible());
        EXPECT_TRUE(w.Timer1->isActive());
        EXPECT_EQ(w.pnlCombo->height(), 0);
        // The list gets its full size at once, 5 less than the panel's final height: 39 for three
        // files, 104 for ten.
        EXPECT_EQ(w.lbxCatalogs->height(), c.Heights.back() - 5);
        QList<int> heights;
        // Ticks are driven by hand and capped at 20 so the loop ends even if the timer never
        // stops. A height is kept only while the timer still runs after the tick, so the tick that
        // reaches the full height records it and the tick that stops the timer adds nothing.
        for (int step = 0; step < 20 && w.Timer1->isActive(); ++step) {
            w.Timer1Timer();
            if (w.Timer1->isActive())
                heights << w.pnlCombo->height();
        }
        // Only the first as many heights as expected are compared, so extra ticks at full height
        // do not fail the case.
        EXPECT_EQ(heights.mid(0, c.Heights.size()), c.Heights) << c.Files << " files";
        EXPECT_FALSE(w.Timer1->isActive());
        // The list ends at the panel's bottom edge.
        EXPECT_EQ(w.lbxCatalogs->geometry().bottom() + 1, w.pnlCombo->height() - w.pnlCombo->frameWidth());
        // The window and the files go so the next case counts only its own catalogs.
        DestroyMainForm();
        for (int i = 0; i < c.Files; ++i)
            DeleteCatalogFiles(QStringLiteral("cat%1").arg(i, 2, 10, QLatin1Char('0')), false);
    }
}

// Plain clicks replace the open set, Ctrl+clicks toggle one catalog, and an empty selection closes
// all; each change updates the roots, the catalog field and LastCatalog.
TEST_F(MainFrmTest, ClicksInTheDropDownOpenAndCloseCatalogs)
{
    ThreeCatalogs();
    TfrmMainNew &w = Window();
    // With nothing open the catalog field is read-only and the keyword button is off, while search
    // is already on.
    EXPECT_TRUE(w.edtCatalog->isReadOnly());
    EXPECT_FALSE(w.btnKeywords->isEnabled());
    EXPECT_TRUE(w.btnSearch->isEnabled());

    // A plain click opens one catalog; the drop-down closes.
    DropDown();
    ClickCatalog(QStringLiteral("beta"));
    EXPECT_EQ(OpenNames(), QStringList{"beta"});
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("beta"));
    EXPECT_EQ(Prefs.LastCatalog, QByteArray("beta"));
    EXPECT_FALSE(Prefs.LastCatalogShared);
    EXPECT_FALSE(w.pnlCombo->isVisible());
    ASSERT_EQ(Model().RootCount(), 1);
    EXPECT_TRUE(w.Tree1->isExpanded(Model().IndexOf(Model().Root(0))));
    // Keyword column 1 is hidden while a single catalog is open and shown once a second one opens.
    EXPECT_TRUE(w.vtKeywords->isColumnHidden(1));
    EXPECT_TRUE(w.btnKeywords->isEnabled());

    // Reopened, the drop-down selects what is open; Ctrl+click adds one.
    DropDown();
    EXPECT_TRUE(CatalogItem(QStringLiteral("beta"))->isSelected());
    EXPECT_FALSE(CatalogItem(QStringLiteral("Alpha"))->isSelected());
    ClickCatalog(QStringLiteral("Alpha"), Qt::ControlModifier);
    EXPECT_EQ(OpenNames(), (QStringList{"beta", "Alpha"}));
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("<multiple>"));
    EXPECT_EQ(Prefs.LastCatalog, QByteArray("beta")) << "unchanged by several open catalogs";
    EXPECT_FALSE(w.vtKeywords->isColumnHidden(1));
    ASSERT_EQ(Model().RootCount(), 2);
    // The new root starts collapsed; the one that was open stays open.
    EXPECT_TRUE(w.Tree1->isExpanded(Model().IndexOf(Model().Root(0))));
    EXPECT_FALSE(w.Tree1->isExpanded(Model().IndexOf(Model().Root(1))));
    for (int i = 0; i < 2; ++i) {
        // Each root records its position in OpenCatalogs and points at that entry's catalog, so
        // roots follow the open order.
        EXPECT_EQ(Model().Root(i)->Data.CatalogIndex, i);
        EXPECT_EQ(Model().Root(i)->Data.Catalog, w.OpenCatalogs[size_t(i)]->Catalog.get());
    }

    // Ctrl+click on an open catalog closes it.
    DropDown();
    ClickCatalog(QStringLiteral("beta"), Qt::ControlModifier);
    EXPECT_EQ(OpenNames(), QStringList{"Alpha"});
    EXPECT_EQ(w.edtCatalog->text(), QStringLiteral("Alpha"));

    // No selection at all closes every catalog.
    DropDown();
    // The selection is cleared and the click handler called directly, as a click that leaves
    // nothing selected would.
    w.lbxCatalogs->clearSelection();
    w.lbxCatalogsClick();
    EXPECT_TRUE(w.OpenCatalogs.empty());
    EXPECT_EQ(Model().RootCount(), 0);
    EXPECT_TRUE(w.edtCatalog->text().isEmpty());
    // LastCatalog is emptied here, whereas opening several catalogs left it alone.
    EXPECT_TRUE(Prefs.LastCatalog.isEmpty());
}

// Work has Outer holding Inner holding Deep, plus Closed (empty) and Shut (holding Other); after
// Outer and Inner are expanded, opening Home rebuilds the tree.
TEST_F(MainFrmTest, ReapplyingTheSelectionKeepsOpenFoldersOpen)
{
    MakeCatalog(QStringLiteral("Work"), false, [](TCatalog &c) {
        const int32_t outer = c.AddGroup("Outer", 0);
        const int32_t inner = c.AddGroup("Inner", outer);
        c.AddUrl("Deep", "http://deep.example/", "", "", inner);
        c.AddGroup("Closed", 0);
        c.AddUrl("Other", "http://other.example/", "", "", c.AddGroup("Shut", 0));
    });
    MakeCatalog(QStringLiteral("Home"));
    TfrmMainNew &w = Window();
    DropDown();
    ClickCatalog(QStringLiteral("Work"));
    // Outer is expanded before Inner, which is looked up under it.
    TBookmarkNode *outer = Child(Model().Root(0), QStringLiteral("Outer"));
    w.ExpandNode(outer);
    w.ExpandNode(Child(outer, QStringLiteral("Inner")));

    DropDown();
    ClickCatalog(QStringLiteral("Home"), Qt::ControlModifier);
    ASSERT_EQ(OpenNames(), (QStringList{"Work", "Home"}));
    // Nodes are looked up again after the rebuild instead of reusing pointers taken before it.
    TBookmarkNode *work = Model().Root(0);
    EXPECT_TRUE(w.IsNodeExpanded(work));
    outer = Child(work, QStringLiteral("Outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(w.IsNodeExpanded(outer));
    EXPECT_TRUE(w.IsNodeExpanded(Child(outer, QStringLiteral("Inner"))));
    // Shut has a child but was never expanded, so it stays collapsed; the new Home root starts
    // collapsed.
    EXPECT_FALSE(w.IsNodeExpanded(Child(work, QStringLiteral("Shut"))));
    EXPECT_FALSE(w.IsNodeExpanded(Model().Root(1)));
}

// A second open under another case finds the catalog already open and keeps the same object;
// closing a name that is not open leaves the list as it is.
TEST_F(MainFrmTest, OpeningACatalogTwiceChangesNothing)
{
    ThreeCatalogs();
    TfrmMainNew &w = Window(false);
    w.OpenCatalog(QStringLiteral("Gamma"), QByteArray());
    TCatalog *first = w.OpenCatalogs.front()->Catalog.get();
    w.OpenCatalog(QStringLiteral("GAMMA"), QByteArray());
    ASSERT_EQ(w.OpenCatalogs.size(), 1u);
    EXPECT_EQ(w.OpenCatalogs.front()->Catalog.get(), first);
    EXPECT_TRUE(w.IsCatalogOpen(QStringLiteral("gamma")));
    w.CloseCatalog(QStringLiteral("nothing"));
    EXPECT_EQ(w.OpenCatalogs.size(), 1u);
}

// CloseAllCatalogs records the names in open order, and ReopenCatalogs opens them in that order.
TEST_F(MainFrmTest, CloseAllAndReopenKeepTheNames)
{
    ThreeCatalogs();
    TfrmMainNew &w = Window(false);
    w.OpenCatalog(QStringLiteral("Gamma"), QByteArray());
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.RefreshTree(false);
    w.CloseAllCatalogs();
    EXPECT_TRUE(w.OpenCatalogs.empty());
    EXPECT_EQ(w.ClosedCatalogs, (QStringList{"Gamma", "Alpha"}));
    // Until the rebuild the old roots stay, but no longer reach the catalogs.
    ASSERT_EQ(Model().RootCount(), 2);
    EXPECT_EQ(Model().Root(0)->Data.Catalog, nullptr);
    w.ReopenCatalogs();
    EXPECT_EQ(OpenNames(), (QStringList{"Gamma", "Alpha"}));
    EXPECT_EQ(Model().RootCount(), 2);
    // ReopenCatalogs leaves ClosedCatalogs filled: it still holds both names.
    EXPECT_EQ(w.ClosedCatalogs.size(), 2);
}

TEST_F(MainFrmTest, FirstShowingOpensTheStartCatalog)
{
    ThreeCatalogs();
    // PassFour is set but PassTwo is not, unlike in StartUpPassphrase; the window clears PassFour
    // without prompting.
    Prefs.PassFour = QByteArray(16, 'x');
    Prefs.StartCatalog = "gamma";
    Prefs.StartPublic = true;
    TfrmMainNew &w = Window();
    EXPECT_TRUE(w.Shown);
    EXPECT_TRUE(Prefs.PassFour.isEmpty()) << "no start-up passphrase asked for";
    EXPECT_EQ(OpenNames(), QStringList{"Gamma"});
    EXPECT_TRUE(CatalogItem(QStringLiteral("Gamma"))->isSelected());
    // The start name gamma matches the listed Gamma, whose own spelling goes to LastCatalog;
    // LastCatalogShared follows the private catalog found, not StartPublic.
    EXPECT_EQ(Prefs.LastCatalog, QByteArray("Gamma"));
    EXPECT_FALSE(Prefs.LastCatalogShared);

    // Later showings do not open it again.
    w.CloseAllCatalogs();
    w.RefreshTree(false);
    w.hide();
    w.show();
    EXPECT_TRUE(w.OpenCatalogs.empty());
}

TEST_F(MainFrmTest, StartCatalogThatIsNotListedOpensNothing)
{
    ThreeCatalogs();
    Prefs.StartCatalog = "Gone";
    Prefs.StartPublic = true;
    TfrmMainNew &w = Window();
    EXPECT_TRUE(w.OpenCatalogs.empty());
    // With no listed match nothing opens, yet LastCatalog keeps the start name as given and
    // LastCatalogShared takes StartPublic.
    EXPECT_EQ(Prefs.LastCatalog, QByteArray("Gone"));
    EXPECT_TRUE(Prefs.LastCatalogShared);
    // The details panel shows the empty tree.
    EXPECT_FALSE(w.edtRemarks->isEnabled());
}

TEST_F(MainFrmTest, StartUpPassphrase)
{
    ThreeCatalogs();
    Prefs.PassTwo = true;
    // PassFour holds the MD5 digest of the expected passphrase; the prompt accepts the typed text
    // that hashes to it.
    Prefs.PassFour = QCryptographicHash::hash("open sesame", QCryptographicHash::Md5);
    Prefs.StartCatalog = "Alpha";

    // The right passphrase becomes the main passphrase and the start catalog opens.
    QTimer::singleShot(0, [] {
        frmPass2->edtPass1->setText(QStringLiteral("open sesame"));
        frmPass2->btnOkClick();
    });
    TfrmMainNew &w = Window(false);
    w.show();
    EXPECT_FALSE(w.StartupCancelled);
    EXPECT_EQ(Prefs.MainPassphrase, QByteArray("open sesame"));
    EXPECT_TRUE(frmPass2->edtPass1->text().isEmpty());
    EXPECT_EQ(OpenNames(), QStringList{"Alpha"});
    DestroyMainForm();

    // Cancel ends the program before any catalog is opened.
    Prefs.MainPassphrase.clear();
    QTimer::singleShot(0, [] { frmPass2->reject(); });
    TfrmMainNew &again = Window(false);
    again.show();
    // Rejecting the prompt sets StartupCancelled before any catalog opens.
    EXPECT_TRUE(again.StartupCancelled);
    EXPECT_TRUE(again.OpenCatalogs.empty());
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
}

TEST_F(MainFrmTest, ClosingGoesToTheTrayUnlessExitWasChosen)
{
    Prefs.MinimizeOnClose = true;
    TfrmMainNew &w = Window();
    w.resize(300, 500);
    // Set directly so its value can be traced into Prefs.KWHeight.
    w.KeywordPanelHeight = 222;
    // close() returns false because the close is refused; the window only hides and its size and
    // keyword height go to the preferences.
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Prefs.WindowWidth, 300);
    EXPECT_EQ(Prefs.WindowHeight, 500);
    EXPECT_EQ(Prefs.KWHeight, 222);

    w.show();
    // The Exit command sets Exiting and the window leaves the screen.
    w.mnuExitClick();
    EXPECT_TRUE(w.Exiting);
    EXPECT_FALSE(w.isVisible());
    DestroyMainForm();

    // With close-to-tray off, closing closes.
    Prefs.MinimizeOnClose = false;
    TfrmMainNew &plain = Window();
    EXPECT_TRUE(plain.close());
}

TEST_F(MainFrmTest, StoredPositionIsKeptOnTheScreenHorizontally)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    struct Case
    {
        int Left;
        int Width;
        int ExpectedLeft;
    };
    // One that fits stays at 40; one at screenWidth-100 and 300 wide would overhang by 200, so it
    // moves left to screenWidth-300; one wider than the screen is cut to its width and starts at
    // 0. The top stays 30 in each case.
    const QList<Case> cases = {
        {40, 300, 40},
        {screenWidth - 100, 300, screenWidth - 300},
        // Wider than the screen: cut to the screen, so it starts at its edge.
        {10, screenWidth + 50, 0},
    };
    for (const Case &c : cases) {
        Prefs.WindowLeft = c.Left;
        Prefs.WindowTop = 30;
        Prefs.WindowWidth = c.Width;
        Prefs.WindowHeight = 400;
        TfrmMainNew &w = Window(false);
        // The stored place is the client area's.
        EXPECT_EQ(w.geometry().x(), c.ExpectedLeft) << c.Left << "+" << c.Width;
        EXPECT_EQ(w.geometry().y(), 30);
        DestroyMainForm();
    }
}

TEST_F(MainFrmTest, Hotkeys)
{
    TfrmMainNew &w = Window();
    // Three hotkeys get non-zero ids; Id1 must differ from Id2 and Id2 from Id3.
    ASSERT_NE(w.HotkeyId1, 0);
    EXPECT_NE(w.HotkeyId1, w.HotkeyId2);
    EXPECT_NE(w.HotkeyId2, w.HotkeyId3);

    // Show or hide: the window in front hides; hidden, it comes back.
    w.WMHotKey(w.HotkeyId1);
    EXPECT_FALSE(w.isVisible());
    w.WMHotKey(w.HotkeyId1);
    EXPECT_TRUE(w.isVisible());
    // Send to tray.
    w.WMHotKey(w.HotkeyId2);
    EXPECT_FALSE(w.isVisible());

    // Bookmark the page with no catalog open.
    w.WMHotKey(w.HotkeyId3);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{"Bookmark cannot be added because no catalog is open"});
    ASSERT_FALSE(MessageBoxTestHook::ShownBoxes().isEmpty());
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().front().Kind, int(mkError));
    // Unknown ids do nothing.
    w.WMHotKey(w.HotkeyId3 + 1000);
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
}

TEST_F(MainFrmTest, WindowKeysActWhateverControlHasTheFocus)
{
    MakeCatalog(QStringLiteral("Keys"), false, [](TCatalog &c) { c.AddUrl("One", "http://one/", "", "", 0); });
    // DetailsOpen starts the panel open, so full is its open height.
    Prefs.DetailsOpen = true;
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Keys"), QByteArray());
    w.RefreshTree(false);
    TBookmarkNode *one = Child(Model().Root(0), QStringLiteral("One"));
    Select({one});
    w.edtRemarks->setFocus();
    // The text only sits in the editor; Ctrl+S goes to the window handle, not the editor, and
    // ReadUrl then proves it reached the catalog.
    QTest::keyClicks(w.edtRemarks, QStringLiteral("typed"));

    // Ctrl+S saves the details panel.
    QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    TUrl url;
    ASSERT_TRUE(one->Data.Catalog->ReadUrl(one->Data.Id, url));
    EXPECT_EQ(url.Description, QByteArray("typed"));

    // Alt+D closes and opens the details panel, from the tree as well; its
    // letter reaches no field.
    const int full = w.pnlInfo->height();
    QTest::keyClick(w.windowHandle(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(w.edtRemarks->toPlainText(), QStringLiteral("typed"));
    EXPECT_FALSE(w.DetailsShown);
    EXPECT_FALSE(Prefs.DetailsOpen);
    // Closed, the panel shrinks to its caption bar, and the button shows the MOREUP glyph and
    // offers to show details.
    EXPECT_EQ(w.pnlInfo->height(), w.pnlDetailsCaption->height());
    EXPECT_EQ(GlyphName(w.btnDetails), QStringLiteral("MOREUP"));
    EXPECT_EQ(w.btnDetails->toolTip(), QStringLiteral("Show Details"));
    w.Tree1->setFocus();
    QTest::keyClick(w.windowHandle(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(w.DetailsShown);
    EXPECT_EQ(w.pnlInfo->height(), full);
    EXPECT_EQ(w.btnDetails->toolTip(), QStringLiteral("Hide Details"));
}

// F1 opens the help page of the part that has the focus, whatever the
// modifiers; the Help button opens the overview.
TEST_F(MainFrmTest, HelpOpensThePageOfTheFocusedPartBesideTheProgram)
{
    // The opener collects the URLs the window opens; Clear empties it and WaitForOpened returns
    // what arrived.
    const TestSupport::TRecordingOpener opener;
    // The folder name holds a space, a semicolon and $(x); the expected URLs are the fully encoded
    // file URL of the path, so these characters must arrive encoded.
    Prefs.AppDir = Path(QStringLiteral("program dir; $(x)"));
    for (const char *page : {"index.html", "catalogs.html", "tree.html", "details.html", "keywords.html"})
        TestSupport::WriteFile(Prefs.AppDir + QStringLiteral("/help/") + QLatin1String(page), "<html></html>");
    const QString base = QUrl::fromLocalFile(Prefs.AppDir + QStringLiteral("/help/")).toString(QUrl::FullyEncoded);

    TfrmMainNew &w = Window();
    // The keyword panel is shown so its list and filter box can take the focus.
    w.btnKeywordsClick();
    ASSERT_TRUE(w.pnlKeywords->isVisible());
    // With nothing selected the details fields are disabled; a control of
    // the panel that takes the focus stands in for them.
    QWidget *details = nullptr;
    // Picks the first child that is enabled, visible and takes Tab focus.
    for (QWidget *child : w.pnlInfo->findChildren<QWidget *>())
        if (!details && child->isEnabled() && child->isVisible() && (child->focusPolicy() & Qt::TabFocus))
            details = child;
    ASSERT_NE(details, nullptr);
    const struct
    {
        QWidget *Focus;
        Qt::KeyboardModifiers Modifiers;
        const char *Expected;
    } cases[] = {
        {details, Qt::ShiftModifier, "details.html"},
        {w.Tree1, Qt::ControlModifier, "tree.html"},
        {w.vtKeywords, Qt::NoModifier, "keywords.html"},
        {w.cbFilter, Qt::NoModifier, "keywords.html"},
        {w.edtCatalog, Qt::NoModifier, "catalogs.html#opening"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expected);
        opener.Clear();
        c.Focus->setFocus();
        // Focus is checked before F1 so a case cannot pass on another part's focus.
        ASSERT_EQ(w.focusWidget(), c.Focus);
        QTest::keyClick(w.windowHandle(), Qt::Key_F1, c.Modifiers);
        // The catalog field leads to the catalogs page at its opening anchor; each other part has
        // a page of its own.
        EXPECT_EQ(opener.WaitForOpened(), QStringList{base + QLatin1String(c.Expected)});
    }
    opener.Clear();
    w.btnHelp->click();
    EXPECT_EQ(opener.WaitForOpened(), QStringList{base + QStringLiteral("index.html")});
    // A short wait lets any late error box appear before the check.
    QTest::qWait(100);
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

TEST_F(MainFrmTest, ApplySettingsFillsTheRatingsAndDropExpansion)
{
    Prefs.Ratings = {"0 - None", "5 - Top"};
    Prefs.ExpandOnDrop = false;
    TfrmMainNew &w = Window(false);
    ASSERT_EQ(w.cbRating->count(), 2);
    EXPECT_EQ(w.cbRating->itemText(1), QStringLiteral("5 - Top"));
    // With ExpandOnDrop off the tree's autoExpandDelay is -1, which turns off Qt's expanding of
    // folders hovered during a drag; on, it is zero or more.
    EXPECT_EQ(w.Tree1->autoExpandDelay(), -1);

    Prefs.Ratings = {"1 - One"};
    Prefs.ExpandOnDrop = true;
    ApplySettings();
    // ApplySettings replaces the ratings: one item remains, not three.
    EXPECT_EQ(w.cbRating->count(), 1);
    EXPECT_GE(w.Tree1->autoExpandDelay(), 0);
}

TEST_F(MainFrmTest, SessionEndSavesTheSettings)
{
    TfrmMainNew &w = Window(false);
    Prefs.StayOnTop = true;
    // WMEndSession writes the settings at once; StayOnTop, set after the window was made, must be
    // in the file.
    w.WMEndSession();
    EXPECT_TRUE(TestSupport::ReadFile(Path(QStringLiteral("user/Velmora.conf"))).contains("StayOnTop=1"));
}

TEST_F(MainFrmTest, SessionEndWhileAStartUpDialogIsOpenEndsWithoutShowingTheWindow)
{
    ThreeCatalogs();
    Prefs.StartCatalog = "Alpha";
    Prefs.StayOnTop = true;
    const QString settings = Path(QStringLiteral("user/Velmora.conf"));

    // The start-up passphrase prompt: the session ends while it waits.
    Prefs.PassTwo = true;
    Prefs.PassFour = QCryptographicHash::hash("open sesame", QCryptographicHash::Md5);
    // The right passphrase is typed but the session ends before OK, so it is never taken.
    QTimer::singleShot(0, [] {
        frmPass2->edtPass1->setText(QStringLiteral("open sesame"));
        frmMainNew->EndSession();
        frmPass2->done(QDialog::Rejected); // the quit ends the dialog's loop
    });
    TfrmMainNew &w = Window(false);
    w.show();
    EXPECT_TRUE(w.SessionEnded);
    EXPECT_TRUE(w.OpenCatalogs.empty());
    EXPECT_TRUE(Prefs.MainPassphrase.isEmpty());
    // The QWindow behind the widget must not be visible: ending the session stops the first
    // showing.
    EXPECT_FALSE(w.windowHandle()->isVisible()) << "the window reached the screen";
    EXPECT_TRUE(TestSupport::ReadFile(settings).contains("StayOnTop=1"));
    DestroyMainForm();
    // The file is removed so the second part must write it again.
    QFile::remove(settings);

    // The message that the start catalog opened read-only (another writer
    // holds it): the session ends while it is up.
    Prefs.PassTwo = false;
    // Holding Alpha open in this writer makes the window open it read-only and show the message;
    // the writer lives to the end of the test.
    TCatalog writer(QStringLiteral("Alpha"), false);
    ASSERT_TRUE(writer.Open());
    // The session ends from inside the message box while it is shown.
    MessageBoxTestHook::SetInspector([](QMessageBox *) { frmMainNew->EndSession(); });
    TfrmMainNew &again = Window(false);
    again.show();
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    EXPECT_TRUE(again.SessionEnded);
    EXPECT_FALSE(again.windowHandle()->isVisible()) << "the window reached the screen";
    EXPECT_TRUE(TestSupport::ReadFile(settings).contains("StayOnTop=1"));
}

TEST_F(MainFrmTest, HelpThatCannotBeOpenedIsReported)
{
    const QString bin = Path(QStringLiteral("bin"));
    Prefs.AppDir = Path(QStringLiteral("program"));
    const QString page = Prefs.AppDir + QStringLiteral("/help/index.html");
    TfrmMainNew &w = Window();
    struct Case
    {
        const char *Script; // the stand-in xdg-open; null: none on the PATH
        bool PageExists;
        const char *Reason;
    };
    // Exits 0, for the case where the page itself is missing.
    const char *const opens = "#!/bin/sh\nexit 0\n";
    // The script's exit code picks the reason: 3 with no method for no program found, 2 for a
    // missing file, no script at all for xdg-open not installed.
    const Case cases[] = {
        {"#!/bin/sh\necho 'no method available' >&2\nexit 3\n", true, "no program to show it was found"},
        {"#!/bin/sh\nexit 2\n", true, "does not exist"},
        {nullptr, true, "xdg-open (package xdg-utils) is not installed"},
        // The page itself is missing: the error comes before xdg-open.
        {opens, false, "does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Reason);
        MessageBoxTestHook::Reset();
        // The previous script goes each round so the case without one finds none.
        QFile::remove(bin + QStringLiteral("/xdg-open"));
        if (c.Script) {
            TestSupport::WriteFile(bin + QStringLiteral("/xdg-open"), c.Script);
            QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (c.PageExists)
            TestSupport::WriteFile(page, "<html></html>");
        else
            QFile::remove(page);
        // bin must exist even when no script is written; PATH then holds only bin.
        QDir().mkpath(bin);
        TestSupport::ScopedEnv path("PATH", QFile::encodeName(bin));
        w.btnHelpClick();
        // The box is waited for, up to five seconds, rather than expected at once.
        QTRY_COMPARE_WITH_TIMEOUT(MessageBoxTestHook::ShownBoxes().size(), 1, 5000);
        ASSERT_FALSE(MessageBoxTestHook::ShownBoxes().isEmpty());
        const MessageBoxTestHook::Shown shown = MessageBoxTestHook::ShownBoxes().front();
        EXPECT_EQ(shown.Kind, int(mkError));
        // Each message names the page path and the reason.
        EXPECT_TRUE(shown.Text.contains(page)) << shown.Text.toStdString();
        EXPECT_TRUE(shown.Text.contains(QLatin1String(c.Reason))) << shown.Text.toStdString();
    }
}

// The desktop's xdg-open finds the viewer through the desktop's file types
// and waits for it; a viewer that shows the page and is then ended by a
// signal makes xdg-open fail (exit 4), which is no missing program: no box.
TEST_F(MainFrmTest, AHelpViewerEndedByASignalIsNotReportedAsMissing)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/xdg-open")).isExecutable())
        GTEST_SKIP() << "needs xdg-open (package xdg-utils)";
    TfrmMainNew &w = Window();
    Prefs.AppDir = Path(QStringLiteral("program"));
    const QString page = Prefs.AppDir + QStringLiteral("/help/index.html");
    TestSupport::WriteFile(page, "<html><body>Velmora</body></html>");
    // The viewer of HTML pages for this test's desktop: it records what it
    // was given, then is ended by a signal.
    const QString shown = Path(QStringLiteral("shown.txt"));
    const QString viewer = Path(QStringLiteral("bin/viewer"));
    // The viewer appends its argument to shown.txt, then sends TERM to its own shell.
    TestSupport::WriteFile(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(shown) +
                                       "'\nkill -TERM $$\n");
    QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A desktop entry and a mimeapps.list in private XDG folders make that viewer the default for
    // text/html.
    TestSupport::WriteFile(Path(QStringLiteral("xdg-data/applications/velmora-test-viewer.desktop")),
                           "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + QFile::encodeName(viewer) +
                               " %u\n");
    TestSupport::WriteFile(Path(QStringLiteral("xdg-config/mimeapps.list")),
                           "[Default Applications]\ntext/html=velmora-test-viewer.desktop\n");
    TestSupport::ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("xdg-data"))));
    TestSupport::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(Path(QStringLiteral("xdg-config"))));
    TestSupport::ScopedEnv path("PATH", "/usr/bin:/bin");
    // BROWSER and XDG_CURRENT_DESKTOP are emptied and PATH narrowed so the environment of the run
    // cannot choose another program; DISPLAY keeps its value or gets :0, so it is never empty.
    TestSupport::ScopedEnv browser("BROWSER", QByteArray());
    TestSupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", QByteArray());
    TestSupport::ScopedEnv display("DISPLAY", qgetenv("DISPLAY").isEmpty() ? QByteArray(":0") : qgetenv("DISPLAY"));

    w.btnHelpClick();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return QFile::exists(shown); }, 10000))
        << "xdg-open did not start the test's viewer";
    // The viewer receives the page's local path, not a URL.
    EXPECT_EQ(TestSupport::ReadFile(shown).trimmed(), QFile::encodeName(page));
    // xdg-open ends right after its viewer; a box would come then.
    QTest::qWait(1500);
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty()) << MessageBoxTestHook::ShownTexts().join('\n').toStdString();
}

// A click in the drop-down that opens a protected catalog: the drop-down is
// closed before the passphrase prompt shows, and the window under it can
// paint, so no piece of the list stays painted under the prompt.
TEST_F(MainFrmTest, ThePassphrasePromptLeavesNoPieceOfTheDropDown)
{
    ThreeCatalogs();
    // Safe has a passphrase, so opening it brings up the prompt.
    MakeCatalog(QStringLiteral("Safe"), false, [](TCatalog &c) {
        c.AddUrl("Vault", "http://vault.example/", "", "", 0);
        ASSERT_TRUE(c.SetPassphrase("Right one"));
    });
    TfrmMainNew &w = Window();
    bool dropDownShown = true;
    bool treePaints = false;
    // On the prompt it records whether the drop-down is still visible and whether the tree, the
    // central widget and the window all have updates enabled, then enters the passphrase and
    // presses OK.
    TModalSteps steps({[&](QDialog *d) {
        dropDownShown = w.pnlCombo->isVisible();
        treePaints = w.Tree1->updatesEnabled() && w.centralWidget()->updatesEnabled() && w.updatesEnabled();
        auto *pass = qobject_cast<TfrmPass2 *>(d);
        ASSERT_NE(pass, nullptr);
        pass->edtPass1->setText(QStringLiteral("Right one"));
        pass->btnOk->click();
    }});
    DropDown();
    ClickCatalog(QStringLiteral("Safe"));
    // Exactly one prompt appeared and was answered.
    EXPECT_EQ(steps.Answered(), 1u);
    EXPECT_FALSE(dropDownShown);
    EXPECT_TRUE(treePaints);
    EXPECT_EQ(OpenNames(), QStringList{"Safe"});
    EXPECT_FALSE(w.pnlCombo->isVisible());
}

// The preferences dialog through its real window: the frame, every page
// filled from the settings and written back by Apply, the page rules, the
// changed marker, Done, Cancel and F1.
#include "PreferencesFixture.h"
#include "platform/SecretStore.h"

#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Every setting the dialog shows, by name, for comparing two tables.
struct TBoundSetting
{
    // Printed with each mismatch, so a failure names the setting that differs rather than only its
    // two values.
    const char *Name;
    // Reads one field from a settings table and wraps it in a QVariant, so fields of different
    // types (bool, int, QString, byte array) can all be compared by one EXPECT_EQ.
    std::function<QVariant(const TPreferences &)> Get;
};

// Pairs the stringized field name with a reader lambda; for example, BOUND(TreeFontSize) yields
// {"TreeFontSize", [](p) { return QVariant::fromValue(p.TreeFontSize); }}. The field must be a
// type QVariant can hold.
#define BOUND(field) TBoundSetting{#field, [](const TPreferences &p) { return QVariant::fromValue(p.field); }}

// Built once as a function-local static and shared by every test. Only fields in this list are
// compared, so a setting added to the dialog but not listed here goes unchecked by the round-trip
// tests.
const std::vector<TBoundSetting> &BoundSettings()
{
    // Ratings, LastCatalogShared, ConfigReadOnly and AppDir are not listed. Ratings is compared
    // separately in ExpectSameSettings, and the others are never compared.
    static const std::vector<TBoundSetting> settings = {
        BOUND(StayOnTop), BOUND(MultipleInstance), BOUND(MinimizeOnClose), BOUND(CloseOnSelect),
        BOUND(MinimizeOnBrowser), BOUND(ExpandOnDrop), BOUND(HideFileExt), BOUND(TipOfTheDay),
        BOUND(RunAtStartup), BOUND(StartMinimized), BOUND(StartCatalogId), BOUND(StartCatalog),
        BOUND(PrivCustom), BOUND(CustomPath), BOUND(PrivateFolder), BOUND(HotKeySame), BOUND(HotKeyActMod),
        BOUND(HotKeyAct), BOUND(HotKeyDctMod), BOUND(HotKeyDct), BOUND(HotKeyBookMod), BOUND(HotKeyBook),
        BOUND(FetchDesc), BOUND(FetchKeyw), BOUND(UseTitle), BOUND(GenKey), BOUND(UseHttp), BOUND(UseGradient),
        BOUND(GradStart), BOUND(GradStop), BOUND(TreeBack), BOUND(KeywordsBack), BOUND(UrlMark), BOUND(FolderMark),
        BOUND(TreeFontSize), BOUND(KeywordFontSize), BOUND(AllowGroupRating), BOUND(PassOne), BOUND(PassThree),
        BOUND(PassTwo), BOUND(UseShared), BOUND(SharedCustom), BOUND(SharedPath), BOUND(SharedFolder),
    };
    return settings;
}

// EXPECT, not ASSERT, so every differing field is reported in one run. The where text tells which
// of the calls (in memory, stored, defaults, after cancel) failed.
void ExpectSameSettings(const TPreferences &actual, const TPreferences &expected, const char *where)
{
    for (const TBoundSetting &setting : BoundSettings())
        EXPECT_EQ(setting.Get(actual), setting.Get(expected)) << where << ": " << setting.Name;
    // Compared on its own because it is a list that BoundSettings leaves out.
    EXPECT_EQ(actual.Ratings, expected.Ratings) << where;
}

// Every shown setting away from its default.
void SetUnusualSettings(TPreferences &p, const QString &root)
{
    p.StayOnTop = true;
    p.MultipleInstance = true;
    p.MinimizeOnClose = false;
    p.CloseOnSelect = false;
    p.MinimizeOnBrowser = true;
    p.ExpandOnDrop = false;
    p.HideFileExt = false;
    p.TipOfTheDay = false;
    p.RunAtStartup = true;
    p.StartMinimized = true;
    // 2 is the id the Startup page's specific-catalog choice writes, and 0 is the id for none. The
    // name must also be in Host.Names for the list to select it, which the round-trip test
    // arranges with {"Home", "Work"}.
    p.StartCatalogId = 2;
    p.StartCatalog = "Work";
    // Not in BoundSettings, so whatever round-trips here is not checked.
    p.LastCatalogShared = false;
    p.PrivCustom = true;
    // Kept under the temporary root, with a trailing slash. PrivateFolder is set to the same path
    // so the dialog sees no folder change on Apply, and the round-trip test expects only "apply"
    // from the host.
    p.CustomPath = root + QStringLiteral("/custom private/");
    p.PrivateFolder = p.CustomPath;
    p.HotKeySame = false;
    // These modifier and key values only need to differ from the defaults. The test checks that
    // they come back unchanged, not what they stand for.
    p.HotKeyActMod = 6;
    p.HotKeyAct = 'Q';
    p.HotKeyDctMod = 9;
    p.HotKeyDct = 116;
    p.HotKeyBookMod = 1;
    p.HotKeyBook = 46;
    p.FetchDesc = false;
    p.FetchKeyw = false;
    p.UseTitle = false;
    p.GenKey = false;
    p.UseHttp = true;
    p.UseGradient = false;
    // The five colours are all distinct, so a page that swaps two of them (for example GradStart
    // with GradStop) fails the comparison.
    p.GradStart = 0x112233;
    p.GradStop = 0x445566;
    p.TreeBack = 0x778899;
    p.KeywordsBack = 0xAABBCC;
    p.UrlMark = 0x00FF00;
    p.FolderMark = 0xFF0000;
    p.TreeFontSize = 12;
    p.KeywordFontSize = 7;
    // Two entries, so the list must round-trip as a list and in order.
    p.Ratings = {"0 - None", "5 - Five"};
    p.AllowGroupRating = true;
    p.PassOne = false;
    p.PassThree = false; // no secret store in these tests
    p.PassTwo = false;
    // Sharing is off while a custom shared folder is set, so the folder choice must survive even
    // when the feature is disabled.
    p.UseShared = false;
    p.SharedCustom = true;
    p.SharedPath = root + QStringLiteral("/custom shared/");
    p.SharedFolder = p.SharedPath;
}

} // namespace

// Clicks each category row with the mouse and checks that its page comes to the front, that the
// row turns bold and that the page has its heading.
TEST_F(PreferencesDialogTest, FrameHasElevenCategoriesEachBringingItsPage)
{
    TfrmPreferences &dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmora - Preferences"));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog.btnApply->text(), QStringLiteral("Apply"));
    EXPECT_EQ(dialog.btnSave->text(), QStringLiteral("Done"));
    // Done is the default button, so Enter in the dialog acts on it.
    EXPECT_TRUE(dialog.btnSave->isDefault());
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.vstCategories->headerItem()->text(0), QStringLiteral("Category"));

    const QStringList categories = {"General", "Startup", "Hot Keys", "Bookmarks", "Colors", "Ratings",
                                    "Protection", "Browsers", "Sharing", "Tools", "About"};
    const QStringList headings = {"General", "Startup", "Hotkeys", "Bookmark creation", "Colors", "Ratings",
                                  "Protection", "Browser Settings / Open With definitions", "Sharing", "Tools",
                                  QString()};
    // ASSERT, because the loop below indexes rows 0 to 10 and the two lists.
    ASSERT_EQ(dialog.vstCategories->topLevelItemCount(), 11);
    EXPECT_EQ(dialog.CurrentPage(), 0);
    // Runs from last to first so that every click changes the page: the first goes from 0 to 10
    // and the last from 1 to 0. A click that did nothing would fail.
    for (int i = 10; i >= 0; --i) {
        QTreeWidgetItem *item = dialog.vstCategories->topLevelItem(i);
        EXPECT_EQ(item->text(0), categories[i]);
        const QRect rect = dialog.vstCategories->visualItemRect(item);
        QTest::mouseClick(dialog.vstCategories->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(dialog.CurrentPage(), i);
        EXPECT_TRUE(item->font(0).bold());
        // For i = 10 this checks row 0, which was current before any click. For every other i it
        // checks the row clicked one step earlier. Either way, only the current row may stay bold.
        EXPECT_FALSE(dialog.vstCategories->topLevelItem((i + 1) % 11)->font(0).bold());
        auto *page = qobject_cast<TPreferencesPage *>(dialog.Page(i));
        ASSERT_NE(page, nullptr);
        // The About page has no heading label, so a null lblHeading yields the empty string that
        // ends the headings list.
        EXPECT_EQ(page->lblHeading ? page->lblHeading->text() : QString(), headings[i]);
    }
    // Showing again starts on the first page.
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.CurrentPage(), 0);
}

TEST_F(PreferencesDialogTest, EverySettingRoundTripsThroughThePagesAndApply)
{
    Host.Names = {"Home", "Work"};
    // Both custom folders exist before Apply; the test then expects no message box at all.
    QDir().mkpath(Path("custom private"));
    QDir().mkpath(Path("custom shared"));
    SetUnusualSettings(Prefs, m_dir.path());
    // Written first, so the file read back after Apply can be compared with the same expected
    // table.
    SaveConfig();
    const TPreferences expected = Prefs;

    TfrmPreferences &dialog = Open();
    // Apply must rebuild Prefs from the pages and save it; both copies are compared below.
    dialog.btnApplyClick();
    ExpectSameSettings(Prefs, expected, "in memory");
    ExpectSameSettings(StoredPrefs(), expected, "stored");
    // Nothing changed the folders, so the catalogs were left alone.
    EXPECT_EQ(Host.Calls, QStringList{"apply"});
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    // The defaults the same way.
    Prefs = TPreferences();
    // Fills the cleared table with the defaults, as SetUp does.
    InitPreferences();
    const TPreferences defaults = Prefs;
    // The dialog object is reused; hiding and calling Open again refills its pages from the new
    // Prefs.
    dialog.hide();
    Open().btnApplyClick();
    ExpectSameSettings(Prefs, defaults, "defaults");
}

TEST_F(PreferencesDialogTest, EachControlWritesItsSetting)
{
    Host.Names = {"Alpha", "beta"};
    TfrmPreferences &d = Open();
    struct TCase
    {
        const char *Name;
        std::function<void()> Change;
        std::function<bool()> Check;
    };
    // A check written with ! means the control starts checked, so one click turns that setting
    // off.
    const std::vector<TCase> cases = {
        {"StayOnTop", [&] { d.General->cbStayOnTop->click(); }, [] { return Prefs.StayOnTop; }},
        {"MinimizeOnClose", [&] { d.General->cbMinimizeOnClose->click(); }, [] { return !Prefs.MinimizeOnClose; }},
        {"CloseOnSelect", [&] { d.General->cbCloseKeywordPanelOnKeywordSelect->click(); },
         [] { return !Prefs.CloseOnSelect; }},
        {"MinimizeOnBrowser", [&] { d.General->cbMinimizeOnBrowserOpen->click(); },
         [] { return Prefs.MinimizeOnBrowser; }},
        {"ExpandOnDrop", [&] { d.General->cbExpandOnDrop->click(); }, [] { return !Prefs.ExpandOnDrop; }},
        {"HideFileExt", [&] { d.General->cbHideFileExt->click(); }, [] { return !Prefs.HideFileExt; }},
        {"TipOfTheDay", [&] { d.General->cbShowTip->click(); }, [] { return !Prefs.TipOfTheDay; }},
        {"RunAtStartup and StartMinimized",
         [&] {
             // Order matters: the start-minimized box is disabled while run at startup is off, so
             // run at startup is turned on first.
             d.Startup->cbRunAtStartup->click();
             d.Startup->cbStartMinimized->click();
         },
         [] { return Prefs.RunAtStartup && Prefs.StartMinimized; }},
        {"start catalog none", [&] { d.Startup->cbStartCatalogNone->click(); }, [] { return Prefs.StartCatalogId == 0; }},
        {"start catalog chosen",
         [&] {
             // Index 1 is "beta" from Host.Names, and the name is stored as the list spells it.
             d.Startup->cbStartCatalogSpecific->click();
             d.Startup->cbxCatalogs->setCurrentIndex(1);
         },
         [] { return Prefs.StartCatalogId == 2 && Prefs.StartCatalog == "beta"; }},
        {"start catalog chosen, nothing selected",
         [&] {
             d.Startup->cbStartCatalogSpecific->click();
             // -1 leaves nothing selected; the specific choice is still stored as id 2, with an
             // empty name.
             d.Startup->cbxCatalogs->setCurrentIndex(-1);
         },
         [] { return Prefs.StartCatalogId == 2 && Prefs.StartCatalog.isEmpty(); }},
        {"FetchDesc", [&] { d.Bookmarks->cbFetchDescription->click(); }, [] { return !Prefs.FetchDesc; }},
        {"FetchKeyw", [&] { d.Bookmarks->cbFetchKeywords->click(); }, [] { return !Prefs.FetchKeyw; }},
        {"UseTitle", [&] { d.Bookmarks->cbUseTitleAsDescriptionIfEmpty->click(); }, [] { return !Prefs.UseTitle; }},
        {"GenKey", [&] { d.Bookmarks->cbGenerateKeywords->click(); }, [] { return !Prefs.GenKey; }},
        {"UseHttp", [&] { d.Bookmarks->cbUseHttp->click(); }, [] { return Prefs.UseHttp; }},
        {"UseGradient", [&] { d.Colors->cbUseGradient->click(); }, [] { return !Prefs.UseGradient; }},
        {"font sizes",
         [&] {
             d.Colors->spTreeText->setValue(14);
             d.Colors->spTreeKeywords->setValue(6);
         },
         [] { return Prefs.TreeFontSize == 14 && Prefs.KeywordFontSize == 6; }},
        {"AllowGroupRating", [&] { d.RatingsPage->cbAllowGroupRating->click(); }, [] { return Prefs.AllowGroupRating; }},
        {"PassOne", [&] { d.Protection->cbSamePassword->click(); }, [] { return !Prefs.PassOne; }},
        {"PassThree by its label", [&] { d.Protection->Label18Click(); }, [] { return Prefs.PassThree; }},
        {"UseShared", [&] { d.Sharing->cbEnableShareCatalogs->click(); }, [] { return !Prefs.UseShared; }},
    };
    // Each case starts from fresh defaults with the host's call list cleared, and reopens the same
    // dialog so its pages show those defaults.
    for (const TCase &c : cases) {
        Prefs = TPreferences();
        InitPreferences();
        Host.Calls.clear();
        d.hide();
        Open();
        c.Change();
        d.btnApplyClick();
        EXPECT_TRUE(c.Check()) << c.Name;
        // Compares one field of the saved file with memory, to show that Apply also wrote the file
        // in every case.
        EXPECT_TRUE(StoredPrefs().AllowGroupRating == Prefs.AllowGroupRating) << c.Name;
    }
}

// Remembering passphrases with no secret service to keep them across runs:
// Apply says so once, and says nothing when a store keeps them.
TEST_F(PreferencesDialogTest, RememberingWithoutASecretServiceIsToldOnce)
{
    // Matched word for word against the texts the message box hook records.
    const QString told = QStringLiteral("No secret service is running, so Velmora cannot keep passphrases after it "
                                        "ends. They are remembered until then.");
    TfrmPreferences &d = Open();
    // Remembering is off by default, so this first Apply must not warn.
    ASSERT_FALSE(Prefs.PassThree);
    d.btnApplyClick();
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().contains(told));
    d.Protection->Label18Click();
    d.btnApplyClick();
    ASSERT_TRUE(Prefs.PassThree);
    // Applied twice with remembering on; a count of 1 shows the warning is not repeated.
    d.btnApplyClick();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().count(told), 1);

    MemorySecretStore store;
    SetSecretStore(&store);
    // Cleared so that texts recorded before the store was set do not count.
    MessageBoxTestHook::Reset();
    d.btnApplyClick();
    EXPECT_FALSE(MessageBoxTestHook::ShownTexts().contains(told));
    // Unset again because the store is a local object that ends with this test.
    SetSecretStore(nullptr);
}

TEST_F(PreferencesDialogTest, StartupPageRules)
{
    Host.Names = {"Alpha", "Work"};
    // Start minimized is on while run at startup is off, to see the grayed state.
    Prefs.RunAtStartup = false;
    Prefs.StartMinimized = true;
    Prefs.StartCatalogId = 2;
    // Upper case, while the host lists "Work", to show the lookup ignores case.
    Prefs.StartCatalog = "WORK";
    TfrmPreferences &d = Open();
    TPrefsStartupPage &s = *d.Startup;
    // Grayed while Run at startup is off; its value survives Apply.
    EXPECT_EQ(s.cbStartMinimized->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(s.cbStartMinimized->isEnabled());
    EXPECT_FALSE(s.lblStartMinimized->isEnabled());
    // The stored name is found ignoring case; the list is enabled for "Open:".
    EXPECT_TRUE(s.cbStartCatalogSpecific->isChecked());
    EXPECT_TRUE(s.cbxCatalogs->isEnabled());
    EXPECT_EQ(s.cbxCatalogs->currentText(), QStringLiteral("Work"));
    d.btnApplyClick();
    EXPECT_TRUE(Prefs.StartMinimized);
    // Apply writes the list's spelling, "Work", not the stored "WORK".
    EXPECT_EQ(Prefs.StartCatalog, QByteArray("Work"));

    // Said as this desktop says it: programs start when the user logs in.
    EXPECT_EQ(s.cbRunAtStartup->text(), QStringLiteral("Run this program when you log in"));
    s.cbRunAtStartup->click();
    // Once enabled, the box shows the stored value (true) again instead of the grayed state.
    EXPECT_EQ(s.cbStartMinimized->checkState(), Qt::Checked);
    EXPECT_TRUE(s.cbStartMinimized->isEnabled());
    // The label toggles the box but does not mark the dialog changed.
    d.btnSave->setText(QStringLiteral("Done"));
    QTest::mouseClick(s.lblStartMinimized, Qt::LeftButton);
    EXPECT_EQ(s.cbStartMinimized->checkState(), Qt::Unchecked);
    EXPECT_EQ(d.btnSave->text(), QStringLiteral("Done"));
    // Turning Run at startup off and on again goes back to the setting.
    s.cbRunAtStartup->click();
    s.cbRunAtStartup->click();
    // The label's uncheck is lost: the box returns to Prefs.StartMinimized, which is still true.
    EXPECT_EQ(s.cbStartMinimized->checkState(), Qt::Checked);

    // Last used needs no catalog name, so the list is disabled.
    s.cbStartCatalogLastUsed->click();
    EXPECT_FALSE(s.cbxCatalogs->isEnabled());

    // The private folder controls follow the radio buttons.
    EXPECT_TRUE(s.rbPrivateDefault->isChecked());
    EXPECT_FALSE(s.edtPrivateFolder->isEnabled());
    EXPECT_FALSE(s.btnPrivateFolder->isEnabled());
    s.rbPrivateCustom->click();
    EXPECT_TRUE(s.edtPrivateFolder->isEnabled());
    EXPECT_TRUE(s.btnPrivateFolder->isEnabled());
    s.rbPrivateDefault->click();
    EXPECT_FALSE(s.edtPrivateFolder->isEnabled());
}

// Ensures the catalog list is filled when the dialog is constructed; names the host gains
// afterwards are not added on later showings.
TEST_F(PreferencesDialogTest, StartCatalogListIsTheOneOfCreation)
{
    Host.Names = {"Alpha"};
    TfrmPreferences &d = Open();
    Host.Names = {"Alpha", "Later"};
    d.hide();
    Open();
    // Only "Alpha", taken when the first Open built the dialog.
    EXPECT_EQ(d.Startup->cbxCatalogs->count(), 1);
}

TEST_F(PreferencesDialogTest, ChangedMarkerFollowsTheMarkingControls)
{
    TfrmPreferences &d = Open();
    struct TCase
    {
        const char *Name;
        std::function<void()> Act;
        bool Marks;
    };
    // Cases marked false change a setting without turning Done into Save or setting Modified.
    const std::vector<TCase> cases = {
        {"stay on top", [&] { d.General->cbStayOnTop->click(); }, true},
        {"run at startup", [&] { d.Startup->cbRunAtStartup->click(); }, true},
        {"start radio", [&] { QTest::mouseClick(d.Startup->cbStartCatalogNone, Qt::LeftButton); }, true},
        {"same hot key", [&] { d.HotKeys->cbSameHotKey->click(); }, true},
        {"use http", [&] { d.Bookmarks->cbUseHttp->click(); }, true},
        {"require passphrase", [&] { d.Protection->cbRequirePassword->click(); }, true},
        {"remember label", [&] { QTest::mouseClick(d.Protection->Label18, Qt::LeftButton); }, true},
        {"use gradient", [&] { d.Colors->cbUseGradient->click(); }, false},
        {"enable sharing", [&] { d.Sharing->cbEnableShareCatalogs->click(); }, false},
        {"group rating", [&] { d.RatingsPage->cbAllowGroupRating->click(); }, false},
        {"text size", [&] { d.Colors->spTreeText->stepUp(); }, false},
        {"private custom", [&] { d.Startup->rbPrivateCustom->click(); }, false},
    };
    // Each case hides and reopens first, which must reset the text to Done and Modified to false
    // before the action.
    for (const TCase &c : cases) {
        d.hide();
        Open();
        EXPECT_EQ(d.btnSave->text(), QStringLiteral("Done")) << c.Name;
        EXPECT_FALSE(d.Modified);
        c.Act();
        EXPECT_EQ(d.btnSave->text(), c.Marks ? QStringLiteral("Save") : QStringLiteral("Done")) << c.Name;
        EXPECT_EQ(d.Modified, c.Marks) << c.Name;
    }
}

TEST_F(PreferencesDialogTest, SharingPageFollowsTheRightToChangeTheMachineChoice)
{
    Prefs.SharedCustom = true;
    Prefs.SharedPath = Path("elsewhere/");
    TfrmPreferences &d = Open();
    TPrefsSharingPage &s = *d.Sharing;
    EXPECT_TRUE(s.rbSharedCustom->isChecked());
    // The edit shows the path without its trailing slash.
    EXPECT_EQ(s.edtSharedFolder->text(), Path("elsewhere"));
    for (QWidget *w : std::initializer_list<QWidget *>{s.rbSharedDefault, s.rbSharedCustom, s.lblDefaultSharedFolder,
                                                       s.edtSharedFolder, s.btnSharedFolder})
        EXPECT_TRUE(w->isEnabled());
    // The default radio disables the edit and its browse button.
    s.rbSharedDefault->click();
    EXPECT_FALSE(s.edtSharedFolder->isEnabled());
    EXPECT_FALSE(s.btnSharedFolder->isEnabled());

    // Without the right every folder control is disabled on every showing,
    // and the radio buttons do not enable the edit.
    Prefs.ConfigReadOnly = true;
    // Two showings, so the disabled state holds on every reopening, not just the first.
    for (int showing = 0; showing < 2; ++showing) {
        d.hide();
        Open();
        for (QWidget *w : std::initializer_list<QWidget *>{s.rbSharedDefault, s.rbSharedCustom,
                                                           s.lblDefaultSharedFolder, s.edtSharedFolder,
                                                           s.btnSharedFolder})
            EXPECT_FALSE(w->isEnabled()) << showing;
        // The handler is called directly because the disabled radio would ignore a click.
        s.rbSharedCustomClick();
        EXPECT_FALSE(s.edtSharedFolder->isEnabled());
        // Only the switch that enables sharing stays usable.
        EXPECT_TRUE(s.cbEnableShareCatalogs->isEnabled());
    }
}

TEST_F(PreferencesDialogTest, CancelChangesNothingAndReloadsTheBrowserList)
{
    // Raw file bytes, so any write at all, even of the same values, would show.
    const QByteArray storedBefore = TestSupport::ReadFile(Path("user/Velmora.conf"));
    const TPreferences before = Prefs;
    TfrmPreferences &d = Open();
    d.General->cbStayOnTop->click();
    d.Colors->shTreeBack->SetValue(0x123456);
    d.Startup->rbPrivateCustom->click();
    d.Startup->edtPrivateFolder->setText(Path("moved"));
    BrowserList().Add(QStringLiteral("Added"), QStringLiteral("/bin/true"), QString());
    // A separate list read from the same folder gives the count in the file without reloading the
    // shared list.
    const int countInFile = [] {
        TBrowsers fresh(BrowserList().Folder());
        fresh.LoadFromIni();
        return fresh.Count();
    }();
    // Escape rejects the dialog.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ExpectSameSettings(Prefs, before, "after cancel");
    EXPECT_EQ(TestSupport::ReadFile(Path("user/Velmora.conf")), storedBefore);
    // The shared list is back to the file's count, so the in-memory Add was dropped by Cancel.
    EXPECT_EQ(BrowserList().Count(), countInFile);
    EXPECT_TRUE(Host.Calls.isEmpty());
    // The typed custom folder was never created.
    EXPECT_FALSE(QDir(Path("moved")).exists());
}

TEST_F(PreferencesDialogTest, DoneAppliesAndClosesWithOk)
{
    TfrmPreferences &d = Open();
    d.General->cbStayOnTop->click();
    // Done is btnSave: it applies, then accepts.
    d.btnSave->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(Prefs.StayOnTop);
    EXPECT_TRUE(StoredPrefs().StayOnTop);
}

// F1 opens the help of the page in front, wherever the focus is; the About
// page's link opens the web site.
TEST_F(PreferencesDialogTest, F1OpensTheHelpOfThePageInFrontAndTheLinkTheWebSite)
{
    // Help opened by F1 is seen through the recording opener, and the About link through
    // ShellOpenHook. The two are checked separately.
    const TestSupport::TRecordingOpener opener;
    QStringList opened;
    TfrmPreferences::ShellOpenHook = [&](const QString &target) { opened << target; };
    // The help file is looked up under AppDir, so a page is written there.
    Prefs.AppDir = Path("program");
    TestSupport::WriteFile(Path("program/help/preferences.html"), "<html></html>");
    // Fully encoded, since the temporary path may hold characters that a URL escapes.
    const QString page = QUrl::fromLocalFile(Path("program/help/preferences.html")).toString(QUrl::FullyEncoded);
    TfrmPreferences &d = Open();
    d.activateWindow();
    // The window must be active for the key click to reach the focused widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    const char *const anchors[TfrmPreferences::PageCount] = {"general",    "startup", "hotkeys",  "bookmarks",
                                                             "colors",     "ratings", "protection", "browsers",
                                                             "sharing",    "tools",   "about"};
    for (int i = 0; i < TfrmPreferences::PageCount; ++i) {
        SCOPED_TRACE(anchors[i]);
        opener.Clear();
        d.ShowPage(i);
        // Alternately from the category list and from the page itself.
        QWidget *focus = i % 2 ? d.vstCategories : d.Page(i)->nextInFocusChain();
        focus->setFocus();
        // Falls back to the dialog when no widget has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_F1);
        // For i = 1, for example, the expected target is the page URL followed by "#startup".
        EXPECT_EQ(opener.WaitForOpened(), QStringList{page + QLatin1Char('#') + QLatin1String(anchors[i])});
    }
    QTest::mouseClick(d.About->Label21, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{kProductWebSite});
    EXPECT_TRUE(d.isVisible());
    // No message box is shown during any of the openings.
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

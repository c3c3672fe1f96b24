// The Browsers and Tools pages through the real dialog: the browser list
// edited in place through the definition dialog, and the two wizards
// started from the Tools page.
#include "PreferencesFixture.h"
#include "WhenModal.h"

#include "CustomOpenWith.h"
#include "ExportFrm.h"
#include "ImportFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Fixture over the shared preferences-dialog setup, adding helpers that read the browser list as
// shown, select rows with real mouse clicks, and script the modal definition dialog and import
// wizard before the button that opens them is pressed.
class PreferencesToolsTest : public PreferencesDialogTest
{
protected:
    // Collects the row texts of cbBrowsers in display order. The shown rows are compared with
    // BrowserList(), whose indexes run one ahead of the rows because of an entry at index 0 that
    // the list never shows.
    QStringList Listed()
    {
        QStringList names;
        for (int row = 0; row < Dialog->Browsers->cbBrowsers->count(); ++row)
            names << Dialog->Browsers->cbBrowsers->item(row)->text();
        return names;
    }
    // Clicks the centre of the row's visual rectangle on the viewport, so selection goes through
    // the list's own mouse handling and the Edit and Remove buttons update as they would for a
    // user. The row must exist and be laid out, which is why every test calls Open() first.
    void ClickRow(int row)
    {
        QListWidget *list = Dialog->Browsers->cbBrowsers;
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Only arms a WhenModal handler that fills the definition dialog and presses OK. Because the
    // dialog runs modally and blocks, the handler must be queued first; each caller then clicks
    // Button4 to open the dialog.
    static void AddDefinition(const QString &name, const QString &path, bool useDde, const QString &dde)
    {
        WhenModal<TfrmOpenWith>([=](TfrmOpenWith *d) {
            d->edtName->setText(name);
            d->edtPath->setText(path);
            d->cbUseDDE->setChecked(useDde);
            d->edtDDEName->setText(dde);
            d->btnOk->click();
        });
    }
    // Walks the import wizard page by page: leave the first page, choose rbNB, enter the catalog
    // name, enter the source file, then Finish. As with AddDefinition, it must be followed by a
    // click on btnWizard.
    static void ImportNetscape(const QString &name, const QString &file)
    {
        WhenModal<TfrmImport>([=](TfrmImport *w) {
            w->next();
            w->rbNB->setChecked(true);
            w->next();
            w->edtName->setText(name);
            w->next();
            w->edtPath->setText(file);
            w->next();
            w->button(QWizard::FinishButton)->click();
        });
    }
};

} // namespace

// The default list shows four built-in rows. Edit is disabled until a row is selected, and Remove
// stays disabled on a built-in row such as row 3.
TEST_F(PreferencesToolsTest, BuiltInListAndTheButtonRules)
{
    Open();
    EXPECT_EQ(Listed(), (QStringList{"Firefox", "Chromium", "Google Chrome", "Opera"}));
    EXPECT_FALSE(Dialog->Browsers->btnEditBrowserDef->isEnabled());
    ClickRow(3);
    EXPECT_TRUE(Dialog->Browsers->btnEditBrowserDef->isEnabled());
    EXPECT_FALSE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());
}

// With fewer browsers installed the built-in ones still stay, and the
// user's own definitions right after them can go.
TEST_F(PreferencesToolsTest, OnlyTheBuiltInBrowsersStayWhenFewerAreInstalled)
{
    // PATH points to a folder that holds a single stub program, so AddDefaults finds only one
    // installed browser. ScopedEnv restores PATH when the test ends.
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(TestSupport::MakeStubPrograms(Path("few"), {"opera"})));
    // The list is cleared and rebuilt under the narrowed PATH, so the dialog opens on the reduced
    // defaults rather than the full built-in set.
    BrowserList().List.clear();
    BrowserList().AddDefaults();
    Open();
    AddDefinition("Custom", "/bin/custom", false, QString());
    Dialog->Browsers->Button4->click();
    EXPECT_EQ(Listed(), (QStringList{"Opera", "Custom"}));
    // Row 0 is the built-in entry, so Remove stays disabled there, while row 1, the user's own,
    // enables it.
    ClickRow(0);
    EXPECT_FALSE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());
    ClickRow(1);
    EXPECT_TRUE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());
    Dialog->Browsers->btnRemoveBrowserDef->click();
    EXPECT_EQ(Listed(), (QStringList{"Opera"}));
}

// The list of fewer installed browsers, applied and read back at the next
// start, keeps the built-in ids: a definition added after that is the user's
// own and can be removed again.
TEST_F(PreferencesToolsTest, ADefinitionAddedAfterTheListWasStoredAndReadBackCanBeRemoved)
{
    TestSupport::ScopedEnv searchPath("PATH", QFile::encodeName(TestSupport::MakeStubPrograms(Path("few"), {"opera"})));
    BrowserList().List.clear();
    BrowserList().AddDefaults();
    Open();
    // Apply writes the list, and dropping the dialog then reloading from the ini file stands for a
    // restart, so the second Open sees only what was stored.
    Dialog->btnApply->click();
    Dialog.reset();
    BrowserList().LoadFromIni(); // the next start

    Open();
    EXPECT_EQ(Listed(), (QStringList{"Opera"}));
    AddDefinition("Custom", "/bin/custom", false, QString());
    Dialog->Browsers->Button4->click();
    EXPECT_EQ(Listed(), (QStringList{"Opera", "Custom"}));
    // The stored list holds the hidden entry (id 0), the one built-in row (id 4) and the new
    // definition at index 2. That definition gets id 5 rather than 2, so new ids follow the
    // built-in id range instead of the count. This is why Remove can tell it apart from a
    // built-in.
    EXPECT_EQ(BrowserList().GetID(2), 5);
    ClickRow(1);
    EXPECT_TRUE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());
    Dialog->Browsers->btnRemoveBrowserDef->click();
    EXPECT_EQ(Listed(), (QStringList{"Opera"}));
    ClickRow(0);
    EXPECT_FALSE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());
}

// An added definition keeps its DDE settings, leaves the Save button reading Done, and is written
// by Apply under keys suffixed with its index.
TEST_F(PreferencesToolsTest, AddedDefinitionUsesDdeAndIsStoredByApply)
{
    Open();
    AddDefinition("Lynx", "/usr/bin/lynx", true, "LynxDDE");
    Dialog->Browsers->Button4->click();
    EXPECT_EQ(Listed().last(), QStringLiteral("Lynx"));
    EXPECT_EQ(Dialog->btnSave->text(), QStringLiteral("Done")); // adding does not mark the dialog
    // With the hidden entry plus four built-ins at indexes 0 to 4, Count() is 6 and the new
    // definition sits at index 5. That matches the Name5 and UseDDE5 keys checked below.
    const int32_t last = BrowserList().Count() - 1;
    EXPECT_EQ(BrowserList().GetName(last), QStringLiteral("Lynx"));
    EXPECT_TRUE(BrowserList().GetUseDDE(last));
    EXPECT_EQ(BrowserList().GetDDE(last), QStringLiteral("LynxDDE"));
    // Row 4 is the fifth shown row, which is the added definition, so Remove must be enabled for
    // it.
    ClickRow(4);
    EXPECT_TRUE(Dialog->Browsers->btnRemoveBrowserDef->isEnabled());

    Dialog->btnApply->click();
    const QByteArray ini = TestSupport::ReadFile(BrowserList().IniFileName());
    EXPECT_TRUE(ini.contains("Name5=Lynx")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("UseDDE5=1")) << ini.toStdString();
}

// No browser here speaks DDE: the definition dialog does not offer it, and
// a stored definition's DDE fields come back from an edit unchanged.
TEST_F(PreferencesToolsTest, EditKeepsTheDdeFieldsItDoesNotOffer)
{
    // Added to BrowserList() before Open, so the dialog treats it as a stored definition.
    BrowserList().Add(QStringLiteral("Old"), QStringLiteral("/opt/old/browser"), QStringLiteral("OldDDE"));
    const int32_t old = BrowserList().Count() - 1;
    BrowserList().SetUseDDE(old, true);
    Open();
    ASSERT_EQ(Listed().last(), QStringLiteral("Old"));
    ClickRow(int(Listed().size()) - 1);
    // Starts true so the test fails if the handler never ran or if the dialog showed any DDE
    // control.
    bool offered = true;
    WhenModal<TfrmOpenWith>([&offered](TfrmOpenWith *d) {
        // isVisible is meaningful here because the handler runs while the modal dialog is on
        // screen.
        offered = d->cbUseDDE->isVisible() || d->lblDDEName->isVisible() || d->edtDDEName->isVisible();
        d->edtName->setText("Renamed");
        d->btnOk->click();
    });
    Dialog->Browsers->btnEditBrowserDef->click();
    EXPECT_FALSE(offered);
    EXPECT_EQ(BrowserList().GetName(old), QStringLiteral("Renamed"));
    // Although hidden, the DDE flag and name survive the edit unchanged; only the name changes.
    EXPECT_TRUE(BrowserList().GetUseDDE(old));
    EXPECT_EQ(BrowserList().GetDDE(old), QStringLiteral("OldDDE"));
}

TEST_F(PreferencesToolsTest, EditChangesTheEntryInPlace)
{
    Open();
    // Row 2 is the third built-in entry, which is BrowserList() index 3.
    ClickRow(2);
    WhenModal<TfrmOpenWith>([](TfrmOpenWith *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Google Chrome"));
        EXPECT_EQ(d->edtName->text(), QStringLiteral("Google Chrome"));
        // For this built-in entry the path and the DDE name are both the same program name, and
        // DDE starts unchecked.
        EXPECT_EQ(d->edtPath->text(), QStringLiteral("google-chrome"));
        EXPECT_EQ(d->edtDDEName->text(), QStringLiteral("google-chrome"));
        EXPECT_FALSE(d->cbUseDDE->isChecked());
        d->edtName->setText("Chrome");
        d->edtPath->setText("/opt/google/chrome/chrome");
        d->cbUseDDE->setChecked(true);
        d->btnOk->click();
    });
    Dialog->Browsers->btnEditBrowserDef->click();
    EXPECT_EQ(Listed(), (QStringList{"Firefox", "Chromium", "Chrome", "Opera"}));
    // Row 2 maps to index 3 (row + 1), and the edit replaces that entry in place rather than
    // appending a new one.
    EXPECT_EQ(BrowserList().GetName(3), QStringLiteral("Chrome"));
    EXPECT_EQ(BrowserList().GetPath(3), QStringLiteral("/opt/google/chrome/chrome"));
    EXPECT_TRUE(BrowserList().GetUseDDE(3));
    // Unlike adding, an edit marks the dialog, so the button label changes from Done to Save.
    EXPECT_EQ(Dialog->btnSave->text(), QStringLiteral("Save"));

    // Cancel in the definition dialog changes nothing.
    WhenModal<TfrmOpenWith>([](TfrmOpenWith *d) {
        d->edtName->setText("Other");
        // Button3 closes the definition dialog without OK, so the stored name stays "Chrome".
        d->Button3->click();
    });
    Dialog->Browsers->btnEditBrowserDef->click();
    EXPECT_EQ(BrowserList().GetName(3), QStringLiteral("Chrome"));
}

// Remove changes only the dialog's copy. Cancel discards it, and reopening shows the list last
// written by Apply.
TEST_F(PreferencesToolsTest, RemoveThenCancelRestoresTheStoredList)
{
    Open();
    AddDefinition("Custom", "/bin/custom", false, QString());
    Dialog->Browsers->Button4->click();
    // Apply stores the list including "Custom" before it is removed, so the stored state is what
    // Cancel must return to.
    Dialog->btnApply->click();
    ClickRow(4);
    Dialog->Browsers->btnRemoveBrowserDef->click();
    // Count() of 5 is the hidden entry plus the four built-ins once the custom row at index 5 is
    // gone.
    EXPECT_EQ(Listed(), (QStringList{"Firefox", "Chromium", "Google Chrome", "Opera"}));
    EXPECT_EQ(BrowserList().Count(), 5);
    // Remove clears the selection, so the second click below has no row to act on and the count
    // stays 5.
    EXPECT_EQ(Dialog->Browsers->cbBrowsers->selectedItems().size(), 0);
    EXPECT_EQ(Dialog->btnSave->text(), QStringLiteral("Save"));
    Dialog->Browsers->btnRemoveBrowserDef->click(); // nothing selected: nothing happens
    EXPECT_EQ(BrowserList().Count(), 5);

    Dialog->btnCancel->click();
    // A new Open reads the stored list again, so "Custom" is back as the fifth row.
    Open();
    EXPECT_EQ(Listed(), (QStringList{"Firefox", "Chromium", "Google Chrome", "Opera", "Custom"}));
}

// Definitions named like earlier ones: Remove takes the selected one, and
// Edit and Apply keep to the rows the list shows.
TEST_F(PreferencesToolsTest, RemoveTakesTheSelectedDefinitionNotTheFirstOfItsName)
{
    // Both added definitions reuse names already present: one matches a built-in row, the other
    // matches the hidden entry at index 0. A lookup by name would hit the earlier entry instead of
    // the selected one.
    Open();
    AddDefinition("Opera", "/opt/opera-custom", false, QString());
    Dialog->Browsers->Button4->click();
    AddDefinition("<Default>", "/opt/other", false, QString());
    Dialog->Browsers->Button4->click();
    // Returns the ids in index order, so a removal shows up as the exact id that vanished.
    const auto ids = [] {
        QList<int32_t> list;
        for (int32_t i = 0; i < BrowserList().Count(); ++i)
            list << BrowserList().GetID(i);
        return list;
    };
    // Id 0 is the hidden entry, ids 1 to 4 are the built-ins, and 5 and 6 are the two added
    // definitions.
    ASSERT_EQ(ids(), (QList<int32_t>{0, 1, 2, 3, 4, 5, 6}));

    ClickRow(4); // the custom "Opera"
    Dialog->Browsers->btnRemoveBrowserDef->click();
    EXPECT_EQ(ids(), (QList<int32_t>{0, 1, 2, 3, 4, 6}));
    // Index 4 still holds the built-in with its plain program path, so the removal took row 4's
    // own definition (id 5) and not the first entry with the same name.
    EXPECT_EQ(BrowserList().GetPath(4), QStringLiteral("opera"));
    // After the removal, the added "<Default>" moves up into row 4.
    ClickRow(4); // the custom "<Default>"
    Dialog->Browsers->btnRemoveBrowserDef->click();
    EXPECT_EQ(ids(), (QList<int32_t>{0, 1, 2, 3, 4}));
    // The hidden entry at index 0 survives although it shares the name of the removed definition.
    EXPECT_EQ(BrowserList().GetName(0), QStringLiteral("<Default>"));
    EXPECT_EQ(BrowserList().GetPath(0), QStringLiteral("<Default>"));
    EXPECT_EQ(Listed(), (QStringList{"Firefox", "Chromium", "Google Chrome", "Opera"}));

    // Edit of a row reaches the definition that row shows.
    ClickRow(3);
    WhenModal<TfrmOpenWith>([](TfrmOpenWith *d) {
        EXPECT_EQ(d->edtPath->text(), QStringLiteral("opera"));
        d->edtPath->setText("/usr/bin/opera");
        d->btnOk->click();
    });
    Dialog->Browsers->btnEditBrowserDef->click();
    // The edit of row 3 landed on index 4, which is the built-in entry it shows.
    EXPECT_EQ(BrowserList().GetPath(4), QStringLiteral("/usr/bin/opera"));

    Dialog->btnApply->click();
    // A separate TBrowsers loaded from the same folder reads only what Apply wrote, independent of
    // the in-memory BrowserList().
    TBrowsers stored(BrowserList().Folder());
    stored.LoadFromIni();
    ASSERT_EQ(stored.Count(), 5);
    EXPECT_EQ(stored.GetPath(0), QStringLiteral("<Default>"));
    // The built-in keeps id 4 in the file, so a stored list keeps its ids across saves.
    EXPECT_EQ(stored.GetID(4), 4);
    EXPECT_EQ(stored.GetPath(4), QStringLiteral("/usr/bin/opera"));
}

// The first import of a showing leaves only its catalog open, a further one
// opens beside it; an import that made nothing changes nothing.
TEST_F(PreferencesToolsTest, ImportsOpenTheirCatalogs)
{
    // Host stands in for the main window. Names is the catalog list it reports, and Calls records
    // each open request as text.
    Host.Names = {"Work"};
    Open();
    const QString sample = QStringLiteral(VELMORA_SOURCE_DIR "/tests/samples/netscape/netscape_basic.htm");
    ImportNetscape("First", sample);
    Dialog->Tools->btnWizard->click();
    ImportNetscape("Second", sample);
    Dialog->Tools->btnWizard->click();
    // A cancelled wizard makes no catalog, so it adds no entry to Host.Calls and does not raise
    // ImportCount.
    WhenModal<TfrmImport>([](TfrmImport *w) { w->button(QWizard::CancelButton)->click(); });
    Dialog->Tools->btnWizard->click();
    // The first import of this showing asks to open only its catalog, and later ones open beside
    // it.
    EXPECT_EQ(Host.Calls, (QStringList{"open only First", "open Second"}));
    EXPECT_EQ(Dialog->ImportCount, 2);
    // The imported catalog is written to the private folder under its name with the .vmc suffix.
    EXPECT_TRUE(QFileInfo::exists(Prefs.PrivateFolder + "First.vmc"));

    // A name the main window lists is refused.
    WhenModal<TfrmImport>([](TfrmImport *w) {
        w->next();
        w->next();
        // The name differs in case from the listed "Work", so the refusal is expected to ignore
        // case.
        w->edtName->setText("work");
        w->next();
        // The wizard stays on page 2, the name page, instead of moving on.
        EXPECT_EQ(w->currentId(), 2);
        w->button(QWizard::CancelButton)->click();
    });
    // The refusal shows a message box, and the preset Ok answer lets it close without blocking the
    // test.
    MessageBoxTestHook::SetDefaultAnswer(MessageBoxTestHook::Ok);
    Dialog->Tools->btnWizard->click();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().last(),
              QStringLiteral("Catalog work already exists. Please enter a different name."));

    // A new showing starts counting again.
    Dialog->btnCancel->click();
    // A fresh showing resets the import count, so the next import asks to open only its catalog
    // again.
    Open();
    ImportNetscape("Third", sample);
    Dialog->Tools->btnWizard->click();
    EXPECT_EQ(Host.Calls.last(), QStringLiteral("open only Third"));
}

TEST_F(PreferencesToolsTest, ExportWizardStartsBesideTheDialog)
{
    // One catalog exists, so the export wizard's catalog box is expected to list exactly one
    // entry.
    MakeCatalog("Work");
    Open();
    Dialog->move(40, 30);
    WhenModal<TfrmExport>([this](TfrmExport *w) {
        // The wizard is expected 20 pixels to the right of the dialog's position set above.
        EXPECT_EQ(w->x(), Dialog->x() + 20);
        EXPECT_EQ(w->cbCatalogs->count(), 1);
        w->button(QWizard::CancelButton)->click();
    });
    Dialog->Tools->btnExportWizard->click();
    // Opening and cancelling the export wizard makes no request to the main window.
    EXPECT_TRUE(Host.Calls.isEmpty());
}

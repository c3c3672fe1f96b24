// Imports started from the preferences' Tools page: the main window lists
// the new catalogs and opens them.
#include "MainWindowFixture.h"
#include "WhenModal.h"

#include "ImportFrm.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmBrowsers.h"
#include "WorkProgress.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Fixture for imports run from the Tools page of the preferences, with a helper that drives the
// import wizard from start to finish.
class ImportFromPreferencesTest : public MainWindowTest
{
protected:
    // Must be called before the wizard opens: the lambda handed to WhenModal picks rbNB, names the
    // catalog, points at the nested Netscape sample file and clicks Finish, one next() per wizard
    // page.
    static void ImportOnce(const QString &name)
    {
        WhenModal<TfrmImport>([name](TfrmImport *w) {
            w->next();
            w->rbNB->setChecked(true);
            w->next();
            w->edtName->setText(name);
            w->next();
            w->edtPath->setText(QStringLiteral(VELMORA_SOURCE_DIR "/tests/samples/netscape/netscape_nested.htm"));
            w->next();
            w->button(QWizard::FinishButton)->click();
        });
    }
};

} // namespace

TEST_F(ImportFromPreferencesTest, FirstImportLeavesOnlyItsCatalogOpenAndTheNextOpensBeside)
{
    MakeCatalog(QStringLiteral("Work"));
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Work"), QByteArray());
    ASSERT_EQ(OpenNames(), QStringList{"Work"});

    // Each import is queued just before its wizard button is clicked, so the second import runs
    // with the first catalog already added.
    WhenModal<TfrmPreferences>([](TfrmPreferences *prefs) {
        ImportOnce(QStringLiteral("First"));
        prefs->Tools->btnWizard->click();
        ImportOnce(QStringLiteral("Second"));
        prefs->Tools->btnWizard->click();
        prefs->btnCancel->click();
    });
    w.ShowPreferences();
    // Work is no longer open: the first import leaves only its own catalog open, and the second
    // one opens beside it.
    EXPECT_EQ(OpenNames(), (QStringList{"First", "Second"}));
    ASSERT_NE(CatalogItem(QStringLiteral("First")), nullptr);
    ASSERT_NE(CatalogItem(QStringLiteral("Second")), nullptr);
    TBookmarkNode *first = Child(nullptr, QStringLiteral("First"));
    ASSERT_NE(first, nullptr);
    // In the sample file, Folder3 holds exactly one child, Folder3-1.
    EXPECT_EQ(Captions(Child(first, QStringLiteral("Folder3"))), QStringList{"Folder3-1"});
}

// Exit chosen while an import runs waits for it (the windows it uses stay);
// the import cancelled in its progress dialog leaves neither a catalog
// file nor an entry in the list; then the program ends as asked.
TEST_F(ImportFromPreferencesTest, ACancelledImportAddsNothingAndExitWaitsForIt)
{
    MakeCatalog(QStringLiteral("Work"));
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Work"), QByteArray());
    // With a zero delay the progress dialog shows at once, so StepHook sees it visible on an early
    // step.
    TWorkProgress::ShowAfterMs = 0;
    bool pressed = false;
    bool stayed = false;
    // The hook runs on each progress step, but the pressed flag limits it to one pass: it chooses
    // Exit mid-import, records whether the window stayed, then clicks Cancel.
    TWorkProgress::StepHook = [&](QProgressDialog *dialog) {
        if (!dialog || !dialog->isVisible() || pressed)
            return;
        pressed = true;
        w.mnuExitClick();
        stayed = w.isVisible();
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        }
    };
    QString result;
    WhenModal<TfrmPreferences>([&result](TfrmPreferences *prefs) {
        WhenModal<TfrmImport>([&result](TfrmImport *wizard) {
            wizard->next();
            wizard->rbNB->setChecked(true);
            wizard->next();
            wizard->edtName->setText(QStringLiteral("Stopped"));
            wizard->next();
            wizard->edtPath->setText(QStringLiteral(VELMORA_SOURCE_DIR "/tests/samples/netscape/firefox_nested.htm"));
            wizard->next();
            // The result text is read before Finish closes the wizard.
            result = wizard->lblResultTop->text();
            wizard->button(QWizard::FinishButton)->click();
        });
        prefs->Tools->btnWizard->click();
        prefs->btnCancel->click();
    });
    w.ShowPreferences();
    // Both statics are reset once ShowPreferences returns, so later tests do not inherit the hook
    // or the zero delay.
    TWorkProgress::StepHook = nullptr;
    TWorkProgress::ShowAfterMs = 500;
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, QStringLiteral("Import cancelled."));
    EXPECT_EQ(OpenNames(), QStringList{"Work"});
    EXPECT_EQ(CatalogItem(QStringLiteral("Stopped")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QDir(Prefs.PrivateFolder).filePath("Stopped.vmc")));
    // The postponed Exit now ends the program.
    EXPECT_TRUE(w.Exiting);
    // QTRY_VERIFY polls, because the postponed Exit may hide the window only after the event loop
    // runs.
    QTRY_VERIFY(!w.isVisible());
}

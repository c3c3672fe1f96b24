// Imports started from the preferences' Tools page: the main window lists
// the new catalogs and opens them.
#include "MainWindowFixture.h"
#include "WhenModal.h"

#include "ImportFrm.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmBrowsers.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class ImportFromPreferencesTest : public MainWindowTest
{
protected:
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

    WhenModal<TfrmPreferences>([](TfrmPreferences *prefs) {
        ImportOnce(QStringLiteral("First"));
        prefs->Tools->btnWizard->click();
        ImportOnce(QStringLiteral("Second"));
        prefs->Tools->btnWizard->click();
        prefs->btnCancel->click();
    });
    w.ShowPreferences();
    EXPECT_EQ(OpenNames(), (QStringList{"First", "Second"}));
    ASSERT_NE(CatalogItem(QStringLiteral("First")), nullptr);
    ASSERT_NE(CatalogItem(QStringLiteral("Second")), nullptr);
    TBookmarkNode *first = Child(nullptr, QStringLiteral("First"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Captions(Child(first, QStringLiteral("Folder3"))), QStringList{"Folder3-1"});
}

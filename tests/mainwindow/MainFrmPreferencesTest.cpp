// The preferences command of the main window: the dialog placed beside the
// window, the ratings handed over, the catalogs closed, moved, listed and
// reopened after a folder change, and Cancel leaving the window as it was.
#include "MainWindowFixture.h"

#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

class MainFrmPreferences : public MainWindowTest
{
protected:
    // Shows the preferences from the window and runs the step inside.
    void WithPreferences(TfrmMainNew &w, const std::function<void(TfrmPreferences &)> &step)
    {
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            ran = true;
            step(*frmPreferences);
            if (frmPreferences->isVisible())
                frmPreferences->reject();
        });
        w.ShowPreferences();
        EXPECT_TRUE(ran);
    }

    QStringList ListedCatalogs()
    {
        QStringList names;
        for (int row = 0; row < frmMainNew->lbxCatalogs->count(); ++row)
            names << frmMainNew->lbxCatalogs->item(row)->text();
        return names;
    }
};

} // namespace

TEST_F(MainFrmPreferences, MovedCatalogsAreListedAndReopenedFromTheNewFolder)
{
    MakeCatalog(QStringLiteral("Alpha"));
    MakeCatalog(QStringLiteral("Beta"));
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.OpenCatalog(QStringLiteral("Beta"), QByteArray());
    w.RefreshTree(false);
    ASSERT_EQ(OpenNames(), (QStringList{"Alpha", "Beta"}));
    const QString target = Path("moved here");

    QList<QByteArray> ratingsShown;
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    WithPreferences(w, [&](TfrmPreferences &d) {
        ratingsShown = d.RatingsPage->RatingItems();
        d.Startup->rbPrivateCustom->click();
        d.Startup->edtPrivateFolder->setText(target);
        d.btnSave->click();
    });
    EXPECT_EQ(ratingsShown, Prefs.Ratings);
    EXPECT_EQ(Prefs.PrivateFolder, target + QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/Alpha.vmc")));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/Beta.vmc")));
    EXPECT_EQ(ListedCatalogs(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(OpenNames(), (QStringList{"Alpha", "Beta"}));
    for (const auto &desc : w.OpenCatalogs)
        EXPECT_TRUE(desc->Catalog->FileName.startsWith(target)) << qPrintable(desc->Catalog->FileName);
    EXPECT_EQ(Model().RootCount(), 2);
}

TEST_F(MainFrmPreferences, CancelLeavesTheWindowAndTheSettingsAlone)
{
    MakeCatalog(QStringLiteral("Alpha"));
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.RefreshTree(false);
    const QString folder = Prefs.PrivateFolder;
    WithPreferences(w, [&](TfrmPreferences &d) {
        d.General->cbStayOnTop->click();
        d.Startup->rbPrivateCustom->click();
        d.Startup->edtPrivateFolder->setText(Path("nowhere"));
        d.btnCancel->click();
    });
    EXPECT_EQ(OpenNames(), QStringList{"Alpha"});
    EXPECT_EQ(Prefs.PrivateFolder, folder);
    EXPECT_FALSE(Prefs.StayOnTop);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
}

TEST_F(MainFrmPreferences, StayOnTopFollowsTheWindowAndIsAppliedAfterDone)
{
    TfrmMainNew &w = Window();
    bool shownChecked = true;
    WithPreferences(w, [&](TfrmPreferences &d) {
        shownChecked = d.General->cbStayOnTop->isChecked();
        d.General->cbStayOnTop->click();
        d.btnSave->click();
    });
    EXPECT_FALSE(shownChecked);
    EXPECT_TRUE(Prefs.StayOnTop);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The dialog sits beside the window, on the screen.
    EXPECT_GE(frmPreferences->x(), 20);
    EXPECT_GE(frmPreferences->y(), 20);
}

TEST_F(MainFrmPreferences, AChangedHotKeyWithoutGlobalHotKeysIsReportedAndNotStored)
{
    TfrmMainNew &w = Window();
    WithPreferences(w, [&](TfrmPreferences &d) {
        d.HotKeys->cbSameHotKey->setChecked(false);
        d.HotKeys->cbxHotKeyBookmark->setCurrentIndex(d.HotKeys->cbxHotKeyBookmark->findText(QStringLiteral("F9")));
        d.btnSave->click();
    });
    // Offscreen there are no global hot keys: the earlier one is kept.
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().front().contains(QLatin1String("CTRL + ALT + F9")));
    EXPECT_EQ(Prefs.HotKeyBook, 'B');
}

// After "No" to the move question the open catalog stays in the old folder
// while the list shows the new one, which holds a catalog of the same name.
// Deleting the open catalog's root deletes its own files, not the other's.
TEST_F(MainFrmPreferences, DeletingACatalogLeftInTheOldFolderDeletesItsOwnFiles)
{
    MakeCatalog(QStringLiteral("Alpha"));
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.RefreshTree(false);
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("declined");
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    WithPreferences(w, [&](TfrmPreferences &d) {
        d.Startup->rbPrivateCustom->click();
        d.Startup->edtPrivateFolder->setText(newFolder);
        d.btnSave->click();
    });
    ASSERT_EQ(Prefs.PrivateFolder, newFolder + QLatin1Char('/'));
    ASSERT_EQ(OpenNames(), QStringList{"Alpha"});
    MakeCatalog(QStringLiteral("Alpha"));
    const QByteArray other = TestSupport::ReadFile(newFolder + QStringLiteral("/Alpha.vmc"));
    w.FillCatalogList();

    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    Select({Child(nullptr, QStringLiteral("Alpha"))});
    w.mnuDeleteClick();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(OpenNames().isEmpty());
    for (const char *extension : {".vmc", ".vmx"})
        EXPECT_FALSE(QFile::exists(oldFolder + QStringLiteral("Alpha") + QLatin1String(extension))) << extension;
    EXPECT_EQ(TestSupport::ReadFile(newFolder + QStringLiteral("/Alpha.vmc")), other);
    EXPECT_TRUE(QFile::exists(newFolder + QStringLiteral("/Alpha.vmx")));
    // The catalog of the new folder stays listed.
    EXPECT_EQ(ListedCatalogs(), QStringList{"Alpha"});
}

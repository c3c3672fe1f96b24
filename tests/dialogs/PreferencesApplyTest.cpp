// Apply moving the catalogs of a changed private or shared folder: the
// questions, the order of closing, moving and reloading, and moves that
// fail (a clash, a full disk half-way across file systems, a read-only
// target), which leave every catalog whole in the old folder with the
// settings pointing there.
#include "PreferencesFixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QStringList CatalogFilesOf(const QStringList &names)
{
    QStringList files;
    for (const QString &name : names)
        for (const char *extension : {".vmc", ".vmx"})
            files << name + QLatin1String(extension);
    files.sort();
    return files;
}

} // namespace

class PreferencesApplyTest : public PreferencesDialogTest
{
protected:
    // Chooses a custom private folder on the Startup page.
    void ChoosePrivate(TfrmPreferences &d, const QString &folder)
    {
        d.Startup->rbPrivateCustom->click();
        d.Startup->edtPrivateFolder->setText(folder);
    }

    QString ErrorText() const
    {
        for (const auto &box : MessageBoxTestHook::ShownBoxes())
            if (box.Kind == mkError)
                return box.Text;
        return QString();
    }
};

TEST_F(PreferencesApplyTest, ThreeCatalogsMoveAfterThePluralQuestion)
{
    for (const char *name : {"A", "B", "C"})
        MakeCatalog(QLatin1String(name));
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("new private");
    TfrmPreferences &d = Open();
    ChoosePrivate(d, newFolder);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();

    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{"You changed the folder for your private catalogs. There are 3 catalogs in the old "
                          "location. Do you want to move these to the new location ?"});
    EXPECT_EQ(Host.Calls, (QStringList{"close", "reload", "apply"}));
    EXPECT_EQ(Files(newFolder), CatalogFilesOf({"A", "B", "C"}));
    EXPECT_TRUE(Files(oldFolder).isEmpty());
    EXPECT_TRUE(Prefs.PrivCustom);
    EXPECT_EQ(Prefs.PrivateFolder, newFolder + QLatin1Char('/'));
    const TPreferences stored = StoredPrefs();
    EXPECT_TRUE(stored.PrivCustom);
    EXPECT_EQ(stored.PrivateFolder, newFolder + QLatin1Char('/'));
    // The moved catalogs open where they are now.
    TCatalog moved(QStringLiteral("B"), false);
    EXPECT_TRUE(moved.Open());
    EXPECT_EQ(QFileInfo(moved.FileName).absolutePath(), newFolder);
}

TEST_F(PreferencesApplyTest, OneCatalogAnsweredNoStaysButTheFolderChanges)
{
    MakeCatalog(QStringLiteral("Only"));
    const QString oldFolder = Prefs.PrivateFolder;
    TfrmPreferences &d = Open();
    ChoosePrivate(d, Path("elsewhere"));
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    d.btnApplyClick();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{"You changed the folder for your private catalogs. There is 1 catalog in the old "
                          "location. Do you want to move this to the new location ?"});
    EXPECT_EQ(Files(oldFolder), CatalogFilesOf({"Only"}));
    EXPECT_EQ(Prefs.PrivateFolder, Path("elsewhere/"));
    EXPECT_EQ(Host.Calls, (QStringList{"reload", "apply"}));
}

TEST_F(PreferencesApplyTest, FolderChoicesThatAreNoChangeOrFallBack)
{
    MakeCatalog(QStringLiteral("One"));
    const QString defaultFolder = Prefs.DefaultPrivateFolder;
    // Custom with an empty edit falls back to the default folder with the
    // flag off; it differs from the stored choice, so the question comes.
    Prefs.PrivCustom = true;
    Prefs.CustomPath = Path("custom/");
    Prefs.PrivateFolder = Prefs.CustomPath;
    QDir().mkpath(Prefs.CustomPath);
    TfrmPreferences &d = Open();
    d.Startup->edtPrivateFolder->clear();
    d.btnApplyClick(); // the custom folder holds no catalog: no question
    EXPECT_FALSE(Prefs.PrivCustom);
    EXPECT_EQ(Prefs.PrivateFolder, defaultFolder);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());

    // The same custom folder typed with or without its '/' is no change.
    Prefs.PrivCustom = true;
    Prefs.CustomPath = Path("custom/");
    Prefs.PrivateFolder = Prefs.CustomPath;
    Host.Calls.clear();
    d.hide();
    Open();
    d.Startup->edtPrivateFolder->setText(Path("custom/"));
    d.btnApplyClick();
    EXPECT_EQ(Host.Calls, QStringList{"apply"});

    // Folder names tell case apart here: another case is another folder.
    d.Startup->edtPrivateFolder->setText(Path("CUSTOM"));
    d.btnApplyClick();
    EXPECT_EQ(Prefs.PrivateFolder, Path("CUSTOM/"));
}

TEST_F(PreferencesApplyTest, SharingSwitchAloneClosesListsAndReopens)
{
    TfrmPreferences &d = Open();
    d.Sharing->cbEnableShareCatalogs->click();
    d.btnApplyClick();
    EXPECT_EQ(Host.Calls, (QStringList{"close", "reload", "apply"}));
    EXPECT_FALSE(Prefs.UseShared);
}

TEST_F(PreferencesApplyTest, BothFoldersMovedCloseTheCatalogsOnce)
{
    MakeCatalog(QStringLiteral("Mine"));
    MakeCatalog(QStringLiteral("Ours"), true);
    TfrmPreferences &d = Open();
    ChoosePrivate(d, Path("p2"));
    d.Sharing->rbSharedCustom->click();
    d.Sharing->edtSharedFolder->setText(Path("s2"));
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts().size(), 2);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().value(1).contains(QLatin1String("shared catalogs. There is 1")));
    // Closed once, so the catalogs open before Apply are the ones reopened.
    EXPECT_EQ(Host.Calls, (QStringList{"close", "reload", "apply"}));
    EXPECT_EQ(Files(Path("p2")), CatalogFilesOf({"Mine"}));
    EXPECT_EQ(Files(Path("s2")), CatalogFilesOf({"Ours"}));
    EXPECT_EQ(Prefs.SharedFolder, Path("s2/"));
    EXPECT_TRUE(StoredPrefs().SharedCustom);
}

TEST_F(PreferencesApplyTest, AClashMovesNothingAndKeepsTheOldFolder)
{
    for (const char *name : {"A", "B", "C"})
        MakeCatalog(QLatin1String(name));
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("target");
    // B has no keyword file yet; a foreign one of its name still clashes.
    TestSupport::WriteFile(newFolder + QStringLiteral("/B.vmk"), "someone else's");
    TfrmPreferences &d = Open();
    ChoosePrivate(d, newFolder);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();

    const QString error = ErrorText();
    EXPECT_TRUE(error.startsWith(QLatin1String("Some files could not be moved, possibly of a name conflict or you "
                                               "don't have permission to move the files.")))
        << qPrintable(error);
    EXPECT_TRUE(error.contains(QLatin1String("exist in the new folder already: B."))) << qPrintable(error);
    EXPECT_EQ(Files(oldFolder), CatalogFilesOf({"A", "B", "C"}));
    EXPECT_EQ(Files(newFolder), QStringList{"B.vmk"});
    EXPECT_EQ(TestSupport::ReadFile(newFolder + QStringLiteral("/B.vmk")), QByteArray("someone else's"));
    EXPECT_FALSE(Prefs.PrivCustom);
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
    EXPECT_EQ(StoredPrefs().PrivateFolder, oldFolder);
    EXPECT_EQ(Host.Calls, (QStringList{"close", "reload", "apply"}));
}

TEST_F(PreferencesApplyTest, FullDiskHalfWayAcrossFileSystemsMovesEverythingBack)
{
    // The catalogs on a memory file system, the new folder on the disk.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        GTEST_SKIP() << "no /dev/shm";
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-prefs-XXXXXX"));
    ASSERT_TRUE(memory.isValid());
    Prefs.PrivCustom = true;
    Prefs.CustomPath = memory.path() + QLatin1Char('/');
    Prefs.PrivateFolder = Prefs.CustomPath;
    for (const char *name : {"A", "B"})
        MakeCatalog(QLatin1String(name));
    // C sorts last and is too big for the "disk".
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral("C.vmc"), QByteArray(256 * 1024, 'c'));
    TestSupport::WriteFile(Prefs.PrivateFolder + QStringLiteral("C.vmx"), QByteArray(16, 'x'));
    const QByteArray aBefore = TestSupport::ReadFile(Prefs.PrivateFolder + QStringLiteral("A.vmc"));
    const QString newFolder = Path("on disk");

    TfrmPreferences &d = Open();
    ChoosePrivate(d, newFolder);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    {
        TFileSizeLimit fullDisk(64 * 1024);
        d.btnApplyClick();
    }
    const QString error = ErrorText();
    EXPECT_TRUE(error.contains(QLatin1String("These catalogs could not be moved: C."))) << qPrintable(error);
    EXPECT_FALSE(error.contains(QLatin1String("moved back"))) << qPrintable(error);
    EXPECT_EQ(Files(memory.path()), (QStringList{"A.vmc", "A.vmx", "B.vmc", "B.vmx", "C.vmc", "C.vmx"}));
    EXPECT_TRUE(Files(newFolder).isEmpty());
    EXPECT_EQ(TestSupport::ReadFile(memory.path() + QStringLiteral("/A.vmc")), aBefore);
    EXPECT_EQ(QFileInfo(memory.path() + QStringLiteral("/C.vmc")).size(), 256 * 1024);
    EXPECT_EQ(Prefs.PrivateFolder, memory.path() + QLatin1Char('/'));
    EXPECT_EQ(StoredPrefs().PrivateFolder, memory.path() + QLatin1Char('/'));

    // With room on the disk the same move goes through, by copies.
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    EXPECT_TRUE(ErrorText().isEmpty());
    EXPECT_EQ(Files(newFolder).size(), 6);
    EXPECT_TRUE(Files(memory.path()).isEmpty());
    EXPECT_EQ(TestSupport::ReadFile(newFolder + QStringLiteral("/A.vmc")), aBefore);
    EXPECT_EQ(Prefs.PrivateFolder, newFolder + QLatin1Char('/'));
}

TEST_F(PreferencesApplyTest, AReadOnlyTargetMovesNothing)
{
    for (const char *name : {"A", "B"})
        MakeCatalog(QLatin1String(name));
    const QString oldFolder = Prefs.PrivateFolder;
    const QString target = Path("locked");
    QDir().mkpath(target);
    // Root passes permission bits; an immutable folder stops it as well.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), target}) != 0)
            GTEST_SKIP() << "cannot make a folder read-only as root here";
    } else {
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    TfrmPreferences &d = Open();
    ChoosePrivate(d, target);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), target});
    else
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(ErrorText().contains(QLatin1String("These catalogs could not be moved: A."))) << qPrintable(ErrorText());
    EXPECT_EQ(Files(oldFolder), CatalogFilesOf({"A", "B"}));
    EXPECT_TRUE(Files(target).isEmpty());
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
    EXPECT_FALSE(StoredPrefs().PrivCustom);
}

TEST_F(PreferencesApplyTest, ANewSharedFolderIsOpenedToTheUsersGroup)
{
    const QString target = Path("team");
    TfrmPreferences &d = Open();
    d.Sharing->rbSharedCustom->click();
    d.Sharing->edtSharedFolder->setText(target);
    d.btnApplyClick();
    const QFileInfo info(target);
    ASSERT_TRUE(info.isDir());
    EXPECT_TRUE(info.permissions().testFlag(QFileDevice::WriteGroup));
    EXPECT_FALSE(info.permissions().testFlag(QFileDevice::WriteOther));
    EXPECT_EQ(Prefs.SharedFolder, target + QLatin1Char('/'));
}

// A catalog another program or user holds open is not moved from under it:
// the move refuses with the move's message and nothing changes.
TEST_F(PreferencesApplyTest, ACatalogOpenElsewhereStopsTheMove)
{
    for (const char *name : {"A", "B"})
        MakeCatalog(QLatin1String(name));
    const QString oldFolder = Prefs.PrivateFolder;
    QFile held(oldFolder + QStringLiteral("B.vmc"));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    TfrmPreferences &d = Open();
    ChoosePrivate(d, Path("target"));
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    const QString error = ErrorText();
    EXPECT_TRUE(error.startsWith(QLatin1String("Some files could not be moved"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QLatin1String("These catalogs are open in another program or by another user: B.")))
        << qPrintable(error);
    EXPECT_EQ(Files(oldFolder), CatalogFilesOf({"A", "B"}));
    EXPECT_TRUE(Files(Path("target")).isEmpty());
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
    EXPECT_EQ(StoredPrefs().PrivateFolder, oldFolder);
}

// The group gets the shared folder only once it is the shared folder: not
// when the move into it fails and the old folder stays.
TEST_F(PreferencesApplyTest, AFailedSharedMoveLeavesTheNewFolderClosed)
{
    const mode_t mask = ::umask(022);
    MakeCatalog(QStringLiteral("Team"), true);
    const QString target = Path("team");
    TestSupport::WriteFile(target + QStringLiteral("/Team.vmx"), "someone else's");
    TfrmPreferences &d = Open();
    d.Sharing->rbSharedCustom->click();
    d.Sharing->edtSharedFolder->setText(target);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    ::umask(mask);
    EXPECT_TRUE(ErrorText().contains(QLatin1String("exist in the new folder already: Team."))) << qPrintable(ErrorText());
    EXPECT_FALSE(QFileInfo(target).permissions().testFlag(QFileDevice::WriteGroup));
    EXPECT_NE(Prefs.SharedFolder, target + QLatin1Char('/'));
}

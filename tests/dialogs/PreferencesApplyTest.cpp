// Apply moving the catalogs of a changed private or shared folder: the
// questions, the order of closing, moving and reloading, and moves that
// fail (a clash, a full disk half-way across file systems, a read-only
// target), which leave every catalog whole in the old folder with the
// settings pointing there.
#include "CatalogFolderSettings.h"
#include "FileAccessSupport.h"
#include "PreferencesFixture.h"
#include "WorkProgress.h"
#include "platform/CatalogFolderCheck.h"
#include "platform/Registry.h"
#include "platform/SafeWrite.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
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

// The move shows its progress in a window-modal dialog over the
// preferences.
TEST_F(PreferencesApplyTest, MoveShowsItsProgress)
{
    for (const char *name : {"A", "B", "C"})
        MakeCatalog(QLatin1String(name));
    TfrmPreferences &d = Open();
    ChoosePrivate(d, Path("new private"));
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    TWorkProgress::ShowAfterMs = 0;
    int shown = 0;
    int maximum = 0;
    QStringList buttons;
    TWorkProgress::StepHook = [&](QProgressDialog *dialog) {
        if (!dialog || !dialog->isVisible())
            return;
        ++shown;
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->parentWidget(), &d);
        EXPECT_EQ(dialog->labelText(), QStringLiteral("Moving catalogs..."));
        maximum = dialog->maximum();
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            buttons << button->text();
    };
    d.btnApplyClick();
    TWorkProgress::StepHook = nullptr;
    TWorkProgress::ShowAfterMs = 500;
    EXPECT_GT(shown, 0);
    EXPECT_GT(maximum, 0);
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
    EXPECT_EQ(Files(Path("new private")), CatalogFilesOf({"A", "B", "C"}));
}

// Cancel in the move's progress dialog: what has moved goes back, the
// settings keep the old folder, and the user is told so.
TEST_F(PreferencesApplyTest, CancelledMoveLeavesEverythingInTheOldFolder)
{
    for (const char *name : {"A", "B", "C"})
        MakeCatalog(QLatin1String(name));
    const QString oldFolder = Prefs.PrivateFolder;
    const QStringList before = Files(oldFolder);
    TfrmPreferences &d = Open();
    ChoosePrivate(d, Path("new private"));
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    TWorkProgress::ShowAfterMs = 0;
    int step = 0;
    TWorkProgress::StepHook = [&step](QProgressDialog *dialog) {
        // The second file has moved when Cancel is pressed.
        if (dialog && dialog->isVisible() && ++step == 2) {
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                button->click();
        }
    };
    d.btnApplyClick();
    TWorkProgress::StepHook = nullptr;
    TWorkProgress::ShowAfterMs = 500;
    EXPECT_EQ(step, 2);
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 2);
    EXPECT_EQ(MessageBoxTestHook::ShownTexts()[1],
              QStringLiteral("The move was cancelled.\n\nNo catalog was moved; the folder for your private catalogs "
                             "stays %1.")
                  .arg(QDir::toNativeSeparators(oldFolder)));
    EXPECT_EQ(Files(oldFolder), before);
    EXPECT_TRUE(Files(Path("new private")).isEmpty());
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
    EXPECT_FALSE(StoredPrefs().PrivCustom);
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

// The one check both pages use: "~" is the home folder; a relative path,
// the root folder, the home folder itself and system folders are refused.
TEST_F(PreferencesApplyTest, CatalogFolderCheckRefusesWhatCanNeverHoldCatalogs)
{
    const QString home = Path("home");
    QDir().mkpath(home);
    TestSupport::ScopedEnv homeVariable("HOME", QFile::encodeName(home));
    struct TCase
    {
        const char *Typed;
        const char *Message; // a part of it; empty: accepted
        const char *Folder;  // as read
    };
    const TCase cases[] = {
        {"/", "The root folder / cannot be used as a catalog folder.", "/"},
        {"//", "The root folder / cannot be used", "/"},
        {"/usr/..", "The root folder / cannot be used", "/"},
        {"~", "Your home folder", "@/home/"},
        {"~/sub/..", "Your home folder", "@/home/"},
        {"/usr", "/usr is a system folder", "/usr/"},
        {"/usr/share/catalogs", "/usr/share/catalogs is a system folder", "/usr/share/catalogs/"},
        {"/etc/velmora", "is a system folder", "/etc/velmora/"},
        {"/proc/self", "is a system folder", "/proc/self/"},
        {"/tmp", "/tmp is a system folder", "/tmp/"},
        {"/var/lib", "/var/lib is a system folder", "/var/lib/"},
        {"/home", "/home is a system folder", "/home/"},
        {"catalogs", "The catalog folder \"catalogs\" is not a full path.", "catalogs"},
        {"./catalogs", "is not a full path", "./catalogs"},
        {"~nosuchuser4711/x", "is not a full path", "~nosuchuser4711/x"},
        {"", "is not a full path", ""},
        {"~/catalogs", "", "@/home/catalogs/"},
        {"/var/lib/Velmora Shared", "", "/var/lib/Velmora Shared/"},
        {"/usr/local/share/catalogs", "", "/usr/local/share/catalogs/"},
        {"/dev/shm/catalogs", "", "/dev/shm/catalogs/"},
        {"@//double//slash/./x/../", "", "@/double/slash/"},
    };
    const QString root = m_dir.path();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Typed);
        QString folder;
        const QString problem =
            CatalogFolderCheck::Refusal(QString::fromUtf8(c.Typed).replace(QLatin1Char('@'), root), &folder);
        EXPECT_EQ(problem.isEmpty(), !*c.Message) << qPrintable(problem);
        EXPECT_TRUE(problem.contains(QLatin1String(c.Message))) << qPrintable(problem);
        EXPECT_EQ(folder, QString::fromUtf8(c.Folder).replace(QLatin1Char('@'), root));
    }
    // A link to a refused folder is refused as well.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), Path("etc link")));
    EXPECT_FALSE(CatalogFolderCheck::Refusal(Path("etc link")).isEmpty());
    EXPECT_FALSE(CatalogFolderCheck::Refusal(Path("etc link/velmora")).isEmpty());
}

// Both pages refuse a folder the check refuses, and one that cannot be made.
// A refusal changes nothing (settings, files; Done keeps the dialog open)
// and shows the page; an accepted folder is shown as read and made. Only
// folders that exist already, and only on the Startup page where a folder is
// never opened to a group, stand for the system folders here: the test must
// do no harm to the machine even where the check were broken.
TEST_F(PreferencesApplyTest, CustomFoldersAreCheckedBeforeAnythingChanges)
{
    const QString home = Path("home");
    QDir().mkpath(home);
    TestSupport::ScopedEnv homeVariable("HOME", QFile::encodeName(home));
    MakeCatalog(QStringLiteral("Mine"));
    MakeCatalog(QStringLiteral("Ours"), true);
    TestSupport::WriteFile(Path("a file"), "not a folder");
    struct TCase
    {
        const char *Typed;
        bool PrivateOnly;
        const char *Message; // a part of it; empty: accepted
        const char *Folder;  // accepted: the folder, relative to the test's folder
    };
    const TCase cases[] = {
        {"/", true, "The root folder / cannot be used as a catalog folder.", ""},
        {"/usr/share", true, "/usr/share is a system folder", ""},
        {"/var/lib", true, "/var/lib is a system folder", ""},
        {"~", false, "Your home folder", ""},
        {"catalogs", false, "The catalog folder \"catalogs\" is not a full path.", ""},
        {"@/a file/below", false, "could not be created: ", ""},
        {"~/catalogs", false, "", "home/catalogs"},
        {"@//double//slash/./x/../", false, "", "double/slash"},
    };
    const QString root = m_dir.path();
    for (const bool shared : {false, true}) {
        for (const TCase &c : cases) {
            if (shared && c.PrivateOnly)
                continue;
            SCOPED_TRACE(std::string(c.Typed) + (shared ? " (shared)" : " (private)"));
            const QString typed = QString::fromUtf8(c.Typed).replace(QLatin1Char('@'), root);
            const TPreferences before = Prefs;
            const QStringList files = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            MessageBoxTestHook::Reset();
            MessageBoxTestHook::SetEnabled(true);
            MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
            Host.Calls.clear();
            TfrmPreferences &d = Open();
            QLineEdit *edit = shared ? d.Sharing->edtSharedFolder : d.Startup->edtPrivateFolder;
            (shared ? d.Sharing->rbSharedCustom : d.Startup->rbPrivateCustom)->click();
            edit->setText(typed);
            d.General->cbStayOnTop->setChecked(!Prefs.StayOnTop);
            d.btnSave->click();
            if (*c.Message) {
                EXPECT_TRUE(d.isVisible());
                EXPECT_TRUE(ErrorText().contains(QLatin1String(c.Message))) << qPrintable(ErrorText());
                EXPECT_EQ(d.CurrentPage(), TfrmPreferences::Categories().indexOf(shared ? "Sharing" : "Startup"));
                EXPECT_EQ(Prefs.StayOnTop, before.StayOnTop);
                EXPECT_EQ(Prefs.PrivateFolder, before.PrivateFolder);
                EXPECT_EQ(Prefs.SharedFolder, before.SharedFolder);
                EXPECT_FALSE(StoredPrefs().PrivCustom);
                EXPECT_FALSE(StoredPrefs().SharedCustom);
                EXPECT_TRUE(Host.Calls.isEmpty());
                EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
                d.hide();
            } else {
                // Accepted and made; the move question is answered No.
                const QString folder = Path(QLatin1String(c.Folder)) + QLatin1Char('/');
                EXPECT_FALSE(d.isVisible());
                EXPECT_EQ(ErrorText(), QString());
                EXPECT_TRUE(QFileInfo(folder).isDir());
                EXPECT_EQ(shared ? Prefs.SharedFolder : Prefs.PrivateFolder, folder);
                EXPECT_EQ(shared ? StoredPrefs().SharedFolder : StoredPrefs().PrivateFolder, folder);
                EXPECT_EQ(edit->text(), folder.chopped(1));
                Prefs = before;
                SaveConfig();
            }
            // Whatever happened, the catalogs stayed where they were.
            EXPECT_TRUE(QFile::exists(before.PrivateFolder + QStringLiteral("Mine.vmc")));
            EXPECT_TRUE(QFile::exists(before.SharedFolder + QStringLiteral("Ours.vmc")));
            if (HasFailure())
                return;
        }
    }
}

// Nothing stored for the custom folder: the field is empty (not "/"), and
// "custom" with an empty field is the default folder, as when unchecked.
TEST_F(PreferencesApplyTest, EmptyCustomFolderIsTheDefaultFolder)
{
    // The "/" an earlier version stored for no path, not in use.
    TestSupport::WriteFile(Path("user/Velmora.conf"), "[Settings]\nPrivCustom=0\nCustomPath=/\n");
    TestSupport::WriteFile(Path("machine/Velmora.conf"), "[Config]\nSharedCustom=0\nShared=/\n");
    LoadConfig();
    {
        TfrmPreferences &d = Open();
        EXPECT_EQ(d.Startup->edtPrivateFolder->text(), QString());
        EXPECT_EQ(d.Sharing->edtSharedFolder->text(), QString());
        d.hide();
    }

    MakeCatalog(QStringLiteral("Mine"));
    MakeCatalog(QStringLiteral("Ours"), true);
    TestSupport::WriteFile(Path("user/Velmora.conf"), "[Settings]\nPrivCustom=1\nCustomPath=\n");
    TestSupport::WriteFile(Path("machine/Velmora.conf"), "[Config]\nSharedCustom=1\nShared=\n");
    LoadConfig();
    EXPECT_EQ(Prefs.PrivateFolder, Prefs.DefaultPrivateFolder);
    EXPECT_EQ(Prefs.SharedFolder, Prefs.DefaultSharedFolder);
    TfrmPreferences &d = Open();
    EXPECT_EQ(d.Startup->edtPrivateFolder->text(), QString());
    EXPECT_EQ(d.Sharing->edtSharedFolder->text(), QString());
    d.btnApplyClick();
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList());
    EXPECT_EQ(Prefs.PrivateFolder, Prefs.DefaultPrivateFolder);
    EXPECT_EQ(Prefs.SharedFolder, Prefs.DefaultSharedFolder);
    EXPECT_EQ(StoredPrefs().PrivateFolder, Prefs.DefaultPrivateFolder);
    EXPECT_TRUE(QFile::exists(Prefs.PrivateFolder + QStringLiteral("Mine.vmc")));
    EXPECT_TRUE(QFile::exists(Prefs.SharedFolder + QStringLiteral("Ours.vmc")));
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

// An Apply that moves the catalogs to a new private folder and changes
// settings on other pages writes the settings file once with all of them:
// a crash at any write of the Apply leaves a file that holds the new folder
// and the other changes, or neither.
TEST_F(PreferencesApplyTest, ACrashDuringAMovingApplyKeepsTheSettingsTogether)
{
    MakeCatalog(QStringLiteral("Work"));
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("new private");
    const QString settingsFile = RegistryKey::FilePath(RegistryRoot::CurrentUser);
    ASSERT_TRUE(SaveSettings().isEmpty());
    const QByteArray settingsBefore = TestSupport::ReadFile(settingsFile);
    QMap<QString, QByteArray> catalogs;
    for (const QString &file : Files(oldFolder))
        catalogs.insert(file, TestSupport::ReadFile(oldFolder + file));
    const TPreferences before = Prefs;
    int both = 0;
    int neither = 0;
    for (int point = 1;; ++point) {
        SCOPED_TRACE("crash at write " + std::to_string(point));
        // Back to the state before the Apply.
        Dialog.reset();
        QDir(newFolder).removeRecursively();
        QFile::remove(FolderMoveJournalFile());
        for (auto it = catalogs.cbegin(); it != catalogs.cend(); ++it)
            TestSupport::WriteFile(oldFolder + it.key(), it.value());
        TestSupport::WriteFile(settingsFile, settingsBefore);
        Prefs = before;
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);

        TfrmPreferences &d = Open();
        ChoosePrivate(d, newFolder);
        d.General->cbMinimizeOnClose->setChecked(!before.MinimizeOnClose);
        d.Bookmarks->cbUseHttp->setChecked(!before.UseHttp);
        MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
        SetWriteFaultPlan(point, true);
        d.btnApplyClick();
        const bool crashed = WriteCrashHappened();
        SetWriteFaultPlan(0);
        if (!crashed)
            break;
        const TPreferences stored = StoredPrefs();
        const bool folder = stored.PrivCustom && stored.PrivateFolder == newFolder + QLatin1Char('/');
        const bool others = stored.MinimizeOnClose != before.MinimizeOnClose && stored.UseHttp != before.UseHttp;
        EXPECT_EQ(folder, others) << "folder " << folder << ", other settings " << others;
        (folder ? both : neither) += 1;
        if (HasFailure())
            break;
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(neither, 0);
}

// A move that leaves files behind (here a link planted as a catalog) says
// which, and why, once the rest has moved.
TEST_F(PreferencesApplyTest, FilesLeftBehindByAMoveAreNamed)
{
    MakeCatalog(QStringLiteral("Work"));
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("new private");
    TestSupport::WriteFile(Path("outside.vmc"), "not a catalog of this folder");
    ASSERT_TRUE(QFile::link(Path("outside.vmc"), oldFolder + QStringLiteral("Linked.vmc")));
    TfrmPreferences &d = Open();
    ChoosePrivate(d, newFolder);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    d.btnApplyClick();
    EXPECT_EQ(Files(newFolder), CatalogFilesOf({"Work"}));
    EXPECT_EQ(Prefs.PrivateFolder, newFolder + QLatin1Char('/'));
    QString warning;
    for (const auto &box : MessageBoxTestHook::ShownBoxes())
        if (box.Kind == mkWarning)
            warning = box.Text;
    EXPECT_EQ(warning, QStringLiteral("The catalogs were moved to %1, but these files stayed in %2: Linked.vmc (a link).")
                           .arg(newFolder + QLatin1Char('/'), oldFolder));
    EXPECT_TRUE(QFileInfo(oldFolder + QStringLiteral("Linked.vmc")).isSymLink());
}

// The shared folder is opened to other users: a folder that holds the user's
// own files, however it is spelt, is refused with a message naming it, and
// nothing is made, opened up or stored.
TEST_F(PreferencesApplyTest, ASharedFolderHoldingTheUsersOwnFilesIsRefused)
{
    const QString home = Path("home");
    QDir().mkpath(home + QStringLiteral("/.config/autostart"));
    ASSERT_EQ(chmod(QFile::encodeName(home + QStringLiteral("/.config/autostart")).constData(), 0700), 0);
    TestSupport::ScopedEnv homeVariable("HOME", QFile::encodeName(home));
    const QString privateFolder = QDir::cleanPath(Prefs.PrivateFolder);
    ASSERT_TRUE(QFile::link(privateFolder, Path("to-private")));
    const struct {
        QString typed;
        const char *message;
    } cases[] = {
        {QStringLiteral("~/.config/autostart"), "holds your own settings"},
        {QStringLiteral("~/.local/bin"), "holds your own settings"},
        {privateFolder + QStringLiteral("//"), "holds your private catalogs"},
        {Path("to-private"), "holds your private catalogs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const TPreferences before = Prefs;
        const struct stat privateBefore = TestSupport::StatOf(privateFolder);
        const struct stat autostartBefore = TestSupport::StatOf(home + QStringLiteral("/.config/autostart"));
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        TfrmPreferences &d = Open();
        d.Sharing->rbSharedCustom->click();
        d.Sharing->edtSharedFolder->setText(c.typed);
        d.btnApplyClick();
        EXPECT_TRUE(ErrorText().contains(QLatin1String(c.message))) << qPrintable(ErrorText());
        EXPECT_EQ(d.CurrentPage(), TfrmPreferences::Categories().indexOf("Sharing"));
        EXPECT_EQ(Prefs.SharedFolder, before.SharedFolder);
        EXPECT_FALSE(StoredPrefs().SharedCustom);
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local")));
        EXPECT_EQ(TestSupport::StatOf(privateFolder).st_mode, privateBefore.st_mode);
        EXPECT_EQ(TestSupport::StatOf(home + QStringLiteral("/.config/autostart")).st_mode, autostartBefore.st_mode);
        d.hide();
    }
}

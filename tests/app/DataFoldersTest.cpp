/*
 * Tests the folder helpers of app/DataFolders. The default private and shared catalog folders come
 * from XDG_DATA_HOME and VELMORA_SHARED_ROOT. The program data folder is chosen between the
 * program's own folder and the installed data folder. The root-only tests cover the group
 * permissions that GrantConfigAccess and PrepareSharedFolder set. Tests that change environment
 * variables put the earlier values back at their end, and the permission tests are skipped unless
 * run as root on a machine with a users group.
 */
#include "app/DataFolders.h"
#include "FileAccessSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(DataFolders, DefaultFoldersEndWithASlash)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldShared = qgetenv("VELMORA_SHARED_ROOT");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    // The shared root is given with a trailing slash and the data root without one; the expected
    // results show exactly one slash between root and folder name in both cases.
    qputenv("VELMORA_SHARED_ROOT", QFile::encodeName(dir.path() + QStringLiteral("/common/")));

    EXPECT_EQ(GetPrivateFolder(), dir.path() + QStringLiteral("/data/Velmora Private/"));
    EXPECT_EQ(GetSharedFolder(), dir.path() + QStringLiteral("/common/Velmora Shared/"));
    // The defaults are only computed, not created.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/data/Velmora Private")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/common/Velmora Shared")));

    qunsetenv("VELMORA_SHARED_ROOT");
    // Without VELMORA_SHARED_ROOT, the shared folder falls back to a fixed system path.
    EXPECT_EQ(GetSharedFolder(), QStringLiteral("/var/lib/Velmora Shared/"));
    EXPECT_EQ(GetWindowsClass(), 6);

    qputenv("XDG_DATA_HOME", oldData);
    if (oldShared.isNull())
        qunsetenv("VELMORA_SHARED_ROOT");
    else
        qputenv("VELMORA_SHARED_ROOT", oldShared);
}

// A build keeps the data beside the program; an installed program finds it
// in share/velmora beside its bin folder.
TEST(DataFolders, ProgramDataIsBesideTheProgramElseInTheInstalledDataFolder)
{
    const struct
    {
        const char *Name;
        QStringList Files; // made below the temporary folder
        const char *Expected;
    } cases[] = {
        {"build: help beside the program", {"bin/help/index.html", "share/velmora/help/index.html"}, "bin"},
        {"build: tips beside the program", {"bin/TipsOfTheDay.txt"}, "bin"},
        {"build: ignored words beside the program", {"bin/IgnoredWords.txt"}, "bin"},
        {"installed: help", {"share/velmora/help/index.html"}, "share/velmora"},
        {"installed: tips", {"share/velmora/TipsOfTheDay.txt"}, "share/velmora"},
        {"an unrelated folder beside the program", {"bin/help/other.html", "share/velmora/IgnoredWords.txt"},
         "share/velmora"},
        {"no data anywhere", {"share/velmora/README"}, "bin"},
    };
    // Each case builds a fresh tree. The expected folder is the one holding a recognised data file
    // (help/index.html, TipsOfTheDay.txt or IgnoredWords.txt). bin wins when both folders hold
    // one, and bin is also chosen when neither does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // bin is made even in cases whose files all lie under share, because it plays the folder
        // of the program.
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        for (const QString &file : c.Files) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(file)).path());
            QFile made(dir.filePath(file));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        // The installed folder is given relative to bin, and the expected path contains no "..",
        // so the result must be bin/../share/velmora resolved.
        EXPECT_EQ(GetProgramDataFolder(dir.filePath(QStringLiteral("bin")), QStringLiteral("../share/velmora")),
                  dir.filePath(QLatin1String(c.Expected)));
    }
}

TEST(DataFolders, ConfigFileGrantUsesTheMachineSettingsFile)
{
    const group *users = getgrnam("users");
    // Giving a file to another group needs root, and the group users must exist on the machine.
    if (geteuid() != 0 || !users)
        GTEST_SKIP() << "needs root to give files to the group users";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Tarvik");
    const QString file = folder + QStringLiteral("/Velmora.conf");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile conf(file);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Config]\nCheckAccess=0\n");
    }
    const QByteArray old = qgetenv("VELMORA_MACHINE_CONFIG");
    qputenv("VELMORA_MACHINE_CONFIG", QFile::encodeName(file));
    // With VELMORA_MACHINE_CONFIG pointing at this file, the grant works on that file and on the
    // folder holding it.
    EXPECT_TRUE(GrantConfigAccess());
    if (old.isNull())
        qunsetenv("VELMORA_MACHINE_CONFIG");
    else
        qputenv("VELMORA_MACHINE_CONFIG", old);

    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, users->gr_gid);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    // The setgid bit on the folder makes files created in it later take the folder's group.
    EXPECT_TRUE(st.st_mode & S_ISGID);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
}

TEST(DataFolders, SharedFolderIsMadeForEveryUserWhateverTheUmask)
{
    using namespace TestSupport;
    const gid_t usersGid = UsersGroupId();
    if (geteuid() != 0 || usersGid == gid_t(-1))
        GTEST_SKIP() << "needs root to give folders to the group users";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A umask of 077 would strip group and other bits from anything made with default modes, so
    // the 02775 and 0660 checks show that the modes are set outright.
    ScopedUmask mask(077);

    // A missing folder, its parents included.
    const QString folder = dir.path() + QStringLiteral("/common/Velmora Shared/");
    EXPECT_TRUE(PrepareSharedFolder(folder));
    // 02775 is setgid plus rwxrwxr-x.
    EXPECT_EQ(StatOf(folder).st_mode & 07777, 02775u);
    EXPECT_EQ(StatOf(folder).st_gid, usersGid);

    // One made the old way (0755, the creator's group, private catalog
    // files) is repaired with its catalogs, and nothing else in it.
    const QString old = dir.path() + QStringLiteral("/old");
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/sub")));
    ASSERT_EQ(chmod(QFile::encodeName(old).constData(), 0755), 0);
    for (const char *name : {"/a.vmc", "/a.vmx", "/a.vmk", "/notes.txt"}) {
        QFile file(old + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(fchmod(file.handle(), 0600), 0);
    }
    const struct stat subBefore = StatOf(old + QStringLiteral("/sub"));
    // Only the folder and the files with catalog extensions change; notes.txt and the sub folder
    // keep their mode and group, so the repair does not recurse.
    EXPECT_TRUE(PrepareSharedFolder(old));
    EXPECT_EQ(StatOf(old).st_mode & 07777, 02775u);
    EXPECT_EQ(StatOf(old).st_gid, usersGid);
    for (const char *name : {"/a.vmc", "/a.vmx", "/a.vmk"}) {
        EXPECT_EQ(StatOf(old + QLatin1String(name)).st_mode & 07777, 0660u) << name;
        EXPECT_EQ(StatOf(old + QLatin1String(name)).st_gid, usersGid) << name;
    }
    EXPECT_EQ(StatOf(old + QStringLiteral("/notes.txt")).st_mode & 07777, 0600u);
    EXPECT_EQ(StatOf(old + QStringLiteral("/sub")).st_mode, subBefore.st_mode);
    EXPECT_EQ(StatOf(old + QStringLiteral("/sub")).st_gid, subBefore.st_gid);

    // A file where the folder should be is not taken for it.
    const QString file = dir.path() + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    // An existing path that is not a folder gives false.
    EXPECT_FALSE(PrepareSharedFolder(file));
}

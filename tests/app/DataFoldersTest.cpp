#include "app/DataFolders.h"

#include <QDir>
#include <QFile>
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
    qputenv("VELMORA_SHARED_ROOT", QFile::encodeName(dir.path() + QStringLiteral("/common/")));

    EXPECT_EQ(GetPrivateFolder(), dir.path() + QStringLiteral("/data/Velmora Private/"));
    EXPECT_EQ(GetSharedFolder(), dir.path() + QStringLiteral("/common/Velmora Shared/"));
    // The defaults are only computed, not created.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/data/Velmora Private")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/common/Velmora Shared")));

    qunsetenv("VELMORA_SHARED_ROOT");
    EXPECT_EQ(GetSharedFolder(), QStringLiteral("/var/lib/Velmora Shared/"));
    EXPECT_EQ(GetWindowsClass(), 6);

    qputenv("XDG_DATA_HOME", oldData);
    if (oldShared.isNull())
        qunsetenv("VELMORA_SHARED_ROOT");
    else
        qputenv("VELMORA_SHARED_ROOT", oldShared);
}

TEST(DataFolders, ConfigFileGrantUsesTheMachineSettingsFile)
{
    const group *users = getgrnam("users");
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
    EXPECT_TRUE(st.st_mode & S_ISGID);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
}

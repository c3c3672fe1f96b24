/*
 * Tests for SpecialFolders: where the per-user and shared data folders come from, how a trailing
 * slash is normalised, and which folders count as protected. The folder tests set environment
 * variables through ScopedEnv within a block, then compare the returned path as a string.
 */
#include "SpecialFolders.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

} // namespace

TEST(SpecialFolders, UserDataFolderFollowsXdgDataHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The value ends in a slash, but the expected result has none: "<home>/data/" comes back as
    // "<home>/data".
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data/")));
    EXPECT_EQ(SpecialFolders::UserDataFolder(), home.path() + QStringLiteral("/data"));
}

TEST(SpecialFolders, CommonDataFolderDefaultsToVarLibAndCanBeReplaced)
{
    {
        // An empty value must fall back to the default /var/lib.
        ScopedEnv env(SpecialFolders::SharedRootVariable, QByteArray());
        EXPECT_EQ(SpecialFolders::CommonDataFolder(), QStringLiteral("/var/lib"));
    }
    {
        // A run of trailing slashes is trimmed completely, so "/srv/common//" gives "/srv/common".
        ScopedEnv env(SpecialFolders::SharedRootVariable, "/srv/common//");
        EXPECT_EQ(SpecialFolders::CommonDataFolder(), QStringLiteral("/srv/common"));
    }
}

TEST(SpecialFolders, TrailingSlashAndSystemClass)
{
    // Empty stays empty and "/" stays "/". Any run of trailing slashes becomes exactly one, and
    // relative paths get one too.
    const struct { const char *in, *out; } cases[] = {
        {"", ""}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/a//", "/a/"}, {"rel/b", "rel/b/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpecialFolders::WithTrailingSlash(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    EXPECT_EQ(SpecialFolders::SystemClass(), 6);
}

TEST(SpecialFolders, ProtectedFoldersAreTheRootHomesAndTheSystemsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/team")));
    // Both links are judged by their targets: etc-link/cron.d lies inside /etc and is protected,
    // while home-link/team is an ordinary subfolder of HOME.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), dir.path() + QStringLiteral("/etc-link")));
    ASSERT_TRUE(QFile::link(home, dir.path() + QStringLiteral("/home-link")));
    ScopedEnv env("HOME", QFile::encodeName(home));

    // A match must cover a whole path component, so "/etcetera" and "/usrx/team" are not
    // protected. "/var/lib" is protected, but a named folder below it is not.
    const struct {
        QString path;
        bool isProtected;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("/"), true},
        {QStringLiteral("//"), true},
        {QStringLiteral("/etc"), true},
        {QStringLiteral("/etc/cron.d"), true},
        {QStringLiteral("/etc/../etc/sudoers.d/"), true},
        {QStringLiteral("/usr/local/share/team"), true},
        {QStringLiteral("/boot"), true},
        {QStringLiteral("/proc/self"), true},
        {QStringLiteral("/var/spool/cron"), true},
        {QStringLiteral("/var"), true},
        {QStringLiteral("/var/lib"), true},
        {QStringLiteral("/var/lib/"), true},
        {QStringLiteral("/home"), true},
        {QStringLiteral("/tmp"), true},
        {QStringLiteral("/root"), true},
        {home, true},
        {home + QStringLiteral("/"), true},
        {dir.path() + QStringLiteral("/home-link"), true},
        {dir.path() + QStringLiteral("/etc-link/cron.d"), true},
        {QStringLiteral("/var/lib/Velmora Shared"), false},
        {QStringLiteral("/var/lib/Velmora Shared/"), false},
        {QStringLiteral("/srv/team"), false},
        {QStringLiteral("/opt/velmora"), false},
        {QStringLiteral("/etcetera"), false},
        {QStringLiteral("/usrx/team"), false},
        {home + QStringLiteral("/team"), false},
        {dir.path() + QStringLiteral("/home-link/team"), false},
        {dir.path(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpecialFolders::IsProtectedFolder(c.path), c.isProtected) << c.path.toStdString();
}

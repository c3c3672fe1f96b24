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
    ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data/")));
    EXPECT_EQ(SpecialFolders::UserDataFolder(), home.path() + QStringLiteral("/data"));
}

TEST(SpecialFolders, CommonDataFolderDefaultsToVarLibAndCanBeReplaced)
{
    {
        ScopedEnv env(SpecialFolders::SharedRootVariable, QByteArray());
        EXPECT_EQ(SpecialFolders::CommonDataFolder(), QStringLiteral("/var/lib"));
    }
    {
        ScopedEnv env(SpecialFolders::SharedRootVariable, "/srv/common//");
        EXPECT_EQ(SpecialFolders::CommonDataFolder(), QStringLiteral("/srv/common"));
    }
}

TEST(SpecialFolders, TrailingSlashAndSystemClass)
{
    const struct { const char *in, *out; } cases[] = {
        {"", ""}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/a//", "/a/"}, {"rel/b", "rel/b/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpecialFolders::WithTrailingSlash(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    EXPECT_EQ(SpecialFolders::SystemClass(), 6);
}

#include "SpecialFolders.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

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

#include "AccessGrant.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

gid_t UsersGid()
{
    const group *g = getgrnam(AccessGrant::UsersGroup);
    return g ? g->gr_gid : gid_t(-1);
}

// Only root or a member of "users" can hand a file to that group.
bool CanUseUsersGroup()
{
    const gid_t users = UsersGid();
    if (users == gid_t(-1))
        return false;
    if (geteuid() == 0 || getegid() == users)
        return true;
    std::vector<gid_t> groups(size_t(qMax(0, getgroups(0, nullptr))));
    const int n = getgroups(int(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[size_t(i)] == users)
            return true;
    }
    return false;
}

struct stat StatOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

void MakeFile(const QString &path, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

void MakeFolder(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

class AccessGrantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CanUseUsersGroup())
            GTEST_SKIP() << "this user cannot give files to the group users";
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.path() + QStringLiteral("/Velmora Shared");
        m_outside = m_root.path() + QStringLiteral("/outside");
        MakeFolder(m_folder, 0755);
        MakeFolder(m_outside, 0700);
    }

    void ExpectGrantedFolder(const QString &path)
    {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, UsersGid()) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_IRWXG | S_ISGID), mode_t(S_IRWXG | S_ISGID)) << path.toStdString();
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.toStdString();
    }

    void ExpectGrantedFile(const QString &path, mode_t ownerBits)
    {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, UsersGid()) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP)) << path.toStdString();
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.toStdString();
        EXPECT_EQ(st.st_mode & S_IRWXU, ownerBits) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_IXGRP | S_ISUID | S_ISGID), 0u) << path.toStdString();
    }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_outside;
};

} // namespace

TEST_F(AccessGrantTest, FolderTreeIsOpenedToTheGroupButNotToTheWorld)
{
    MakeFile(m_folder + QStringLiteral("/a.vmc"), 0646);  // world-writable before
    MakeFolder(m_folder + QStringLiteral("/sub"), 0700);
    MakeFile(m_folder + QStringLiteral("/sub/b.vmx"), 0600);
    // A link and a hard link that lead outside the folder are left alone.
    const QString secret = m_outside + QStringLiteral("/secret");
    const QString linked = m_outside + QStringLiteral("/linked");
    MakeFile(secret, 0600);
    MakeFile(linked, 0600);
    ASSERT_TRUE(QFile::link(secret, m_folder + QStringLiteral("/link.vmc")));
    ASSERT_TRUE(QFile::link(m_outside, m_folder + QStringLiteral("/linkdir")));
    ASSERT_EQ(link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(m_folder + QStringLiteral("/hard.vmc")).constData()), 0);
    const struct stat secretBefore = StatOf(secret);
    const struct stat outsideBefore = StatOf(m_outside);

    EXPECT_TRUE(AccessGrant::GrantGroupAccess(m_folder + QLatin1Char('/')));

    ExpectGrantedFolder(m_folder);
    ExpectGrantedFolder(m_folder + QStringLiteral("/sub"));
    ExpectGrantedFile(m_folder + QStringLiteral("/a.vmc"), S_IRUSR | S_IWUSR);
    ExpectGrantedFile(m_folder + QStringLiteral("/sub/b.vmx"), S_IRUSR | S_IWUSR);
    for (const QString &path : {secret, linked, m_outside}) {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, path == m_outside ? outsideBefore.st_gid : secretBefore.st_gid) << path.toStdString();
        EXPECT_EQ(st.st_mode & 07777, path == m_outside ? 0700u : 0600u) << path.toStdString();
    }

    // Files created later belong to the group through the set-group-id folder.
    MakeFile(m_folder + QStringLiteral("/new.vmk"), 0644);
    EXPECT_EQ(StatOf(m_folder + QStringLiteral("/new.vmk")).st_gid, UsersGid());
}

TEST_F(AccessGrantTest, LinksSpecialFilesAndMissingPathsAtTheTopAreRefused)
{
    const QString viaLink = m_root.path() + QStringLiteral("/via-link");
    ASSERT_TRUE(QFile::link(m_outside, viaLink));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(viaLink));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(viaLink + QLatin1Char('/')));
    EXPECT_EQ(StatOf(m_outside).st_mode & 07777, 0700u);

    const QString fifo = m_root.path() + QStringLiteral("/fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(fifo));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(m_root.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(QString()));
}

TEST_F(AccessGrantTest, SettingsFileAndItsFolderOnly)
{
    const QString config = m_folder + QStringLiteral("/Velmora.conf");
    MakeFile(config, 0644);
    MakeFile(m_folder + QStringLiteral("/other.conf"), 0600);

    EXPECT_TRUE(AccessGrant::GrantSettingsFileAccess(config));
    ExpectGrantedFolder(m_folder);
    ExpectGrantedFile(config, S_IRUSR | S_IWUSR);
    EXPECT_EQ(StatOf(m_folder + QStringLiteral("/other.conf")).st_mode & 07777, 0600u);

    // A file not written yet cannot be granted.
    EXPECT_FALSE(AccessGrant::GrantSettingsFileAccess(m_folder + QStringLiteral("/absent.conf")));
}

TEST_F(AccessGrantTest, ConfigurationRootIsNeverOpenedUp)
{
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_folder));
    const QString config = m_folder + QStringLiteral("/Velmora.conf");
    MakeFile(config, 0644);

    EXPECT_FALSE(AccessGrant::GrantSettingsFileAccess(config));
    EXPECT_EQ(StatOf(m_folder).st_mode & 07777, 0755u);
    if (oldDirs.isNull())
        qunsetenv("XDG_CONFIG_DIRS");
    else
        qputenv("XDG_CONFIG_DIRS", oldDirs);
}

/*
 * Tests the AccessGrant functions that open a folder, one catalog file or a settings file to the
 * group "users", using real files in a temporary folder. Each test builds entries with exact
 * modes, calls GrantGroupAccess, GrantFileAccess, GrantSettingsFileAccess or OwnFilesRefusal, and
 * then checks the results with stat. A granted entry must carry the users group and group read and
 * write, and must not be world-writable. Every other entry must keep its mode and group unchanged.
 * The fixture skips every test when the running user cannot hand files to that group, and tests
 * that change HOME or XDG_CONFIG_DIRS set them back at the end.
 */
#include "AccessGrant.h"
#include "FileAccessSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace TestSupport;

// Only root or a member of "users" can hand a file to that group.
bool CanUseUsersGroup()
{
    const gid_t users = UsersGroupId();
    // gid_t(-1) means no users group was found, so no grant can succeed and the fixture skips.
    if (users == gid_t(-1))
        return false;
    if (geteuid() == 0 || getegid() == users)
        return true;
    // Called with a zero size, getgroups returns the number of supplementary groups. qMax turns an
    // error result of -1 into an empty vector rather than a huge size.
    std::vector<gid_t> groups(size_t(qMax(0, getgroups(0, nullptr))));
    // If this call fails, n is -1 and the loop below does nothing, so the result is false.
    const int n = getgroups(int(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[size_t(i)] == users)
            return true;
    }
    return false;
}

void MakeFile(const QString &path, mode_t mode)
{
    QFile file(path);
    // An ASSERT inside a void helper only leaves the helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.close();
    // chmod sets the exact mode whatever the umask was when the file was created, so the tests
    // start from known bits.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

void MakeFolder(const QString &path, mode_t mode)
{
    // mkpath creates any missing parents with default modes; only the last folder gets the
    // requested mode.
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
        // The shared folder starts at 0755, without group write or set-group-id, so the test can
        // see what the grant adds.
        MakeFolder(m_folder, 0755);
        // The owner-only outside folder is the target of links planted inside the shared folder;
        // it must never be opened up.
        MakeFolder(m_outside, 0700);
    }

    void ExpectGrantedFolder(const QString &path)
    {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, UsersGroupId()) << path.toStdString();
        // Group rwx together with set-group-id is required, so that files created later in the
        // folder inherit its group.
        EXPECT_EQ(st.st_mode & (S_IRWXG | S_ISGID), mode_t(S_IRWXG | S_ISGID)) << path.toStdString();
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.toStdString();
    }

    void ExpectGrantedFile(const QString &path, mode_t ownerBits)
    {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, UsersGroupId()) << path.toStdString();
        EXPECT_EQ(st.st_mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP)) << path.toStdString();
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << path.toStdString();
        // The owner bits must equal ownerBits exactly. For example, a 0646 file becomes owner read
        // and write, group read and write, with world write cleared.
        EXPECT_EQ(st.st_mode & S_IRWXU, ownerBits) << path.toStdString();
        // Group execute, set-user-id and set-group-id must all be clear on a granted file.
        EXPECT_EQ(st.st_mode & (S_IXGRP | S_ISUID | S_ISGID), 0u) << path.toStdString();
    }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_outside;
};

} // namespace

TEST_F(AccessGrantTest, OnlyTheFolderAndTheCatalogFilesInItAreOpened)
{
    MakeFile(m_folder + QStringLiteral("/a.vmc"), 0646); // world-writable before
    MakeFile(m_folder + QStringLiteral("/a.vmx"), 0600);
    MakeFile(m_folder + QStringLiteral("/a.vmk"), 0644);
    // Neither other files nor sub-folders nor what they hold are touched.
    MakeFile(m_folder + QStringLiteral("/id_rsa"), 0600);
    // An upper-case extension is not treated as a catalog file here, so the name match is
    // case-sensitive.
    MakeFile(m_folder + QStringLiteral("/notes.VMC"), 0600);
    MakeFolder(m_folder + QStringLiteral("/sub"), 0700);
    // A folder named like a catalog is left alone; only files are granted.
    MakeFolder(m_folder + QStringLiteral("/old.vmc"), 0700);
    MakeFile(m_folder + QStringLiteral("/sub/b.vmx"), 0600);
    // A link and a hard link that lead outside the folder are left alone.
    const QString secret = m_outside + QStringLiteral("/secret");
    const QString linked = m_outside + QStringLiteral("/linked");
    MakeFile(secret, 0600);
    MakeFile(linked, 0600);
    ASSERT_TRUE(QFile::link(secret, m_folder + QStringLiteral("/link.vmc")));
    ASSERT_TRUE(QFile::link(m_outside, m_folder + QStringLiteral("/linkdir.vmc")));
    // A hard link to a file outside the folder looks like an ordinary catalog file by name. Only
    // its link count shows where it leads.
    ASSERT_EQ(link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(m_folder + QStringLiteral("/hard.vmc")).constData()), 0);
    const QStringList untouched{m_folder + QStringLiteral("/id_rsa"), m_folder + QStringLiteral("/notes.VMC"),
                                m_folder + QStringLiteral("/sub"),    m_folder + QStringLiteral("/old.vmc"),
                                m_folder + QStringLiteral("/sub/b.vmx"), secret, linked, m_outside};
    // Whole stat records are kept so that the mode and group can be compared after the grant.
    std::vector<struct stat> before;
    for (const QString &path : untouched)
        before.push_back(StatOf(path));

    // A trailing slash on the folder path is accepted.
    EXPECT_TRUE(AccessGrant::GrantGroupAccess(m_folder + QLatin1Char('/')));

    ExpectGrantedFolder(m_folder);
    // Starting from 0755, the grant adds group write and set-group-id (02775) and keeps the other
    // bits.
    EXPECT_EQ(StatOf(m_folder).st_mode & 07777, 02775u);
    ExpectGrantedFile(m_folder + QStringLiteral("/a.vmc"), S_IRUSR | S_IWUSR);
    ExpectGrantedFile(m_folder + QStringLiteral("/a.vmx"), S_IRUSR | S_IWUSR);
    ExpectGrantedFile(m_folder + QStringLiteral("/a.vmk"), S_IRUSR | S_IWUSR);
    for (size_t i = 0; i < size_t(untouched.size()); ++i) {
        const struct stat st = StatOf(untouched[qsizetype(i)]);
        EXPECT_EQ(st.st_gid, before[i].st_gid) << untouched[qsizetype(i)].toStdString();
        // The full st_mode is compared, including the file type, so turning an entry into
        // something else would also fail the test.
        EXPECT_EQ(st.st_mode, before[i].st_mode) << untouched[qsizetype(i)].toStdString();
    }

    // Files created later belong to the group through the set-group-id folder.
    MakeFile(m_folder + QStringLiteral("/new.vmk"), 0644);
    // The new file was never passed to a grant; it gets the group only from the set-group-id bit
    // on the folder.
    EXPECT_EQ(StatOf(m_folder + QStringLiteral("/new.vmk")).st_gid, UsersGroupId());
}

TEST_F(AccessGrantTest, HomeFolderIsRefusedHoweverItIsNamed)
{
    const QString home = m_root.path() + QStringLiteral("/home");
    MakeFolder(home, 0700);
    MakeFile(home + QStringLiteral("/a.vmc"), 0600);
    MakeFile(home + QStringLiteral("/.bashrc"), 0644);
    const QString viaLink = m_root.path() + QStringLiteral("/to-home");
    ASSERT_TRUE(QFile::link(home, viaLink));
    const struct stat homeBefore = StatOf(home);
    const QByteArray oldHome = qgetenv("HOME");
    // HOME is pointed at the temporary folder, so the refusal is tested without touching the real
    // home folder.
    qputenv("HOME", QFile::encodeName(home));

    // These are five spellings of the same folder: bare, with a trailing slash, with "/.", through
    // "..", and through a symlink. Each one must be recognised as home and refused.
    for (const QString &path : {home, home + QLatin1Char('/'), home + QStringLiteral("/."),
                                m_root.path() + QStringLiteral("/home/../home"), viaLink + QLatin1Char('/')})
        EXPECT_FALSE(AccessGrant::GrantGroupAccess(path)) << path.toStdString();
    qputenv("HOME", oldHome);

    EXPECT_EQ(StatOf(home).st_mode, homeBefore.st_mode);
    EXPECT_EQ(StatOf(home).st_gid, homeBefore.st_gid);
    // Files inside the refused home folder keep their modes as well.
    EXPECT_EQ(StatOf(home + QStringLiteral("/a.vmc")).st_mode & 07777, 0600u);
    // A folder inside the home folder may be shared.
    MakeFolder(home + QStringLiteral("/team"), 0755);
    // Only the home folder itself is refused; a folder inside it can be granted.
    EXPECT_TRUE(AccessGrant::GrantGroupAccess(home + QStringLiteral("/team")));
    ExpectGrantedFolder(home + QStringLiteral("/team"));
}

TEST_F(AccessGrantTest, LinksFilesAndMissingPathsAtTheTopAreRefused)
{
    const QString viaLink = m_root.path() + QStringLiteral("/via-link");
    ASSERT_TRUE(QFile::link(m_outside, viaLink));
    // A symlink at the top is refused both with and without a trailing slash, so the folder it
    // points to keeps 0700.
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(viaLink));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(viaLink + QLatin1Char('/')));
    EXPECT_EQ(StatOf(m_outside).st_mode & 07777, 0700u);

    const QString fifo = m_root.path() + QStringLiteral("/fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString file = m_root.path() + QStringLiteral("/plain.vmc");
    MakeFile(file, 0600);
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(fifo));
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(file));
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0600u);
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(m_root.path() + QStringLiteral("/missing")));
    // An empty path is refused like a missing one.
    EXPECT_FALSE(AccessGrant::GrantGroupAccess(QString()));
}

TEST_F(AccessGrantTest, OneCatalogFileTakesTheGroupOfItsFolder)
{
    // A folder that hands down a group of its own keeps it for the file.
    MakeFolder(m_folder, 02770);
    // If the effective group is users itself, group 0 is used instead, so the folder's group
    // always differs from users.
    const gid_t folderGroup = getegid() == UsersGroupId() ? 0 : getegid();
    // uid_t(-1) leaves the owner as it is and changes only the group.
    ASSERT_EQ(chown(QFile::encodeName(m_folder).constData(), uid_t(-1), folderGroup), 0);
    ASSERT_EQ(chmod(QFile::encodeName(m_folder).constData(), 02770), 0);
    const QString file = m_folder + QStringLiteral("/moved.vmc");
    MakeFile(file, 0600);
    EXPECT_TRUE(AccessGrant::GrantFileAccess(file));
    EXPECT_EQ(StatOf(file).st_gid, folderGroup);
    // The file started at 0600 and gains group read and write, giving 0660.
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0660u);

    // Without that bit the file gets "users".
    ASSERT_EQ(chmod(QFile::encodeName(m_folder).constData(), 0770), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_TRUE(AccessGrant::GrantFileAccess(file));
    ExpectGrantedFile(file, S_IRUSR | S_IWUSR);

    // Links and hard links are refused and left alone.
    const QString secret = m_outside + QStringLiteral("/secret");
    MakeFile(secret, 0600);
    ASSERT_TRUE(QFile::link(secret, m_folder + QStringLiteral("/link.vmc")));
    ASSERT_EQ(link(QFile::encodeName(secret).constData(),
                   QFile::encodeName(m_folder + QStringLiteral("/hard.vmc")).constData()), 0);
    EXPECT_FALSE(AccessGrant::GrantFileAccess(m_folder + QStringLiteral("/link.vmc")));
    // The hard link shares its inode with the outside file, so granting it would change that file
    // too.
    EXPECT_FALSE(AccessGrant::GrantFileAccess(m_folder + QStringLiteral("/hard.vmc")));
    EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
}

TEST_F(AccessGrantTest, SettingsFileAndItsFolderOnly)
{
    const QString config = m_folder + QStringLiteral("/Velmora.conf");
    MakeFile(config, 0644);
    MakeFile(m_folder + QStringLiteral("/other.conf"), 0600);

    // Only the named settings file and its parent folder are opened. A sibling .conf file keeps
    // 0600.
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
    // With XDG_CONFIG_DIRS naming the folder, the folder counts as a configuration root, which
    // must be refused.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_folder));
    const QString config = m_folder + QStringLiteral("/Velmora.conf");
    MakeFile(config, 0644);

    EXPECT_FALSE(AccessGrant::GrantSettingsFileAccess(config));
    EXPECT_EQ(StatOf(m_folder).st_mode & 07777, 0755u);
    // isNull tells an unset variable apart from an empty one, so restoring does not leave behind
    // an empty variable that was never there.
    if (oldDirs.isNull())
        qunsetenv("XDG_CONFIG_DIRS");
    else
        qputenv("XDG_CONFIG_DIRS", oldDirs);
}

// A folder that holds the user's own files, however its path is spelt, and a
// folder of another user's are never opened up; the refusal names the folder.
TEST_F(AccessGrantTest, OwnFilesAndOtherUsersFoldersAreNeverOpened)
{
    const QString home = m_root.path() + QStringLiteral("/home");
    const QString privateFolder = m_root.path() + QStringLiteral("/data/Velmora Private");
    for (const QString &folder : {home + QStringLiteral("/.config/autostart"), home + QStringLiteral("/.local"),
                                  privateFolder + QStringLiteral("/sub"), m_root.path() + QStringLiteral("/theirs")})
        MakeFolder(folder, 0700);
    ASSERT_EQ(chmod(QFile::encodeName(home).constData(), 0700), 0);
    ASSERT_EQ(chmod(QFile::encodeName(privateFolder).constData(), 0700), 0);
    MakeFile(privateFolder + QStringLiteral("/Mine.vmc"), 0600);
    ASSERT_TRUE(QFile::link(privateFolder, m_root.path() + QStringLiteral("/to-private")));
    // The folder is given to an owner and group id other than the test's own, which makes it
    // another user's folder.
    ASSERT_EQ(chown(QFile::encodeName(m_root.path() + QStringLiteral("/theirs")).constData(), 47021, 47021), 0);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));

    const struct {
        QString folder;
        // When a refusal is expected, it must contain these words.
        const char *refusal; // the words of OwnFilesRefusal, or null for none
    } cases[] = {
        {home + QStringLiteral("/.config/autostart"), "your own settings"},
        {home + QStringLiteral("/.local/bin"), "your own settings"}, // missing
        {privateFolder, "your private catalogs"},
        {m_root.path() + QStringLiteral("/data//Velmora Private/"), "your private catalogs"},
        {privateFolder + QStringLiteral("/."), "your private catalogs"},
        {m_root.path() + QStringLiteral("/to-private/"), "your private catalogs"},
        {privateFolder + QStringLiteral("/sub"), "your private catalogs"},
        {m_root.path() + QStringLiteral("/data"), "your private catalogs"},
        {m_root.path() + QStringLiteral("/theirs"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // The private catalog folder is listed here with a trailing slash and is passed to
        // GrantGroupAccess below without one, so both forms are exercised.
        const QString refusal = AccessGrant::OwnFilesRefusal(c.folder, {privateFolder + QLatin1Char('/')});
        if (c.refusal) {
            EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << refusal.toStdString();
            // The refusal starts with the cleaned path, so the doubled slash and the trailing
            // slash of the data//…/ case must not appear in it.
            EXPECT_TRUE(refusal.startsWith(QDir::cleanPath(c.folder))) << refusal.toStdString();
        } else {
            EXPECT_EQ(refusal, QString());
        }
        const bool existed = QFileInfo::exists(c.folder);
        // A missing folder gets a zeroed record that is never compared.
        const struct stat before = existed ? StatOf(c.folder) : (struct stat){};
        EXPECT_FALSE(AccessGrant::GrantGroupAccess(c.folder, {privateFolder}));
        // A refused grant must not create a missing folder such as .local/bin.
        EXPECT_EQ(QFileInfo::exists(c.folder), existed);
        if (existed) {
            EXPECT_EQ(StatOf(c.folder).st_mode, before.st_mode);
            EXPECT_EQ(StatOf(c.folder).st_gid, before.st_gid);
        }
    }
    // The private catalog file inside keeps 0600 after all the refused grants.
    EXPECT_EQ(StatOf(privateFolder + QStringLiteral("/Mine.vmc")).st_mode & 07777, 0600u);
    qputenv("HOME", oldHome);
}

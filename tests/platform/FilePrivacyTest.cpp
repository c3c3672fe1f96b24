/*
 * Tests that SaveFileAtomically and SetFileAccess derive a file's rights from its folder rather
 * than from the umask. An owner-only folder gives 0600, a set-group-id users folder gives 0660
 * with group users, and a plain folder leaves the umask in charge. A rewrite keeps the mode and
 * group of the file it replaces, and TFileAccess::OwnerOnly forces 0600 in any folder. Every test
 * needs root to give the shared folder to users and skips otherwise.
 */
#include "AccessGrant.h"
#include "FilePrivacy.h"
#include "SafeWrite.h"
#include "FileAccessSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TestSupport;

// Three folders: owner-only (private catalogs), shared (group "users",
// group-writable, set-group-id) and a plain one.
class FilePrivacyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || UsersGroupId() == gid_t(-1))
            GTEST_SKIP() << "needs root and the group users to make a shared folder";
        ASSERT_TRUE(m_root.isValid());
        m_private = Folder("private", 0700);
        // The shared folder gets group users, group write and set-group-id, which is what a
        // granted folder looks like.
        m_shared = Folder("shared", 02775);
        ASSERT_EQ(chown(QFile::encodeName(m_shared).constData(), uid_t(-1), UsersGroupId()), 0);
        ASSERT_EQ(chmod(QFile::encodeName(m_shared).constData(), 02775), 0);
        m_plain = Folder("plain", 0755);
    }

    // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value.
    QString Folder(const char *name, mode_t mode)
    {
        const QString path = m_root.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    QTemporaryDir m_root;
    QString m_private;
    QString m_shared;
    QString m_plain;
};

} // namespace

TEST_F(FilePrivacyTest, NewFilesFollowTheirFolderWhateverTheUmask)
{
    const struct {
        mode_t umask;
        mode_t plain; // a plain folder leaves the umask its say
    } masks[] = {{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}};
    for (const auto &m : masks) {
        ScopedUmask mask(m.umask);
        // The umask is written in octal in the name (file-22.vmx for 022), so each mask writes its
        // own file.
        const QString name = QStringLiteral("/file-%1.vmx").arg(m.umask, 0, 8);
        for (const QString &folder : {m_private, m_shared, m_plain})
            ASSERT_TRUE(SaveFileAtomically(folder + name, "index"));
        EXPECT_EQ(StatOf(m_private + name).st_mode & 07777, 0600u) << m.umask;
        // Even with umask 077, a file in the shared folder still gets group read and write.
        EXPECT_EQ(StatOf(m_shared + name).st_mode & 07777, 0660u) << m.umask;
        EXPECT_EQ(StatOf(m_shared + name).st_gid, UsersGroupId()) << m.umask;
        EXPECT_EQ(StatOf(m_plain + name).st_mode & 07777, m.plain) << m.umask;
    }
}

TEST_F(FilePrivacyTest, ARewriteKeepsTheModeAndGroupOfTheFileItReplaces)
{
    ScopedUmask mask(077);
    const struct {
        QString folder;
        mode_t mode;
    } files[] = {{m_shared, 0660}, {m_plain, 0640}, {m_plain, 0664}, {m_private, 0600}};
    int n = 0;
    for (const auto &f : files) {
        const QString path = f.folder + QStringLiteral("/kept%1.vmk").arg(n++);
        ASSERT_TRUE(SaveFileAtomically(path, "first"));
        // A group of its own, which a folder without set-group-id would not hand down.
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), uid_t(-1), UsersGroupId()), 0);
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), f.mode), 0);
        // Two rewrites check that the mode survives being carried over more than once.
        for (int rewrite = 0; rewrite < 2; ++rewrite)
            ASSERT_TRUE(SaveFileAtomically(path, "again"));
        EXPECT_EQ(StatOf(path).st_mode & 07777, f.mode) << path.toStdString();
        EXPECT_EQ(StatOf(path).st_gid, UsersGroupId()) << path.toStdString();
    }
}

TEST_F(FilePrivacyTest, OwnerOnlyWinsOverTheFolderAndTheReplacedFile)
{
    // Umask 0 would leave every bit, so any 0600 result can only come from OwnerOnly.
    ScopedUmask mask(0);
    for (const QString &folder : {m_shared, m_plain}) {
        const QString fresh = folder + QStringLiteral("/fresh.html");
        ASSERT_TRUE(SaveFileAtomically(fresh, "secret", nullptr, TFileAccess::OwnerOnly));
        EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0600u) << folder.toStdString();

        const QString loose = folder + QStringLiteral("/loose.html");
        ASSERT_TRUE(SaveFileAtomically(loose, "public"));
        ASSERT_EQ(chmod(QFile::encodeName(loose).constData(), 0644), 0);
        // The replaced file was 0644, but OwnerOnly wins over keeping its mode.
        ASSERT_TRUE(SaveFileAtomically(loose, "secret", nullptr, TFileAccess::OwnerOnly));
        EXPECT_EQ(StatOf(loose).st_mode & 07777, 0600u) << folder.toStdString();
    }
}

TEST_F(FilePrivacyTest, AFileJustCreatedAtItsPathFollowsTheFolder)
{
    // The record file is opened at its final path, then given its rights.
    ScopedUmask mask(022);
    for (const QString &folder : {m_private, m_shared}) {
        QFile file(folder + QStringLiteral("/new.vmc"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::NewOnly));
        // The rights are applied through the open handle of a file created with NewOnly at its
        // final path, not through a temporary file.
        EXPECT_TRUE(SetFileAccess(file.handle(), file.fileName()));
        file.close();
        // The umask 022 would give 0644, so 0600 and 0660 can only come from the folder.
        EXPECT_EQ(StatOf(file.fileName()).st_mode & 07777, folder == m_private ? 0600u : 0660u);
    }
}

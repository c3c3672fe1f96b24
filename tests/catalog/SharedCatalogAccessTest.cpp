// Who may read and write catalog files: owner-only in the private folder,
// the group "users" in the shared folder, whatever the umask, through every
// rewrite of the index and keyword files and every move between the two
// folders; and other local users really working on shared catalogs.
#include "CatalogStoreSupport.h"
#include "FileAccessSupport.h"

#include "platform/AccessGrant.h"
#include "platform/SafeWrite.h"

#include <QProcess>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace TestSupport;

const char *const kExtensions[] = {".vmc", ".vmx", ".vmk"};

// The private folder is owner-only and the shared one is granted to the
// group, as the program makes them; the temporary folder above them can be
// passed by every user.
class SharedCatalogAccessTest : public CatalogStoreTest
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || UsersGroupId() == gid_t(-1))
            GTEST_SKIP() << "needs root and the group users to make a shared folder";
        CatalogStoreTest::SetUp();
        ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
        ASSERT_EQ(chmod(QFile::encodeName(Env.Private).constData(), 0700), 0);
        ASSERT_TRUE(AccessGrant::GrantGroupAccess(Env.Shared));
    }

    // Expects each of the catalog's files to have the mode (and, in the
    // shared folder, the group "users").
    void ExpectFiles(const QString &name, bool shared, mode_t mode)
    {
        const QString base = (shared ? Env.Shared : Env.Private) + name;
        for (const char *extension : kExtensions) {
            const struct stat st = StatOf(base + QLatin1String(extension));
            EXPECT_EQ(st.st_mode & 07777, mode) << (base + QLatin1String(extension)).toStdString();
            if (shared) {
                EXPECT_EQ(st.st_gid, UsersGroupId()) << (base + QLatin1String(extension)).toStdString();
            }
        }
    }
};

} // namespace

TEST_F(SharedCatalogAccessTest, NewCatalogFilesFollowTheirFolderThroughEveryRewrite)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        ScopedUmask scoped(mask);
        for (const bool shared : {true, false}) {
            const QString name = QStringLiteral("Team%1").arg(mask, 0, 8);
            {
                TCatalog catalog(name, shared);
                ASSERT_TRUE(catalog.Open()) << Env.Infos.join('\n').toStdString();
                // The keyword file is made here; both it and the index are
                // rewritten by each later change.
                ASSERT_GE(catalog.AddUrl("A", "http://a/", "", "alpha, team", 0), 0);
                ASSERT_GE(catalog.AddUrl("B", "http://b/", "", "beta", 0), 0);
                catalog.BeginUpdate();
                catalog.AddGroup("Folder", 0);
                catalog.AddUrl("C", "http://c/", "", "gamma", 0);
                ASSERT_TRUE(catalog.EndUpdate());
            }
            ExpectFiles(name, shared, shared ? 0660 : 0600);
        }
    }
}

TEST_F(SharedCatalogAccessTest, AWriteStoppedAnywhereLeavesNoFileWithOtherRights)
{
    // The rights are set before the first byte: whatever a crash leaves
    // behind in the shared folder is the group's, and nobody else's.
    ScopedUmask scoped(022);
    bool crashed = true;
    for (int target = 1; crashed; ++target) {
        const QString name = QStringLiteral("Crash%1").arg(target);
        {
            SetWriteFaultPlan(target, true);
            TCatalog catalog(name, true);
            if (catalog.Open()) {
                catalog.AddUrl("A", "http://a/", "", "alpha, team", 0);
                catalog.AddUrl("B", "http://b/", "", "beta", 0);
            }
            crashed = WriteCrashHappened();
            SetWriteFaultPlan(0);
        }
        for (const QString &file : QDir(Env.Shared).entryList({name + QStringLiteral(".*")}, QDir::Files)) {
            const struct stat st = StatOf(Env.Shared + file);
            EXPECT_EQ(st.st_mode & 07777, 0660u) << file.toStdString();
            EXPECT_EQ(st.st_gid, UsersGroupId()) << file.toStdString();
        }
        ASSERT_LT(target, 100);
    }
}

TEST_F(SharedCatalogAccessTest, ACatalogMovedIntoTheSharedFolderIsTheGroupsAndBackTheOwnersAlone)
{
    // Across a file system as well, where the files are copied.
    QTemporaryDir other(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    for (const bool acrossFileSystems : {false, true}) {
        if (acrossFileSystems) {
            if (!other.isValid() || StatOf(other.path()).st_dev == StatOf(Env.Shared).st_dev)
                continue;
            Env.Private = other.path() + QStringLiteral("/private/");
            ASSERT_TRUE(QDir().mkpath(Env.Private));
            ASSERT_EQ(chmod(QFile::encodeName(Env.Private).constData(), 0700), 0);
        }
        const QString name = acrossFileSystems ? QStringLiteral("Far") : QStringLiteral("Near");
        {
            auto catalog = Make(name);
            ASSERT_GE(catalog->AddUrl("A", "http://a/", "", "kept", 0), 0);
        }
        ExpectFiles(name, false, 0600);

        auto catalog = Make(name);
        ASSERT_TRUE(catalog->SetShared(name, true)) << Env.Errors.join('\n').toStdString();
        ExpectFiles(name, true, 0660);
        ASSERT_GE(catalog->AddUrl("B", "http://b/", "", "shared, kept", 0), 0);
        ExpectFiles(name, true, 0660);

        ASSERT_TRUE(catalog->SetShared(name, false)) << Env.Errors.join('\n').toStdString();
        ExpectFiles(name, false, 0600);
        EXPECT_EQ(catalog->ChildCount(0), 2);
    }
}

// ------------------------------------------------------- other local users

namespace {

struct TLocalUser
{
    QByteArray Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// The groups the user is in, its primary group included.
std::vector<gid_t> GroupsOf(const char *name, gid_t primary)
{
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(name, primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name, primary, groups.data(), &count) < 0)
            return {};
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

bool InUsersGroup(const passwd &pw)
{
    const std::vector<gid_t> groups = GroupsOf(pw.pw_name, pw.pw_gid);
    return std::find(groups.begin(), groups.end(), UsersGroupId()) != groups.end();
}

// A local user of this name in the group "users" with a primary group of
// its own: made when missing and kept for later runs.
std::optional<TLocalUser> LocalUser(const char *name, QString &problem)
{
    if (!getpwnam(name)) {
        QProcess::execute(QStringLiteral("useradd"),
                          {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                           QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                           QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--user-group"),
                           QStringLiteral("--groups"), QLatin1String(AccessGrant::UsersGroup),
                           QLatin1String(name)});
    }
    const passwd *pw = getpwnam(name);
    if (!pw) {
        problem = QStringLiteral("cannot make the local user %1").arg(QLatin1String(name));
        return std::nullopt;
    }
    if (!InUsersGroup(*pw)) {
        QProcess::execute(QStringLiteral("usermod"), {QStringLiteral("--append"), QStringLiteral("--groups"),
                                                      QLatin1String(AccessGrant::UsersGroup), QLatin1String(name)});
        pw = getpwnam(name);
        if (!pw || !InUsersGroup(*pw)) {
            problem = QStringLiteral("cannot put %1 into the group users").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    return TLocalUser{QByteArray(name), pw->pw_uid, pw->pw_gid};
}

// Runs the probe in a child process as the user (its own groups, no root
// rights left) under the umask; returns what the probe found wrong.
QString RunAs(const TLocalUser &user, mode_t mask, const std::function<QStringList()> &probe)
{
    std::vector<gid_t> groups = GroupsOf(user.Name.constData(), user.Gid);
    if (groups.empty())
        return QStringLiteral("cannot read the groups of ") + QString::fromLatin1(user.Name);
    groups.erase(std::remove(groups.begin(), groups.end(), user.Gid), groups.end());
    groups.insert(groups.begin(), user.Gid);
    return RunAsUser(user.Uid, groups, [&] {
        umask(mask);
        return probe();
    });
}

// Opens a shared catalog for writing and adds a bookmark; empty when that
// worked, else what went wrong.
QStringList AddToShared(TStoreTestEnvironment &env, const QString &name, const QByteArray &bookmark,
                        int expectedBefore)
{
    QStringList problems;
    env.Infos.clear();
    TCatalog catalog(name, true);
    if (!catalog.Open() || catalog.IsReadOnly() || !env.Infos.isEmpty()) {
        problems << name + QStringLiteral(" could not be opened for writing: ") + env.Infos.join(QLatin1Char(' '));
        return problems;
    }
    if (expectedBefore >= 0 && catalog.ChildCount(0) != expectedBefore)
        problems << name + QStringLiteral(" holds %1 entries, not %2").arg(catalog.ChildCount(0)).arg(expectedBefore);
    if (catalog.AddUrl(bookmark, "http://" + bookmark + "/", "", "team, " + bookmark, 0) < 0)
        problems << name + QStringLiteral(" took no entry: ") + env.Errors.join(QLatin1Char(' '));
    return problems;
}

// Creates a catalog in the shared folder with one entry (or, with
// `privateFirst`, in the private folder and then moves it there).
QStringList CreateShared(TStoreTestEnvironment &env, const QString &name, bool privateFirst = false)
{
    QStringList problems;
    TCatalog catalog(name, !privateFirst);
    if (!catalog.Open() || catalog.IsReadOnly()) {
        problems << QStringLiteral("new catalog ") + name + QStringLiteral(" could not be opened");
        return problems;
    }
    if (catalog.AddUrl("first", "http://first/", "", "first", 0) < 0)
        problems << QStringLiteral("new catalog ") + name + QStringLiteral(" took no entry");
    if (privateFirst && !catalog.SetShared(name, true))
        problems << name + QStringLiteral(" could not be moved to the shared folder: ") + env.Errors.join(QLatin1Char(' '));
    return problems;
}

} // namespace

TEST_F(SharedCatalogAccessTest, OtherLocalUsersCreateChangeAndDeleteSharedCatalogs)
{
    QString problem;
    const auto ann = LocalUser("velmora-test-a", problem);
    const auto bob = ann ? LocalUser("velmora-test-b", problem) : std::nullopt;
    if (!ann || !bob)
        GTEST_SKIP() << problem.toStdString();
    // Each has a private folder of its own.
    const QString annPrivate = Dir.path() + QStringLiteral("/ann/");
    const QString bobPrivate = Dir.path() + QStringLiteral("/bob/");
    for (const auto &[folder, user] : {std::pair{annPrivate, *ann}, std::pair{bobPrivate, *bob}}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(chown(QFile::encodeName(folder).constData(), user.Uid, user.Gid), 0);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }

    // Ann, with a strict umask, makes two shared catalogs and moves a private one in.
    Env.Private = annPrivate;
    QString problems = RunAs(*ann, 077, [this] {
        return CreateShared(Env, QStringLiteral("Alpha")) + CreateShared(Env, QStringLiteral("Beta"))
             + CreateShared(Env, QStringLiteral("Moved"), true);
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    // Bob, with the usual umask, changes both, makes one and deletes Ann's Beta.
    Env.Private = bobPrivate;
    problems = RunAs(*bob, 022, [this] {
        QStringList found = AddToShared(Env, QStringLiteral("Alpha"), "bob", 1)
                          + AddToShared(Env, QStringLiteral("Moved"), "bob", 1)
                          + CreateShared(Env, QStringLiteral("Gamma"));
        DeleteCatalogFiles(QStringLiteral("Beta"), true);
        for (const char *extension : kExtensions) {
            if (QFileInfo::exists(Env.Shared + QStringLiteral("Beta") + QLatin1String(extension)))
                found << QStringLiteral("Beta") + QLatin1String(extension) + QStringLiteral(" is still there");
        }
        return found;
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    // Ann changes Bob's catalog and Alpha once more, now that Bob rewrote its files.
    Env.Private = annPrivate;
    problems = RunAs(*ann, 022, [this] {
        return AddToShared(Env, QStringLiteral("Gamma"), "ann", 1) + AddToShared(Env, QStringLiteral("Alpha"), "ann", 2);
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    for (const QString &name : {QStringLiteral("Alpha"), QStringLiteral("Moved"), QStringLiteral("Gamma")})
        ExpectFiles(name, true, 0660);
    auto alpha = std::make_unique<TCatalog>(QStringLiteral("Alpha"), true);
    ASSERT_TRUE(alpha->Open());
    EXPECT_EQ(alpha->ChildCount(0), 3);
}

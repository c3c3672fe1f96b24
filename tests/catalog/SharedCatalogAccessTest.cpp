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

// Runs the probe in a child process as the user (its own groups, no root
// rights left) under the umask; returns what the probe found wrong.
QString RunAs(const TLocalUser &user, mode_t mask, const std::function<QStringList()> &probe)
{
    const std::vector<gid_t> groups = PrimaryFirst(user);
    if (groups.size() < 2)
        return QStringLiteral("cannot read the groups of ") + QString::fromLatin1(user.Name);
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

namespace {

// A process of another user that holds a shared catalog open for writing
// (the writer's lock) and adds a bookmark to it on each "add" until told to
// quit; its answers come back over a pipe.
class TWriterProcess
{
public:
    TWriterProcess(const TLocalUser &user, const QString &catalog)
    {
        const std::vector<gid_t> groups = PrimaryFirst(user);
        int commands[2];
        int answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0)
            return;
        Pid = fork();
        if (Pid == 0) {
            close(commands[1]);
            close(answers[0]);
            alarm(60);
            char answer = 'F';
            if (setgroups(groups.size(), groups.data()) == 0 && setgid(user.Gid) == 0 && setuid(user.Uid) == 0) {
                auto writer = std::make_unique<TCatalog>(catalog, true);
                answer = writer->Open() && !writer->IsReadOnly() ? 'R' : 'F';
                int added = 0;
                for (char command = 0; write(answers[1], &answer, 1) == 1 && read(commands[0], &command, 1) == 1 &&
                                       command == 'a';) {
                    const QByteArray name = "From writer " + QByteArray::number(++added);
                    answer = writer->AddUrl(name, "http://writer.example/", "", "", 0) >= 0 ? 'k' : 'f';
                }
                writer.reset();
            }
            _exit(0);
        }
        close(commands[0]);
        close(answers[1]);
        Commands = commands[1];
        Answers = answers[0];
    }
    ~TWriterProcess() { Quit(); }

    pid_t Id() const { return Pid; }
    // 'R' once the catalog is open for writing, 'F' when it is not.
    char Ready() { return Answer(); }
    // 'k' when the bookmark was added.
    char Add()
    {
        const char command = 'a';
        return write(Commands, &command, 1) == 1 ? Answer() : 0;
    }
    // Ends the process and waits until it has (its lock goes with it): its
    // end of the answers closes. Also from a process forked off this one.
    void Quit()
    {
        if (Pid <= 0)
            return;
        // It may have ended already (told so by a process forked off this one).
        struct sigaction ignore {};
        struct sigaction before {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before);
        const char command = 'q';
        const bool told = write(Commands, &command, 1) == 1;
        sigaction(SIGPIPE, &before, nullptr);
        if (told)
            for (char rest = 0; read(Answers, &rest, 1) > 0;) {
            }
        close(Commands);
        close(Answers);
        if (getpid() == Parent)
            waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

private:
    char Answer()
    {
        char answer = 0;
        return read(Answers, &answer, 1) == 1 ? answer : 0;
    }
    pid_t Pid = -1;
    const pid_t Parent = getpid();
    int Commands = -1;
    int Answers = -1;
};

// The names of the root's children.
QStringList RootNames(TCatalog &catalog)
{
    QStringList names;
    for (int i = 0; i < catalog.ChildCount(0); ++i) {
        TBaseRec rec;
        if (catalog.ReadBaseRec(catalog.GetChild(0, i), rec))
            names << QString::fromUtf8(rec.Name);
    }
    return names;
}

// Ann and Bob, two local users in the group "users" (made when missing).
class SharedCatalogTwoUsersTest : public SharedCatalogAccessTest
{
protected:
    void SetUp() override
    {
        SharedCatalogAccessTest::SetUp();
        if (IsSkipped())
            return;
        QString problem;
        const auto users = TwoLocalUsers(problem);
        if (!users)
            GTEST_SKIP() << problem.toStdString();
        std::tie(Ann, Bob) = *users;
    }
    TLocalUser Ann;
    TLocalUser Bob;
};

} // namespace

// Bob opens a shared catalog while Ann's program writes it: he is told it is
// in use and by whom (not to ask for access rights), reads Ann's commits as
// they come, and once Ann's program has ended his next change makes it
// writable, with everything Ann wrote.
TEST_F(SharedCatalogTwoUsersTest, CatalogInUseByAnotherUserBecomesWritableWhenReleased)
{
    const QString name = QStringLiteral("Team Links");
    QString problems = RunAs(Ann, 022, [&] { return CreateShared(Env, name); });
    ASSERT_TRUE(problems.isEmpty()) << problems.toStdString();

    TWriterProcess annWindow(Ann, name);
    ASSERT_EQ(annWindow.Ready(), 'R');
    const pid_t annPid = annWindow.Id();
    problems = RunAs(Bob, 022, [&] {
        QStringList found;
        Env.Infos.clear();
        Env.Errors.clear();
        TCatalog catalog(name, true);
        if (!catalog.Open())
            return QStringList{QStringLiteral("not opened: ") + Env.Infos.join(QLatin1Char(' '))};
        const QString told = QStringLiteral("Catalog Team Links is in use by another window or user (user "
                                            "velmora-test-a, process %1), so it is opened read-only. It can be "
                                            "changed once it is closed there.")
                                 .arg(annPid);
        if (Env.Infos != QStringList{told})
            found << QStringLiteral("told: ") + Env.Infos.join(QLatin1Char('|'));
        if (!catalog.IsReadOnly() || !catalog.IsReadOnlyWhileInUse())
            found << QStringLiteral("not read-only while in use");
        if (catalog.TryBecomeWritable())
            found << QStringLiteral("writable while Ann's program holds it");
        if (catalog.AddUrl("Bob early", "http://bob.example/", "", "", 0) >= 0)
            found << QStringLiteral("a change while Ann's program holds it");
        if (Env.Errors != QStringList{QStringLiteral("Catalog Team Links is opened read-only. The change has not been "
                                                     "saved.")})
            found << QStringLiteral("errors: ") + Env.Errors.join(QLatin1Char('|'));
        if (annWindow.Add() != 'k')
            found << QStringLiteral("Ann could not add");
        catalog.FollowCommits();
        if (RootNames(catalog) != QStringList{QStringLiteral("first"), QStringLiteral("From writer 1")})
            found << QStringLiteral("read while held: ") + RootNames(catalog).join(QLatin1Char(','));

        if (annWindow.Add() != 'k')
            found << QStringLiteral("Ann could not add again");
        annWindow.Quit();
        Env.Infos.clear();
        Env.Errors.clear();
        if (catalog.AddUrl("Bob later", "http://bob.example/", "", "", 0) < 0)
            found << QStringLiteral("no change after Ann's program ended: ") + Env.Errors.join(QLatin1Char('|'));
        if (catalog.IsReadOnly() || catalog.IsReadOnlyWhileInUse())
            found << QStringLiteral("still read-only");
        const QStringList expected{QStringLiteral("first"), QStringLiteral("From writer 1"),
                                   QStringLiteral("From writer 2"), QStringLiteral("Bob later")};
        if (RootNames(catalog) != expected)
            found << QStringLiteral("after: ") + RootNames(catalog).join(QLatin1Char(','));
        if (!Env.Infos.isEmpty() || !Env.Errors.isEmpty())
            found << QStringLiteral("said: ") + (Env.Infos + Env.Errors).join(QLatin1Char('|'));
        // Now Bob's is the writer's lock.
        Env.Infos.clear();
        TCatalog second(name, true);
        if (!second.Open() || !second.IsReadOnly() ||
            !Env.Infos.value(0).contains(QStringLiteral("(another window of this program)")))
            found << QStringLiteral("second open: ") + Env.Infos.join(QLatin1Char('|'));
        return found;
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    auto team = std::make_unique<TCatalog>(name, true);
    ASSERT_TRUE(team->Open());
    EXPECT_FALSE(team->IsReadOnly());
    EXPECT_EQ(RootNames(*team).size(), 4);
}

// A catalog this user may not write keeps the message about access rights,
// and waiting does not make it writable.
TEST_F(SharedCatalogTwoUsersTest, CatalogWithoutTheRightToWriteKeepsThePermissionMessage)
{
    const QString name = QStringLiteral("Ann Only");
    QString problems = RunAs(Ann, 022, [&] { return CreateShared(Env, name); });
    ASSERT_TRUE(problems.isEmpty()) << problems.toStdString();
    ASSERT_EQ(chmod(QFile::encodeName(Env.Shared + name + QStringLiteral(".vmc")).constData(), 0644), 0);

    // Whether Ann's program has it open or not.
    for (const bool held : {false, true}) {
        std::unique_ptr<TWriterProcess> annWindow;
        if (held) {
            annWindow = std::make_unique<TWriterProcess>(Ann, name);
            ASSERT_EQ(annWindow->Ready(), 'R');
        }
        problems = RunAs(Bob, 022, [&] {
            QStringList found;
            Env.Infos.clear();
            TCatalog catalog(name, true);
            if (!catalog.Open() || !catalog.IsReadOnly())
                found << QStringLiteral("not opened read-only");
            if (Env.Infos != QStringList{QStringLiteral("Catalog Ann Only can only be opened read-only. Please ask "
                                                        "your administrator if you need higher access right for this "
                                                        "catalog")})
                found << QStringLiteral("told: ") + Env.Infos.join(QLatin1Char('|'));
            if (catalog.IsReadOnlyWhileInUse() || catalog.TryBecomeWritable())
                found << QStringLiteral("taken as in use");
            return found;
        });
        EXPECT_TRUE(problems.isEmpty()) << held << ' ' << problems.toStdString();
    }
}

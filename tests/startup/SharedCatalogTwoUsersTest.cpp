// Two local users' programs on one shared catalog, each a process of its own
// user: Bob's window opens the catalog while Ann's has it open for writing.
// He is told it is in use and by whom (never to ask for access rights), his
// window says read-only where the catalog's name shows, Ann's commits show
// in his window while he only waits, and once Ann's program has ended his
// window is writable (on its own, or with his first change) with the marks
// gone, his edit is saved and the tree is as it was.
#include "StartupFixture.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "FileAccessSupport.h"
#include "platform/AccessGrant.h"

#include <grp.h>
#include <sys/stat.h>

namespace {

using namespace TestSupport;

const QString kCatalog = QStringLiteral("Team Links");

class SharedCatalogTwoUsersTest : public StartupTest
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || UsersGroupId() == gid_t(-1))
            GTEST_SKIP() << "needs root and the group users";
        QString problem;
        const auto users = TwoLocalUsers(problem);
        if (!users)
            GTEST_SKIP() << problem.toStdString();
        std::tie(Ann, Bob) = *users;
        ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(SharedFolder()));
        ASSERT_TRUE(AccessGrant::GrantGroupAccess(SharedFolder()));
    }

    QString SharedFolder() const { return Dir.filePath(QStringLiteral("shared/Velmora Shared/")); }

    // The settings, data and runtime folders of the user's own, in the
    // fixture's folder; the shared root is everyone's.
    QProcessEnvironment EnvironmentOf(const TLocalUser &user) const
    {
        const QString home = Dir.filePath(QString::fromLatin1(user.Name));
        QProcessEnvironment env = Env;
        env.insert(QStringLiteral("VELMORA_USER_CONFIG"), home + QStringLiteral("/user/Velmora.conf"));
        env.insert(QStringLiteral("VELMORA_MACHINE_CONFIG"), home + QStringLiteral("/machine/Velmora.conf"));
        env.insert(QStringLiteral("VELMORA_AUTOSTART_DIR"), home + QStringLiteral("/autostart"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("HOME"), home);
        for (const char *folder : {"", "/user", "/machine", "/autostart", "/data", "/config", "/runtime"}) {
            const QByteArray path = QFile::encodeName(home + QLatin1String(folder));
            EXPECT_TRUE(QDir().mkpath(QFile::decodeName(path)));
            EXPECT_EQ(chown(path.constData(), user.Uid, user.Gid), 0);
            EXPECT_EQ(chmod(path.constData(), 0700), 0);
        }
        return env;
    }

    // The window of the catalog in a process of the user.
    void StartWindow(QProcess &probe, const TLocalUser &user) const
    {
        const std::vector<gid_t> groups = PrimaryFirst(user);
        probe.setProcessEnvironment(EnvironmentOf(user));
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.setChildProcessModifier([groups, user] {
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.Gid) != 0 || setuid(user.Uid) != 0)
                _exit(126);
            umask(022);
        });
        probe.start(QStringLiteral(VELMORA_FOLLOW_PROBE), {kCatalog});
        ASSERT_TRUE(probe.waitForStarted(10000));
    }

    // The probe's answer of one line.
    static QString Ask(QProcess &probe, const QString &command)
    {
        probe.write((command + QLatin1Char('\n')).toUtf8());
        return ReadLine(probe);
    }

    // The probe's answer of lines up to "end".
    static QStringList AskLines(QProcess &probe, const QString &command)
    {
        probe.write((command + QLatin1Char('\n')).toUtf8());
        QStringList lines;
        for (QString line = ReadLine(probe); line != QLatin1String("end") && !line.isNull(); line = ReadLine(probe))
            lines << line;
        return lines;
    }

    static void Quit(QProcess &probe)
    {
        probe.write("quit\n");
        ASSERT_TRUE(probe.waitForFinished(15000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
    }

    // How Bob's window comes to write once Ann's program has ended: his
    // edit of the description, a New Bookmark (the follow timer stopped for
    // both, so the change itself finds the catalog free), or waiting with
    // the tree focused in his active window.
    enum class TWayBack { Described, NewBookmark, OnItsOwn };
    void WritableOnceTheFirstHasGone(TWayBack way);

    TLocalUser Ann;
    TLocalUser Bob;
};

void SharedCatalogTwoUsersTest::WritableOnceTheFirstHasGone(TWayBack way)
{
    // Ann makes the catalog: a folder with an entry, and an entry at the top.
    const QString made = RunAsUser(Ann.Uid, PrimaryFirst(Ann), [this] {
        TDefaultCatalogEnvironment environment;
        environment.Shared = SharedFolder();
        environment.Private = Dir.filePath(QStringLiteral("nowhere/"));
        SetCatalogEnvironment(&environment);
        QStringList problems;
        {
            TCatalog catalog(kCatalog, true);
            const int32_t folder = catalog.Open() ? catalog.AddGroup("Projects", 0) : -1;
            if (folder < 0 || catalog.AddUrl("Plan", "http://plan.example/", "the plan", "", folder) < 0 ||
                catalog.AddUrl("Welcome", "http://welcome.example/", "", "", 0) < 0)
                problems << QStringLiteral("the catalog was not made: ") + environment.Messages.join(QLatin1Char('|'));
        }
        SetCatalogEnvironment(nullptr);
        return problems;
    });
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();

    QProcess annWindow;
    StartWindow(annWindow, Ann);
    ASSERT_EQ(ReadLine(annWindow), QStringLiteral("ready"));
    QProcess bobWindow;
    StartWindow(bobWindow, Bob);
    ASSERT_EQ(ReadLine(bobWindow), QStringLiteral("ready read-only"));

    // Told who has it, and marked read-only where its name shows.
    EXPECT_EQ(AskLines(bobWindow, QStringLiteral("told")),
              QStringList{QStringLiteral("box: Catalog Team Links is in use by another window or user (user "
                                         "velmora-test-a, process %1), so it is opened read-only. It can be changed "
                                         "once it is closed there.")
                              .arg(annWindow.processId())});
    const QString marked = kCatalog + QStringLiteral(" (read-only)");
    EXPECT_EQ(AskLines(bobWindow, QStringLiteral("marks")),
              (QStringList{QStringLiteral("title: Velmora - ") + marked, QStringLiteral("chooser: ") + marked,
                           QStringLiteral("list: ") + marked}));
    ASSERT_EQ(Ask(bobWindow, QStringLiteral("select Plan")), QStringLiteral("selected"));
    const QString refused = Ask(bobWindow, QStringLiteral("describe Bob's plan"));
    EXPECT_EQ(refused, QStringLiteral("refused: Catalog Team Links is opened read-only. The change has not been "
                                      "saved."));
    AskLines(bobWindow, QStringLiteral("told"));
    // Bob clicks the entry in his window, as a user does.
    ASSERT_EQ(Ask(bobWindow, QStringLiteral("click Plan")), QStringLiteral("clicked"));

    // Ann's commit reaches Bob's window while it only waits.
    ASSERT_EQ(Ask(annWindow, QStringLiteral("add From Ann")), QStringLiteral("added"));
    const QString appeared = Ask(bobWindow, QStringLiteral("wait-node From Ann"));
    EXPECT_TRUE(appeared.startsWith(QStringLiteral("yes "))) << appeared.toStdString();
    RecordProperty("FollowMs", appeared.mid(4).toStdString());

    // Ann's program ends; Bob's window is writable, the marks gone with it
    // (right after his change), and his edit is saved.
    if (way != TWayBack::OnItsOwn) {
        ASSERT_EQ(Ask(bobWindow, QStringLiteral("hold-follow")), QStringLiteral("held"));
    }
    Quit(annWindow);
    switch (way) {
    case TWayBack::Described:
        EXPECT_EQ(Ask(bobWindow, QStringLiteral("describe Bob's plan")), QStringLiteral("saved"));
        break;
    case TWayBack::NewBookmark:
        // At the top level, as Bob's page was made by hand.
        ASSERT_EQ(Ask(bobWindow, QStringLiteral("select Welcome")), QStringLiteral("selected"));
        EXPECT_EQ(Ask(bobWindow, QStringLiteral("new-bookmark Bob's page")), QStringLiteral("added"));
        break;
    case TWayBack::OnItsOwn:
        EXPECT_EQ(Ask(bobWindow, QStringLiteral("wait-title Velmora")).left(3), QStringLiteral("yes"));
        break;
    }
    EXPECT_EQ(AskLines(bobWindow, QStringLiteral("marks")),
              (QStringList{QStringLiteral("title: Velmora"), QStringLiteral("chooser: ") + kCatalog,
                           QStringLiteral("list: ") + kCatalog}));
    if (way != TWayBack::Described) {
        ASSERT_EQ(Ask(bobWindow, QStringLiteral("select Plan")), QStringLiteral("selected"));
        EXPECT_EQ(Ask(bobWindow, QStringLiteral("describe Bob's plan")), QStringLiteral("saved"));
    }
    QStringList tree{kCatalog + QStringLiteral(" [open]"), QStringLiteral("  Projects [open]"),
                     QStringLiteral("    Plan"), QStringLiteral("  From Ann"), QStringLiteral("  Welcome"),
                     QStringLiteral("details: Bob's plan")};
    if (way == TWayBack::NewBookmark)
        tree.insert(3, QStringLiteral("  Bob's page"));
    EXPECT_EQ(AskLines(bobWindow, QStringLiteral("show")), tree);
    EXPECT_TRUE(AskLines(bobWindow, QStringLiteral("told")).isEmpty());
    Quit(bobWindow);

    // On disk: Ann's entry and Bob's description.
    TDefaultCatalogEnvironment environment;
    environment.Shared = SharedFolder();
    SetCatalogEnvironment(&environment);
    {
        TCatalog catalog(kCatalog, true);
        ASSERT_TRUE(catalog.Open());
        EXPECT_FALSE(catalog.IsReadOnly());
        const int32_t folder = catalog.GetChild(0, 0);
        TUrl plan;
        ASSERT_TRUE(catalog.ReadUrl(catalog.GetChild(folder, 0), plan));
        EXPECT_EQ(plan.Description, QByteArray("Bob's plan"));
        EXPECT_EQ(catalog.ChildCount(0), way == TWayBack::NewBookmark ? 4 : 3);
    }
    SetCatalogEnvironment(nullptr);
}

} // namespace

TEST_F(SharedCatalogTwoUsersTest, TheSecondUserSeesWhoWritesFollowsAndWritesOnceTheFirstHasGone)
{
    WritableOnceTheFirstHasGone(TWayBack::Described);
}

TEST_F(SharedCatalogTwoUsersTest, TheSecondUsersNewBookmarkOnceTheFirstHasGoneTakesTheMarksAway)
{
    WritableOnceTheFirstHasGone(TWayBack::NewBookmark);
}

TEST_F(SharedCatalogTwoUsersTest, TheSecondUsersWindowBecomesWritableOnItsOwnWithTheTreeFocused)
{
    WritableOnceTheFirstHasGone(TWayBack::OnItsOwn);
}

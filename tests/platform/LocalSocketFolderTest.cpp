// The folder of the local sockets when another user got there first: a
// folder, a link or a socket that another user made at the place of the
// fallback folder is never used or removed, the program says why, and a
// sender that follows the documented example does not hand its message to
// the other user's socket. The other user is played by a child process that
// switches to "nobody" (root only).
#include "Instance.h"
#include "IpcQueue.h"
#include "QueueSender.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::ScopedEnv;

constexpr uid_t kOther = 65534; // nobody
const char kQueueName[] = "VelmoraAddBookmark";

// What the other user puts in place.
enum class Plant {
    OwnFolder,        // a folder of its own at the fallback path, mode 0700
    OwnOpenFolder,    // the same, open to everybody (0777)
    LinkToOwnFolder,  // a link at the fallback path to a folder of its own
    IntoOpenFolder,   // its sockets in a folder of ours that is open to others
    IntoPrivateFolder // its sockets in a folder of ours, made private afterwards
};

// The other user's process: makes what the plan says, listens on a queue
// socket and a channel socket in it, counts the connections and bytes it
// gets and answers each with -1. Only system calls run in the child.
class OtherUser
{
public:
    OtherUser(Plant plant, const QString &folder, const QString &elsewhere)
    {
        const QByteArray folderName = QFile::encodeName(folder);
        const QByteArray elsewhereName = QFile::encodeName(elsewhere);
        const bool link = plant == Plant::LinkToOwnFolder;
        const QByteArray socketFolder = link ? elsewhereName : folderName;
        const QByteArray queue = socketFolder + '/' + kQueueName;
        const QByteArray channel = socketFolder + "/GibojinUzw!-" + QByteArray::number(geteuid());
        const bool makesFolder = plant == Plant::OwnFolder || plant == Plant::OwnOpenFolder || link;
        const mode_t mode = plant == Plant::OwnOpenFolder ? 0777 : 0700;
        sockaddr_un addresses[2] {};
        for (int i = 0; i < 2; ++i) {
            const QByteArray &path = i == 0 ? queue : channel;
            addresses[i].sun_family = AF_UNIX;
            std::memcpy(addresses[i].sun_path, path.constData(), size_t(path.size()));
        }
        int ready[2], stop[2], result[2];
        if (pipe(ready) != 0 || pipe(stop) != 0 || pipe(result) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(stop[1]);
            close(result[0]);
            if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0)
                _exit(2);
            if (makesFolder) {
                const char *made = link ? elsewhereName.constData() : folderName.constData();
                if (mkdir(made, mode) != 0 || chmod(made, mode) != 0)
                    _exit(3);
                if (link && symlink(elsewhereName.constData(), folderName.constData()) != 0)
                    _exit(4);
            }
            int listening[2];
            for (int i = 0; i < 2; ++i) {
                listening[i] = socket(AF_UNIX, SOCK_STREAM, 0);
                if (bind(listening[i], reinterpret_cast<sockaddr *>(&addresses[i]), sizeof addresses[i]) != 0 ||
                    chmod(addresses[i].sun_path, 0777) != 0 || listen(listening[i], 8) != 0)
                    _exit(5);
            }
            [[maybe_unused]] ssize_t w = write(ready[1], "R", 1);
            int counts[2] = {0, 0}; // connections, bytes
            for (;;) {
                pollfd fds[3] = {{stop[0], POLLIN, 0}, {listening[0], POLLIN, 0}, {listening[1], POLLIN, 0}};
                if (poll(fds, 3, -1) < 0 && errno != EINTR)
                    break;
                if (fds[0].revents)
                    break;
                for (int i = 1; i < 3; ++i) {
                    if (!(fds[i].revents & POLLIN))
                        continue;
                    const int fd = accept(listening[i - 1], nullptr, nullptr);
                    if (fd < 0)
                        continue;
                    ++counts[0];
                    char buffer[4096];
                    pollfd in {fd, POLLIN, 0};
                    while (poll(&in, 1, 300) > 0) {
                        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                        if (n <= 0)
                            break;
                        counts[1] += int(n);
                    }
                    const char answer[4] = {'\xff', '\xff', '\xff', '\xff'};
                    [[maybe_unused]] ssize_t a = send(fd, answer, 4, MSG_NOSIGNAL);
                    close(fd);
                }
            }
            w = write(result[1], counts, sizeof counts);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        close(result[1]);
        m_stop = stop[1];
        m_result = result[0];
        char byte = 0;
        m_ready = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~OtherUser() { Finish(); }

    bool Ready() const { return m_ready; }
    QString QueueSocket(const QString &folder) const { return folder + QLatin1Char('/') + QLatin1String(kQueueName); }

    // Ends the process; what it got: connections and bytes.
    void Finish()
    {
        if (m_pid <= 0)
            return;
        close(m_stop);
        int counts[2] = {-1, -1};
        if (read(m_result, counts, sizeof counts) == ssize_t(sizeof counts)) {
            Connections = counts[0];
            Bytes = counts[1];
        }
        close(m_result);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int Connections = -1;
    int Bytes = -1;

private:
    pid_t m_pid = -1;
    int m_stop = -1;
    int m_result = -1;
    bool m_ready = false;
};

// The sender of docs/ADD-BOOKMARK-QUEUE.md, run as it stands there.
struct DocumentedSender
{
    int ExitCode = -1;
    QString Output;
};

QString DocumentedExample()
{
    const QString doc = QString::fromUtf8(
        TestSupport::ReadFile(QStringLiteral(VELMORA_SOURCE_DIR "/docs/ADD-BOOKMARK-QUEUE.md")));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("## Example\\s*```sh\\n(.*?)\\n```"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(doc);
    return match.hasMatch() ? match.captured(1) : QString();
}

DocumentedSender RunDocumentedSender()
{
    DocumentedSender result;
    QProcess shell;
    shell.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), DocumentedExample()});
    if (!shell.waitForFinished(20000)) {
        shell.kill();
        shell.waitForFinished();
        return result;
    }
    result.ExitCode = shell.exitCode();
    result.Output = QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
    return result;
}

bool Exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A queue of this test that answers every message with -1.
TIpcQueue MakeQueue()
{
    TIpcQueue::TOptions options;
    options.MessageSize = 2572;
    options.MaxThreads = 2;
    options.MaxWaiting = 16;
    const QString name = QLatin1String(kQueueName);
    return TIpcQueue(name, TIpcQueue::PathFor(name),
                     [](const QString &, const char *, uint32_t, char *answer, uint32_t length) {
                         std::memset(answer, 0xff, length);
                         return true;
                     },
                     options);
}

class LocalSocketFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "playing another user needs root";
        ASSERT_TRUE(m_dir.isValid());
        // A temporary folder as /tmp is: everybody's, sticky.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 01777), 0);
        m_hasPython = !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
        ASSERT_FALSE(DocumentedExample().isEmpty());
    }

    QString Fallback() const { return m_dir.path() + QStringLiteral("/velmora-%1").arg(geteuid()); }

    QTemporaryDir m_dir;
    ScopedEnv m_tmp {"TMPDIR", QFile::encodeName(m_dir.path())};
    ScopedEnv m_runtime {"XDG_RUNTIME_DIR", QByteArray()};
    ScopedEnv m_suffix {Instance::SuffixVariable, QByteArray()};
    bool m_hasPython = false;
};

} // namespace

TEST_F(LocalSocketFolderTest, AnotherUsersFolderOrSocketIsNeverUsedNorRemoved)
{
    const struct
    {
        const char *What;
        Plant How;
    } cases[] = {
        {"another user's folder", Plant::OwnFolder},
        {"another user's folder open to all", Plant::OwnOpenFolder},
        {"a link to another user's folder", Plant::LinkToOwnFolder},
        {"our folder open to others, holding another user's sockets", Plant::IntoOpenFolder},
        {"our private folder holding another user's sockets", Plant::IntoPrivateFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const QString folder = Fallback();
        const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere");
        QFile::remove(folder); // a link (not what it points to)
        QDir(folder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        const bool intoOurs = c.How == Plant::IntoOpenFolder || c.How == Plant::IntoPrivateFolder;
        if (intoOurs) {
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        OtherUser other(c.How, folder, elsewhere);
        ASSERT_TRUE(other.Ready());
        if (c.How == Plant::IntoPrivateFolder) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
        const QString planted = other.QueueSocket(c.How == Plant::LinkToOwnFolder ? elsewhere : folder);
        const QString plantedChannel = QFileInfo(planted).absolutePath() + QLatin1Char('/') + Instance::ChannelName();

        // The program refuses and says why.
        QString problem;
        const QString runtime = Instance::RuntimeFolder(&problem);
        const QString queuePath = TIpcQueue::PathFor(QLatin1String(kQueueName));
        const QString told = Instance::LocalSocketProblem({Instance::ChannelPath(), queuePath});
        if (c.How == Plant::IntoPrivateFolder) {
            EXPECT_EQ(runtime, folder); // the folder itself is ours alone
            EXPECT_TRUE(told.contains(QStringLiteral("belongs to another user"))) << qPrintable(told);
        } else {
            EXPECT_TRUE(runtime.isEmpty()) << qPrintable(runtime);
            EXPECT_TRUE(problem.contains(folder)) << qPrintable(problem);
            EXPECT_EQ(told, problem);
        }
        EXPECT_TRUE(told.contains(QStringLiteral("Bookmarks sent by other programs cannot be received")));

        // Neither the queue nor the channel starts there, and nothing of
        // the other user's goes.
        TIpcQueue queue = MakeQueue();
        EXPECT_FALSE(queue.Start());
        InstanceServer server;
        EXPECT_FALSE(server.Listen(Instance::ChannelPath(), true));
        InstanceClient client;
        EXPECT_FALSE(client.Connect(Instance::ChannelPath(), 300));
        InstanceMarker marker;
        EXPECT_NE(marker.Open(), InstanceMarker::Exists);
        marker.Close();
        for (const QString &path : {folder, planted, plantedChannel})
            EXPECT_TRUE(Exists(path)) << qPrintable(path);

        // The documented sender does not send to it either.
        if (m_hasPython) {
            const DocumentedSender sender = RunDocumentedSender();
            EXPECT_NE(sender.ExitCode, 0) << qPrintable(sender.Output);
            EXPECT_TRUE(sender.Output.startsWith(QStringLiteral("not sent:"))) << qPrintable(sender.Output);
        }
        other.Finish();
        EXPECT_EQ(other.Bytes, 0) << "the other user's socket got the message";
        // Where the folder is refused nobody even connects; in a folder of
        // ours the peer's user id stops the senders before their first byte.
        if (c.How != Plant::IntoPrivateFolder) {
            EXPECT_EQ(other.Connections, 0);
        }
    }
}

// XDG_RUNTIME_DIR naming a folder that is not the user's own is passed
// over for the private fallback, which is made owner-only whatever the
// umask; the queue and the documented sender meet there.
TEST_F(LocalSocketFolderTest, AForeignRuntimeFolderGivesWayToThePrivateFallback)
{
    const QString foreign = m_dir.path() + QStringLiteral("/foreign-runtime");
    OtherUser other(Plant::OwnFolder, foreign, QString());
    ASSERT_TRUE(other.Ready());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(foreign));

    const mode_t mask = ::umask(0);
    QString problem;
    const QString folder = Instance::RuntimeFolder(&problem);
    ::umask(mask);
    EXPECT_EQ(folder, Fallback());
    EXPECT_TRUE(problem.isEmpty()) << qPrintable(problem);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_TRUE(Instance::LocalSocketProblem({Instance::ChannelPath()}).isEmpty());

    TIpcQueue queue = MakeQueue();
    ASSERT_TRUE(queue.Start());
    if (m_hasPython) {
        const DocumentedSender sender = RunDocumentedSender();
        EXPECT_EQ(sender.ExitCode, 0) << qPrintable(sender.Output);
        EXPECT_EQ(sender.Output, QStringLiteral("-1"));
    }
    queue.Stop();
    other.Finish();
    EXPECT_EQ(other.Connections, 0);
    EXPECT_TRUE(Exists(foreign));
}

// A leftover socket file is replaced only when it is the user's own: one
// another user left behind (nobody listening) stays where it is.
TEST_F(LocalSocketFolderTest, AnotherUsersLeftoverSocketIsNotReplaced)
{
    const QString folder = Instance::RuntimeFolder();
    ASSERT_EQ(folder, Fallback());
    const QString queuePath = TIpcQueue::PathFor(QLatin1String(kQueueName));
    const QString channelPath = Instance::ChannelPath();
    for (const QString &path : {queuePath, channelPath})
        ASSERT_TRUE(LeaveSocketOf(path, kOther)) << qPrintable(path);
    TIpcQueue queue = MakeQueue();
    EXPECT_FALSE(queue.Start());
    InstanceServer server;
    EXPECT_FALSE(server.Listen(channelPath, true));
    for (const QString &path : {queuePath, channelPath}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << qPrintable(path);
        EXPECT_EQ(info.st_uid, kOther);
    }
    EXPECT_TRUE(Instance::LocalSocketProblem({queuePath}).contains(queuePath));
    EXPECT_TRUE(Instance::LocalSocketProblem({channelPath}).contains(channelPath));

    // The user's own leftover is taken over as before.
    for (const QString &path : {queuePath, channelPath})
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), geteuid(), getegid()), 0);
    EXPECT_TRUE(queue.Start());
    EXPECT_TRUE(server.Listen(channelPath, true));
}

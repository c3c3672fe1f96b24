/*
 * Tests the single-instance machinery: the 12-byte message form, the per-user channel and marker
 * names, the InstanceMarker lock file, and an InstanceServer and InstanceClient talking over a
 * local socket at a given path. The server is given a handler that sees each whole message and, by
 * returning true, fills in an answer that goes back on the same connection. Server and client run
 * in this one thread, so every answer arrives only while a test spins the event loop
 * (QSignalSpy::wait, qWait or QTRY). The last test floods the channel while descriptors run out
 * and deletes its socket file, then checks that the channel still answers.
 */
#include "Instance.h"
#include "TestSupport.h"
#include "LocalListener.h"

#include <QDir>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <cstring>
#include <unistd.h>

#include <vector>

TEST(Instance, MessagesAreTwelveLittleEndianBytes)
{
    const Instance::Message message {2, 0x0102030405060708LL};
    const QByteArray bytes = Instance::Encode(message);
    // Worked bytes: WParam 2 is written as four little-endian bytes "02000000", then LParam
    // 0x0102030405060708 as eight bytes in reverse order, "0807060504030201", 12 bytes in all.
    EXPECT_EQ(bytes.toHex(), QByteArray("020000000807060504030201"));

    Instance::Message back;
    ASSERT_TRUE(Instance::Decode(bytes, back));
    EXPECT_EQ(back.WParam, 2);
    EXPECT_EQ(back.LParam, 0x0102030405060708LL);

    // Negative values must keep their sign through the round trip.
    ASSERT_TRUE(Instance::Decode(Instance::Encode({-1, -2}), back));
    EXPECT_EQ(back.WParam, -1);
    EXPECT_EQ(back.LParam, -2);

    // Sizes just below, just above and far below 12 are all refused, and the output message keeps
    // its old values.
    for (const int size : {0, 11, 13}) {
        Instance::Message untouched {7, 8};
        EXPECT_FALSE(Instance::Decode(QByteArray(size, '\1'), untouched)) << size;
        EXPECT_EQ(untouched.WParam, 7);
    }
}

TEST(Instance, NamesCarryTheUserAndASafeSuffix)
{
    const QByteArray old = qgetenv(Instance::SuffixVariable);
    qputenv(Instance::SuffixVariable, "-t1/../x y");
    // The suffix "-t1/../x y" loses its slashes and its space but keeps its dots, giving "-t1..xy"
    // after the prefix and the effective user id.
    const QString expected = QStringLiteral("GibojinUzw!-%1-t1..xy").arg(geteuid());
    EXPECT_EQ(Instance::ChannelName(), expected);
    EXPECT_TRUE(Instance::ChannelPath().endsWith(QLatin1Char('/') + expected));
    EXPECT_TRUE(Instance::MarkerPath().endsWith(QLatin1Char('/') + expected + QStringLiteral(".lock")));
    // Puts the variable back so later tests build the names they expect.
    qputenv(Instance::SuffixVariable, old);
}

TEST(Instance, MarkerIsHeldByOneHolderAtATime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/marker.lock");

    InstanceMarker first(path);
    InstanceMarker second(path);
    EXPECT_EQ(first.Open(), InstanceMarker::Created);
    EXPECT_TRUE(first.Held());
    // Opening a marker this object already holds reports Created again, not Exists.
    EXPECT_EQ(first.Open(), InstanceMarker::Created);  // opening again keeps it
    EXPECT_EQ(second.Open(), InstanceMarker::Exists);
    EXPECT_FALSE(second.Held());
    first.Close();
    // Close deletes the file itself, which lets the second holder create it anew.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(second.Open(), InstanceMarker::Created);

    InstanceMarker nowhere(dir.path() + QStringLiteral("/missing/marker.lock"));
    // A missing parent folder gives Failed, which is kept apart from a marker held by someone
    // else.
    EXPECT_EQ(nowhere.Open(), InstanceMarker::Failed);
}

namespace {

class InstanceChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.path() + QStringLiteral("/channel");
        // The handler records every message but answers only WParam 1, with {2, LParam + 1};
        // returning false sends nothing back.
        m_server.SetHandler([this](const Instance::Message &in, Instance::Message &out) {
            m_received.push_back(in);
            if (in.WParam != 1)
                return false;
            out = Instance::Message {2, in.LParam + 1};
            return true;
        });
    }

    QTemporaryDir m_dir;
    QString m_path;
    InstanceServer m_server;
    std::vector<Instance::Message> m_received;
};

} // namespace

TEST_F(InstanceChannel, MessageIsAnsweredOnTheSameConnection)
{
    ASSERT_TRUE(m_server.Listen(m_path, true));
    EXPECT_TRUE(m_server.IsListening());
    // Only this user may reach the socket.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No group or other permission bits may be set on the socket.
    EXPECT_EQ(st.st_mode & (S_IRWXG | S_IRWXO), 0u);

    InstanceClient client;
    QSignalSpy answered(&client, &InstanceClient::Answered);
    ASSERT_TRUE(client.Connect(m_path, 1000));
    ASSERT_TRUE(client.Send({1, 41}));
    ASSERT_TRUE(answered.wait(5000));
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].WParam, 1);
    EXPECT_EQ(m_received[0].LParam, 41);
    EXPECT_TRUE(client.HasAnswer());
    EXPECT_EQ(client.Answer().WParam, 2);
    EXPECT_EQ(client.Answer().LParam, 42);
    // The Answered signal carries the answer's WParam and LParam as its two arguments.
    EXPECT_EQ(answered.at(0).at(0).toInt(), 2);
    EXPECT_EQ(answered.at(0).at(1).toLongLong(), 42);
}

TEST_F(InstanceChannel, UnansweredMessageLeavesTheClientWaiting)
{
    ASSERT_TRUE(m_server.Listen(m_path, true));
    InstanceClient client;
    QSignalSpy answered(&client, &InstanceClient::Answered);
    ASSERT_TRUE(client.Connect(m_path, 1000));
    ASSERT_TRUE(client.Send({3, 0}));
    // The 300 ms wait only shows that no answer comes; the handler returning false left the client
    // without one.
    EXPECT_FALSE(answered.wait(300));
    EXPECT_EQ(m_received.size(), 1u);
    EXPECT_FALSE(client.HasAnswer());
}

TEST_F(InstanceChannel, AHandlerThatWaitsOutlivingItsConnectionWritesNothing)
{
    // The handler runs a loop of its own (a modal prompt), during which the
    // new instance gives up and its connection goes; then it answers.
    std::unique_ptr<InstanceClient> client = std::make_unique<InstanceClient>();
    // The handler's own loop destroys the client after 50 ms and quits at 500 ms, so the answer is
    // written after its connection is gone.
    m_server.SetHandler([&client](const Instance::Message &, Instance::Message &out) {
        QEventLoop prompt;
        QTimer::singleShot(50, &prompt, [&client] { client.reset(); });
        QTimer::singleShot(500, &prompt, &QEventLoop::quit);
        prompt.exec();
        out = Instance::Message {2, 7};
        return true;
    });
    ASSERT_TRUE(m_server.Listen(m_path, true));
    ASSERT_TRUE(client->Connect(m_path, 1000));
    ASSERT_TRUE(client->Send({1, 0}));
    QTRY_VERIFY_WITH_TIMEOUT(!client, 5000);
    // 800 ms outlasts the handler's 500 ms loop, so the late answer has been dealt with before the
    // next client connects.
    QTest::qWait(800);

    // The channel still answers the next start.
    m_server.SetHandler([](const Instance::Message &, Instance::Message &out) {
        out = Instance::Message {2, 8};
        return true;
    });
    InstanceClient next;
    QSignalSpy answered(&next, &InstanceClient::Answered);
    ASSERT_TRUE(next.Connect(m_path, 1000));
    ASSERT_TRUE(next.Send({1, 0}));
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_EQ(next.Answer().LParam, 8);
}

TEST_F(InstanceChannel, SplitAndTruncatedMessages)
{
    ASSERT_TRUE(m_server.Listen(m_path, true));
    const QByteArray bytes = Instance::Encode({1, 9});

    QLocalSocket raw;
    raw.connectToServer(m_path);
    ASSERT_TRUE(raw.waitForConnected(1000));
    // Only 5 of the 12 bytes go first; the handler must not run until the remaining 7 arrive.
    raw.write(bytes.left(5));
    raw.flush();
    QTest::qWait(50);
    EXPECT_TRUE(m_received.empty());
    QSignalSpy readable(&raw, &QLocalSocket::readyRead);
    raw.write(bytes.mid(5));
    raw.flush();
    ASSERT_TRUE(readable.wait(5000));
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].LParam, 9);
    Instance::Message answer;
    // The answer comes back on this raw socket: LParam 9 + 1 = 10.
    ASSERT_TRUE(Instance::Decode(raw.read(Instance::MessageSize), answer));
    EXPECT_EQ(answer.LParam, 10);

    // A peer that sends part of a message and goes away changes nothing.
    QLocalSocket partial;
    partial.connectToServer(m_path);
    ASSERT_TRUE(partial.waitForConnected(1000));
    // Three bytes and a disconnect make no whole message, so the handler never runs and the server
    // keeps listening.
    partial.write("abc");
    partial.flush();
    partial.disconnectFromServer();
    QTest::qWait(100);
    EXPECT_EQ(m_received.size(), 1u);
    EXPECT_TRUE(m_server.IsListening());
}

TEST_F(InstanceChannel, LeftoverSocketFileIsReplacedOnlyWhenAsked)
{
    {
        QFile leftover(m_path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    // With replacement off, the plain file at the path makes Listen fail and stays in place; with
    // it on, Listen takes the path over.
    EXPECT_FALSE(m_server.Listen(m_path, false));
    EXPECT_TRUE(QFile::exists(m_path));
    EXPECT_TRUE(m_server.Listen(m_path, true));

    InstanceClient client;
    EXPECT_TRUE(client.Connect(m_path, 1000));
}

TEST(Instance, ConnectingToNobodyGivesUpAfterTheTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InstanceClient client;
    QElapsedTimer timer;
    timer.start();
    // Nothing listens at this path, yet at least 150 ms pass, so Connect keeps trying until its
    // time-out runs out rather than failing at once.
    EXPECT_FALSE(client.Connect(dir.path() + QStringLiteral("/nobody"), 200));
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(client.Send({1, 0}));
    EXPECT_FALSE(client.WaitForAnswer(10));
    QLocalSocket unconnected;
    // A socket that never connected has no peer whose user could be checked.
    EXPECT_FALSE(Instance::PeerIsSameUser(unconnected));
}

namespace {

[[maybe_unused]] int OpenDescriptorCount()
{
    // Counts the entries under /proc/self/fd, which lists the open descriptors on Linux.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Connects from a child process, holds the connections for a moment and
// closes them all.
[[maybe_unused]] pid_t HoldConnectionsInChild(const QString &path, int count)
{
    const QByteArray name = QFile::encodeName(path);
    // The parent gets the child's pid back; only the child goes on to open the connections.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The child inherits the lowered soft limit, so it raises it to the hard limit to hold its
    // many sockets.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        // Non-blocking sockets, so a connect to a full backlog fails at once instead of hanging
        // the child.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            sockets.push_back(fd);
    }
    usleep(500 * 1000);
    for (const int fd : sockets)
        close(fd);
    // _exit leaves the child without running the cleanup inherited from the parent process.
    _exit(0);
}

// The server runs in this thread, so the answer arrives through the loop.
bool ChannelAnswers(const QString &path)
{
    InstanceClient client;
    QSignalSpy answered(&client, &InstanceClient::Answered);
    // The handler here echoes LParam, so a working channel gives back 42.
    return client.Connect(path, 2000) && client.Send({1, 42}) && answered.wait(3000)
        && client.Answer().LParam == 42;
}

} // namespace

TEST(Instance, ChannelSurvivesRunningOutOfDescriptorsAndALostSocketFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/channel");
    InstanceServer server;
    server.SetHandler([](const Instance::Message &received, Instance::Message &answer) {
        answer = {2, received.LParam};
        return true;
    });
    ASSERT_TRUE(server.Listen(path, false));
    // A short check interval, so the recovery waited for below fits within the tests' time-outs.
    server.Listener()->SetCheckInterval(50);
    ASSERT_TRUE(ChannelAnswers(path));

#ifndef __SANITIZE_ADDRESS__
    // Accepts fail for want of descriptors while a peer floods the channel.
    // (Not under the sanitizers: their own checks need a free descriptor
    // and report every member call as bad while none is left.)
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // The soft limit sits only four above the descriptors already open, so the server's accepts
    // soon fail for want of descriptors.
    low.rlim_cur = rlim_t(OpenDescriptorCount() + 4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const pid_t child = HoldConnectionsInChild(path, 100);
    ASSERT_GT(child, 0);
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    // waitpid with WNOHANG does not block, and qWait spins the loop so the server keeps accepting;
    // the loop gives up after 10 s.
    while (waitpid(child, &status, WNOHANG) == 0 && timer.elapsed() < 10000)
        QTest::qWait(20);
    // Gives the server time to handle the closed connections before the limit goes back up.
    QTest::qWait(300);
    // Restored before the checks, since ChannelAnswers needs descriptors of its own.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);

    EXPECT_TRUE(server.IsListening());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(ChannelAnswers(path));
#endif

    // A socket file removed from under the running instance comes back.
    ASSERT_TRUE(QFile::remove(path));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 3000);
    EXPECT_TRUE(ChannelAnswers(path));
    // The socket made again still has no read permission for group or others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

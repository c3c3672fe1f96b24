// The inter-process queue with real sender processes (forked children that
// speak the wire form with plain socket calls): whole, short, oversized and
// empty messages, senders that hang or leave early, the thread and waiting
// limits, and senders of another user.
#include "QueueSender.h"
#include "platform/IpcQueue.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMessageSize = 2572;

QByteArray Message(char fill, int size = kMessageSize)
{
    return QByteArray(size, fill);
}

class IpcQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // Starts a queue whose handler records each message and answers -1
    // (all but a message of 'n's, which it declines).
    std::unique_ptr<TIpcQueue> Start(TIpcQueue::TOptions options = {}, int handlerMs = 0)
    {
        if (options.MessageSize == 0)
            options.MessageSize = kMessageSize;
        auto queue = std::make_unique<TIpcQueue>(
            QStringLiteral("Test"), Path(),
            [this, handlerMs](const QString &name, const char *message, uint32_t length, char *answer,
                              uint32_t answerLength) {
                const int now = ++Running;
                int seen = MaxRunning.load();
                while (now > seen && !MaxRunning.compare_exchange_weak(seen, now)) {
                }
                if (handlerMs)
                    QThread::msleep(handlerMs);
                EXPECT_EQ(name, QStringLiteral("Test"));
                EXPECT_EQ(answerLength, 4u);
                std::memset(answer, 0xFF, 4);
                {
                    std::lock_guard<std::mutex> guard(Lock);
                    Received.push_back({QByteArray(message, kMessageSize), length});
                }
                --Running;
                // A message of 'n's is declined: no answer.
                return message[0] != 'n';
            },
            options);
        EXPECT_TRUE(queue->Start());
        return queue;
    }

    QString Path() const { return Dir.filePath(QStringLiteral("q")); }

    struct Got
    {
        QByteArray Bytes; // the whole buffer the handler saw
        uint32_t Length;
    };
    std::vector<Got> TakeReceived()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Received;
    }

    QTemporaryDir Dir;
    std::mutex Lock;
    std::vector<Got> Received;
    std::atomic<int> Running {0};
    std::atomic<int> MaxRunning {0};
};

} // namespace

// How the queue reads what a sender writes: a whole message, a short one
// (read as far as it goes, the rest NUL), an oversized one (cut to size), a
// sender that leaves right after writing, one that writes nothing; and a
// message the handler declines, which gets no answer.
TEST_F(IpcQueueTest, EachConnectionGivesAtMostOneMessage)
{
    TIpcQueue::TOptions options;
    options.ReadTimeoutMs = 300;
    auto queue = Start(options);
    struct Case
    {
        const char *name;
        SenderPlan plan;
        bool handled;
        uint32_t length;
        int answerBytes;
    };
    const Case cases[] = {
        {"whole", {Message('a'), 0, false}, true, kMessageSize, 4},
        {"short, sender waits for the answer", {Message('b', 100), 0, false}, true, 100, 4},
        {"oversized", {Message('c', 5000), 0, false}, true, kMessageSize, 4},
        {"short, sender closes", {Message('d', 10), 0, true}, true, 10, 0},
        {"declined by the handler: closed without an answer", {Message('n'), 0, false}, true, kMessageSize, 0},
        {"nothing, sender closes", {QByteArray(), 0, true}, false, 0, 0},
        {"nothing, sender hangs past the time-out", {QByteArray(), 600, false}, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(Lock);
            Received.clear();
        }
        Sender sender(Path(), c.plan);
        EXPECT_EQ(sender.Wait(), c.answerBytes);
        if (c.answerBytes == 4) {
            EXPECT_EQ(sender.Answer, -1);
        }
        // A sender that left is handled after it has gone.
        QElapsedTimer timer;
        timer.start();
        while (c.handled && TakeReceived().empty() && timer.elapsed() < 3000)
            QThread::msleep(5);
        const auto got = TakeReceived();
        ASSERT_EQ(got.size(), c.handled ? 1u : 0u);
        if (!c.handled)
            continue;
        EXPECT_EQ(got[0].Length, c.length);
        const QByteArray expected = c.plan.Bytes.left(int(c.length)) + QByteArray(kMessageSize - int(c.length), '\0');
        EXPECT_EQ(got[0].Bytes, expected);
    }
}

// Senders that connect and hang hold up neither the others nor a worker:
// more of them than there are workers, and a whole message still passes at
// once.
TEST_F(IpcQueueTest, HungSendersBlockNobody)
{
    TIpcQueue::TOptions options;
    options.MaxThreads = 2;
    options.ReadTimeoutMs = 3000;
    auto queue = Start(options);
    std::vector<std::unique_ptr<Sender>> hung;
    for (int i = 0; i < 8; ++i)
        hung.push_back(std::make_unique<Sender>(Path(), SenderPlan{Message('h', 5), 2000, false}));
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    Sender sender(Path(), {Message('x'), 0, false});
    EXPECT_EQ(sender.Wait(), 4);
    EXPECT_LT(timer.elapsed(), 1000);
    const auto got = TakeReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Bytes, Message('x'));
    queue->Stop(); // the hung ones are dropped
    for (auto &h : hung)
        EXPECT_EQ(h->Wait(), 0);
}

// Many senders at once: each message handled exactly once and answered, by
// no more workers at a time than allowed, with a small waiting limit too.
TEST_F(IpcQueueTest, FloodIsHandledOnceEachWithinTheLimits)
{
    TIpcQueue::TOptions options;
    options.MaxThreads = 3;
    options.MaxWaiting = 5;
    auto queue = Start(options, 10);
    std::vector<std::unique_ptr<Sender>> senders;
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes = Message('\0');
        const QByteArray tag = "msg" + QByteArray::number(i);
        bytes.replace(0, tag.size(), tag);
        senders.push_back(std::make_unique<Sender>(Path(), SenderPlan{bytes, 0, false}));
    }
    for (auto &s : senders) {
        EXPECT_EQ(s->Wait(), 4);
        EXPECT_EQ(s->Answer, -1);
    }
    const auto got = TakeReceived();
    std::vector<QByteArray> tags;
    for (const Got &g : got)
        tags.push_back(QByteArray(g.Bytes.constData()));
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(std::unique(tags.begin(), tags.end()), tags.end());
    EXPECT_EQ(tags.size(), 40u);
    EXPECT_EQ(MaxRunning.load(), 3);
}

// A connection that ends without a byte gives its waiting place back at
// once: with one place, three such senders in a row, and a real message
// after them is still answered (long before the read time-out).
TEST_F(IpcQueueTest, EmptyConnectionsGiveTheirPlaceBack)
{
    TIpcQueue::TOptions options;
    options.MaxWaiting = 1;
    options.ReadTimeoutMs = 30000;
    auto queue = Start(options);
    for (int i = 0; i < 3; ++i) {
        Sender empty(Path(), {QByteArray(), 0, true});
        EXPECT_EQ(empty.Wait(), 0);
    }
    Sender real(Path(), {Message('r'), 0, false});
    if (!real.Finished(5000)) {
        real.Kill();
        FAIL() << "the message after the empty connections got no answer";
    }
    EXPECT_EQ(real.AnswerBytes, 4);
    const auto got = TakeReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Bytes, Message('r'));
}

// A queue removes the socket file it made and no other: when its file was
// replaced by a newer queue's, stopping the old queue leaves the newer one
// reachable.
TEST_F(IpcQueueTest, StopRemovesOnlyItsOwnSocketFile)
{
    auto older = Start();
    ASSERT_EQ(unlink(QFile::encodeName(Path()).constData()), 0);
    auto newer = Start();
    ASSERT_TRUE(newer->Running());
    older->Stop();
    ASSERT_TRUE(QFileInfo::exists(Path())) << "the newer queue's socket file was removed";
    Sender sender(Path(), {Message('b'), 0, false});
    EXPECT_EQ(sender.Wait(), 4);
    newer->Stop();
    EXPECT_FALSE(QFileInfo::exists(Path()));
}

TEST_F(IpcQueueTest, SocketIsOwnerOnlyAndReplacedOnlyWhenLeftOver)
{
    {
        auto queue = Start();
        struct stat info {};
        ASSERT_EQ(lstat(QFile::encodeName(Path()).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A second queue at the same place does not take over a live one.
        TIpcQueue::TOptions options;
        options.MessageSize = kMessageSize;
        TIpcQueue other(QStringLiteral("Test"), Path(), [](auto &&...) { return true; }, options);
        EXPECT_FALSE(other.Start());
        Sender sender(Path(), {Message('a'), 0, false});
        EXPECT_EQ(sender.Wait(), 4);
        queue->Stop();
        EXPECT_FALSE(QFileInfo::exists(Path()));
    }
    // A socket file left by a program that ended is replaced; any other
    // file is not.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(Path()).constData());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(fd);
        auto queue = Start();
        EXPECT_TRUE(queue->Running());
        Sender sender(Path(), {Message('a'), 0, false});
        EXPECT_EQ(sender.Wait(), 4);
    }
    QFile plain(Path());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    TIpcQueue::TOptions options;
    options.MessageSize = kMessageSize;
    TIpcQueue queue(QStringLiteral("Test"), Path(), [](auto &&...) { return true; }, options);
    EXPECT_FALSE(queue.Start());
    EXPECT_TRUE(QFileInfo(Path()).isFile());
}

// A live queue whose senders wait in a full backlog is still recognised at
// once by a second queue that tries the same path: the probe does not wait
// for a place in the backlog.
TEST_F(IpcQueueTest, StartBesideAFullQueueAnswersAtOnce)
{
    constexpr int kFillers = 4200; // more than the largest listen backlog here
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(kFillers + 512)) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(kFillers + 512))
            GTEST_SKIP() << "too few descriptors to fill a backlog";
        limit.rlim_cur = rlim_t(kFillers + 512);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    TIpcQueue::TOptions options;
    options.MaxThreads = 1;
    options.MaxWaiting = 1;
    auto queue = Start(options, 2000);
    Sender held(Path(), {Message('h'), 0, false}); // in the handler for 2 s
    ASSERT_TRUE(QTest::qWaitFor([this] { return Running.load() == 1; }, 2000));

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, QFile::encodeName(Path()).constData());
    std::vector<int> fillers;
    for (int i = 0; i < kFillers; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
    }
    ASSERT_LT(int(fillers.size()), kFillers) << "the backlog never filled";

    TIpcQueue::TOptions otherOptions;
    otherOptions.MessageSize = kMessageSize;
    TIpcQueue other(QStringLiteral("Test"), Path(), [](auto &&...) { return true; }, otherOptions);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(other.Start());
    EXPECT_LT(timer.elapsed(), 1000);
    for (int fd : fillers)
        close(fd);
    EXPECT_EQ(held.Wait(), 4);
}

// A sender running as another user is refused even where the file system
// would let it connect: no call, no answer.
TEST_F(IpcQueueTest, SenderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    auto queue = Start();
    // Let the other user reach the socket, so that only the credential check
    // stands in the way.
    ASSERT_EQ(chmod(QFile::encodeName(Dir.path()).constData(), 0777), 0);
    ASSERT_EQ(chmod(QFile::encodeName(Path()).constData(), 0666), 0);
    Sender stranger(Path(), {Message('s'), 0, false, 65534});
    EXPECT_EQ(stranger.Wait(), 0); // connected, then closed without an answer
    Sender own(Path(), {Message('o'), 0, false});
    EXPECT_EQ(own.Wait(), 4);
    const auto got = TakeReceived();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Bytes, Message('o'));
}

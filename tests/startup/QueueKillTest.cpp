// The add-bookmark queue of the real program killed in the middle of a
// flood: sender threads send bookmarks as fast as they are answered, the
// program is killed (SIGKILL) at a random moment, and every bookmark whose
// sender got its answer must be in the catalog's files, which must be
// sound. Several rounds on the same catalog, each starting the program
// again on what the last kill left; in the last the session ends (SIGTERM)
// during the flood, and the program ends cleanly with senders waiting.
#include "StartupFixture.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "Index.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kMessageSize = 2572;
constexpr int kUrlOffset = 0;
constexpr int kTitleOffset = 261;
constexpr const char *kCatalog = "Velmora Favorites";

QByteArray Message(const QByteArray &url)
{
    QByteArray bytes(kMessageSize, '\0');
    std::memcpy(bytes.data() + kUrlOffset, url.constData(), size_t(url.size()));
    std::memcpy(bytes.data() + kTitleOffset, url.constData() + 7, size_t(url.size() - 7));
    return bytes;
}

// A connected socket to the queue, or -1 when nobody listens there.
int Connect(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One message over the wire: the answer bytes read (4 for an answer), 0
// when the connection closed without one, -1 when nobody listens.
int SendOne(const QString &path, const QByteArray &message, int32_t &answer)
{
    const int fd = Connect(path);
    if (fd < 0)
        return -1;
    // A stuck program must not hang the test.
    timeval timeout {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    size_t done = 0;
    while (done < size_t(message.size())) {
        const ssize_t n = send(fd, message.constData() + done, size_t(message.size()) - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    char bytes[8];
    int got = 0;
    for (;;) {
        const ssize_t n = recv(fd, bytes + got, sizeof bytes - size_t(got), 0);
        if (n <= 0)
            break;
        got += int(n);
    }
    close(fd);
    if (got >= 4)
        std::memcpy(&answer, bytes, 4);
    return got;
}

class QueueKillTest : public StartupTest
{
protected:
    QueueKillTest()
    {
        Environment.Private = PrivateFolder();
        Environment.Shared = Dir.filePath(QStringLiteral("shared/"));
        SetCatalogEnvironment(&Environment);
    }
    ~QueueKillTest() override { SetCatalogEnvironment(nullptr); }

    QString QueuePath() const
    {
        return RuntimeFolder() + QStringLiteral("/VelmoraAddBookmark") + Env.value(QStringLiteral("VELMORA_INSTANCE_SUFFIX"));
    }

    // Waits until the program's queue takes connections.
    bool WaitForQueue() const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            const int fd = Connect(QueuePath());
            if (fd >= 0) {
                close(fd);
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    // The addresses of every bookmark in the catalog's files, after checking
    // that its tree is sound: every folder lists only live ids the index
    // holds, none of them twice, and every listed record reads.
    void ReadCatalog(QSet<QByteArray> &addresses)
    {
        TCatalog catalog(QString::fromLatin1(kCatalog), false);
        ASSERT_TRUE(catalog.OpenForReading()) << qPrintable(Environment.Messages.join(QLatin1Char('\n')));
        ASSERT_TRUE(catalog.Index);
        const int32_t count = catalog.Index->Count();
        QHash<int32_t, int32_t> listedBy;
        std::vector<int32_t> folders {0};
        while (!folders.empty()) {
            const int32_t folderId = folders.back();
            folders.pop_back();
            TGroup folder;
            ASSERT_TRUE(catalog.ReadGroup(folderId, folder)) << "folder " << folderId;
            for (int32_t i = 0; i < folder.Children.count(); ++i) {
                const int32_t child = folder.Children.Get(i);
                ASSERT_TRUE(child > 0 && child < count) << "folder " << folderId << " lists " << child;
                ASSERT_FALSE(listedBy.contains(child))
                    << child << " is listed by " << listedBy.value(child) << " and by " << folderId;
                listedBy.insert(child, folderId);
                const int32_t type = catalog.GetRecType(child);
                ASSERT_NE(type, 0) << "folder " << folderId << " lists the deleted id " << child;
                if (type == 1 || type == 4) {
                    folders.push_back(child);
                } else {
                    TUrl url;
                    ASSERT_TRUE(catalog.ReadUrl(child, url)) << "record " << child;
                    addresses.insert(url.Url);
                }
            }
        }
    }

    TDefaultCatalogEnvironment Environment;
};

} // namespace

TEST_F(QueueKillTest, AnsweredBookmarksSurviveAKillDuringAFlood)
{
    constexpr int kRounds = 5; // the last one ends the session instead of killing
    constexpr int kSenders = 8;
    MakeSampleCatalogs();
    if (HasFatalFailure())
        return;
    TestSupport::WriteFile(UserFile(), TestSupport::ReadFile(UserFile()) + "TipOfTheDay=0\n");

    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    QSet<QByteArray> answered; // over all rounds
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool killed = round < kRounds - 1;
        QProcess program;
        Start(program);
        ASSERT_TRUE(WaitForQueue()) << "the program's queue did not come up";

        std::mutex lock;
        QSet<QByteArray> answeredNow;
        std::atomic<bool> stop {false};
        std::atomic<int> answers {0};
        std::atomic<int> wrongAnswers {0};
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s] {
                for (int i = 0; !stop.load(); ++i) {
                    const QByteArray url = "http://kill.example/r" + QByteArray::number(round) + "/s" +
                                           QByteArray::number(s) + "/" + QByteArray::number(i);
                    int32_t answer = 0;
                    const int got = SendOne(QueuePath(), Message(url), answer);
                    if (got < 0)
                        return; // the program has gone
                    if (got == 4 && answer == -1) {
                        std::lock_guard<std::mutex> guard(lock);
                        answeredNow.insert(url);
                        ++answers;
                    } else if (got != 0) {
                        ++wrongAnswers;
                    }
                }
            });
        // Ended somewhere in the flood, once bookmarks are being answered.
        QElapsedTimer timer;
        timer.start();
        while (answers.load() == 0 && timer.elapsed() < 20000)
            QThread::msleep(5);
        EXPECT_GT(answers.load(), 0) << "nothing was answered";
        if (killed) {
            QThread::msleep(std::uniform_int_distribution<int>(100, 1200)(random));
            ::kill(pid_t(program.processId()), SIGKILL);
            EXPECT_TRUE(program.waitForFinished(10000));
        } else {
            EndSession(program); // the flood goes on meanwhile
        }
        stop = true;
        for (std::thread &sender : senders)
            sender.join();
        EXPECT_EQ(wrongAnswers.load(), 0);
        answered.unite(answeredNow);

        QSet<QByteArray> stored;
        ReadCatalog(stored);
        if (HasFatalFailure())
            return;
        int missing = 0;
        for (const QByteArray &url : std::as_const(answered))
            missing += stored.contains(url) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "of " << answered.size() << " answered bookmarks (" << answeredNow.size()
                              << " in this round)";
    }
}

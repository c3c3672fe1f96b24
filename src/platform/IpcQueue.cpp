#include "IpcQueue.h"

#include "Instance.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// Descriptors kept free for the rest of the program when the number of
// waiting connections is bounded by the process's descriptor limit.
constexpr rlim_t kReservedDescriptors = 256;

// Lets the process hold the queue's connections: the soft descriptor limit
// is raised towards the hard one as far as needed. Returns how many
// connections can wait.
int ConnectionLimit(int wanted)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::min(wanted, 64);
    const rlim_t needed = rlim_t(wanted) + kReservedDescriptors + 1024;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(wanted) + 2 * kReservedDescriptors)
        return wanted;
    return int(std::max<rlim_t>(1, limit.rlim_cur / 2));
}

bool FillAddress(const QString &path, sockaddr_un &address, socklen_t &length)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(encoded.size()) + 1);
    return true;
}

// True when a live program accepts connections at the address.
bool SomeoneListens(const sockaddr_un &address, socklen_t length)
{
    // Without blocking: a live queue whose backlog is full (its senders wait)
    // answers EAGAIN at once instead of holding the caller up.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool live = connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 || errno != ECONNREFUSED;
    close(fd);
    return live;
}

} // namespace

struct TIpcQueue::TState
{
    QString Name;
    QString Path;
    THandler Handler;
    TOptions Options;
    int MaxWaiting = 0;

    int ListenFd = -1;
    int WakeFd = -1;
    dev_t SocketDevice = 0;
    ino_t SocketInode = 0;
    std::atomic<bool> Stopping {false};
    std::thread Listener;
    std::vector<std::thread> Workers;

    // A connection being read by the listener.
    struct TReading
    {
        int Fd = -1;
        QByteArray Bytes;
        TClock::time_point Deadline;
    };
    // A message read whole (or as far as it went), waiting for a worker.
    struct TMessage
    {
        int Fd = -1;
        QByteArray Bytes;
    };

    std::mutex Lock;
    std::condition_variable WorkReady;
    std::deque<TMessage> Work;
    // Accepted and not yet answered; the listener accepts no more beyond
    // MaxWaiting and polls again when a worker has finished one.
    std::atomic<int> Waiting {0};

    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(WakeFd, &one, sizeof one);
    }
    void Listen();
    void Work_();
    // Ends reading one connection: queued for a worker, or closed when it
    // sent nothing.
    void Finish(TReading &reading);
};

void TIpcQueue::TState::Finish(TReading &reading)
{
    if (reading.Bytes.isEmpty()) {
        close(reading.Fd);
        --Waiting;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(Lock);
        Work.push_back({reading.Fd, std::move(reading.Bytes)});
    }
    WorkReady.notify_one();
}

void TIpcQueue::TState::Listen()
{
    std::vector<TReading> reading;
    std::vector<pollfd> fds;
    const int messageSize = Options.MessageSize;
    while (!Stopping.load()) {
        fds.clear();
        fds.push_back({WakeFd, POLLIN, 0});
        const bool accepting = Waiting.load() < MaxWaiting;
        fds.push_back({accepting ? ListenFd : -1, POLLIN, 0});
        TClock::time_point next = TClock::time_point::max();
        for (const TReading &r : reading) {
            fds.push_back({r.Fd, POLLIN, 0});
            next = std::min(next, r.Deadline);
        }
        int timeout = -1;
        if (next != TClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - TClock::now()).count();
            timeout = int(std::clamp<long long>(left + 1, 0, 60000));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (Stopping.load())
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(WakeFd, &count, sizeof count);
        }

        // Reading: every connection as far as its bytes have come.
        const TClock::time_point now = TClock::now();
        std::vector<TReading> still;
        still.reserve(reading.size());
        for (size_t i = 0; i < reading.size(); ++i) {
            TReading &r = reading[i];
            bool done = false;
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t want = std::min<ssize_t>(sizeof buffer, messageSize - r.Bytes.size());
                const ssize_t got = recv(r.Fd, buffer, size_t(want), MSG_DONTWAIT);
                if (got > 0)
                    r.Bytes.append(buffer, int(got));
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    done = true; // the sender closed (or failed): as far as it went
                if (r.Bytes.size() >= messageSize)
                    done = true;
            }
            if (!done && now >= r.Deadline)
                done = true;
            if (done)
                Finish(r);
            else
                still.push_back(std::move(r));
        }
        reading.swap(still);

        // New connections, each checked for its user at once.
        if (accepting && (fds[1].revents & POLLIN)) {
            while (Waiting.load() < MaxWaiting) {
                const int fd = accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                if (!Instance::PeerIsSameUser(fd)) {
                    close(fd);
                    continue;
                }
                ++Waiting;
                TReading r;
                r.Fd = fd;
                r.Bytes.reserve(messageSize);
                r.Deadline = TClock::now() + std::chrono::milliseconds(Options.ReadTimeoutMs);
                reading.push_back(std::move(r));
            }
        }
    }
    for (TReading &r : reading) {
        close(r.Fd);
        --Waiting;
    }
}

void TIpcQueue::TState::Work_()
{
    std::vector<char> message(size_t(Options.MessageSize));
    std::vector<char> answer(size_t(Options.AnswerSize));
    for (;;) {
        TMessage item;
        {
            std::unique_lock<std::mutex> guard(Lock);
            WorkReady.wait(guard, [this] { return Stopping.load() || !Work.empty(); });
            if (Stopping.load())
                return;
            item = std::move(Work.front());
            Work.pop_front();
        }
        std::fill(message.begin(), message.end(), '\0');
        std::memcpy(message.data(), item.Bytes.constData(), size_t(item.Bytes.size()));
        std::fill(answer.begin(), answer.end(), '\0');
        if (Handler(Name, message.data(), uint32_t(item.Bytes.size()), answer.data(), uint32_t(answer.size()))) {
            // A fresh connection always has room for the small answer; a
            // sender that has gone simply does not get it.
            [[maybe_unused]] const ssize_t sent =
                send(item.Fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            shutdown(item.Fd, SHUT_WR);
        }
        close(item.Fd);
        if (Waiting.fetch_sub(1) == MaxWaiting)
            Wake(); // the listener accepts again
    }
}

TIpcQueue::TIpcQueue(const QString &name, const QString &path, THandler handler, const TOptions &options)
    : d(std::make_unique<TState>())
{
    d->Name = name;
    d->Path = path;
    d->Handler = std::move(handler);
    d->Options = options;
}

TIpcQueue::~TIpcQueue()
{
    Stop();
}

QString TIpcQueue::PathFor(const QString &name)
{
    const QString folder = Instance::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + Instance::Suffix();
}

bool TIpcQueue::Running() const
{
    return d->ListenFd >= 0;
}

bool TIpcQueue::Start()
{
    if (Running())
        return true;
    if (d->Options.MessageSize <= 0 || d->Options.AnswerSize < 0 || d->Options.MaxThreads <= 0 || !d->Handler)
        return false;
    sockaddr_un address;
    socklen_t length = 0;
    if (!FillAddress(d->Path, address, length))
        return false;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Owner-only from the moment the socket file exists.
    const mode_t oldMask = umask(0077);
    int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), length);
    if (bound != 0 && errno == EADDRINUSE && !SomeoneListens(address, length)) {
        // Left by a program of this user that has ended; only such a socket
        // is replaced, never another user's file.
        struct stat info {};
        if (lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid()) {
            unlink(address.sun_path);
            bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), length);
        }
    }
    umask(oldMask);
    struct stat info {};
    if (bound != 0 || chmod(address.sun_path, 0600) != 0 || lstat(address.sun_path, &info) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        if (bound == 0)
            unlink(address.sun_path);
        close(fd);
        return false;
    }
    d->SocketDevice = info.st_dev;
    d->SocketInode = info.st_ino;
    d->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->WakeFd < 0) {
        unlink(address.sun_path);
        close(fd);
        return false;
    }
    d->ListenFd = fd;
    d->MaxWaiting = ConnectionLimit(std::max(1, d->Options.MaxWaiting));
    d->Stopping = false;
    d->Listener = std::thread([state = d.get()] { state->Listen(); });
    for (int i = 0; i < d->Options.MaxThreads; ++i)
        d->Workers.emplace_back([state = d.get()] { state->Work_(); });
    return true;
}

void TIpcQueue::Stop()
{
    if (!Running())
        return;
    d->Stopping = true;
    d->Wake();
    {
        std::lock_guard<std::mutex> guard(d->Lock);
    }
    d->WorkReady.notify_all();
    if (d->Listener.joinable())
        d->Listener.join();
    for (std::thread &worker : d->Workers)
        worker.join();
    d->Workers.clear();
    for (const TState::TMessage &item : d->Work)
        close(item.Fd);
    d->Work.clear();
    d->Waiting = 0;

    // The socket file goes only while it is still the one made here. The
    // check runs while this queue's socket is still bound: its file's inode
    // stays taken, so a newer file at the path cannot carry the same number.
    const QByteArray path = QFile::encodeName(d->Path);
    struct stat info {};
    if (lstat(path.constData(), &info) == 0 && info.st_dev == d->SocketDevice && info.st_ino == d->SocketInode)
        unlink(path.constData());
    close(d->ListenFd);
    close(d->WakeFd);
    d->ListenFd = -1;
    d->WakeFd = -1;
}

// ---------------------------------------------------------------- by name

namespace {

std::mutex gQueuesLock;
QHash<QString, std::shared_ptr<TIpcQueue>> &Queues()
{
    static QHash<QString, std::shared_ptr<TIpcQueue>> queues;
    return queues;
}

} // namespace

bool CreateIpcQueue(const QString &name, TIpcQueue::THandler handler, int maxThreads, int maxWaiting,
                    int messageSize, int answerSize)
{
    std::lock_guard<std::mutex> guard(gQueuesLock);
    if (Queues().contains(name))
        return false;
    TIpcQueue::TOptions options;
    options.MaxThreads = maxThreads;
    options.MaxWaiting = maxWaiting;
    options.MessageSize = messageSize;
    options.AnswerSize = answerSize;
    auto queue = std::make_shared<TIpcQueue>(name, TIpcQueue::PathFor(name), std::move(handler), options);
    if (!queue->Start())
        return false;
    Queues().insert(name, std::move(queue));
    return true;
}

void DestroyIpcQueue(const QString &name)
{
    std::shared_ptr<TIpcQueue> queue;
    {
        std::lock_guard<std::mutex> guard(gQueuesLock);
        queue = Queues().take(name);
    }
    if (queue)
        queue->Stop();
}

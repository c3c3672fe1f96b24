/*
 * Keeps a Unix listening socket available for the whole run. Bind creates the socket under a
 * temporary name, makes it owner-only, starts listening, renames it onto the path and records the
 * file's device and inode. A socket notifier runs OnActivated, which moves every waiting
 * connection into m_pending and then emits NewConnection once. A periodic timer rebinds when the
 * file at the path no longer matches the recorded device and inode, and a single-shot timer
 * resumes accepting after a failed accept. Close removes the file only while it still matches.
 */
#include "LocalListener.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int Backlog = 64;
constexpr int DefaultCheckMs = 2000;

bool FillAddress(const QByteArray &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The memset leaves the rest of sun_path zero, so a path as long as sun_path is refused to
    // keep room for the terminating NUL rather than being cut short.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

} // namespace

TLocalListener::TLocalListener(QObject *parent)
    : QObject(parent)
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    // Runs RetryAfterFailureMs after a failed accept: it re-enables the notifier that OnActivated
    // disabled and accepts at once, taking what queued meanwhile.
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        OnActivated();
    });
    m_check = new QTimer(this);
    m_check->setInterval(DefaultCheckMs);
    connect(m_check, &QTimer::timeout, this, &TLocalListener::CheckSocketFile);
}

TLocalListener::~TLocalListener()
{
    Close();
}

void TLocalListener::SetCheckInterval(int ms)
{
    m_check->setInterval(ms);
}

bool TLocalListener::Listen(const QString &path, bool replaceLeftover)
{
    Close();
    m_path = path;
    // Clearing the path keeps Path() empty whenever nothing listens.
    if (!Bind(replaceLeftover)) {
        m_path.clear();
        return false;
    }
    m_check->start();
    return true;
}

bool TLocalListener::Bind(bool replace)
{
    const QByteArray target = QFile::encodeName(m_path);
    struct stat existing {};
    // Another user's file is never replaced.
    if (lstat(target.constData(), &existing) == 0 && (!replace || existing.st_uid != geteuid()))
        return false;
    // Bound beside the target, made owner-only, then renamed onto it.
    const QByteArray temporary = target + ".new" + QByteArray::number(getpid());
    sockaddr_un address {};
    sockaddr_un targetAddress {};
    // The temporary name is the target plus ".new" and the pid, so a target near the sun_path
    // limit fails here even when it fits by itself.
    if (!FillAddress(target, targetAddress) || !FillAddress(temporary, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(temporary.constData());
    // Nobody can connect before listen(), by which time the file is
    // owner-only.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    struct stat own {};
    // Each failing step removes the temporary file. The stat taken after listen gives the device
    // and inode that Close and CheckSocketFile compare against.
    if (!bound || ::chmod(temporary.constData(), 0600) != 0 || ::listen(fd, Backlog) != 0
        || ::stat(temporary.constData(), &own) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        if (bound)
            ::unlink(temporary.constData());
        ::close(fd);
        return false;
    }
    // The old socket is dropped only once the new one is in place, so a failed rebind from
    // CheckSocketFile keeps accepting on the previous descriptor.
    CloseSocket();
    m_fd = fd;
    m_device = own.st_dev;
    m_inode = own.st_ino;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TLocalListener::OnActivated);
    return true;
}

void TLocalListener::CloseSocket()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_retry->stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TLocalListener::Close()
{
    m_check->stop();
    if (m_fd >= 0) {
        // Only our own socket file is removed: a newer instance may have
        // taken the path over.
        struct stat current {};
        const QByteArray target = QFile::encodeName(m_path);
        if (::lstat(target.constData(), &current) == 0 && current.st_dev == m_device && current.st_ino == m_inode)
            ::unlink(target.constData());
    }
    CloseSocket();
    // Connections accepted but not yet taken are closed by deleting them.
    qDeleteAll(m_pending);
    m_pending.clear();
}

void TLocalListener::OnActivated()
{
    if (m_fd < 0)
        return;
    bool accepted = false;
    for (;;) {
        // Loops until accept4 reports EAGAIN, so one notification drains every queued connection.
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            auto *socket = new QLocalSocket;
            // Here the descriptor is closed by hand because the socket did not take it over.
            if (!socket->setSocketDescriptor(client, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
                ::close(client);
                delete socket;
                continue;
            }
            m_pending.append(socket);
            accepted = true;
            continue;
        }
        // An interrupted call, or a peer that gave up before being accepted, costs nothing: the
        // loop tries the next connection.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: the connection waits in the
            // backlog; accepting resumes shortly instead of spinning.
            if (m_notifier)
                m_notifier->setEnabled(false);
            m_retry->start(RetryAfterFailureMs);
        }
        break;
    }
    // One signal per batch, so a receiver must call NextPendingConnection until it returns null.
    if (accepted)
        emit NewConnection();
}

void TLocalListener::CheckSocketFile()
{
    if (m_fd < 0)
        return;
    struct stat current {};
    const QByteArray target = QFile::encodeName(m_path);
    // If the rebind fails, the old socket stays up and the next timer tick tries again.
    if (::lstat(target.constData(), &current) == 0 && current.st_dev == m_device && current.st_ino == m_inode)
        return;
    // The file was removed or replaced: bind a new socket under the path.
    Bind(true);
}

QLocalSocket *TLocalListener::NextPendingConnection()
{
    // Oldest first; the caller takes ownership.
    return m_pending.isEmpty() ? nullptr : m_pending.takeFirst();
}

bool TLocalListener::HasPendingConnections() const
{
    return !m_pending.isEmpty();
}

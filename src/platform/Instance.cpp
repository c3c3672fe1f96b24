/*
 * Finds a per-user folder for the program's local sockets and builds the marker and channel paths
 * inside it, refusing any folder whose owner or rights would let another user reach it. The marker
 * is a lock file held for the whole run, and Open tells a free marker from one held by a live
 * process. The server takes connections from a TLocalListener, drops peers of other users, cuts
 * the byte stream into 12-byte messages and writes back the handler's answer. The client connects
 * with retries, sends one message and gathers the 12-byte answer, either by blocking or through
 * readyRead. Both ends use the same little-endian Encode and Decode, so the layout does not depend
 * on host byte order.
 */
#include "Instance.h"

#include "LocalListener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Instance {

// Unset gives an empty suffix.
QString Suffix()
{
    const QString raw = qEnvironmentVariable(SuffixVariable);
    QString suffix;
    for (const QChar c : raw) {
        // Any other character is dropped rather than replaced, so "t/1 x" becomes "t1x" and no
        // slash can lead the name out of the folder.
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            suffix += c;
    }
    return suffix;
}

namespace {

// Said after every reason the sockets cannot be used.
QString WhatFollows()
{
    return QStringLiteral(" Bookmarks sent by other programs cannot be received, and starting Velmora again "
                          "opens a second window instead of bringing this one forward.");
}

QString OctalMode(mode_t mode)
{
    // Keeps the setuid, setgid and sticky bits and pads to four octal digits: a folder of mode
    // 040755 shows as "0755", and 041777 as "1777".
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Why the folder may not hold the sockets; empty when it is the user's own
// and nobody else's.
QString FolderRefusal(const QString &folder)
{
    struct stat info {};
    // lstat rather than stat, so a symlink is judged as itself and not by its target.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        const int error = errno;
        return QStringLiteral("The folder %1 cannot be read: %2.").arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a link, not a folder of your own.").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(folder);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("The folder %1 belongs to another user (user id %2).").arg(folder).arg(info.st_uid);
    // Any group or other bit refuses, even read-only: 0750 fails, 0700 passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("The folder %1 is open to other users (mode %2); it must be yours alone (mode 0700).")
            .arg(folder, OctalMode(info.st_mode));
    return QString();
}

// The temporary folder the fallback lives in: $TMPDIR when it is an
// absolute path, else /tmp.
QString TemporaryFolder()
{
    const QString variable = qEnvironmentVariable("TMPDIR");
    // An empty or relative TMPDIR is ignored.
    if (variable.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(variable);
    return QStringLiteral("/tmp");
}

// The temporary folder may hold the fallback when nobody but root and this
// user can rename things in it.
QString TemporaryFolderRefusal(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("The temporary folder %1 does not exist.").arg(folder);
    // Root may own it, as it owns /tmp.
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return QStringLiteral("The temporary folder %1 belongs to another user (user id %2).")
            .arg(folder)
            .arg(info.st_uid);
    // The usual /tmp with mode 1777 passes because it is sticky; 0777 without the sticky bit is
    // refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return QStringLiteral("Other users may replace what is in the temporary folder %1 (mode %2, not sticky).")
            .arg(folder, OctalMode(info.st_mode));
    return QString();
}

} // namespace

QString RuntimeFolder(QString *problem)
{
    if (problem)
        problem->clear();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A refused runtime folder is not reported; the fallback is tried quietly, and only its
    // refusal reaches the user.
    if (runtime.startsWith(QLatin1Char('/')) && FolderRefusal(runtime).isEmpty())
        return QDir::cleanPath(runtime);

    const QString temporary = TemporaryFolder();
    QString refusal = TemporaryFolderRefusal(temporary);
    // Named after the effective uid, so uid 1000 gets a folder ending in "-1000" and users sharing
    // /tmp never share it.
    const QString folder = temporary + QStringLiteral("/velmora-%1").arg(::geteuid());
    if (refusal.isEmpty()) {
        // Owner-only from the start, whatever the umask; a folder that is
        // there already is only checked, never changed.
        const int made = ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0 ? 0 : errno;
        if (made != 0 && made != EEXIST)
            refusal = QStringLiteral("The folder %1 cannot be made: %2.")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(made)));
        else
            refusal = FolderRefusal(folder);
    }
    if (refusal.isEmpty())
        return folder;
    if (problem)
        *problem = QStringLiteral("Velmora cannot set up its local sockets. ") + refusal + WhatFollows();
    return QString();
}

QString LocalSocketProblem(const QStringList &paths)
{
    QString problem;
    // Folder problems come first; the paths are only checked inside a usable folder.
    if (RuntimeFolder(&problem).isEmpty())
        return problem;
    for (const QString &path : paths) {
        struct stat info {};
        // Empty paths and files that do not exist are fine; only an existing entry owned by
        // another uid stops the sockets.
        if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid != ::geteuid())
            return QStringLiteral("Velmora cannot set up its local sockets. %1 belongs to another user (user id %2).")
                       .arg(path)
                       .arg(info.st_uid) +
                   WhatFollows();
    }
    return QString();
}

QByteArray Encode(const Message &message)
{
    // Uninitialized is enough because the two writes fill all 12 bytes (4 + 8).
    QByteArray bytes(MessageSize, Qt::Uninitialized);
    // WParam 1 is stored as 01 00 00 00; LParam follows at offset 4.
    qToLittleEndian<qint32>(message.WParam, bytes.data());
    qToLittleEndian<qint64>(message.LParam, bytes.data() + 4);
    return bytes;
}

bool Decode(const QByteArray &bytes, Message &message)
{
    // An exact size only: 11 or 13 bytes are rejected, not truncated.
    if (bytes.size() != MessageSize)
        return false;
    message.WParam = qFromLittleEndian<qint32>(bytes.constData());
    message.LParam = qFromLittleEndian<qint64>(bytes.constData() + 4);
    return true;
}

QString ChannelName()
{
    // The suffix follows the uid with no separator: uid 1000 and suffix "t1" give "...-1000t1".
    return QStringLiteral("%1-%2%3").arg(QLatin1String(ChannelBaseName)).arg(geteuid()).arg(Suffix());
}

QString MarkerPath()
{
    // Every call runs RuntimeFolder again, which may make the fallback folder.
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + ChannelName() + QStringLiteral(".lock");
}

QString ChannelPath()
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + ChannelName();
}

bool PeerIsSameUser(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    return fd >= 0 && PeerIsSameUser(int(fd));
}

// SO_PEERCRED gives the credentials the peer had when it connected; a short answer counts as a
// failure.
bool PeerIsSameUser(int fd)
{
    if (fd < 0)
        return false;
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
}

} // namespace Instance

// ---------------------------------------------------------------- marker

InstanceMarker::InstanceMarker(const QString &path)
    : m_lock(path)
{
    // Held for the whole run: only a dead holder makes it stale.
    m_lock.setStaleLockTime(0);
}

InstanceMarker::~InstanceMarker()
{
    Close();
}

InstanceMarker::Result InstanceMarker::Open()
{
    // Open again on a marker this object already holds succeeds without touching the file.
    if (m_lock.isLocked())
        return Created;
    if (m_lock.fileName().isEmpty())
        return Failed; // no private runtime folder
    // No waiting: with the stale time set to 0 the lock is taken over only when the process that
    // holds it is gone.
    if (m_lock.tryLock(0))
        return Created;
    // LockFailedError means a live holder; permission and other errors are Failed.
    return m_lock.error() == QLockFile::LockFailedError ? Exists : Failed;
}

void InstanceMarker::Close()
{
    // Close twice, or before Open, does nothing.
    if (m_lock.isLocked())
        m_lock.unlock();
}

bool InstanceMarker::Held() const
{
    return m_lock.isLocked();
}

// ---------------------------------------------------------------- server

InstanceServer::InstanceServer(QObject *parent)
    : QObject(parent)
{
}

InstanceServer::~InstanceServer()
{
    Close();
}

void InstanceServer::SetHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool InstanceServer::Listen(const QString &path, bool replaceLeftover)
{
    // The old listener goes first, so a failed Listen leaves the server not listening.
    Close();
    auto server = std::make_unique<TLocalListener>();
    if (!server->Listen(path, replaceLeftover))
        return false;
    connect(server.get(), &TLocalListener::NewConnection, this, &InstanceServer::OnNewConnection);
    m_server = std::move(server);
    return true;
}

void InstanceServer::Close()
{
    m_server.reset();
}

bool InstanceServer::IsListening() const
{
    return m_server && m_server->IsListening();
}

void InstanceServer::OnNewConnection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QLocalSocket *socket = m_server->NextPendingConnection()) {
        // Parented to the server, so remaining connections go with it.
        socket->setParent(this);
        if (!Instance::PeerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // Bytes may have arrived before readyRead was connected; they would otherwise wait for the
        // next chunk.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void InstanceServer::OnReadyRead(QLocalSocket *socket)
{
    // The handler may run a loop of its own, in which the other end can go
    // and its socket be deleted: nothing is written to a connection that
    // has gone.
    const QPointer<QLocalSocket> alive(socket);
    // Several messages may come in one chunk: 24 bytes give two messages, 20 give one and leave 8
    // for later.
    while (alive && alive->bytesAvailable() >= Instance::MessageSize) {
        Instance::Message received;
        Instance::Message answer;
        if (!Instance::Decode(alive->read(Instance::MessageSize), received))
            return;
        // With no handler, or when it returns false, the message is consumed and nothing is sent
        // back.
        if (!m_handler || !m_handler(received, answer))
            continue;
        if (!alive || alive->state() != QLocalSocket::ConnectedState)
            return;
        alive->write(Instance::Encode(answer));
        alive->flush();
    }
}

// ---------------------------------------------------------------- client

InstanceClient::InstanceClient(QObject *parent)
    : QObject(parent)
{
}

InstanceClient::~InstanceClient() = default;

bool InstanceClient::Connect(const QString &path, int timeoutMs)
{
    // Each Connect replaces the old socket and forgets any earlier answer.
    m_socket = std::make_unique<QLocalSocket>();
    m_buffer.clear();
    m_hasAnswer = false;
    connect(m_socket.get(), &QLocalSocket::readyRead, this, &InstanceClient::OnReadyRead);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_socket->connectToServer(path);
        // The wait shrinks with each attempt: with timeoutMs 1000 and 300 ms gone, it waits at
        // most 700.
        if (m_socket->waitForConnected(int(qMax<qint64>(0, timeoutMs - timer.elapsed()))))
            break;
        m_socket->abort();
        if (timer.elapsed() >= timeoutMs) {
            m_socket.reset();
            return false;
        }
        // A connection refused at once (no socket file yet) is retried every 50 ms until the time
        // is up.
        QThread::msleep(50);
    }
    // The peer is checked only once connected; a foreign one leaves the client without a socket.
    if (!Instance::PeerIsSameUser(*m_socket)) {
        m_socket.reset();
        return false;
    }
    return true;
}

bool InstanceClient::Send(const Instance::Message &message)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    const QByteArray bytes = Instance::Encode(message);
    if (m_socket->write(bytes) != bytes.size())
        return false;
    // flush returns false when nothing was left to write, so an empty buffer also counts as sent.
    return m_socket->flush() || m_socket->bytesToWrite() == 0;
}

bool InstanceClient::WaitForAnswer(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Ends when OnReadyRead, run from within waitForReadyRead, has stored the answer, when the
    // connection closes, or when the time is up.
    while (!m_hasAnswer && m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !m_socket->waitForReadyRead(int(left)))
            break;
    }
    return m_hasAnswer;
}

void InstanceClient::OnReadyRead()
{
    // Only the first answer counts; later bytes are read and thrown away.
    if (m_hasAnswer) {
        m_socket->readAll();
        return;
    }
    // Reads only what is missing, so with 5 bytes buffered at most 7 more are taken.
    m_buffer += m_socket->read(Instance::MessageSize - m_buffer.size());
    if (m_buffer.size() < Instance::MessageSize)
        return;
    Instance::Message answer;
    if (!Instance::Decode(m_buffer, answer))
        return;
    m_answer = answer;
    m_hasAnswer = true;
    emit Answered(answer.WParam, answer.LParam);
}

#include "Instance.h"

#include "LocalListener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace Instance {

QString Suffix()
{
    const QString raw = qEnvironmentVariable(SuffixVariable);
    QString suffix;
    for (const QChar c : raw) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            suffix += c;
    }
    return suffix;
}

QString RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QByteArray Encode(const Message &message)
{
    QByteArray bytes(MessageSize, Qt::Uninitialized);
    qToLittleEndian<qint32>(message.WParam, bytes.data());
    qToLittleEndian<qint64>(message.LParam, bytes.data() + 4);
    return bytes;
}

bool Decode(const QByteArray &bytes, Message &message)
{
    if (bytes.size() != MessageSize)
        return false;
    message.WParam = qFromLittleEndian<qint32>(bytes.constData());
    message.LParam = qFromLittleEndian<qint64>(bytes.constData() + 4);
    return true;
}

QString ChannelName()
{
    return QStringLiteral("%1-%2%3").arg(QLatin1String(ChannelBaseName)).arg(geteuid()).arg(Suffix());
}

QString MarkerPath()
{
    return RuntimeFolder() + QLatin1Char('/') + ChannelName() + QStringLiteral(".lock");
}

QString ChannelPath()
{
    return RuntimeFolder() + QLatin1Char('/') + ChannelName();
}

bool PeerIsSameUser(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    return fd >= 0 && PeerIsSameUser(int(fd));
}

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
    if (m_lock.isLocked())
        return Created;
    if (m_lock.tryLock(0))
        return Created;
    return m_lock.error() == QLockFile::LockFailedError ? Exists : Failed;
}

void InstanceMarker::Close()
{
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
    while (QLocalSocket *socket = m_server->NextPendingConnection()) {
        socket->setParent(this);
        if (!Instance::PeerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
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
    while (alive && alive->bytesAvailable() >= Instance::MessageSize) {
        Instance::Message received;
        Instance::Message answer;
        if (!Instance::Decode(alive->read(Instance::MessageSize), received))
            return;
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
    m_socket = std::make_unique<QLocalSocket>();
    m_buffer.clear();
    m_hasAnswer = false;
    connect(m_socket.get(), &QLocalSocket::readyRead, this, &InstanceClient::OnReadyRead);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_socket->connectToServer(path);
        if (m_socket->waitForConnected(int(qMax<qint64>(0, timeoutMs - timer.elapsed()))))
            break;
        m_socket->abort();
        if (timer.elapsed() >= timeoutMs) {
            m_socket.reset();
            return false;
        }
        QThread::msleep(50);
    }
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
    return m_socket->flush() || m_socket->bytesToWrite() == 0;
}

bool InstanceClient::WaitForAnswer(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!m_hasAnswer && m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !m_socket->waitForReadyRead(int(left)))
            break;
    }
    return m_hasAnswer;
}

void InstanceClient::OnReadyRead()
{
    if (m_hasAnswer) {
        m_socket->readAll();
        return;
    }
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

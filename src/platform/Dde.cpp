/*
 * Carries one request or execute per local-socket connection. Clients go through Exchange, which
 * connects to the ServicePath socket, sends one frame and waits for one frame back under a single
 * deadline. The server gathers bytes per socket until TakeFrame yields a whole frame, passes topic
 * and item to the installed handler and writes one answer frame. Frame and TakeFrame serve both
 * sides, so the same size limit holds in both directions.
 */
#include "Dde.h"

#include "Instance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <QtEndian>

#include <unistd.h>

namespace Dde {

namespace {

// The program's own socket folder, which only this user can reach; empty
// when it fails its check, and then no conversation takes place.
QString Folder()
{
    // An empty or unset variable falls back to the runtime folder; otherwise the variable is used
    // as given.
    const QString folder = qEnvironmentVariable("VELMORA_DDE_DIR");
    return folder.isEmpty() ? Instance::RuntimeFolder() : folder;
}

// Example: a 5-byte payload becomes 9 bytes, starting 05 00 00 00.
QByteArray Frame(const QByteArray &payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// Takes one whole frame off the front of the buffer; false while it is
// incomplete. A length beyond the limit sets *bad.
bool TakeFrame(QByteArray &buffer, QByteArray &payload, bool *bad)
{
    *bad = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    // Checked before waiting for the body, so a huge announced length is refused at once.
    if (length > quint32(kMaxFrame)) {
        *bad = true;
        return false;
    }
    if (buffer.size() < qsizetype(4 + length))
        return false;
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return true;
}

// One exchange with the service; false on any failure.
bool Exchange(const QString &service, char operation, const QString &topic, const QString &item, int timeoutMs,
              QByteArray &answer)
{
    const QString path = ServicePath(service);
    if (!QFile::exists(path))
        return false;
    // One deadline covers connecting, writing and reading, so the whole exchange takes about
    // timeoutMs at most rather than that much per step.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())) || !Instance::PeerIsSameUser(socket))
        return false;
    socket.write(Frame(QByteArray(1, operation) + topic.toUtf8() + '\0' + item.toUtf8()));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray buffer;
    QByteArray payload;
    for (;;) {
        bool bad = false;
        if (TakeFrame(buffer, payload, &bad))
            break;
        if (bad || deadline.hasExpired())
            return false;
        // At least 1 ms, so an expiry just after the check above never becomes a zero-length wait.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // A failed wait can mean the server wrote its answer and closed; whatever arrived
            // before that is still read and tried as a frame.
            buffer += socket.readAll();
            if (TakeFrame(buffer, payload, &bad))
                break;
            return false;
        }
        buffer += socket.readAll();
    }
    // '0' (no data) and anything that is not an answer give nothing.
    if (payload.isEmpty() || payload.at(0) != '1')
        return false;
    answer = payload.mid(1);
    return true;
}

} // namespace

QString ServicePath(const QString &service)
{
    // Example: service "My App" for user id 1000 gives velmora-dde-1000-My%20App; '%' is escaped
    // too, so distinct service names never share a socket.
    QString name = QStringLiteral("velmora-dde-%1-").arg(geteuid());
    for (const char c : service.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    const QString folder = Folder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QByteArray Request(const QString &service, const QString &topic, const QString &item, int timeoutMs)
{
    QByteArray answer;
    if (!Exchange(service, 'R', topic, item, timeoutMs, answer))
        return QByteArray();
    return answer;
}

bool Execute(const QString &service, const QString &topic, const QString &command, int timeoutMs)
{
    QByteArray answer;
    return Exchange(service, 'E', topic, command, timeoutMs, answer);
}

} // namespace Dde

// ---------------------------------------------------------------- server

TDdeServer::TDdeServer(QObject *parent)
    : QObject(parent)
{
}

TDdeServer::~TDdeServer()
{
    Close();
}

bool TDdeServer::Listen(const QString &service)
{
    Close();
    const QString path = Dde::ServicePath(service);
    if (path.isEmpty())
        return false;
    // Replaces a socket file left by a process that ended without closing.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &TDdeServer::OnNewConnection);
    if (!m_server->listen(path)) {
        m_server.reset();
        return false;
    }
    return true;
}

void TDdeServer::Close()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

void TDdeServer::OnNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!Instance::PeerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes can arrive before the readyRead connection exists; they are handled now, since no
        // further readyRead may come for them.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TDdeServer::OnReadyRead(QLocalSocket *socket)
{
    // Partial frames are kept on the socket as a dynamic property, so each connection has its own
    // buffer that goes away with it.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    QByteArray payload;
    bool bad = false;
    if (!Dde::TakeFrame(buffer, payload, &bad)) {
        if (bad)
            socket->abort();
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    bool ok = false;
    QByteArray data;
    const qsizetype nul = payload.indexOf('\0');
    // nul > 0 requires the operation byte before the NUL, while the topic may be empty. Example:
    // R, doc, NUL, url gives topic doc and item url.
    if (!payload.isEmpty() && nul > 0) {
        const QString topic = QString::fromUtf8(payload.mid(1, nul - 1));
        const QString item = QString::fromUtf8(payload.mid(nul + 1));
        if (payload.at(0) == 'R' && m_request)
            ok = m_request(topic, item, data);
        else if (payload.at(0) == 'E' && m_execute)
            ok = m_execute(topic, item);
    }
    // Every complete frame gets exactly one answer: an unknown operation, a missing handler or a
    // refusal all answer '0'.
    socket->write(Dde::Frame(ok ? QByteArray(1, '1') + data : QByteArray(1, '0')));
    socket->flush();
}

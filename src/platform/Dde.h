// The DDE layer: client conversations with other programs by service name,
// topic and item, carried over a local socket per service, so that a program
// (or a test) can stand up a service that answers as a browser would.
//
// Wire form (one exchange per connection): the client sends a frame, the
// server answers with one frame. A frame is a 4-byte little-endian length
// followed by that many bytes. The request frame is the operation ('R'
// request, 'E' execute), the topic, a NUL, and the item (or command); the
// answer frame is '1' followed by the data, or '0' for no data / refused.
// Texts are UTF-8. Only peers of the same user are talked to.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Dde {

// Where the socket of a service lives: the folder from VELMORA_DDE_DIR when
// set, else the user's runtime folder; the file name carries the user id
// and the service name with every character other than letters, digits,
// '.', '-' and '_' written as %XX.
QString ServicePath(const QString &service);

// Largest frame either side accepts.
constexpr int kMaxFrame = 64 * 1024;
// How long a client waits for a service to accept and to answer.
constexpr int kTimeoutMs = 1000;

// One request: the data the service returned for the item; empty when the
// service is not there, refuses, does not answer in time or answers
// something that is not a well-formed answer.
QByteArray Request(const QString &service, const QString &topic, const QString &item, int timeoutMs = kTimeoutMs);
// One execute: true when the service accepted the command.
bool Execute(const QString &service, const QString &topic, const QString &command, int timeoutMs = kTimeoutMs);

} // namespace Dde

// A service: answers requests and executes on its socket through the event
// loop.
class TDdeServer : public QObject
{
    Q_OBJECT
public:
    // Return true and fill data to answer; false refuses.
    using RequestHandler = std::function<bool(const QString &topic, const QString &item, QByteArray &data)>;
    using ExecuteHandler = std::function<bool(const QString &topic, const QString &command)>;

    explicit TDdeServer(QObject *parent = nullptr);
    ~TDdeServer() override;

    void SetRequestHandler(RequestHandler handler) { m_request = std::move(handler); }
    void SetExecuteHandler(ExecuteHandler handler) { m_execute = std::move(handler); }
    // Listens under the service name (a leftover socket file is replaced).
    bool Listen(const QString &service);
    void Close();

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    std::unique_ptr<QLocalServer> m_server;
    RequestHandler m_request;
    ExecuteHandler m_execute;
};

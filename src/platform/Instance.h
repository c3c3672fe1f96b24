// The instance layer: stands in for the named mutex and the registered
// window message "GibojinUzw!" that tell a running instance about a new one.
// The marker is a per-user lock file, the channel a local socket that only
// processes of the same user can reach. Both live in the user's private
// runtime folder (RuntimeFolder), beside the add-bookmark queue; their names
// carry the user id and, for tests, the suffix from VELMORA_INSTANCE_SUFFIX.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QLocalSocket;
class TLocalListener;

namespace Instance {

constexpr const char *ChannelBaseName = "GibojinUzw!";
constexpr const char *SuffixVariable = "VELMORA_INSTANCE_SUFFIX";

// One message of the channel: 4 bytes wParam, 8 bytes lParam, little-endian.
struct Message {
    int32_t WParam = 0;
    int64_t LParam = 0;
};
constexpr int MessageSize = 12;

QByteArray Encode(const Message &message);
// False unless the bytes are exactly one message.
bool Decode(const QByteArray &bytes, Message &message);

// "GibojinUzw!-<uid>" followed by the test suffix.
QString ChannelName();
// Full paths of the marker's lock file and of the channel's socket; empty
// when there is no private runtime folder.
QString MarkerPath();
QString ChannelPath();

// True when the process at the other end of the connected socket runs as
// the same user as this one.
bool PeerIsSameUser(const QLocalSocket &socket);
bool PeerIsSameUser(int fd);

// The folder of the program's local sockets (the channel, its marker, the
// add-bookmark queue), one that only this user can reach:
// - $XDG_RUNTIME_DIR when it is an absolute path and passes the check below;
// - else "velmora-<uid>" in the temporary folder ($TMPDIR when it is an
//   absolute path, else /tmp), made owner-only when missing.
// The check: not a link, a folder, owned by this user, no rights at all for
// its group or other users; the temporary folder itself must belong to root
// or this user and, where others may write in it, be sticky (so nobody can
// rename the folder away). A folder that fails is never used, changed or
// removed: the result is empty and *problem (when given) tells the user
// why.
QString RuntimeFolder(QString *problem = nullptr);
// Empty when the program's local sockets can be used; otherwise what stops
// them, for the user: the runtime folder (above), or a file at one of the
// given paths that belongs to another user.
QString LocalSocketProblem(const QStringList &paths);
// The test suffix of VELMORA_INSTANCE_SUFFIX, reduced to characters that are
// safe in a file name.
QString Suffix();

} // namespace Instance

// The marker of a running instance (the named mutex). A marker left by an
// instance that has died counts as absent.
class InstanceMarker
{
public:
    enum Result { Created, Exists, Failed };

    explicit InstanceMarker(const QString &path = Instance::MarkerPath());
    ~InstanceMarker();

    // Takes the marker when no other live instance holds it.
    Result Open();
    void Close();
    bool Held() const;

private:
    QLockFile m_lock;
};

// The running instance's end of the channel. Every message that arrives is
// given to the handler; when the handler returns an answer it is sent back
// on the same connection, unless that connection went meanwhile. Connections from other users are refused. The
// channel survives failed accepts and a removed socket file.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(const Instance::Message &received, Instance::Message &answer)>;

    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    void SetHandler(Handler handler);
    // Listens on the path. With replaceLeftover a socket file left there is
    // removed first: pass it only while holding the marker, which proves
    // that no live instance listens there.
    bool Listen(const QString &path, bool replaceLeftover);
    void Close();
    bool IsListening() const;
    // The listening socket, for tests that shorten its file check.
    TLocalListener *Listener() const { return m_server.get(); }

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    std::unique_ptr<TLocalListener> m_server;
    Handler m_handler;
};

// A new instance's end of the channel: connects to the running instance,
// sends one message and receives its answer, either waiting for it or later
// through the event loop (Answered).
class InstanceClient : public QObject
{
    Q_OBJECT
public:
    explicit InstanceClient(QObject *parent = nullptr);
    ~InstanceClient() override;

    // Tries to connect until timeoutMs have passed (the running instance may
    // be starting up). Refuses a peer of another user.
    bool Connect(const QString &path = Instance::ChannelPath(), int timeoutMs = 1000);
    bool Send(const Instance::Message &message);
    // Waits up to timeoutMs for the answer; true when it has arrived (the
    // Answered signal is emitted as well).
    bool WaitForAnswer(int timeoutMs);
    bool HasAnswer() const { return m_hasAnswer; }
    Instance::Message Answer() const { return m_answer; }

signals:
    void Answered(qint32 wParam, qint64 lParam);

private:
    void OnReadyRead();

    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_buffer;
    Instance::Message m_answer;
    bool m_hasAnswer = false;
};

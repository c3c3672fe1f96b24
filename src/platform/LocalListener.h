// A listening Unix socket that stays up. The program's local channels (the
// single-instance channel, the add-bookmark queue) must keep accepting for
// the whole run: a failed accept (out of file descriptors, say) only pauses
// accepting for a moment, and a socket file that disappears from the folder
// is bound again. The file is created owner-only and moved onto its path in
// one rename, so nobody can connect to a half-set-up socket.
#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

class TLocalListener : public QObject
{
    Q_OBJECT
public:
    explicit TLocalListener(QObject *parent = nullptr);
    ~TLocalListener() override;

    // Listens on the path. With replaceLeftover a file of this user at the
    // path is replaced (pass it only when no live peer can own the path);
    // without it, or when the file belongs to another user, an existing
    // file makes listening fail.
    bool Listen(const QString &path, bool replaceLeftover);
    // Stops listening and removes the socket file when it is still ours.
    void Close();
    bool IsListening() const { return m_fd >= 0; }
    QString Path() const { return m_path; }

    // How often the socket file is checked, and how long accepting pauses
    // after a failed accept.
    void SetCheckInterval(int ms);
    static constexpr int RetryAfterFailureMs = 100;

    // The next accepted connection, or null. The caller owns it.
    QLocalSocket *NextPendingConnection();
    bool HasPendingConnections() const;

signals:
    void NewConnection();

private:
    bool Bind(bool replace);
    void CloseSocket();
    void OnActivated();
    void CheckSocketFile();

    QString m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    QTimer *m_check = nullptr;
    QList<QLocalSocket *> m_pending;
};

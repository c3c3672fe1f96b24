// The end of the user's session. SIGTERM (sent when the session or the
// system shuts down) and SIGHUP are turned into a signal on the main thread,
// so the program can save its settings before it is gone.
#pragma once

#include <QObject>

class QSocketNotifier;

class SessionEnd : public QObject
{
    Q_OBJECT
public:
    // Installs the signal handlers; one instance per process.
    explicit SessionEnd(QObject *parent = nullptr);
    ~SessionEnd() override;

    bool Installed() const { return m_installed; }

signals:
    // Delivered on the thread that owns this object, outside the handler.
    void Ending(int signalNumber);

private:
    void ReadPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

// The single-instance guard. Unless several instances are allowed, a new
// start that finds a running instance keeps its main window hidden, asks the
// running instance to come forward and ends once it has answered. The guard
// runs before the settings are loaded and before any window exists, so it
// reads its one setting itself, through the reader it is given.
#pragma once

#include "platform/Instance.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class OneInstance : public QObject
{
    Q_OBJECT
public:
    // The stored "MultipleInstance" value of the per-user settings; empty
    // when the settings cannot be opened for reading or hold no such value.
    using MultipleInstanceReader = std::function<std::optional<bool>()>;

    // Failure bits, kept and never reported.
    enum Failure { ChannelFailed = 1, MarkerFailed = 2 };

    // Channel messages (wParam): a new instance started (lParam its process
    // id); the running instance came forward (lParam its main window id).
    enum Command { AnotherStarted = 1, CameForward = 2 };

    static constexpr int DefaultAnswerWaitMs = 2000;

    explicit OneInstance(QObject *parent = nullptr);
    ~OneInstance() override;

    // Decides whether this instance runs on its own or hands over to a
    // running one. Waits up to answerWaitMs for a running instance's answer;
    // an answer arriving later still ends this instance.
    void Initialize(const MultipleInstanceReader &readMultipleInstance,
                    int answerWaitMs = DefaultAnswerWaitMs);
    // Releases the marker and closes the channel.
    void Finalize();

    // The guard that was initialized last, or null.
    static OneInstance *Current();

    // True when several instances are not allowed and the guard took part.
    bool Guarding() const { return m_guarding; }
    // False when another instance runs: the main window stays hidden.
    bool ShowMainForm() const { return m_showMainForm; }
    // True once the running instance has answered: this instance ends. An
    // answer that arrives in the event loop makes the loop exit; after one
    // that arrived during Initialize the program must not enter its event
    // loop at all (check this first).
    bool Terminated() const { return m_terminated; }
    int Failures() const { return m_failures; }

    // The main window id sent back with the answer to a new instance.
    void SetMainWindowId(qint64 id) { m_mainWindowId = id; }

signals:
    // A new instance started: restore the main window when minimized, show
    // it and bring it to the front. Emitted through the event loop after the
    // answer was sent.
    void ShowMainWindow();

private:
    bool HandleMessage(const Instance::Message &received, Instance::Message &answer);
    void OnAnswer(qint32 wParam, qint64 lParam);

    std::unique_ptr<InstanceMarker> m_marker;
    std::unique_ptr<InstanceServer> m_server;
    std::unique_ptr<InstanceClient> m_client;
    qint64 m_mainWindowId = 0;
    int m_failures = 0;
    bool m_guarding = false;
    bool m_showMainForm = true;
    bool m_terminated = false;
};

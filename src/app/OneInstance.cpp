#include "OneInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {
OneInstance *g_current = nullptr;
}

OneInstance::OneInstance(QObject *parent)
    : QObject(parent)
{
}

OneInstance::~OneInstance()
{
    Finalize();
    if (g_current == this)
        g_current = nullptr;
}

OneInstance *OneInstance::Current()
{
    return g_current;
}

void OneInstance::Initialize(const MultipleInstanceReader &readMultipleInstance, int answerWaitMs)
{
    Finalize();
    g_current = this;
    m_failures = 0;
    m_guarding = false;
    m_showMainForm = true;
    m_terminated = false;

    // Allowed unless the user's settings say otherwise (an absent value
    // allows, unlike the settings store's own default).
    std::optional<bool> multiple;
    if (readMultipleInstance)
        multiple = readMultipleInstance();
    if (multiple.value_or(true))
        return;
    m_guarding = true;

    m_marker = std::make_unique<InstanceMarker>();
    const InstanceMarker::Result marker = m_marker->Open();
    if (marker == InstanceMarker::Exists) {
        m_marker.reset();
        m_showMainForm = false;
        QElapsedTimer timer;
        timer.start();
        m_client = std::make_unique<InstanceClient>();
        connect(m_client.get(), &InstanceClient::Answered, this, &OneInstance::OnAnswer);
        const Instance::Message hello {AnotherStarted, QCoreApplication::applicationPid()};
        if (!m_client->Connect(Instance::ChannelPath(), answerWaitMs) || !m_client->Send(hello)) {
            // Nobody to hand over to: run on as a normal, visible instance
            // rather than hidden where the user cannot find it.
            m_client.reset();
            m_showMainForm = true;
            return;
        }
        // No answer in time: the running instance is stuck, so this one
        // shows itself; an answer arriving later still ends it.
        if (!m_client->WaitForAnswer(int(qMax<qint64>(0, answerWaitMs - timer.elapsed()))))
            m_showMainForm = true;
        return;
    }
    if (marker == InstanceMarker::Failed) {
        m_failures |= MarkerFailed;
        m_marker.reset();
    }
    m_server = std::make_unique<InstanceServer>();
    m_server->SetHandler([this](const Instance::Message &received, Instance::Message &answer) {
        return HandleMessage(received, answer);
    });
    // Without the marker a socket at the path may belong to a live instance:
    // it is not taken over then.
    if (!m_server->Listen(Instance::ChannelPath(), m_marker != nullptr)) {
        m_failures |= ChannelFailed;
        m_server.reset();
    }
}

void OneInstance::Finalize()
{
    m_client.reset();
    m_server.reset();
    m_marker.reset();
}

bool OneInstance::HandleMessage(const Instance::Message &received, Instance::Message &answer)
{
    if (received.WParam != AnotherStarted)
        return false;
    // The window comes forward once the answer is out: showing it may ask
    // for the start-up passphrase, and the new instance must not wait for
    // that (it would give up and run as a second instance).
    QMetaObject::invokeMethod(this, &OneInstance::ShowMainWindow, Qt::QueuedConnection);
    answer = Instance::Message {CameForward, m_mainWindowId};
    return true;
}

void OneInstance::OnAnswer(qint32 wParam, qint64 lParam)
{
    Q_UNUSED(lParam);
    if (wParam != CameForward || m_terminated)
        return;
    // The running instance raised its own window; this one ends through the
    // normal shutdown. exit() rather than quit(): quitting asks every window
    // to close, and a main window that hides to the tray would refuse.
    // Outside an event loop (the answer came while Initialize waited) exit()
    // would only make later modal loops return at once: the program checks
    // Terminated() before it enters its event loop instead.
    m_terminated = true;
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

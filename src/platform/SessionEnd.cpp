/*
 * Turns SIGTERM and SIGHUP into the Ending signal: the handler writes the number as one byte into
 * a socket pair, and a notifier on the main loop reads it back. Only the first instance installs
 * the process-wide handlers.
 */
#include "SessionEnd.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int number)
{
    // Only async-signal-safe work here: hand the number to the main loop.
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return; // another instance already owns the handlers
    // Non-blocking, so a full buffer drops the handler's byte instead of stalling it, and the read
    // loop stops once drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::ReadPending);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

SessionEnd::~SessionEnd()
{
    if (!m_notifier)
        return;
    // Default handling returns before the pair closes, so no handler writes to a closed
    // descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SessionEnd::ReadPending()
{
    unsigned char byte = 0;
    // Several signals may queue before this runs; each byte gives one Ending.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit Ending(byte);
}

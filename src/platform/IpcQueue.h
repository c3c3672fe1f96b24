// The inter-process queue layer: other programs of the same user hand the
// program small fixed-size messages. A queue is a Unix socket in the user's
// private runtime folder, owner-only; a sender connects, writes one message, reads
// the answer and closes. Connections of other users are refused.
//
// One listener thread accepts connections and reads them all at once (a
// sender that hangs holds nobody up); each complete message goes to a pool
// of worker threads that call the handler and, when it says so, send its
// answer back. A message shorter than the message size (the sender stopped
// writing, closed early, or took longer than the read time-out) is handed
// over as far as it went, the rest of the buffer NUL; a connection that sent
// nothing is closed without a call. Bytes past the message size are not
// read.
//
// At most MaxWaiting connections are held at once (being read, waiting for
// a worker or in a handler); further senders wait in the socket's backlog
// until one has been answered or dropped. A handler may block its worker
// until the message has been dealt with: at most MaxThreads do so at once.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TIpcQueue
{
public:
    // Runs on a worker thread; message holds MessageSize bytes of which
    // messageLength came from the sender, answer holds AnswerSize bytes
    // (zero). True sends the answer back; false closes the connection
    // without one (the sender must take it that nothing was done).
    using THandler = std::function<bool(const QString &name, const char *message, uint32_t messageLength,
                                        char *answer, uint32_t answerLength)>;

    struct TOptions
    {
        int MaxThreads = 16;
        int MaxWaiting = 4096; // accepted connections not yet answered
        int MessageSize = 0;
        int AnswerSize = 4;
        int ReadTimeoutMs = 5000;
    };

    TIpcQueue(const QString &name, const QString &path, THandler handler, const TOptions &options);
    ~TIpcQueue();
    TIpcQueue(const TIpcQueue &) = delete;
    TIpcQueue &operator=(const TIpcQueue &) = delete;

    // Listens at the path and starts the threads. False when another live
    // queue listens there, the path is empty or the socket cannot be made;
    // a socket file left by a program of this user that has ended is
    // replaced, another user's file never.
    bool Start();
    // Stops listening, removes the socket file (only while it is still the
    // one this queue made) and ends the threads; messages not yet handled are
    // dropped, their senders get no answer. Waits for handlers that run: one
    // that blocks must be released first by its owner.
    void Stop();
    bool Running() const;

    // Where a queue of this name lives: the user's private runtime folder
    // (Instance::RuntimeFolder), the name and the test suffix of the
    // instance layer; empty when there is no such folder.
    static QString PathFor(const QString &name);

private:
    struct TState;
    std::unique_ptr<TState> d;
};

// The program's queues by name, at PathFor(name): created when the program
// starts (false when it cannot listen there), destroyed when it ends.
bool CreateIpcQueue(const QString &name, TIpcQueue::THandler handler, int maxThreads, int maxWaiting,
                    int messageSize, int answerSize);
void DestroyIpcQueue(const QString &name);

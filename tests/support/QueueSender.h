// A sender of the inter-process queue as a separate process: a forked
// child that speaks the wire form with plain socket calls (nothing of Qt
// runs in it) and reports back through a pipe.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

#include <csignal>

#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// What a sender does after connecting.
struct SenderPlan
{
    QByteArray Bytes;       // written at once
    int PauseMs = 0;        // then waits this long without closing
    bool CloseAfterWrite = false; // leaves without reading the answer
    uid_t RunAs = 0;        // != 0: switches to this user first (root only)
};

class Sender
{
public:
    Sender(const QString &path, const SenderPlan &plan) : Sender(path, std::vector<SenderPlan>{plan}) {}

    // One connection after the other, each waiting for its answer (unless
    // it closes early): AnswerBytes and Answer tell of the last one,
    // MinusOnes counts the answers that were -1.
    Sender(const QString &path, const std::vector<SenderPlan> &plans)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const QByteArray encoded = path.toLocal8Bit();
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        Pid = fork();
        if (Pid == 0) {
            close(fds[0]);
            int result[3] = {-1, 0, 0};
            for (const SenderPlan &plan : plans) {
                if (plan.RunAs != 0 && (setgid(plan.RunAs) != 0 || setuid(plan.RunAs) != 0))
                    _exit(3);
                result[0] = -1;
                result[1] = 0;
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
                    size_t done = 0;
                    while (done < size_t(plan.Bytes.size())) {
                        const ssize_t n = send(fd, plan.Bytes.constData() + done,
                                               size_t(plan.Bytes.size()) - done, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        done += size_t(n);
                    }
                    if (plan.PauseMs > 0)
                        usleep(useconds_t(plan.PauseMs) * 1000);
                    result[0] = 0;
                    if (!plan.CloseAfterWrite) {
                        char answer[8];
                        for (;;) {
                            const ssize_t n = recv(fd, answer + result[0], sizeof answer - size_t(result[0]), 0);
                            if (n <= 0)
                                break;
                            result[0] += int(n);
                        }
                        if (result[0] >= 4)
                            std::memcpy(&result[1], answer, 4);
                        if (result[0] == 4 && result[1] == -1)
                            ++result[2];
                    }
                }
                close(fd);
            }
            [[maybe_unused]] const ssize_t w = write(fds[1], result, sizeof result);
            _exit(0);
        }
        close(fds[1]);
        Pipe = fds[0];
    }
    ~Sender() { Wait(); }

    // True once the sender has done all its connections (it is then
    // collected at once); waits at most timeoutMs for that.
    bool Finished(int timeoutMs = 0)
    {
        if (Pid <= 0)
            return true;
        pollfd fd {Pipe, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return false;
        Wait();
        return true;
    }
    // Ends a sender that is stuck (a test that failed must not hang).
    void Kill()
    {
        if (Pid > 0)
            ::kill(Pid, SIGKILL);
        Wait();
    }

    // Answer bytes read, or -1 when the sender could not connect.
    int Wait()
    {
        if (Pid > 0) {
            int result[3] = {-1, 0, 0};
            if (read(Pipe, result, sizeof result) == ssize_t(sizeof result)) {
                AnswerBytes = result[0];
                Answer = result[1];
                MinusOnes = result[2];
            }
            close(Pipe);
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
        return AnswerBytes;
    }
    int AnswerBytes = -1;
    int32_t Answer = 0;
    int MinusOnes = 0;

private:
    pid_t Pid = -1;
    int Pipe = -1;
};

// Leaves a socket file at path that nobody listens on (bound and closed at
// once), owned by the user uid (root only); false when that failed.
inline bool LeaveSocketOf(const QString &path, uid_t uid)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound && lchown(name.constData(), uid, uid) == 0;
}

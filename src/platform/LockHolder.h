// Who holds the whole-file lock (flock) on an open file: the process and
// its user, as far as the system tells (/proc/locks and /proc/PID).
#pragma once

#include <QString>
#include <sys/types.h>

struct TLockHolder
{
    pid_t Pid = 0; // 0: not known
    bool UserKnown = false;
    uid_t Uid = 0;
    QString UserName; // the account's name; the number where it has none
};

// The holder of an exclusive flock on the file that fd is open on, other
// than fd's own open file; Pid 0 when none is seen or the system does not
// say (no /proc, a process of another pid namespace).
TLockHolder FindLockHolder(int fd);

#include "LockHolder.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace {

// The file system device of a /proc/locks line ("fe:00:10953730"): major,
// minor and inode, the first two in hex.
bool SameFile(const QByteArray &field, dev_t device, ino_t inode)
{
    const QList<QByteArray> parts = field.split(':');
    if (parts.size() != 3)
        return false;
    bool ok[3] = {};
    const unsigned major = parts[0].toUInt(&ok[0], 16);
    const unsigned minor = parts[1].toUInt(&ok[1], 16);
    const qulonglong number = parts[2].toULongLong(&ok[2], 10);
    return ok[0] && ok[1] && ok[2] && makedev(major, minor) == device && number == qulonglong(inode);
}

QString UserNameOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace

TLockHolder FindLockHolder(int fd)
{
    TLockHolder holder;
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return holder;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return holder;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953730 0 EOF"; waiters are
    // listed under their lock with "->" and hold nothing.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->" || fields[1] != "FLOCK" || fields[3] != "WRITE")
            continue;
        if (!SameFile(fields[5], file.st_dev, file.st_ino))
            continue;
        bool ok = false;
        const int pid = fields[4].toInt(&ok);
        if (!ok || pid <= 0)
            continue;
        // A pid of another namespace is not one of this system's view.
        struct stat process {};
        if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &process) != 0)
            continue;
        holder.Pid = pid;
        holder.UserKnown = true;
        holder.Uid = process.st_uid;
        holder.UserName = UserNameOf(process.st_uid);
        return holder;
    }
    return holder;
}

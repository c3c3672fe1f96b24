/*
 * Reads a file's device, inode, size and nanosecond time stamps through stat, and judges whether
 * the newer of its two stamps is old enough to trust.
 */
#include "FileStamp.h"

#include <QFile>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

TFileStamp StampOf(const QString &path)
{
    TFileStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Device = info.st_dev;
    stamp.Inode = info.st_ino;
    stamp.Size = info.st_size;
    stamp.Modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.Changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    constexpr int64_t kTickBound = 20000000; // longer than any clock tick
    // Settled needs more than 20 ms between now and the later of Modified and Changed: a file
    // written 5 ms ago gives false.
    stamp.Settled = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - std::max(stamp.Modified, stamp.Changed) > kTickBound;
    return stamp;
}

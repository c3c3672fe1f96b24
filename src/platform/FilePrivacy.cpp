#include "FilePrivacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FolderIsOwnerOnly(const QString &folder)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool RestrictToOwner(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::fchmod(fd, info.st_mode & (S_IRWXU | S_ISVTX)) == 0;
}

bool RestrictToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // A look first, so that no special file is ever opened (opening a device
    // can act); the opened file must be the one looked at.
    struct stat look {};
    if (::lstat(name.constData(), &look) != 0 || !(S_ISREG(look.st_mode) || S_ISDIR(look.st_mode)))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool same = ::fstat(fd, &info) == 0 && info.st_ino == look.st_ino && info.st_dev == look.st_dev;
    const bool ok = same && RestrictToOwner(fd);
    ::close(fd);
    return ok;
}

namespace {

// A folder that hands its group to new files and lets that group write.
bool IsSharedFolder(const struct stat &folder)
{
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP);
}

} // namespace

bool SetFileAccess(int fd, const QString &path, bool ownerOnly)
{
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return false;
    mode_t mode = own.st_mode & 0777;
    gid_t gid = own.st_gid;
    struct stat previous {};
    const QByteArray name = QFile::encodeName(path);
    struct stat folder {};
    // Never through a link, and only from a file of this user's own that no
    // other name shares (a planted hard link hands nothing down).
    if (::fstatat(AT_FDCWD, name.constData(), &previous, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(previous.st_mode)
        && previous.st_uid == ::geteuid() && previous.st_nlink == 1
        && (previous.st_ino != own.st_ino || previous.st_dev != own.st_dev)) {
        mode = previous.st_mode & 0777;
        gid = previous.st_gid;
    } else if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0) {
        if (S_ISDIR(folder.st_mode) && (folder.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
            mode &= S_IRWXU;
        } else if (IsSharedFolder(folder)) {
            mode = (mode & S_IRWXU) | S_IRGRP | S_IWGRP;
            gid = folder.st_gid;
        }
    }
    if (ownerOnly)
        mode &= S_IRWXU;
    // Not a member of the group: the file keeps the one it has.
    if (gid != own.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), gid);
    return ::fchmod(fd, mode) == 0;
}

void TightenPrivateFolder(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(QDir::cleanPath(folder)).isSymLink())
        return;
    RestrictToOwner(QDir::cleanPath(folder));
    const QStringList catalogs = QDir(folder).entryList(
        {QStringLiteral("*.vmc"), QStringLiteral("*.vmx"), QStringLiteral("*.vmk")}, QDir::Files | QDir::Hidden);
    for (const QString &name : catalogs)
        RestrictToOwner(QDir(folder).filePath(name));
}

#include "FilePrivacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

bool FolderIsOwnerOnly(const QString &folder)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool RestrictToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::chmod(name.constData(), info.st_mode & S_IRWXU) == 0;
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
    if (::stat(name.constData(), &previous) == 0 && S_ISREG(previous.st_mode)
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

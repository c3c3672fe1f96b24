#include "AccessGrant.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace AccessGrant {

namespace {

constexpr int kMaxDepth = 64;

bool UsersGroupId(gid_t &gid)
{
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    if (getgrnam_r(UsersGroup, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

// Gives the group access to the open file or folder fd (already fstat'ed).
bool GrantOpen(int fd, const struct stat &st, gid_t gid)
{
    bool ok = true;
    if (st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0)
        ok = false;
    mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode))
        mode |= S_IRWXG | S_ISGID;
    else
        mode |= S_IRGRP | S_IWGRP;
    mode &= ~static_cast<mode_t>(S_IWOTH);
    // fchown may clear the set-id bits, so the mode is always written.
    if (fchmod(fd, mode) != 0)
        ok = false;
    return ok;
}

enum class Entry { Granted, Failed, Skipped };

bool GrantTree(int dirFd, gid_t gid, int depth);

// Grants access to one entry of the folder dirFd (AT_FDCWD for a path).
// Symbolic links, special files and regular files with more than one hard
// link (which may lead outside the folder) are skipped.
Entry GrantEntry(int dirFd, const char *name, gid_t gid, bool recursive, int depth)
{
    struct stat linkStat {};
    if (fstatat(dirFd, name, &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::Failed;
    if (!S_ISDIR(linkStat.st_mode) && !S_ISREG(linkStat.st_mode))
        return Entry::Skipped;
    if (S_ISREG(linkStat.st_mode) && linkStat.st_nlink > 1)
        return Entry::Skipped;
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Entry::Failed;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && st.st_ino == linkStat.st_ino && st.st_dev == linkStat.st_dev
              && (st.st_mode & S_IFMT) == (linkStat.st_mode & S_IFMT);
    // (A mismatch means the entry was replaced between the look and the open.)
    if (ok)
        ok = GrantOpen(fd, st, gid);
    if (ok && recursive && S_ISDIR(st.st_mode))
        ok = GrantTree(fd, gid, depth + 1);
    close(fd);
    return ok ? Entry::Granted : Entry::Failed;
}

bool GrantTree(int dirFd, gid_t gid, int depth)
{
    if (depth > kMaxDepth)
        return false;
    const int listFd = dup(dirFd);
    if (listFd < 0)
        return false;
    DIR *dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    bool ok = true;
    while (dirent *item = readdir(dir)) {
        const char *name = item->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        if (GrantEntry(dirFd, name, gid, true, depth) == Entry::Failed)
            ok = false;
    }
    closedir(dir);
    return ok;
}

bool IsSharedSystemFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean == QLatin1String("/") || clean == QLatin1String("/etc"))
        return true;
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    roots << QStringLiteral("/etc/xdg");
    for (const QString &root : roots) {
        if (QDir::cleanPath(root) == clean)
            return true;
    }
    return false;
}

// Grants access to the path itself (refused when it is a symbolic link or
// a special file) and, when recursive, to what lies below it.
bool GrantPath(const QString &path, bool recursive)
{
    gid_t gid = 0;
    if (path.isEmpty() || !UsersGroupId(gid))
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    return GrantEntry(AT_FDCWD, native.constData(), gid, recursive, 0) == Entry::Granted;
}

} // namespace

bool GrantGroupAccess(const QString &path)
{
    return GrantPath(path, true);
}

bool GrantSettingsFileAccess(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    if (IsSharedSystemFolder(folder))
        return false;
    bool ok = GrantPath(folder, false);
    if (!GrantPath(info.absoluteFilePath(), false))
        ok = false;
    return ok;
}

} // namespace AccessGrant

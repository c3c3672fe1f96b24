#include "AccessGrant.h"

#include "SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace AccessGrant {

namespace {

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

// The group a shared folder is given: "users", else the one it has.
gid_t SharingGroup(const struct stat &folder)
{
    gid_t gid = folder.st_gid;
    UsersGroupId(gid);
    return gid;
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

enum class Entry { Done, Failed, Skipped };

// Opens one entry of the folder dirFd (AT_FDCWD for a path) without following
// a link. Special files and regular files with more than one hard link (which
// may lead outside the folder) are skipped, and so is a folder where a file
// is wanted. On Done, *fd and *st hold the open entry.
Entry OpenEntry(int dirFd, const char *name, bool wantFolder, int *fd, struct stat *st)
{
    struct stat linkStat {};
    if (fstatat(dirFd, name, &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::Failed;
    if (wantFolder ? !S_ISDIR(linkStat.st_mode) : (!S_ISREG(linkStat.st_mode) || linkStat.st_nlink > 1))
        return Entry::Skipped;
    *fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (*fd < 0)
        return Entry::Failed;
    // A mismatch means the entry was replaced between the look and the open.
    if (fstat(*fd, st) != 0 || st->st_ino != linkStat.st_ino || st->st_dev != linkStat.st_dev
        || (st->st_mode & S_IFMT) != (linkStat.st_mode & S_IFMT) || (!wantFolder && st->st_nlink > 1)) {
        close(*fd);
        *fd = -1;
        return Entry::Failed;
    }
    return Entry::Done;
}

Entry GrantEntry(int dirFd, const char *name, bool wantFolder, gid_t gid)
{
    int fd = -1;
    struct stat st {};
    const Entry opened = OpenEntry(dirFd, name, wantFolder, &fd, &st);
    if (opened != Entry::Done)
        return opened;
    const bool ok = GrantOpen(fd, st, gid);
    close(fd);
    return ok ? Entry::Done : Entry::Failed;
}

bool IsCatalogFileName(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    return dot && dot != name
        && (std::strcmp(dot, ".vmc") == 0 || std::strcmp(dot, ".vmx") == 0 || std::strcmp(dot, ".vmk") == 0);
}

// Grants the catalog files directly in the open folder.
bool GrantCatalogFiles(int dirFd, gid_t gid)
{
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
        if (IsCatalogFileName(item->d_name) && GrantEntry(dirFd, item->d_name, false, gid) == Entry::Failed)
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

QByteArray NativePath(const QString &path)
{
    return QFile::encodeName(QDir::cleanPath(path));
}

struct Node
{
    dev_t Dev;
    ino_t Ino;
    bool operator==(const Node &other) const { return Dev == other.Dev && Ino == other.Ino; }
};

// The folder open at fd and every folder above it up to the root, nearest
// first (fd stays open).
std::vector<Node> FoldersUpFrom(int fd)
{
    std::vector<Node> chain;
    int current = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    while (current >= 0 && fstat(current, &st) == 0 && chain.size() < 4096) {
        const Node node {st.st_dev, st.st_ino};
        if (!chain.empty() && chain.back() == node)
            break; // ".." of the root is the root
        chain.push_back(node);
        const int up = openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(current);
        current = up;
    }
    if (current >= 0)
        close(current);
    return chain;
}

// Opens the folder (links followed) for looking only; -1 when it is not one.
int OpenFolderPath(const QString &path)
{
    return open(NativePath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool NodeOf(const QString &path, Node &node)
{
    struct stat st {};
    if (path.isEmpty() || stat(NativePath(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    node = {st.st_dev, st.st_ino};
    return true;
}

// The home folders of this user: $HOME and the one of the account.
std::vector<Node> HomeFolders()
{
    std::vector<Node> homes;
    Node node {};
    if (NodeOf(QDir::homePath(), node))
        homes.push_back(node);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && NodeOf(QFile::decodeName(found->pw_dir), node))
        homes.push_back(node);
    return homes;
}

bool Holds(const std::vector<Node> &chain, const Node &node)
{
    return std::find(chain.begin(), chain.end(), node) != chain.end();
}

QString Shown(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    return QDir::toNativeSeparators(clean.isEmpty() ? folder : clean);
}

} // namespace

QString OwnFilesRefusal(const QString &folder, const QStringList &ownFolders)
{
    if (folder.isEmpty())
        return QString();
    // The nearest folder that exists, and the names of the missing ones below it.
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    int fd = OpenFolderPath(existing);
    while (fd < 0 && errno == ENOENT && existing != QLatin1String("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        missing.prepend(existing.mid(slash + 1));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
        fd = OpenFolderPath(existing);
    }
    if (fd < 0)
        return QString(); // not a folder: nothing to share
    const std::vector<Node> chain = FoldersUpFrom(fd);
    const QString real = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    close(fd);
    if (chain.empty())
        return QString();

    for (const Node &home : HomeFolders()) {
        const auto at = std::find(chain.begin(), chain.end(), home);
        if (at == chain.end())
            continue;
        if (at == chain.begin() && missing.isEmpty())
            return QStringLiteral("%1 is your home folder and cannot be shared with other users.").arg(Shown(folder));
        // The names below the home folder, as the system resolved them.
        QStringList below = real.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        below = below.mid(qMax<qsizetype>(0, below.size() - (at - chain.begin()))) + missing;
        for (const QString &name : below) {
            if (name.startsWith(QLatin1Char('.')))
                return QStringLiteral("%1 holds your own settings and program files and cannot be shared with other "
                                      "users.")
                           .arg(Shown(folder));
        }
    }
    for (const QString &own : ownFolders) {
        const int ownFd = OpenFolderPath(own);
        if (ownFd < 0)
            continue;
        const std::vector<Node> ownChain = FoldersUpFrom(ownFd);
        close(ownFd);
        if (ownChain.empty())
            continue;
        // Inside (or the same as) a private folder, or one that holds it.
        if (Holds(chain, ownChain.front()) || (missing.isEmpty() && Holds(ownChain, chain.front())))
            return QStringLiteral("%1 holds your private catalogs and cannot be shared with other users.")
                       .arg(Shown(folder));
    }
    return QString();
}

bool GrantGroupAccess(const QString &folder, const QStringList &ownFolders)
{
    if (folder.isEmpty() || SpecialFolders::IsProtectedFolder(folder) || !OwnFilesRefusal(folder, ownFolders).isEmpty())
        return false;
    int fd = -1;
    struct stat st {};
    if (OpenEntry(AT_FDCWD, NativePath(folder).constData(), true, &fd, &st) != Entry::Done)
        return false;
    // Only the owner decides who may reach a folder.
    if (st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    // The folder really opened, should a link on the way have changed since the look.
    const QString opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (!opened.isEmpty()
        && (SpecialFolders::IsProtectedFolder(opened) || !OwnFilesRefusal(opened, ownFolders).isEmpty())) {
        close(fd);
        return false;
    }
    const gid_t gid = SharingGroup(st);
    bool ok = GrantOpen(fd, st, gid);
    if (!GrantCatalogFiles(fd, gid))
        ok = false;
    close(fd);
    return ok;
}

namespace {

// The group the catalog files of a shared folder get: the folder's own
// when it hands it down, else "users".
bool FileGroupOf(const QString &folder, gid_t &gid)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    gid = (st.st_mode & S_ISGID) ? st.st_gid : SharingGroup(st);
    return true;
}

} // namespace

bool GrantFileAccess(const QString &file)
{
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    gid_t gid = 0;
    if (!FileGroupOf(info.absolutePath(), gid))
        return false;
    return GrantEntry(AT_FDCWD, NativePath(info.absoluteFilePath()).constData(), false, gid) == Entry::Done;
}

bool GrantOpenFileAccess(int fd, const QString &folder)
{
    struct stat st {};
    gid_t gid = 0;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || !FileGroupOf(folder, gid))
        return false;
    return GrantOpen(fd, st, gid);
}

bool GrantSettingsFileAccess(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    gid_t gid = 0;
    if (IsSharedSystemFolder(folder) || !UsersGroupId(gid))
        return false;
    bool ok = GrantEntry(AT_FDCWD, NativePath(folder).constData(), true, gid) == Entry::Done;
    if (GrantEntry(AT_FDCWD, NativePath(info.absoluteFilePath()).constData(), false, gid) != Entry::Done)
        ok = false;
    return ok;
}

} // namespace AccessGrant

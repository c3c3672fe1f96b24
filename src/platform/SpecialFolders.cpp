/*
 * Gives the folders the program reads and writes by their fixed places: the XDG data location,
 * /var/lib or an override from the environment, the Wine, Mozilla and Opera folders under the home
 * folder, and /opt. It also decides which folders must never be shared: a cleaned absolute path is
 * matched against fixed top folders, whole system trees, the configuration roots and several home
 * folders, first as written and then with links resolved.
 */
#include "SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace SpecialFolders {

namespace {

// Keeps the root "/" itself, so "//" becomes "/" and "/a//" becomes "/a".
QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString UserDataFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString CommonDataFolder()
{
    // A non-empty override wins; an empty variable counts as unset.
    const QString root = qEnvironmentVariable(SharedRootVariable);
    if (!root.isEmpty())
        return WithoutTrailingSlash(QDir::fromNativeSeparators(root));
    return QStringLiteral("/var/lib");
}

namespace {

// Gives an empty result both for a missing path and for a path that exists but is not a folder.
QString ExistingFolder(const QString &path)
{
    return QFileInfo(path).isDir() ? WithoutTrailingSlash(path) : QString();
}

} // namespace

QString FavoritesFolder()
{
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    // Without USER the profile name is unknown, so no path is formed at all.
    const QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        return QString();
    return ExistingFolder(WithoutTrailingSlash(prefix) + QStringLiteral("/drive_c/users/") + user +
                          QStringLiteral("/Favorites"));
}

QString MozillaFolder()
{
    return ExistingFolder(QDir::homePath() + QStringLiteral("/.mozilla"));
}

QString OperaFolder()
{
    return ExistingFolder(QDir::homePath() + QStringLiteral("/.opera"));
}

QString ProgramFilesFolder()
{
    return QStringLiteral("/opt");
}

int SystemClass()
{
    return 6;
}

// Example: "/a//" becomes "/a/", while "/" stays "/" rather than "//".
QString WithTrailingSlash(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString trimmed = WithoutTrailingSlash(path);
    return trimmed == QLatin1String("/") ? trimmed : trimmed + QLatin1Char('/');
}

namespace {

// Folders refused themselves; what lies below them may be chosen.
const char *const kTopFolders[] = {
    "/",        "/home",      "/root",    "/var", "/var/lib", "/var/local", "/var/opt", "/var/tmp",
    "/opt",     "/srv",       "/mnt",     "/media", "/tmp",   "/lost+found",
};

// Trees of the system itself: refused together with everything below them.
const char *const kSystemTrees[] = {
    "/etc",     "/usr",       "/boot",    "/dev",       "/proc",     "/sys",       "/run",
    "/bin",     "/sbin",      "/lib",     "/lib32",     "/lib64",    "/libx32",    "/snap",
    "/var/log", "/var/spool", "/var/mail", "/var/cache", "/var/backups", "/var/run", "/var/lock",
};

// Matches the tree itself or a path under it after a '/', so "/usr" covers "/usr/x" but not
// "/usrx".
bool IsAtOrBelow(const QString &path, const QString &tree)
{
    return path == tree || path.startsWith(tree + QLatin1Char('/'));
}

// Empty when the lookup fails or the user has no entry; the loop below skips empty candidates.
QString HomeOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

// clean must already be absolute and cleaned; the top folders match only exactly, the system trees
// also for anything below them.
bool IsProtectedPath(const QString &clean)
{
    for (const char *top : kTopFolders) {
        if (clean == QLatin1String(top))
            return true;
    }
    for (const char *tree : kSystemTrees) {
        if (IsAtOrBelow(clean, QLatin1String(tree)))
            return true;
    }
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    roots << QStringLiteral("/etc/xdg");
    QStringList homes{QDir::homePath(), HomeOf(getuid()), HomeOf(geteuid())};
    // The folder's owner's home: a home folder is never shared, whoever's it is.
    struct stat info {};
    // stat follows links, so this is the owner of what the path finally names; when stat fails,
    // that owner is not added.
    if (::stat(QFile::encodeName(clean).constData(), &info) == 0)
        homes << HomeOf(info.st_uid);
    for (const QString &candidate : roots + homes) {
        if (!candidate.isEmpty()
            && (QDir::cleanPath(candidate) == clean || QFileInfo(candidate).canonicalFilePath() == clean))
            return true;
    }
    return false;
}

} // namespace

// An empty folder name counts as protected; a relative one is resolved against the current folder
// before checking.
bool IsProtectedFolder(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (IsProtectedPath(clean))
        return true;
    // A link outside the protected places that leads into one is caught by checking its resolved
    // path too.
    const QString real = QFileInfo(clean).canonicalFilePath(); // empty when it does not exist
    return !real.isEmpty() && real != clean && IsProtectedPath(real);
}

} // namespace SpecialFolders

/*
 * Turns a typed catalog folder into a normal absolute path and refuses paths that would be
 * unsuitable. Refusal takes the path through Normalize, which trims it, expands ~ or ~user, cleans
 * it and adds a trailing '/'. It then compares the result of Resolved, which resolves links,
 * against the root, the home folder and the system folder lists. Create makes any missing folders
 * durably and reports them in *made. If creation fails, the folders it made are undone through
 * RemoveMade, deepest first.
 */
#include "CatalogFolderCheck.h"

#include "SafeWrite.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CatalogFolderCheck {

namespace {

// Top-level folders of the file system and the system's own folders below
// them: none of these is a catalog folder itself.
const char *const kSystemFolders[] = {
    "/bin",      "/boot",     "/dev",       "/etc",     "/home",    "/lib",       "/lib32",    "/lib64",
    "/libx32",   "/media",    "/mnt",       "/opt",     "/proc",    "/root",      "/run",      "/sbin",
    "/srv",      "/sys",      "/tmp",       "/usr",     "/var",     "/var/lib",   "/var/cache", "/var/log",
    "/var/tmp",  "/var/spool", "/var/mail", "/var/opt", "/var/local", "/var/backups", "/run/user", "/run/media",
    "/dev/shm",  "/usr/local",
};

// Folders that hold the system itself: nothing inside them is a catalog
// folder either. A memory file system under /dev/shm and /usr/local are the
// administrator's.
const char *const kSystemTrees[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                    "/proc", "/sbin", "/sys", "/usr"};
// These are checked last and clear the flag. So /dev/shm/x is allowed even though it lies inside
// /dev. /usr/local itself stays refused, because it is listed in kSystemFolders and is not inside
// itself.
const char *const kUserTrees[] = {"/dev/shm", "/usr/local"};

bool Inside(const QString &path, const QString &tree)
{
    // The added '/' keeps /usrx from counting as inside /usr. The tree itself is also not inside.
    return path.startsWith(tree + QLatin1Char('/'));
}

QString HomeOf(const QString &user)
{
    // An empty user name, as in "~" or "~/x", means the current user's home.
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    // Any failed lookup, such as an unknown user or an entry too large for the buffer, gives an
    // empty string. Normalize then leaves the ~ as typed.
    if (::getpwnam_r(name.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

// The path with every link of the part that exists resolved; no trailing '/'.
QString Resolved(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Example: for /home/u/new/sub with new missing, rest becomes "/new/sub" and /home/u is
    // canonicalized. The loop always stops, because "/" exists.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(slash) + rest;
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // When canonicalization gives nothing, the cleaned existing part is used unresolved.
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

QString Shown(const QString &folder)
{
    // A single trailing '/' is dropped, except for the root itself.
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

} // namespace

QString Normalize(const QString &typed)
{
    QString path = typed.trimmed();
    if (path.isEmpty())
        return QString();
    if (path.startsWith(QLatin1Char('~'))) {
        // "~bob/x" splits into user "bob" and rest "/x". A plain "~" gives mid(1, -1), which is
        // empty.
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        const QString home = HomeOf(path.mid(1, slash < 0 ? -1 : slash - 1));
        if (!home.isEmpty())
            path = home + (slash < 0 ? QString() : path.mid(slash));
    }
    // A relative path, or a ~ left unexpanded, comes back as typed without trimming. Refusal then
    // rejects it.
    if (!QDir::isAbsolutePath(path))
        return typed;
    path = QDir::cleanPath(path);
    // cleanPath("/") is "/", so the root gets no second slash.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString Refusal(const QString &typed, QString *folder)
{
    const QString normal = Normalize(typed);
    if (folder)
        *folder = normal;
    if (normal.isEmpty() || !QDir::isAbsolutePath(normal))
        return QStringLiteral("The catalog folder \"%1\" is not a full path. Please give a folder that starts "
                              "with / (or with ~ for your home folder).")
            .arg(typed.trimmed());
    // Comparing resolved paths catches a link that points to the root, the home folder or a system
    // folder.
    const QString real = Resolved(normal);
    if (real == QLatin1String("/"))
        return QStringLiteral("The root folder / cannot be used as a catalog folder. Please choose a folder of its "
                              "own for the catalogs.");
    // The home folder is resolved too, so a home reached through a link still matches.
    const QString home = Resolved(QDir::homePath());
    if (real == home)
        return QStringLiteral("Your home folder %1 itself cannot be used as a catalog folder. Please choose a "
                              "folder inside it.")
            .arg(Shown(normal));
    bool system = false;
    // Exact matches are checked first, then whole system trees, then the user trees inside them,
    // which undo the flag.
    for (const char *name : kSystemFolders)
        system = system || real == QLatin1String(name);
    for (const char *tree : kSystemTrees)
        system = system || Inside(real, QLatin1String(tree));
    for (const char *tree : kUserTrees) {
        if (Inside(real, QLatin1String(tree)))
            system = false;
    }
    if (system)
        return QStringLiteral("%1 is a system folder and cannot be used as a catalog folder. Please choose a folder "
                              "of its own for the catalogs.")
            .arg(Shown(normal));
    return QString();
}

QString Create(const QString &folder, QStringList *made)
{
    QStringList created;
    QString why;
    // Each new folder is made durable before catalogs are moved into it.
    if (!MakeFolderDurably(QDir::cleanPath(folder), 0777, &why, &created, TFolderLink::Follow)) {
        // Only the folders this call created are removed, and a failure leaves nothing for the
        // caller to undo.
        RemoveMade(created);
        return QStringLiteral("The catalog folder %1 could not be created: %2").arg(Shown(folder), why);
    }
    if (made)
        *made = created;
    return QString();
}

void RemoveMade(const QStringList &made)
{
    // Going in reverse removes the deepest folder first. rmdir removes only empty folders, so a
    // folder that has gained contents stays, and errors are ignored.
    for (auto it = made.crbegin(); it != made.crend(); ++it)
        ::rmdir(QFile::encodeName(*it).constData());
}

} // namespace CatalogFolderCheck

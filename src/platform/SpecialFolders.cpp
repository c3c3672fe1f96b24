#include "SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace SpecialFolders {

namespace {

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
    const QString root = qEnvironmentVariable(SharedRootVariable);
    if (!root.isEmpty())
        return WithoutTrailingSlash(QDir::fromNativeSeparators(root));
    return QStringLiteral("/var/lib");
}

namespace {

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

QString WithTrailingSlash(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString trimmed = WithoutTrailingSlash(path);
    return trimmed == QLatin1String("/") ? trimmed : trimmed + QLatin1Char('/');
}

} // namespace SpecialFolders

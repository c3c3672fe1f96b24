#include "SpecialFolders.h"

#include <QDir>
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

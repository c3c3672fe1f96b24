#include "FilePrivacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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

void KeepPrivateInPrivateFolder(const QString &file)
{
    if (FolderIsOwnerOnly(QFileInfo(file).absolutePath()))
        RestrictToOwner(file);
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

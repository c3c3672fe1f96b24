/*
 * Builds, writes and removes a desktop entry that the session runs at log-in. Folder picks the
 * location: an environment override, else the XDG config folder plus "/autostart". FilePath joins
 * the entry name to that folder, and Exists, Write and Remove all go through FilePath. Write
 * creates the folder durably, puts the Exec value from ExecLine into fixed content and saves it
 * atomically. Remove unlinks the entry and then syncs its folder.
 */
#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "SafeWrite.h"
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Autostart {

namespace {

QString Folder()
{
    const QString folder = qEnvironmentVariable("VELMORA_AUTOSTART_DIR");
    // Only a non-empty value counts, so an empty variable falls back to the XDG location.
    if (!folder.isEmpty())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// A quoted Exec argument: '"', '`', '$' and '\' get a backslash, '%' is
// doubled (field codes); then the string-value escapes apply on top, so a
// literal backslash ends up as four.
QByteArray QuoteArgument(const QByteArray &argument)
{
    // Two passes. For an input a\b the first pass gives "a\\b" with quotes. The second pass
    // doubles each backslash, which gives four. An input of 50% becomes "50%%".
    QByteArray quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    QByteArray escaped;
    for (const char c : quoted) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString FilePath()
{
    return Folder() + QStringLiteral("/Velmora.desktop");
}

bool Exists()
{
    return QFileInfo::exists(FilePath());
}

QByteArray ExecLine(const QString &programPath, bool startMinimized)
{
    QByteArray line = QuoteArgument(programPath.toUtf8());
    if (startMinimized)
        line += " -m";
    return line;
}

bool Write(const QString &programPath, bool startMinimized, QString *error)
{
    QString made;
    // On failure, made holds the reason, and the error adds it after the folder name.
    if (!MakeFolderDurably(Folder(), 0777, &made, nullptr, TFolderLink::Follow)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1. %2").arg(Folder(), made);
        return false;
    }
    QByteArray content = "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Velmora\n"
                         "Exec=";
    content += ExecLine(programPath, startMinimized);
    content += "\nIcon=org.tarvik.Velmora\n"
               "Terminal=false\n";
    QString why;
    if (SaveFileAtomically(FilePath(), content, &why))
        return true;
    // A reason that already names the file is used as it is. Otherwise the file name is put in
    // front, and trimmed() drops the trailing space when the reason is empty.
    if (error)
        *error = why.contains(FilePath()) ? why : QStringLiteral("Cannot save %1. %2").arg(FilePath(), why).trimmed();
    return false;
}

bool Remove(QString *error)
{
    const QString path = FilePath();
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat does not follow a link, so a dangling link is still seen as present and gets unlinked.
    // When lstat finds nothing, the function returns at once, with no folder sync.
    if (::lstat(native.constData(), &info) != 0 && errno == ENOENT)
        return true;
    // ENOENT here means the entry vanished after the lstat. It is treated as removed, and the sync
    // still runs.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = QStringLiteral("Cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Gone for good only once its folder is synced: else a power loss
    // brings the entry back and the program starts at the next login.
    if (!SyncFolder(FolderOfPath(path))) {
        if (error)
            *error = QStringLiteral("Cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace Autostart

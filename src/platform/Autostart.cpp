#include "Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "SafeWrite.h"
#include <QStandardPaths>

namespace Autostart {

namespace {

QString Folder()
{
    const QString folder = qEnvironmentVariable("VELMORA_AUTOSTART_DIR");
    if (!folder.isEmpty())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// A quoted Exec argument: '"', '`', '$' and '\' get a backslash, '%' is
// doubled (field codes); then the string-value escapes apply on top, so a
// literal backslash ends up as four.
QByteArray QuoteArgument(const QByteArray &argument)
{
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
    if (!QDir().mkpath(Folder())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1.").arg(Folder());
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
    if (error)
        *error = why.contains(FilePath()) ? why : QStringLiteral("Cannot save %1. %2").arg(FilePath(), why).trimmed();
    return false;
}

bool Remove(QString *error)
{
    const QString path = FilePath();
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace Autostart

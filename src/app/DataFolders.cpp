/*
 * Works out where the program's data lies, the default private and shared catalog folders, and how
 * a chosen shared folder is opened to the group. PrepareSharedFolder refuses first and changes
 * nothing then. It leaves an existing folder alone when the folder already has the rights or
 * belongs to someone else. Otherwise it grants group access to an existing folder, or creates a
 * missing one before granting that access.
 */
#include "DataFolders.h"

#include "platform/AccessGrant.h"
#include "platform/Registry.h"
#include "platform/SafeWrite.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString GetProgramDataFolder(const QString &programFolder, const QString &dataFromProgram)
{
    // Any one of the three files is enough for a folder to count as holding the data.
    const auto holdsData = [](const QDir &folder) {
        return folder.exists(QStringLiteral("help/index.html")) || folder.exists(QStringLiteral("TipsOfTheDay.txt")) ||
               folder.exists(QStringLiteral("IgnoredWords.txt"));
    };
    const QDir program(programFolder);
    if (holdsData(program))
        return programFolder;
    // The relative path is resolved against the program folder, so "/usr/bin" with
    // "../share/velmora" cleans to "/usr/share/velmora".
    const QDir installed(QDir::cleanPath(program.filePath(dataFromProgram)));
    return holdsData(installed) ? installed.path() : programFolder;
}

QString GetProgramDataFolder()
{
    return GetProgramDataFolder(QCoreApplication::applicationDirPath(), QStringLiteral(VELMORA_DATA_FROM_PROGRAM));
}

QString GetPrivateFolder()
{
    QString folder = SpecialFolders::UserDataFolder();
    // With no per-user data folder, the private folder goes under the program's own folder.
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return SpecialFolders::WithTrailingSlash(folder) + QStringLiteral("Velmora Private/");
}

QString GetSharedFolder()
{
    return SpecialFolders::WithTrailingSlash(SpecialFolders::CommonDataFolder())
           + QStringLiteral("Velmora Shared/");
}

int GetWindowsClass()
{
    return SpecialFolders::SystemClass();
}

bool PrepareSharedFolder(const QString &folder, const QStringList &ownFolders)
{
    // Every refusal is checked before anything on disk is touched, so a refused folder is neither
    // created nor changed.
    if (folder.isEmpty() || SpecialFolders::IsProtectedFolder(folder) ||
        !AccessGrant::OwnFilesRefusal(folder, ownFolders).isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray native = QFile::encodeName(clean);
    struct stat info {};
    // lstat does not follow a link, so a symbolic link at the path fails the S_ISDIR test and is
    // refused.
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            return false;
        const mode_t shared = S_ISGID | S_IRWXG;
        // A folder that already has set-group-id and full group rights, or that another user owns,
        // counts as ready with nothing changed.
        if ((info.st_mode & shared) == shared || info.st_uid != ::geteuid())
            return true;
        return AccessGrant::GrantGroupAccess(clean, ownFolders);
    }
    // Made owner-only (and durable), then opened up: no moment with rights
    // the umask chose.
    if (!MakeFolderDurably(QFileInfo(clean).absolutePath(), 0777, nullptr, nullptr, TFolderLink::Follow) ||
        !MakeFolderDurably(clean, S_IRWXU))
        return false;
    // O_NOFOLLOW with O_DIRECTORY makes fchmod act on the folder just made, never on a link put in
    // its place.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool opened = ::fchmod(fd, S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) == 0;
    ::close(fd);
    return opened && AccessGrant::GrantGroupAccess(clean, ownFolders);
}

bool GrantConfigAccess()
{
    // The grant is made on the machine-wide settings file, the file of the LocalMachine root.
    return GrantConfigAccess(RegistryKey::FilePath(RegistryRoot::LocalMachine));
}

bool GrantConfigAccess(const QString &configFile)
{
    return AccessGrant::GrantSettingsFileAccess(configFile);
}

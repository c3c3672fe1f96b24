#include "DataFolders.h"

#include "platform/AccessGrant.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>

QString GetPrivateFolder()
{
    QString folder = SpecialFolders::UserDataFolder();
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

bool GrantUsersAccess(const QString &folder)
{
    return AccessGrant::GrantGroupAccess(folder);
}

bool GrantConfigAccess()
{
    return GrantConfigAccess(RegistryKey::FilePath(RegistryRoot::LocalMachine));
}

bool GrantConfigAccess(const QString &configFile)
{
    return AccessGrant::GrantSettingsFileAccess(configFile);
}

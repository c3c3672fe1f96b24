// Default catalog folders, the system class and the access grants of the
// settings module: the private folder per user, the shared folder every
// user of the computer can reach.
#pragma once

#include <QString>

// Default private folder: the per-user data folder (the program's folder
// when there is none) followed by "Velmora Private/".
QString GetPrivateFolder();

// Default shared folder: the all-users data folder followed by
// "Velmora Shared/".
QString GetSharedFolder();

// 0..5 for the Windows families, 6 for any other system (always 6 here).
int GetWindowsClass();

// Lets every local user create, change and delete files in the folder (or
// change the file), including what it already holds. False on failure;
// callers may ignore it.
bool GrantUsersAccess(const QString &folder);

// Lets every local user write the machine-wide settings file (the Config
// key). Call it once the file has been written. False on failure.
bool GrantConfigAccess();
bool GrantConfigAccess(const QString &configFile);

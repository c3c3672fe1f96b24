// Default catalog folders, the system class and the access grants of the
// settings module: the private folder per user, the shared folder every
// user of the computer can reach.
#pragma once

#include <QString>

// The folder of the program's data (help pages, tips, ignored words): the
// program's own folder when it holds them (a build), else the installed data
// folder at dataFromProgram relative to it ("../share/velmora"), else the
// program's folder all the same. No trailing '/'.
QString GetProgramDataFolder(const QString &programFolder, const QString &dataFromProgram);
QString GetProgramDataFolder();

// Default private folder: the per-user data folder (the program's folder
// when there is none) followed by "Velmora Private/".
QString GetPrivateFolder();

// Default shared folder: the all-users data folder followed by
// "Velmora Shared/".
QString GetSharedFolder();

// 0..5 for the Windows families, 6 for any other system (always 6 here).
int GetWindowsClass();

// Lets every local user create, change and delete catalogs in the folder,
// including the catalogs it already holds (AccessGrant::GrantGroupAccess).
// False on failure or refusal; callers may ignore it.
bool GrantUsersAccess(const QString &folder);

// Makes the shared folder ready for every local user. A missing folder is
// created (its parents as usual) with the group "users", group rights and
// set-group-id: mode 2775, whatever the umask. An existing folder of this
// user's (any folder for root) that lacks those rights, as older versions
// made it, is granted them now together with its catalog files; another
// user's folder is left as it is. A protected folder is never opened up.
// False when the folder is missing afterwards or the grant failed.
bool PrepareSharedFolder(const QString &folder);

// Lets every local user write the machine-wide settings file (the Config
// key). Call it once the file has been written. False on failure.
bool GrantConfigAccess();
bool GrantConfigAccess(const QString &configFile);

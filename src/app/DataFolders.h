// Default catalog folders, the system class and the access grants of the
// settings module: the private folder per user, the shared folder every
// user of the computer can reach.
#pragma once

#include <QString>
#include <QStringList>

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

// Makes the shared folder the user chose ready for every local user (never
// called at start: only the user's own choice opens a folder). A missing
// folder is created (its parents as usual) with the group "users", group
// rights and set-group-id: mode 2775, whatever the umask. An existing folder
// of this user's that lacks those rights, as older versions made it, is
// granted them now together with its catalog files; another user's folder is
// left as it is. A protected folder, or one that holds this user's own files
// (AccessGrant::OwnFilesRefusal with ownFolders), is never made nor opened
// up. False when the folder is missing afterwards or the grant failed or was
// refused.
bool PrepareSharedFolder(const QString &folder, const QStringList &ownFolders = QStringList());

// Lets every local user write the machine-wide settings file (the Config
// key). Call it once the file has been written. False on failure.
bool GrantConfigAccess();
bool GrantConfigAccess(const QString &configFile);

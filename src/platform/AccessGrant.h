// Access for every local user: stands in for adding the local "Users" group
// to a file's or key's access list. Files and folders get the group "users"
// and group read/write; folders also group search and the set-group-id bit,
// so that files created inside belong to "users" too. Nothing is made
// world-writable (world write is removed where it was set), and no right to
// change permissions is given. Symbolic links are never followed.
//
// Where the system has no group "users", a folder keeps the group it has and
// the rights go to that group: an administrator can then give the folder the
// group its users share, and what is created inside follows it.
#pragma once

#include <QString>
#include <QStringList>

namespace AccessGrant {

// The group every local user belongs to.
constexpr const char *UsersGroup = "users";

// Why the folder must not be shared with other users because it holds this
// user's own files, as a sentence naming the folder; empty when it may be. Refused:
// the user's home folder; a folder inside it reached through a dot folder
// (~/.config/autostart, ~/.local/bin); one of ownFolders (the private
// catalog folders), a folder inside one, or a folder that holds one.
// Folders are compared by device and inode, however the path is spelt
// (links, doubled '/', '.'); a missing folder is judged by the nearest
// folder above it that exists and the names below that.
QString OwnFilesRefusal(const QString &folder, const QStringList &ownFolders);

// Opens a shared catalog folder to the group: the folder itself and the
// catalog files directly in it (.vmc, .vmx, .vmk), nothing else. Sub-folders,
// other files, links and files with more than one hard link are left alone.
// Refused without any change: an empty path, a link or anything but a folder
// at the path, a protected folder (SpecialFolders::IsProtectedFolder: /,
// a home folder itself, system folders), a folder of another user's (the
// program running as root included), and a folder that holds this user's own
// files (OwnFilesRefusal with ownFolders). True when every change succeeded.
bool GrantGroupAccess(const QString &folder, const QStringList &ownFolders = QStringList());

// Gives one catalog file the group of the shared folder that holds it (the
// folder's own group when it hands it down, else "users") with group read and
// write; for a catalog moved into the shared folder. A link, a special file or
// a file with more than one hard link is refused.
bool GrantFileAccess(const QString &file);
// The same for a file already open (fd) that is to lie in that folder: it is
// given its rights before it gets its name there.
bool GrantOpenFileAccess(int fd, const QString &folder);

// Grants the group access to one settings file and to the folder that holds
// it (not to the folder's other contents): a settings rewrite replaces the
// file and takes a lock file beside it, so the folder must be writable too.
// A shared system folder (/, /etc, an XDG configuration root) is never
// opened up, and nothing is changed then. The file must exist: write it
// before the grant, so that later rewrites keep its group-writable mode.
// True when both the folder and the file were granted.
bool GrantSettingsFileAccess(const QString &filePath);

} // namespace AccessGrant

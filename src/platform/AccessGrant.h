// Access for every local user: stands in for adding the local "Users" group
// to a file's or key's access list. Files and folders get the group "users"
// and group read/write; folders also group search and the set-group-id bit,
// so that files created inside belong to "users" too. Nothing is made
// world-writable (world write is removed where it was set), and no right to
// change permissions is given. Symbolic links are never followed.
#pragma once

#include <QString>

namespace AccessGrant {

// The group every local user belongs to.
constexpr const char *UsersGroup = "users";

// Grants the group access to the file or folder and, for a folder, to every
// file and folder below it (as inherited access would). Entries reached
// through a symbolic link and files with more than one hard link below the
// folder are left alone. A symbolic link or special file at the path itself
// is refused. True when every change succeeded.
bool GrantGroupAccess(const QString &path);

// Grants the group access to one settings file and to the folder that holds
// it (not to the folder's other contents): a settings rewrite replaces the
// file and takes a lock file beside it, so the folder must be writable too.
// A shared system folder (/, /etc, an XDG configuration root) is never
// opened up, and nothing is changed then. The file must exist: write it
// before the grant, so that later rewrites keep its group-writable mode.
// True when both the folder and the file were granted.
bool GrantSettingsFileAccess(const QString &filePath);

} // namespace AccessGrant

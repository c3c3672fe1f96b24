// Who may read the files the program writes. Owner-only files and folders
// for what belongs to one user alone: the per-user settings (they can hold a
// stored passphrase digest) and the private catalogs (unprotected catalogs
// hold plain passwords). Files in a shared folder (one that hands its group
// down and lets the group write, as the access grant makes it) belong to the
// folder's group, which may read and write them.
#pragma once

#include <QString>

// True when the folder grants nothing to its group or to other users.
bool FolderIsOwnerOnly(const QString &folder);

// Takes every group and other-user right away from the file or folder when
// it has any. Links and special files are left alone (false); the rights are
// changed on the opened file. False when the rights could not be changed;
// true when there was nothing to do.
bool RestrictToOwner(const QString &path);
bool RestrictToOwner(int fd);

// Sets the rights of the open file fd that is written for path, before
// anything is written into it; the mode is set explicitly, so the umask plays
// no part. When path names another file (fd replaces it through a rename),
// fd takes that file's mode and group. Otherwise fd is a new file and follows
// its folder: owner-only in an owner-only folder; in a shared folder the
// folder's group with read and write, and nothing for other users; elsewhere
// it stays as created. With ownerOnly, every group and other right is taken
// away in any case. False when the mode could not be set (a group that cannot
// be given is left as it is). The file at path is looked at without following
// a link; only a regular file of this user with no other hard link hands its
// rights down.
bool SetFileAccess(int fd, const QString &path, bool ownerOnly = false);

// Makes the private catalog folder owner-only and every catalog file in it
// (.vmc, .vmx, .vmk) owner-only, where they are looser.
void TightenPrivateFolder(const QString &folder);

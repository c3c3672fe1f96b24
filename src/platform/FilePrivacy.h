// Owner-only files and folders for what belongs to one user alone: the
// per-user settings (they can hold a stored passphrase digest) and the
// private catalogs (unprotected catalogs hold plain passwords).
#pragma once

#include <QString>

// True when the folder grants nothing to its group or to other users.
bool FolderIsOwnerOnly(const QString &folder);

// Takes every group and other-user right away from the file or folder when
// it has any. Links are not followed. False when the rights could not be
// changed; true when there was nothing to do.
bool RestrictToOwner(const QString &path);

// A file created in an owner-only folder is made owner-only as well.
void KeepPrivateInPrivateFolder(const QString &file);

// Makes the private catalog folder owner-only and every catalog file in it
// (.vmc, .vmx, .vmk) owner-only, where they are looser.
void TightenPrivateFolder(const QString &folder);

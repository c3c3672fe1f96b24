// The one check of a folder a user chooses for catalogs (the private and
// the shared catalog folder): how a typed path is read, which folders can
// never hold catalogs, and making the folder.
#pragma once

#include <QString>
#include <QStringList>

namespace CatalogFolderCheck {

// The typed path as a folder: a leading "~" or "~user" is that home folder,
// "." and ".." parts and doubled '/' are taken out, and it ends with one '/'.
// A path that is still not absolute comes back as it was (without the
// trailing '/' added); an empty text gives an empty string.
QString Normalize(const QString &typed);

// Why the typed folder cannot hold catalogs, as the message to show; an
// empty string when it can. Refused: a relative path, the root folder, the
// user's home folder itself and system folders (the top-level folders of the
// file system, and anything inside those that hold the system itself).
// Links are followed as far as the path exists. *folder gets the normalized
// path either way.
QString Refusal(const QString &typed, QString *folder = nullptr);

// Makes the folder with its missing parents. Returns the message to show
// when that fails (and removes what it made); *made gets the folders it
// created, parents first, so that they can be taken away again.
QString Create(const QString &folder, QStringList *made = nullptr);

// Removes folders made by Create, last first, as far as they are empty.
void RemoveMade(const QStringList &made);

} // namespace CatalogFolderCheck

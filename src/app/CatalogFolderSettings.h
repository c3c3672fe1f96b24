// The catalog folder settings as a catalog-folder move changes them: where
// the move keeps its plan, storing the setting that names a folder, and
// the start-up recovery of a move that did not end.
#pragma once

#include "CatalogFolderMove.h"

#include <QString>
#include <QStringList>

// The plan of a catalog-folder move: in the default private catalog folder
// (the user's own data), whichever folders the catalogs move between.
QString FolderMoveJournalFile();

// Makes the settings (Prefs) name the folder and writes those two values at
// once: PrivCustom and CustomPath, or SharedCustom and Shared in the
// machine-wide file; a shared folder is then opened to the group. Passes the
// fault seam as every store write. False (and Prefs unchanged) when they
// could not be written.
bool StoreCatalogFolderSetting(bool shared, const TFolderSetting &setting);

// The same for a move the Preferences dialog applies, whose other changes
// are in Prefs already: a private folder is stored with every other setting
// of the user's file in one write, so that a crash leaves the file with all
// of them or none. (The shared folder lies in the machine-wide file alone.)
bool StoreCatalogFolderWithSettings(bool shared, const TFolderSetting &setting);

// Why the folder cannot be the shared catalog folder because it holds this
// user's own files (the home folder, a dot folder in it, the private catalog
// folder in use or the default one, or one of also): the message to show,
// empty when it can be.
QString SharedFolderRefusal(const QString &folder, const QStringList &also = QStringList());

// Opens the shared folder the user chose to the group (PrepareSharedFolder),
// keeping the private catalog folders out of it. Only for the user's own
// choice in Preferences (and a folder move of that choice): never at start.
bool GrantSharedFolder(const QString &folder);

// The folder a setting names: the custom path when it is on and not empty,
// else the default folder.
QString FolderOfSetting(const TFolderSetting &setting, const QString &defaultFolder);

// Start-up, after the settings are read and before the catalog list is:
// finishes or rolls back a catalog-folder move that did not end, so that
// every catalog is whole in the folder the settings name. Tells the user
// when that cannot be done.
TFolderMoveRecovery RecoverCatalogFolderMove();

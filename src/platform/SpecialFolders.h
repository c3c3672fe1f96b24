// Special folders and the system class. Stands in for the shell's special
// folders and the Windows version record: the per-user data folder comes
// from the XDG data location, the all-users data folder is /var/lib.
#pragma once

#include <QString>

namespace SpecialFolders {

// Environment variable that replaces the all-users data folder (tests).
constexpr const char *SharedRootVariable = "VELMORA_SHARED_ROOT";

// The per-user application-data folder ($XDG_DATA_HOME, else
// ~/.local/share), without a trailing '/'; empty when there is none.
QString UserDataFolder();

// The application-data folder shared by every user of the computer: /var/lib,
// or the value of VELMORA_SHARED_ROOT when that is set; no trailing '/'.
QString CommonDataFolder();

// Folders of other programs' data that the importers start from; each is
// empty when it does not exist.
// The Favorites folder of the user's Windows profile under Wine:
// $WINEPREFIX (else ~/.wine) + /drive_c/users/$USER/Favorites.
QString FavoritesFolder();
// The user's Mozilla data: ~/.mozilla.
QString MozillaFolder();
// The user's Opera data: ~/.opera.
QString OperaFolder();
// Where programs from outside the distribution are installed: /opt (this
// one is returned even when it does not exist).
QString ProgramFilesFolder();

// The system class the rest of the program tells platforms apart by:
// 0..5 are the Windows families, 6 is any other system (this one).
int SystemClass();

// The path with exactly one trailing '/' (an empty path stays empty).
QString WithTrailingSlash(const QString &path);

// True for a folder that must never be opened up to other users or hold
// catalogs: the root folder, a home folder itself (the user's own, and the
// one of the user who owns the folder), the top folders of the file system
// (/home, /var, /var/lib, /opt, /srv, /tmp, ...), the configuration roots,
// and anything inside the system's own trees (/etc, /usr, /boot, /proc, /sys,
// /dev, /run, the program and library folders, /var/log, /var/spool, ...).
// The path is looked at both as written and with its links resolved.
bool IsProtectedFolder(const QString &folder);

} // namespace SpecialFolders

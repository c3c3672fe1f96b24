// Whole-file rewrites: the new contents go to a temporary file that replaces
// the old one only when every byte was written, so a crash or a full disk
// never leaves a half-written file behind. The name itself is replaced in its
// folder: a link or anything but a regular file at the name is refused, and
// nothing is ever written through a link.
//
// Opening files that others may have put in a folder (the shared catalog
// folder is writable by a group): never through a link, never hanging on a
// FIFO, and checked on the opened descriptor.
//
// Every write of the catalog store (record file writes and resizes, index
// and keyword files) first asks NextWriteFault(), so that tests can make
// one of them fail or stop the program's writes at any point.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

struct stat;

// Who may read a file written whole.
enum class TFileAccess {
    AsBefore, // a replaced file keeps its mode and group; a new one follows its folder (FilePrivacy.h)
    OwnerOnly // owner-only, also where the file it replaces was readable by others
};

// Writes data to path through a temporary file of its own in the same folder
// (made new, never through a link), synced, then put in the name's place and
// the folder synced (an old file is swapped to the temporary name, and
// removed after the sync). A sync that fails fails the save. On failure the old
// file stays as it was (or none, as before), *error (when given) says why,
// and the result is false; a link, a folder or a special file at the name is
// refused. The rights are set before the first byte is written.
bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr,
                        TFileAccess access = TFileAccess::AsBefore);

// Removes what saves of path that were cut short left beside it: the
// temporary files "<name>.XXXXXX" (six letters or digits, nothing else),
// where they are this user's own regular files with one name that no
// running save holds a lock on (a save of path holds one on its temporary
// file and on the old file it swaps there). Each save of path does this
// first. Returns how many went.
int RemoveStaleSaveTemporaries(const QString &path);

// Test hook: the next save first tries its temporary file under
// "<name>.<suffix>" instead of a random suffix (empty: random again).
void SetTemporarySuffixForTests(const QByteArray &suffix);

// Whether a link at the folder itself is taken as the folder it leads to
// (a user's own link, as dotfile tools make them) or refused.
enum class TFolderLink { Refuse, Follow };

// Makes a folder and each missing parent (new ones with mode, less the
// umask), each new folder made durable by a sync of the folder it lies in,
// so that a power loss cannot take it away with what is then written into
// it. True when the folder is there: an existing folder is fine and nothing
// is synced. False when a part cannot be made or synced, or is no folder,
// or (unless link says Follow) the folder itself is a link; links above it
// are followed. *error (when given) says why, naming the path. *made (when
// given) lists the folders made, outermost first, also on failure.
bool MakeFolderDurably(const QString &folder, mode_t mode = 0777, QString *error = nullptr,
                       QStringList *made = nullptr, TFolderLink link = TFolderLink::Refuse);

// Opens an existing file without following a link at its name and without
// waiting for a FIFO's other end; flags are O_RDONLY or O_RDWR (O_CLOEXEC is
// added). The descriptor of a regular file, with *info its status, or -1:
// errno ENOENT when there is no such name, else *why (when given) says what
// is wrong with the file, naming it.
int OpenRegularFile(const QString &path, int flags, struct stat *info, QString *why = nullptr);

// Writes all of data to fd (a short write goes on where it stopped); false
// with errno set when it could not.
bool WriteAllBytes(int fd, const char *data, qint64 size);

enum class TReadFile { Read, Missing, Refused };
// Reads a whole regular file opened as above, at most maxSize bytes (a larger
// file is refused). Missing when there is no file of that name.
TReadFile ReadRegularFile(const QString &path, qint64 maxSize, QByteArray &bytes, QString *why = nullptr);

enum class TWriteFault {
    None, // write as usual
    Fail, // fail this write with ENOSPC (a data write may have written a part first)
    Drop  // report success without writing: the program died before this write
};

// What the next write is to do; counts the writes while a plan is set.
TWriteFault NextWriteFault();
// The same for removing a name that is no longer needed: that cannot run
// out of space, so it only ever dies (and is counted) under a crash plan.
TWriteFault NextRemovalFault();

// Test hook. Write number `target` (counted from 1 after this call) fails;
// with `crash`, it and every later write are dropped instead. 0 turns the
// plan off.
void SetWriteFaultPlan(int target, bool crash = false);
// Writes counted since the plan was set, and whether a crash plan has struck.
int WriteFaultCount();
bool WriteCrashHappened();

// Durability steps of the store: syncing a file's bytes, syncing a folder
// (which makes a rename or a new name in it survive a power loss) and the
// renames that commit. They all pass here, so that tests can see their order
// and drop one of them.
enum class TSyncStep {
    FileSync,   // fsync/fdatasync of a file's bytes
    FolderSync, // fsync of a folder: the names in it are durable
    Rename      // a rename that replaces or moves a file
};
struct TSyncRecord
{
    TSyncStep Step;
    QString Path; // the file, the folder, or the rename's target
};

// fdatasync of fd (path names it for the log); false with errno set when it
// failed. A file system that cannot sync (EINVAL) counts as synced. A failed
// sync is a failed operation: the caller reports it.
bool SyncFileData(int fd, const QString &path);
// fsync of the folder (a path ending in '/' or not); false with errno set
// when it failed.
bool SyncFolder(const QString &folder);
// The folder a path lies in, ending with '/'.
QString FolderOfPath(const QString &path);
// Notes a rename done by the caller (after it happened).
void NoteRename(const QString &to);

// Test hooks. With a log set, every step above is appended to it. With a
// drop set, the n-th sync step (counted from 1 after the call; renames are
// not counted) is skipped while still reporting success: a sync the code
// forgot. With a failure set, the n-th sync step (counted the same way)
// fails with EIO, as a disk that cannot write does. 0 turns them off.
void SetSyncLog(std::vector<TSyncRecord> *log);
void SetSyncDrop(int n);
void SetSyncFailure(int n);

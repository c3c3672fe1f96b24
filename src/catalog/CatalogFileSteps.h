// The steps that create, rename, move and delete a catalog's files, so that a
// kill or a power loss at any point leaves the old catalog or the new one,
// whole and listed: each step's bytes and name are synced before the next
// builds on it, and a failed sync fails the step.
//
// A catalog is listed by its record file (name.vmc). Its index (and keyword
// file) must be there before the record file gets its name, and may go only
// after the record file lost it, so an operation leaves index or keyword
// files without a record file for a moment. It says so first, with a marker
// beside them that no list shows, flushed to the disk before anything else:
//
//   .name.vmc.new     a catalog of that name is being made here (created,
//                     renamed to, moved in). Until name.vmc exists, name.vmx
//                     and name.vmk are the operation's own; across file
//                     systems, and leaving the shared folder, the marker is
//                     the record file's copy itself.
//   .name.vmc.moving  the catalog of that name is leaving (deleted, renamed,
//                     moved out); owner-only. Its first line is the path of
//                     the record file that replaces name.vmc (empty for a
//                     delete), its second the record file's RecordCheck, and
//                     a rename that commits a new root name after the
//                     switch adds a third: the device and inodes of the
//                     index and keyword files it placed under the new name.
//                     Once name.vmc is gone (or this user's own copy of it
//                     passes the check), name.vmx and name.vmk go; a rename
//                     whose new index file is still the placed one (its
//                     root commit never happened) goes back instead.
//
// The operation holds a lock on each marker while it runs; a marker nobody
// holds is what a killed operation left, and RecoverCatalogName finishes or
// undoes it from what is on disk: the record file's rename (or removal) is
// the one step that decides. Only this user's own markers are acted on
// (regular files with one name, opened without following a link); any
// other is left alone and named once. "The same file" is decided by device
// and inode, never by the name or the bytes, and no marker ever makes the
// recovery remove a record file whose copy is not another file, this
// user's own, with the size and end blocks the marker recorded.
//
// Every step asks the fault seam first (NextFileStep): a dropped step ends
// the operation there, as a kill would.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace CatalogFileSteps {

QString NewMarker(const QString &folder, const QString &name);
QString MovingMarker(const QString &folder, const QString &name);

// Whether anything (a link too) has that name.
bool NameTaken(const QString &path);
// Whether both are regular files (never links) holding the same bytes.
bool SameFileBytes(const QString &first, const QString &second);
// A bounded check of the open record file: its size and a hash of its first
// and last 64 KiB (sparse or huge files cost no more), as one line.
QByteArray RecordCheck(int fd);
// Whether copy is this user's own record file, alone under its name, another
// file than record (device and inode), of the same size and check (what a
// leaving marker recorded).
bool IsCopyOf(const QString &record, const QString &copy, const QByteArray &check);

// One operation's steps. Once a step was dropped by the fault seam (the
// program died there), every later step does nothing and reports success.
class TSteps
{
public:
    ~TSteps();
    TSteps() = default;
    TSteps(const TSteps &) = delete;
    TSteps &operator=(const TSteps &) = delete;

    bool Died() const { return m_died; }
    // Why the last step failed, naming the file.
    const QString &Error() const { return m_error; }

    // Makes a marker exclusively (never through a link), writes what it
    // holds, locks it for the operation and syncs it and its folder. The
    // rights follow the folder (ownerOnly: none for anyone else). Its
    // descriptor stays open: Fd(path).
    bool MakeMarker(const QString &path, const QByteArray &contents = QByteArray(), bool ownerOnly = false);
    int Fd(const QString &marker) const;
    // Renames without ever replacing a file. *acrossFileSystems (when given)
    // is set when the two lie on different file systems (and the result is
    // false).
    bool Rename(const QString &from, const QString &to, bool *acrossFileSystems = nullptr);
    // Gives the open regular file fd a second name `to` (never replacing a
    // file): a hard link where the file system has them, else a copy through
    // a temporary name beside it, synced before its rename. With ownCopy
    // always such a copy, a new file of this user's with no rights for
    // anyone else.
    bool Place(int fd, const QString &to, bool ownCopy = false);
    // Copies the open file fd into the open, empty file out whole and syncs
    // it.
    bool CopyInto(int fd, int out, const QString &outPath);
    // Removes a name (never following a link); a missing name is fine.
    // Only a crash plan of the fault seam stops it (NextRemovalFault).
    bool Remove(const QString &path);
    // Fails (naming the folder) when the sync failed.
    bool SyncFolder(const QString &folder);
    // Unlocks and removes the markers made by this object, and syncs their
    // folders.
    bool DropMarkers();

private:
    bool Go();
    bool Fail(const QString &path, int error);

    bool m_died = false;
    QString m_error;
    QStringList m_markers;
    QList<int> m_fds;
};

// Finishes or undoes what a killed operation left for the catalog of that
// name in the folder (ending with '/'). Markers another process holds are
// left alone. Nothing when there are none.
void RecoverCatalogName(const QString &folder, const QString &name);
// The same for every marker in the folders; then the temporary files of
// cut-short saves of those catalogs' index and keyword files go.
void RecoverCatalogFolders(const QStringList &folders);
// Removes the temporary files that cut-short saves of the catalog's index
// and keyword files left (RemoveStaleSaveTemporaries), when its record file
// exists and no writer holds its lock.
void RemoveStaleSaves(const QString &folder, const QString &name);

} // namespace CatalogFileSteps

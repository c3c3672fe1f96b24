// The files of catalogs on disk: renaming a catalog, moving it between the
// private and the shared folder, deleting and counting catalogs. Moving a
// whole folder of catalogs is CatalogFolderMove.cpp.
//
// A catalog's files (.vmc records, .vmx index, .vmk keywords) move as a set,
// in an order that a kill at any point leaves the old catalog or the new
// one, whole and listed (CatalogFileSteps.h): the new index and keyword
// files are made first (hard links of the open files, or copies), the
// record file's rename is the one step that switches, and the old index and
// keyword files go last. No existing file is ever overwritten, nothing is
// followed through a link, and a failure before the switch takes back what
// was made, leaving the catalog open under its old name.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "CatalogFileSteps.h"
#include "Index.h"
#include "platform/AccessGrant.h"
#include "platform/FilePrivacy.h"
#include "platform/SafeWrite.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CatalogFileSteps;

namespace {

QString BaseOf(const QString &recordFile)
{
    return recordFile.endsWith(QLatin1String(".vmc")) ? recordFile.chopped(4) : recordFile;
}

QString NameOf(const QString &base)
{
    return base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
}

// The open files of a catalog besides its record file, opened without
// following a link: -1 for a keyword file that does not exist.
struct TSideFiles
{
    int Index = -1;
    int Keywords = -1;
    QString Problem;
    ~TSideFiles()
    {
        for (const int fd : {Index, Keywords})
            if (fd >= 0)
                ::close(fd);
    }
    bool Open(const QString &base)
    {
        Index = OpenRegularFile(base + QLatin1String(".vmx"), O_RDONLY, nullptr, &Problem);
        if (Index < 0) {
            if (Problem.isEmpty())
                Problem = QStringLiteral("%1 is missing.").arg(QDir::toNativeSeparators(base + QLatin1String(".vmx")));
            return false;
        }
        Keywords = OpenRegularFile(base + QLatin1String(".vmk"), O_RDONLY, nullptr, &Problem);
        return Keywords >= 0 || errno == ENOENT;
    }
};

} // namespace

void TCatalog::FitFilesTo(const QString &folder, bool shared, const QList<int> &fds)
{
    // In the shared folder the group reads and writes them, in the private
    // one they are the owner's alone; set on the open files.
    for (const int fd : fds) {
        if (fd < 0)
            continue;
        if (shared)
            AccessGrant::GrantOpenFileAccess(fd, folder);
        else
            RestrictToOwner(fd);
    }
}

namespace {

// "device inode" of the file at path (never through a link), "0 0" when
// there is none.
QByteArray PlacedIdentity(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return "0 0";
    return QByteArray::number(qulonglong(info.st_dev)) + ' ' + QByteArray::number(qulonglong(info.st_ino));
}

} // namespace

// Moves the catalog's files to folder + name and goes on with them there;
// with rootName, the root folder takes that name in the same operation (a
// rename): its commit follows the switch, and until it is on disk the
// leaving marker lets the next start take the rename back. On failure the
// catalog stays open under its old name and the error is shown.
bool TCatalog::MoveCatalog(const QString &folder, const QString &name, bool shared, const QString &failure,
                           const QString &clash, const QByteArray *rootName)
{
    const QString oldRecord = FileName;
    const QString oldBase = BaseOf(FileName);
    const QString oldFolder = FolderOfPath(FileName);
    const QString oldName = NameOf(oldBase);
    const QString newBase = folder + name;
    const QString newRecord = newBase + QLatin1String(".vmc");
    const QString made = NewMarker(folder, name);
    const QString moving = MovingMarker(oldFolder, oldName);
    TSteps steps;
    bool across = false;
    int copy = -1;
    bool ok = false;
    QByteArray placedIndex; // the index file placed under the new name, until the root commit replaces it
    {
        TWriteScope scope(*this);
        if (!CheckWritable())
            return false;
        if (folder.isEmpty() || name.isEmpty()) {
            NoteWriteError(failure);
            return false;
        }
        if (newBase == oldBase) {
            Name = name;
            Shared = shared;
            return true;
        }
        // A killed operation on the new name is finished or undone first;
        // what then still has one of the names is in the way.
        RecoverCatalogName(folder, name);
        for (const QString &path : {newRecord, newBase + QLatin1String(".vmx"), newBase + QLatin1String(".vmk"), made,
                                    moving}) {
            if (NameTaken(path)) {
                NoteWriteError(clash);
                return false;
            }
        }
        TSideFiles side;
        if (!side.Open(oldBase)) {
            NoteWriteError(failure + QLatin1Char(' ') + side.Problem);
            return false;
        }
        const int record = Stream.handle();
        // Leaving the shared folder, the catalog becomes new files of the
        // user's own, owner-only: no descriptor another user opened on the
        // shared files, and no file another user made, comes along.
        const bool unsharing = Shared && !shared;
        const bool refit = shared != Shared && !unsharing;
        if (refit)
            FitFilesTo(folder, shared, {record, side.Index, side.Keywords});

        // Before the switch: the new marker and the new index and keyword
        // files, then the leaving marker with what the recovery needs.
        QByteArray leaving = QFile::encodeName(newRecord) + '\n' + RecordCheck(record);
        ok = steps.MakeMarker(made, QByteArray(), unsharing) &&
             steps.Place(side.Index, newBase + QLatin1String(".vmx"), unsharing) &&
             (side.Keywords < 0 || steps.Place(side.Keywords, newBase + QLatin1String(".vmk"), unsharing)) &&
             steps.SyncFolder(folder);
        if (ok && rootName) {
            placedIndex = PlacedIdentity(newBase + QLatin1String(".vmx"));
            const QByteArray keywords = PlacedIdentity(newBase + QLatin1String(".vmk"));
            leaving += '\n' + placedIndex + ' ' + keywords.mid(keywords.indexOf(' ') + 1);
        }
        ok = ok && steps.MakeMarker(moving, leaving, true);
        // The switch: the record file's rename, or (across file systems, or
        // unsharing) the rename of its synced copy, the new marker itself.
        across = unsharing;
        if (ok && !across && !steps.Rename(FileName, newRecord, &across))
            ok = across && !steps.Died();
        if (ok && across) {
            copy = ::dup(steps.Fd(made));
            ok = copy >= 0 && steps.CopyInto(record, copy, made) && steps.Rename(made, newRecord);
            if (ok)
                (void)::flock(copy, LOCK_EX | LOCK_NB);
        }
        if (!ok) {
            if (copy >= 0)
                ::close(copy);
            if (!steps.Died()) {
                steps.Remove(newBase + QLatin1String(".vmk"));
                steps.Remove(newBase + QLatin1String(".vmx"));
                steps.DropMarkers();
                if (refit)
                    FitFilesTo(oldFolder, Shared, {record, side.Index, side.Keywords});
            }
            NoteWriteError(steps.Error().isEmpty() ? failure : failure + QLatin1Char(' ') + steps.Error());
            return false;
        }
        // Switched: the catalog is the new one.
        if (!steps.SyncFolder(folder))
            NoteWriteError(QStringLiteral("Catalog %1: %2").arg(name, steps.Error()));
        InvalidateTreeCache();
        ForgetLoadedKeywords();
        FileName = newRecord;
        Name = name;
        Shared = shared;
        if (across) {
            const int lock = LockFd >= 0 ? copy : -1;
            AdoptStream(copy, true);
            LockFd = lock >= 0 ? Stream.handle() : -1;
        }
        Index = std::make_unique<TIndex>(IndexFileName());
        if (Index->LoadFailed())
            NoteWriteError(failure + QLatin1Char(' ') + Index->ErrorString());
    }
    // The new root name, one commit of its own under the new name. Should it
    // fail before it replaced the placed index file, the rename goes back.
    if (rootName && !RenameItem(0, *rootName) && !steps.Died() &&
        PlacedIdentity(newBase + QLatin1String(".vmx")) == placedIndex) {
        TWriteScope scope(*this);
        if (steps.Rename(newRecord, oldRecord) && steps.Remove(newBase + QLatin1String(".vmk")) &&
            steps.Remove(newBase + QLatin1String(".vmx")) && steps.DropMarkers()) {
            InvalidateTreeCache();
            ForgetLoadedKeywords();
            FileName = oldRecord;
            Name = oldName;
            Index = std::make_unique<TIndex>(IndexFileName());
        } else if (!steps.Died()) {
            NoteWriteError(failure + QLatin1Char(' ') + steps.Error());
        }
        return false;
    }
    // What is left of the old name goes; should that fail, the markers stay
    // and the next start removes it.
    TWriteScope scope(*this);
    const bool cleaned = (!across || steps.Remove(oldRecord)) && steps.Remove(oldBase + QLatin1String(".vmk")) &&
                         steps.Remove(oldBase + QLatin1String(".vmx")) && steps.SyncFolder(oldFolder);
    if (cleaned && !across)
        ok = steps.DropMarkers();
    else if (cleaned)
        ok = steps.Remove(moving) && steps.SyncFolder(oldFolder); // the new marker is the record file now
    if ((!cleaned || !ok) && !steps.Died())
        NoteWriteError(QStringLiteral("Catalog %1: %2").arg(name, steps.Error()));
    return true;
}

bool TCatalog::RenameCatalog(const QString &newName)
{
    // In the folder the catalog is in, which the folder setting need not
    // name (a folder move the user declined).
    const QByteArray rootName = TextCodec::ToStored(newName);
    return MoveCatalog(
        FolderOfPath(FileName), newName, Shared,
        QStringLiteral("Catalog %1 could not be renamed to %2. It keeps its old name.").arg(Name, newName),
        QStringLiteral("Catalog %1 cannot be renamed to %2 because files of that name already exist.")
            .arg(Name, newName),
        &rootName);
}

bool TCatalog::SetShared(const QString &name, bool shared)
{
    if (shared == Shared)
        return true;
    const QString where = shared ? QStringLiteral("shared") : QStringLiteral("private");
    return MoveCatalog(
        FolderOf(shared), name, shared,
        QStringLiteral("Catalog %1 could not be moved to the %2 catalogs folder. It stays where it was.")
            .arg(Name, where),
        QStringLiteral("Catalog %1 cannot be moved to the %2 catalogs folder because files of that name "
                       "already exist there.")
            .arg(Name, where));
}

// The record file goes first, at one step, so that the catalog stops being
// listed at once; its index and keyword files follow. A kill in between
// leaves a marker by which the next start removes them. Index or keyword
// files are never removed where their record file is not, unless a marker
// says they are a leaving catalog's.
void DeleteCatalogFiles(const QString &recordFile)
{
    if (!recordFile.endsWith(QLatin1String(".vmc")))
        return;
    const QString folder = FolderOfPath(recordFile);
    const QString base = BaseOf(recordFile);
    const QString name = NameOf(base);
    RecoverCatalogName(folder, name);
    if (!NameTaken(recordFile))
        return;
    TSteps steps;
    if (!steps.MakeMarker(MovingMarker(folder, name), QByteArray(), true) || !steps.Remove(recordFile)) {
        if (!steps.Died()) {
            steps.DropMarkers();
            CatalogEnvironment().ShowError(
                QStringLiteral("Catalog %1 could not be deleted. %2").arg(name, steps.Error()));
        }
        return;
    }
    // Should these fail, the marker stays and the next start removes them;
    // a failed sync is told: the catalog may come back after a power loss.
    const bool ok = steps.SyncFolder(folder) && steps.Remove(base + QLatin1String(".vmk")) &&
                    steps.Remove(base + QLatin1String(".vmx")) && steps.DropMarkers();
    if (!ok && !steps.Died())
        CatalogEnvironment().ShowError(
            QStringLiteral("Catalog %1 was deleted, but not every step reached the disk. %2").arg(name, steps.Error()));
}

void DeleteCatalogFiles(const QString &name, bool shared)
{
    const QString folder = TCatalog::FolderOf(shared);
    if (!folder.isEmpty() && !name.isEmpty())
        DeleteCatalogFiles(folder + name + QLatin1String(".vmc"));
}

void RecoverCatalogFiles(const QStringList &folders)
{
    RecoverCatalogFolders(folders);
}

int CountCatalogs(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    return static_cast<int>(
        dir.entryList({QStringLiteral("*.vmc")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive)
            .size());
}

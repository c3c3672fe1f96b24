#include "CatalogFolderMove.h"

#include "CatalogFileSteps.h"
#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A catalog's files in the order they move: the record file last, so that
// a folder lists the catalog only once its other files are there.
const char *const kExtensions[] = {".vmk", ".vmx", ".vmc"};

std::atomic<bool> CopyForTests{false};

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool PathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

bool RemoveFile(const QString &path)
{
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    return ::unlink(Native(path).constData()) == 0 || errno == ENOENT;
}

// Renames without ever replacing a file; *across is set when the two lie on
// different file systems.
bool RenameInto(const QString &from, const QString &to, bool *across = nullptr)
{
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    const QByteArray source = Native(from);
    const QByteArray target = Native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        NoteRename(to);
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) { // a file system without that flag
        if (PathTaken(to)) {
            errno = EEXIST;
            return false;
        }
        if (::rename(source.constData(), target.constData()) == 0) {
            NoteRename(to);
            return true;
        }
    }
    if (across)
        *across = errno == EXDEV;
    return false;
}

// The bytes a move has brought over, told to the request's progress.
// Once it answers false, the move is cancelled.
struct TMoveProgress
{
    std::function<bool(qint64, qint64)> Tell;
    qint64 Done = 0;
    qint64 Total = 0;
    bool Cancelled = false;

    bool Add(qint64 bytes)
    {
        Done += bytes;
        if (!Cancelled && Tell && !Tell(Done, Total))
            Cancelled = true;
        return !Cancelled;
    }
};

// Copies a file to a new name with its permission bits (and group, where
// that is allowed) and syncs it to the disk. Only a regular file with no
// other hard link is copied, never through a link: a catalog file that is
// something else would hand another file's bytes to the new folder. A copy
// that cannot be completed is removed again.
bool CopyToNewFile(const QString &from, const QString &to, TMoveProgress *progress)
{
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    struct stat info {};
    const int in = OpenRegularFile(from, O_RDONLY, &info);
    if (in < 0)
        return false;
    if (info.st_nlink > 1) {
        ::close(in);
        errno = EMLINK;
        return false;
    }
    const int out = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t read = ::read(in, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            ok = read == 0;
            break;
        }
        if (!WriteAllBytes(out, buffer, read)) {
            ok = false;
            break;
        }
        if (progress && !progress->Add(read)) {
            ok = false; // cancelled: the copy goes
            break;
        }
    }
    if (ok && ::fchown(out, uid_t(-1), info.st_gid) != 0) {
        // Another group than one's own cannot be given: the folder's stays.
    }
    ok = ok && ::fchmod(out, info.st_mode & 0777) == 0 && SyncFileData(out, to);
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(Native(to).constData());
    return ok;
}

bool SameContents(const QString &first, const QString &second)
{
    return CatalogFileSteps::SameFileBytes(first, second);
}

// The writer's locks of the record files of a move, held while it runs.
class TRecordLocks
{
public:
    ~TRecordLocks()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    // False when another process holds the file's lock; a missing file or a
    // file system without locks counts as free.
    bool Take(const QString &recordFile)
    {
        const int fd = OpenRegularFile(recordFile, O_RDONLY, nullptr);
        if (fd < 0)
            return true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        m_fds.push_back(fd);
        return true;
    }

private:
    std::vector<int> m_fds;
};

QString TempName(const QString &folder, const QString &file)
{
    return folder + QLatin1Char('.') + file + QStringLiteral(".moving");
}

// Brings one file of a move from one folder to the other, from whatever
// state a move cut short left it in. A copy under the temporary name is
// never complete and goes; a file in both folders is a finished copy whose
// source was not removed yet, and the source goes only when both are the
// same bytes. A file in neither folder has nothing left to bring.
bool BringFile(const QString &file, const QString &from, const QString &to, TRecordLocks &locks,
               TMoveProgress *progress)
{
    for (const QString &temp : {TempName(to, file), TempName(from, file)}) {
        if (PathTaken(temp) && !RemoveFile(temp))
            return false;
    }
    const QString source = from + file;
    const QString target = to + file;
    if (!PathTaken(source))
        return true;
    if (PathTaken(target))
        return SameContents(source, target) && RemoveFile(source);
    bool across = CopyForTests;
    if (!across && RenameInto(source, target, &across))
        return !progress || progress->Add(QFileInfo(target).size());
    if (!across)
        return false;
    const QString temp = TempName(to, file);
    if (!CopyToNewFile(source, temp, progress) || !RenameInto(temp, target))
        return false;
    // The copy of a record file is another file: its lock is taken too.
    if (file.endsWith(QLatin1String(".vmc")))
        locks.Take(target);
    // The copy's name survives a power loss before its source goes.
    return SyncFolder(to) && RemoveFile(source);
}

// Whether every file can be brought into `to` without a choice between two
// different files of one name.
bool CanBringAll(const QStringList &files, const QString &from, const QString &to)
{
    for (const QString &file : files) {
        if (PathTaken(from + file) && PathTaken(to + file) && !SameContents(from + file, to + file))
            return false;
    }
    return true;
}

QString CatalogOf(const QString &file)
{
    return file.left(file.lastIndexOf(QLatin1Char('.')));
}

// Brings the files of a plan into `to`; the names of the catalogs whose
// files could not all be brought. With stopAtFailure the first failure ends
// it, else every file is tried.
QStringList BringAll(const QStringList &files, const QString &from, const QString &to, TRecordLocks &locks,
                     bool stopAtFailure = false, TMoveProgress *progress = nullptr)
{
    // Where it cannot be made, the files say so. A user's link is the folder
    // it leads to, as everywhere a folder is chosen.
    MakeFolderDurably(to, 0777, nullptr, nullptr, TFolderLink::Follow);
    QStringList left;
    for (const QString &file : files) {
        if (BringFile(file, from, to, locks, progress))
            continue;
        if (!left.contains(CatalogOf(file)))
            left.append(CatalogOf(file));
        if (stopAtFailure)
            break;
    }
    // The names in both folders are durable, or no catalog counts as
    // brought: a power loss could still undo any of it.
    if (left.isEmpty() && (!SyncFolder(to) || !SyncFolder(from))) {
        for (const QString &file : files) {
            if (!left.contains(CatalogOf(file)))
                left.append(CatalogOf(file));
        }
    }
    return left;
}

} // namespace

QMap<QString, QStringList> CatalogFileSets(const QString &folder, QStringList *leftBehind)
{
    QMap<QString, QStringList> sets;
    // A link, a special file or a file with another hard link among a
    // catalog's files is no catalog to move: its set stays where it is.
    QMap<QString, QStringList> foreign;
    QStringList records; // names with a record file of any kind
    const QByteArray native = Native(WithSlash(folder));
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            continue;
        const QString extension = entry.mid(dot);
        for (const char *known : kExtensions) {
            if (extension != QLatin1String(known))
                continue;
            if (extension == QLatin1String(".vmc"))
                records.append(entry.left(dot));
            struct stat info {};
            if (::lstat((native + Native(entry)).constData(), &info) != 0)
                foreign[entry.left(dot)].append(QStringLiteral("%1 (it cannot be read)").arg(entry));
            else if (S_ISLNK(info.st_mode))
                foreign[entry.left(dot)].append(QStringLiteral("%1 (a link)").arg(entry));
            else if (!S_ISREG(info.st_mode))
                foreign[entry.left(dot)].append(QStringLiteral("%1 (a special file)").arg(entry));
            else if (info.st_nlink > 1)
                foreign[entry.left(dot)].append(QStringLiteral("%1 (another name shares the file)").arg(entry));
            else
                sets[entry.left(dot)].append(entry);
            break;
        }
    }
    for (auto it = foreign.cbegin(); it != foreign.cend(); ++it) {
        // Stray index or keyword files of no catalog stay without a word.
        if (leftBehind && records.contains(it.key())) {
            // The sound files of such a set stay with it.
            for (const QString &file : sets.value(it.key()))
                leftBehind->append(QStringLiteral("%1 (its catalog stays)").arg(file));
            *leftBehind += it.value();
        }
        sets.remove(it.key());
    }
    return sets;
}

bool SameFolder(const QString &from, const QString &to)
{
    const QFileInfo fromInfo(from);
    return fromInfo.exists() && fromInfo.canonicalFilePath() == QFileInfo(to).canonicalFilePath();
}

TCatalogFolderMove MoveCatalogFolder(const TFolderMoveRequest &request)
{
    TCatalogFolderMove result;
    const QString from = WithSlash(request.From);
    const QString to = WithSlash(request.To);
    // Only catalogs with a record file move; stray index or keyword files
    // of no catalog stay where they are.
    QStringList leftBehind;
    QMap<QString, QStringList> sets = CatalogFileSets(from, &leftBehind);
    for (auto it = sets.begin(); it != sets.end();) {
        if (it.value().contains(it.key() + QLatin1String(".vmc")))
            ++it;
        else
            it = sets.erase(it);
    }
    const auto store = [&request] { return !request.Store || request.Store(request.Shared, request.After); };
    // A new folder is durable (its parent synced) before anything moves in.
    if (!MakeFolderDurably(to, 0777, &result.Problem, nullptr, TFolderLink::Follow)) {
        result.Failed = sets.keys();
        return result;
    }
    result.LeftBehind = leftBehind;
    if (SameFolder(from, to)) {
        result.LeftBehind.clear();
        result.Moved = store();
        result.NotStored = !result.Moved;
        return result;
    }
    // A file of the name in the new folder clashes even where the catalog
    // has none of that kind yet: the catalog would take it for its own.
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        for (const char *extension : kExtensions) {
            if (PathTaken(to + it.key() + QLatin1String(extension))) {
                result.Clashing.append(it.key());
                break;
            }
        }
    }
    if (!result.Clashing.isEmpty())
        return result;

    FolderMoveJournal::TGuard guard(request.JournalFile);
    if (!guard.Held()) {
        result.Running = true;
        return result;
    }
    TRecordLocks locks;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        if (!locks.Take(from + it.key() + QLatin1String(".vmc")))
            result.Busy.append(it.key());
    }
    if (!result.Busy.isEmpty())
        return result;

    TFolderMovePlan plan;
    plan.From = from;
    plan.To = to;
    plan.Shared = request.Shared;
    plan.Before = request.Before;
    plan.After = request.After;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        for (const char *extension : kExtensions) {
            const QString file = it.key() + QLatin1String(extension);
            if (it.value().contains(file))
                plan.Files.append(file);
        }
    }
    if (plan.Files.isEmpty()) {
        result.Moved = store();
        result.NotStored = !result.Moved;
        return result;
    }
    if (!FolderMoveJournal::Write(request.JournalFile, plan)) {
        // A plan whose write was not completed may still be there: nothing
        // moved, so it goes (a start that finds it moves nothing either).
        FolderMoveJournal::Remove(request.JournalFile);
        result.Failed = sets.keys();
        return result;
    }

    TMoveProgress progress;
    progress.Tell = request.Progress;
    for (const QString &file : plan.Files)
        progress.Total += QFileInfo(from + file).size();
    result.Failed = BringAll(plan.Files, from, to, locks, true, &progress);
    if (progress.Cancelled) {
        result.Cancelled = true;
        result.Failed.clear();
    } else if (result.Failed.isEmpty()) {
        plan.Moved = true;
        if (!FolderMoveJournal::Write(request.JournalFile, plan)) {
            result.Failed = sets.keys();
        } else if (store()) {
            // A plan that cannot be removed is finished by the next start.
            FolderMoveJournal::Remove(request.JournalFile);
            result.Moved = true;
            return result;
        } else {
            result.NotStored = true;
            // Back before the commit point: a crash from here on rolls back.
            plan.Moved = false;
            FolderMoveJournal::Write(request.JournalFile, plan);
        }
    }
    QStringList back = plan.Files;
    std::reverse(back.begin(), back.end());
    // Going back is told as the count going down again; it cannot be
    // cancelled.
    TMoveProgress undo;
    if (request.Progress) {
        undo.Tell = [&request, from = progress.Done, total = progress.Total](qint64 done, qint64) {
            request.Progress(qMax<qint64>(0, from - done), total);
            return true;
        };
    }
    result.Stranded = BringAll(back, to, from, locks, false, &undo);
    std::sort(result.Stranded.begin(), result.Stranded.end());
    // With catalogs stranded the plan stays for the next start.
    if (result.Stranded.isEmpty())
        FolderMoveJournal::Remove(request.JournalFile);
    return result;
}

TFolderMoveRecovered RecoverFolderMove(const QString &journalFile, const TStoreFolderSetting &store)
{
    TFolderMoveRecovered recovered;
    // No folder for the plan: no move was ever planned here.
    if (!QFileInfo(journalFile).absoluteDir().exists())
        return recovered;
    FolderMoveJournal::TGuard guard(journalFile);
    if (!guard.Held()) {
        recovered.Outcome = TFolderMoveRecovery::Postponed;
        return recovered;
    }
    FolderMoveJournal::RemoveLeftovers(journalFile);
    TFolderMovePlan &plan = recovered.Plan;
    switch (FolderMoveJournal::Read(journalFile, plan)) {
    case FolderMoveJournal::TRead::Missing:
        return recovered;
    case FolderMoveJournal::TRead::Damaged:
        FolderMoveJournal::SetAside(journalFile);
        recovered.Outcome = TFolderMoveRecovery::Damaged;
        return recovered;
    case FolderMoveJournal::TRead::Read:
        break;
    }
    TRecordLocks locks;
    for (const QString &name : plan.Catalogs()) {
        const QString record = name + QLatin1String(".vmc");
        if (!locks.Take(plan.From + record) || !locks.Take(plan.To + record)) {
            recovered.Outcome = TFolderMoveRecovery::Postponed;
            return recovered;
        }
    }
    // Before the commit point the settings still name the old folder, so
    // the catalogs go back; after it the move is finished. Where that
    // cannot be done, the other way is tried; a way that would have to
    // choose between two different files of one name is not taken at all.
    QStringList back = plan.Files;
    std::reverse(back.begin(), back.end());
    const bool forwardFirst = plan.Moved;
    for (const bool forward : {forwardFirst, !forwardFirst}) {
        if (forward ? !CanBringAll(plan.Files, plan.From, plan.To) : !CanBringAll(back, plan.To, plan.From))
            continue;
        const bool together = forward ? BringAll(plan.Files, plan.From, plan.To, locks).isEmpty()
                                       : BringAll(back, plan.To, plan.From, locks).isEmpty();
        if (!together)
            continue;
        if (store(plan.Shared, forward ? plan.After : plan.Before)) {
            FolderMoveJournal::Remove(journalFile);
            recovered.Outcome = forward ? TFolderMoveRecovery::Finished : TFolderMoveRecovery::RolledBack;
            return recovered;
        }
        // Together, only the settings could not be saved (a lock another
        // program holds, a full disk): the other way would fail the same.
        // The plan stays, so the next start stores them.
        recovered.Outcome = TFolderMoveRecovery::NotStored;
        recovered.InNewFolder = forward;
        return recovered;
    }
    recovered.Outcome = TFolderMoveRecovery::Failed;
    return recovered;
}

void SetFolderMoveCopiesForTests(bool copy)
{
    CopyForTests = copy;
}

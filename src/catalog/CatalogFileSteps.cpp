#include "CatalogFileSteps.h"

#include "FilePrivacy.h"
#include "FolderMoveJournal.h"
#include "SafeWrite.h"

#include "CatalogEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CatalogFileSteps {

namespace {

constexpr qint64 kMaxMarkerSize = 16 * 1024;

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

QString ReasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString FileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool SameFileBytes(const QString &first, const QString &second)
{
    struct stat a {}, b {};
    const int fa = OpenRegularFile(first, O_RDONLY, &a);
    if (fa < 0)
        return false;
    const int fb = OpenRegularFile(second, O_RDONLY, &b);
    bool same = fb >= 0 && a.st_size == b.st_size;
    if (same && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        ::close(fa);
        ::close(fb);
        return true;
    }
    static constexpr qint64 kChunk = 64 * 1024;
    QByteArray ba(kChunk, Qt::Uninitialized), bb(kChunk, Qt::Uninitialized);
    for (qint64 at = 0; same && at < a.st_size; at += kChunk) {
        const qint64 want = qMin(kChunk, qint64(a.st_size) - at);
        same = ::pread(fa, ba.data(), size_t(want), at) == want && ::pread(fb, bb.data(), size_t(want), at) == want &&
               std::memcmp(ba.constData(), bb.constData(), size_t(want)) == 0;
    }
    ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

namespace {

constexpr qint64 kCheckedEnd = 64 * 1024;

enum class TMarker { None, Held, Foreign, Own };

// A marker left for the recovery: this user's own regular file (never a
// link, a FIFO or a second name of another file), opened without following
// a link, that no live operation holds a lock on. A leaving marker names
// the file whose copy decides a removal, so it must also be writable by
// this user alone. Own ones are opened into *fd and locked for the
// recovery.
TMarker TakeLeftMarker(const QString &path, bool ownerOnly, int *fd)
{
    *fd = -1;
    struct stat info {};
    const int opened = OpenRegularFile(path, O_RDONLY, &info);
    if (opened < 0)
        return errno == ENOENT ? TMarker::None : TMarker::Foreign;
    if (info.st_uid != ::geteuid() || info.st_nlink != 1 || (ownerOnly && (info.st_mode & 022) != 0)) {
        ::close(opened);
        return TMarker::Foreign;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(opened);
        return TMarker::Held;
    }
    *fd = opened;
    return TMarker::Own;
}

// Names a marker the recovery leaves alone because it is not the user's,
// once a run of the program.
void NameForeignMarker(const QString &path)
{
    static QSet<QString> named;
    if (named.contains(path))
        return;
    named.insert(path);
    CatalogEnvironment().ShowInformation(
        QStringLiteral("%1 was not left by one of your own catalog operations; it is left as it is.")
            .arg(QDir::toNativeSeparators(path)));
}

QByteArray ReadMarker(int fd)
{
    QByteArray bytes(kMaxMarkerSize, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

bool ReadAt(int fd, QByteArray &buffer, qint64 at)
{
    for (qint64 done = 0; done < buffer.size();) {
        const ssize_t n = ::pread(fd, buffer.data() + done, size_t(buffer.size() - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QByteArray RecordCheck(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return QByteArray();
    const qint64 size = info.st_size;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray head(qMin(kCheckedEnd, size), Qt::Uninitialized);
    QByteArray tail(qMin(kCheckedEnd, size), Qt::Uninitialized);
    if (!ReadAt(fd, head, 0) || !ReadAt(fd, tail, size - tail.size()))
        return QByteArray();
    hash.addData(head);
    hash.addData(tail);
    return QByteArray::number(size) + ' ' + hash.result().toHex();
}

bool IsCopyOf(const QString &record, const QString &copy, const QByteArray &check)
{
    if (check.isEmpty() || !copy.startsWith(QLatin1Char('/')) || !copy.endsWith(QLatin1String(".vmc")) ||
        FileNameOf(copy).startsWith(QLatin1Char('.')) || copy.contains(QLatin1String("/../")) ||
        copy.contains(QLatin1String("/./")))
        return false;
    struct stat a {}, b {};
    const int fa = OpenRegularFile(record, O_RDONLY, &a);
    if (fa < 0)
        return false;
    const int fb = OpenRegularFile(copy, O_RDONLY, &b);
    // Only another file: the same file under another name (or another
    // spelling of the name, or a hard link) is no copy of it.
    const bool candidate = fb >= 0 && b.st_uid == ::geteuid() && b.st_nlink == 1 &&
                           (a.st_dev != b.st_dev || a.st_ino != b.st_ino) && a.st_size == b.st_size &&
                           check.startsWith(QByteArray::number(qint64(a.st_size)) + ' ');
    const bool same = candidate && RecordCheck(fa) == check && RecordCheck(fb) == check;
    ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

QString NewMarker(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('.') + name + QStringLiteral(".vmc.new");
}

QString MovingMarker(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('.') + name + QStringLiteral(".vmc.moving");
}

bool NameTaken(const QString &path)
{
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0;
}

TSteps::~TSteps()
{
    for (const int fd : m_fds)
        ::close(fd);
}

bool TSteps::Go()
{
    if (m_died)
        return false;
    switch (NextFileStep()) {
    case TFileStep::Skip:
        m_died = true;
        return false;
    case TFileStep::Fail:
        m_error = QStringLiteral("The disk is full (%1).").arg(ReasonText(ENOSPC));
        return false;
    case TFileStep::Go:
        break;
    }
    return true;
}

bool TSteps::Fail(const QString &path, int error)
{
    m_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), ReasonText(error));
    errno = error;
    return false;
}

bool TSteps::MakeMarker(const QString &path, const QByteArray &contents, bool ownerOnly)
{
    if (!Go())
        return m_died;
    const int fd = ::open(Native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          0666);
    if (fd < 0)
        return Fail(path, errno);
    m_markers.append(path);
    m_fds.append(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return Fail(path, EWOULDBLOCK);
    if (!SetFileAccess(fd, path, ownerOnly) || !WriteAllBytes(fd, contents.constData(), contents.size()) || !SyncFileData(fd, path))
        return Fail(path, errno);
    return SyncFolder(FolderOfPath(path)) || Fail(FolderOfPath(path), errno);
}

int TSteps::Fd(const QString &marker) const
{
    const qsizetype at = m_markers.indexOf(marker);
    return at < 0 ? -1 : m_fds.at(at);
}

bool TSteps::Rename(const QString &from, const QString &to, bool *acrossFileSystems)
{
    if (acrossFileSystems)
        *acrossFileSystems = false;
    if (!Go())
        return m_died;
    const QByteArray source = Native(from);
    const QByteArray target = Native(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) { // a file system without that flag
        if (NameTaken(to))
            return Fail(to, EEXIST);
        result = ::rename(source.constData(), target.constData());
    }
    if (result != 0) {
        if (errno == EXDEV && acrossFileSystems) {
            *acrossFileSystems = true;
            return false;
        }
        return Fail(to, errno);
    }
    NoteRename(to);
    return true;
}

bool TSteps::CopyInto(int fd, int out, const QString &outPath)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Fail(outPath, errno);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (qint64 at = 0; at < info.st_size;) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(qMin<qint64>(buffer.size(), info.st_size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(outPath, n < 0 ? errno : EIO);
        if (!WriteAllBytes(out, buffer.constData(), n))
            return Fail(outPath, errno);
        at += n;
    }
    return SyncFileData(out, outPath) || Fail(outPath, errno);
}

bool TSteps::Place(int fd, const QString &to, bool ownCopy)
{
    if (!Go())
        return m_died;
    // The opened file itself gets the name: no path is looked up again.
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (!ownCopy && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, Native(to).constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (!ownCopy && errno == EEXIST)
        return Fail(to, EEXIST);
    // No hard links here (or no /proc): a copy, complete before it is named.
    const QString folder = FolderOfPath(to);
    const QString temporary = folder + QLatin1Char('.') + FileNameOf(to) + QStringLiteral(".new");
    const int out = ::open(Native(temporary).constData(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (out < 0)
        return Fail(temporary, errno);
    bool ok = (SetFileAccess(out, to, ownCopy) || Fail(to, errno)) && CopyInto(fd, out, temporary);
    ok = (::close(out) == 0 || Fail(temporary, errno)) && ok;
    if (ok)
        ok = Rename(temporary, to);
    if (!ok && !m_died)
        ::unlink(Native(temporary).constData());
    return ok;
}

bool TSteps::Remove(const QString &path)
{
    if (m_died || NextRemovalFault() == TWriteFault::Drop) {
        m_died = true;
        return true;
    }
    if (::unlink(Native(path).constData()) != 0 && errno != ENOENT)
        return Fail(path, errno);
    return true;
}

bool TSteps::SyncFolder(const QString &folder)
{
    return m_died || ::SyncFolder(folder) || Fail(folder, errno);
}

bool TSteps::DropMarkers()
{
    bool ok = true;
    QStringList folders;
    for (const QString &marker : m_markers) {
        ok = Remove(marker) && ok;
        if (!folders.contains(FolderOfPath(marker)))
            folders.append(FolderOfPath(marker));
    }
    for (const int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    m_markers.clear();
    for (const QString &folder : folders)
        ok = SyncFolder(folder) && ok;
    return ok;
}

namespace {

// The identity of the file at path (never through a link), or {0, 0}.
QPair<qulonglong, qulonglong> IdentityOf(const QString &path)
{
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {0, 0};
    return {qulonglong(info.st_dev), qulonglong(info.st_ino)};
}

// What a save of a catalog's index or keyword file cut short left
// (SaveFileAtomically's temporary files), once that catalog is known not to
// exist: nobody else writes files of a catalog that does not exist.
void RemoveCutShortSaves(TSteps &steps, const QString &folder, const QString &name)
{
    const QStringList saves =
        QDir(folder).entryList({name + QStringLiteral(".vmx.??????"), name + QStringLiteral(".vmk.??????")},
                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &save : saves)
        steps.Remove(folder + save);
}

// A rename whose new root name is committed after the switch is undone
// while that commit has not replaced the placed index file: the record file
// goes back to its old name and the new names the operation placed go.
// Only ever within one folder, and only with this user's own files.
bool UndoRename(TSteps &steps, const QString &record, const QString &target, const QList<QByteArray> &placed)
{
    const QString targetBase = target.chopped(4);
    if (placed.size() != 3 || FolderOfPath(target) != FolderOfPath(record) || FileNameOf(target).startsWith('.') ||
        NameTaken(record))
        return false;
    const qulonglong device = placed.at(0).toULongLong();
    const QPair<qulonglong, qulonglong> index = IdentityOf(targetBase + QStringLiteral(".vmx"));
    if (device == 0 || index != qMakePair(device, placed.at(1).toULongLong()))
        return false; // committed: the catalog is the new one
    // This user's own record file, which no live process has open.
    struct stat info {};
    const int fd = OpenRegularFile(target, O_RDONLY, &info);
    if (fd < 0)
        return false;
    const bool free = info.st_uid == ::geteuid() && info.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool back = free && steps.Rename(target, record);
    ::close(fd);
    if (!back)
        return false;
    steps.Remove(targetBase + QStringLiteral(".vmx"));
    if (placed.at(2).toULongLong() != 0 &&
        IdentityOf(targetBase + QStringLiteral(".vmk")) == qMakePair(device, placed.at(2).toULongLong()))
        steps.Remove(targetBase + QStringLiteral(".vmk"));
    const QString targetName = FileNameOf(targetBase);
    RemoveCutShortSaves(steps, FolderOfPath(target), targetName);
    int made = -1;
    if (TakeLeftMarker(NewMarker(FolderOfPath(target), targetName), false, &made) == TMarker::Own) {
        steps.Remove(NewMarker(FolderOfPath(target), targetName));
        ::close(made);
    }
    return true;
}

} // namespace

void RecoverCatalogName(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return;
    const QString base = folder + name;
    const QString record = base + QStringLiteral(".vmc");
    TSteps steps;
    bool changed = false;
    // Being made here: until the record file has its name, the index and
    // keyword files are the operation's.
    const QString made = NewMarker(folder, name);
    int madeFd = -1;
    const TMarker madeState = TakeLeftMarker(made, false, &madeFd);
    if (madeState == TMarker::Foreign)
        NameForeignMarker(made);
    if (madeState == TMarker::Own) {
        if (!NameTaken(record)) {
            steps.Remove(base + QStringLiteral(".vmx"));
            steps.Remove(base + QStringLiteral(".vmk"));
            RemoveCutShortSaves(steps, folder, name);
        }
        for (const char *temporary : {".vmx.new", ".vmk.new"})
            steps.Remove(folder + QLatin1Char('.') + name + QLatin1String(temporary));
        steps.Remove(made);
        ::close(madeFd);
        changed = true;
    }
    // Leaving: once the record file is gone here (or this user's copy of it
    // is whole on another file system), so are the index and keyword files;
    // a rename cut short before its new root name was committed goes back.
    const QString moving = MovingMarker(folder, name);
    int movingFd = -1;
    const TMarker movingState = TakeLeftMarker(moving, true, &movingFd);
    if (movingState == TMarker::Foreign)
        NameForeignMarker(moving);
    if (movingState == TMarker::Own) {
        const QList<QByteArray> lines = ReadMarker(movingFd).split('\n');
        const QString target = QFile::decodeName(lines.value(0));
        if (NameTaken(record) && IsCopyOf(record, target, lines.value(1)))
            steps.Remove(record);
        if (!NameTaken(record) && lines.size() > 2 && !target.isEmpty())
            UndoRename(steps, record, target, lines.at(2).split(' '));
        if (!NameTaken(record)) {
            steps.Remove(base + QStringLiteral(".vmk"));
            steps.Remove(base + QStringLiteral(".vmx"));
        }
        steps.Remove(moving);
        ::close(movingFd);
        changed = true;
    }
    if (changed && !steps.SyncFolder(folder))
        CatalogEnvironment().ShowError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder),
                                                                     ReasonText(errno)));
}

void RemoveStaleSaves(const QString &folder, const QString &name)
{
    const QString base = folder + name;
    const int fd = OpenRegularFile(base + QStringLiteral(".vmc"), O_RDONLY, nullptr, nullptr);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        RemoveStaleSaveTemporaries(base + QStringLiteral(".vmx"));
        RemoveStaleSaveTemporaries(base + QStringLiteral(".vmk"));
    }
    ::close(fd);
}

void RecoverCatalogFolders(const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QStringList entries =
            QDir(folder).entryList({QStringLiteral(".*.vmc.new"), QStringLiteral(".*.vmc.moving")},
                                   QDir::Files | QDir::Hidden | QDir::System);
        QStringList names;
        for (const QString &entry : entries) {
            const QString name = entry.mid(1, entry.lastIndexOf(QLatin1String(".vmc.")) - 1);
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
        const QString slashed = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (const QString &name : names)
            RecoverCatalogName(slashed, name);
        // Once every marker is dealt with (an index file a rename placed is
        // a second name of the old one until that catalog's files went).
        for (const QString &name : names)
            RemoveStaleSaves(slashed, name);
    }
}

} // namespace CatalogFileSteps

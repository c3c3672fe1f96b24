#include "CatalogFileSteps.h"

#include "FilePrivacy.h"
#include "FolderMoveJournal.h"
#include "SafeWrite.h"

#include <QDir>
#include <QFile>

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

// A marker nobody holds: open (never a link, a FIFO or other special file)
// and locked for the recovery, or -1.
int TakeLeftMarker(const QString &path)
{
    struct stat info {};
    const int fd = OpenRegularFile(path, O_RDONLY, &info);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray ReadMarker(int fd)
{
    QByteArray bytes(kMaxMarkerSize, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

} // namespace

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

bool TSteps::MakeMarker(const QString &path, const QByteArray &contents)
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
    if (!SetFileAccess(fd, path) || !WriteAllBytes(fd, contents.constData(), contents.size()) || !SyncFileData(fd, path))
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

bool TSteps::Place(int fd, const QString &to)
{
    if (!Go())
        return m_died;
    // The opened file itself gets the name: no path is looked up again.
    const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, Native(to).constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return Fail(to, EEXIST);
    // No hard links here (or no /proc): a copy, complete before it is named.
    const QString folder = FolderOfPath(to);
    const QString temporary = folder + QLatin1Char('.') + FileNameOf(to) + QStringLiteral(".new");
    const int out = ::open(Native(temporary).constData(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (out < 0)
        return Fail(temporary, errno);
    bool ok = (SetFileAccess(out, to) || Fail(to, errno)) && CopyInto(fd, out, temporary);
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
    return m_died || ::SyncFolder(folder);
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
        SyncFolder(folder);
    return ok;
}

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
    const int madeFd = TakeLeftMarker(made);
    if (madeFd >= 0) {
        if (!NameTaken(record)) {
            steps.Remove(base + QStringLiteral(".vmx"));
            steps.Remove(base + QStringLiteral(".vmk"));
            // And what a save of them cut short left (SaveFileAtomically's
            // temporary files): nobody else writes files of a catalog that
            // does not exist.
            const QStringList saves = QDir(folder).entryList(
                {name + QStringLiteral(".vmx.??????"), name + QStringLiteral(".vmk.??????")},
                QDir::Files | QDir::Hidden | QDir::System);
            for (const QString &save : saves)
                steps.Remove(folder + save);
        }
        for (const char *temporary : {".vmx.new", ".vmk.new"})
            steps.Remove(folder + QLatin1Char('.') + name + QLatin1String(temporary));
        steps.Remove(made);
        ::close(madeFd);
        changed = true;
    }
    // Leaving: once the record file is gone here (or its copy is whole at
    // its new place), so are the index and keyword files.
    const QString moving = MovingMarker(folder, name);
    const int movingFd = TakeLeftMarker(moving);
    if (movingFd >= 0) {
        const QString target = QFile::decodeName(ReadMarker(movingFd));
        if (NameTaken(record) && target.startsWith(QLatin1Char('/')) && target.endsWith(QLatin1String(".vmc")) &&
            target != record && SameFileBytes(record, target))
            steps.Remove(record);
        if (!NameTaken(record)) {
            steps.Remove(base + QStringLiteral(".vmk"));
            steps.Remove(base + QStringLiteral(".vmx"));
        }
        steps.Remove(moving);
        ::close(movingFd);
        changed = true;
    }
    if (changed)
        steps.SyncFolder(folder);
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
        for (const QString &name : names)
            RecoverCatalogName(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'), name);
    }
}

} // namespace CatalogFileSteps

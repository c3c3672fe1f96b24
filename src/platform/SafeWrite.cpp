#include "SafeWrite.h"

#include "FilePrivacy.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<int> FaultTarget{0};
std::atomic<bool> FaultCrash{false};
std::atomic<int> FaultCount{0};

std::mutex SyncMutex;
std::vector<TSyncRecord> *SyncLog = nullptr;
int SyncDropTarget = 0;
int SyncFailTarget = 0;
int SyncCount = 0;
QByteArray TemporarySuffix; // the test hook's, used once

// What a test has a sync step do.
enum class TStepPlan { Do, Skip, Fail };

// Logs a step; Skip for a sync the test drops, Fail for one it fails.
TStepPlan NoteStep(TSyncStep step, const QString &path)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    if (SyncLog)
        SyncLog->push_back({step, path});
    if (step == TSyncStep::Rename || (SyncDropTarget <= 0 && SyncFailTarget <= 0))
        return TStepPlan::Do;
    ++SyncCount;
    if (SyncCount == SyncDropTarget)
        return TStepPlan::Skip;
    return SyncCount == SyncFailTarget ? TStepPlan::Fail : TStepPlan::Do;
}
} // namespace

bool SyncFileData(int fd, const QString &path)
{
    switch (NoteStep(TSyncStep::FileSync, path)) {
    case TStepPlan::Skip:
        return true;
    case TStepPlan::Fail:
        errno = EIO;
        return false;
    case TStepPlan::Do:
        break;
    }
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL;
    }
    return true;
}

QString FolderOfPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("./") : path.left(slash + 1);
}

bool SyncFolder(const QString &folder)
{
    switch (NoteStep(TSyncStep::FolderSync, folder)) {
    case TStepPlan::Skip:
        return true;
    case TStepPlan::Fail:
        errno = EIO;
        return false;
    case TStepPlan::Do:
        break;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        ok = errno == EINVAL;
        break;
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

void NoteRename(const QString &to)
{
    NoteStep(TSyncStep::Rename, to);
}

void SetSyncLog(std::vector<TSyncRecord> *log)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    SyncLog = log;
}

namespace {
// Sets a drop or failure target; the count starts again.
void SetSyncTarget(int &target, int n)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    target = n;
    SyncCount = 0;
}
} // namespace

void SetSyncDrop(int n)
{
    SetSyncTarget(SyncDropTarget, n);
}

void SetTemporarySuffixForTests(const QByteArray &suffix)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    TemporarySuffix = suffix;
}

void SetSyncFailure(int n)
{
    SetSyncTarget(SyncFailTarget, n);
}

TWriteFault NextWriteFault()
{
    const int target = FaultTarget.load(std::memory_order_relaxed);
    if (target <= 0)
        return TWriteFault::None;
    const int number = ++FaultCount;
    if (number < target)
        return TWriteFault::None;
    if (FaultCrash.load(std::memory_order_relaxed))
        return TWriteFault::Drop;
    return number == target ? TWriteFault::Fail : TWriteFault::None;
}

TWriteFault NextRemovalFault()
{
    if (FaultTarget.load(std::memory_order_relaxed) <= 0 || !FaultCrash.load(std::memory_order_relaxed))
        return TWriteFault::None;
    return NextWriteFault();
}

void SetWriteFaultPlan(int target, bool crash)
{
    FaultCount = 0;
    FaultCrash = crash;
    FaultTarget = target;
}

int WriteFaultCount()
{
    return FaultCount;
}

bool WriteCrashHappened()
{
    return FaultCrash && FaultTarget > 0 && FaultCount >= FaultTarget;
}

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString NotRegularText(const QString &path, const struct stat &info)
{
    const char *what = S_ISLNK(info.st_mode)   ? "a link"
                       : S_ISDIR(info.st_mode) ? "a folder"
                                               : "a special file";
    return QStringLiteral("%1 is %2, not a regular file; it is left alone.").arg(path, QLatin1String(what));
}

// A new file of its own beside the name: "<name>.XXXXXX", made exclusively
// and never through a link (name is the whole path).
int MakeTemporary(const QByteArray &name, QByteArray &temporary)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray chosen;
    {
        std::lock_guard<std::mutex> lock(SyncMutex);
        chosen.swap(TemporarySuffix);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + '.';
        if (attempt == 0 && !chosen.isEmpty())
            temporary += chosen;
        for (int i = 0; i < 6 && (attempt > 0 || chosen.isEmpty()); ++i)
            temporary += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool WriteAllBytes(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

int OpenRegularFile(const QString &path, int flags, struct stat *info, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat own {};
    struct stat &st = info ? *info : own;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; the
    // check below refuses it.
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENXIO) {
            // A link (ELOOP) or a socket or device without a reader (ENXIO).
            struct stat link {};
            if (::lstat(name.constData(), &link) == 0 && why)
                *why = NotRegularText(path, link);
        } else if (why && error != ENOENT) {
            *why = QStringLiteral("Cannot open %1: %2").arg(path, ErrnoText(error));
        }
        errno = error;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = NotRegularText(path, st);
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

TReadFile ReadRegularFile(const QString &path, qint64 maxSize, QByteArray &bytes, QString *why)
{
    struct stat info {};
    const int fd = OpenRegularFile(path, O_RDONLY, &info, why);
    if (fd < 0)
        return errno == ENOENT ? TReadFile::Missing : TReadFile::Refused;
    TReadFile result = TReadFile::Read;
    if (info.st_size > maxSize) {
        if (why)
            *why = QStringLiteral("%1 is too large").arg(path);
        result = TReadFile::Refused;
    } else {
        QByteArray read(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < read.size()) {
            const ssize_t n = ::read(fd, read.data() + done, size_t(read.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (done != read.size()) {
            if (why)
                *why = QStringLiteral("Cannot read %1: %2").arg(path, ErrnoText(errno ? errno : EIO));
            result = TReadFile::Refused;
        } else {
            bytes = read;
        }
    }
    ::close(fd);
    return result;
}

bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error, TFileAccess access)
{
    switch (NextWriteFault()) {
    case TWriteFault::Drop:
        return true;
    case TWriteFault::Fail:
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(ENOSPC));
        errno = ENOSPC;
        return false;
    case TWriteFault::None:
        break;
    }
    const auto fail = [&](const QString &text, int code) {
        if (error)
            *error = text;
        errno = code;
        return false;
    };
    const QString folder = FolderOfPath(path);
    const QByteArray name = QFile::encodeName(path.mid(folder.size()));
    if (name.isEmpty() || name == "." || name == "..")
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(EISDIR)), EISDIR);
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(errno)), errno);
    // What is at the name now: only a regular file is replaced.
    struct stat previous {};
    const bool existed = ::fstatat(folderFd, name.constData(), &previous, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && !S_ISREG(previous.st_mode)) {
        ::close(folderFd);
        return fail(NotRegularText(path, previous), EINVAL);
    }
    // What saves cut short left beside the name goes first, so that such
    // files never pile up.
    RemoveStaleSaveTemporaries(path);
    // Whole paths from here on (the folder is the one the caller names), so
    // that every file operation shows the path it works on.
    const QByteArray whole = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = MakeTemporary(whole, temporary);
    if (fd < 0) {
        const int code = errno;
        ::close(folderFd);
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(code)), code);
    }
    // Held while the save runs: the temporary file, and the old file that
    // the swap puts under its name, are not another save's leftovers.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    struct TOldFile
    {
        int Fd = -1;
        ~TOldFile()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } old;
    if (existed) {
        old.Fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (old.Fd >= 0)
            (void)::flock(old.Fd, LOCK_EX | LOCK_NB);
    }
    const auto abandon = [&](const QString &text, int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        ::close(folderFd);
        return fail(text, code);
    };
    // The temporary file gets the rights of the file it replaces (the mode
    // alone would lose the group) or those of its folder.
    if (!SetFileAccess(fd, path, access == TFileAccess::OwnerOnly))
        return abandon(QStringLiteral("Cannot set the access rights of %1: %2").arg(path, ErrnoText(errno)), errno);
    if (!WriteAllBytes(fd, data.constData(), data.size()))
        return abandon(QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(errno)), errno);
    // The bytes are on the disk before the name says they are the file.
    if (!SyncFileData(fd, path))
        return abandon(QStringLiteral("Cannot save %1: %2").arg(path, ErrnoText(errno)), errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        ::close(folderFd);
        return fail(QStringLiteral("Cannot save %1: %2").arg(path, ErrnoText(code)), code);
    }
    // The new file takes the name, whatever it has become meanwhile. An old
    // file is swapped to the temporary name rather than dropped at once, so
    // that a folder sync that fails can put it back.
    bool swapped = false;
    if (existed && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, whole.constData(), RENAME_EXCHANGE) == 0) {
        swapped = true;
    } else if ((existed && errno != ENOENT && errno != EINVAL && errno != ENOSYS) ||
               ::rename(temporary.constData(), whole.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        ::close(folderFd);
        return fail(QStringLiteral("Cannot save %1: %2").arg(path, ErrnoText(code)), code);
    }
    ::close(folderFd);
    // The new name survives a power loss only once its folder is synced: a
    // save whose folder cannot be synced is not done, and the old file (or
    // none) is what the name shows again.
    NoteRename(path);
    if (!SyncFolder(folder)) {
        const int code = errno;
        if (swapped) {
            ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, whole.constData(), RENAME_EXCHANGE);
            ::unlink(temporary.constData());
        } else if (!existed) {
            ::unlink(whole.constData());
        }
        return fail(QStringLiteral("Cannot save %1: %2").arg(path, ErrnoText(code)), code);
    }
    if (swapped)
        ::unlink(temporary.constData());
    return true;
}

int RemoveStaleSaveTemporaries(const QString &path)
{
    const QString folder = FolderOfPath(path);
    const QString name = path.mid(folder.size());
    if (name.isEmpty())
        return 0;
    // No name filter: a name may hold characters a filter reads as a pattern.
    const QStringList candidates = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &candidate : candidates) {
        const QString suffix = candidate.mid(name.size() + 1);
        if (candidate.size() != name.size() + 7 || !candidate.startsWith(name + QLatin1Char('.')) ||
            !std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
                return c.unicode() < 128 && std::isalnum(c.unicode());
            }))
            continue;
        // A save that runs holds a lock on its temporary file (and on the
        // old file it swaps there): a file nobody holds is a stale one, and
        // it goes only while the name still leads to it.
        const QByteArray whole = QFile::encodeName(folder + candidate);
        const int fd = ::open(whole.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat info {};
        struct stat now {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(whole.constData(), &now) == 0 &&
            now.st_dev == info.st_dev && now.st_ino == info.st_ino && ::unlink(whole.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool MakeFolderDurably(const QString &folder, mode_t mode, QString *error, QStringList *made, TFolderLink link)
{
    const auto fail = [error](const QString &text, int code) {
        if (error)
            *error = text;
        errno = code;
        return false;
    };
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString parent = QStringLiteral("/");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString path = parent + parts.at(i);
        const QByteArray native = QFile::encodeName(path);
        const bool last = i + 1 == parts.size();
        if (::mkdir(native.constData(), mode) == 0) {
            if (made)
                made->append(path);
            // The new folder's name is durable only once its parent is synced.
            if (!SyncFolder(parent))
                return fail(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(errno)), errno);
        } else {
            const int code = errno;
            struct stat info {};
            if (::lstat(native.constData(), &info) != 0)
                return fail(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(code)), code);
            // A link at the folder itself is refused unless asked for; one
            // above it (a system's own layout) is followed.
            if (S_ISLNK(info.st_mode) &&
                ((last && link == TFolderLink::Refuse) || ::stat(native.constData(), &info) != 0))
                return fail(QStringLiteral("%1 is a link, not a folder.").arg(path), ELOOP);
            if (!S_ISDIR(info.st_mode))
                return fail(QStringLiteral("%1 is not a folder.").arg(path), ENOTDIR);
        }
        parent = path + QLatin1Char('/');
    }
    return true;
}

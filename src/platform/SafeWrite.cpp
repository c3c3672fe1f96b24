#include "SafeWrite.h"

#include "FilePrivacy.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>
#include <mutex>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<int> FaultTarget{0};
std::atomic<bool> FaultCrash{false};
std::atomic<int> FaultCount{0};

std::mutex SyncMutex;
std::vector<TSyncRecord> *SyncLog = nullptr;
int SyncDropTarget = 0;
int SyncCount = 0;

// Logs a step; true when the step is to be skipped (a sync the test drops).
bool NoteStep(TSyncStep step, const QString &path)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    if (SyncLog)
        SyncLog->push_back({step, path});
    if (step == TSyncStep::Rename || SyncDropTarget <= 0)
        return false;
    return ++SyncCount == SyncDropTarget;
}
} // namespace

bool SyncFileData(int fd, const QString &path)
{
    if (NoteStep(TSyncStep::FileSync, path))
        return true;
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
    if (NoteStep(TSyncStep::FolderSync, folder))
        return true;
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

void SetSyncDrop(int n)
{
    std::lock_guard<std::mutex> lock(SyncMutex);
    SyncDropTarget = n;
    SyncCount = 0;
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

bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error, TFileAccess access)
{
    switch (NextWriteFault()) {
    case TWriteFault::Drop:
        return true;
    case TWriteFault::Fail:
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        errno = ENOSPC;
        return false;
    case TWriteFault::None:
        break;
    }
    // Unbuffered: a buffered QSaveFile can lose a short write in its final
    // flush and still commit, which would replace a good file with a cut one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    // The temporary file gets the rights of the file it replaces (the mode
    // alone would lose the group) or those of its folder.
    if (!SetFileAccess(file.handle(), path, access == TFileAccess::OwnerOnly)) {
        if (error)
            *error = QStringLiteral("Cannot set the access rights of %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        return false;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            if (error)
                *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    // The new name survives a power loss only once its folder is synced.
    NoteRename(path);
    SyncFolder(FolderOfPath(path));
    return true;
}

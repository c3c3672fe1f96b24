// Preloaded into a program (LD_PRELOAD) to kill it with SIGKILL right
// before one of its file operations: the VELMORA_KILL_AT-th rename, link,
// removal or creating open of a path below the folders VELMORA_KILL_ROOT names
// (separated by ':'), counted from the moment the program calls
// velmora_kill_arm() (found with dlsym, so that the program runs unchanged
// without this library). With VELMORA_KILL_WRITES set, the positioned
// writes, truncations and syncs of open files there count as well. The
// operations reached are written to VELMORA_KILL_LOG when that is set, one a
// line.
//
// With VELMORA_RECORD_LOG set it records instead (or as well) every change
// below those folders from the arming on, with what is needed to replay it
// (tests/support/PowerLossReplay.h): at the arming a snapshot of the folders,
// then each name made, replaced, swapped or removed (with the inode of its
// folder; a rename records its flags, a swap the inode left at its source),
// each write and truncation (by inode, so that writes through a descriptor
// follow the file across renames) and each sync of a file or a folder. A
// record is written after its operation succeeded: a header line of fields
// separated by tabs, the byte count last, then that many bytes and a newline.
// velmora_record_note(text) adds a note: the probes note "done" when the
// operation under test told them it had succeeded. With VELMORA_RECORD_KEEP
// naming a folder on the same file system, a file about to lose its last
// name there (a removal, a rename over it) gets a name <inode> in that folder
// first, so that the replay can put every file of the run back with the
// identity (device and inode) the program may have noted.
//
// With VELMORA_FAIL_FOLDER_SYNC=all every fsync of a folder below those
// folders fails with EIO from the arming on (a disk that cannot make names
// durable); with a number n, the n-th of them alone.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> Armed{false};
std::atomic<long> Count{0};

// Below one of the folders VELMORA_KILL_ROOT names (separated by ':').
bool Watched(const char *path)
{
    const char *roots = std::getenv("VELMORA_KILL_ROOT");
    if (!Armed || !path || !roots)
        return false;
    while (*roots) {
        const char *end = std::strchr(roots, ':');
        const size_t length = end ? size_t(end - roots) : std::strlen(roots);
        if (length > 0 && std::strncmp(path, roots, length) == 0)
            return true;
        // The folder itself (a sync of it), named without its last '/'.
        if (length > 1 && roots[length - 1] == '/' && std::strlen(path) == length - 1 &&
            std::strncmp(path, roots, length - 1) == 0)
            return true;
        roots += length + (end ? 1 : 0);
    }
    return false;
}

void Before(const char *what, const char *path)
{
    if (!Watched(path))
        return;
    const long number = ++Count;
    if (const char *log = std::getenv("VELMORA_KILL_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%ld %s %s\n", number, what, path);
            std::fclose(file);
        }
    }
    const char *target = std::getenv("VELMORA_KILL_AT");
    if (target && std::atol(target) == number)
        ::kill(::getpid(), SIGKILL);
}

// The same for an operation on an open file, when writes count.
void BeforeOnFile(const char *what, int fd)
{
    if (!Armed || !std::getenv("VELMORA_KILL_WRITES"))
        return;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    Before(what, path);
}

mode_t CreateMode(const char *path, int flags, va_list args)
{
    if (!(flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    Before("create", path);
    return mode_t(va_arg(args, int));
}

template <typename T>
T Next(const char *name)
{
    return reinterpret_cast<T>(::dlsym(RTLD_NEXT, name));
}

// The recorder.
std::recursive_mutex RecordLock;
FILE *RecordFile = nullptr;

bool Recording(const char *path)
{
    return RecordFile && Watched(path);
}

// path made absolute against dir (AT_FDCWD: the working folder).
std::string Absolute(int dir, const char *path)
{
    if (!path)
        return std::string();
    if (path[0] == '/')
        return path;
    char base[4096];
    ssize_t length = -1;
    if (dir == AT_FDCWD) {
        if (::getcwd(base, sizeof base))
            length = ssize_t(std::strlen(base));
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        length = ::readlink(link, base, sizeof base - 1);
    }
    if (length <= 0)
        return path;
    return std::string(base, size_t(length)) + "/" + path;
}

std::string PathOfFd(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// The inode of a name's folder, and the name in it.
long long ParentInode(const std::string &path, std::string *name)
{
    const size_t slash = path.find_last_of('/');
    *name = path.substr(slash + 1);
    struct stat info {};
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ::stat(folder.c_str(), &info) == 0 ? (long long)info.st_ino : -1;
}

long long InodeAt(const std::string &path, mode_t *mode = nullptr)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    if (mode)
        *mode = info.st_mode;
    return (long long)info.st_ino;
}

void Emit(const char *kind, long long a, long long b, long long c, long long d, const std::string &name,
          const std::string &other, const void *bytes, size_t size)
{
    std::fprintf(RecordFile, "%s\t%lld\t%lld\t%lld\t%lld\t%s\t%s\t%zu\n", kind, a, b, c, d, name.c_str(),
                 other.c_str(), size);
    if (size)
        std::fwrite(bytes, 1, size, RecordFile);
    std::fputc('\n', RecordFile);
    std::fflush(RecordFile);
}

// A name made in its folder: a file, a folder or a link.
void RecordMade(const char *kind, const std::string &path)
{
    std::string name;
    const long long parent = ParentInode(path, &name);
    mode_t mode = 0;
    const long long inode = InodeAt(path, &mode);
    std::string target;
    if (S_ISLNK(mode)) {
        char buffer[4096];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        target.assign(buffer, size_t(length > 0 ? length : 0));
    }
    Emit(kind, parent, inode, mode & 07777, 0, name, std::string(), target.data(), target.size());
}

void RecordRemoved(const char *kind, const std::string &path)
{
    std::string name;
    const long long parent = ParentInode(path, &name);
    Emit(kind, parent, 0, 0, 0, name, std::string(), nullptr, 0);
}

void RecordRenamed(const char *kind, const std::string &from, const std::string &to, unsigned flags)
{
    std::string fromName;
    std::string toName;
    const long long fromParent = ParentInode(from, &fromName);
    const long long toParent = ParentInode(to, &toName);
    // A swap (RENAME_EXCHANGE) leaves the other file at from: its inode as
    // the bytes.
    const std::string swapped = flags & RENAME_EXCHANGE ? std::to_string(InodeAt(from)) : std::string();
    Emit(kind, fromParent, toParent, flags, InodeAt(to), fromName, toName, swapped.data(), swapped.size());
}

long long InodeOf(int fd, mode_t *mode = nullptr)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return -1;
    if (mode)
        *mode = info.st_mode;
    return (long long)info.st_ino;
}

// Whether an open file lies below the watched folders (kept until it is
// closed, as its name may change).
bool RecordingFd(int fd)
{
    return RecordFile && Watched(PathOfFd(fd).c_str());
}

void RecordWrite(int fd, const void *data, ssize_t written, long long offset)
{
    if (written > 0)
        Emit("write", InodeOf(fd), offset, 0, 0, std::string(), std::string(), data, size_t(written));
}

int SnapshotEntry(const char *path, const struct stat *info, int type, FTW *where)
{
    if (where->level == 0) {
        Emit("root", (long long)info->st_ino, 0, info->st_mode & 07777, 0, path, std::string(), nullptr, 0);
        return 0;
    }
    std::string name;
    const long long parent = ParentInode(path, &name);
    if (type == FTW_D) {
        Emit("snapdir", parent, (long long)info->st_ino, info->st_mode & 07777, 0, name, std::string(), nullptr, 0);
    } else if (type == FTW_SL) {
        char target[4096];
        const ssize_t length = ::readlink(path, target, sizeof target);
        Emit("snaplink", parent, (long long)info->st_ino, 0, 0, name, std::string(), target,
             size_t(length > 0 ? length : 0));
    } else if (type == FTW_F && S_ISREG(info->st_mode)) {
        std::string bytes;
        if (FILE *file = std::fopen(path, "rb")) {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, n);
            std::fclose(file);
        }
        Emit("snapfile", parent, (long long)info->st_ino, info->st_mode & 07777, 0, name, std::string(),
             bytes.data(), bytes.size());
    }
    return 0;
}

// Starts the record: the log made anew, the watched folders' snapshot.
void StartRecord()
{
    const char *log = std::getenv("VELMORA_RECORD_LOG");
    const char *roots = std::getenv("VELMORA_KILL_ROOT");
    if (!log || !roots)
        return;
    std::lock_guard<std::recursive_mutex> hold(RecordLock);
    if (RecordFile)
        std::fclose(RecordFile);
    RecordFile = std::fopen(log, "w");
    if (!RecordFile)
        return;
    const std::string all(roots);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string root = all.substr(start, end - start);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        if (!root.empty())
            ::nftw(root.c_str(), SnapshotEntry, 32, FTW_PHYS);
        start = end + 1;
    }
}

// Runs op; when a record runs and the operation is watched, under the
// recorder's lock (so that the record keeps the order of threads' operations)
// and followed by record(result).
template <typename Op, typename Record>
auto Recorded(bool watched, Op op, Record record) -> decltype(op())
{
    if (!watched)
        return op();
    std::lock_guard<std::recursive_mutex> hold(RecordLock);
    const auto result = op();
    record(result);
    return result;
}

// Keeps the regular file at path alive under its inode number in the
// VELMORA_RECORD_KEEP folder (before a removal or a rename over it).
void Keep(const std::string &path)
{
    const char *keep = std::getenv("VELMORA_RECORD_KEEP");
    struct stat info {};
    if (!keep || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const std::string kept = std::string(keep) + "/" + std::to_string((long long)info.st_ino);
    Next<int (*)(int, const char *, int, const char *, int)>("linkat")(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0);
}

int RenameRecorded(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    Before("rename", to);
    const bool watched = RecordFile && (Recording(Absolute(toDir, to).c_str()) || Recording(Absolute(fromDir, from).c_str()));
    return Recorded(
        watched,
        [&] {
            // (A swap takes no file's last name.)
            if (watched && !(flags & RENAME_EXCHANGE) && InodeAt(Absolute(toDir, to)) != InodeAt(Absolute(fromDir, from)))
                Keep(Absolute(toDir, to));
            if (flags)
                return Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2")(fromDir, from,
                                                                                                     toDir, to, flags);
            return Next<int (*)(int, const char *, int, const char *)>("renameat")(fromDir, from, toDir, to);
        },
        [&](int result) {
            if (result == 0)
                RecordRenamed("rename", Absolute(fromDir, from), Absolute(toDir, to), flags);
        });
}

int LinkRecorded(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    Before("link", to);
    return Recorded(
        RecordFile && Recording(Absolute(toDir, to).c_str()),
        [&] { return Next<int (*)(int, const char *, int, const char *, int)>("linkat")(fromDir, from, toDir, to, flags); },
        [&](int result) {
            if (result == 0)
                RecordMade("link", Absolute(toDir, to));
        });
}

// (rmdir() is recorded but not counted for the kill.)
int UnlinkRecorded(int dir, const char *path, int flags, bool counted = true)
{
    if (counted)
        Before("unlink", path);
    const bool watched = RecordFile && Recording(Absolute(dir, path).c_str());
    return Recorded(
        watched,
        [&] {
            if (watched)
                Keep(Absolute(dir, path));
            return Next<int (*)(int, const char *, int)>("unlinkat")(dir, path, flags);
        },
        [&](int result) {
            if (result == 0)
                RecordRemoved(flags & AT_REMOVEDIR ? "rmdir" : "unlink", Absolute(dir, path));
        });
}

// An open: a name it made, a truncation it did.
template <typename Open>
int OpenRecorded(int dir, const char *path, int flags, Open open)
{
    if (!RecordFile || !(flags & (O_CREAT | O_TRUNC)))
        return open();
    const std::string whole = Absolute(dir, path);
    if (!Recording(whole.c_str()))
        return open();
    std::lock_guard<std::recursive_mutex> hold(RecordLock);
    const bool existed = InodeAt(whole) >= 0;
    const int fd = open();
    if (fd >= 0) {
        if (!existed)
            RecordMade("create", whole);
        else if (flags & O_TRUNC)
            Emit("truncate", InodeOf(fd), 0, 0, 0, std::string(), std::string(), nullptr, 0);
    }
    return fd;
}

// A write at the file's position: recorded at the offset it landed on.
ssize_t WriteRecorded(int fd, const void *data, size_t size)
{
    auto write = [&] { return Next<ssize_t (*)(int, const void *, size_t)>("write")(fd, data, size); };
    if (!RecordFile || !RecordingFd(fd))
        return write();
    std::lock_guard<std::recursive_mutex> hold(RecordLock);
    const ssize_t written = write();
    if (written > 0)
        RecordWrite(fd, data, written, (long long)::lseek(fd, 0, SEEK_CUR) - written);
    return written;
}

template <typename Offset>
ssize_t PwriteRecorded(const char *symbol, int fd, const void *data, size_t size, Offset offset)
{
    BeforeOnFile("pwrite", fd);
    return Recorded(
        RecordFile && RecordingFd(fd),
        [&] { return Next<ssize_t (*)(int, const void *, size_t, Offset)>(symbol)(fd, data, size, offset); },
        [&](ssize_t written) { RecordWrite(fd, data, written, (long long)offset); });
}

template <typename Length>
int TruncateRecorded(const char *symbol, int fd, Length length)
{
    BeforeOnFile("truncate", fd);
    return Recorded(
        RecordFile && RecordingFd(fd), [&] { return Next<int (*)(int, Length)>(symbol)(fd, length); },
        [&](int result) {
            if (result == 0)
                Emit("truncate", InodeOf(fd), (long long)length, 0, 0, std::string(), std::string(), nullptr, 0);
        });
}

// fsync or fdatasync of a file or a folder.
int SyncRecorded(const char *symbol, int fd)
{
    struct stat info {};
    const char *fail = std::getenv("VELMORA_FAIL_FOLDER_SYNC");
    if (fail && Armed && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && Watched(PathOfFd(fd).c_str())) {
        static std::atomic<long> folderSyncs{0};
        if (std::strcmp(fail, "all") == 0 || std::atol(fail) == ++folderSyncs) {
            errno = EIO;
            return -1;
        }
    }
    return Recorded(
        RecordFile && RecordingFd(fd), [&] { return Next<int (*)(int)>(symbol)(fd); },
        [&](int result) {
            mode_t mode = 0;
            const long long inode = InodeOf(fd, &mode);
            if (result == 0)
                Emit("sync", inode, S_ISDIR(mode) ? 1 : 0, 0, 0, std::string(), std::string(), nullptr, 0);
        });
}

} // namespace

extern "C" {


void velmora_kill_arm()
{
    Count = 0;
    Armed = true;
    StartRecord();
}

// A mark in the record, such as "done" when the operation under test told
// its caller it had succeeded.
void velmora_record_note(const char *text)
{
    std::lock_guard<std::recursive_mutex> hold(RecordLock);
    if (RecordFile)
        Emit("note", 0, 0, 0, 0, text, std::string(), nullptr, 0);
}

int rename(const char *from, const char *to)
{
    return RenameRecorded(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    return RenameRecorded(fromDir, from, toDir, to, 0);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    return RenameRecorded(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to)
{
    return LinkRecorded(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    return LinkRecorded(fromDir, from, toDir, to, flags);
}

int unlink(const char *path)
{
    return UnlinkRecorded(AT_FDCWD, path, 0);
}

int unlinkat(int dir, const char *path, int flags)
{
    return UnlinkRecorded(dir, path, flags);
}

int rmdir(const char *path)
{
    return UnlinkRecorded(AT_FDCWD, path, AT_REMOVEDIR, false);
}

int mkdir(const char *path, mode_t mode)
{
    return Recorded(
        RecordFile && Recording(Absolute(AT_FDCWD, path).c_str()),
        [&] { return Next<int (*)(const char *, mode_t)>("mkdir")(path, mode); },
        [&](int result) {
            if (result == 0)
                RecordMade("mkdir", Absolute(AT_FDCWD, path));
        });
}

int mkdirat(int dir, const char *path, mode_t mode)
{
    return Recorded(
        RecordFile && Recording(Absolute(dir, path).c_str()),
        [&] { return Next<int (*)(int, const char *, mode_t)>("mkdirat")(dir, path, mode); },
        [&](int result) {
            if (result == 0)
                RecordMade("mkdir", Absolute(dir, path));
        });
}

int symlink(const char *target, const char *path)
{
    return Recorded(
        RecordFile && Recording(Absolute(AT_FDCWD, path).c_str()),
        [&] { return Next<int (*)(const char *, const char *)>("symlink")(target, path); },
        [&](int result) {
            if (result == 0)
                RecordMade("symlink", Absolute(AT_FDCWD, path));
        });
}

// The opens that create a file; the mode is passed on as given.
int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return OpenRecorded(AT_FDCWD, path, flags,
                        [&] { return Next<int (*)(const char *, int, ...)>("open")(path, flags, mode); });
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return OpenRecorded(AT_FDCWD, path, flags,
                        [&] { return Next<int (*)(const char *, int, ...)>("open64")(path, flags, mode); });
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return OpenRecorded(dir, path, flags,
                        [&] { return Next<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode); });
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return OpenRecorded(dir, path, flags,
                        [&] { return Next<int (*)(int, const char *, int, ...)>("openat64")(dir, path, flags, mode); });
}

ssize_t write(int fd, const void *data, size_t size)
{
    return WriteRecorded(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    return PwriteRecorded("pwrite", fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    return PwriteRecorded("pwrite64", fd, data, size, offset);
}

int ftruncate(int fd, off_t length)
{
    return TruncateRecorded("ftruncate", fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    return TruncateRecorded("ftruncate64", fd, length);
}

int fdatasync(int fd)
{
    BeforeOnFile("sync", fd);
    return SyncRecorded("fdatasync", fd);
}

int fsync(int fd)
{
    return SyncRecorded("fsync", fd);
}

int fchmod(int fd, mode_t mode)
{
    return Recorded(
        RecordFile && RecordingFd(fd), [&] { return Next<int (*)(int, mode_t)>("fchmod")(fd, mode); },
        [&](int result) {
            if (result == 0)
                Emit("chmod", InodeOf(fd), mode & 07777, 0, 0, std::string(), std::string(), nullptr, 0);
        });
}

} // extern "C"

// Preloaded into a program (LD_PRELOAD) to kill it with SIGKILL right
// before one of its file operations: the VELMORA_KILL_AT-th rename, link,
// removal or creating open of a path below the folders VELMORA_KILL_ROOT names
// (separated by ':'), counted from the moment the program calls
// velmora_kill_arm() (found with dlsym, so that the program runs unchanged
// without this library). With VELMORA_KILL_WRITES set, the positioned
// writes, truncations and syncs of open files there count as well. The
// operations reached are written to VELMORA_KILL_LOG when that is set, one a
// line.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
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

} // namespace

extern "C" {

void velmora_kill_arm()
{
    Count = 0;
    Armed = true;
}

int rename(const char *from, const char *to)
{
    Before("rename", to);
    return Next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    Before("rename", to);
    return Next<int (*)(int, const char *, int, const char *)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    Before("rename", to);
    return Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2")(fromDir, from, toDir, to,
                                                                                          flags);
}

int link(const char *from, const char *to)
{
    Before("link", to);
    return Next<int (*)(const char *, const char *)>("link")(from, to);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    Before("link", to);
    return Next<int (*)(int, const char *, int, const char *, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int unlink(const char *path)
{
    Before("unlink", path);
    return Next<int (*)(const char *)>("unlink")(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    Before("unlink", path);
    return Next<int (*)(int, const char *, int)>("unlinkat")(dir, path, flags);
}

// The opens that create a file; the mode is passed on as given.
int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return Next<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return Next<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return Next<int (*)(int, const char *, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = CreateMode(path, flags, args);
    va_end(args);
    return Next<int (*)(int, const char *, int, ...)>("openat64")(dir, path, flags, mode);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    BeforeOnFile("pwrite", fd);
    return Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite")(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    BeforeOnFile("pwrite", fd);
    return Next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64")(fd, data, size, offset);
}

int ftruncate(int fd, off_t length)
{
    BeforeOnFile("truncate", fd);
    return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    BeforeOnFile("truncate", fd);
    return Next<int (*)(int, off64_t)>("ftruncate64")(fd, length);
}

int fdatasync(int fd)
{
    BeforeOnFile("sync", fd);
    return Next<int (*)(int)>("fdatasync")(fd);
}

} // extern "C"

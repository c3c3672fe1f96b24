#include "MappedFile.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Where the mappings lie, for the SIGBUS handler: it may only read these
// (lock-free atomics), never take a lock. A slot is taken and given back
// by the thread that maps and unmaps; a mapping is read, and so faults, on
// that same thread, so a slot never changes under a fault on its range.
struct TSlot
{
    std::atomic<bool> Taken{false};
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Damaged{false};
};

constexpr int kSlots = 1024;
TSlot Slots[kSlots];
uintptr_t PageSize = 4096;
struct sigaction Previous;

void OnBusError(int signal, siginfo_t *info, void *context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TSlot &slot : Slots) {
        const uintptr_t begin = slot.Begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.End.load(std::memory_order_acquire))
            continue;
        // A page of zeros where the file's page was; the read is repeated
        // on return and finds it.
        void *page = reinterpret_cast<void *>(address & ~(PageSize - 1));
        if (::mmap(page, PageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.Damaged.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a page of ours: what would have happened without this handler.
    if ((Previous.sa_flags & SA_SIGINFO) && Previous.sa_sigaction) {
        Previous.sa_sigaction(signal, info, context);
    } else if (!(Previous.sa_flags & SA_SIGINFO) && Previous.sa_handler != SIG_DFL &&
               Previous.sa_handler != SIG_IGN) {
        Previous.sa_handler(signal);
    } else {
        // The default action, once the faulting read is repeated.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGBUS, &standard, nullptr);
    }
}

void InstallHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        if (size > 0)
            PageSize = uintptr_t(size);
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &Previous);
    });
}

int TakeSlot()
{
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (Slots[i].Taken.compare_exchange_strong(expected, true))
            return i;
    }
    return -1;
}

} // namespace

namespace {
std::atomic<bool> RefusingAll{false};
} // namespace

void TFileMapping::RefuseAll(bool refuse)
{
    RefusingAll.store(refuse);
}

TFileMapping::~TFileMapping()
{
    Unmap();
}

bool TFileMapping::Map(int fd, qint64 size)
{
    Unmap();
    RefusedFd = fd;
    if (fd < 0 || size <= 0 || quint64(size) > quint64(SIZE_MAX) || RefusingAll.load())
        return false;
    InstallHandler();
    const int slot = TakeSlot();
    if (slot < 0)
        return false; // too many mappings at once: the caller reads otherwise
    void *base = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        Slots[slot].Taken.store(false);
        return false;
    }
    RefusedFd = -1;
    TSlot &entry = Slots[slot];
    entry.Damaged.store(false);
    entry.End.store(reinterpret_cast<uintptr_t>(base) + uintptr_t(size), std::memory_order_release);
    entry.Begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    Base = static_cast<char *>(base);
    Length = size;
    MappedFd = fd;
    Slot = slot;
    DamagedFlag = &entry.Damaged;
    return true;
}

void TFileMapping::Unmap()
{
    RefusedFd = -1;
    if (!Base)
        return;
    TSlot &entry = Slots[Slot];
    entry.Begin.store(0, std::memory_order_release);
    entry.End.store(0, std::memory_order_release);
    ::munmap(Base, size_t(Length));
    entry.Taken.store(false);
    Base = nullptr;
    Length = 0;
    MappedFd = -1;
    Slot = -1;
    DamagedFlag = nullptr;
}


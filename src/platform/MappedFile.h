// A read-only shared mapping of an open file, for reading it without copying
// it into memory of our own. The mapping sees every write to the file, by
// this process or another, as soon as it is made.
//
// A page of the mapping that the file no longer reaches (the file was cut
// short while mapped, by another process for instance) raises SIGBUS when it
// is read. A handler, installed with the first mapping, puts a page of
// zeros in its place instead and marks the mapping damaged: the reader gets
// zeros, which it must treat like any damaged data, and maps the file again.
// Faults outside the mappings go on to the handler that was there before.
#pragma once

#include <QtGlobal>

#include <atomic>

class TFileMapping
{
public:
    TFileMapping() = default;
    ~TFileMapping();
    TFileMapping(const TFileMapping &) = delete;
    TFileMapping &operator=(const TFileMapping &) = delete;

    // Maps the first `size` bytes of the file open as fd, replacing what was
    // mapped before. The file may be shorter: bytes beyond its end must not
    // be read (they become readable when the file grows). False, with
    // nothing mapped, when the file cannot be mapped; fd is then Refused.
    bool Map(int fd, qint64 size);
    // Unmaps, and forgets a refused descriptor (call it when fd is closed).
    void Unmap();
    int Refused() const { return RefusedFd; }
    // While set, Map refuses every file, as where the file system cannot
    // map files: readers then take their other way (the tests use it).
    static void RefuseAll(bool refuse);
    const char *Data() const { return Base; }
    qint64 Size() const { return Length; }
    // The descriptor the mapping was made from (-1 when nothing is mapped).
    int Fd() const { return MappedFd; }
    // True when a page was replaced by zeros since the file was mapped.
    bool Damaged() const { return DamagedFlag && DamagedFlag->load(std::memory_order_acquire); }

private:
    char *Base = nullptr;
    qint64 Length = 0;
    int MappedFd = -1;
    int RefusedFd = -1;
    int Slot = -1;
    const std::atomic<bool> *DamagedFlag = nullptr; // the slot's, which the handler sets
};

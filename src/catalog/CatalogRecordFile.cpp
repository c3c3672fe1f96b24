// The record file's bytes: its length, reads through the shared mapping or
// the page cache, writes and resizes. Every write and resize passes the
// fault seam and logs what it replaces for the undo of its operation; a
// short write or a failed resize notes the system's reason.
#include "Catalog.h"

#include "SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------- raw file access

qint64 TCatalog::FileLength() const
{
    // Known only while the file is open (closing forgets it).
    if (!ReadOnly && KnownLength >= 0)
        return KnownLength;
    if (!Stream.isOpen())
        return 0;
    if (ReadOnly) {
        // Another process may write the file: its size and time stamp are
        // looked at again at least every few milliseconds, and a change
        // makes the cached pages stale.
        // The coarse clock costs a few nanoseconds, where reading the
        // precise one for every read of a scan added up to a tenth of it.
        struct timespec clock;
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &clock);
        const qint64 now = qint64(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
        if (KnownLength < 0 || now - LastLookMs >= kForeignLookMs) {
            struct stat info;
            if (::fstat(Stream.handle(), &info) != 0)
                return 0;
            const QPair<qint64, qint64> stamp(info.st_size,
                                              qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
            if (stamp != ForeignStamp)
                ++PageGeneration;
            ForeignStamp = stamp;
            KnownLength = info.st_size;
            LastLookMs = now;
        }
        return KnownLength;
    }
    if (KnownLength < 0)
        KnownLength = Stream.size();
    return KnownLength;
}

namespace {
bool ReadFully(int fd, char *data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, data, size_t(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        length -= got;
        offset += got;
    }
    return true;
}
} // namespace

// Page number of the record file, read into its slot when it is not there
// yet; null when it cannot be read. The last page may be short.
const char *TCatalog::CachedPage(qint64 number)
{
    // One slot per page of the file; a file larger than the cache shares
    // slots between pages kMaxCachedPages apart.
    const size_t slot = size_t(number % kMaxCachedPages);
    if (Pages.size() <= slot)
        Pages.resize(qMin<size_t>(size_t(kMaxCachedPages), qMax(slot + 1, Pages.size() * 2)));
    TReadPage &page = Pages[slot];
    if (!page.Bytes)
        page.Bytes.reset(new char[size_t(kPageSize)]);
    const quint64 tag = PageTag(number);
    if (page.Tag != tag) {
        page.Tag = 0;
        const qint64 start = number * kPageSize;
        const qint64 want = qMin(kPageSize, FileLength() - start);
        if (want <= 0 || !ReadFully(Stream.handle(), page.Bytes.get(), want, start))
            return nullptr;
        page.Tag = tag;
    }
    return page.Bytes.get();
}

namespace {
// Maps the file (again): nothing mapped yet, the file grew past the mapping,
// a page of it was cut off. The mapping reaches half the file's length (at
// least 4 MiB) past its end. Null when the file cannot be mapped.
const char *MapRecordFile(TFileMapping &mapping, int fd, qint64 fileLength)
{
    if (mapping.Refused() == fd)
        return nullptr;
    constexpr qint64 kStep = qint64(1) << 20;
    const qint64 size = (fileLength + qMax(fileLength / 2, 4 * kStep) + kStep - 1) / kStep * kStep;
    return mapping.Map(fd, size) ? mapping.Data() : nullptr;
}
} // namespace

// The bytes at offset, from the mapped file, else from the page cache
// (assembled in SpanBuffer when they cross a page boundary) or read into
// SpanBuffer; null when the file does not hold them. Valid until the next
// read or write.
const char *TCatalog::ReadView(qint64 offset, qint64 length)
{
    const qint64 fileLength = FileLength();
    if (offset < 0 || length < 0 || offset + length > fileLength)
        return nullptr;
    if (length == 0)
        return Stream.isOpen() ? "" : nullptr;
    // A mapping exists only while the file is open (closing unmaps it).
    if (Mapping.Data() && offset + length <= Mapping.Size() && !Mapping.Damaged())
        return Mapping.Data() + offset;
    if (!Stream.isOpen())
        return nullptr;
    if (const char *mapped = MapRecordFile(Mapping, Stream.handle(), fileLength))
        return mapped + offset;
    if (length <= kPageSize) {
        const qint64 first = offset / kPageSize;
        const qint64 last = (offset + length - 1) / kPageSize;
        const char *head = CachedPage(first);
        if (!head)
            return nullptr;
        const qint64 within = offset - first * kPageSize;
        if (first == last)
            return head + within;
        // Two neighbouring pages sit in different slots.
        const qint64 firstPart = kPageSize - within;
        if (SpanBuffer.size() < length)
            SpanBuffer.resize(length);
        std::memcpy(SpanBuffer.data(), head + within, size_t(firstPart));
        const char *tail = CachedPage(last);
        if (!tail)
            return nullptr;
        std::memcpy(SpanBuffer.data() + firstPart, tail, size_t(length - firstPart));
        return SpanBuffer.constData();
    }
    if (SpanBuffer.size() < length)
        SpanBuffer.resize(length);
    return ReadFully(Stream.handle(), SpanBuffer.data(), length, offset) ? SpanBuffer.constData() : nullptr;
}

bool TCatalog::ReadAt(qint64 offset, char *data, qint64 length)
{
    const char *bytes = ReadView(offset, length);
    if (!bytes)
        return false;
    std::memcpy(data, bytes, size_t(length));
    return true;
}

QString TCatalog::SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Bytes written inside the file go into the cached pages that hold them, so
// that freeing many blocks in a row does not read their pages again.
void TCatalog::WriteThrough(qint64 offset, const char *data, qint64 length)
{
    for (qint64 number = offset / kPageSize; number * kPageSize < offset + length; ++number) {
        const size_t slot = size_t(number % kMaxCachedPages);
        if (slot >= Pages.size() || Pages[slot].Tag != PageTag(number) || !Pages[slot].Bytes)
            continue;
        const qint64 from = qMax(offset, number * kPageSize);
        const qint64 to = qMin(offset + length, (number + 1) * kPageSize);
        std::memcpy(Pages[slot].Bytes.get() + (from - number * kPageSize), data + (from - offset), size_t(to - from));
    }
}

bool TCatalog::WriteAt(qint64 offset, const QByteArray &data)
{
    const qint64 length = FileLength();
    if (Commit.Logging() && !Commit.LogWrite(offset, data.size()))
        return false;
    const TWriteFault fault = NextWriteFault();
    if (fault == TWriteFault::Drop)
        return true;
    // A full disk often takes a part of a write before it refuses the rest.
    const qint64 limit = fault == TWriteFault::Fail ? data.size() / 2 : data.size();
    qint64 done = 0;
    int error = 0;
    while (done < data.size()) {
        if (done >= limit) {
            error = ENOSPC;
            break;
        }
        const ssize_t n = ::pwrite(Stream.handle(), data.constData() + done, size_t(limit - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (error != 0 || offset + data.size() > length)
        DropReadWindow(); // the file grew, or holds an unknown part of the data
    else
        WriteThrough(offset, data.constData(), data.size());
    if (error != 0) {
        NoteWriteFailure(SystemReason(error));
        return false;
    }
    return true;
}

bool TCatalog::WriteZeros(qint64 start, qint64 end)
{
    static const QByteArray zeros(qsizetype(1) << 20, '\0');
    const int fd = Stream.handle();
    qint64 at = start;
    while (at < end) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return true; // nothing but a hole up to the end
        if (data < 0)
            data = at; // no way to tell: all of it is data
        if (data >= end)
            return true;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const qint64 stop = hole <= data ? end : qMin<qint64>(hole, end);
        for (qint64 from = data; from < stop;) {
            const qint64 n = qMin<qint64>(stop - from, zeros.size());
            if (!WriteAt(from, n == zeros.size() ? zeros : QByteArray(n, '\0')))
                return false;
            from += n;
        }
        at = stop;
    }
    return true;
}

bool TCatalog::ResizeRecordFile(qint64 length)
{
    DropReadWindow();
    if (Commit.Logging() && !Commit.LogCut(length))
        return false;
    DropReadWindow();
    const TWriteFault fault = NextWriteFault();
    if (fault == TWriteFault::Drop)
        return true;
    int error = fault == TWriteFault::Fail ? ENOSPC : 0;
    while (error == 0 && ::ftruncate(Stream.handle(), length) != 0) {
        if (errno != EINTR)
            error = errno;
    }
    if (error != 0) {
        NoteWriteFailure(SystemReason(error));
        return false;
    }
    return true;
}


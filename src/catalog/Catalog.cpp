// The record file: header, record reads and writes, block allocation and
// the free list. Every size read from the file is checked against the bytes
// that exist before anything is allocated, and every write's byte count is
// checked; a failure leaves the files as they were where that is possible.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Coder.h"
#include "Index.h"
#include "RecordBuffer.h"

#include "SafeWrite.h"

#include <QSet>
#include <QtEndian>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <limits>

namespace {

constexpr int32_t kHeadSize = 16;    // ID, Flags, Size, Type
constexpr int32_t kOldHeadSize = 12; // ID, Flags, Size
constexpr int32_t kFreeWords = 12;   // next, marker, size
constexpr int32_t kFreeMarker = 255;

inline int32_t GetLE32(const char *p) { return qFromLittleEndian<int32_t>(p); }
inline void PutLE32(char *p, int32_t value) { qToLittleEndian<int32_t>(value, p); }

QByteArray CutAtNul(const QByteArray &text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

QString SaveFailedText(const QString &name, const QString &detail)
{
    return QStringLiteral("Catalog %1 could not be written: %2").arg(name, detail);
}

const QString &WrongIdText()
{
    static const QString text = QStringLiteral(
        "An error occurred. The data has not been saved\r\n"
        "to avoid corruption of the database. If this happens\r\n"
        "again please report us\r\n"
        "with as many details as you can provide how\r\n"
        "error occurred");
    return text;
}

} // namespace

// ---------------------------------------------------------------- payload texts

void GetStrZ(const QByteArray &buffer, int32_t &position, QByteArray &text)
{
    const qsizetype size = buffer.size();
    if (position < 0 || position >= size) {
        text.clear();
        return;
    }
    // The last byte never becomes part of a text.
    const qsizetype limit = size - 1;
    const char *data = buffer.constData();
    const void *nul = position < limit ? std::memchr(data + position, 0, size_t(limit - position)) : nullptr;
    const qsizetype end = nul ? static_cast<const char *>(nul) - data : limit;
    text = buffer.mid(position, end - position);
    position = static_cast<int32_t>(end + 1);
}

bool PutStrZ(const QByteArray &text, QByteArray &buffer, int32_t &position)
{
    if (position < 0 || qsizetype(position) + text.size() + 1 > buffer.size())
        return false;
    std::memcpy(buffer.data() + position, text.constData(), size_t(text.size()));
    buffer[position + text.size()] = '\0';
    position += static_cast<int32_t>(text.size()) + 1;
    return true;
}

// ---------------------------------------------------------------- header

QByteArray TCatalogHeader::ToBytes() const
{
    QByteArray bytes(kSize, '\0');
    char *p = bytes.data();
    PutLE32(p + 0, Magic);
    PutLE32(p + 4, Version);
    PutLE32(p + 8, Protected);
    PutLE32(p + 12, FreeHead);
    PutLE32(p + 16, 0); // Reserved: always written as 0
    p[20] = static_cast<char>(KeyCheckLength);
    std::memcpy(p + 21, KeyCheck.data(), KeyCheck.size());
    std::memcpy(p + 37, WrappedKey.data(), WrappedKey.size());
    std::memcpy(p + 69, Tail.data(), Tail.size());
    return bytes;
}

TCatalogHeader TCatalogHeader::FromBytes(const QByteArray &bytes)
{
    QByteArray full(kSize, '\0');
    std::memcpy(full.data(), bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), kSize)));
    const char *p = full.constData();
    TCatalogHeader header;
    header.Magic = GetLE32(p + 0);
    header.Version = GetLE32(p + 4);
    header.Protected = GetLE32(p + 8);
    header.FreeHead = GetLE32(p + 12);
    header.Reserved = GetLE32(p + 16);
    header.KeyCheckLength = static_cast<uint8_t>(p[20]);
    std::memcpy(header.KeyCheck.data(), p + 21, header.KeyCheck.size());
    std::memcpy(header.WrappedKey.data(), p + 37, header.WrappedKey.size());
    std::memcpy(header.Tail.data(), p + 69, header.Tail.size());
    return header;
}

// ---------------------------------------------------------------- write scope

TCatalog::TWriteScope::TWriteScope(TCatalog &catalog)
    : C(catalog)
{
    if (C.WriteDepth++ == 0) {
        C.WriteError.clear();
        C.BeginUndoLog();
    }
}

TCatalog::TWriteScope::~TWriteScope()
{
    if (--C.WriteDepth != 0)
        return;
    const bool abandoned = C.Batch && C.Batch->Abandoned;
    if (C.WriteError.isEmpty() && !abandoned) {
        C.UndoLog.clear();
        C.UndoBaseLength = -1;
        C.LastError.clear();
        if (C.Index)
            C.Index->EndUndo();
        return;
    }
    C.UndoChanges();
    C.LastError = C.WriteError;
    if (!C.QuietWrites && !C.WriteError.isEmpty())
        CatalogEnvironment().ShowError(C.WriteError);
    C.WriteError.clear();
}

void TCatalog::NoteWriteError(const QString &message)
{
    if (WriteError.isEmpty())
        WriteError = message;
}

bool TCatalog::CheckWritable()
{
    // A batch that failed takes nothing more: it is undone as a whole.
    if (Batch && !WriteError.isEmpty())
        return false;
    if (!Stream.isOpen() || !Index) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the catalog is not open")));
        return false;
    }
    if (ReadOnly) {
        NoteWriteError(QStringLiteral("Catalog %1 is opened read-only. The change has not been saved.").arg(Name));
        return false;
    }
    return true;
}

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

namespace {
QString ReasonText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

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
    if (Logging()) {
        // Bytes appended by this operation need no copy: the undo cuts the
        // file back to its length before it.
        LogBaseLength();
        const qint64 keptEnd = qMin(length, UndoBaseLength);
        if (offset < keptEnd) {
            QByteArray before(qMin(keptEnd, offset + data.size()) - offset, Qt::Uninitialized);
            if (!ReadAt(offset, before.data(), before.size())) {
                NoteWriteError(SaveFailedText(Name, ReasonText(errno ? errno : EIO)));
                return false;
            }
            UndoLog.push_back({TUndoStep::RecordBytes, offset, before, true, QString()});
        }
    }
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
        NoteWriteError(SaveFailedText(Name, ReasonText(error)));
        return false;
    }
    return true;
}

bool TCatalog::ResizeRecordFile(qint64 length)
{
    DropReadWindow();
    const qint64 before = FileLength();
    if (Logging()) {
        LogBaseLength();
        const qint64 keptEnd = qMin(before, UndoBaseLength);
        if (length < keptEnd) {
            QByteArray cut(keptEnd - length, Qt::Uninitialized);
            if (!ReadFully(Stream.handle(), cut.data(), cut.size(), length)) {
                NoteWriteError(SaveFailedText(Name, ReasonText(errno ? errno : EIO)));
                return false;
            }
            UndoLog.push_back({TUndoStep::RecordBytes, length, cut, true, QString()});
        }
    }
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
        NoteWriteError(SaveFailedText(Name, ReasonText(error)));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- undo

void TCatalog::BeginUndoLog()
{
    UndoLog.clear();
    UndoBaseLength = -1;
    UndoHeader = Header;
    if (Index)
        Index->BeginUndo();
}

// The first change of the record file in an operation notes the file's
// length: undone last, the cut to it takes away everything appended.
void TCatalog::LogBaseLength()
{
    if (UndoBaseLength >= 0)
        return;
    UndoBaseLength = FileLength();
    UndoLog.push_back({TUndoStep::RecordLength, UndoBaseLength, QByteArray(), true, QString()});
}

void TCatalog::LogKeywordFile(const QString &path, bool saved, QByteArray &before, bool &existed)
{
    if (!Logging())
        return;
    if (!saved) {
        QFile file(path);
        existed = file.exists();
        if (existed && file.open(QIODevice::ReadOnly))
            before = file.readAll();
        return;
    }
    UndoLog.push_back({TUndoStep::KeywordFile, 0, before, existed, path});
}

void TCatalog::UndoChanges()
{
    Undoing = true;
    bool complete = true;
    while (complete && !UndoLog.empty()) {
        const TUndoStep step = std::move(UndoLog.back());
        UndoLog.pop_back();
        switch (step.Kind) {
        case TUndoStep::RecordBytes:
            complete = WriteAt(step.Offset, step.Bytes);
            break;
        case TUndoStep::RecordLength:
            complete = FileLength() == step.Offset || ResizeRecordFile(step.Offset);
            break;
        case TUndoStep::IndexFile:
            complete = Index && Index->WriteFile(step.Bytes, step.Existed);
            break;
        case TUndoStep::KeywordFile:
            if (!step.Existed) {
                const TWriteFault fault = NextWriteFault();
                complete = fault == TWriteFault::Drop ||
                           (fault == TWriteFault::None && (!QFile::exists(step.Path) || QFile::remove(step.Path)));
            } else {
                complete = SaveFileAtomically(step.Path, step.Bytes);
            }
            break;
        }
    }
    UndoLog.clear();
    Undoing = false;
    DropReadWindow();
    InvalidateTreeCache();
    ForgetLoadedKeywords();
    if (complete) {
        Header = UndoHeader;
        if (Index)
            Index->Undo();
    } else {
        // The files stay as far as they could be restored: take what they
        // hold now.
        QByteArray bytes(TCatalogHeader::kSize, '\0');
        if (ReadAt(0, bytes.data(), bytes.size()))
            Header = TCatalogHeader::FromBytes(bytes);
        if (Index) {
            Index->EndUndo();
            Index = std::make_unique<TIndex>(IndexFileName());
        }
    }
    UndoBaseLength = -1;
}

// ---------------------------------------------------------------- reading

namespace {

// Where the first NUL of payload[from, limit) lies, else limit. Sixteen
// bytes at a time and inline: the texts are short, and a call of memchr
// for each cost more than the search.
inline int32_t EndOfText(const char *payload, int32_t from, int32_t limit)
{
    int32_t at = from;
#if defined(__SSE2__)
    if (limit - at >= 16) {
        const __m128i zero = _mm_setzero_si128();
        const auto nuls = [&](int32_t block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(payload + block));
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        };
        for (; at + 16 <= limit; at += 16) {
            if (const unsigned mask = nuls(at))
                return at + __builtin_ctz(mask);
        }
        // The rest, in a block that ends at limit (its bytes before at were
        // looked at already).
        if (at < limit) {
            const int32_t block = limit - 16;
            if (const unsigned mask = nuls(block) >> (at - block))
                return at + __builtin_ctz(mask);
        }
        return limit;
    }
#endif
    for (; at < limit; ++at)
        if (payload[at] == '\0')
            return at;
    return limit;
}

// The text at pos up to the first NUL, never taking the payload's last byte;
// pos moves past the NUL. The target keeps its storage where it can.
void ParseStrZ(const char *payload, int32_t size, int32_t &pos, QByteArray &target)
{
    if (pos < 0 || pos >= size) {
        target.clear();
        return;
    }
    const int32_t end = EndOfText(payload, pos, size - 1);
    if (end > pos) {
        target.resize(end - pos);
        std::memcpy(target.data(), payload + pos, size_t(end - pos));
    } else if (!target.isNull()) {
        target.resize(0); // a null text stays null: resizing it would allocate
    }
    pos = end + 1;
}


// Where the NULs of a payload lie, found in one pass: the texts of a record
// are short and of every length, and looking for the end of each on its own
// mostly waited for mispredicted loop ends. Payloads up to 512 bytes (most
// records); longer ones are searched text by text.
class TNulMap
{
public:
    TNulMap(const char *payload, int32_t size)
        : Payload(payload), Limit(size - 1)
    {
#if defined(__SSE2__)
        if (Limit < 16 || Limit > kMaxBytes)
            return;
        Mapped = true;
        const __m128i zero = _mm_setzero_si128();
        const auto nuls = [&](int32_t block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(payload + block));
            return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))));
        };
        int32_t at = 0;
        for (; at + 16 <= Limit; at += 16)
            Add(at, nuls(at));
        if (at < Limit) {
            // The rest, in a block that ends at Limit.
            const int32_t block = Limit - 16;
            Add(at, nuls(block) >> (at - block));
        }
#endif
    }

    // The first NUL at or after pos and before the payload's last byte, else
    // that last byte's position.
    __attribute__((always_inline)) int32_t EndOfText(int32_t pos) const
    {
        if (!Mapped)
            return ::EndOfText(Payload, pos, Limit);
        if (pos >= Limit)
            return Limit;
        int32_t word = pos >> 6;
        uint64_t bits = Words[word] & (~uint64_t(0) << (pos & 63));
        while (!bits) {
            if (++word >= kWords)
                return Limit;
            bits = Words[word];
        }
        return (word << 6) + __builtin_ctzll(bits); // no bit at Limit or after is set
    }

private:
    static constexpr int32_t kMaxBytes = 512;
    static constexpr int kWords = kMaxBytes / 64;

    // Up to sixteen bits of NULs for the bytes from at on (a multiple of
    // sixteen, so they stay within one word).
    void Add(int32_t at, uint64_t bits) { Words[at >> 6] |= bits << (at & 63); }

    const char *Payload;
    int32_t Limit;
    bool Mapped = false;
    uint64_t Words[kWords] = {};
};

// The text at pos as ParseStrZ takes it, as a view into the payload.
inline __attribute__((always_inline)) void ViewStrZ(const TNulMap &nuls, int32_t size, int32_t &pos, const char *payload, TCatalog::TTextView &view)
{
    if (pos < 0 || pos >= size) {
        view = TCatalog::TTextView();
        return;
    }
    const int32_t end = nuls.EndOfText(pos);
    view.Data = payload + pos;
    view.Size = end - pos;
    pos = end + 1;
}

} // namespace

bool TCatalog::ViewBlock(int32_t id, TBlockView &block)
{
    // A mapping exists only while the file is open.
    if (!Index || !(Mapping.Data() || Stream.isOpen()))
        return false;
    if (Batch && !Batch->Folders.empty() && Batch->Folders.count(id))
        return ViewBatchFolder(id, block);
    const int32_t offset = Index->GetOffset(id);
    if (offset <= 0)
        return false;

    const char *head = ReadView(offset, kOldHeadSize);
    if (!head)
        return false;
    block.RecId = GetLE32(head);
    block.Flags = GetLE32(head + 4);
    // A reader behind another process's commit (CatalogFollow.cpp).
    if (StaleBlock(id, block.RecId, block.Flags))
        return ViewBlock(id, block);
    const int32_t size = GetLE32(head + 8);
    block.Size = size;
    block.NewFormat = block.Flags >= 8;
    const int32_t headSize = block.NewFormat ? kHeadSize : kOldHeadSize;
    // The whole block must lie in the file: a damaged Size never leads to a
    // large allocation.
    if (size < headSize || qint64(offset) + size > FileLength())
        return false;
    // Where the head lies in the mapping, so does the whole block.
    const bool mapped = head == Mapping.Data() + offset && qint64(offset) + size <= Mapping.Size();
    const char *bytes = mapped ? head : ReadView(offset, size);
    if (!bytes)
        return false;
    block.Type = block.NewFormat ? GetLE32(bytes + 12) : block.Flags;
    block.PayloadSize = size - headSize;
    block.Payload = bytes + headSize;
    return true;
}

bool TCatalog::ViewUrl(int32_t id, TRecordView &view)
{
    TBlockView block;
    if (!ViewBlock(id, block) || (block.NewFormat && (block.Flags & TBaseRec::FlagEnciphered)))
        return false;
    const char *payload = block.Payload;
    const int32_t size = block.PayloadSize;
    const TNulMap nuls(payload, size);
    int32_t pos = 0;
    view.RecType = block.Type;
    ViewStrZ(nuls, size, pos, payload, view.Name);
    ViewStrZ(nuls, size, pos, payload, view.IconExt);
    if (block.NewFormat)
        pos += 4; // Rating
    view.Payload = payload;
    view.PayloadSize = size;
    view.KeywordsPos = pos;
    TIntegerList::SkipInBuffer(payload, size, pos);
    ViewStrZ(nuls, size, pos, payload, view.Description);
    ViewStrZ(nuls, size, pos, payload, view.Url);
    return true;
}

bool TCatalog::ReadRecord(int32_t id, TRecordKind kind, TBaseRec &rec)
{
    if (Batch && !Batch->Folders.empty()) {
        // A folder the batch changed is read as the batch holds it.
        const auto it = Batch->Folders.find(id);
        if (it != Batch->Folders.end()) {
            if (kind == TRecordKind::Group) {
                static_cast<TGroup &>(rec) = it->second;
            } else {
                static_cast<TBaseRec &>(rec) = it->second;
                if (kind == TRecordKind::Url) {
                    TUrl &url = static_cast<TUrl &>(rec);
                    url.Url.clear();
                    url.Extra.clear();
                    url.UserName.clear();
                    url.Password.clear();
                }
            }
            return true;
        }
    }
    TBlockView block;
    if (!ViewBlock(id, block))
        return false;
    const int32_t recId = block.RecId;
    const int32_t flags = block.Flags;
    const int32_t size = block.Size;
    const bool newFormat = block.NewFormat;
    const int32_t type = block.Type;
    const int32_t payloadSize = block.PayloadSize;
    const char *payload = block.Payload;
    if (newFormat && (flags & TBaseRec::FlagEnciphered)) {
        if (!Coder || payloadSize % 8 != 0)
            return false;
        if (payloadSize > 0) {
            // The payload lies in the page cache or SpanBuffer, never here.
            if (PayloadBuffer.size() < payloadSize)
                PayloadBuffer.resize(payloadSize);
            std::memcpy(PayloadBuffer.data(), payload, size_t(payloadSize));
            if (!Coder->Decrypt(PayloadBuffer.data(), payloadSize - 1))
                return false;
            payload = PayloadBuffer.constData();
        }
    }

    // Nothing fails from here on: the object is filled in place.
    int32_t pos = 0;
    rec.ID = recId;
    rec.Flags = flags;
    rec.RecType = type;
    rec.Size = size;
    ParseStrZ(payload, payloadSize, pos, rec.Name);
    ParseStrZ(payload, payloadSize, pos, rec.IconExt);
    rec.Rating = 0;
    if (newFormat) {
        if (pos >= 0 && qint64(pos) + 4 <= payloadSize)
            rec.Rating = GetLE32(payload + pos);
        pos += 4;
    }
    rec.KeywordIds.LoadFromBuffer(payload, payloadSize, pos);
    ParseStrZ(payload, payloadSize, pos, rec.Description);
    if (kind == TRecordKind::Group) {
        static_cast<TGroup &>(rec).Children.LoadFromBuffer(payload, payloadSize, pos);
    } else if (kind == TRecordKind::Url) {
        TUrl &target = static_cast<TUrl &>(rec);
        ParseStrZ(payload, payloadSize, pos, target.Url);
        ParseStrZ(payload, payloadSize, pos, target.UserName);
        ParseStrZ(payload, payloadSize, pos, target.Password);
        ParseStrZ(payload, payloadSize, pos, target.Extra);
        target.OpenWith = newFormat ? target.GetOpenWith() : 0;
    }
    return true;
}

bool TCatalog::ReadBaseRec(int32_t id, TBaseRec &rec)
{
    return ReadRecord(id, TRecordKind::Base, rec);
}

bool TCatalog::ReadGroup(int32_t id, TGroup &group)
{
    return ReadRecord(id, TRecordKind::Group, group);
}

bool TCatalog::ReadUrl(int32_t id, TUrl &url)
{
    return ReadRecord(id, TRecordKind::Url, url);
}

int32_t TCatalog::GetRecType(int32_t id)
{
    if (!Stream.isOpen() || !Index)
        return 0;
    if (Batch && !Batch->Folders.empty()) {
        const auto it = Batch->Folders.find(id);
        if (it != Batch->Folders.end())
            return it->second.RecType;
    }
    const int32_t offset = Index->GetOffset(id);
    if (offset <= 0)
        return 0;
    char head[kHeadSize];
    if (!ReadAt(offset, head, kOldHeadSize))
        return 0;
    const int32_t flags = GetLE32(head + 4);
    if (StaleBlock(id, GetLE32(head), flags))
        return GetRecType(id);
    if (flags < 8)
        return flags;
    if (!ReadAt(qint64(offset) + kOldHeadSize, head + kOldHeadSize, 4))
        return 0;
    return GetLE32(head + kOldHeadSize);
}

// ---------------------------------------------------------------- writing

bool TCatalog::BuildBlock(TRecordKind kind, const TBaseRec &rec, int32_t blockSize, bool encipher, QByteArray &block)
{
    block.fill('\0', blockSize);
    char *p = block.data();
    PutLE32(p + 0, rec.ID);
    PutLE32(p + 4, rec.Flags);
    PutLE32(p + 8, blockSize);
    PutLE32(p + 12, rec.RecType);

    QByteArray payload(blockSize - kHeadSize, '\0');
    int32_t pos = 0;
    bool room = PutStrZ(rec.Name, payload, pos) && PutStrZ(rec.IconExt, payload, pos);
    if (room && qsizetype(pos) + 4 <= payload.size()) {
        PutLE32(payload.data() + pos, rec.Rating);
        pos += 4;
    } else {
        room = false;
    }
    room = room && qsizetype(pos) + rec.KeywordIds.DataSize() <= payload.size();
    if (room)
        rec.KeywordIds.SaveToBuffer(payload, pos);
    room = room && PutStrZ(rec.Description, payload, pos);
    if (kind == TRecordKind::Group) {
        const TIntegerList &children = static_cast<const TGroup &>(rec).Children;
        room = room && qsizetype(pos) + children.DataSize() <= payload.size();
        if (room)
            children.SaveToBuffer(payload, pos);
    } else {
        const TUrl &url = static_cast<const TUrl &>(rec);
        room = room && PutStrZ(url.Url, payload, pos) && PutStrZ(url.UserName, payload, pos) &&
               PutStrZ(url.Password, payload, pos) && PutStrZ(url.Extra, payload, pos);
    }
    if (!room) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the record does not fit its block")));
        return false;
    }
    if (encipher && !Coder->Encrypt(payload)) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the record cannot be enciphered")));
        return false;
    }
    std::memcpy(p + kHeadSize, payload.constData(), size_t(payload.size()));
    return true;
}

bool TCatalog::WriteBlock(int32_t offset, TRecordKind kind, const TBaseRec &rec, int32_t blockSize, bool encipher)
{
    QByteArray block;
    return BuildBlock(kind, rec, blockSize, encipher, block) && WriteAt(offset, block);
}

// A folder the batch changed, laid out as its block would be (plain).
bool TCatalog::ViewBatchFolder(int32_t id, TBlockView &block)
{
    const TGroup &group = Batch->Folders.at(id);
    const int32_t size = qMax(RecordSize(group), group.Size);
    if (size < kHeadSize || !BuildBlock(TRecordKind::Group, group, size, false, BatchViewBytes))
        return false;
    block.RecId = group.ID;
    block.Flags = group.Flags & ~TBaseRec::FlagEnciphered;
    block.Size = size;
    block.NewFormat = true;
    block.Type = group.RecType;
    block.PayloadSize = size - kHeadSize;
    block.Payload = BatchViewBytes.constData() + kHeadSize;
    return true;
}

// Gives back a block taken for a write that failed: a block at the end of
// the file is cut off again, one from the free list goes back to it with
// the size it had there.
void TCatalog::ReleaseBlock(int32_t offset, bool atEnd, int32_t blockSize)
{
    DropReadWindow();
    if (atEnd)
        ResizeRecordFile(offset);
    else
        LinkFreeBlock(offset, blockSize > 0 ? blockSize : StoredBlockSize(offset));
}

int32_t TCatalog::WriteRecord(int32_t id, TRecordKind kind, TBaseRec &rec, bool immediate)
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return -1;
    InvalidateTreeCache(); // folders listed before may be about to change
    if (id >= 0 && (rec.ID != id || id >= Index->Count())) {
        NoteWriteError(WrongIdText());
        return -1;
    }

    // Prepare a copy, so that a refused or failed write leaves the caller's
    // object as it was.
    std::unique_ptr<TBaseRec> work;
    if (kind == TRecordKind::Group)
        work = std::make_unique<TGroup>(static_cast<const TGroup &>(rec));
    else
        work = std::make_unique<TUrl>(static_cast<const TUrl &>(rec));
    work->Name = CutAtNul(work->Name);
    work->IconExt = CutAtNul(work->IconExt);
    work->Description = CutAtNul(work->Description);
    if (kind == TRecordKind::Group) {
        work->RecType = 4;
    } else {
        TUrl &url = static_cast<TUrl &>(*work);
        url.Url = CutAtNul(url.Url);
        url.UserName = CutAtNul(url.UserName);
        url.Password = CutAtNul(url.Password);
        url.Extra = CutAtNul(url.Extra);
        url.RecType = 5;
        url.IconExt = UrlIconExt(url.Url);
        url.SetFlag(url.OpenWith);
    }
    work->SetFlag(TBaseRec::flNewFormat);
    const bool encipher = Header.Protected == 1 && !Unprotecting;
    work->SetFlag(encipher ? TBaseRec::flEnciphered : TBaseRec::flPlain);
    if (encipher && !Coder) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the catalog key is not available")));
        return -1;
    }
    const int32_t newSize = RecordSize(*work);
    if (newSize < 0) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the record is too large")));
        return -1;
    }

    // In a batch a changed or new folder is kept until the batch ends: a
    // folder that gains many entries is written once, not once for each. A
    // new one gets its id now and its block then (until then its index slot
    // holds 0).
    if (Batch && !Batch->Flushing && !immediate && kind == TRecordKind::Group) {
        if (id < 0)
            work->ID = Index->Add(0);
        Batch->Folders[work->ID] = static_cast<const TGroup &>(*work);
        static_cast<TGroup &>(rec) = static_cast<const TGroup &>(*work);
        return rec.ID;
    }

    const int32_t oldOffset = id >= 0 ? Index->GetOffset(id) : 0;
    // A block the saved index names is never written over in a batch.
    const bool keepOld = Batch && OnDisk(id, oldOffset);
    int32_t blockSize = work->Size;
    if (oldOffset > 0 && blockSize >= newSize) {
        // Never trust a stale object further than the block in the file:
        // the head there says how much room the block really has.
        const int32_t stored = StoredBlockSize(oldOffset);
        if (stored != 0)
            blockSize = qMin(blockSize, stored);
    }
    const bool inPlace = !keepOld && oldOffset > 0 && blockSize >= newSize && (!encipher || blockSize % 8 == 0);

    if (inPlace) {
        work->Size = blockSize;
        if (!WriteBlock(oldOffset, kind, *work, blockSize, encipher))
            return -1;
    } else {
        const qint64 endBefore = FileLength();
        const int32_t offset = AllocBlock(newSize);
        if (offset <= 0)
            return -1;
        const bool atEnd = offset >= endBefore;
        const int32_t takenSize = atEnd ? 0 : StoredBlockSize(offset);
        work->Size = newSize;
        if (id < 0)
            work->ID = Index->Count();
        if (!WriteBlock(offset, kind, *work, newSize, encipher)) {
            ReleaseBlock(offset, atEnd, takenSize);
            return -1;
        }
        if (id < 0) {
            // The callers save the index after adding the record to a folder.
            Index->Add(offset);
        } else {
            Index->SetOffset(id, offset);
            if (!SaveIndex()) {
                Index->SetOffset(id, oldOffset);
                ReleaseBlock(offset, atEnd, takenSize);
                return -1;
            }
            if (oldOffset > 0 && oldOffset != offset) {
                if (keepOld)
                    Batch->PendingFree.push_back(oldOffset);
                else if (Batch ? !FreeOwnBlock(oldOffset, StoredBlockSize(oldOffset)) : !FreeBlock(oldOffset))
                    return -1;
            }
        }
    }
    if (scope.Failed())
        return -1;

    if (kind == TRecordKind::Group)
        static_cast<TGroup &>(rec) = static_cast<const TGroup &>(*work);
    else
        static_cast<TUrl &>(rec) = static_cast<const TUrl &>(*work);
    return rec.ID;
}

int32_t TCatalog::WriteGroup(int32_t id, TGroup &group)
{
    return WriteRecord(id, TRecordKind::Group, group, false);
}

int32_t TCatalog::WriteUrl(int32_t id, TUrl &url)
{
    return WriteRecord(id, TRecordKind::Url, url, false);
}

// ---------------------------------------------------------------- blocks

// The Size word of the block at offset; 0 when it cannot be read.
int32_t TCatalog::StoredBlockSize(int32_t offset)
{
    char sizeField[4];
    return ReadAt(qint64(offset) + 8, sizeField, 4) ? GetLE32(sizeField) : 0;
}

std::vector<TCatalog::TFreeBlock> TCatalog::WalkFreeList(int32_t fitSize)
{
    std::vector<TFreeBlock> blocks;
    QSet<int32_t> seen;
    const qint64 length = FileLength();
    int32_t offset = Header.FreeHead;
    while (offset != 0) {
        if (offset < TCatalogHeader::kSize || qint64(offset) + kFreeWords > length || seen.contains(offset))
            break;
        seen.insert(offset);
        char words[kFreeWords];
        if (!ReadAt(offset, words, kFreeWords) || GetLE32(words + 4) != kFreeMarker)
            break;
        const TFreeBlock block{offset, GetLE32(words), GetLE32(words + 8)};
        blocks.push_back(block);
        if (fitSize > 0 && block.Size >= fitSize)
            break;
        offset = block.Next;
    }
    return blocks;
}

int32_t TCatalog::AllocBlock(int32_t size)
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return -1;
    const int32_t fitSize = qMax(size, 1);
    const std::vector<TFreeBlock> blocks = WalkFreeList(fitSize);
    if (!blocks.empty() && blocks.back().Size >= fitSize) {
        const TFreeBlock &found = blocks.back();
        if (blocks.size() == 1) {
            Header.FreeHead = found.Next;
            if (!WriteHeader()) {
                Header.FreeHead = found.Offset;
                return -1;
            }
        } else {
            QByteArray next(4, '\0');
            PutLE32(next.data(), found.Next);
            if (!WriteAt(blocks[blocks.size() - 2].Offset, next))
                return -1;
        }
        return found.Offset;
    }
    // Offsets are 32-bit: the file cannot grow past that.
    const qint64 end = FileLength();
    if (end < TCatalogHeader::kSize || end + qMax(size, 0) > std::numeric_limits<int32_t>::max()) {
        NoteWriteError(SaveFailedText(Name, QStringLiteral("the record file is full")));
        return -1;
    }
    return static_cast<int32_t>(end);
}

// Live record offsets in ascending order: the bounds of blocks freed many
// at a time.
std::vector<int32_t> TCatalog::LiveOffsets() const
{
    std::vector<int32_t> live;
    live.reserve(size_t(Index->Count()));
    for (int32_t id = 0; id < Index->Count(); ++id) {
        const int32_t used = Index->GetOffset(id);
        if (used > 0)
            live.push_back(used);
    }
    if (Batch)
        live.insert(live.end(), Batch->PendingFree.begin(), Batch->PendingFree.end());
    std::sort(live.begin(), live.end());
    return live;
}

// Zeroes a block after its three free-list words, up to its size but never
// into the file's end or the next block that a record still uses (found in
// live, the sorted live offsets, when given; else by a walk of the index).
bool TCatalog::ZeroBlockTail(int32_t offset, int32_t size, const std::vector<int32_t> *live)
{
    qint64 end = qMin<qint64>(qint64(offset) + qMax(size, 0), FileLength());
    if (live) {
        const auto next = std::upper_bound(live->begin(), live->end(), offset);
        if (next != live->end() && *next < end)
            end = *next;
    } else {
        for (int32_t id = 0; id < Index->Count(); ++id) {
            const int32_t used = Index->GetOffset(id);
            if (used > offset && used < end)
                end = used;
        }
        if (Batch)
            for (const int32_t used : Batch->PendingFree)
                if (used > offset && used < end)
                    end = used;
    }
    const qint64 start = qint64(offset) + kFreeWords;
    if (end <= start)
        return true;
    return WriteAt(start, QByteArray(end - start, '\0'));
}

bool TCatalog::LinkFreeBlock(int32_t offset, int32_t blockSize, const std::vector<int32_t> *live)
{
    if (!ZeroBlockTail(offset, blockSize, live))
        return false;
    QByteArray words(kFreeWords, '\0');
    PutLE32(words.data(), Header.FreeHead);
    PutLE32(words.data() + 4, kFreeMarker);
    PutLE32(words.data() + 8, blockSize);
    if (!WriteAt(offset, words))
        return false;
    const int32_t oldHead = Header.FreeHead;
    Header.FreeHead = offset;
    if (!WriteHeader()) {
        Header.FreeHead = oldHead;
        return false;
    }
    return true;
}

bool TCatalog::FreeBlock(int32_t offset)
{
    return FreeBlockWithin(offset, nullptr);
}

bool TCatalog::FreeBlockWithin(int32_t offset, const std::vector<int32_t> *live)
{
    TWriteScope scope(*this);
    if (offset <= 0)
        return false;
    if (!CheckWritable())
        return false;
    // A block outside the record area or already on the free list is left
    // alone: freeing it would tie the list into a knot.
    char marker[4];
    if (offset < TCatalogHeader::kSize || qint64(offset) + kFreeWords > FileLength() ||
        !ReadAt(qint64(offset) + 4, marker, 4) || GetLE32(marker) == kFreeMarker)
        return false;
    return LinkFreeBlock(offset, StoredBlockSize(offset), live);
}

bool TCatalog::FreeOwnBlock(int32_t offset, int32_t blockSize)
{
    static const std::vector<int32_t> noBound;
    TWriteScope scope(*this);
    if (offset < TCatalogHeader::kSize || blockSize < kFreeWords || !CheckWritable())
        return false;
    return LinkFreeBlock(offset, blockSize, &noBound);
}

bool TCatalog::ZeroFreeBlocks()
{
    bool ok = true;
    const std::vector<int32_t> live = LiveOffsets();
    for (const TFreeBlock &block : WalkFreeList(0))
        ok = ZeroBlockTail(block.Offset, block.Size, &live) && ok;
    return ok;
}

bool TCatalog::WriteHeader()
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    return WriteAt(0, Header.ToBytes());
}

bool TCatalog::SaveIndexFile(const QByteArray &bytes)
{
    // A file that could not be replaced is as it was: only a save that
    // happened is taken back.
    TUndoStep step{TUndoStep::IndexFile, 0, Index->DiskBytes(), Index->DiskExists(), QString()};
    if (!Index->WriteFile(bytes)) {
        NoteWriteError(SaveFailedText(Name, Index->ErrorString()));
        return false;
    }
    if (Logging())
        UndoLog.push_back(std::move(step));
    return true;
}

bool TCatalog::SaveIndex()
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    // In a batch the index file is replaced once, when the batch ends.
    if (Batch)
        return true;
    return SaveIndexFile(Index->ToBytes(Index->Count(), Index->Count()));
}

// ---------------------------------------------------------------- batches

bool TCatalog::OnDisk(int32_t id, int32_t offset) const
{
    return offset > 0 && Index && Index->DiskOffset(id) == offset;
}

TGroup *TCatalog::BatchFolder(int32_t id)
{
    if (!Batch)
        return nullptr;
    const auto it = Batch->Folders.find(id);
    if (it != Batch->Folders.end())
        return &it->second;
    TGroup group;
    if (!ReadParent(id, group))
        return nullptr;
    TGroup &kept = Batch->Folders[id] = std::move(group);
    return &kept;
}

void TCatalog::BeginUpdate()
{
    if (UpdateDepth++ > 0)
        return;
    Batch = std::make_unique<TBatch>();
    Batch->Scope = std::make_unique<TWriteScope>(*this);
}

bool TCatalog::EndUpdate()
{
    if (UpdateDepth == 0 || --UpdateDepth > 0)
        return true;
    const bool committed = !Batch->Abandoned && CommitBatch();
    std::vector<int32_t> pending;
    if (committed)
        pending = std::move(Batch->PendingFree);
    // Ending the scope keeps the batch or, after a failure, takes all of it
    // back and shows why.
    Batch->Folders.clear();
    Batch->PendingFree.clear();
    std::unique_ptr<TWriteScope> scope = std::move(Batch->Scope);
    Batch->Flushing = true;
    scope.reset();
    Batch.reset();
    InvalidateTreeCache();
    if (!committed)
        return false;
    FreePendingBlocks(std::move(pending));
    return true;
}

void TCatalog::AbandonUpdate()
{
    if (UpdateDepth == 0)
        return;
    Batch->Abandoned = true;
    EndUpdate();
}

// Writes the batch's folders and keywords, flushes the record file and
// replaces the index file: the moment the batch becomes the catalog.
bool TCatalog::CommitBatch()
{
    if (!WriteError.isEmpty())
        return false;
    if (ReadOnly || !Stream.isOpen() || !Index)
        return true; // nothing could be written
    Batch->Flushing = true;
    std::vector<int32_t> ids;
    ids.reserve(Batch->Folders.size());
    for (const auto &folder : Batch->Folders)
        ids.push_back(folder.first);
    std::sort(ids.begin(), ids.end());
    for (const int32_t id : ids) {
        TGroup &folder = Batch->Folders.at(id);
        if (WriteRecord(id, TRecordKind::Group, folder, true) != id)
            return false;
    }
    if (Batch->KeywordsChanged && !SaveKeywords())
        return false;
    // The records reach the disk before the index that names them (a batch
    // that wrote nothing to the record file has nothing to flush).
    if (UndoBaseLength >= 0 && !SyncFileData(Stream.handle(), FileName)) {
        NoteWriteError(SaveFailedText(Name, ReasonText(errno)));
        return false;
    }
    const QByteArray bytes = Index->ToBytes(Index->Count(), Index->Count());
    if ((!Index->DiskExists() || Index->DiskBytes() != bytes) && !SaveIndexFile(bytes))
        return false;
    return WriteError.isEmpty();
}

// A batch cut short by a crash leaves the records it appended behind every
// block the catalog uses or keeps free. Nothing names them: they are cut
// off when the catalog is next opened for writing. Where the index or the
// free list cannot be followed to its end, the file stays as it is.
void TCatalog::TrimUnreachableTail()
{
    if (ReadOnly || !Index || !Stream.isOpen())
        return;
    const qint64 length = FileLength();
    qint64 end = TCatalogHeader::kSize;
    int32_t last = 0;
    for (int32_t id = 0; id < Index->Count(); ++id)
        last = qMax(last, Index->GetOffset(id));
    if (last > 0) {
        const int32_t size = StoredBlockSize(last);
        if (size <= 0)
            return;
        end = qMax(end, qint64(last) + size);
    }
    const std::vector<TFreeBlock> free = WalkFreeList(0);
    if (free.empty() ? Header.FreeHead != 0 : free.back().Next != 0)
        return; // a free list that breaks off somewhere
    for (const TFreeBlock &block : free)
        end = qMax(end, qint64(block.Offset) + qMax(block.Size, kFreeWords));
    if (end >= length || NextWriteFault() != TWriteFault::None)
        return;
    DropReadWindow();
    while (::ftruncate(Stream.handle(), end) != 0 && errno == EINTR) {
    }
    DropReadWindow();
}

// Frees the blocks a committed batch replaced. A failure here loses
// nothing: the block stays unused, and the error is not shown.
void TCatalog::FreePendingBlocks(std::vector<int32_t> blocks)
{
    if (blocks.empty() || ReadOnly || !Index)
        return;
    std::vector<int32_t> live;
    const std::vector<int32_t> *bound = nullptr;
    if (blocks.size() > 16) {
        live = LiveOffsets();
        bound = &live;
    }
    const bool quiet = QuietWrites;
    QuietWrites = true;
    for (const int32_t offset : blocks) {
        FreeBlockWithin(offset, bound);
        if (!LastError.isEmpty())
            break;
    }
    QuietWrites = quiet;
    LastError.clear();
}

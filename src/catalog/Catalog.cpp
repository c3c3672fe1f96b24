// The record file's header, write operations and their errors, and the
// records: reading them (in place where they lie) and writing them. Every
// size read from the file is checked against the bytes that exist before
// anything is allocated. Where a record's bytes go and when they count is
// the commit machinery's (CatalogCommit.cpp).
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Coder.h"
#include "Index.h"
#include "RecordBuffer.h"
#include "RecordLayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

using namespace RecordLayout;

namespace {

QByteArray CutAtNul(const QByteArray &text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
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
    PutLE32(p + 16, Reserved);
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

void TCatalog::EnterWrite()
{
    BecomeWritableBeforeChange();
    if (WriteDepth++ == 0) {
        WriteError.clear();
        Commit.BeginLog();
    }
}

void TCatalog::LeaveWrite(bool abandoned)
{
    if (--WriteDepth != 0)
        return;
    if (WriteError.isEmpty() && !abandoned) {
        Commit.KeepLog();
        LastError.clear();
        return;
    }
    Commit.Undo();
    LastError = WriteError;
    if (!QuietWrites && !WriteError.isEmpty())
        CatalogEnvironment().ShowError(WriteError);
    WriteError.clear();
}

TCatalog::TOperation::TOperation(TCatalog &catalog, TKind kind)
    : C(catalog)
    , Owner(catalog.UpdateDepth == 0 && (kind == Change || catalog.WriteDepth == 0))
{
    if (Owner)
        C.BeginUpdate();
    else
        C.EnterWrite();
}

bool TCatalog::TOperation::End()
{
    if (Ended)
        return true;
    Ended = true;
    if (Owner)
        return C.EndUpdate();
    C.LeaveWrite();
    return true;
}

void TCatalog::NoteWriteError(const QString &message)
{
    if (WriteError.isEmpty())
        WriteError = message;
}

bool TCatalog::CheckWritable()
{
    // A batch that failed takes nothing more: it is undone as a whole.
    if (Commit.InBatch() && !WriteError.isEmpty())
        return false;
    if (!Stream.isOpen() || !Index) {
        NoteWriteFailure(QStringLiteral("the catalog is not open"));
        return false;
    }
    if (ReadOnly) {
        NoteWriteError(QStringLiteral("Catalog %1 is opened read-only. The change has not been saved.").arg(Name));
        return false;
    }
    return true;
}

void TCatalog::NoteWriteFailure(const QString &detail)
{
    NoteWriteError(QStringLiteral("Catalog %1 could not be written: %2").arg(Name, detail));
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
    if (const TGroup *held = Commit.HeldFolder(id))
        return ViewHeldFolder(*held, block);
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
        return !ReadStillCurrent() && ViewUrl(id, view);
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
    return ReadStillCurrent() || ViewUrl(id, view);
}

bool TCatalog::ReadRecord(int32_t id, TRecordKind kind, TBaseRec &rec)
{
    // A folder the batch changed is read as the batch holds it.
    if (const TGroup *held = Commit.HeldFolder(id)) {
        if (kind == TRecordKind::Group) {
            static_cast<TGroup &>(rec) = *held;
        } else {
            static_cast<TBaseRec &>(rec) = *held;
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
    TBlockView block;
    if (!ViewBlock(id, block))
        return !ReadStillCurrent() && ReadRecord(id, kind, rec);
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
    // Another process's commit may have given up the block while it was
    // read (CatalogFollow.cpp).
    return ReadStillCurrent() || ReadRecord(id, kind, rec);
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
    if (const TGroup *held = Commit.HeldFolder(id))
        return held->RecType;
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
        NoteWriteFailure(QStringLiteral("the record does not fit its block"));
        return false;
    }
    if (encipher && !Coder->Encrypt(payload)) {
        NoteWriteFailure(QStringLiteral("the record cannot be enciphered"));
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

// A folder the batch holds, laid out as its block would be (plain).
bool TCatalog::ViewHeldFolder(const TGroup &group, TBlockView &block)
{
    const int32_t size = qMax(RecordSize(group), group.Size);
    if (size < kHeadSize || !BuildBlock(TRecordKind::Group, group, size, false, HeldViewBytes))
        return false;
    block.RecId = group.ID;
    block.Flags = group.Flags & ~TBaseRec::FlagEnciphered;
    block.Size = size;
    block.NewFormat = true;
    block.Type = group.RecType;
    block.PayloadSize = size - kHeadSize;
    block.Payload = HeldViewBytes.constData() + kHeadSize;
    return true;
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
        NoteWriteFailure(QStringLiteral("the catalog key is not available"));
        return -1;
    }
    const int32_t newSize = RecordSize(*work);
    if (newSize < 0) {
        NoteWriteFailure(QStringLiteral("the record is too large"));
        return -1;
    }

    // In a batch a changed or new folder is kept until the batch ends: a
    // folder that gains many entries is written once, not once for each. A
    // new one gets its id now and its block then (until then its index slot
    // holds 0).
    if (Commit.InBatch() && !Commit.Flushing() && !immediate && kind == TRecordKind::Group) {
        if (id < 0)
            work->ID = Index->Add(0);
        Commit.HoldFolder(static_cast<const TGroup &>(*work));
        static_cast<TGroup &>(rec) = static_cast<const TGroup &>(*work);
        return rec.ID;
    }

    const int32_t oldOffset = id >= 0 ? Index->GetOffset(id) : 0;
    // A block the saved index names is never written over in a batch: the
    // record moves, and its old block is freed after the commit. Outside a
    // batch (a plain write scope: a new catalog's first records) and in a
    // block the batch wrote itself, a record that fits is rewritten where
    // it lies.
    const bool keepOld = Commit.InBatch() && Commit.OnDisk(id, oldOffset);
    int32_t blockSize = work->Size;
    if (oldOffset > 0 && blockSize >= newSize) {
        // Never trust a stale object further than the block in the file:
        // the head there says how much room the block really has.
        const int32_t stored = Commit.StoredBlockSize(oldOffset);
        if (stored != 0)
            blockSize = qMin(blockSize, stored);
    }
    const bool inPlace = !keepOld && oldOffset > 0 && blockSize >= newSize && (!encipher || blockSize % 8 == 0);

    if (inPlace) {
        work->Size = blockSize;
        if (!WriteBlock(oldOffset, kind, *work, blockSize, encipher))
            return -1;
    } else {
        const int32_t movedSize = kind == TRecordKind::Group ? TCatalogCommit::FolderBlockSize(newSize) : newSize;
        const qint64 endBefore = FileLength();
        const int32_t offset = Commit.AllocBlock(movedSize);
        if (offset <= 0)
            return -1;
        const bool atEnd = offset >= endBefore;
        const int32_t takenSize = atEnd ? 0 : Commit.StoredBlockSize(offset);
        work->Size = movedSize;
        if (id < 0)
            work->ID = Index->Count();
        if (!WriteBlock(offset, kind, *work, movedSize, encipher)) {
            Commit.ReleaseBlock(offset, atEnd, takenSize);
            return -1;
        }
        if (id < 0) {
            // The index is saved with the folder that lists the record.
            Index->Add(offset);
        } else {
            Index->SetOffset(id, offset);
            if (!SaveIndex()) {
                Index->SetOffset(id, oldOffset);
                Commit.ReleaseBlock(offset, atEnd, takenSize);
                return -1;
            }
            if (oldOffset > 0 && oldOffset != offset) {
                if (keepOld)
                    Commit.FreeAfterCommit(oldOffset);
                else if (Commit.InBatch() ? !Commit.FreeOwnBlock(oldOffset, Commit.StoredBlockSize(oldOffset))
                                          : !Commit.FreeBlock(oldOffset))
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

// A record written through the interface. As its own batch it is written
// at once (a folder too: holding it gains nothing), and the caller's object
// changes only when the batch is committed.
template <typename TRecord>
int32_t TCatalog::WriteAsOperation(int32_t id, TRecordKind kind, TRecord &rec)
{
    TOperation op(*this, TOperation::RecordWrite);
    if (!op.OwnsBatch())
        return op.Done(WriteRecord(id, kind, rec, false), -1);
    TRecord written = rec;
    if (op.Done(WriteRecord(id, kind, written, true), -1) < 0)
        return -1;
    rec = std::move(written);
    return rec.ID;
}

int32_t TCatalog::WriteGroup(int32_t id, TGroup &group)
{
    return WriteAsOperation(id, TRecordKind::Group, group);
}

int32_t TCatalog::WriteUrl(int32_t id, TUrl &url)
{
    return WriteAsOperation(id, TRecordKind::Url, url);
}

int32_t TCatalog::AllocBlock(int32_t size)
{
    return Commit.AllocBlock(size);
}

bool TCatalog::FreeBlock(int32_t offset)
{
    return Commit.FreeBlock(offset);
}

bool TCatalog::WriteHeader()
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    return WriteAt(0, Header.ToBytes());
}

bool TCatalog::SaveIndex()
{
    TWriteScope scope(*this);
    if (!CheckWritable())
        return false;
    // In a batch the index file is replaced once, when the batch ends.
    if (Commit.InBatch())
        return true;
    const QByteArray bytes = Index->ToBytes(Index->Count(), Index->Count());
    if (Index->DiskExists() && Index->DiskBytes() == bytes)
        return true;
    return Commit.SaveIndexFile(bytes);
}

void TCatalog::BeginUpdate()
{
    BecomeWritableBeforeChange();
    if (UpdateDepth++ == 0)
        Commit.Begin();
}

bool TCatalog::EndUpdate()
{
    if (UpdateDepth == 0 || --UpdateDepth > 0)
        return true;
    const bool committed = Commit.End();
    InvalidateTreeCache();
    return committed;
}

void TCatalog::AbandonUpdate()
{
    if (UpdateDepth == 0)
        return;
    Commit.Abandon();
    EndUpdate();
}

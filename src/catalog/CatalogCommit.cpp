// Blocks and the free list, the undo log of a write operation, and the
// batch with its commit (CatalogCommit.h).
#include "CatalogCommit.h"

#include "Catalog.h"
#include "Index.h"
#include "RecordLayout.h"

#include "SafeWrite.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <unistd.h>

using namespace RecordLayout;

namespace {

// Whether a free block suits a record of this size: it holds it, and what
// would lie unused behind the record, which nothing tracks again, is no
// more than a quarter of the record (or 32 bytes). So a bookmark does not
// take the block a folder left, which the folder's next version fits.
bool Suits(int32_t blockSize, int32_t size)
{
    return blockSize >= size && blockSize - size <= qMax(size / 4, 32);
}

} // namespace

// ---------------------------------------------------------------- blocks

int32_t TCatalogCommit::StoredBlockSize(int32_t offset)
{
    char sizeField[4];
    return C.ReadAt(qint64(offset) + 8, sizeField, 4) ? GetLE32(sizeField) : 0;
}

std::vector<TCatalogCommit::TFreeBlock> TCatalogCommit::WalkFreeList(int32_t fitSize)
{
    std::vector<TFreeBlock> blocks;
    QSet<int32_t> seen;
    const qint64 length = C.FileLength();
    int32_t offset = C.Header.FreeHead;
    while (offset != 0) {
        if (offset < TCatalogHeader::kSize || qint64(offset) + kFreeWords > length || seen.contains(offset))
            break;
        seen.insert(offset);
        char words[kFreeWords];
        if (!C.ReadAt(offset, words, kFreeWords) || GetLE32(words + 4) != kFreeMarker)
            break;
        const TFreeBlock block{offset, GetLE32(words), GetLE32(words + 8)};
        blocks.push_back(block);
        if (fitSize > 0 && Suits(block.Size, fitSize))
            break;
        offset = block.Next;
    }
    return blocks;
}

// Writes the list's head and the change mark into the header; on failure
// the header in memory stays as the file holds it, so that no later write
// puts the change there.
bool TCatalogCommit::WriteListHead(int32_t freeHead, int32_t mark)
{
    const int32_t headBefore = C.Header.FreeHead;
    const int32_t markBefore = C.Header.Reserved;
    C.Header.FreeHead = freeHead;
    C.Header.Reserved = mark;
    if (C.WriteHeader())
        return true;
    C.Header.FreeHead = headBefore;
    C.Header.Reserved = markBefore;
    return false;
}

// Before a batch takes a block off the free list or puts one on it, the
// header says that a change is under way: should it be cut short, the next
// open gives back what then lies on no list.
bool TCatalogCommit::Mark()
{
    return !Batch || C.Header.Reserved != 0 || WriteListHead(C.Header.FreeHead, 1);
}

int32_t TCatalogCommit::AllocBlock(int32_t size)
{
    TCatalog::TWriteScope scope(C);
    if (!C.CheckWritable())
        return -1;
    const int32_t fitSize = qMax(size, 1);
    const std::vector<TFreeBlock> blocks = WalkFreeList(fitSize);
    if (!blocks.empty() && Suits(blocks.back().Size, fitSize)) {
        const TFreeBlock &found = blocks.back();
        if (blocks.size() == 1) {
            // The head: one write of the header takes it and sets the mark.
            if (!WriteListHead(found.Next, Batch ? 1 : C.Header.Reserved))
                return -1;
        } else {
            QByteArray next(4, '\0');
            PutLE32(next.data(), found.Next);
            if (!Mark() || !C.WriteAt(blocks[blocks.size() - 2].Offset, next))
                return -1;
        }
        return found.Offset;
    }
    // Offsets are 32-bit: the file cannot grow past that.
    const qint64 end = C.FileLength();
    if (end < TCatalogHeader::kSize || end + qMax(size, 0) > std::numeric_limits<int32_t>::max()) {
        C.NoteWriteFailure(QStringLiteral("the record file is full"));
        return -1;
    }
    return static_cast<int32_t>(end);
}

int32_t TCatalogCommit::FolderBlockSize(int32_t size)
{
    constexpr qint64 kPlain = 1024;
    if (size <= kPlain)
        return size;
    qint64 step = kPlain;
    while (step < size)
        step = (step + step / 8 + 31) / 32 * 32;
    return step > std::numeric_limits<int32_t>::max() ? size : int32_t(step);
}

std::vector<int32_t> TCatalogCommit::LiveOffsets() const
{
    std::vector<int32_t> live;
    live.reserve(size_t(C.Index->Count()));
    for (int32_t id = 0; id < C.Index->Count(); ++id) {
        const int32_t used = C.Index->GetOffset(id);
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
// live, the sorted live offsets, when given; else by a walk of the index)
// or that is one of the others.
bool TCatalogCommit::ZeroBlockTail(int32_t offset, int32_t size, const std::vector<int32_t> *live,
                                   const std::vector<TFreeBlock> &others)
{
    qint64 end = qMin<qint64>(qint64(offset) + qMax(size, 0), C.FileLength());
    const auto bound = [&](int32_t used) {
        if (used > offset && used < end)
            end = used;
    };
    if (live) {
        const auto next = std::upper_bound(live->begin(), live->end(), offset);
        if (next != live->end())
            bound(*next);
    } else {
        for (int32_t id = 0; id < C.Index->Count(); ++id)
            bound(C.Index->GetOffset(id));
        if (Batch)
            for (const int32_t used : Batch->PendingFree)
                bound(used);
    }
    for (const TFreeBlock &other : others)
        bound(other.Offset);
    const qint64 start = qint64(offset) + kFreeWords;
    if (end <= start)
        return true;
    return C.WriteZeros(start, end);
}

namespace {
QByteArray FreeWords(int32_t next, int32_t blockSize)
{
    QByteArray words(kFreeWords, '\0');
    PutLE32(words.data(), next);
    PutLE32(words.data() + 4, kFreeMarker);
    PutLE32(words.data() + 8, blockSize);
    return words;
}
} // namespace

bool TCatalogCommit::LinkFreeBlock(int32_t offset, int32_t blockSize, const std::vector<int32_t> *live)
{
    static const std::vector<TFreeBlock> none;
    return Mark() && ZeroBlockTail(offset, blockSize, live, none) &&
           C.WriteAt(offset, FreeWords(C.Header.FreeHead, blockSize)) && WriteListHead(offset, C.Header.Reserved);
}

bool TCatalogCommit::FreeBlock(int32_t offset, const std::vector<int32_t> *live)
{
    TCatalog::TWriteScope scope(C);
    if (offset <= 0 || !C.CheckWritable())
        return false;
    // A block outside the record area or already on the free list is left
    // alone: freeing it would tie the list into a knot.
    char marker[4];
    if (offset < TCatalogHeader::kSize || qint64(offset) + kFreeWords > C.FileLength() ||
        !C.ReadAt(qint64(offset) + 4, marker, 4) || GetLE32(marker) == kFreeMarker)
        return false;
    return LinkFreeBlock(offset, StoredBlockSize(offset), live);
}

bool TCatalogCommit::FreeOwnBlock(int32_t offset, int32_t blockSize)
{
    static const std::vector<int32_t> noBound;
    TCatalog::TWriteScope scope(C);
    if (offset < TCatalogHeader::kSize || blockSize < kFreeWords || !C.CheckWritable())
        return false;
    return LinkFreeBlock(offset, blockSize, &noBound);
}

void TCatalogCommit::ReleaseBlock(int32_t offset, bool atEnd, int32_t blockSize)
{
    C.DropReadWindow();
    if (atEnd)
        C.ResizeRecordFile(offset);
    else
        LinkFreeBlock(offset, blockSize > 0 ? blockSize : StoredBlockSize(offset), nullptr);
}

bool TCatalogCommit::ZeroFreeBlocks()
{
    bool ok = true;
    const std::vector<int32_t> live = LiveOffsets();
    for (const TFreeBlock &block : WalkFreeList(0))
        ok = ZeroBlockTail(block.Offset, block.Size, &live, {}) && ok;
    return ok;
}

// Frees the blocks a committed batch replaced, as one chain: each block's
// tail zeroed and its list words written, then one write of the header puts
// the chain at the head of the list and clears the change mark. A failure
// or a crash on the way loses nothing: the blocks stay unused until the
// next open gives them back (the mark is still set), and no error is shown.
void TCatalogCommit::FinishCommit(const std::vector<int32_t> &blocks)
{
    if (C.ReadOnly || !C.Index)
        return;
    // An earlier freeing failed: its blocks lie on no list, and clearing
    // the mark would lose them for good. Every stretch on no list (these
    // blocks among them) goes back as the open gives them back.
    if (GiveBackOwed) {
        GiveBackOwed = !GiveBackLostBlocks(WalkFreeList(0));
        return;
    }
    if (blocks.empty() && C.Header.Reserved == 0)
        return;
    const bool quiet = C.QuietWrites;
    C.QuietWrites = true;
    {
        TCatalog::TWriteScope scope(C);
        const qint64 length = C.FileLength();
        // Every block's size is read before anything is written; a block
        // that holds no record (outside the file, free already, twice in the
        // list) is left alone.
        std::vector<TFreeBlock> chain;
        QSet<int32_t> seen;
        int32_t next = C.Header.FreeHead;
        for (const int32_t offset : blocks) {
            char head[kFreeWords];
            if (offset < TCatalogHeader::kSize || qint64(offset) + kFreeWords > length || seen.contains(offset) ||
                !C.ReadAt(offset, head, kFreeWords) || GetLE32(head + 4) == kFreeMarker)
                continue;
            seen.insert(offset);
            chain.push_back({offset, next, GetLE32(head + 8)});
            next = offset;
        }
        // Zeroing stops at the next live block and at the next block of the
        // chain: for many blocks one sorted list bounds them all, for a few
        // a walk of the index each costs less than sorting it.
        std::vector<int32_t> sorted;
        const bool many = chain.size() > 16;
        if (many) {
            sorted = LiveOffsets();
            for (const TFreeBlock &block : chain)
                sorted.push_back(block.Offset);
            std::sort(sorted.begin(), sorted.end());
        }
        static const std::vector<TFreeBlock> none;
        bool ok = C.CheckWritable();
        for (const TFreeBlock &block : chain) {
            ok = ok && ZeroBlockTail(block.Offset, block.Size, many ? &sorted : nullptr, many ? none : chain) &&
                 C.WriteAt(block.Offset, FreeWords(block.Next, block.Size));
        }
        ok = ok && WriteListHead(chain.empty() ? C.Header.FreeHead : chain.back().Offset, 0);
        GiveBackOwed = !ok;
    }
    C.QuietWrites = quiet;
    C.LastError.clear();
}

qint64 TCatalogCommit::UnheldHole()
{
    const int fd = C.Stream.handle();
    const qint64 length = C.FileLength();
    std::vector<std::pair<qint64, qint64>> blocks; // start, end; read at the first hole
    bool known = false;
    for (qint64 at = 0; at < length;) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        if (hole < 0 || hole >= length)
            return -1;
        const off_t data = ::lseek(fd, hole, SEEK_DATA);
        const qint64 holeEnd = data <= hole ? length : qMin<qint64>(data, length);
        if (!known) {
            known = true;
            for (int32_t id = 0; id < C.Index->Count(); ++id) {
                const int32_t offset = C.Index->GetOffset(id);
                if (offset > 0)
                    blocks.emplace_back(offset, qint64(offset) + qMax(StoredBlockSize(offset), 0));
            }
            for (const TFreeBlock &block : WalkFreeList(0))
                blocks.emplace_back(block.Offset, qint64(block.Offset) + qMax(block.Size, 0));
            std::sort(blocks.begin(), blocks.end());
        }
        // A hole the file system made of zeros lies inside one block (every
        // block begins with a head that is not zero).
        auto it = std::upper_bound(blocks.begin(), blocks.end(), std::make_pair(qint64(hole), length + 1));
        if (it == blocks.begin() || std::prev(it)->second < holeEnd)
            return hole;
        at = holeEnd;
    }
    return -1;
}

// A change cut short by a crash leaves the records it appended behind every
// block the catalog uses or keeps free: nothing names them, and they are
// cut off. Where the header's mark is still set, or the free list breaks
// off, blocks the change took from the list or was freeing may lie on no
// list: every stretch of the file that no record and no free block holds
// goes back on the list (its bytes zeroed), and the mark is cleared. Where
// the index or the free list cannot be followed, or blocks overlap, the
// file stays as it is.
void TCatalogCommit::RecoverAtOpen()
{
    if (C.ReadOnly || !C.Index || !C.Stream.isOpen())
        return;
    std::vector<TFreeBlock> free = WalkFreeList(0);
    const auto brokenOff = [&] { return free.empty() ? C.Header.FreeHead != 0 : free.back().Next != 0; };
    if (C.Header.Reserved != 0 || brokenOff()) {
        GiveBackLostBlocks(free);
        free = WalkFreeList(0);
    }
    if (!brokenOff())
        TrimUnreachableTail(free);
}

bool TCatalogCommit::GiveBackLostBlocks(const std::vector<TFreeBlock> &free)
{
    const qint64 length = C.FileLength();
    std::vector<std::pair<qint64, qint64>> used; // start, end
    for (int32_t id = 0; id < C.Index->Count(); ++id) {
        const int32_t offset = C.Index->GetOffset(id);
        if (offset <= 0)
            continue;
        const int32_t size = StoredBlockSize(offset);
        if (offset < TCatalogHeader::kSize || size < kOldHeadSize || qint64(offset) + size > length)
            return true; // a damaged file: left as it is
        used.emplace_back(offset, qint64(offset) + size);
    }
    for (const TFreeBlock &block : free)
        used.emplace_back(block.Offset, qint64(block.Offset) + qMax(block.Size, kFreeWords));
    std::sort(used.begin(), used.end());
    std::vector<TFreeBlock> lost;
    qint64 end = TCatalogHeader::kSize;
    for (const auto &[start, stop] : used) {
        if (start < end)
            return true; // overlapping blocks: a damaged file
        // A stretch too small for any record stays where it is.
        if (start - end >= MinRecordSize)
            lost.push_back({int32_t(end), 0, int32_t(start - end)});
        end = stop;
    }
    const bool quiet = C.QuietWrites;
    C.QuietWrites = true;
    bool ok = false;
    {
        TCatalog::TWriteScope scope(C);
        // The list ends where it broke off; the lost stretches go before it.
        ok = C.CheckWritable();
        if (ok && !free.empty() && free.back().Next != 0)
            ok = C.WriteAt(free.back().Offset, FreeWords(0, free.back().Size));
        int32_t head = free.empty() ? 0 : free.front().Offset;
        static const std::vector<int32_t> noBound;
        for (TFreeBlock &block : lost) {
            block.Next = head;
            ok = ok && ZeroBlockTail(block.Offset, block.Size, &noBound, {}) &&
                 C.WriteAt(block.Offset, FreeWords(block.Next, block.Size));
            head = block.Offset;
        }
        ok = ok && WriteListHead(head, 0);
    }
    C.QuietWrites = quiet;
    C.LastError.clear();
    return ok;
}

void TCatalogCommit::TrimUnreachableTail(const std::vector<TFreeBlock> &free)
{
    const qint64 length = C.FileLength();
    qint64 end = TCatalogHeader::kSize;
    int32_t last = 0;
    for (int32_t id = 0; id < C.Index->Count(); ++id)
        last = qMax(last, C.Index->GetOffset(id));
    if (last > 0) {
        const int32_t size = StoredBlockSize(last);
        if (size <= 0)
            return;
        end = qMax(end, qint64(last) + size);
    }
    for (const TFreeBlock &block : free)
        end = qMax(end, qint64(block.Offset) + qMax(block.Size, kFreeWords));
    if (end >= length || NextWriteFault() != TWriteFault::None)
        return;
    C.DropReadWindow();
    while (::ftruncate(C.Stream.handle(), end) != 0 && errno == EINTR) {
    }
    C.DropReadWindow();
}

// ---------------------------------------------------------------- undo log

void TCatalogCommit::BeginLog()
{
    UndoLog.clear();
    UndoBaseLength = -1;
    UndoHeader = C.Header.ToBytes();
    Active = true;
    if (C.Index)
        C.Index->BeginUndo();
}

void TCatalogCommit::KeepLog()
{
    UndoLog.clear();
    UndoBaseLength = -1;
    Active = false;
    if (C.Index)
        C.Index->EndUndo();
}

// The first change of the record file in an operation notes the file's
// length: undone last, the cut to it takes away everything appended.
void TCatalogCommit::LogBaseLength()
{
    if (UndoBaseLength >= 0)
        return;
    UndoBaseLength = C.FileLength();
    UndoLog.push_back({TUndoStep::RecordLength, UndoBaseLength, QByteArray(), true, QString()});
}

// Bytes appended by this operation need no copy: the undo cuts the file back
// to its length before it. A write that starts before that length and ends
// after it keeps the part before.
bool TCatalogCommit::LogWrite(qint64 offset, qint64 length)
{
    LogBaseLength();
    const qint64 keptEnd = qMin(C.FileLength(), UndoBaseLength);
    if (offset >= keptEnd || length <= 0)
        return true;
    QByteArray before(qMin(keptEnd, offset + length) - offset, Qt::Uninitialized);
    if (!C.ReadAt(offset, before.data(), before.size())) {
        C.NoteWriteFailure(TCatalog::SystemReason(errno ? errno : EIO));
        return false;
    }
    UndoLog.push_back({TUndoStep::RecordBytes, offset, before, true, QString()});
    return true;
}

bool TCatalogCommit::LogCut(qint64 length)
{
    LogBaseLength();
    const qint64 keptEnd = qMin(C.FileLength(), UndoBaseLength);
    if (length >= keptEnd)
        return true;
    QByteArray cut(keptEnd - length, Qt::Uninitialized);
    if (!C.ReadAt(length, cut.data(), cut.size())) {
        C.NoteWriteFailure(TCatalog::SystemReason(errno ? errno : EIO));
        return false;
    }
    UndoLog.push_back({TUndoStep::RecordBytes, length, cut, true, QString()});
    return true;
}

bool TCatalogCommit::SaveIndexFile(const QByteArray &bytes)
{
    // A file that could not be replaced is as it was: only a save that
    // happened is taken back.
    TUndoStep step{TUndoStep::IndexFile, 0, C.Index->DiskBytes(), C.Index->DiskExists(), QString()};
    if (!C.Index->WriteFile(bytes)) {
        C.NoteWriteFailure(C.Index->ErrorString());
        return false;
    }
    if (Logging())
        UndoLog.push_back(std::move(step));
    return true;
}

void TCatalogCommit::LogKeywordFile(const QString &path, bool saved, QByteArray &before, bool &existed)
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

void TCatalogCommit::Undo()
{
    Undoing = true;
    bool complete = true;
    while (complete && !UndoLog.empty()) {
        const TUndoStep step = std::move(UndoLog.back());
        UndoLog.pop_back();
        switch (step.Kind) {
        case TUndoStep::RecordBytes:
            complete = C.WriteAt(step.Offset, step.Bytes);
            break;
        case TUndoStep::RecordLength:
            complete = C.FileLength() == step.Offset || C.ResizeRecordFile(step.Offset);
            break;
        case TUndoStep::IndexFile:
            complete = C.Index && C.Index->WriteFile(step.Bytes, step.Existed);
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
    Active = false;
    C.DropReadWindow();
    C.InvalidateTreeCache();
    C.ForgetLoadedKeywords();
    if (complete) {
        C.Header = TCatalogHeader::FromBytes(UndoHeader);
        if (C.Index)
            C.Index->Undo();
    } else {
        // The files stay as far as they could be restored: take what they
        // hold now.
        QByteArray bytes(TCatalogHeader::kSize, '\0');
        if (C.ReadAt(0, bytes.data(), bytes.size()))
            C.Header = TCatalogHeader::FromBytes(bytes);
        if (C.Index) {
            C.Index->EndUndo();
            C.Index = std::make_unique<TIndex>(C.IndexFileName());
        }
    }
    UndoBaseLength = -1;
}

// ---------------------------------------------------------------- batch

bool TCatalogCommit::OnDisk(int32_t id, int32_t offset) const
{
    return offset > 0 && C.Index && C.Index->DiskOffset(id) == offset;
}

TGroup *TCatalogCommit::FolderForChange(int32_t id)
{
    if (!Batch)
        return nullptr;
    const auto it = Batch->Folders.find(id);
    if (it != Batch->Folders.end())
        return &it->second;
    TGroup group;
    if (!C.ReadParent(id, group))
        return nullptr;
    TGroup &kept = Batch->Folders[id] = std::move(group);
    return &kept;
}

void TCatalogCommit::Begin()
{
    Batch = std::make_unique<TBatch>();
    ++Batches;
    // The batch's write scope spans it, so its undo log holds every change.
    C.EnterWrite();
}

bool TCatalogCommit::End()
{
    const bool committed = !Batch->Abandoned && CommitBatch();
    std::vector<int32_t> pending;
    if (committed)
        pending = std::move(Batch->PendingFree);
    Batch->Folders.clear();
    Batch->PendingFree.clear();
    Batch->Flushing = true;
    // Ending the scope keeps the batch or, after a failure, takes all of it
    // back and shows why.
    C.LeaveWrite(Batch->Abandoned);
    Batch.reset();
    if (!committed)
        return false;
    FinishCommit(pending);
    return true;
}

// Writes the batch's folders and keywords, syncs the record file and
// replaces the index file: the moment the batch becomes the catalog.
bool TCatalogCommit::CommitBatch()
{
    if (!C.WriteError.isEmpty())
        return false;
    if (C.ReadOnly || !C.Stream.isOpen() || !C.Index)
        return true; // nothing could be written
    Batch->Flushing = true;
    std::vector<int32_t> ids;
    ids.reserve(Batch->Folders.size());
    for (const auto &folder : Batch->Folders)
        ids.push_back(folder.first);
    std::sort(ids.begin(), ids.end());
    for (const int32_t id : ids) {
        TGroup &folder = Batch->Folders.at(id);
        if (C.WriteFolderNow(id, folder) != id)
            return false;
    }
    if (Batch->KeywordsChanged && !C.SaveKeywords())
        return false;
    // Blocks the old index names are freed after the commit: marked first.
    if (!Batch->PendingFree.empty() && !Mark())
        return false;
    // The records reach the disk before the index that names them (a batch
    // that wrote nothing to the record file has nothing to sync).
    if (UndoBaseLength >= 0 && !SyncFileData(C.Stream.handle(), C.FileName)) {
        C.NoteWriteFailure(TCatalog::SystemReason(errno));
        return false;
    }
    const QByteArray bytes = C.Index->ToBytes(C.Index->Count(), C.Index->Count());
    if ((!C.Index->DiskExists() || C.Index->DiskBytes() != bytes) && !SaveIndexFile(bytes))
        return false;
    return C.WriteError.isEmpty();
}

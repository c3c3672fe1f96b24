// The commit machinery of a catalog's record file, kept apart from what the
// records mean (as a database keeps its pager apart from its tree). TCatalog
// reads and writes records and folders; this decides where their bytes go
// and when they count:
//   blocks    a record's block comes from the free list or the end of the
//             file; freed blocks go back to the list, whose head the
//             record file's header holds;
//   undo log  what the outermost write operation changed in the record,
//             index and keyword files, played back last first when one of
//             its writes fails;
//   batch     every change to a catalog is one: nothing the saved index
//             names is written over, changed folders stay in memory, and
//             the end writes them, syncs the record file and replaces the
//             index file (the commit point), then frees the blocks the old
//             index named. While blocks of a change may lie on no free list
//             (taken from it before the commit, freed after it) the header
//             carries a mark; an open that finds it set gives them back.
#pragma once

#include "Records.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TCatalog;

class TCatalogCommit
{
public:
    explicit TCatalogCommit(TCatalog &catalog)
        : C(catalog)
    {
    }
    TCatalogCommit(const TCatalogCommit &) = delete;
    TCatalogCommit &operator=(const TCatalogCommit &) = delete;

    // --- blocks and the free list
    struct TFreeBlock
    {
        int32_t Offset;
        int32_t Next;
        int32_t Size;
    };
    // The offset of a block for a record of this size: the first free block
    // that holds it with no more than a quarter of the record (or 32 bytes)
    // to spare, else the end of the file.
    int32_t AllocBlock(int32_t size);
    // The size of a new block for a folder record of this size: its own up
    // to 1 KiB, beyond the next of a series of sizes that grow by an eighth.
    // A folder that gains entries one change at a time then moves between
    // the same two blocks (the one it leaves is free again after the commit)
    // until it outgrows them, instead of leaving a block behind every few
    // entries.
    static int32_t FolderBlockSize(int32_t size);
    // Puts a block on the free list (tail zeroed, bounded by live, the
    // sorted live offsets, when given); a block outside the record area or
    // already free is left alone.
    bool FreeBlock(int32_t offset, const std::vector<int32_t> *live = nullptr);
    // Frees a block the batch wrote itself: its size is known.
    bool FreeOwnBlock(int32_t offset, int32_t blockSize);
    // Gives back a block taken for a write that failed: cut off again at the
    // end of the file, else back on the free list with the size it had there.
    void ReleaseBlock(int32_t offset, bool atEnd, int32_t blockSize = 0);
    // Zeroes the free blocks after their list words (no old record text
    // stays in them).
    bool ZeroFreeBlocks();
    // The Size word of the block at offset; 0 when it cannot be read.
    int32_t StoredBlockSize(int32_t offset);
    // Live record offsets in ascending order (with the blocks a batch still
    // keeps for the saved index).
    std::vector<int32_t> LiveOffsets() const;
    // The free list from the header's FreeHead, as far as it is sound: the
    // walk stops at 0, at an offset outside the file, at a block not marked
    // free and at a repeat. With fitSize > 0 it stops at the first block
    // AllocBlock would take for that size.
    std::vector<TFreeBlock> WalkFreeList(int32_t fitSize);
    // On opening for writing: repairs what a change cut short left, blocks
    // on no list and bytes behind the last block (CatalogCommit.cpp).
    void RecoverAtOpen();
    // Where the record file has a hole (bytes the file system does not
    // hold) that lies in no record's and no free block's block; -1 when
    // there is none. This program writes every byte it places before the
    // file's end, so such a file was made elsewhere, and giving the hole
    // back to the free list would write far more than the file holds.
    qint64 UnheldHole();

    // --- the undo log of the outermost write operation
    void BeginLog();
    void KeepLog();
    // Plays the log back. The files end as they were before the operation
    // when every step could be taken back; else the header and index are
    // taken as the files now hold them.
    void Undo();
    bool Logging() const { return Active && !Undoing; }
    // Called before a write of the record file (the bytes it replaces that
    // were there before the operation) and before it is cut; false when they
    // cannot be read (the write must not happen).
    bool LogWrite(qint64 offset, qint64 length);
    bool LogCut(qint64 length);
    // Replaces the index file; a replace that happened is logged.
    bool SaveIndexFile(const QByteArray &bytes);
    // Called before a keyword file is saved (saved false: keeps what it
    // holds) and after a save that happened (logs it).
    void LogKeywordFile(const QString &path, bool saved, QByteArray &before, bool &existed);

    // --- the batch
    bool InBatch() const { return Batch != nullptr; }
    // Counts the batches begun (the first is 1).
    uint64_t BatchNumber() const { return Batches; }
    // The folders of the batch are being written: records go to disk now.
    bool Flushing() const { return Batch && Batch->Flushing; }
    void Begin();
    // Commits the batch (or, after a failure or AbandonUpdate, takes all of
    // it back); true when it is on disk.
    bool End();
    void Abandon()
    {
        if (Batch)
            Batch->Abandoned = true;
    }
    // Whether the saved index names this block for the id: then the block is
    // part of the catalog on disk and a batch must not write over it.
    bool OnDisk(int32_t id, int32_t offset) const;
    // The batch's copy of a folder; null when the batch holds none.
    const TGroup *HeldFolder(int32_t id) const
    {
        if (!Batch || Batch->Folders.empty())
            return nullptr;
        const auto it = Batch->Folders.find(id);
        return it == Batch->Folders.end() ? nullptr : &it->second;
    }
    // The batch's copy of a folder, read when the batch first needs it;
    // null when it cannot be read as a folder.
    TGroup *FolderForChange(int32_t id);
    void HoldFolder(const TGroup &folder) { Batch->Folders[folder.ID] = folder; }
    void DropFolder(int32_t id)
    {
        if (Batch)
            Batch->Folders.erase(id);
    }
    // A block the saved index names, freed once the batch is committed.
    void FreeAfterCommit(int32_t offset) { Batch->PendingFree.push_back(offset); }
    void NoteKeywordsChanged() { Batch->KeywordsChanged = true; }

private:
    bool WriteListHead(int32_t freeHead, int32_t mark);
    bool Mark();
    // Puts every stretch that no record and no free block holds on the
    // list and clears the mark; false when a write failed (a damaged file
    // is left as it is).
    bool GiveBackLostBlocks(const std::vector<TFreeBlock> &free);
    void TrimUnreachableTail(const std::vector<TFreeBlock> &free);
    bool ZeroBlockTail(int32_t offset, int32_t size, const std::vector<int32_t> *live,
                       const std::vector<TFreeBlock> &others);
    bool LinkFreeBlock(int32_t offset, int32_t blockSize, const std::vector<int32_t> *live);
    void LogBaseLength();
    bool CommitBatch();
    void FinishCommit(const std::vector<int32_t> &blocks);

    TCatalog &C;

    // What the outermost write operation changed, in order, with what each
    // change replaced. Taken back last first, so that the three files end as
    // they were before it (and a crash while undoing passes only through
    // states the operation itself went through).
    struct TUndoStep
    {
        enum TKind { RecordBytes, RecordLength, IndexFile, KeywordFile } Kind;
        qint64 Offset;    // RecordBytes: where the bytes were; RecordLength: the length before
        QByteArray Bytes; // the bytes before
        bool Existed;     // IndexFile, KeywordFile: the file existed
        QString Path;     // KeywordFile
    };
    std::vector<TUndoStep> UndoLog;
    QByteArray UndoHeader;       // the header as it was, in its bytes
    qint64 UndoBaseLength = -1;  // the record file's length when the log began
    bool Active = false;
    bool Undoing = false;

    struct TBatch
    {
        // Folders changed in the batch, by id: written when it ends.
        std::unordered_map<int32_t, TGroup> Folders;
        bool Flushing = false;
        // Blocks the index file on disk still names: freed after the commit.
        std::vector<int32_t> PendingFree;
        bool KeywordsChanged = false;
        bool Abandoned = false; // ends taken back, without an error
    };
    std::unique_ptr<TBatch> Batch;
    uint64_t Batches = 0;
    // A freeing after a commit failed: the next commit gives back what lies
    // on no list before it clears the mark.
    bool GiveBackOwed = false;
};

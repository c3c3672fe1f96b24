// One catalog in use: its record file (vmc), index (vmx) and keyword
// dictionary (vmk), the header copy, the open file and, for a protected
// catalog, the record coder.
//
// The implementation is split by concern:
//   Catalog.cpp         header, write operations and their errors, record
//                       reads and writes
//   CatalogRecordFile.cpp  the record file's bytes: mapping, page cache,
//                       writes and resizes
//   CatalogCommit.cpp   the commit machinery (class TCatalogCommit): blocks,
//                       free list, undo log, the batch and its commit
//   CatalogOpen.cpp     creating, opening, locking, passphrases
//   CatalogTree.cpp     tree and keyword operations
//   CatalogFiles.cpp    renaming, sharing, deleting, counting, moving files
//   CatalogName.cpp     the check of catalog names typed by users
//   CatalogFollow.cpp   a reader taking in another process's commits
#pragma once

#include "CatalogCommit.h"
#include "IntegerList.h"
#include "MappedFile.h"
#include "Records.h"

#include <QByteArray>
#include <QFile>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TIndex;
class TCoder;
class TIndexedStringList;

// The 260-byte header at the start of the record file.
struct TCatalogHeader
{
    static constexpr int32_t kMagic = 0x0549D456;
    static constexpr int32_t kVersion = 1000;
    static constexpr int kSize = 260;

    int32_t Magic = 0;
    int32_t Version = 0;
    int32_t Protected = 0;
    int32_t FreeHead = 0;
    // 0, or 1 while a change is being committed: blocks it took from the
    // free list or frees may then lie on no list (CatalogCommit.h).
    int32_t Reserved = 0;
    uint8_t KeyCheckLength = 0;
    std::array<char, 16> KeyCheck{};
    std::array<char, 32> WrappedKey{};
    std::array<char, 191> Tail{}; // reserved, kept as read

    QByteArray ToBytes() const;                     // exactly kSize bytes
    static TCatalogHeader FromBytes(const QByteArray &bytes); // short input reads as zero
    QByteArray KeyCheckText() const { return QByteArray(KeyCheck.data(), KeyCheckLength > 16 ? 16 : KeyCheckLength); }
};

class TCatalog
{
public:
    // Names the files (in the shared or the private folder), loads the index
    // and, when the record file does not exist, writes a new catalog: an empty
    // passphrase gives an unprotected one. Call Open before any other use.
    TCatalog(const QString &name, bool shared, const QByteArray &passphrase = QByteArray());
    ~TCatalog();
    TCatalog(const TCatalog &) = delete;
    TCatalog &operator=(const TCatalog &) = delete;

    // --- creating and opening, passphrases
    bool Open();
    bool OpenReadOnly();
    // Read-only for a reader that writes nothing (an export): no word about
    // the access right. A protected catalog still asks for its passphrase.
    bool OpenForReading();
    bool IsOpen() const { return Stream.isOpen(); }
    bool IsReadOnly() const { return ReadOnly; }
    // Read-only only because another process (or catalog object) held the
    // writer's lock when this one was opened.
    bool IsReadOnlyWhileInUse() const { return ReadOnly && HeldElsewhere; }
    // Takes the writer's lock of a catalog that is read-only while in use,
    // once its holder has let it go: the index, the header and the root are
    // read again (what the last writer committed), the checks of an open for
    // writing are run (a hard link, the header, an index of its own, the
    // data key still known), a change the last writer left cut short is
    // finished or undone, and the catalog is writable. False, and still
    // read-only, while the lock is held or when a check fails (then for
    // good: the lock is let go again). Nothing is shown. True for a
    // writable catalog. The first change of a catalog read-only while in use
    // tries this itself.
    bool TryBecomeWritable();
    // Called each time TryBecomeWritable makes the catalog writable, also
    // from within the change that tried it: whoever shows the catalog as
    // read-only takes the mark away (after the change, not inside it).
    void SetOnBecameWritable(std::function<void()> notice) { OnBecameWritable = std::move(notice); }
    bool IsProtected() const { return Header.Protected == 1; }
    void SetProtectedFlag(bool flag) { Header.Protected = flag ? 1 : 0; }
    bool SetPassphrase(const QByteArray &passphrase);
    bool RemovePassphrase();

    // --- records
    bool ReadBaseRec(int32_t id, TBaseRec &rec);
    bool ReadGroup(int32_t id, TGroup &group);
    bool ReadUrl(int32_t id, TUrl &url);
    int32_t GetRecType(int32_t id);

    // The texts the tree filter tests, where they lie in the record file's
    // page cache: no copy, no allocation. Valid until the next read or write
    // of this catalog. Taken as ReadUrl takes them, so they equal the fields
    // ReadUrl gives. False for a record that cannot be read and for an
    // enciphered one (ReadUrl deciphers it).
    struct TTextView
    {
        const char *Data = "";
        int32_t Size = 0;
    };
    struct TRecordView
    {
        int32_t RecType = 0;
        TTextView Name;
        TTextView IconExt;
        TTextView Description;
        TTextView Url;
        const char *Payload = nullptr;
        int32_t PayloadSize = 0;
        int32_t KeywordsPos = 0;
        void LoadKeywordIds(TIntegerList &ids) const
        {
            int32_t pos = KeywordsPos;
            ids.LoadFromBuffer(Payload, PayloadSize, pos);
        }
    };
    // The base fields (RecType, Name, IconExt, Description) of any record
    // are valid; Url only for a bookmark.
    bool ViewUrl(int32_t id, TRecordView &view);
    // A negative id writes a new record. Both return the record's id, or -1
    // when the write was refused or failed (nothing is then changed).
    int32_t WriteGroup(int32_t id, TGroup &group);
    int32_t WriteUrl(int32_t id, TUrl &url);
    // The record file's parts as such, each written at once (no batch of
    // its own): a block's offset for a record of that size, a block given
    // back, the header, the index file (not written when it holds the
    // table already).
    int32_t AllocBlock(int32_t size);
    bool FreeBlock(int32_t offset);
    bool WriteHeader();
    bool SaveIndex();

    // Every change to a catalog is one commit: each write operation here
    // (WriteGroup, WriteUrl and the tree and keyword operations below) that
    // is not called inside a batch is a batch of its own, so a crash leaves
    // the catalog exactly as it was before it or after it.
    //
    // A batch of changes (an import, the bookmarks of one turn of the
    // add-bookmark queue, a paste) as one atomic change. Between BeginUpdate and the
    // matching EndUpdate (they nest) nothing that the index file on disk
    // names is written over: new and changed records go to blocks nothing
    // names yet, changed folders stay in memory, and the blocks they
    // replace stay taken. EndUpdate writes the folders, syncs the record
    // file and replaces the index file, the one commit point (its folder
    // synced after it), and only then frees the replaced blocks. A crash or
    // a power loss before the replace leaves the catalog as it was before
    // the batch (plus unreachable bytes), after it the catalog with all of
    // the batch. After a failed write every further
    // change of the batch is refused, and EndUpdate takes back the whole
    // batch (the three files end as they were), shows the error once and
    // returns false. True from EndUpdate means the batch is on disk.
    void BeginUpdate();
    bool EndUpdate();
    // Ends the batch keeping none of it (a cancelled import): the files end
    // as they were before BeginUpdate, and nothing is shown. Inside nested
    // batches the outermost EndUpdate then takes back all of them and
    // returns false.
    void AbandonUpdate();
    // Why the last batch or write operation failed (empty when it did not).
    const QString &LastWriteError() const { return LastError; }
    bool InUpdate() const { return UpdateDepth > 0; }

    // --- tree and keywords
    int32_t AddGroup(const QByteArray &name, int32_t parentId);
    int32_t AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                   const QByteArray &keywords, int32_t parentId);
    int32_t GetChild(int32_t id, int32_t index);
    int32_t ChildCount(int32_t id);
    // Copies an entry (a folder with everything under it) under a folder of
    // the target catalog (this one when target is null); the copy's id, or
    // -1 on failure.
    int32_t CopyItem(int32_t id, int32_t targetParentId, TCatalog *target = nullptr);
    bool MoveItem(int32_t id, int32_t oldParentId, int32_t newParentId);
    bool DeleteChild(int32_t parentId, int32_t id);
    bool RenameItem(int32_t id, const QByteArray &newName);
    void GetKeywordText(const TIntegerList &ids, QByteArray &text);
    bool SetKeywords(const QByteArray &text, TIntegerList &ids);
    bool PurgeKeywords();

    // --- files on disk
    bool RenameCatalog(const QString &newName);
    bool SetShared(const QString &name, bool shared);

    QString IndexFileName() const;
    QString KeywordFileName() const;
    static QString FolderOf(bool shared);

    // --- following another process's commits (CatalogFollow.cpp)
    // A catalog open read-only is written by another process (the one that
    // holds the writer's lock), which commits by replacing the index file.
    // True when the index file on disk is not the one this object loaded
    // (a stat of its path: device, inode, size, time stamps). Always false
    // for a catalog open for writing, the only writer.
    bool CommitPending();
    // Takes in another process's commit: the index, the header (with the
    // free list and the protection) and every cache are read again, so that
    // reads after it see the new state as a whole. True when it did;
    // nothing while a batch of this object runs. A read that finds its
    // block freed or reused (its head names another id, or the free list),
    // or that ends after the index file was replaced, does the same at once
    // and reads the id again where it lies now, so it never gives another
    // record's fields nor a later version of a record than the index names.
    bool FollowCommits();
    // Commits taken in so far, by FollowCommits or by such a read: what a
    // view built from this catalog compares to know it is out of date.
    uint64_t FollowCount() const;

    // Fields as the rest of the program names them.
    QString Name;
    QString FileName;
    TCatalogHeader Header;
    std::unique_ptr<TIndex> Index;
    TGroup RootGroup;
    std::unique_ptr<TCoder> Coder;
    QFile Stream;
    bool Shared = false;

private:
    friend class TCatalogTestAccess;
    friend class TCatalogCommit;
    bool ReadOnly = false;
    int LockFd = -1;
    // The writer's lock was held elsewhere at the open (see
    // IsReadOnlyWhileInUse).
    bool HeldElsewhere = false;
    std::function<void()> OnBecameWritable;

    // --- write operations and their errors (Catalog.cpp)
    // Collects the failures of one outermost write operation and shows the
    // first in one error box when it ends; a failure takes the operation
    // back (the undo log of the commit machinery).
    class TWriteScope
    {
    public:
        explicit TWriteScope(TCatalog &catalog)
            : C(catalog)
        {
            C.EnterWrite();
        }
        ~TWriteScope() { C.LeaveWrite(); }
        TWriteScope(const TWriteScope &) = delete;
        TWriteScope &operator=(const TWriteScope &) = delete;
        // Something in the outermost operation failed: it will be undone.
        bool Failed() const { return !C.WriteError.isEmpty(); }

    private:
        TCatalog &C;
    };
    // One change through the interface above (an entry added, moved,
    // copied, deleted or renamed, keywords set or purged, a record written).
    // Outside a batch it is a batch of its own, so that it reaches the disk
    // as one commit; inside one it is a part of it. A record written inside
    // a plain write scope (a new catalog's first records) is part of that
    // scope instead.
    class TOperation
    {
    public:
        enum TKind { Change, RecordWrite };
        explicit TOperation(TCatalog &catalog, TKind kind = Change);
        ~TOperation() { End(); }
        TOperation(const TOperation &) = delete;
        TOperation &operator=(const TOperation &) = delete;
        // The operation's own batch: it may write folders at once.
        bool OwnsBatch() const { return Owner; }
        bool Failed() const { return !C.WriteError.isEmpty(); }
        // Ends the operation (its own batch commits): result when that
        // succeeded or the operation is part of a larger change, else failed.
        template <typename T>
        T Done(T result, T failed)
        {
            return End() ? result : failed;
        }

    private:
        bool End();
        TCatalog &C;
        bool Owner = false;
        bool Ended = false;
    };
    // While RemovePassphrase's batch rewrites the records, they are stored
    // plain although the header on disk still says protected.
    bool Unprotecting = false;
    int WriteDepth = 0;
    int UpdateDepth = 0;
    bool QuietWrites = false; // creating a new catalog reports nothing
    QString WriteError;
    QString LastError;
    void EnterWrite();
    // The outermost scope ends: its changes are kept, or taken back (the
    // error shown unless the batch was abandoned).
    void LeaveWrite(bool abandoned = false);
    bool CheckWritable();
    void NoteWriteError(const QString &message);
    // "Catalog ... could not be written: " and the detail.
    void NoteWriteFailure(const QString &detail);
    static QString SystemReason(int error);
    // Syncs the record file's bytes; a failure is noted (the scope undoes).
    bool SyncRecordFile();

    // --- the commit machinery: blocks, free list, undo log, batch (CatalogCommit.cpp)
    TCatalogCommit Commit{*this};
    void RecoverCutShortChange() { Commit.RecoverAtOpen(); }
    bool ZeroFreeBlocks() { return Commit.ZeroFreeBlocks(); }

    // --- the record file's bytes (CatalogRecordFile.cpp)
    qint64 FileLength() const;
    bool ReadAt(qint64 offset, char *data, qint64 length);
    // Writes (the bytes it replaces logged for undo first); a fault of the
    // write seam or a short write notes the error.
    bool WriteAt(qint64 offset, const QByteArray &data);
    // Zeroes [start, end) where the file holds data: a hole reads as zeros
    // already, and filling it in would write what the file never held.
    bool WriteZeros(qint64 start, qint64 end);
    // Sets the record file's length; cutting it keeps the cut bytes in the
    // undo log.
    bool ResizeRecordFile(qint64 length);

    // Reads of the record file look at a shared mapping of it, which every
    // write shows at once; it reaches past the file's end, so that the file
    // can grow a while before it is mapped again, and is mapped again when
    // a page of it was cut off under it (MappedFile.h). Where the file
    // cannot be mapped, reads go through a cache of its aligned pages
    // (records read one after another often lie far apart, in reused
    // blocks). A write inside the file updates the pages it touches; one
    // that grows the file, a resize and a reopen make them all stale (their
    // memory is kept for the next reads). In a read-only catalog a change
    // of the file by another process does the same.
    TFileMapping Mapping;
    static constexpr qint64 kPageSize = 16 * 1024;
    static constexpr qint64 kMaxCachedPages = 4096; // 64 MiB; beyond, pages share slots
    struct TReadPage
    {
        std::unique_ptr<char[]> Bytes;
        quint64 Tag = 0; // the PageTag of the page it holds; 0: none
    };
    std::vector<TReadPage> Pages;
    mutable quint64 PageGeneration = 1;
    mutable qint64 KnownLength = -1;
    static constexpr qint64 kForeignLookMs = 20;
    mutable qint64 LastLookMs = 0;
    mutable QPair<qint64, qint64> ForeignStamp{-1, -1}; // size, modification time
    QByteArray SpanBuffer;    // bytes that lie across pages, or large reads
    void DropReadWindow() const { ++PageGeneration; KnownLength = -1; }
    // What a slot holds when it holds this page of the current file: the
    // generation, and which of the pages sharing the slot it is.
    quint64 PageTag(qint64 number) const { return (PageGeneration << 20) | quint64(number / kMaxCachedPages); }
    const char *CachedPage(qint64 number);
    void WriteThrough(qint64 offset, const char *data, qint64 length);
    const char *ReadView(qint64 offset, qint64 length);

    // --- records (Catalog.cpp)
    enum class TRecordKind { Base, Group, Url };
    // A record's head and where its payload lies (page cache or SpanBuffer).
    struct TBlockView
    {
        int32_t RecId = 0;
        int32_t Flags = 0;
        int32_t Size = 0;
        int32_t Type = 0;
        int32_t PayloadSize = 0;
        bool NewFormat = false;
        const char *Payload = nullptr;
    };
    QByteArray PayloadBuffer; // a deciphered payload
    QByteArray HeldViewBytes; // a folder the batch holds, laid out as a block
    bool ViewBlock(int32_t id, TBlockView &block);
    bool ViewHeldFolder(const TGroup &group, TBlockView &block);
    bool ReadRecord(int32_t id, TRecordKind kind, TBaseRec &rec);
    // immediate: a folder is written even inside a batch (not held there
    // until the batch ends).
    int32_t WriteRecord(int32_t id, TRecordKind kind, TBaseRec &rec, bool immediate);
    int32_t WriteFolderNow(int32_t id, TGroup &folder) { return WriteRecord(id, TRecordKind::Group, folder, true); }
    template <typename TRecord>
    int32_t WriteAsOperation(int32_t id, TRecordKind kind, TRecord &rec);
    bool BuildBlock(TRecordKind kind, const TBaseRec &rec, int32_t blockSize, bool encipher, QByteArray &block);
    bool WriteBlock(int32_t offset, TRecordKind kind, const TBaseRec &rec, int32_t blockSize, bool encipher);

    // --- creating, opening, passphrases (CatalogOpen.cpp)
    bool RewriteRecords();
    void CreateFiles(const QByteArray &passphrase);
    void NewProtection(const QByteArray &passphrase);
    bool FinishOpen();
    bool FindPassphrase(QByteArray &dataKey);
    bool PassphraseFits(const QByteArray &candidate, QByteArray &dataKey) const;
    void CloseStream();
    bool OpenStreamForWriting();
    bool OpenStreamForReading();
    void ShowCannotOpen();

    // --- tree and keyword state (CatalogTree.cpp)
    // The keyword dictionary as last loaded (kept while its file on disk
    // stays the same) and the children of recently read folders. Shared so
    // that the type may stay incomplete here.
    struct TTreeState;
    std::shared_ptr<TTreeState> Tree;
    // Bumped by every change of a record or of the index: cached folders
    // from an older generation are read again.
    uint64_t TreeGeneration = 0;

    void InvalidateTreeCache() { ++TreeGeneration; }
    TTreeState &TreeState();
    TIndexedStringList *LoadKeywords(); // null when the file cannot be read
    bool SaveKeywords();
    void ForgetLoadedKeywords();
    const TIntegerList *CachedChildren(int32_t id);
    void WalkSubtree(int32_t id, std::vector<int32_t> &order, bool childrenFirst,
                     std::initializer_list<int32_t> excluded);
    bool IsInSubtree(int32_t folderId, int32_t id);
    bool ReadParent(int32_t id, TGroup &group);
    bool ParentForAdd(int32_t parentId);
    bool ForgetRecords(const std::vector<int32_t> &ids);
    int32_t LinkNewRecord(int32_t id, int32_t parentId);
    int32_t WriteNewFolder(TGroup &group);

    // --- following commits (CatalogFollow.cpp)
    struct TFollowState;
    std::shared_ptr<TFollowState> Follow;
    TFollowState &FollowState();
    // A read of id found a block with this head: when that block has been
    // freed or reused by another process's commit, the commit is taken in
    // and the result is true (read the id again).
    bool StaleBlock(int32_t id, int32_t headId, int32_t flags);
    // After a read of a read-only catalog: true when the index it read by
    // was still the file's when the read ended; else the commit is taken in
    // and the result is false (read the id again).
    bool ReadStillCurrent();
    bool ReloadAfterCommit();

    // --- files on disk (CatalogFiles.cpp)
    bool MoveCatalog(const QString &folder, const QString &name, bool shared, const QString &failure,
                     const QString &clash, const QByteArray *rootName = nullptr);
    // Fits the rights of the catalog's open files to the folder they go to.
    void FitFilesTo(const QString &folder, bool shared, const QList<int> &fds);

    // --- guarding the files (CatalogOpen.cpp)
    // Why the catalog was not made (a file in the way, a failed write), and
    // why its record file was refused (a link, not a regular file): shown
    // by the open that follows, naming the file.
    QString CreateProblem;
    QString OpenProblem;
    // Takes the open record file fd (owned from then on) as the stream.
    bool AdoptStream(int fd, bool writable);
    // An index or keyword file that is not a regular file of its own, a
    // missing or damaged index: the catalog is refused (true), detail
    // naming the file where there is more to say than "cannot be opened".
    bool ForeignFiles(QString &detail) const;
    // Why the record file must not be written (another hard link, not a
    // catalog's header, an index that names no records of it); empty when
    // it may.
    QString WriteRefusal();
    bool IndexBelongsToRecords();
    void ShowCannotOpen(const QString &detail);
    // Who holds the writer's lock, as the in-use message names them (empty
    // when the system does not tell); set when the open found it held.
    QString Holder;
    bool OpenReadOnlyInUse();
    // Before the outermost change: a catalog read-only while in use tries
    // to become writable.
    void BecomeWritableBeforeChange();
};

// Routines on catalog files that need no open catalog.
// Deletes the files of the catalog whose record file this is (an open
// catalog's FileName); nothing when there is no such record file.
void DeleteCatalogFiles(const QString &recordFile);
// The catalog of that name in the folder the settings name now.
void DeleteCatalogFiles(const QString &name, bool shared);
int CountCatalogs(const QString &folder);
// Finishes or undoes the catalog creates, renames, moves and deletes that a
// kill cut short in these folders; at start-up, before the catalog list is
// read.
void RecoverCatalogFiles(const QStringList &folders);
// Moving the catalogs of a folder: CatalogFolderMove.h.
bool DeleteKeyword(const QString &keywordFile, const QByteArray &keyword);
bool RenameKeyword(const QString &keywordFile, const QByteArray &oldKeyword, const QByteArray &newKeyword);

// The one check of a catalog name typed by a user (new catalog, import, tree
// rename, properties rename): trimmed, not empty, not starting with '.', none
// of / \ : * ? " < > | or control characters, not one of knownNames (ignoring
// case) and no catalog file of that name in either folder. Returns the error
// text to show, or an empty string when the name can be used; *trimmed gets
// the trimmed name.
QString CheckCatalogName(const QString &name, const QStringList &knownNames, QString *trimmed = nullptr);

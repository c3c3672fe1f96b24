// A catalog open read-only while another process writes it. The writer
// commits by replacing the index file (a rename: a new inode), and only then
// frees or reuses the blocks that the old index named. A reader that went
// on with its old index would read those blocks as the records it asked
// for: a folder as a free block, an old entry with a new bookmark's fields.
//
// So a reader compares the index file on disk with the one it loaded (a
// stat of the path), and when they differ reads the index, the header and
// its caches again before it goes on: every read after that sees the new
// state whole. A read that finds a block whose head names another id, or
// the free list, does the same at once (the index must have been replaced
// before that block was given up) and reads the id again where it lies now.
// A writer holds the writer's lock: no other process commits, and it never
// follows anything.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Coder.h"
#include "FileStamp.h"
#include "Index.h"

#include <QFile>

#include <cstring>
#include <unistd.h>

namespace {

// The head of a block on the free list holds this where a record has its
// flags.
constexpr int32_t kFreeBlockFlags = 255;

// Whether two headers protect the records alike (the same data key).
bool SameProtection(const TCatalogHeader &a, const TCatalogHeader &b)
{
    return a.Protected == b.Protected && a.KeyCheckLength == b.KeyCheckLength &&
           std::memcmp(a.KeyCheck.data(), b.KeyCheck.data(), a.KeyCheck.size()) == 0;
}

} // namespace

struct TCatalog::TFollowState
{
    // The stamp of the index file as loaded; unknown until the first look
    // (the index was loaded when the object was made, before anyone
    // looked), which then compares the file's bytes once.
    bool Known = false;
    TFileStamp Stamp;
    uint64_t Count = 0;
};

TCatalog::TFollowState &TCatalog::FollowState()
{
    if (!Follow)
        Follow = std::make_shared<TFollowState>();
    return *Follow;
}

uint64_t TCatalog::FollowCount() const
{
    return Follow ? Follow->Count : 0;
}

bool TCatalog::CommitPending()
{
    if (!ReadOnly || !Stream.isOpen() || !Index)
        return false;
    // Switching the protection on or off rewrites the records where they
    // are and the header, which may leave the index file as it was. Read
    // past the record file's caches: a read that asks here still uses them.
    QByteArray bytes(TCatalogHeader::kSize, '\0');
    if (::pread(Stream.handle(), bytes.data(), size_t(bytes.size()), 0) == bytes.size() &&
        !SameProtection(TCatalogHeader::FromBytes(bytes), Header))
        return true;
    TFollowState &state = FollowState();
    const TFileStamp stamp = StampOf(IndexFileName());
    // A file that is gone (the catalog deleted or renamed) has no commit
    // to follow: what was read stays.
    if (!stamp.Exists)
        return false;
    if (state.Known)
        return stamp != state.Stamp;
    QFile file(IndexFileName());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.readAll() != Index->DiskBytes())
        return true;
    state.Known = true;
    state.Stamp = stamp;
    return false;
}

bool TCatalog::FollowCommits()
{
    if (InUpdate() || !CommitPending())
        return false;
    return ReloadAfterCommit();
}

// Reads the index, the header and the root folder again and forgets every
// cache; the key is looked for again when the protection changed. A file
// that cannot be read leaves everything as it was.
bool TCatalog::ReloadAfterCommit()
{
    // Taken before the file is read: a commit in between makes the next
    // look read it again.
    const TFileStamp stamp = StampOf(IndexFileName());
    auto fresh = std::make_unique<TIndex>(IndexFileName());
    if (fresh->LoadFailed() || fresh->Count() == 0)
        return false;
    DropReadWindow();
    QByteArray bytes(TCatalogHeader::kSize, '\0');
    if (!ReadAt(0, bytes.data(), bytes.size()))
        return false;
    const TCatalogHeader header = TCatalogHeader::FromBytes(bytes);
    if (header.Magic != TCatalogHeader::kMagic)
        return false;

    const bool keyChanged = !SameProtection(header, Header);
    Index = std::move(fresh);
    Header = header;
    if (keyChanged && Header.Protected == 1) {
        // A new data key: the key of the old one would turn every new
        // record into noise. Only the passphrases known without asking are
        // tried; without one, enciphered records cannot be read.
        Coder.reset();
        QByteArray dataKey;
        bool found = PassphraseFits(CatalogEnvironment().MainPassphrase(), dataKey);
        for (const QByteArray &remembered : CatalogEnvironment().RememberedPassphrases())
            found = found || PassphraseFits(remembered, dataKey);
        if (found)
            Coder = std::make_unique<TCoder>(dataKey);
    }
    InvalidateTreeCache();
    ForgetLoadedKeywords();
    TFollowState &state = FollowState();
    state.Known = true;
    state.Stamp = stamp;
    ++state.Count;
    RootGroup = TGroup();
    ReadGroup(0, RootGroup);
    return true;
}

bool TCatalog::StaleBlock(int32_t id, int32_t headId, int32_t flags)
{
    if (headId == id && flags != kFreeBlockFlags)
        return false;
    // A head that does not fit while nobody else has committed is the
    // file's own (damage, or a record written so long ago): read as it is.
    // After a reload the read starts again (the id may lie elsewhere now,
    // and the reload has read other pages); it then finds nothing new to
    // follow unless yet another commit came.
    if (!ReadOnly || InUpdate() || !CommitPending())
        return false;
    if (ReloadAfterCommit())
        return true;
    // An index that cannot be read now is not looked at again until it
    // changes once more.
    TFollowState &state = FollowState();
    state.Known = true;
    state.Stamp = StampOf(IndexFileName());
    return false;
}

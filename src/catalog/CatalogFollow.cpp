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
// A block may also be given up and taken again by the same id (a folder
// moves between two blocks), or be half written or zeroed while it is read:
// so every read ends by looking whether the index file it read by is still
// the file's (its descriptor, held open, still has its names: one fstat),
// and reads again after the commit when it is not. The writer changes no
// block the index names before that index has been replaced.
// A writer holds the writer's lock: no other process commits, and it never
// follows anything.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "Coder.h"
#include "FileStamp.h"
#include "Index.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
    // The index file as loaded, held open, and its number of names then:
    // once it was replaced (or renamed) it has fewer.
    int IndexFd = -1;
    nlink_t Links = 0;

    TFollowState() = default;
    TFollowState(const TFollowState &) = delete;
    TFollowState &operator=(const TFollowState &) = delete;
    ~TFollowState() { Hold(-1); }
    void Hold(int fd)
    {
        if (IndexFd >= 0)
            ::close(IndexFd);
        IndexFd = fd;
        struct stat info {};
        Links = fd >= 0 && ::fstat(fd, &info) == 0 ? info.st_nlink : 0;
    }
};

namespace {
int OpenIndexFile(const QString &path)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd;
}

QByteArray ReadAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (qint64 at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return bytes;
        bytes.append(buffer, qsizetype(got));
        at += got;
    }
}
} // namespace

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
    const int fd = OpenIndexFile(IndexFileName());
    if (fd < 0)
        return false;
    if (ReadAll(fd) != Index->DiskBytes()) {
        ::close(fd);
        return true;
    }
    state.Known = true;
    state.Stamp = stamp;
    state.Hold(fd);
    return false;
}

bool TCatalog::ReadStillCurrent()
{
    if (!ReadOnly || InUpdate() || !Index || !Stream.isOpen())
        return true;
    TFollowState &state = FollowState();
    struct stat info {};
    if (state.Known && state.IndexFd >= 0 && ::fstat(state.IndexFd, &info) == 0 && info.st_nlink > 0 &&
        info.st_nlink == state.Links)
        return true;
    if (!CommitPending()) {
        // A name added or taken away without a commit (a rename of the
        // catalog): looked at by the path until it changes again.
        if (state.IndexFd >= 0 && ::fstat(state.IndexFd, &info) == 0)
            state.Links = info.st_nlink;
        return true;
    }
    if (ReloadAfterCommit())
        return false;
    // An index that cannot be read now is not looked at again until it
    // changes once more.
    state.Known = true;
    state.Stamp = StampOf(IndexFileName());
    return true;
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
    // Opened before it is read: a commit in between leaves the descriptor
    // on the older file, and the next read looks again.
    const int fd = OpenIndexFile(IndexFileName());
    auto fresh = std::make_unique<TIndex>(IndexFileName());
    if (fresh->LoadFailed() || fresh->Count() == 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    DropReadWindow();
    QByteArray bytes(TCatalogHeader::kSize, '\0');
    if (!ReadAt(0, bytes.data(), bytes.size())) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const TCatalogHeader header = TCatalogHeader::FromBytes(bytes);
    if (header.Magic != TCatalogHeader::kMagic) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }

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
    state.Hold(fd);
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

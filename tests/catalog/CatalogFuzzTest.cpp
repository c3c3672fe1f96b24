// Damaged catalog files: a real catalog is cut short and has bytes, sizes,
// counts and free-list links overwritten, thousands of times over from a
// fixed seed; opening, reading every id, walking the tree and allocating
// must neither crash nor read or allocate more than the files hold.
#include "CatalogStoreSupport.h"

#include <QFileInfo>
#include <QSet>
#include <limits>
#include <random>

namespace {

// A catalog built once by Build: the name and passphrase it was made with, the bytes of both files
// after it closed, and block offsets that Mutate aims its writes at.
struct TPristine {
    QString Name;
    QByteArray Passphrase;
    QByteArray Vmc;
    QByteArray Vmx;
    // Every positive index offset, followed by the free-list blocks in link order; the list walk
    // stops once this holds 100 entries.
    std::vector<int32_t> Blocks; // record and free block offsets
};

class CatalogFuzzTest : public CatalogStoreTest
{
protected:
    // The inner scope closes the catalog before its files are read back, so Vmc and Vmx hold what
    // was written to disk.
    TPristine Build(const QString &name, const QByteArray &passphrase)
    {
        Env.Main = passphrase;
        TPristine pristine{name, passphrase, {}, {}, {}};
        {
            const auto catalog = Make(name, passphrase);
            const int32_t news = AddFolder(*catalog, "News");
            const int32_t tech = AddFolder(*catalog, "Tech", news);
            const int32_t empty = AddFolder(*catalog, "Empty");
            std::vector<int32_t> doomed;
            for (int i = 0; i < 12; ++i) {
                // i % 3 chooses the parent: 0 is the root, 1 is News, 2 is Tech. Over twelve
                // bookmarks each parent gets four.
                const int32_t parent = i % 3 == 0 ? 0 : (i % 3 == 1 ? news : tech);
                TUrl url;
                url.Name = "Bookmark " + QByteArray::number(i);
                url.Url = "http://site" + QByteArray::number(i) + ".example/page";
                // Descriptions run from 0 to 99 bytes, so the records come in many sizes.
                url.Description = QByteArray(i * 9, 'd');
                url.Password = "pw" + QByteArray::number(i);
                url.Rating = i % 5;
                url.OpenWith = i % 4;
                // Each bookmark gets one to four keyword ids (i % 4 + 1), which gives the payloads
                // list counts for Mutate to damage.
                for (int k = 0; k <= i % 4; ++k)
                    url.KeywordIds.Add(k * 3 + i);
                const int32_t id = catalog->WriteUrl(-1, url);
                LinkChild(*catalog, parent, id);
                // The bookmarks with i = 4 and i = 9 are deleted further down.
                if (i % 5 == 4)
                    doomed.push_back(id);
            }
            // A record that grew out of its block, and some freed blocks.
            TUrl grown;
            // The record whose id is one below the first doomed bookmark is rewritten with a
            // 150-byte description.
            EXPECT_TRUE(catalog->ReadUrl(doomed.front() - 1, grown));
            grown.Description = QByteArray(150, 'g');
            EXPECT_GE(catalog->WriteUrl(grown.ID, grown), 0);
            // A doomed id is removed from whichever of the three folders lists it before its
            // record is deleted, so no folder lists a freed id.
            for (int32_t id : doomed) {
                TGroup parent;
                for (int32_t folder : {0, news, tech}) {
                    EXPECT_TRUE(catalog->ReadGroup(folder, parent));
                    if (parent.Children.IndexOf(id) >= 0) {
                        parent.Children.Remove(id);
                        EXPECT_EQ(catalog->WriteGroup(folder, parent), folder);
                    }
                }
                DeleteRecord(*catalog, id);
            }
            (void)empty;
            for (int32_t id = 0; id < catalog->Index->Count(); ++id) {
                if (catalog->Index->GetOffset(id) > 0)
                    pristine.Blocks.push_back(catalog->Index->GetOffset(id));
            }
            int32_t free = catalog->Header.FreeHead;
            // Each free block's first word is taken as the next link. The cap of 100 entries stops
            // the walk if the list loops.
            while (free > 0 && pristine.Blocks.size() < 100) {
                pristine.Blocks.push_back(free);
                free = LE32At(ReadWholeFile(Vmc(name)), free);
            }
        }
        pristine.Vmc = ReadWholeFile(Vmc(name));
        pristine.Vmx = ReadWholeFile(Vmx(name));
        // Offset 12 is the free-list head (FreeHead), so every fuzz run starts from a catalog that
        // has free blocks to damage.
        EXPECT_NE(LE32At(pristine.Vmc, 12), 0); // there is a free list
        return pristine;
    }
};

// Draws 0 to 19. Draws 0 to 16 return one of the 17 listed values, 17 returns a real block offset,
// and 18 or 19 return raw random bits.
int32_t Interesting(std::mt19937 &rng, const TPristine &p)
{
    const int32_t values[] = {0,
                              -1,
                              1,
                              2,
                              8,
                              12,
                              16,
                              255,
                              0x100,
                              0x108,
                              128,
                              260,
                              std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(),
                              int32_t(p.Vmc.size()),
                              int32_t(p.Vmc.size()) - 4,
                              int32_t(p.Vmc.size()) * 4};
    const auto pick = std::uniform_int_distribution<int>(0, 19)(rng);
    if (pick < int(std::size(values)))
        return values[pick];
    if (pick == 17)
        return p.Blocks[std::uniform_int_distribution<size_t>(0, p.Blocks.size() - 1)(rng)];
    return int32_t(rng());
}

void Mutate(std::mt19937 &rng, const TPristine &p, QByteArray &vmc, QByteArray &vmx)
{
    // Returns 0 when n is not positive, so a file truncated to nothing does not build a
    // distribution with a negative upper bound.
    auto below = [&](qsizetype n) { return n <= 0 ? 0 : std::uniform_int_distribution<qsizetype>(0, n - 1)(rng); };
    // A write that would not fit in four bytes of the current buffer is skipped. This happens
    // often after a truncation or with far-out offsets.
    auto setInt = [&](QByteArray &bytes, qsizetype pos, int32_t value) {
        if (pos >= 0 && pos + 4 <= bytes.size())
            SetLE32At(bytes, pos, value);
    };
    // Each iteration applies one to three changes. They stack, and later ones can land on bytes an
    // earlier truncation removed.
    const int changes = 1 + int(below(3));
    for (int i = 0; i < changes; ++i) {
        const int32_t block = p.Blocks[size_t(below(qsizetype(p.Blocks.size())))];
        // Draws 0 to 8. Cases 0 to 7 are handled one by one and 8 falls to the default.
        switch (below(9)) {
        case 0:
            // The new length is anywhere from 0 to the full size, so the whole file may be kept.
            vmc.truncate(below(vmc.size() + 1));
            break;
        case 1:
            vmx.truncate(below(vmx.size() + 1));
            break;
        case 2:
            if (!vmc.isEmpty())
                vmc[below(vmc.size())] = char(vmc[below(vmc.size())] ^ char(1 + below(255)));
            break;
        case 3: // a head word: ID, Flags, Size or Type, or a free-list word
            // Writes one of the four words at the block's offsets 0, 4, 8 or 12.
            setInt(vmc, block + 4 * below(4), Interesting(rng, p));
            break;
        case 4: // somewhere in a payload, often a list count
            // Writes one of the eight words from 16 to 44 bytes past the block start.
            setInt(vmc, block + 16 + 4 * below(8), Interesting(rng, p));
            break;
        case 5: // the header: Protected, FreeHead, the check length
            // Each branch is taken one time in three: the free head at 12, the word at 8 set to 0,
            // 1 or 2, or the byte at 20 set to 0 to 39.
            if (below(3) == 0)
                setInt(vmc, 12, Interesting(rng, p));
            else if (below(2) == 0)
                setInt(vmc, 8, int32_t(below(3)));
            else if (vmc.size() > 20)
                vmc[20] = char(below(40));
            break;
        case 6: // the index count or an offset
            // Half the time the count at 0 is hit. Otherwise an offset slot at 4 + 4k is hit,
            // where the last k may fall past the end and be skipped.
            setInt(vmx, below(2) == 0 ? 0 : 4 + 4 * below(vmx.size() / 4), Interesting(rng, p));
            break;
        case 7: // a free-list cycle: a block linking to itself or to the head
            // The link points to the block itself or to the original head, and the second word
            // claims 255 bytes. Either way a free-list walk loops.
            setInt(vmc, block, below(2) == 0 ? block : LE32At(p.Vmc, 12));
            setInt(vmc, block + 4, 255);
            break;
        default:
            if (!vmx.isEmpty())
                vmx[below(vmx.size())] = char(below(256));
            break;
        }
    }
}

// Stops at depth 64, at an id seen before, or past 10000 ids, so child lists damaged into loops or
// huge counts still end.
void Walk(TCatalog &catalog, int32_t id, QSet<int32_t> &seen, int depth)
{
    if (depth > 64 || seen.contains(id) || seen.size() > 10000)
        return;
    seen.insert(id);
    const int32_t type = catalog.GetRecType(id);
    // Only record types 1 and 4 are descended into. Any other type, or a failed group read, ends
    // the branch.
    if (type != 1 && type != 4)
        return;
    TGroup group;
    if (!catalog.ReadGroup(id, group))
        return;
    for (int32_t i = 0; i < group.Children.count(); ++i)
        Walk(catalog, group.GetChild(i), seen, depth + 1);
}

} // namespace

TEST_F(CatalogFuzzTest, DamagedFilesNeverCrashOrOverread)
{
    const TPristine catalogs[] = {Build("Plain", QByteArray()), Build("Locked", "fuzz pass")};
    // With a fixed seed, every run applies the same damage, so a failing iteration can be
    // repeated.
    std::mt19937 rng(20240611u);
    int opened = 0;
    int readable = 0;
    constexpr int kIterations = 4000;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const TPristine &p = catalogs[iteration % 2];
        // Damage is applied to fresh copies each iteration and never builds up across iterations.
        QByteArray vmc = p.Vmc;
        QByteArray vmx = p.Vmx;
        Mutate(rng, p, vmc, vmx);
        ASSERT_TRUE(WriteWholeFile(Vmc(p.Name), vmc));
        ASSERT_TRUE(WriteWholeFile(Vmx(p.Name), vmx));
        // The passphrase is reset and all recorded prompts and answers are cleared, so nothing
        // from the last iteration steers this open.
        Env.Main = p.Passphrase;
        Env.Remembered.clear();
        Env.Answers.clear();
        Env.Infos.clear();
        Env.Errors.clear();
        Env.Prompts.clear();

        TCatalog catalog(p.Name, false);
        // Refusing to open a damaged file is allowed. Only the files that do open are read.
        if (!catalog.Open())
            continue;
        ++opened;
        const qint64 length = vmc.size();
        const int32_t count = catalog.Index->Count();
        // Ids from -1 up to count + 1 include one invalid id below the range and two above it.
        for (int32_t id = -1; id <= count + 1; ++id) {
            TUrl url;
            TGroup group;
            TBaseRec base;
            // The result is ignored; the call only has to return without crashing.
            catalog.GetRecType(id);
            // The filter's view of a record equals what ReadUrl gives, or
            // there is none (enciphered or unreadable).
            TCatalog::TRecordView view;
            const bool viewed = catalog.ViewUrl(id, view);
            const auto text = [](const TCatalog::TTextView &v) { return QByteArray(v.Data, v.Size); };
            TIntegerList viewedIds;
            // Views last until the next read: copied first.
            const QByteArray viewedName = text(view.Name);
            const QByteArray viewedDescription = text(view.Description);
            const QByteArray viewedUrl = text(view.Url);
            if (viewed) {
                view.LoadKeywordIds(viewedIds);
                EXPECT_LE(qint64(view.Name.Size + view.Description.Size + view.Url.Size), length);
            }
            const bool read = catalog.ReadUrl(id, url);
            EXPECT_TRUE(!viewed || read) << iteration << " id " << id;
            if (viewed && read) {
                EXPECT_EQ(viewedName, url.Name);
                EXPECT_EQ(viewedDescription, url.Description);
                EXPECT_EQ(viewedUrl, url.Url);
                EXPECT_EQ(viewedIds, url.KeywordIds);
                EXPECT_EQ(view.RecType, url.RecType);
            }
            // A record that reads but has no view must be enciphered.
            EXPECT_TRUE(viewed || !read || (url.Flags & TBaseRec::FlagEnciphered)) << iteration << " id " << id;
            if (read) {
                ++readable;
                EXPECT_LE(url.Size, length);
                EXPECT_LE(url.Name.size() + url.Url.size() + url.Description.size() + url.Extra.size() +
                              url.KeywordIds.count() * 4,
                          length);
            }
            if (catalog.ReadGroup(id, group)) {
                EXPECT_LE(qint64(group.Children.count()) * 4, length);
            }
            catalog.ReadBaseRec(id, base);
        }
        QSet<int32_t> seen;
        Walk(catalog, 0, seen, 0);

        const int32_t end = catalog.AllocBlock(128);
        // A block from AllocBlock(128) must start no earlier than 260 and no later than the
        // damaged file's length.
        EXPECT_TRUE(end == -1 || (end >= 260 && end <= length)) << iteration << " " << end;
        // A random size from 0 to 4095 tries the allocator with zero and large requests.
        catalog.AllocBlock(int32_t(rng() % 4096));
        if (iteration % 8 == 0) {
            // Writing into a damaged file stays within bounds too.
            TUrl fresh;
            fresh.Name = "fresh";
            fresh.Url = "http://fresh.example/";
            catalog.WriteUrl(-1, fresh);
            // Frees the block of a random index entry, which may hold a damaged offset.
            if (count > 1)
                catalog.FreeBlock(catalog.Index->GetOffset(int32_t(rng() % uint32_t(count))));
            // After the writes, the record file has grown by at most 4096 bytes.
            EXPECT_LE(QFileInfo(Vmc(p.Name)).size(), length + 4096);
        }
    }
    RecordProperty("opened", opened);
    RecordProperty("readable", readable);
    // The damage was not so heavy that nothing could be read.
    EXPECT_GT(opened, kIterations / 4);
    EXPECT_GT(readable, kIterations);
}

// The commit itself: the order of the steps that make a change durable (the
// record file synced before the index file replaces the old one, the
// catalog's folder synced after that), what a power loss after each of
// those steps leaves, and the undo log's care for the bytes it must give
// back.
#include "CatalogStoreSupport.h"
#include "SafeWrite.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Reaches inside a catalog for the tests of its undo log.
class TCatalogTestAccess
{
public:
    // Writes into the record file inside one write operation, as the
    // store's own writes do, then one more write that fails: the operation
    // is taken back.
    static void WriteThenFail(TCatalog &catalog, const std::vector<std::pair<qint64, QByteArray>> &writes)
    {
        TCatalog::TWriteScope scope(catalog);
        for (const auto &[offset, bytes] : writes)
            EXPECT_TRUE(catalog.WriteAt(offset, bytes));
        TFaultPlan plan(1, false);
        EXPECT_FALSE(catalog.WriteAt(catalog.FileLength(), QByteArray(16, 'f')));
    }
};

namespace {

// The store's durability steps while it lives, and no dropped sync after.
struct TSyncSteps
{
    TSyncSteps() { SetSyncLog(&Steps); }
    ~TSyncSteps()
    {
        SetSyncLog(nullptr);
        SetSyncDrop(0);
    }
    TSyncSteps(const TSyncSteps &) = delete;
    TSyncSteps &operator=(const TSyncSteps &) = delete;
    std::vector<TSyncRecord> Steps;
};

struct TChange
{
    const char *Name;
    std::function<bool(TCatalog &)> Run;
};

class CatalogCommitTest : public CatalogStoreTest
{
protected:
    // A catalog with a folder of entries, another folder, keywords and a
    // free block.
    void BuildFixture()
    {
        {
            auto catalog = Make("Sync");
            F = catalog->AddGroup("Full", 0);
            G = catalog->AddGroup("Other", 0);
            for (int i = 0; i < 12; ++i)
                Entry = catalog->AddUrl("Entry " + QByteArray::number(i), "http://entry.example/", "", "alpha", F);
            const int32_t gone = catalog->AddUrl("Gone", "http://gone.example/", QByteArray(200, 'g'), "", G);
            ASSERT_TRUE(catalog->DeleteChild(G, gone));
        }
        Fixture = Files("Sync");
    }

    std::vector<TChange> Changes()
    {
        return {
            {"add a bookmark with a new keyword",
             [](TCatalog &c) { return c.AddUrl("New", "http://new.example/", "", "alpha, fresh", 0) > 0; }},
            {"move a folder", [this](TCatalog &c) { return c.MoveItem(F, 0, G); }},
            {"delete a folder", [this](TCatalog &c) { return c.DeleteChild(0, F); }},
            {"rename a bookmark", [this](TCatalog &c) { return c.RenameItem(Entry, "Renamed"); }},
            {"a batch of adds",
             [](TCatalog &c) {
                 c.BeginUpdate();
                 for (int i = 0; i < 5; ++i)
                     c.AddUrl("Batch", "http://batch.example/", "", "batch", 0);
                 return c.EndUpdate();
             }},
        };
    }

    // Runs a change on the fixture; the catalog's files after it.
    QList<QByteArray> RunChange(const TChange &change, std::vector<TSyncRecord> *steps = nullptr, int dropSync = 0,
                                int crashAt = 0)
    {
        PutFiles("Sync", Fixture);
        auto catalog = Make("Sync");
        TSyncSteps log;
        SetSyncDrop(dropSync);
        {
            std::optional<TFaultPlan> plan;
            if (crashAt > 0)
                plan.emplace(crashAt, true);
            const bool ok = change.Run(*catalog);
            EXPECT_TRUE(ok || crashAt > 0) << change.Name;
            catalog.reset();
        }
        if (steps)
            *steps = log.Steps;
        return Files("Sync");
    }

    // The catalog as the program shows it after opening these files: its
    // tree and its dictionary; empty with the problems of unsound files.
    QByteArray StateOf(const QList<QByteArray> &files, QString *problems)
    {
        PutFiles("Power", files);
        auto catalog = Make("Power");
        const CatalogFileCheck::TReport report = CatalogFileCheck::Check(ReadWholeFile(Vmc("Power")),
                                                                         ReadWholeFile(Vmx("Power")));
        if (!report.Sound() && problems)
            *problems += report.Text() + QLatin1Char('\n');
        return Outline(*catalog) + "--\n" + ReadWholeFile(Vmk("Power"));
    }

    // Cuts the power after each durability step of the change in turn (and
    // once it has returned). A file holds what its last sync made durable:
    // the record file as the change had written it when it was synced, the
    // index and dictionary files as replaced when their folder was synced
    // after the rename (either, between the rename and that sync). Every
    // such set of files must open sound as the state before the change or
    // after it, and once the change has returned, after it. The problems
    // found; dropSync skips that sync step, as code that forgot it would.
    QStringList PowerLossProblems(const TChange &change, int dropSync)
    {
        const QByteArray before = StateOf(Fixture, nullptr);
        std::vector<TSyncRecord> steps;
        const QList<QByteArray> finalFiles = RunChange(change, &steps, dropSync);
        QString ignored;
        const QByteArray after = StateOf(finalFiles, &ignored);
        // The record file when it was synced: the index file's replace
        // (the last write before it) dropped, everything before it done.
        QList<QByteArray> atSync;
        for (int crashAt = 1;; ++crashAt) {
            const QList<QByteArray> files = RunChange(change, nullptr, 0, crashAt);
            if (files[1] == finalFiles[1] || crashAt > 10000)
                break;
            atSync = files;
        }
        if (atSync.isEmpty())
            return {QStringLiteral("the index file was written before anything else")};

        const QString vmc = Vmc("Sync"), vmx = Vmx("Sync"), vmk = Vmk("Sync");
        const QString folder = FolderOfPath(vmx);
        QStringList problems;
        for (size_t cut = 0; cut <= steps.size(); ++cut) {
            bool recordSynced = false;
            int syncNumber = 0;
            // For the index and the dictionary: 0 not renamed, 1 renamed,
            // 2 renamed and the folder synced after.
            int indexState = 0;
            int keywordState = 0;
            for (size_t i = 0; i < cut; ++i) {
                const TSyncRecord &step = steps[i];
                const bool done = step.Step == TSyncStep::Rename || ++syncNumber != dropSync;
                if (!done)
                    continue;
                if (step.Step == TSyncStep::FileSync && step.Path == vmc)
                    recordSynced = true;
                if (step.Step == TSyncStep::Rename && step.Path == vmx)
                    indexState = 1;
                if (step.Step == TSyncStep::Rename && step.Path == vmk)
                    keywordState = 1;
                if (step.Step == TSyncStep::FolderSync && step.Path == folder) {
                    indexState = indexState ? 2 : 0;
                    keywordState = keywordState ? 2 : 0;
                }
            }
            const auto versions = [](int state, const QByteArray &old, const QByteArray &now) {
                return state == 0 ? QList<QByteArray>{old} : state == 2 ? QList<QByteArray>{now} : QList<QByteArray>{old, now};
            };
            const QByteArray record = recordSynced ? atSync[0] : Fixture[0];
            for (const QByteArray &index : versions(indexState, Fixture[1], finalFiles[1])) {
                for (const QByteArray &keywords : versions(keywordState, Fixture[2], finalFiles[2])) {
                    QString unsound;
                    const QByteArray state = StateOf({record, index, keywords}, &unsound);
                    const QString where = QStringLiteral("power lost after step %1 of %2: ").arg(cut).arg(steps.size());
                    if (!unsound.isEmpty())
                        problems << where + unsound;
                    const bool isAfter = state == after;
                    // The dictionary may keep new keywords without the rest.
                    const bool isBefore = state.left(state.indexOf("--\n")) == before.left(before.indexOf("--\n"));
                    if (cut == steps.size() ? !isAfter : !(isAfter || isBefore))
                        problems << where + QString::fromUtf8(state);
                }
            }
        }
        return problems;
    }

    int32_t F = -1, G = -1, Entry = -1;
    QList<QByteArray> Fixture;
};

// A change reaches the disk in this order: its records (and the dictionary,
// replaced with its folder synced), then a sync of the record file, then the
// index file's replace, the one commit point, and a sync of the catalog's
// folder, so that the replace itself survives a power loss.
TEST_F(CatalogCommitTest, TheRecordFileIsSyncedBeforeTheIndexIsReplacedAndTheFolderAfter)
{
    BuildFixture();
    for (const TChange &change : Changes()) {
        SCOPED_TRACE(change.Name);
        std::vector<TSyncRecord> steps;
        RunChange(change, &steps);
        const auto find = [&](TSyncStep step, const QString &path, size_t from, bool last = false) {
            size_t found = steps.size();
            for (size_t i = from; i < steps.size(); ++i)
                if (steps[i].Step == step && steps[i].Path == path) {
                    found = i;
                    if (!last)
                        break;
                }
            return found;
        };
        const QString folder = FolderOfPath(Vmx("Sync"));
        const size_t rename = find(TSyncStep::Rename, Vmx("Sync"), 0);
        ASSERT_LT(rename, steps.size()) << "the index file was not replaced";
        EXPECT_EQ(find(TSyncStep::Rename, Vmx("Sync"), rename + 1), steps.size()) << "replaced twice";
        // The last sync of the record file before the replace, and no
        // replace of the index before it.
        const size_t sync = find(TSyncStep::FileSync, Vmc("Sync"), 0, true);
        EXPECT_LT(sync, rename);
        EXPECT_LT(find(TSyncStep::FolderSync, folder, rename), steps.size());
        const size_t keywords = find(TSyncStep::Rename, Vmk("Sync"), 0);
        if (keywords < steps.size()) {
            EXPECT_LT(keywords, rename);
            EXPECT_LT(find(TSyncStep::FolderSync, folder, keywords), rename);
        }
    }
}

TEST_F(CatalogCommitTest, APowerLossAfterAnyStepLeavesTheStateBeforeOrAfterAndKeepsWhatReturned)
{
    BuildFixture();
    for (const TChange &change : Changes()) {
        SCOPED_TRACE(change.Name);
        const QStringList problems = PowerLossProblems(change, 0);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
}

// A sync the code forgot (the seam skips it and reports success) is caught
// by the power-loss check above: without the record file's sync the new
// index names records the disk may not hold; without the folder's sync a
// change that returned may be gone.
TEST_F(CatalogCommitTest, ADroppedSyncIsCaught)
{
    BuildFixture();
    const TChange change = Changes().front();
    std::vector<TSyncRecord> steps;
    RunChange(change, &steps);
    int syncNumber = 0;
    int recordSync = 0;
    int folderSyncAfterCommit = 0;
    bool renamed = false;
    for (const TSyncRecord &step : steps) {
        if (step.Step == TSyncStep::Rename) {
            renamed = renamed || step.Path == Vmx("Sync");
            continue;
        }
        ++syncNumber;
        if (step.Step == TSyncStep::FileSync && step.Path == Vmc("Sync"))
            recordSync = syncNumber;
        if (step.Step == TSyncStep::FolderSync && renamed && !folderSyncAfterCommit)
            folderSyncAfterCommit = syncNumber;
    }
    ASSERT_GT(recordSync, 0);
    ASSERT_GT(folderSyncAfterCommit, 0);
    for (const int dropped : {recordSync, folderSyncAfterCommit}) {
        SCOPED_TRACE("sync step " + std::to_string(dropped) + " dropped");
        EXPECT_FALSE(PowerLossProblems(change, dropped).isEmpty());
    }
}

// A power loss may keep the header's new list head without the words of the
// block it names, or cut a list short: the next open mends the list (it
// ends where it broke off) and gives back every stretch that no record and
// no free block holds; the tree is untouched.
// A sync that fails (EIO) at any step of a change fails the change: it
// never answers "done" for what a power loss could still undo, and the
// catalog reads as it was before.
TEST_F(CatalogCommitTest, AFailedSyncFailsTheChange)
{
    BuildFixture();
    const QByteArray before = StateOf(Fixture, nullptr);
    for (const TChange &change : Changes()) {
        SCOPED_TRACE(change.Name);
        std::vector<TSyncRecord> steps;
        RunChange(change, &steps);
        const int syncs = int(std::count_if(steps.begin(), steps.end(),
                                            [](const TSyncRecord &r) { return r.Step != TSyncStep::Rename; }));
        ASSERT_GT(syncs, 0);
        for (int failing = 1; failing <= syncs; ++failing) {
            SCOPED_TRACE("sync step " + std::to_string(failing) + " fails");
            PutFiles("Sync", Fixture);
            bool done = true;
            {
                auto catalog = Make("Sync");
                SetSyncFailure(failing);
                done = change.Run(*catalog);
                SetSyncFailure(0);
            }
            EXPECT_FALSE(done);
            QString problems;
            EXPECT_EQ(QString::fromUtf8(StateOf(Files("Sync"), &problems)), QString::fromUtf8(before));
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems);
        }
    }
}

TEST_F(CatalogCommitTest, AnOpenMendsAFreeListThatBreaksOff)
{
    BuildFixture();
    QByteArray tree;
    QSet<int32_t> freed;
    {
        auto catalog = Make("Sync");
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(catalog->DeleteChild(F, catalog->GetChild(F, 0)));
        tree = Outline(*catalog);
        for (const auto &block : ExpectSoundFiles("Sync", "after the deletes").Free)
            freed.insert(block.first);
    }
    ASSERT_GE(freed.size(), 6);
    const QList<QByteArray> files = Files("Sync");
    const CatalogFileCheck::TReport sound = CatalogFileCheck::Check(files[0], files[1]);
    const struct
    {
        const char *What;
        int Damaged; // which block of the list, from its head
        qsizetype At; // in the block: its next (0) or its marker (4)
        int32_t Value;
    } cases[] = {
        {"the head not marked free", 0, 4, 77},
        {"a block in the middle not marked free", 2, 4, 0},
        {"a loop", 3, 0, 0},
        {"a next outside the file", 1, 0, 1 << 30},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.What);
        QList<QByteArray> damaged = files;
        const int32_t loopTo = sound.Free[0].first;
        SetLE32At(damaged[0], sound.Free[test.Damaged].first + test.At, test.At == 0 && test.Value == 0 ? loopTo : test.Value);
        PutFiles("Sync", damaged);
        {
            auto catalog = Make("Sync");
            EXPECT_EQ(Outline(*catalog), tree);
        }
        const CatalogFileCheck::TReport mended = ExpectSoundFiles("Sync", "after the open");
        EXPECT_EQ(mended.Unaccounted, 0);
        EXPECT_EQ(mended.NeededLength, ReadWholeFile(Vmc("Sync")).size());
        // Each block freed before lies in a free block again (lost ones
        // side by side come back as one) or was cut off with the file's end.
        const qint64 length = ReadWholeFile(Vmc("Sync")).size();
        for (const int32_t block : freed)
            EXPECT_TRUE(block >= length || std::any_of(mended.Free.cbegin(), mended.Free.cend(), [block](const auto &free) {
                            return free.first <= block && block < free.first + free.second;
                        })) << block;
    }
}

// A write that starts before the record file's length at the start of the
// operation and ends after it keeps the bytes before that length for the
// undo, which gives them back and cuts off the rest; also when the file
// grew first.
TEST_F(CatalogCommitTest, AWriteAcrossTheOldEndOfTheFileIsTakenBackWhole)
{
    auto catalog = Make("Edge");
    AddBookmark(*catalog, "Last", "http://last.example/");
    const QList<QByteArray> before = Files("Edge");
    const qint64 end = before[0].size();
    const struct
    {
        const char *What;
        std::vector<std::pair<qint64, QByteArray>> Writes;
    } cases[] = {
        {"across the end", {{end - 50, QByteArray(100, 'x')}}},
        {"across the old end of a grown file", {{end, QByteArray(64, 'a')}, {end - 40, QByteArray(200, 'y')}}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.What);
        Env.Errors.clear();
        TCatalogTestAccess::WriteThenFail(*catalog, test.Writes);
        EXPECT_EQ(Env.Errors.size(), 1);
        EXPECT_EQ(Files("Edge"), before);
    }
    TUrl url;
    EXPECT_TRUE(catalog->ReadUrl(1, url));
    EXPECT_EQ(url.Name, "Last");
}

} // namespace

namespace {

using CatalogFreeBlockTest = CatalogStoreTest;

// A free block a few bytes larger than the record placed in it (a block
// the open gave back can have any size) leaves a stretch too small for a
// free block's list words in front of the next record. The record file's
// header carries no mark once that change is committed (it took a block
// and freed none); an open that finds the mark set later must leave the
// small stretch alone: every record reads back as it was.
TEST_F(CatalogFreeBlockTest, ARecordInABlockAFewBytesLargerSurvivesTheMendingOpen)
{
    int32_t freed = 0;
    int32_t size = 0;
    int32_t next = -1;
    TUrl taken;
    {
        auto catalog = Make("Few");
        const int32_t a = AddBookmark(*catalog, QByteArray(100, 'a'), "http://a.example/");
        const int32_t b = AddBookmark(*catalog, QByteArray(100, 'b'), "http://b.example/");
        AddBookmark(*catalog, "C", "http://c.example/");
        // The block of a or b with a record right behind it.
        const QByteArray vmc = ReadWholeFile(Vmc("Few"));
        for (const int32_t id : {a, b}) {
            const int32_t offset = catalog->Index->GetOffset(id);
            const int32_t end = offset + LE32At(vmc, offset + 8);
            for (int32_t other = 0; other < catalog->Index->Count() && next < 0; ++other)
                if (catalog->Index->GetOffset(other) == end) {
                    next = other;
                    freed = offset;
                    ASSERT_TRUE(catalog->ReadUrl(id, taken));
                    TGroup root;
                    ASSERT_TRUE(catalog->ReadGroup(0, root));
                    root.Children.Remove(id);
                    ASSERT_EQ(catalog->WriteGroup(0, root), 0);
                    DeleteRecord(*catalog, id);
                }
        }
    }
    ASSERT_GT(next, 0) << "no record lies right behind another";
    // The free block is made 5 bytes larger than the record to come: the
    // next record moves up to its new end.
    QList<QByteArray> files = Files("Few");
    size = LE32At(files[0], freed + 8);
    const int32_t recordSize = size - 32;
    const int32_t blockSize = recordSize + 5;
    const int32_t nextOffset = LE32At(files[1], 4 + 4 * next);
    const int32_t nextSize = LE32At(files[0], nextOffset + 8);
    files[0].replace(freed + blockSize, nextSize, files[0].mid(nextOffset, nextSize));
    SetLE32At(files[0], freed + 8, blockSize);
    SetLE32At(files[1], 4 + 4 * next, freed + blockSize);
    PutFiles("Few", files);
    QByteArray tree;
    {
        auto catalog = Make("Few");
        ASSERT_EQ(catalog->Header.FreeHead, freed);
        TUrl smaller = taken;
        smaller.Name.chop(32);
        // A batch that takes the block and frees none.
        catalog->BeginUpdate();
        const int32_t id = catalog->WriteUrl(-1, smaller);
        ASSERT_TRUE(catalog->EndUpdate());
        ASSERT_GT(id, 0);
        ASSERT_EQ(catalog->Index->GetOffset(id), freed);
        const QByteArray vmc = ReadWholeFile(Vmc("Few"));
        ASSERT_EQ(LE32At(vmc, freed + 8), recordSize);
        EXPECT_EQ(LE32At(vmc, 16), 0) << "the change mark stayed set";
        LinkChild(*catalog, 0, id);
        tree = Outline(*catalog);
    }
    files = Files("Few");
    // A crash leaves the mark set: the next open mends.
    SetLE32At(files[0], 16, 1);
    PutFiles("Few", files);
    {
        auto catalog = Make("Few");
        EXPECT_EQ(Outline(*catalog), tree);
        TBaseRec rec;
        EXPECT_TRUE(catalog->ReadBaseRec(next, rec));
    }
    auto reopened = Make("Few");
    EXPECT_EQ(Outline(*reopened), tree);
    ExpectSoundFiles("Few", "after the mending open");
}


// A folder's block: its own size up to 1 KiB, beyond the next of a series
// that grows by an eighth (rounded to 32 bytes), so that a folder moving
// between two blocks leaves little unused and a growing one few blocks.
TEST(FolderBlockSize, GrowsByAnEighth)
{
    for (const int32_t size : {1, 128, 1000, 1024})
        EXPECT_EQ(TCatalogCommit::FolderBlockSize(size), size);
    int32_t previous = 1024;
    for (int32_t size = 1025; size < 4 << 20; size += size / 7 + 1) {
        SCOPED_TRACE(size);
        const int32_t block = TCatalogCommit::FolderBlockSize(size);
        EXPECT_GE(block, size);
        EXPECT_LE(block, size + size / 8 + 32);
        EXPECT_EQ(block % 32, 0);
        EXPECT_GE(block, previous);
        previous = block;
        // One past a block's size takes the next of the series, an eighth on.
        const int32_t following = TCatalogCommit::FolderBlockSize(block + 1);
        EXPECT_GT(following, block);
        EXPECT_LE(following, block + block / 8 + 32);
    }
}


// Freeing the blocks a commit replaced can fail (a write refused): the
// commit stands, the blocks lie on no list and the change mark stays set.
// The next commit gives them back before it clears the mark, so no block
// is lost for good.
TEST_F(CatalogCommitTest, BlocksAFailedFreeingLeftOnNoListComeBackWithTheNextCommit)
{
    BuildFixture();
    const auto secondChange = [this](TCatalog &c) { return c.RenameItem(Entry, "Renamed"); };
    qint64 unaccounted = -1;
    {
        PutFiles("Sync", Fixture);
        auto catalog = Make("Sync");
        ASSERT_TRUE(catalog->DeleteChild(0, G));
        ASSERT_TRUE(secondChange(*catalog));
    }
    unaccounted = ExpectSoundFiles("Sync", "without a fault").Unaccounted;
    bool tried = false;
    for (int failAt = 1; failAt < 200; ++failAt) {
        PutFiles("Sync", Fixture);
        auto catalog = Make("Sync");
        {
            TFaultPlan plan(failAt, false);
            if (!catalog->DeleteChild(0, G))
                continue; // the commit itself failed
        }
        if (LE32At(ReadWholeFile(Vmc("Sync")), 16) == 0)
            break; // past the freeing: nothing failed
        tried = true;
        SCOPED_TRACE(failAt);
        ASSERT_TRUE(secondChange(*catalog));
        EXPECT_EQ(LE32At(ReadWholeFile(Vmc("Sync")), 16), 0);
        catalog.reset();
        const CatalogFileCheck::TReport report = ExpectSoundFiles("Sync", "after the next commit");
        EXPECT_LE(report.Unaccounted, unaccounted);
    }
    EXPECT_TRUE(tried) << "no write of the freeing was found";
}

} // namespace

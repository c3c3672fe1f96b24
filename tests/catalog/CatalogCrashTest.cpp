// Crashes and failed writes in the middle of tree operations. Every write
// of the store passes the fault seam: the tests stop the program's writes
// at each write point in turn (a crash) or fail one write (a full disk),
// then reopen the catalog and check that it opens, that no folder lists an
// id outside the index or an id another folder lists, that every operation
// that finished is in the tree, and that a failed operation left the three
// files exactly as they were.
#include "CatalogStoreSupport.h"
#include "SafeWrite.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using TCheck = std::function<void(TCatalog &main, TCatalog &other)>;

struct TOperation
{
    const char *Name;
    // Runs the operation; on success it may leave a check of its effect.
    std::function<bool(TCatalog &main, TCatalog &other, TCheck &check)> Run;
};

class CatalogCrashTest : public CatalogStoreTest
{
protected:
    QString Vmk(const QString &name) const { return Env.Private + name + QStringLiteral(".vmk"); }

    QList<QByteArray> Files(const QString &name) const
    {
        return {ReadWholeFile(Vmc(name)), ReadWholeFile(Vmx(name)), ReadWholeFile(Vmk(name))};
    }

    void PutFiles(const QString &name, const QList<QByteArray> &files)
    {
        ASSERT_TRUE(WriteWholeFile(Vmc(name), files[0]));
        ASSERT_TRUE(WriteWholeFile(Vmx(name), files[1]));
        ASSERT_TRUE(WriteWholeFile(Vmk(name), files[2]));
    }

    static bool Lists(TCatalog &catalog, int32_t folder, int32_t id)
    {
        TGroup group;
        return catalog.ReadGroup(folder, group) && group.Children.IndexOf(id) >= 0;
    }

    static QByteArray NameOf(TCatalog &catalog, int32_t id)
    {
        TBaseRec rec;
        return catalog.ReadBaseRec(id, rec) ? rec.Name : QByteArray("<unreadable>");
    }

    // The catalog's tree is sound: the root is a folder, and every folder of
    // the index lists only ids the index holds (with a record, unless
    // deleted ids are allowed), each in one place only.
    static void ExpectSound(TCatalog &catalog, bool deletedAllowed, const char *what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(catalog.Index);
        const int32_t count = catalog.Index->Count();
        const int32_t rootType = catalog.GetRecType(0);
        EXPECT_TRUE(rootType == 4 || rootType == 1);
        QHash<int32_t, int32_t> listedBy;
        for (int32_t id = 0; id < count; ++id) {
            const int32_t type = catalog.GetRecType(id);
            if (type != 1 && type != 4)
                continue;
            TGroup folder;
            ASSERT_TRUE(catalog.ReadGroup(id, folder)) << "folder " << id;
            for (int32_t i = 0; i < folder.Children.count(); ++i) {
                const int32_t child = folder.Children.Get(i);
                EXPECT_TRUE(child > 0 && child < count) << "folder " << id << " lists " << child;
                if (!deletedAllowed) {
                    EXPECT_NE(catalog.GetRecType(child), 0) << "folder " << id << " lists " << child;
                }
                EXPECT_FALSE(listedBy.contains(child))
                    << child << " is listed by " << listedBy.value(child) << " and by " << id;
                listedBy.insert(child, id);
            }
        }
    }

    // A catalog with folders, bookmarks with keywords, nested folders and a
    // free block; and a second, small one as the target of copies.
    void BuildFixture()
    {
        {
            auto main = Make("Main");
            A = main->AddGroup("Folder A", 0);
            B = main->AddGroup("Folder B", 0);
            C = main->AddGroup("Folder C", 0);
            D = main->AddGroup("Folder D", 0);
            A1 = main->AddGroup("Folder A1", A);
            Bm1 = main->AddUrl("First", "http://first.example/", "the first", "alpha, beta", A);
            Bm2 = main->AddUrl("Second", "http://second.example/", "the second", "beta", A);
            Bm3 = main->AddUrl("Third", "http://third.example/", "inside A1", "gamma", A1);
            main->AddUrl("Fourth", "http://fourth.example/", "in B", "", B);
            main->AddUrl("Fifth", "http://fifth.example/", "in C", "alpha", C);
            const int32_t gone = main->AddUrl("Gone", "http://gone.example/", QByteArray(300, 'g'), "", C);
            ASSERT_TRUE(main->DeleteChild(C, gone));
            const int32_t d1 = main->AddGroup("Folder D1", D);
            main->AddUrl("Sixth", "http://sixth.example/", "in D", "delta", D);
            main->AddUrl("Seventh", "http://seventh.example/", "in D1", "", d1);
            auto other = Make("Other");
            other->AddUrl("Elsewhere", "http://elsewhere.example/", "", "omega", 0);
        }
        MainFiles = Files("Main");
        OtherFiles = Files("Other");
        ASSERT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
    }

    void RestoreFixture()
    {
        PutFiles("Main", MainFiles);
        PutFiles("Other", OtherFiles);
        Env.Errors.clear();
    }

    // Every tree operation, with what a finished one must leave behind.
    std::vector<TOperation> Operations()
    {
        std::vector<TOperation> ops;
        ops.push_back({"AddGroup", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           const int32_t id = m.AddGroup("Added folder", A);
                           check = [this, id](TCatalog &c, TCatalog &) {
                               EXPECT_TRUE(Lists(c, A, id));
                               EXPECT_EQ(NameOf(c, id), "Added folder");
                           };
                           return id > 0;
                       }});
        ops.push_back({"AddUrl with a new keyword", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           const int32_t id =
                               m.AddUrl("Added", "http://added.example/", "new one", "beta, brand new", B);
                           check = [this, id](TCatalog &c, TCatalog &) {
                               EXPECT_TRUE(Lists(c, B, id));
                               TBaseRec rec;
                               ASSERT_TRUE(c.ReadBaseRec(id, rec));
                               QByteArray text;
                               c.GetKeywordText(rec.KeywordIds, text);
                               EXPECT_EQ(text, "beta, brand new");
                           };
                           return id > 0;
                       }});
        ops.push_back({"MoveItem", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           check = [this](TCatalog &c, TCatalog &) {
                               EXPECT_TRUE(Lists(c, C, Bm1));
                               EXPECT_FALSE(Lists(c, A, Bm1));
                           };
                           return m.MoveItem(Bm1, A, C);
                       }});
        ops.push_back({"CopyItem of a folder", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           const int32_t id = m.CopyItem(A1, B);
                           check = [this, id](TCatalog &c, TCatalog &) {
                               EXPECT_TRUE(Lists(c, B, id));
                               EXPECT_EQ(c.ChildCount(id), 1);
                           };
                           return id > 0;
                       }});
        ops.push_back({"CopyItem into another catalog", [this](TCatalog &m, TCatalog &o, TCheck &check) {
                           const int32_t id = m.CopyItem(A, 0, &o);
                           check = [id](TCatalog &, TCatalog &c) {
                               EXPECT_TRUE(Lists(c, 0, id));
                               EXPECT_EQ(NameOf(c, id), "Folder A");
                           };
                           return id > 0;
                       }});
        ops.push_back({"RenameItem that moves the record", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           const QByteArray name(300, 'n');
                           check = [this, name](TCatalog &c, TCatalog &) {
                               EXPECT_EQ(NameOf(c, Bm3), name);
                               EXPECT_TRUE(Lists(c, A1, Bm3));
                           };
                           return m.RenameItem(Bm3, name);
                       }});
        ops.push_back({"DeleteChild of a folder", [this](TCatalog &m, TCatalog &, TCheck &check) {
                           check = [this](TCatalog &c, TCatalog &) {
                               EXPECT_FALSE(Lists(c, 0, D));
                               EXPECT_EQ(c.Index->GetOffset(D), 0);
                           };
                           return m.DeleteChild(0, D);
                       }});
        // Enough folders for the root to outgrow its block.
        for (int i = 0; i < 9; ++i) {
            ops.push_back({"AddGroup to the root", [this, i](TCatalog &m, TCatalog &, TCheck &check) {
                               const QByteArray name = "Root " + QByteArray::number(i);
                               const int32_t id = m.AddGroup(name, 0);
                               check = [id, name](TCatalog &c, TCatalog &) {
                                   EXPECT_TRUE(Lists(c, 0, id));
                                   EXPECT_EQ(NameOf(c, id), name);
                               };
                               return id > 0;
                           }});
        }
        return ops;
    }

    int32_t A = -1, B = -1, C = -1, D = -1, A1 = -1, Bm1 = -1, Bm2 = -1, Bm3 = -1;
    QList<QByteArray> MainFiles;
    QList<QByteArray> OtherFiles;
};

TEST_F(CatalogCrashTest, ACrashAtAnyWriteLeavesASoundCatalogWithEveryFinishedOperation)
{
    BuildFixture();
    int points = 0;
    for (int crashAt = 1;; ++crashAt) {
        RestoreFixture();
        std::vector<TCheck> finished;
        bool crashed = false;
        {
            auto main = Make("Main");
            auto other = Make("Other");
            TFaultPlan plan(crashAt, true);
            for (const TOperation &op : Operations()) {
                TCheck check;
                const bool ok = op.Run(*main, *other, check);
                if (WriteCrashHappened()) {
                    crashed = true;
                    break;
                }
                ASSERT_TRUE(ok) << op.Name << " failed without a fault";
                finished.push_back(check);
            }
        }
        if (!crashed)
            break;
        ++points;
        SCOPED_TRACE("crash at write " + std::to_string(crashAt));
        auto main = Make("Main");
        auto other = Make("Other");
        ASSERT_FALSE(main->IsReadOnly());
        ExpectSound(*main, false, "main catalog");
        ExpectSound(*other, false, "other catalog");
        for (const TCheck &check : finished)
            check(*main, *other);
        // New ids after the crash never land in a folder twice.
        EXPECT_GT(main->AddGroup("After the crash", A), 0);
        EXPECT_GT(main->AddUrl("After", "http://after.example/", "", "", B), 0);
        ExpectSound(*main, false, "after more adds");
        if (HasFatalFailure() || HasFailure())
            return;
    }
    EXPECT_GT(points, 60); // every operation was cut at each of its writes
}

TEST_F(CatalogCrashTest, AFailedWriteReportsTheReasonAndLeavesTheFilesAsTheyWere)
{
    BuildFixture();
    const std::vector<TOperation> ops = Operations();
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const TOperation &op : ops) {
        int failures = 0;
        for (int failAt = 1;; ++failAt) {
            RestoreFixture();
            SCOPED_TRACE(std::string(op.Name) + ", write " + std::to_string(failAt) + " fails");
            bool ok = false;
            int writes = 0;
            {
                auto main = Make("Main");
                auto other = Make("Other");
                {
                    TFaultPlan plan(failAt, false);
                    TCheck check;
                    ok = op.Run(*main, *other, check);
                    writes = WriteFaultCount();
                }
                if (ok) {
                    // Only an operation whose writes all came before the
                    // failing one may succeed.
                    EXPECT_LT(writes, failAt);
                    break;
                }
                ++failures;
                ASSERT_EQ(Env.Errors.size(), 1);
                EXPECT_TRUE(Env.Errors[0].contains(reason)) << Env.Errors[0].toStdString();
                EXPECT_EQ(Files("Main"), MainFiles);
                EXPECT_EQ(Files("Other"), OtherFiles);
                // The catalog in memory still matches its files.
                EXPECT_GT(main->AddGroup("Afterwards", 0), 0);
                EXPECT_GT(other->AddGroup("Afterwards", 0), 0);
            }
            auto main = Make("Main");
            auto other = Make("Other");
            ExpectSound(*main, false, "main catalog");
            ExpectSound(*other, false, "other catalog");
            EXPECT_EQ(NameOf(*main, main->GetChild(0, main->ChildCount(0) - 1)), "Afterwards");
            if (HasFailure())
                return;
        }
        EXPECT_GT(failures, 0) << op.Name;
    }
}

TEST_F(CatalogCrashTest, AFullDiskKeepsTheSystemReasonAndCutsWhatWasAppended)
{
    int32_t folder = -1;
    QList<QByteArray> before;
    {
        auto catalog = Make("Full");
        folder = catalog->AddGroup("Folder", 0);
        before = Files("Full");
        TFileSizeLimit limit(rlim_t(before[0].size() + 1000));
        EXPECT_EQ(catalog->AddGroup(QByteArray(3000, 'x'), folder), -1);
        ASSERT_EQ(Env.Errors.size(), 1);
        EXPECT_TRUE(Env.Errors[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << Env.Errors[0].toStdString();
        EXPECT_EQ(Files("Full"), before);
        // A small one still fits, under the folder that the failed add named.
        EXPECT_GT(catalog->AddGroup("small", folder), 0);
    }
    auto catalog = Make("Full");
    ExpectSound(*catalog, false, "after the full disk");
    EXPECT_EQ(catalog->ChildCount(folder), 1);
    EXPECT_GT(catalog->AddGroup("at the root", 0), 0);
    ExpectSound(*catalog, false, "after one more add");
}

// ---------------------------------------------------------------- batches

// Adds of an import: folders under folders, bookmarks with old and new
// keywords, into folders from before the batch (the root grows out of its
// block) and into new ones.
void AddLikeAnImport(TCatalog &catalog, int32_t existingFolder)
{
    for (int f = 0; f < 3; ++f) {
        const int32_t folder = catalog.AddGroup("Imported " + QByteArray::number(f), f == 1 ? existingFolder : 0);
        const int32_t sub = catalog.AddGroup("Sub", folder);
        for (int i = 0; i < 12; ++i) {
            const QByteArray n = QByteArray::number(f * 100 + i);
            catalog.AddUrl("Bookmark " + n, "http://import.example/" + n, "imported " + n,
                           i % 3 ? "beta, kw" + QByteArray::number(i % 4) : "", i % 2 ? folder : sub);
        }
        catalog.AddUrl("Top " + QByteArray::number(f), "http://top.example/", "", "", existingFolder);
    }
}

// The batch of the tests below: an import's adds, and changes of entries
// from before it (a longer name moves a record to a new block, a move, a
// delete), so that records the saved index names are replaced.
void RunBatch(TCatalog &catalog, int32_t existingFolder, int32_t renamed, int32_t moved, int32_t from,
              int32_t deletedFolder)
{
    AddLikeAnImport(catalog, existingFolder);
    catalog.RenameItem(renamed, QByteArray(200, 'r'));
    catalog.MoveItem(moved, from, existingFolder);
    // Folders the batch changed or made, then deleted in it.
    catalog.AddUrl("Doomed", "http://doomed.example/", "", "", deletedFolder);
    const int32_t shortLived = catalog.AddGroup("Short-lived", deletedFolder);
    catalog.AddUrl("Doomed too", "http://doomed.example/", "", "", shortLived);
    catalog.DeleteChild(0, deletedFolder);
}

// Every record the index holds lies in the tree.
void ExpectNoStrays(TCatalog &catalog)
{
    std::vector<int32_t> pending{0};
    QSet<int32_t> reached{0};
    while (!pending.empty()) {
        TGroup folder;
        const int32_t id = pending.back();
        pending.pop_back();
        const int32_t type = catalog.GetRecType(id);
        if ((type != 1 && type != 4) || !catalog.ReadGroup(id, folder))
            continue;
        for (int32_t i = 0; i < folder.Children.count(); ++i)
            if (!reached.contains(folder.Children.Get(i))) {
                reached.insert(folder.Children.Get(i));
                pending.push_back(folder.Children.Get(i));
            }
    }
    for (int32_t id = 0; id < catalog.Index->Count(); ++id)
        EXPECT_TRUE(catalog.Index->GetOffset(id) == 0 || reached.contains(id)) << "record " << id << " lies in no folder";
}

// Everything the tree shows, entry by entry, depth first.
QByteArray Outline(TCatalog &catalog)
{
    QByteArray text;
    std::vector<std::pair<int32_t, int>> pending{{0, 0}};
    while (!pending.empty()) {
        const auto [id, depth] = pending.back();
        pending.pop_back();
        TUrl url;
        TGroup group;
        const int32_t type = catalog.GetRecType(id);
        const bool folder = type == 1 || type == 4;
        TBaseRec &rec = folder ? static_cast<TBaseRec &>(group) : url;
        if (!(folder ? catalog.ReadGroup(id, group) : catalog.ReadUrl(id, url))) {
            text += QByteArray(depth, ' ') + "<unreadable " + QByteArray::number(id) + ">\n";
            continue;
        }
        QByteArray keywords;
        catalog.GetKeywordText(rec.KeywordIds, keywords);
        text += QByteArray(depth, ' ') + rec.Name + " | " + url.Url + " | " + rec.Description + " | " + keywords + "\n";
        for (int32_t i = group.Children.count() - 1; folder && i >= 0; --i)
            pending.push_back({group.Children.Get(i), depth + 1});
    }
    return text;
}

TEST_F(CatalogCrashTest, ABatchEndsWithTheSameTreeAsSingleChanges)
{
    BuildFixture();
    const QString names[] = {QStringLiteral("Main"), QStringLiteral("Batch")};
    PutFiles("Batch", MainFiles);
    QByteArray outlines[2];
    for (int n = 0; n < 2; ++n) {
        auto catalog = Make(names[n]);
        const bool batch = n == 1;
        if (batch) {
            catalog->BeginUpdate();
            catalog->BeginUpdate(); // nests
        }
        RunBatch(*catalog, B, A, Bm2, A, D);
        if (batch) {
            // Inside the batch the catalog reads as changed already.
            EXPECT_EQ(Outline(*catalog), outlines[0]);
            EXPECT_TRUE(catalog->EndUpdate());
            EXPECT_TRUE(catalog->InUpdate());
            // The index and the dictionary change only when the outer
            // batch ends; new records lie where the saved index names none.
            EXPECT_EQ(Files("Batch").mid(1), MainFiles.mid(1));
            EXPECT_TRUE(catalog->EndUpdate());
            EXPECT_FALSE(catalog->InUpdate());
        } else {
            outlines[0] = Outline(*catalog);
        }
    }
    EXPECT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
    auto batched = Make("Batch");
    ExpectSound(*batched, false, "after the batch");
    ExpectNoStrays(*batched);
    outlines[1] = Outline(*batched);
    EXPECT_EQ(outlines[1], outlines[0]);
    EXPECT_TRUE(outlines[0].contains("Imported 2") && outlines[0].contains(QByteArray(200, 'r')));
    EXPECT_FALSE(outlines[0].contains("Folder D"));
}

// Kills the batch at every write: the catalog then opens sound with all of
// the batch or none of it, and everything from before intact.
TEST_F(CatalogCrashTest, ACrashAnywhereInABatchLeavesAllOfItOrNone)
{
    BuildFixture();
    QByteArray before;
    QByteArray after;
    {
        auto main = Make("Main");
        before = Outline(*main);
        main->BeginUpdate();
        RunBatch(*main, B, A, Bm2, A, D);
        ASSERT_TRUE(main->EndUpdate());
        after = Outline(*main);
    }
    ASSERT_NE(before, after);
    int points = 0;
    int whole = 0;
    for (int crashAt = 1;; ++crashAt) {
        RestoreFixture();
        bool crashed = false;
        {
            auto main = Make("Main");
            TFaultPlan plan(crashAt, true);
            main->BeginUpdate();
            RunBatch(*main, B, A, Bm2, A, D);
            main->EndUpdate();
            crashed = WriteCrashHappened();
        }
        if (!crashed)
            break;
        ++points;
        SCOPED_TRACE("crash at write " + std::to_string(crashAt));
        auto main = Make("Main");
        ASSERT_FALSE(main->IsReadOnly());
        ExpectSound(*main, false, "after the crash");
        const QByteArray outline = Outline(*main);
        EXPECT_TRUE(outline == before || outline == after) << outline.toStdString();
        whole += outline == after;
        for (int i = 0; i < 3; ++i)
            EXPECT_GT(main->AddGroup("After the crash", i == 0 ? 0 : B), 0);
        ExpectSound(*main, false, "after more adds");
        if (HasFailure())
            return;
    }
    EXPECT_GT(points, 40);
    EXPECT_GT(whole, 0); // the blocks freed after the commit are write points too
}

// A batch killed before its commit leaves its records behind the end of the
// catalog; the next open for writing cuts them off again.
TEST_F(CatalogCrashTest, AnOpenCutsOffWhatACrashedBatchAppended)
{
    BuildFixture();
    int writes = 0;
    {
        auto main = Make("Main");
        TFaultPlan plan(1 << 30, true);
        main->BeginUpdate();
        for (int i = 0; i < 50; ++i)
            main->AddUrl("Batch " + QByteArray::number(i), "http://batch.example/", QByteArray(100, 'd'), "", 0);
        EXPECT_TRUE(main->EndUpdate());
        writes = WriteFaultCount();
    }
    // The last write point before the index file's replace: every record
    // of the batch is written, and it is lost.
    for (int crashAt = writes; crashAt > 0; --crashAt) {
        RestoreFixture();
        auto main = Make("Main");
        TFaultPlan plan(crashAt, true);
        main->BeginUpdate();
        for (int i = 0; i < 50; ++i)
            main->AddUrl("Batch " + QByteArray::number(i), "http://batch.example/", QByteArray(100, 'd'), "", 0);
        main->EndUpdate();
        ASSERT_TRUE(WriteCrashHappened());
        if (ReadWholeFile(Vmx("Main")) == MainFiles[1])
            break;
    }
    EXPECT_GT(ReadWholeFile(Vmc("Main")).size(), MainFiles[0].size() + 50 * 128);
    {
        auto main = Make("Main");
        ExpectSound(*main, false, "after the crash");
    }
    EXPECT_EQ(Files("Main"), MainFiles);
    // Opened read-only, a catalog is never cut.
    RestoreFixture();
    QByteArray grown = MainFiles[0] + QByteArray(4000, 'x');
    ASSERT_TRUE(WriteWholeFile(Vmc("Main"), grown));
    {
        TCatalog reader("Main", false);
        ASSERT_TRUE(reader.OpenForReading());
    }
    EXPECT_EQ(ReadWholeFile(Vmc("Main")), grown);
}

// A write that fails anywhere in a batch (a full disk) takes all of it
// back: the files end byte for byte as before, the error names the
// system's reason, and the catalog in memory goes on exactly as an
// untouched one would (its free list included).
TEST_F(CatalogCrashTest, AFailedWriteAnywhereInABatchTakesBackAllOfIt)
{
    BuildFixture();
    const auto runBatch = [this](TCatalog &main, int failAt) {
        TFaultPlan plan(failAt, false);
        main.BeginUpdate();
        RunBatch(main, B, A, Bm2, A, D);
        const bool saved = main.EndUpdate();
        return std::make_pair(saved, WriteFaultCount());
    };
    // What the same adds give on an untouched catalog.
    const auto addAfterwards = [this](TCatalog &main) {
        EXPECT_GT(main.AddUrl("Afterwards", "http://afterwards.example/", "", "beta, later", 0), 0);
        EXPECT_GT(main.AddGroup("Afterwards", A), 0);
    };
    QList<QByteArray> untouched;
    {
        RestoreFixture();
        auto main = Make("Main");
        addAfterwards(*main);
        untouched = Files("Main");
    }
    int writes = 0;
    {
        RestoreFixture();
        auto main = Make("Main");
        writes = runBatch(*main, 1 << 30).second;
    }
    ASSERT_GT(writes, 30);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (int failAt = 1; failAt <= writes; ++failAt) {
        RestoreFixture();
        SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
        auto main = Make("Main");
        const auto [saved, count] = runBatch(*main, failAt);
        if (saved) {
            // Only the blocks freed after the commit may fail and keep it.
            EXPECT_TRUE(Env.Errors.isEmpty());
            ExpectSound(*main, false, "after the kept batch");
            continue;
        }
        ASSERT_EQ(Env.Errors.size(), 1);
        EXPECT_TRUE(Env.Errors[0].contains(reason)) << Env.Errors[0].toStdString();
        EXPECT_EQ(main->LastWriteError(), Env.Errors[0]);
        EXPECT_EQ(Files("Main"), MainFiles);
        addAfterwards(*main);
        EXPECT_EQ(Files("Main"), untouched);
        if (HasFailure())
            return;
    }
}

// An abandoned batch (a cancelled import) takes back all of it quietly, at
// once or through the outermost EndUpdate of nested batches: the files end
// byte for byte as before, and the catalog goes on as an untouched one.
TEST_F(CatalogCrashTest, AnAbandonedBatchLeavesTheFilesAsTheyWere)
{
    BuildFixture();
    const auto addAfterwards = [this](TCatalog &main) {
        EXPECT_GT(main.AddUrl("Afterwards", "http://afterwards.example/", "", "beta, later", 0), 0);
        EXPECT_GT(main.AddGroup("Afterwards", A), 0);
    };
    QList<QByteArray> untouched;
    QByteArray outline;
    {
        RestoreFixture();
        auto main = Make("Main");
        outline = Outline(*main);
        addAfterwards(*main);
        untouched = Files("Main");
    }
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "outermost");
        RestoreFixture();
        auto main = Make("Main");
        main->BeginUpdate();
        if (nested)
            main->BeginUpdate();
        RunBatch(*main, B, A, Bm2, A, D);
        main->AbandonUpdate();
        if (nested) {
            EXPECT_TRUE(main->InUpdate());
            EXPECT_FALSE(main->EndUpdate());
        }
        EXPECT_FALSE(main->InUpdate());
        EXPECT_TRUE(main->LastWriteError().isEmpty());
        EXPECT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
        EXPECT_EQ(Files("Main"), MainFiles);
        EXPECT_EQ(Outline(*main), outline);
        addAfterwards(*main);
        EXPECT_EQ(Files("Main"), untouched);
        ExpectSound(*main, false, "after the abandoned batch");
    }
}

} // namespace

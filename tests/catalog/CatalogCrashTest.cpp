// Crashes and failed writes in the middle of catalog changes. Every write
// of the store passes the fault seam: the tests stop the program's writes
// at each write point in turn (a crash) or fail one write (a full disk),
// then reopen the catalog and check its files by their layout alone
// (CatalogFileCheck.h), that every change is one commit (the catalog holds
// exactly the state before it or after it), that every operation that
// finished is in the tree, and that a failed operation left the three files
// exactly as they were.
#include "CatalogStoreSupport.h"
#include "IndexedStringList.h"
#include "SafeWrite.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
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
    static bool Lists(TCatalog &catalog, int32_t folder, int32_t id)
    {
        TGroup group;
        return catalog.ReadGroup(folder, group) && group.Children.IndexOf(id) >= 0;
    }

    // Opens the catalog (which cuts off what a crash appended) and checks
    // its files.
    std::unique_ptr<TCatalog> Reopen(const QString &name, const char *what)
    {
        auto catalog = Make(name);
        EXPECT_FALSE(catalog->IsReadOnly());
        ExpectSoundFiles(name, what);
        return catalog;
    }

    // A catalog with folders, bookmarks with keywords, nested folders, a
    // folder of many entries, a free block and a keyword no bookmark uses;
    // and a second, small one as the target of copies.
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
            const int32_t gone = main->AddUrl("Gone", "http://gone.example/", QByteArray(300, 'g'), "orphan", C);
            ASSERT_TRUE(main->DeleteChild(C, gone));
            const int32_t d1 = main->AddGroup("Folder D1", D);
            main->AddUrl("Sixth", "http://sixth.example/", "in D", "delta", D);
            main->AddUrl("Seventh", "http://seventh.example/", "in D1", "", d1);
            // The folder of many entries, built as a paste would.
            main->BeginUpdate();
            Big = main->AddGroup("Big", 0);
            const int32_t bigSub = main->AddGroup("Big inside", Big);
            for (int i = 0; i < kBigEntries; ++i) {
                const QByteArray n = QByteArray::number(i);
                main->AddUrl("Entry " + n, "http://big.example/" + n, "entry " + n, i % 3 ? "beta, big" : "",
                             i % 10 == 9 ? bigSub : Big);
            }
            ASSERT_TRUE(main->EndUpdate());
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

    // Tree operations one after another, with what a finished one must
    // leave behind.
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

    // Each change the program makes to a catalog, on its own: every one of
    // them must be a single commit.
    std::vector<TOperation> SingleChanges()
    {
        const auto change = [](const char *name, std::function<bool(TCatalog &, TCatalog &)> run) {
            return TOperation{name, [run](TCatalog &m, TCatalog &o, TCheck &) { return run(m, o); }};
        };
        std::vector<TOperation> ops;
        ops.push_back(change("move a folder of many entries into a sibling",
                             [this](TCatalog &m, TCatalog &) { return m.MoveItem(Big, 0, B); }));
        ops.push_back(change("delete a folder of many entries",
                             [this](TCatalog &m, TCatalog &) { return m.DeleteChild(0, Big); }));
        ops.push_back(change("add a folder", [this](TCatalog &m, TCatalog &) { return m.AddGroup("New", Big) > 0; }));
        ops.push_back(change("add a bookmark with a new keyword", [this](TCatalog &m, TCatalog &) {
            return m.AddUrl("New", "http://new.example/", "added", "alpha, fresh", Big) > 0;
        }));
        ops.push_back(change("rename a folder past its block",
                             [this](TCatalog &m, TCatalog &) { return m.RenameItem(Big, QByteArray(300, 'r')); }));
        ops.push_back(change("rename a bookmark", [this](TCatalog &m, TCatalog &) { return m.RenameItem(Bm2, "2nd"); }));
        ops.push_back(change("properties of a bookmark", [this](TCatalog &m, TCatalog &) {
            TUrl url;
            if (!m.ReadUrl(Bm1, url))
                return false;
            url.Url = "http://changed.example/";
            url.Description = QByteArray(200, 'd');
            return m.WriteUrl(Bm1, url) == Bm1;
        }));
        ops.push_back(change("properties of a folder", [this](TCatalog &m, TCatalog &) {
            TGroup group;
            if (!m.ReadGroup(A, group))
                return false;
            group.Description = "described";
            return m.WriteGroup(A, group) == A;
        }));
        ops.push_back(change("properties with new keywords in one batch", [this](TCatalog &m, TCatalog &) {
            TUrl url;
            if (!m.ReadUrl(Bm2, url))
                return false;
            m.BeginUpdate();
            const bool set = m.SetKeywords("beta, newer", url.KeywordIds);
            url.Description = "changed";
            const bool written = m.WriteUrl(Bm2, url) == Bm2;
            return m.EndUpdate() && set && written;
        }));
        ops.push_back(change("copy a folder of many entries within the catalog",
                             [this](TCatalog &m, TCatalog &) { return m.CopyItem(Big, A) > 0; }));
        ops.push_back(change("copy a folder of many entries into another catalog",
                             [this](TCatalog &m, TCatalog &o) { return m.CopyItem(Big, 0, &o) > 0; }));
        ops.push_back(change("set keywords", [](TCatalog &m, TCatalog &) {
            TIntegerList ids;
            return m.SetKeywords("alpha, newer, newest", ids);
        }));
        ops.push_back(change("purge keywords", [](TCatalog &m, TCatalog &) { return m.PurgeKeywords(); }));
        ops.push_back(change("paste many entries in one batch", [this](TCatalog &m, TCatalog &) {
            m.BeginUpdate();
            m.CopyItem(A, C);
            for (int i = 0; i < 20; ++i)
                m.AddUrl("Pasted " + QByteArray::number(i), "http://pasted.example/", "", i % 2 ? "pasted" : "", C);
            m.AddGroup("Pasted folder", C);
            m.MoveItem(Bm2, A, C);
            return m.EndUpdate();
        }));
        return ops;
    }

    // The two protection switches on the fixture: protecting it (from its
    // files) and removing the protection (from the files that leaves), with
    // the tree both keep.
    struct TSwitch
    {
        const char *Name;
        QList<QByteArray> From;
        bool Protects;
    };
    const QByteArray SwitchPassphrase = "vault passphrase";
    std::vector<TSwitch> PassphraseSwitches(QByteArray &outline)
    {
        BuildFixture();
        Env.Main = SwitchPassphrase;
        auto main = Make("Main");
        outline = Outline(*main);
        EXPECT_TRUE(main->SetPassphrase(SwitchPassphrase));
        main.reset();
        return {{"set a passphrase", MainFiles, true}, {"remove the passphrase", Files("Main"), false}};
    }
    bool RunSwitch(const TSwitch &test, TCatalog &main) const
    {
        return test.Protects ? main.SetPassphrase(SwitchPassphrase) : main.RemovePassphrase();
    }

    static constexpr int kBigEntries = 60;
    int32_t A = -1, B = -1, C = -1, D = -1, A1 = -1, Bm1 = -1, Bm2 = -1, Bm3 = -1, Big = -1;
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
        auto main = Reopen("Main", "main catalog");
        auto other = Reopen("Other", "other catalog");
        for (const TCheck &check : finished)
            check(*main, *other);
        // New ids after the crash never land in a folder twice.
        EXPECT_GT(main->AddGroup("After the crash", A), 0);
        EXPECT_GT(main->AddUrl("After", "http://after.example/", "", "", B), 0);
        ExpectSoundFiles("Main", "after more adds");
        if (HasFatalFailure() || HasFailure())
            return;
    }
    EXPECT_GT(points, 60); // every operation was cut at each of its writes
}

// Each change on its own, killed at each of its writes in turn: the catalog
// then holds exactly the state before the change or after it (its tree
// and, for keyword changes, its dictionary), its files are sound, and the
// record file still holds every block that state needs.
TEST_F(CatalogCrashTest, EveryChangeIsOneCommitWhereverItIsKilled)
{
    BuildFixture();
    const auto state = [this](QByteArray *dictionary) {
        auto main = Make("Main");
        auto other = Make("Other");
        if (dictionary)
            *dictionary = ReadWholeFile(Vmk("Main")) + "|" + ReadWholeFile(Vmk("Other"));
        return Outline(*main) + "--\n" + Outline(*other);
    };
    // Bytes in no block: the rest of blocks taken by smaller records.
    const qint64 unaccountedBefore = qMax(CatalogFileCheck::Check(MainFiles[0], MainFiles[1]).Unaccounted,
                                          CatalogFileCheck::Check(OtherFiles[0], OtherFiles[1]).Unaccounted);
    for (const TOperation &op : SingleChanges()) {
        SCOPED_TRACE(op.Name);
        RestoreFixture();
        QByteArray dictionaryBefore;
        QByteArray dictionaryAfter;
        const QByteArray before = state(&dictionaryBefore);
        int writes = 0;
        {
            auto main = Make("Main");
            auto other = Make("Other");
            TFaultPlan count(1 << 30, true);
            TCheck unused;
            ASSERT_TRUE(op.Run(*main, *other, unused));
            writes = WriteFaultCount();
        }
        const QByteArray after = state(&dictionaryAfter);
        ASSERT_TRUE(before != after || dictionaryBefore != dictionaryAfter);
        ASSERT_TRUE(Env.Errors.isEmpty()) << Env.Errors.join('\n').toStdString();
        int endedBefore = 0;
        int endedAfter = 0;
        for (int crashAt = 1; crashAt <= writes; ++crashAt) {
            SCOPED_TRACE("killed at write " + std::to_string(crashAt) + " of " + std::to_string(writes));
            RestoreFixture();
            {
                auto main = Make("Main");
                auto other = Make("Other");
                TFaultPlan plan(crashAt, true);
                TCheck unused;
                op.Run(*main, *other, unused);
                ASSERT_TRUE(WriteCrashHappened());
                main.reset();
                other.reset();
            }
            for (const char *name : {"Main", "Other"})
                Reopen(name, name);
            QByteArray dictionary;
            const QByteArray now = state(&dictionary);
            // The dictionary is saved before the index: records never name
            // a keyword it lacks, and new keywords may stay without a record.
            const bool isAfter = now == after && dictionary == dictionaryAfter;
            const bool isBefore = now == before && (dictionary == dictionaryBefore || dictionary == dictionaryAfter);
            EXPECT_TRUE(isBefore || isAfter) << now.toStdString() << dictionary.toStdString();
            (isAfter ? endedAfter : endedBefore) += 1;
            // No block is lost: what the change took from the free list or
            // was freeing is given back when the catalog opens.
            for (const char *name : {"Main", "Other"})
                EXPECT_LE(CatalogFileCheck::Check(ReadWholeFile(Vmc(name)), ReadWholeFile(Vmx(name))).Unaccounted,
                          unaccountedBefore) << name;
            if (HasFailure())
                return;
        }
        // A change that frees blocks after its commit is whole before those
        // writes end.
        EXPECT_GT(endedBefore, 0);
        std::printf("%-52s %4d kill points: %4d before, %4d after\n", op.Name, writes, endedBefore, endedAfter);
    }
}

// Switching protection on or off rewrites every record as one batch, with
// the header (which says whether the catalog is protected, and cannot join
// the index file's commit) written first when protecting and last when
// unprotecting. Killed at any write, the catalog opens with its passphrase
// known, every record reads as before, and the files are sound.
TEST_F(CatalogCrashTest, APassphraseSwitchKilledAnywhereLosesNothing)
{
    QByteArray before;
    for (const TSwitch &test : PassphraseSwitches(before)) {
        SCOPED_TRACE(test.Name);
        const auto run = [&](TCatalog &main) { return RunSwitch(test, main); };
        int writes = 0;
        {
            PutFiles("Main", test.From);
            auto main = Make("Main");
            TFaultPlan count(1 << 30, true);
            ASSERT_TRUE(run(*main));
            writes = WriteFaultCount();
        }
        for (int crashAt = 1; crashAt <= writes; ++crashAt) {
            SCOPED_TRACE("killed at write " + std::to_string(crashAt));
            PutFiles("Main", test.From);
            {
                auto main = Make("Main");
                TFaultPlan plan(crashAt, true);
                run(*main);
                main.reset();
            }
            auto main = Make("Main");
            EXPECT_TRUE(main->IsOpen());
            EXPECT_EQ(Outline(*main), before);
            ExpectSoundFiles("Main", "after the kill", SwitchPassphrase);
            if (HasFailure())
                return;
        }
        std::printf("%-52s %4d kill points\n", test.Name, writes);
    }
    EXPECT_TRUE(Env.Prompts.isEmpty());
}

// A write of a protection switch that fails (a full disk) fails the switch
// and is told once; the catalog reads as before with all its records
// stored the old way. Only the header written last when unprotecting may
// fail after the records were committed plain: the catalog then still says
// protected. A failure while the replaced blocks are freed keeps the switch.
TEST_F(CatalogCrashTest, AFailedWriteOfAPassphraseSwitchTakesItBackAndIsTold)
{
    QByteArray outline;
    const std::vector<TSwitch> switches = PassphraseSwitches(outline);
    // Whether the header says protected and how many records are enciphered.
    const auto storage = [&] {
        const CatalogFileCheck::TReport report = ExpectSoundFiles("Main", "after the switch", SwitchPassphrase);
        int enciphered = 0;
        for (const CatalogFileCheck::TRecord &record : report.Records)
            enciphered += record.Enciphered;
        auto main = Make("Main");
        EXPECT_EQ(Outline(*main), outline);
        const int all = int(report.Records.size());
        return std::pair{main->IsProtected(), enciphered == 0 ? 0 : enciphered == all ? 1 : -1};
    };
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const auto &test : switches) {
        SCOPED_TRACE(test.Name);
        const std::pair<bool, int> before{!test.Protects, test.Protects ? 0 : 1};
        const std::pair<bool, int> after{test.Protects, test.Protects ? 1 : 0};
        int failures = 0;
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
            PutFiles("Main", test.From);
            Env.Errors.clear();
            bool ok = false;
            int writes = 0;
            {
                auto main = Make("Main");
                TFaultPlan plan(failAt, false);
                ok = RunSwitch(test, *main);
                writes = WriteFaultCount();
                EXPECT_EQ(main->IsProtected(), ok == test.Protects);
            }
            if (writes < failAt) {
                EXPECT_TRUE(ok);
                break;
            }
            const std::pair<bool, int> now = storage();
            if (ok) {
                EXPECT_TRUE(Env.Errors.isEmpty());
                EXPECT_EQ(now, after);
            } else {
                ++failures;
                ASSERT_EQ(Env.Errors.size(), 1);
                EXPECT_TRUE(Env.Errors[0].contains(reason)) << Env.Errors[0].toStdString();
                const std::pair<bool, int> midway{true, 0};
                EXPECT_TRUE(now == before || (!test.Protects && now == midway))
                    << now.first << " " << now.second;
            }
            if (HasFailure())
                return;
        }
        EXPECT_GT(failures, 0);
    }
}

TEST_F(CatalogCrashTest, AFailedWriteReportsTheReasonAndLeavesTheFilesAsTheyWere)
{
    BuildFixture();
    std::vector<TOperation> ops = Operations();
    for (TOperation &single : SingleChanges())
        ops.push_back(std::move(single));
    // What the same adds give on untouched catalogs: after a failed change
    // the catalogs in memory go on exactly as untouched ones would (no
    // header, free list or index of the failed change is written later).
    const auto addAfterwards = [](TCatalog &main, TCatalog &other) {
        EXPECT_GT(main.AddGroup("Afterwards", 0), 0);
        EXPECT_GT(main.AddUrl("Afterwards", "http://afterwards.example/", QByteArray(150, 'a'), "beta, later", 0), 0);
        EXPECT_GT(other.AddGroup("Afterwards", 0), 0);
    };
    QList<QByteArray> untouchedMain;
    QList<QByteArray> untouchedOther;
    {
        RestoreFixture();
        auto main = Make("Main");
        auto other = Make("Other");
        addAfterwards(*main, *other);
        untouchedMain = Files("Main");
        untouchedOther = Files("Other");
    }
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
                if (writes < failAt) {
                    EXPECT_TRUE(ok);
                    break;
                }
                if (ok) {
                    // Only the blocks freed after the commit may fail and
                    // keep the change; nothing is shown.
                    EXPECT_TRUE(Env.Errors.isEmpty());
                    ExpectSoundFiles("Main", "after the kept change");
                    continue;
                }
                ++failures;
                ASSERT_EQ(Env.Errors.size(), 1);
                EXPECT_TRUE(Env.Errors[0].contains(reason)) << Env.Errors[0].toStdString();
                EXPECT_EQ(Files("Main"), MainFiles);
                EXPECT_EQ(Files("Other"), OtherFiles);
                addAfterwards(*main, *other);
                EXPECT_EQ(Files("Main"), untouchedMain);
                EXPECT_EQ(Files("Other"), untouchedOther);
            }
            Reopen("Main", "main catalog");
            Reopen("Other", "other catalog");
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
    auto catalog = Reopen("Full", "after the full disk");
    EXPECT_EQ(catalog->ChildCount(folder), 1);
    EXPECT_GT(catalog->AddGroup("at the root", 0), 0);
    ExpectSoundFiles("Full", "after one more add");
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
    auto batched = Reopen("Batch", "after the batch");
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
        auto main = Reopen("Main", "after the crash");
        const QByteArray outline = Outline(*main);
        EXPECT_TRUE(outline == before || outline == after) << outline.toStdString();
        whole += outline == after;
        for (int i = 0; i < 3; ++i)
            EXPECT_GT(main->AddGroup("After the crash", i == 0 ? 0 : B), 0);
        ExpectSoundFiles("Main", "after more adds");
        if (HasFailure())
            return;
    }
    EXPECT_GT(points, 40);
    EXPECT_GT(whole, 0); // the blocks freed after the commit are write points too
}

// A batch killed before its commit leaves its records behind the end of the
// catalog and in blocks it took from the free list; the next open for
// writing cuts off the first and gives back the others: the catalog is as
// before, with every byte of its record file in a record or a free block.
TEST_F(CatalogCrashTest, AnOpenCutsOffWhatACrashedBatchAppended)
{
    BuildFixture();
    QByteArray before;
    {
        auto main = Make("Main");
        before = Outline(*main);
    }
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
        auto main = Reopen("Main", "after the crash");
        EXPECT_EQ(Outline(*main), before);
    }
    EXPECT_EQ(ReadWholeFile(Vmx("Main")), MainFiles[1]);
    EXPECT_LE(ReadWholeFile(Vmc("Main")).size(), MainFiles[0].size());
    EXPECT_EQ(ExpectSoundFiles("Main", "after the crash").Unaccounted, 0);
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
            ExpectSoundFiles("Main", "after the kept batch");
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
        ExpectSoundFiles("Main", "after the abandoned batch");
    }
}

} // namespace

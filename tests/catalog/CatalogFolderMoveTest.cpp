// Moving a folder of catalogs, and the start-up recovery of a move cut
// short. The move is stopped at each of its file operations and plan
// writes in turn (a crash through the fault seam), then recovered as the
// next start does; or one of them fails. After each, every catalog must be
// whole in exactly one folder, the one the settings name, and open there.
// On one file system, with copies as between two (a test hook), and with a
// memory file system as the second where the machine has one.
#include "CatalogFolderMove.h"
#include "CatalogStoreSupport.h"
#include "SafeWrite.h"

#include <QFileInfo>
#include <sys/file.h>
#include <sys/stat.h>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TPlanOff
{
    TPlanOff(int target, bool crash) { SetWriteFaultPlan(target, crash); }
    ~TPlanOff() { SetWriteFaultPlan(0); }
};

struct TCopies
{
    explicit TCopies(bool on) { SetFolderMoveCopiesForTests(on); }
    ~TCopies() { SetFolderMoveCopiesForTests(false); }
};

enum class TWhere { SameFileSystem, Copies, MemoryFileSystem };

class CatalogFolderMoveTest : public CatalogStoreTest
{
protected:
    void SetUp() override { Prepare(TWhere::SameFileSystem); }

    void Prepare(TWhere where)
    {
        CatalogStoreTest::SetUp();
        From = Dir.path() + QStringLiteral("/old/");
        To = Dir.path() + QStringLiteral("/new place/");
        if (where == TWhere::MemoryFileSystem) {
            Memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmora-move-XXXXXX"));
            struct stat here {}, there {};
            if (!Memory->isValid() || ::stat(QFile::encodeName(Dir.path()).constData(), &here) != 0 ||
                ::stat(QFile::encodeName(Memory->path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
                GTEST_SKIP() << "no second file system at /dev/shm";
            To = Memory->path() + QStringLiteral("/new place/");
        }
        Journal = Dir.path() + QStringLiteral("/data/.folder-move.journal");
        Env.Main = "secret"; // Gamma's
        ASSERT_TRUE(QDir().mkpath(From));
    }

    // Three catalogs (one without a keyword file, one protected; without
    // the third when small), a stray index of no catalog and a file of
    // another kind; their bytes kept.
    void BuildCatalogs(bool small = false)
    {
        Env.Private = From;
        {
            auto alpha = Make("Alpha");
            const int32_t folder = alpha->AddGroup("Folder", 0);
            alpha->AddUrl("Page", "http://page.example/", "a page", "news, sport", folder);
            auto beta = Make("Beta");
            beta->AddGroup("Only a folder", 0);
            if (!small) {
                auto gamma = Make("Gamma", "secret");
                gamma->AddUrl("Hidden", "http://hidden.example/", "", "private", 0);
            }
        }
        ASSERT_TRUE(QFile::setPermissions(From + "Alpha.vmc", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ReadGroup));
        ASSERT_TRUE(WriteWholeFile(From + "Orphan.vmx", LE32(1) + LE32(260)));
        ASSERT_TRUE(WriteWholeFile(From + "notes.txt", "not a catalog"));
        Before.clear();
        for (const QString &file : QDir(From).entryList(QDir::Files | QDir::Hidden))
            Before.insert(file, ReadWholeFile(From + file));
        ASSERT_EQ(Before.size(), small ? 7 : 10);
    }

    // The settings: the custom flag names the new folder.
    TStoreFolderSetting Store()
    {
        return [this](bool shared, const TFolderSetting &setting) {
            EXPECT_FALSE(shared);
            const TFileStep step = NextFileStep();
            if (step != TFileStep::Go)
                return step == TFileStep::Skip;
            Setting = setting;
            return true;
        };
    }

    TFolderMoveRequest Request()
    {
        TFolderMoveRequest request;
        request.From = From;
        request.To = To;
        request.Before = {false, QString()};
        request.After = {true, To};
        request.JournalFile = Journal;
        request.Store = Store();
        return request;
    }

    QString Named() const { return Setting.Custom ? To : From; }

    // Runs the move with the process dying before write `point`; false when
    // the move has fewer writes.
    bool CrashMoveAt(int point)
    {
        TPlanOff plan(point, true);
        MoveCatalogFolder(Request());
        return WriteCrashHappened();
    }

    // Every catalog whole (the same bytes) in the folder the settings name,
    // nothing of it in the other, no copy or plan left, and each opens there.
    void ExpectWholeWhereNamed(const std::string &when)
    {
        SCOPED_TRACE(when);
        const QString named = Named();
        const QString other = named == To ? From : To;
        EXPECT_FALSE(QFile::exists(Journal));
        QStringList expectedNamed;
        QStringList expectedOther = {"Orphan.vmx", "notes.txt"};
        for (auto it = Before.cbegin(); it != Before.cend(); ++it) {
            if (expectedOther.contains(it.key()))
                continue;
            expectedNamed.append(it.key());
            EXPECT_EQ(ReadWholeFile(named + it.key()), it.value()) << it.key().toStdString();
        }
        if (named == From)
            expectedNamed += expectedOther;
        expectedNamed.sort();
        const QStringList inNamed = QDir(named).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(inNamed, expectedNamed);
        const QStringList inOther = QDir(other).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(inOther, named == From ? QStringList() : expectedOther);

        Env.Private = named;
        for (auto it = Before.cbegin(); it != Before.cend(); ++it) {
            if (!it.key().endsWith(".vmc"))
                continue;
            const QString name = it.key().chopped(4);
            TCatalog catalog(name, false);
            ASSERT_TRUE(catalog.Open()) << name.toStdString();
            EXPECT_FALSE(catalog.IsReadOnly()) << name.toStdString();
            EXPECT_EQ(catalog.RootGroup.Name, name.toUtf8());
            EXPECT_EQ(catalog.ChildCount(0), 1) << name.toStdString();
        }
    }

    // Every file of the two folders and the plan's folder, by path.
    using TFiles = QMap<QString, QByteArray>;
    TFiles Snapshot() const
    {
        TFiles files;
        for (const QString &folder : {From, To, QFileInfo(Journal).absolutePath() + QLatin1Char('/')}) {
            for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                files.insert(folder + file, ReadWholeFile(folder + file));
        }
        return files;
    }
    void Restore(const TFiles &files)
    {
        for (const QString &folder : {From, To, QFileInfo(Journal).absolutePath() + QLatin1Char('/')}) {
            for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + file);
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QDir().mkpath(QFileInfo(it.key()).absolutePath());
            ASSERT_TRUE(WriteWholeFile(it.key(), it.value()));
        }
    }

    // From the state a crash left: the recovery stopped (crash) or failing
    // at each of its writes in turn, then recovered again. Returns the
    // number of recovery writes.
    int CheckEveryRecoveryWrite(const std::string &when)
    {
        const TFiles crashed = Snapshot();
        const TFolderSetting stored = Setting;
        int points = 0;
        for (const bool crash : {true, false}) {
            for (int point = 1;; ++point) {
                Restore(crashed);
                Setting = stored;
                {
                    TPlanOff plan(point, crash);
                    RecoverFolderMove(Journal, Store());
                    if (WriteFaultCount() < point)
                        break;
                }
                ++points;
                RecoverFolderMove(Journal, Store());
                ExpectWholeWhereNamed(when + (crash ? ", crash" : ", failure") + " at recovery write " +
                                      std::to_string(point));
                if (HasFailure())
                    return points;
            }
        }
        return points;
    }

    // Puts the catalogs back in the old folder for the next round.
    void Reset()
    {
        QDir(From).removeRecursively();
        QDir(To).removeRecursively();
        QFile::remove(Journal);
        ASSERT_TRUE(QDir().mkpath(From));
        for (auto it = Before.cbegin(); it != Before.cend(); ++it)
            ASSERT_TRUE(WriteWholeFile(From + it.key(), it.value()));
        Setting = {};
    }

    QString From;
    QString To;
    QString Journal;
    std::unique_ptr<QTemporaryDir> Memory;
    QMap<QString, QByteArray> Before;
    TFolderSetting Setting;
};

// The same moves on one file system, with copies as between two (a test
// hook), and onto a memory file system where the machine has one.
class CatalogFolderMoveWhere : public CatalogFolderMoveTest, public ::testing::WithParamInterface<TWhere>
{
protected:
    void SetUp() override { Prepare(GetParam()); }
};

TEST_P(CatalogFolderMoveWhere, WholeMoveKeepsEverySetTogetherAndStrayFilesBehind)
{
    BuildCatalogs();
    TCopies copies(GetParam() == TWhere::Copies);
    const TCatalogFolderMove move = MoveCatalogFolder(Request());
    EXPECT_TRUE(move.Moved);
    EXPECT_TRUE(move.Failed.isEmpty() && move.Clashing.isEmpty() && move.Busy.isEmpty() && move.Stranded.isEmpty());
    EXPECT_EQ(Setting, (TFolderSetting{true, To}));
    ExpectWholeWhereNamed("moved");
    // Modes travel with the files, also when copied.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(To + "Alpha.vmc").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// The move tells how many bytes of the catalogs' files it has brought over:
// a growing count that ends at their whole size (only what moves counts).
TEST_P(CatalogFolderMoveWhere, MoveTellsItsProgressInBytes)
{
    BuildCatalogs();
    TCopies copies(GetParam() == TWhere::Copies);
    qint64 size = 0;
    for (auto it = Before.cbegin(); it != Before.cend(); ++it) {
        if (it.key() != "Orphan.vmx" && it.key() != "notes.txt")
            size += it.value().size();
    }
    std::vector<std::pair<qint64, qint64>> steps;
    TFolderMoveRequest request = Request();
    request.Progress = [&steps](qint64 done, qint64 total) {
        steps.push_back({done, total});
        return true;
    };
    ASSERT_TRUE(MoveCatalogFolder(request).Moved);
    ASSERT_GE(steps.size(), 8u); // a step per file at least
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].second, size);
        EXPECT_GE(steps[i].first, i == 0 ? 0 : steps[i - 1].first);
    }
    EXPECT_EQ(steps.back().first, size);

    // A cancel at any step takes the move back as a failure does: every
    // catalog whole in the old folder, which the settings still name, and
    // the count goes down again meanwhile.
    const int calls = int(steps.size());
    for (int cancelAt = 1; cancelAt <= calls; ++cancelAt) {
        SCOPED_TRACE("cancelled at step " + std::to_string(cancelAt));
        Reset();
        std::vector<qint64> seen;
        request = Request();
        request.Progress = [&seen, cancelAt](qint64 done, qint64) {
            seen.push_back(done);
            return int(seen.size()) < cancelAt;
        };
        const TCatalogFolderMove move = MoveCatalogFolder(request);
        EXPECT_TRUE(move.Cancelled);
        EXPECT_FALSE(move.Moved);
        EXPECT_TRUE(move.Failed.isEmpty() && move.Stranded.isEmpty());
        ExpectWholeWhereNamed("cancelled");
        ASSERT_GE(int(seen.size()), cancelAt);
        EXPECT_LE(seen.back(), seen[size_t(cancelAt - 1)]);
        if (HasFailure())
            return;
    }
}

// A crash at each write point of the move, then the next start's recovery.
TEST_P(CatalogFolderMoveWhere, CrashAtEveryStepIsFinishedOrUndoneAtTheNextStart)
{
    BuildCatalogs();
    TCopies copies(GetParam() == TWhere::Copies);
    int finished = 0;
    int rolledBack = 0;
    int points = 0;
    for (int point = 1;; ++point) {
        if (!CrashMoveAt(point))
            break;
        points = point;
        const TFolderMoveRecovered recovered = RecoverFolderMove(Journal, Store());
        if (recovered.Outcome == TFolderMoveRecovery::Finished)
            ++finished;
        else if (recovered.Outcome == TFolderMoveRecovery::RolledBack)
            ++rolledBack;
        else
            EXPECT_EQ(recovered.Outcome, TFolderMoveRecovery::None) << "crash at " << point;
        ExpectWholeWhereNamed("crash at write " + std::to_string(point));
        // A second start finds nothing more to do.
        EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::None);
        Reset();
        if (HasFatalFailure())
            return;
    }
    // Every file, both plan writes, the settings and the plan's removal.
    EXPECT_GE(points, GetParam() == TWhere::SameFileSystem ? 12 : 28);
    EXPECT_GT(finished, 0);
    EXPECT_GT(rolledBack, 0);
}

// A crash at each write point of the move, then another at each write point
// of the recovery that follows (or a failure there): the start after that
// brings the catalogs together all the same.
TEST_F(CatalogFolderMoveTest, CrashOrFailureDuringTheRecoveryIsRecoveredAtTheStartAfter)
{
    BuildCatalogs(true);
    int recoveryPoints = 0;
    for (const bool copy : {false, true}) {
        TCopies copies(copy);
        for (int point = 1; CrashMoveAt(point) && !HasFailure(); ++point) {
            recoveryPoints += CheckEveryRecoveryWrite("crash at write " + std::to_string(point) +
                                                      (copy ? " (copies)" : ""));
            Reset();
        }
    }
    EXPECT_GT(recoveryPoints, 60);
}

// One write point failing (a full disk, a refused rename): the move is
// undone, or finished when only the plan's removal failed.
TEST_P(CatalogFolderMoveWhere, FailureAtEveryStepLeavesTheCatalogsWholeInOneFolder)
{
    BuildCatalogs();
    TCopies copies(GetParam() == TWhere::Copies);
    for (int point = 1;; ++point) {
        TCatalogFolderMove move;
        {
            TPlanOff plan(point, false);
            move = MoveCatalogFolder(Request());
            if (WriteFaultCount() < point)
                break;
        }
        EXPECT_TRUE(move.Stranded.isEmpty()) << point;
        EXPECT_EQ(move.Moved, Setting.Custom) << point;
        if (!move.Moved) {
            EXPECT_TRUE(!move.Failed.isEmpty() || move.NotStored) << point;
        }
        // A plan left by a failed removal is finished by the next start.
        RecoverFolderMove(Journal, Store());
        ExpectWholeWhereNamed("failure at write " + std::to_string(point));
        Reset();
        if (HasFatalFailure())
            return;
    }
}

// A catalog another process holds open (its writer's lock) is never moved
// from under it: the move refuses and nothing changes. The recovery waits
// for such a catalog, and for another process's move, in the same way.
TEST_F(CatalogFolderMoveTest, CatalogsHeldOpenElsewhereAreNotMoved)
{
    BuildCatalogs();
    {
        // Another process's lock: an open file of its own.
        QFile held(From + "Beta.vmc");
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        const TCatalogFolderMove move = MoveCatalogFolder(Request());
        EXPECT_FALSE(move.Moved);
        EXPECT_EQ(move.Busy, QStringList{"Beta"});
        EXPECT_TRUE(move.Failed.isEmpty());
    }
    ExpectWholeWhereNamed("refused");
    {
        // A catalog this process has open is held the same way.
        Env.Private = From;
        auto open = Make("Alpha");
        EXPECT_EQ(MoveCatalogFolder(Request()).Busy, QStringList{"Alpha"});
    }
    {
        // Another process's move or recovery.
        FolderMoveJournal::TGuard other(Journal);
        ASSERT_TRUE(other.Held());
        EXPECT_TRUE(MoveCatalogFolder(Request()).Running);
    }
    ExpectWholeWhereNamed("refused");

    // A plan cut short (Alpha half moved) waits while a catalog of it is
    // held open, or while another process holds the plan.
    ASSERT_TRUE(CrashMoveAt(4));
    const TFiles crashed = Snapshot();
    ASSERT_TRUE(QFile::exists(Journal));
    ASSERT_TRUE(QFile::exists(To + "Alpha.vmx"));
    {
        QFile held(From + "Alpha.vmc");
        ASSERT_TRUE(held.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::Postponed);
    }
    {
        // flock locks of two open files conflict within one process too.
        FolderMoveJournal::TGuard other(Journal);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::Postponed);
    }
    EXPECT_EQ(Snapshot(), crashed);
    EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::RolledBack);
    ExpectWholeWhereNamed("recovered once free");
}

// A plan that cannot be read moves nothing: it is set aside for a person to
// look at, and the next start does not read it again.
TEST_F(CatalogFolderMoveTest, DamagedPlanIsSetAsideAndNothingMoves)
{
    BuildCatalogs();
    TFolderMovePlan plan;
    plan.From = From;
    plan.To = To;
    plan.Files = {"Alpha.vmc"};
    ASSERT_TRUE(FolderMoveJournal::Write(Journal, plan));
    const QByteArray sound = ReadWholeFile(Journal);
    const QList<QByteArray> damaged = {
        "",
        sound.left(sound.size() / 2),
        QByteArray(sound).replace("Alpha.vmc", "../Alpha.vmc"),
        QByteArray(sound).replace("Alpha.vmc", "Alpha.txt"),
        QByteArray(sound).replace("\"moving\"", "\"half\""),
        QByteArray(sound).replace(From.toUtf8(), "old/"),
        QByteArray(sound).replace(To.toUtf8(), From.toUtf8()),
        "[1, 2, 3]",
        QByteArray(64, '\xff'),
    };
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        ASSERT_TRUE(WriteWholeFile(Journal, bytes));
        EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::Damaged);
        EXPECT_EQ(ReadWholeFile(Journal + ".damaged"), bytes);
        ExpectWholeWhereNamed("damaged plan");
    }
    EXPECT_EQ(RecoverFolderMove(Journal, Store()).Outcome, TFolderMoveRecovery::None);
}

INSTANTIATE_TEST_SUITE_P(Where, CatalogFolderMoveWhere,
                         ::testing::Values(TWhere::SameFileSystem, TWhere::Copies, TWhere::MemoryFileSystem),
                         [](const ::testing::TestParamInfo<TWhere> &info) {
                             switch (info.param) {
                             case TWhere::SameFileSystem: return std::string("SameFileSystem");
                             case TWhere::Copies: return std::string("Copies");
                             case TWhere::MemoryFileSystem: return std::string("MemoryFileSystem");
                             }
                             return std::string();
                         });

} // namespace

// Across file systems each copy is synced under its temporary name, renamed
// into place, and its folder synced, before its source is removed: a power
// loss never leaves a file in neither folder.
TEST_F(CatalogFolderMoveTest, ACopyIsDurableInTheNewFolderBeforeItsSourceGoes)
{
    BuildCatalogs(true);
    TCopies copies(true);
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    const TCatalogFolderMove moved = MoveCatalogFolder(Request());
    SetSyncLog(nullptr);
    ASSERT_TRUE(moved.Moved);
    for (const QString &file : {QStringLiteral("Alpha.vmc"), QStringLiteral("Alpha.vmx"), QStringLiteral("Beta.vmc")}) {
        SCOPED_TRACE(file.toStdString());
        const auto renamed = std::find_if(log.begin(), log.end(), [&](const TSyncRecord &r) {
            return r.Step == TSyncStep::Rename && r.Path == To + file;
        });
        ASSERT_NE(renamed, log.end());
        // Its bytes were synced before the rename, under the temporary name.
        EXPECT_TRUE(std::any_of(log.begin(), renamed, [&](const TSyncRecord &r) {
            return r.Step == TSyncStep::FileSync && r.Path.startsWith(To) && r.Path.contains(file);
        }));
        // The new folder was synced right after it.
        ASSERT_NE(renamed + 1, log.end());
        EXPECT_EQ((renamed + 1)->Step, TSyncStep::FolderSync);
        EXPECT_EQ((renamed + 1)->Path, To);
    }
    EXPECT_FALSE(QFile::exists(From + "Alpha.vmc"));
}

namespace {

// The number (counted as the sync seam counts, renames left out) of the
// first sync step after `after` (an index into the log) that matches.
int SyncNumber(const std::vector<TSyncRecord> &log, size_t after, TSyncStep step, const QString &path)
{
    int number = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].Step == TSyncStep::Rename)
            continue;
        ++number;
        if (i > after && log[i].Step == step && QDir::cleanPath(log[i].Path) == QDir::cleanPath(path))
            return number;
    }
    return 0;
}

size_t FirstRename(const std::vector<TSyncRecord> &log, const QString &prefix)
{
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].Step == TSyncStep::Rename && log[i].Path.startsWith(prefix))
            return i;
    }
    return log.size();
}

struct TSyncFailure
{
    explicit TSyncFailure(int n) { SetSyncFailure(n); }
    ~TSyncFailure() { SetSyncFailure(0); }
};

} // namespace

// A new folder is synced into its parent before the first catalog moves in:
// else a power loss could take the folder, and every catalog moved into it,
// after the old folder's names are gone.
TEST_P(CatalogFolderMoveWhere, TheNewFolderIsDurableBeforeAnythingMovesIn)
{
    BuildCatalogs(true);
    TCopies copies(GetParam() == TWhere::Copies);
    // Two new folders: the outer one is synced into its parent, the new one
    // into the outer one.
    const QString parent = QFileInfo(QDir::cleanPath(To)).absolutePath() + QStringLiteral("/outer");
    To = parent + QStringLiteral("/new place/");
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    const TCatalogFolderMove moved = MoveCatalogFolder(Request());
    SetSyncLog(nullptr);
    ASSERT_TRUE(moved.Moved);
    const size_t firstIn = FirstRename(log, To);
    ASSERT_LT(firstIn, log.size());
    EXPECT_TRUE(std::any_of(log.begin(), log.begin() + std::ptrdiff_t(firstIn), [&](const TSyncRecord &r) {
        return r.Step == TSyncStep::FolderSync && QDir::cleanPath(r.Path) == parent;
    }));
    // So is the plan's new folder, before the plan is named in it.
    const size_t plan = FirstRename(log, Journal);
    ASSERT_LT(plan, log.size());
    const QString planParent = QFileInfo(QFileInfo(Journal).absolutePath()).absolutePath();
    EXPECT_TRUE(std::any_of(log.begin(), log.begin() + std::ptrdiff_t(plan), [&](const TSyncRecord &r) {
        return r.Step == TSyncStep::FolderSync && QDir::cleanPath(r.Path) == planParent;
    }));
}

// A folder sync that fails is a failed move, never a "done": the plan's
// first write (nothing moves, no plan is left) and the new folder's sync
// after the files moved in (they go back). A failure at any other sync
// leaves the catalogs whole in the folder the settings name.
TEST_F(CatalogFolderMoveTest, AFailedFolderSyncStopsTheMove)
{
    BuildCatalogs(true);
    // The plan's folder is there from the first move on: each run below
    // counts the same syncs.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Journal).absolutePath()));
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    ASSERT_TRUE(MoveCatalogFolder(Request()).Moved);
    SetSyncLog(nullptr);
    const int planSync = SyncNumber(log, FirstRename(log, Journal), TSyncStep::FolderSync,
                                    QFileInfo(Journal).absolutePath());
    const int newFolderSync = SyncNumber(log, FirstRename(log, To), TSyncStep::FolderSync, To);
    ASSERT_GT(planSync, 0);
    ASSERT_GT(newFolderSync, planSync);
    int syncs = 0;
    for (const TSyncRecord &record : log)
        syncs += record.Step != TSyncStep::Rename;

    for (int n = 1; n <= syncs; ++n) {
        SCOPED_TRACE("sync " + std::to_string(n));
        Reset();
        TCatalogFolderMove move;
        {
            TSyncFailure failure(n);
            move = MoveCatalogFolder(Request());
        }
        if (n == planSync || n == newFolderSync) {
            EXPECT_FALSE(move.Moved);
            EXPECT_FALSE(move.Failed.isEmpty());
            EXPECT_FALSE(Setting.Custom);
        }
        EXPECT_EQ(move.Moved, Setting.Custom);
        if (n == planSync) {
            EXPECT_FALSE(QFile::exists(Journal));
        }
        RecoverFolderMove(Journal, Store());
        ExpectWholeWhereNamed("failed sync " + std::to_string(n));
        if (HasFatalFailure())
            return;
    }
}

// Files a move cannot take (a link, a FIFO, a record file another name
// shares) stay behind, and the move says which and why; the other catalogs
// move as usual.
TEST_F(CatalogFolderMoveTest, WhatStaysBehindIsNamedWithWhy)
{
    BuildCatalogs(true);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.vmc");
    ASSERT_TRUE(WriteWholeFile(outside, "not moved"));
    ASSERT_TRUE(QFile::link(outside, From + "Linked.vmc"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(From + "Pipe.vmc").constData(), 0600), 0);
    ASSERT_TRUE(WriteWholeFile(From + "Shared.vmc", "shared bytes"));
    ASSERT_TRUE(WriteWholeFile(From + "Shared.vmx", "its index"));
    ASSERT_EQ(::link(QFile::encodeName(From + "Shared.vmc").constData(),
                     QFile::encodeName(elsewhere.filePath("second name")).constData()),
              0);
    const TCatalogFolderMove move = MoveCatalogFolder(Request());
    ASSERT_TRUE(move.Moved);
    QStringList left = move.LeftBehind;
    left.sort();
    EXPECT_EQ(left, (QStringList{"Linked.vmc (a link)", "Pipe.vmc (a special file)",
                                 "Shared.vmc (another name shares the file)", "Shared.vmx (its catalog stays)"}));
    for (const char *file : {"Linked.vmc", "Pipe.vmc", "Shared.vmc", "Shared.vmx"})
        EXPECT_TRUE(QFileInfo(From + file).exists() || QFileInfo(From + file).isSymLink()) << file;
    EXPECT_TRUE(QFile::exists(To + "Alpha.vmc"));
    EXPECT_TRUE(QFile::exists(To + "Beta.vmc"));
    EXPECT_EQ(ReadWholeFile(outside), QByteArray("not moved"));
}

// A copy never takes a file that another name shares: a plan cut short names
// Alpha's keyword file, and a hard link of one of the user's own files
// stands there now. The bytes of that file never reach the new folder.
TEST_F(CatalogFolderMoveTest, ACopyNeverTakesAFileAnotherNameShares)
{
    BuildCatalogs(true);
    TCopies copies(true);
    QTemporaryDir elsewhere;
    const QString own = elsewhere.filePath("own.txt");
    ASSERT_TRUE(WriteWholeFile(own, "the user's own file"));
    ASSERT_TRUE(QFile::remove(From + "Alpha.vmk"));
    ASSERT_EQ(::link(QFile::encodeName(own).constData(), QFile::encodeName(From + "Alpha.vmk").constData()), 0);
    TFolderMovePlan plan;
    plan.From = From;
    plan.To = To;
    plan.Before = {false, QString()};
    plan.After = {true, To};
    plan.Files = {"Alpha.vmk", "Alpha.vmx", "Alpha.vmc"};
    plan.Moved = true;
    ASSERT_TRUE(FolderMoveJournal::Write(Journal, plan));
    RecoverFolderMove(Journal, Store());
    for (const QString &file : QDir(To).entryList(QDir::Files | QDir::Hidden))
        EXPECT_NE(ReadWholeFile(To + file), QByteArray("the user's own file")) << file.toStdString();
    EXPECT_EQ(ReadWholeFile(own), QByteArray("the user's own file"));
}

// The plan is written, and gone, only once its folder is synced: a folder
// sync that fails fails the write or the removal (a move then stops; a
// plan whose removal failed is finished by the next start).
TEST_F(CatalogFolderMoveTest, ThePlanCountsOnlyOnceItsFolderIsSynced)
{
    TFolderMovePlan plan;
    plan.From = From;
    plan.To = To;
    plan.Files = {"Alpha.vmc"};
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Journal).absolutePath()));
    {
        TSyncFailure failure(2); // the data's sync, then the folder's
        EXPECT_FALSE(FolderMoveJournal::Write(Journal, plan));
    }
    EXPECT_FALSE(QFile::exists(Journal));
    ASSERT_TRUE(FolderMoveJournal::Write(Journal, plan));
    {
        TSyncFailure failure(1);
        EXPECT_FALSE(FolderMoveJournal::Remove(Journal));
    }
    EXPECT_TRUE(FolderMoveJournal::Remove(Journal));
}

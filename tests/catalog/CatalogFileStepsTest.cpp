// The steps that create, rename, share and delete a catalog's files, and the
// recovery of what a killed one left: which markers the recovery acts on, how
// it decides that a record file has a copy (never by reading it through),
// the syncs each step makes and in which order, and the steps' refusal to
// take over or replace a name.
#include "CatalogStoreSupport.h"

#include "CatalogFileSteps.h"
#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace CatalogFileSteps;

// Bytes this process has read through read system calls so far.
qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

bool MakeSparse(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool WriteMarker(const QString &path, const QByteArray &contents)
{
    return WriteWholeFile(path, contents) && ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

struct TSyncLog
{
    TSyncLog() { SetSyncLog(&Steps); }
    ~TSyncLog() { SetSyncLog(nullptr); }
    TSyncLog(const TSyncLog &) = delete;
    TSyncLog &operator=(const TSyncLog &) = delete;
    // Where the step is in the log, from `from` on; -1 when it is not.
    int Find(TSyncStep step, const QString &path, int from = 0) const
    {
        for (int i = from; i < int(Steps.size()); ++i)
            if (Steps[size_t(i)].Step == step && Steps[size_t(i)].Path == path)
                return i;
        return -1;
    }
    std::vector<TSyncRecord> Steps;
};

class CatalogFileStepsTest : public CatalogStoreTest
{
protected:
    void MakeCatalog(const QString &name, bool shared = false)
    {
        TCatalog catalog(name, shared);
        ASSERT_TRUE(catalog.Open());
        ASSERT_GT(catalog.AddUrl("Page", "http://page/", "", "word", 0), 0);
    }
};

} // namespace

// A leaving marker of the user's own that names no copy of the record file
// (the record file itself, by its name or another spelling, a hard link of
// it, with the check a real marker holds or without; an equal file with
// no check recorded, or another user's with the check; one that differs at
// its end with the check)
// removes nothing, and the files are never read through: a sparse record
// file of 1 GiB costs what a small one does.
TEST_F(CatalogFileStepsTest, ALeavingMarkerNamingNoCopyOfItsOwnRemovesNothingAndReadsNothing)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    const QString record = Env.Private + "Big.vmc";
    const QByteArray index = "index bytes";
    struct TCase
    {
        const char *What;
        QString Target;
        bool Equal; // an equal sparse file is made there
        bool Link;  // a hard link of the record file is made there
        bool Checked = false; // the marker holds the record file's check, as a real one does
        bool OtherEnd = false; // the equal file's last byte differs
        bool Foreign = false;  // the equal file is another user's
    };
    QList<TCase> cases = {
        {"its own record file", record, false, false},
        {"its own record file by another spelling", Env.Private + "./Big.vmc", false, false},
        {"its own record file through a doubled slash", Env.Private + "/Big.vmc", false, false},
        {"a hard link of it", Env.Shared + "Big.vmc", false, true},
        {"an equal sparse file beside it", Env.Shared + "Big.vmc", true, false},
        {"its own record file, with its check", record, false, false, true},
        {"another spelling of it, with its check", Env.Private + "./Big.vmc", false, false, true},
        {"a hard link of it, with its check", Env.Shared + "Big.vmc", false, true, true},
    };
    if (::geteuid() == 0)
        cases.append({"another user's equal sparse file beside it, with its check", Env.Shared + "Big.vmc", true,
                      false, true, false, true});
    if (memory.isValid()) {
        cases.append({"an equal sparse file on another file system", memory.path() + "/Big.vmc", true, false});
        cases.append({"a file of that size on another file system whose end differs, with the check",
                      memory.path() + "/Big.vmc", true, false, true, true});
    }
    constexpr qint64 kSize = qint64(1) << 30;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(MakeSparse(record, kSize));
        ASSERT_TRUE(WriteWholeFile(Env.Private + "Big.vmx", index));
        if (c.Equal) {
            ASSERT_TRUE(MakeSparse(c.Target, kSize));
        }
        if (c.Foreign) {
            ASSERT_EQ(::chown(QFile::encodeName(c.Target).constData(), 47013, 47013), 0);
        }
        if (c.OtherEnd) {
            QFile end(c.Target);
            ASSERT_TRUE(end.open(QIODevice::ReadWrite) && end.seek(kSize - 1) && end.write("x", 1) == 1);
        }
        if (c.Link) {
            ASSERT_EQ(::link(QFile::encodeName(record).constData(), QFile::encodeName(c.Target).constData()), 0);
        }
        QByteArray marker = QFile::encodeName(c.Target);
        if (c.Checked) {
            const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            marker += '\n' + RecordCheck(fd);
            ::close(fd);
        }
        ASSERT_TRUE(WriteMarker(MovingMarker(Env.Private, "Big"), marker));
        const qint64 readBefore = BytesReadSoFar();
        RecoverCatalogFiles({Env.Private, Env.Shared});
        const qint64 readAfter = BytesReadSoFar();
        ASSERT_GE(readBefore, 0);
        EXPECT_LT(readAfter - readBefore, 1024 * 1024) << "the files were read";
        EXPECT_EQ(QFileInfo(record).size(), kSize);
        EXPECT_EQ(ReadWholeFile(Env.Private + "Big.vmx"), index);
        EXPECT_FALSE(NameTaken(MovingMarker(Env.Private, "Big"))) << "the own marker is done with";
        QFile::remove(record);
        if (c.Target != record && !c.Target.startsWith(Env.Private))
            QFile::remove(c.Target);
    }
}

// A marker a live operation holds is its own: its index file stays, until
// the operation is gone.
TEST_F(CatalogFileStepsTest, AMarkerALiveOperationHoldsIsLeftAlone)
{
    const QString marker = NewMarker(Env.Private, "Live");
    ASSERT_TRUE(WriteMarker(marker, QByteArray()));
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Live.vmx", "being made"));
    const int held = ::open(QFile::encodeName(marker).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    RecoverCatalogFiles({Env.Private, Env.Shared});
    EXPECT_TRUE(NameTaken(marker));
    EXPECT_EQ(ReadWholeFile(Env.Private + "Live.vmx"), "being made");
    ::close(held);
    RecoverCatalogFiles({Env.Private, Env.Shared});
    EXPECT_FALSE(NameTaken(marker));
    EXPECT_FALSE(NameTaken(Env.Private + "Live.vmx"));
}

// A marker is made new or not at all, and a rename never replaces a name:
// whatever is there stays as it was.
TEST_F(CatalogFileStepsTest, AMarkerOrARenameNeverTakesOverAnExistingName)
{
    const QString existing = Env.Private + "Taken.vmc";
    ASSERT_TRUE(WriteWholeFile(existing, "someone's file"));
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Source", "source"));
    struct TCase
    {
        const char *What;
        std::function<bool(TSteps &)> Step;
    };
    const QList<TCase> cases = {
        {"a marker", [&](TSteps &steps) { return steps.MakeMarker(existing, "marker"); }},
        {"a rename", [&](TSteps &steps) { return steps.Rename(Env.Private + "Source", existing); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        TSteps steps;
        EXPECT_FALSE(c.Step(steps));
        EXPECT_TRUE(steps.Error().contains(existing)) << steps.Error().toStdString();
        EXPECT_EQ(ReadWholeFile(existing), "someone's file");
        EXPECT_EQ(ReadWholeFile(Env.Private + "Source"), "source");
        EXPECT_TRUE(steps.DropMarkers());
        EXPECT_EQ(ReadWholeFile(existing), "someone's file");
    }
}

// Each name an operation makes or changes counts after a power loss only
// once its folder is synced, and a file's bytes only once it is: the
// marker's bytes and then its folder before the switch (the rename of the
// record file), that rename's folder before anything builds on it, a copy's
// bytes before its rename, and a folder sync last, after the old names and
// the markers are gone. Read from the log of durability steps.
TEST_F(CatalogFileStepsTest, EveryStepIsSyncedBeforeTheNextBuildsOnIt)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-XXXXXX"));
    const QString privateFolder = Env.Private;
    struct TCase
    {
        const char *What;
        QString SharedFolder;
        std::function<void()> Run;
        QString Switch;        // the rename that switches (empty: the record file's removal)
        QStringList Markers;   // synced with their folder before the switch
        QString Copy;          // synced again, after the leaving marker, before the switch
        QString SwitchFolder;  // synced after the switch, before the next rename
        // Folder syncs after the switch: its own (for a delete, the record
        // file's removal), the root commit's (a rename), the old names'
        // removal (a move) and the markers' removal.
        int FolderSyncsAfter;
    };
    const QString sharedHere = Dir.path() + "/shared/";
    const QString sharedThere = memory.path() + "/shared/";
    QList<TCase> cases = {
        {"create", sharedHere, [] { TCatalog catalog(QStringLiteral("Made"), false); }, privateFolder + "Made.vmc",
         {NewMarker(privateFolder, "Made")}, QString(), privateFolder, 1},
        {"rename", sharedHere,
         [] {
             TCatalog catalog(QStringLiteral("Old"), false);
             ASSERT_TRUE(catalog.Open());
             ASSERT_TRUE(catalog.RenameCatalog(QStringLiteral("New")));
         },
         privateFolder + "New.vmc", {NewMarker(privateFolder, "New"), MovingMarker(privateFolder, "Old")}, QString(),
         privateFolder, 4},
        {"share", sharedHere,
         [] {
             TCatalog catalog(QStringLiteral("Old"), false);
             ASSERT_TRUE(catalog.Open());
             ASSERT_TRUE(catalog.SetShared(QStringLiteral("Old"), true));
         },
         sharedHere + "Old.vmc", {NewMarker(sharedHere, "Old"), MovingMarker(privateFolder, "Old")}, QString(),
         sharedHere, 4},
        {"delete", sharedHere, [&] { DeleteCatalogFiles(privateFolder + "Old.vmc"); }, QString(),
         {MovingMarker(privateFolder, "Old")}, QString(), privateFolder, 2},
    };
    if (memory.isValid())
        cases.append({"share across file systems", sharedThere,
                      [] {
                          TCatalog catalog(QStringLiteral("Old"), false);
                          ASSERT_TRUE(catalog.Open());
                          ASSERT_TRUE(catalog.SetShared(QStringLiteral("Old"), true));
                      },
                      sharedThere + "Old.vmc", {NewMarker(sharedThere, "Old"), MovingMarker(privateFolder, "Old")},
                      NewMarker(sharedThere, "Old"), sharedThere, 3});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        Env.Shared = c.SharedFolder;
        ASSERT_TRUE(QDir().mkpath(Env.Shared));
        for (const QString &folder : {Env.Private, Env.Shared})
            for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + file);
        MakeCatalog("Old");
        TSyncLog log;
        c.Run();
        ASSERT_FALSE(HasFatalFailure());
        // The switch: the logged rename, or the folder sync after the
        // marker's (the removal is not logged).
        int switched = c.Switch.isEmpty() ? -1 : log.Find(TSyncStep::Rename, c.Switch);
        for (const QString &marker : c.Markers) {
            const int data = log.Find(TSyncStep::FileSync, marker);
            const int folder = data < 0 ? -1 : log.Find(TSyncStep::FolderSync, FolderOfPath(marker), data);
            EXPECT_GE(data, 0) << "the bytes of " << marker.toStdString();
            EXPECT_GE(folder, 0) << "the folder of " << marker.toStdString();
            if (c.Switch.isEmpty())
                switched = folder;
            else
                EXPECT_LT(folder, switched) << "the folder of " << marker.toStdString();
        }
        ASSERT_GE(switched, 0);
        if (!c.Copy.isEmpty()) {
            const int copied = log.Find(TSyncStep::FileSync, c.Copy, log.Find(TSyncStep::FileSync, c.Markers.last()) + 1);
            EXPECT_GE(copied, 0) << "the copy's bytes";
            EXPECT_LT(copied, switched) << "the copy's bytes";
        }
        int folderSyncs = 0;
        for (size_t i = size_t(switched) + 1; i < log.Steps.size(); ++i)
            folderSyncs += log.Steps[i].Step == TSyncStep::FolderSync ? 1 : 0;
        EXPECT_GE(folderSyncs, c.FolderSyncsAfter) << "a folder sync after the switch is missing";
        const int afterSwitch = log.Find(TSyncStep::FolderSync, c.SwitchFolder, switched + 1);
        EXPECT_GE(afterSwitch, 0) << "the folder of the switch";
        for (int i = switched + 1; i < int(log.Steps.size()); ++i)
            if (log.Steps[size_t(i)].Step == TSyncStep::Rename || log.Steps[size_t(i)].Step == TSyncStep::FileSync) {
                EXPECT_LT(afterSwitch, i) << "a step built on the switch before its folder was synced";
                break;
            }
        ASSERT_FALSE(log.Steps.empty());
        EXPECT_EQ(log.Steps.back().Step, TSyncStep::FolderSync) << "the end is not synced";
        // Nothing of the markers is left.
        for (const QString &marker : c.Markers)
            EXPECT_FALSE(NameTaken(marker)) << marker.toStdString();
    }
}

// What a killed operation left is made durable at the end of the recovery:
// the removals are followed by a sync of their folder.
TEST_F(CatalogFileStepsTest, ARecoveryEndsWithASyncOfItsFolder)
{
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "a create cut short" : "a delete cut short");
        const QString marker = made ? NewMarker(Env.Private, "Half") : MovingMarker(Env.Private, "Half");
        ASSERT_TRUE(WriteMarker(marker, QByteArray()));
        ASSERT_TRUE(WriteWholeFile(Env.Private + "Half.vmx", "index"));
        TSyncLog log;
        RecoverCatalogFiles({Env.Private, Env.Shared});
        EXPECT_FALSE(NameTaken(Env.Private + "Half.vmx"));
        EXPECT_FALSE(NameTaken(marker));
        ASSERT_FALSE(log.Steps.empty());
        EXPECT_EQ(log.Steps.back().Step, TSyncStep::FolderSync);
        EXPECT_EQ(log.Steps.back().Path, Env.Private);
    }
}

// The temporary files of saves of a catalog's index and keyword files that
// were cut short go at the next open for writing, or at the recovery of a
// marker of that catalog, but never while a writer holds the catalog.
TEST_F(CatalogFileStepsTest, WhatCutShortSavesLeftGoesOnceNoWriterHoldsTheCatalog)
{
    MakeCatalog("Kept");
    const QStringList left = {Env.Private + "Kept.vmx.Ab12Cd", Env.Private + "Kept.vmk.Zz99zz"};
    const auto leave = [&] {
        for (const QString &file : left)
            ASSERT_TRUE(WriteWholeFile(file, "half a save"));
    };
    const struct
    {
        const char *Way;
        std::function<void()> Run;
    } ways[] = {
        {"open", [] { TCatalog(QStringLiteral("Kept"), false).Open(); }},
        {"recovery",
         [&] {
             ASSERT_TRUE(WriteMarker(NewMarker(Env.Private, "Kept"), QByteArray()));
             RecoverCatalogFiles({Env.Private, Env.Shared});
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.Way);
        leave();
        {
            const int writer = ::open(QFile::encodeName(Env.Private + "Kept.vmc").constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
            way.Run();
            ::close(writer);
        }
        for (const QString &file : left)
            EXPECT_TRUE(NameTaken(file)) << file.toStdString();
        way.Run();
        for (const QString &file : left)
            EXPECT_FALSE(NameTaken(file)) << file.toStdString();
    }
    TCatalog catalog(QStringLiteral("Kept"), false);
    ASSERT_TRUE(catalog.Open());
    EXPECT_EQ(catalog.ChildCount(0), 1);
}

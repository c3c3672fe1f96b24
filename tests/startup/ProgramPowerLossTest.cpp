// A power loss in the middle of what the program writes beside catalog
// changes: catalog create, rename, share and delete, the catalog-folder move,
// the first start and the settings files. Each runs once in the folder move
// probe with the kill library recording below the test's folder; every state
// a power loss can leave after each prefix of the record is written back in
// place and the program started on it. What it then shows (the catalogs
// listed, their files, the browser list, the autostart entry, the settings'
// values) must be what it showed before the operation or after it, and
// after it once the operation said it was done.
#include "KillSupport.h"
#include "PowerLossReplay.h"

#include <QRegularExpression>

namespace {

struct TOutcome
{
    int States = 0;
    int Wrong = 0;
    int Syncs = 0;         // the syncs the record holds
    int FolderSyncs = 0;   // the folder syncs among them
    bool Reported = false; // the command said it failed
    std::string FirstWrong;
};

class ProgramPowerLossTest : public KillFixture
{
protected:
    QString NewFolder() const { return Path("new place"); }

    // What a start of the program shows (the catalogs' trees among it), the
    // names in the catalog folders it leaves and the autostart entry.
    QByteArrayList Observe() const
    {
        QProcess probe;
        probe.setProcessEnvironment(Env);
        probe.start(QStringLiteral(VELMORA_FOLDER_MOVE_PROBE), {QStringLiteral("observe")});
        probe.waitForFinished(60000);
        QByteArray seen = probe.readAllStandardOutput() + "exit " + QByteArray::number(probe.exitCode()) + "\n";
        return {seen + Files({OldFolder(), Path("shared"), NewFolder()}, false) + Files({Path("autostart")})};
    }

    // Whether path is what a whole-file save cut short leaves beside the
    // file it saves ("<name>.XXXXXX"): the next save of that file removes it.
    static bool IsSaveLeftover(const QString &path)
    {
        static const QRegularExpression pattern(QStringLiteral("^(.*)\\.[A-Za-z0-9]{6}$"));
        const QRegularExpressionMatch match = pattern.match(path);
        return match.hasMatch() && QFileInfo(match.captured(1)).isFile();
    }

    // The folders and files below folders (names, and with bytes the
    // files' contents), as text; save leftovers left out.
    static QByteArray Files(const QStringList &folders, bool bytes = true)
    {
        QByteArray text;
        for (const QString &folder : folders) {
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QStringList names;
            while (it.hasNext()) {
                const QString path = it.next();
                if (IsSaveLeftover(path))
                    continue;
                names << QDir(folder).dirName() + QLatin1Char('/') + QDir(folder).relativeFilePath(path) +
                             QStringLiteral(": ") +
                             (it.fileInfo().isDir() ? QStringLiteral("folder") : !bytes ? QStringLiteral("file")
                                                    : QString::fromLatin1(QCryptographicHash::hash(TestSupport::ReadFile(path),
                                                                                                   QCryptographicHash::Sha1)
                                                                              .toHex()));
            }
            names.sort();
            text += names.join(QLatin1Char('\n')).toUtf8() + '\n';
        }
        return text;
    }

    // Runs the probe command while recording every change below the test's
    // folder, then writes each power-loss state of the record back in place
    // and observes it; ends with the state before the command written back.
    // The observation may come in parts that the command changes each on
    // its own: each part must be as before or as after. At most maxStates
    // states (picked evenly). With drop, the drop-th sync of the command is
    // skipped. With failFolderSync, its failFolderSync-th folder sync fails
    // (EIO): when the command then says it failed, nothing is replayed
    // (Reported is set).
    TOutcome Replay(const QStringList &command, const std::function<QByteArrayList()> &observe, int drop = 0,
                    int maxStates = 40, int failFolderSync = 0)
    {
        TOutcome outcome;
        QProcessEnvironment recording = RecordingInto(Env, Dir.path(), Logs.path());
        if (drop > 0)
            recording.insert(QStringLiteral("VELMORA_SYNC_DROP"), QString::number(drop));
        if (failFolderSync > 0)
            recording.insert(QStringLiteral("VELMORA_FAIL_FOLDER_SYNC"), QString::number(failFolderSync));
        QProcess probe;
        probe.setProcessEnvironment(recording);
        probe.start(QStringLiteral(VELMORA_FOLDER_MOVE_PROBE), command);
        EXPECT_TRUE(probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit);
        outcome.Reported = probe.exitCode() != 0;
        EXPECT_TRUE(!outcome.Reported || failFolderSync > 0) << command.join(' ').toStdString();
        if (outcome.Reported) {
            TPowerLossReplay record(Logs.filePath(QStringLiteral("record")));
            record.KeepIdentities(Logs.filePath(QStringLiteral("keep")));
            record.WriteStart({{Dir.path(), Dir.path()}});
            return outcome;
        }
        const QByteArrayList after = observe();
        TPowerLossReplay replay(Logs.filePath(QStringLiteral("record")));
        replay.KeepIdentities(Logs.filePath(QStringLiteral("keep")));
        EXPECT_TRUE(replay.Error.isEmpty()) << replay.Error.toStdString();
        outcome.Syncs = replay.Syncs();
        outcome.FolderSyncs = replay.FolderSyncs();
        QByteArrayList before;
        outcome.States = replay.Replay({{Dir.path(), Dir.path()}}, [&](const TPowerLossState &state) {
            const QByteArrayList now = observe();
            if (state.Prefix == 0)
                before = now;
            for (qsizetype part = 0; part < now.size(); ++part) {
                if (now[part] == after.value(part) || (!state.AfterDone && now[part] == before.value(part)))
                    continue;
                if (outcome.Wrong++ == 0)
                    outcome.FirstWrong = state.Describe() + ": " +
                                         (state.AfterDone ? "not the state after the operation:\n"
                                                          : "neither before nor after:\n") +
                                         now[part].toStdString() + "before:\n" + before.value(part).toStdString() +
                                         "after:\n" + after.value(part).toStdString();
                break;
            }
        }, maxStates);
        replay.WriteStart({{Dir.path(), Dir.path()}});
        if (failFolderSync == 0 && drop == 0) {
            EXPECT_NE(before, after) << command.join(' ').toStdString();
            ::testing::Test::RecordProperty("states_" + command.first().toStdString(), outcome.States);
        }
        std::printf("%-24s %d power-loss states, %d wrong\n", qPrintable(command.join(' ')), outcome.States,
                    outcome.Wrong);
        return outcome;
    }

    // The catalogs Alpha, Beta and Gamma made first.
    TOutcome ReplayAfterMake(const QStringList &command, int drop = 0)
    {
        if (FilesBelow(OldFolder()).isEmpty()) {
            EXPECT_TRUE(Probe({QStringLiteral("make")}, Env));
        }
        return Replay(command, [this] { return Observe(); }, drop);
    }

    QTemporaryDir Logs;
};

} // namespace

// Catalog files: create, share and delete (each one step the next start
// finishes or undoes).
TEST_F(ProgramPowerLossTest, CatalogCreateShareAndDeleteLeaveTheCatalogsBeforeOrAfter)
{
    const QList<QStringList> commands = {{"create", "Delta"}, {"share", "Gamma"}, {"delete", "Gamma"}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const TOutcome outcome = ReplayAfterMake(command);
        EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
        EXPECT_GT(outcome.States, 2);
    }
}

TEST_F(ProgramPowerLossTest, CatalogUnshareLeavesTheCatalogInOneFolder)
{
    ASSERT_TRUE(Probe({QStringLiteral("make")}, Env));
    ASSERT_TRUE(Probe({QStringLiteral("share"), QStringLiteral("Gamma")}, Env));
    const TOutcome outcome = ReplayAfterMake({"unshare", "Gamma"});
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
    EXPECT_GT(outcome.States, 2);
}

// The syncs of the catalog file steps: the loss of some of them shows as a
// state that is neither before nor after. Others are covered by the steps'
// markers and the recovery at the next start (their list is printed); for a
// delete that holds for each of its syncs alone.
TEST_F(ProgramPowerLossTest, DroppingASyncOfACatalogFileStepLeavesAWrongState)
{
    const QList<QStringList> commands = {{"create", "Delta"}, {"share", "Gamma"}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        ReplayAfterMake(command);
        ExpectDroppedSyncsSeen(Logs.filePath(QStringLiteral("record")), false, [&](int drop) {
            const TOutcome outcome = ReplayAfterMake(command, drop);
            return std::pair{outcome.Syncs, outcome.Wrong};
        });
    }
}

// A folder sync of a catalog file step that fails, each in turn: the step
// says it failed, or what it says is done holds after a power loss without
// that sync.
TEST_F(ProgramPowerLossTest, AFailedFolderSyncOfACatalogFileStepIsReportedOrNotNeeded)
{
    const QList<QStringList> commands = {{"create", "Delta"}, {"share", "Gamma"}, {"delete", "Gamma"}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const int folderSyncs = ReplayAfterMake(command).FolderSyncs;
        EXPECT_GT(folderSyncs, 1);
        int reported = 0;
        for (int n = 1; n <= folderSyncs; ++n) {
            SCOPED_TRACE("folder sync " + std::to_string(n) + " fails");
            const TOutcome outcome = Replay(command, [this] { return Observe(); }, 0, 40, n);
            reported += outcome.Reported;
            EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
        }
        std::printf("  %d of %d failed folder syncs reported\n", reported, folderSyncs);
    }
}

TEST_F(ProgramPowerLossTest, CatalogRenameLeavesTheCatalogListedUnderTheOldOrTheNewName)
{
    const TOutcome outcome = ReplayAfterMake({"rename-root", "Gamma", "Omega"});
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

TEST_F(ProgramPowerLossTest, CatalogFolderMoveIntoAnExistingFolderEndsInOneFolder)
{
    QDir().mkpath(NewFolder());
    const TOutcome outcome = ReplayAfterMake({"move", NewFolder()});
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

TEST_F(ProgramPowerLossTest, CatalogFolderMoveIntoANewFolderEndsInOneFolder)
{
    const TOutcome outcome = ReplayAfterMake({"move", NewFolder()});
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

// The first start makes the private and the shared catalog folder and the
// settings files (in folders that are there): after a power loss each is
// there or not, and all of them once the start is done (seen in the files,
// as any start would make them again). The settings files are seen by name
// (the start writes them more than once; the settings test checks their
// contents), without their lock files.
TEST_F(ProgramPowerLossTest, FirstStartLeavesItsFoldersAndSettingsWholeOrNotAtAll)
{
    QDir(Path("user")).removeRecursively();
    QDir().mkpath(Path("data"));
    QDir().mkpath(Path("shared"));
    const auto named = [this](const char *folder) {
        QByteArrayList lines = Files({Path(folder)}, false).split('\n');
        lines.removeIf([](const QByteArray &line) { return line.contains(".lock:"); });
        return lines.join('\n');
    };
    const TOutcome outcome = Replay({"first"}, [&] {
        return QByteArrayList{Files({Path("data")}), Files({Path("shared")}), named("user"), named("machine")};
    });
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

TEST_F(ProgramPowerLossTest, SettingsAndTheBrowserListAreSavedWhole)
{
    const QList<QStringList> commands = {{"settings"}, {"browsers"}};
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const TOutcome outcome = Replay(command, [this] { return Observe(); });
        EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
        EXPECT_GT(outcome.States, 1);
    }
}

// Turning "Run when I log in" on makes the autostart folder.
TEST_F(ProgramPowerLossTest, TurningTheAutostartEntryOnLasts)
{
    const TOutcome outcome = Replay({"autostart", "on"}, [this] { return Observe(); });
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

TEST_F(ProgramPowerLossTest, TurningTheAutostartEntryOffLasts)
{
    ASSERT_TRUE(Probe({"autostart", "on"}, Env));
    const TOutcome outcome = Replay({"autostart", "off"}, [this] { return Observe(); });
    EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
}

// A folder sync that fails (EIO, from the kill library) during a catalog
// change, the catalog-folder move or a settings file's save, each of its
// folder syncs in turn: the operation has not made its names durable and
// must say it failed, never "done". (The catalog file steps, whose last
// syncs only clear their markers, are tried in ProgramPowerLossTest.)
#include "CatalogChangeSupport.h"
#include "KillSupport.h"
#include "PowerLossReplay.h"

namespace {

// The exit code of a probe run; -1 when it did not end on its own.
int ExitCode(const char *probePath, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QString::fromLocal8Bit(probePath), arguments);
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit)
        return -1;
    return probe.exitCode();
}

// The environment in which folder syncs below roots fail: the n-th, or
// all of them.
QProcessEnvironment FailingFolderSyncs(const QProcessEnvironment &env, const QString &roots, int n = 0)
{
    QProcessEnvironment failing = WithKillLibrary(env, roots);
    failing.insert(QStringLiteral("VELMORA_FAIL_FOLDER_SYNC"), n > 0 ? QString::number(n) : QStringLiteral("all"));
    return failing;
}

// A run with one folder sync failing: what that sync was and the exit code.
struct TFailedSync
{
    std::string Sync;
    int Code = -1;
};

// Runs the probe once recording below root to count the folder syncs of the
// command, then once with each of them failing, the state before written
// back before each run and at the end. The exit codes of the failing runs;
// the syncs after the command said it was done (the settings the program
// saves at its end) are not its own and are left out.
std::vector<TFailedSync> ExitCodesWithEachFolderSyncFailing(const char *probe, const QStringList &arguments,
                                                            const QProcessEnvironment &env, const QString &root)
{
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("record"));
    QProcessEnvironment recording = WithKillLibrary(env, root);
    recording.insert(QStringLiteral("VELMORA_RECORD_LOG"), log);
    EXPECT_EQ(ExitCode(probe, arguments, recording), 0);
    const TPowerLossReplay record(log);
    std::vector<TFailedSync> codes;
    for (int n = 1; n <= record.FolderSyncs(); ++n) {
        bool own = true;
        const int sync = record.FolderSyncAsSync(n, &own);
        if (!own)
            continue;
        record.WriteStart({{root, root}});
        codes.push_back({"folder sync " + std::to_string(n) + ", " + record.DescribeSync(sync),
                         ExitCode(probe, arguments, FailingFolderSyncs(env, root, n))});
    }
    record.WriteStart({{root, root}});
    EXPECT_FALSE(codes.empty());
    return codes;
}

class CatalogFolderSyncFailureTest : public CatalogChangeFixture
{
};

class ProgramFolderSyncFailureTest : public KillFixture
{
protected:
    // Each command after the catalogs were made: every failing folder sync
    // of it ends the command with exit code `failed`; with commit, those
    // after the folder sync so described (the commit point: what follows
    // only tidies up, and the operation is durable without it) may also
    // end it as done.
    void ExpectEachFails(const QList<QStringList> &commands, int failed, const std::string &commit = {})
    {
        for (const QStringList &command : commands) {
            SCOPED_TRACE(command.join(' ').toStdString());
            bool committed = false;
            for (const TFailedSync &run :
                 ExitCodesWithEachFolderSyncFailing(VELMORA_FOLDER_MOVE_PROBE, command, Env, Dir.path())) {
                if (committed)
                    EXPECT_TRUE(run.Code == failed || run.Code == 0) << run.Sync << " failed: " << run.Code;
                else
                    EXPECT_EQ(run.Code, failed) << run.Sync << " failed";
                committed = committed || (!commit.empty() && run.Sync.size() >= commit.size() &&
                                          run.Sync.compare(run.Sync.size() - commit.size(), commit.size(), commit) == 0);
            }
        }
    }
};

} // namespace

TEST_F(CatalogFolderSyncFailureTest, ACatalogChangeWhoseFolderSyncFailsIsNotDone)
{
    const QString folder = Environment.Private.chopped(1);
    ASSERT_EQ(ExitCode(VELMORA_CATALOG_CHANGE_PROBE, {folder, QStringLiteral("make")}, Env), 0);
    for (const char *change : CatalogChanges) {
        SCOPED_TRACE(change);
        for (const TFailedSync &run :
             ExitCodesWithEachFolderSyncFailing(VELMORA_CATALOG_CHANGE_PROBE, {folder, QLatin1String(change)}, Env, folder))
            EXPECT_EQ(run.Code, 5) << run.Sync << " failed";
    }
}

TEST_F(ProgramFolderSyncFailureTest, ACatalogFolderMoveWhoseFolderSyncFailsIsNotDone)
{
    ASSERT_TRUE(Probe({QStringLiteral("make")}, Env));
    QDir().mkpath(Path("new place"));
    // The settings naming the new folder are its commit point; the plan's
    // removal after it is finished by the next start where it is lost.
    ExpectEachFails({{"move", Path("new place")}}, 5, "folder sync of user");
}

// The whole-file saves: the settings, the browser list, the autostart entry.
TEST_F(ProgramFolderSyncFailureTest, ASettingsFileWhoseFolderSyncFailsIsNotSaved)
{
    ExpectEachFails({{"settings"}, {"browsers"}, {"autostart", "on"}}, 8);
}

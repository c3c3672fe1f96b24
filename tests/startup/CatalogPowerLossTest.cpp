// A power loss in the middle of a catalog change: each change runs once in
// the catalog change probe with the kill library recording its file
// operations, and every state a power loss can leave after each prefix of
// them (unsynced bytes and unsynced names dropped, or the last write torn)
// is opened as the next start does. It must hold the catalog before the
// change or after it, and only after it once the change said it was done.
// Dropping any one sync of the change must show in some state.
#include "CatalogChangeSupport.h"
#include "KillSupport.h"
#include "PowerLossReplay.h"

namespace {

struct TReplayOutcome
{
    int States = 0;
    int Wrong = 0;
    int Syncs = 0; // the syncs the record holds
    std::string FirstWrong;
};

class CatalogPowerLossTest : public CatalogChangeFixture
{
protected:
    bool Probe(const char *mode, const QProcessEnvironment &env) const
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VELMORA_CATALOG_CHANGE_PROBE), {Environment.Private.chopped(1), QString::fromLatin1(mode)});
        return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    // The catalog as the next start opens it, and how it is stored: whether
    // the header says protected, and whether its records are plain,
    // enciphered or some of each. Empty with *problem set when it does not
    // open sound.
    QByteArray Open(std::string *problem) const
    {
        QDir().mkpath(Environment.Shared);
        TCatalog catalog(QStringLiteral("Kill"), false);
        if (!catalog.Open() || catalog.IsReadOnly()) {
            *problem = "the catalog does not open for writing";
            return QByteArray();
        }
        const CatalogFileCheck::TReport report =
            CatalogFileCheck::Check(TestSupport::ReadFile(Environment.Private + "Kill.vmc"),
                                    TestSupport::ReadFile(Environment.Private + "Kill.vmx"), Environment.Main);
        if (!report.Sound() || report.Unaccounted != 0)
            *problem = "unsound files: " + report.Text().toStdString();
        int enciphered = 0;
        for (const CatalogFileCheck::TRecord &record : report.Records)
            enciphered += record.Enciphered;
        const char *records = enciphered == 0                      ? "plain records"
                              : enciphered == int(report.Records.size()) ? "enciphered records"
                                                                    : "some records enciphered";
        return Outline(catalog) + "--\n" + (catalog.IsProtected() ? "protected, " : "unprotected, ") + records;
    }

    // Runs change on the fixture while recording (dropping sync `drop`
    // when not 0) and checks every power-loss state of the record. Besides
    // the states before and after the change, a state stored as midway
    // (with the tree before the change) may be left until it says it is
    // done.
    TReplayOutcome Replay(const char *change, int drop, const char *midway = nullptr)
    {
        TReplayOutcome outcome;
        std::string problem;
        PutFiles(Environment.Private, Fixture);
        const QByteArray before = Open(&problem);
        PutFiles(Environment.Private, Fixture);
        EXPECT_TRUE(Probe(change, Env)) << change;
        const QByteArray after = Open(&problem);
        EXPECT_TRUE(problem.empty()) << problem;
        EXPECT_NE(before, after) << change;
        const QByteArray between = midway ? before.left(before.indexOf("--\n") + 3) + midway : QByteArray();

        PutFiles(Environment.Private, Fixture);
        QProcessEnvironment recording = RecordingInto(Env, Environment.Private, Logs.path());
        if (drop > 0)
            recording.insert(QStringLiteral("VELMORA_SYNC_DROP"), QString::number(drop));
        EXPECT_TRUE(Probe(change, recording)) << change;
        TPowerLossReplay replay(Logs.filePath(QStringLiteral("record")));
        replay.KeepIdentities(Logs.filePath(QStringLiteral("keep")));
        EXPECT_TRUE(replay.Error.isEmpty()) << replay.Error.toStdString();
        outcome.Syncs = replay.Syncs();
        const QString root = Environment.Private.chopped(1);
        outcome.States = replay.Replay({{root, root}}, [&](const TPowerLossState &state) {
            std::string wrong;
            const QByteArray now = Open(&wrong);
            if (wrong.empty() && now != after && (state.AfterDone || (now != before && now != between)))
                wrong = state.AfterDone ? "not the state after the change" : "neither before nor after the change";
            if (!wrong.empty() && outcome.Wrong++ == 0)
                outcome.FirstWrong = state.Describe() + ": " + wrong;
        });
        return outcome;
    }

    // Runs change on the fixture as it is and returns the files after it.
    TFiles Changed(const char *change)
    {
        PutFiles(Environment.Private, Fixture);
        EXPECT_TRUE(Probe(change, Env)) << change;
        return FilesBelow(Environment.Private);
    }

    void SetUp() override
    {
        // The passphrase the probe protects catalogs with.
        Environment.Main = "power passphrase";
        ASSERT_TRUE(Probe("make", Env));
        Fixture = FilesBelow(Environment.Private);
    }

    QTemporaryDir Logs;
    TFiles Fixture;
};

} // namespace

TEST_F(CatalogPowerLossTest, EveryStateAPowerLossLeavesIsBeforeOrAfterTheChange)
{
    for (const char *change : CatalogChanges) {
        SCOPED_TRACE(change);
        const TReplayOutcome outcome = Replay(change, 0);
        EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
        EXPECT_GT(outcome.States, 2);
        RecordProperty(std::string("states_") + change, outcome.States);
        std::printf("%-10s %d power-loss states, %d wrong\n", change, outcome.States, outcome.Wrong);
    }
}

// A sync left out shows as a state that is neither before nor after, or
// not after once the change said it was done; only a folder sync that the
// change repeats later may go unseen.
TEST_F(CatalogPowerLossTest, DroppingAnyOneSyncOfAChangeLeavesAWrongState)
{
    for (const char *change : CatalogChanges) {
        SCOPED_TRACE(change);
        Replay(change, 0);
        std::printf("%s:\n", change);
        ExpectDroppedSyncsSeen(Logs.filePath(QStringLiteral("record")), true, [&](int drop) {
            const TReplayOutcome outcome = Replay(change, drop);
            return std::pair{outcome.Syncs, outcome.Wrong};
        });
    }
}

// Switching protection on or off writes every record anew and the header,
// which says whether the catalog is protected, in place. Every power-loss
// state holds every record whole (a record torn in a rewrite where it lay
// reads as damaged) and all of them stored one way: plain before the switch,
// enciphered after it. Between the two the header may say protected over
// plain records (the key is known; the switch is not done). Dropping any
// one sync leaves a wrong state.
TEST_F(CatalogPowerLossTest, SwitchingProtectionKeepsEveryRecordWholeAndStoredOneWay)
{
    const TFiles plain = Fixture;
    const TFiles protectedFiles = Changed("protect");
    const struct
    {
        const char *Change;
        TFiles From;
    } switches[] = {{"protect", plain}, {"unprotect", protectedFiles}};
    for (const auto &test : switches) {
        SCOPED_TRACE(test.Change);
        Fixture = test.From;
        const TReplayOutcome outcome = Replay(test.Change, 0, "protected, plain records");
        EXPECT_EQ(outcome.Wrong, 0) << outcome.FirstWrong;
        EXPECT_GT(outcome.States, 2);
        std::printf("%-10s %d power-loss states, %d wrong\n", test.Change, outcome.States, outcome.Wrong);
        ExpectDroppedSyncsSeen(Logs.filePath(QStringLiteral("record")), true, [&](int drop) {
            const TReplayOutcome dropped = Replay(test.Change, drop, "protected, plain records");
            return std::pair{dropped.Syncs, dropped.Wrong};
        });
    }
}

// A kill -9 of a process in the middle of a change to a catalog: a move of
// a folder of many entries, its delete and a paste (one batch), each killed
// right before each of its file operations and writes in turn (the
// preloaded kill library). The catalog must then open sound (its files
// checked by their layout alone) holding exactly the state before the
// change or after it, and take further changes.
#include "CatalogChangeSupport.h"

namespace {

class CatalogChangeKillTest : public CatalogChangeFixture
{
protected:
    QString File(const char *extension) const { return Environment.Private + QStringLiteral("Kill") + extension; }
    QList<QByteArray> Files() const
    {
        return {TestSupport::ReadFile(File(".vmc")), TestSupport::ReadFile(File(".vmx")),
                TestSupport::ReadFile(File(".vmk"))};
    }
    void PutFiles(const QList<QByteArray> &files) const
    {
        TestSupport::WriteFile(File(".vmc"), files[0]);
        TestSupport::WriteFile(File(".vmx"), files[1]);
        TestSupport::WriteFile(File(".vmk"), files[2]);
    }

    // Runs the probe; false when it did not end on its own (it was killed).
    bool Probe(const char *mode, const QProcessEnvironment &env) const
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VELMORA_CATALOG_CHANGE_PROBE),
                    {Environment.Private.chopped(1), QString::fromLatin1(mode)});
        EXPECT_TRUE(probe.waitForFinished(60000));
        if (probe.exitStatus() != QProcess::NormalExit)
            return false;
        EXPECT_EQ(probe.exitCode(), 0) << mode;
        return true;
    }

    // Opens the catalog as the next start does (which repairs what a cut
    // short change left), checks its files and gives its tree.
    QByteArray OpenAndCheck()
    {
        TCatalog catalog(QStringLiteral("Kill"), false);
        EXPECT_TRUE(catalog.Open());
        EXPECT_FALSE(catalog.IsReadOnly());
        const CatalogFileCheck::TReport report =
            CatalogFileCheck::Check(TestSupport::ReadFile(File(".vmc")), TestSupport::ReadFile(File(".vmx")));
        EXPECT_TRUE(report.Sound()) << report.Text().toStdString();
        EXPECT_EQ(report.Unaccounted, 0);
        return Outline(catalog);
    }
};

TEST_F(CatalogChangeKillTest, AChangeKilledAtAnyWriteLeavesTheCatalogBeforeOrAfterIt)
{
    ASSERT_TRUE(Probe("make", Env));
    const QList<QByteArray> fixture = Files();
    QProcessEnvironment killing = Env;
    killing.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_KILL_LIBRARY));
    killing.insert(QStringLiteral("VELMORA_KILL_ROOT"), Environment.Private);
    killing.insert(QStringLiteral("VELMORA_KILL_WRITES"), QStringLiteral("1"));
    // In a sanitizer build the library comes before the sanitizer's.
    const QString asan = killing.value(QStringLiteral("ASAN_OPTIONS"));
    killing.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
    for (const char *change : {"move", "delete", "paste"}) {
        SCOPED_TRACE(change);
        PutFiles(fixture);
        const QByteArray before = OpenAndCheck();
        PutFiles(fixture);
        ASSERT_TRUE(Probe(change, Env));
        const QByteArray after = OpenAndCheck();
        ASSERT_NE(before, after);
        int killed = 0;
        int endedAfter = 0;
        for (int operation = 1;; ++operation) {
            SCOPED_TRACE("killed before file operation " + std::to_string(operation));
            PutFiles(fixture);
            killing.insert(QStringLiteral("VELMORA_KILL_AT"), QString::number(operation));
            if (Probe(change, killing))
                break; // it ran past its last write
            ++killed;
            const QByteArray now = OpenAndCheck();
            EXPECT_TRUE(now == before || now == after) << now.toStdString();
            endedAfter += now == after;
            // The catalog takes further changes.
            {
                TCatalog catalog(QStringLiteral("Kill"), false);
                ASSERT_TRUE(catalog.Open());
                EXPECT_GT(catalog.AddUrl("Later", "http://later.example/", "", "alpha", 0), 0);
            }
            OpenAndCheck();
            if (HasFailure())
                return;
        }
        // Every change was cut before its commit and after it.
        EXPECT_GT(killed - endedAfter, 0);
        EXPECT_GT(endedAfter, 0);
        std::printf("%-8s killed at %d writes and file operations: %d before, %d after\n", change, killed,
                    killed - endedAfter, endedAfter);
    }
}

} // namespace

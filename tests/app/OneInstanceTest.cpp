/*
 * Tests the single-instance guard. OneInstance::Initialize reads the stored multiple-instance
 * setting through a callback, and only a stored false turns guarding on. When guarding, the first
 * instance holds an InstanceMarker and listens on a local channel. A later instance sends
 * AnotherStarted with its process id, waits the given milliseconds for CameForward, and then
 * either ends or shows its own window. A separate probe program plays the other process and
 * reports through its exit code and printed lines.
 */
#include "app/OneInstance.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Exit codes of the probe (tests/app/instance_probe).
enum ProbeExit { HandedOver = 10, RanWithWindow = 20, HiddenWithoutAnswer = 30, ShownThenHandedOver = 40 };

// Turns a fixed value into a setting reader; an empty optional means a setting that was never
// stored.
OneInstance::MultipleInstanceReader Stored(std::optional<bool> value)
{
    return [value] { return value; };
}

// Every test gets its own runtime folder and channel name, so parallel runs
// of the suite never meet.
class OneInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        static int counter = 0;
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldSuffix = qgetenv(Instance::SuffixVariable);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // E.g. process 4242 running its third test uses the suffix "-t4242-3".
        qputenv(Instance::SuffixVariable,
                QByteArray("-t") + QByteArray::number(QCoreApplication::applicationPid()) + '-'
                    + QByteArray::number(++counter));
    }

    void TearDown() override
    {
        Restore("XDG_RUNTIME_DIR", m_oldRuntime);
        Restore(Instance::SuffixVariable, m_oldSuffix);
    }

    static void Restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Starts the probe; the event loop runs while waiting, so a guard in this
    // process can answer it.
    static void StartProbe(QProcess &probe, const char *role, const char *multiple,
                           const char *answerWaitMs = "5000")
    {
        probe.setProgram(QStringLiteral(VELMORA_INSTANCE_PROBE));
        // The probe takes its role, its multiple-instance setting and how many milliseconds it
        // waits for an answer.
        probe.setArguments({QString::fromLatin1(role), QString::fromLatin1(multiple),
                            QString::fromLatin1(answerWaitMs)});
        probe.start();
        ASSERT_TRUE(probe.waitForStarted(10000));
    }

    static int FinishProbe(QProcess &probe)
    {
        if (probe.state() != QProcess::NotRunning) {
            // QSignalSpy::wait runs the event loop, so a guard in this process can answer the
            // probe while the test waits for it. A probe still running after 20 seconds is killed
            // and counts as -1.
            QSignalSpy finished(&probe, &QProcess::finished);
            if (!finished.wait(20000)) {
                probe.kill();
                probe.waitForFinished(5000);
                return -1;
            }
        }
        // A crash or kill gives -1 rather than an exit code that could match a ProbeExit value.
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    }

    // Waits (with the event loop running) until the probe has printed line.
    static bool WaitForLine(QProcess &probe, QByteArray &output, const QByteArray &line)
    {
        QElapsedTimer timer;
        timer.start();
        // Output is matched by whole lines, so "ready" does not match when it appears inside
        // another line.
        while (!output.split('\n').contains(line)) {
            if (timer.elapsed() > 20000 || probe.state() == QProcess::NotRunning)
                return false;
            QSignalSpy more(&probe, &QProcess::readyReadStandardOutput);
            more.wait(200);
            output += probe.readAllStandardOutput();
        }
        return true;
    }

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
    QByteArray m_oldSuffix;
};

} // namespace

TEST_F(OneInstanceTest, AllowedOrAbsentSettingLeavesEveryStartAlone)
{
    for (const std::optional<bool> stored : {std::optional<bool>(), std::optional<bool>(true)}) {
        OneInstance guard;
        // Neither an absent setting nor one that allows several instances creates a marker or a
        // channel file.
        guard.Initialize(Stored(stored), 200);
        EXPECT_FALSE(guard.Guarding());
        EXPECT_TRUE(guard.ShowMainForm());
        EXPECT_FALSE(guard.Terminated());
        EXPECT_FALSE(QFile::exists(Instance::MarkerPath()));
        EXPECT_FALSE(QFile::exists(Instance::ChannelPath()));
    }
    OneInstance noReader;
    // An empty reader counts as no setting at all.
    noReader.Initialize(OneInstance::MultipleInstanceReader(), 200);
    EXPECT_FALSE(noReader.Guarding());
}

TEST_F(OneInstanceTest, FirstInstanceHoldsTheMarkerUntilItEnds)
{
    OneInstance guard;
    guard.Initialize(Stored(false), 200);
    EXPECT_TRUE(guard.Guarding());
    EXPECT_TRUE(guard.ShowMainForm());
    EXPECT_EQ(guard.Failures(), 0);
    EXPECT_EQ(OneInstance::Current(), &guard);

    InstanceMarker other;
    // While the guard lives, a second marker sees Exists; Finalize releases the marker, so it can
    // be created again.
    EXPECT_EQ(other.Open(), InstanceMarker::Exists);
    guard.Finalize();
    EXPECT_EQ(other.Open(), InstanceMarker::Created);
}

TEST_F(OneInstanceTest, SecondProcessHandsOverWithoutShowingAWindow)
{
    OneInstance first;
    first.Initialize(Stored(false), 200);
    QSignalSpy showRequests(&first, &OneInstance::ShowMainWindow);

    QProcess probe;
    StartProbe(probe, "second", "no");
    // FinishProbe keeps the event loop running, so the first guard answers and emits
    // ShowMainWindow exactly once, while the probe ends without a window.
    EXPECT_EQ(FinishProbe(probe), HandedOver);
    const QByteArray output = probe.readAllStandardOutput();
    EXPECT_FALSE(output.contains("window-shown")) << output.constData();
    EXPECT_EQ(showRequests.count(), 1);
    EXPECT_TRUE(first.ShowMainForm());
    EXPECT_FALSE(first.Terminated());
}

TEST_F(OneInstanceTest, SecondProcessRunsNormallyWhenItAllowsSeveralInstances)
{
    OneInstance first;
    first.Initialize(Stored(false), 200);
    QSignalSpy showRequests(&first, &OneInstance::ShowMainWindow);

    // A second process that allows several instances never contacts the first, so no show request
    // arrives.
    for (const char *multiple : {"yes", "absent"}) {
        QProcess probe;
        StartProbe(probe, "second", multiple);
        EXPECT_EQ(FinishProbe(probe), RanWithWindow) << multiple;
        EXPECT_TRUE(probe.readAllStandardOutput().contains("window-shown")) << multiple;
    }
    EXPECT_EQ(showRequests.count(), 0);
}

TEST_F(OneInstanceTest, RunningProcessIsAskedToComeForward)
{
    QProcess probe;
    StartProbe(probe, "first", "no");
    QByteArray output;
    ASSERT_TRUE(WaitForLine(probe, output, "ready")) << output.constData();
    EXPECT_TRUE(output.contains("window-shown"));

    OneInstance second;
    second.Initialize(Stored(false), 10000);
    EXPECT_TRUE(second.Guarding());
    EXPECT_FALSE(second.ShowMainForm());
    // Once answered, the new guard asks for no window and is marked terminated.
    EXPECT_TRUE(second.Terminated());
    EXPECT_TRUE(WaitForLine(probe, output, "show-requested")) << output.constData();

    probe.closeWriteChannel();
    EXPECT_EQ(FinishProbe(probe), 0);
}

TEST_F(OneInstanceTest, InstanceThatDiedLeavesNoMarkerBehind)
{
    QProcess probe;
    StartProbe(probe, "first", "no");
    QByteArray output;
    ASSERT_TRUE(WaitForLine(probe, output, "ready")) << output.constData();
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(Instance::ChannelPath()));  // left behind

    OneInstance guard;
    // The channel file left by the killed process does not count as a running instance. The new
    // guard takes over with no failures and then answers a fresh probe.
    guard.Initialize(Stored(false), 500);
    EXPECT_TRUE(guard.ShowMainForm());
    EXPECT_EQ(guard.Failures(), 0);

    QProcess second;
    StartProbe(second, "second", "no");
    EXPECT_EQ(FinishProbe(second), HandedOver);
}

TEST_F(OneInstanceTest, WithoutAnAnswerTheNewInstanceShowsItself)
{
    // A marker with nobody listening: the user must still get a window.
    InstanceMarker marker;
    ASSERT_EQ(marker.Open(), InstanceMarker::Created);
    {
        OneInstance guard;
        // The 200 ms wait passes without an answer, so the guard shows its own window.
        guard.Initialize(Stored(false), 200);
        EXPECT_TRUE(guard.ShowMainForm());
        EXPECT_FALSE(guard.Terminated());
    }
    // Somebody listening who never answers.
    InstanceServer silent;
    // A handler that returns false sends no reply, so the probe waits out its 300 ms and opens its
    // own window.
    silent.SetHandler([](const Instance::Message &, Instance::Message &) { return false; });
    ASSERT_TRUE(silent.Listen(Instance::ChannelPath(), true));
    QProcess probe;
    StartProbe(probe, "second", "no", "300");
    EXPECT_EQ(FinishProbe(probe), RanWithWindow);
    EXPECT_TRUE(probe.readAllStandardOutput().contains("window-shown"));
}

TEST_F(OneInstanceTest, LateAnswerStillEndsTheNewInstance)
{
    // Both guards in this process: the first can only answer once the event
    // loop runs, after the second has stopped waiting.
    OneInstance first;
    first.Initialize(Stored(false), 200);
    QSignalSpy showRequests(&first, &OneInstance::ShowMainWindow);

    OneInstance second;
    // Both guards share one thread, so the first cannot answer during the second's 100 ms wait,
    // and the second first decides to show itself.
    second.Initialize(Stored(false), 100);
    EXPECT_TRUE(second.ShowMainForm());
    EXPECT_FALSE(second.Terminated());

    // QTRY_VERIFY runs the event loop; the first guard's late answer then terminates the second.
    QTRY_VERIFY_WITH_TIMEOUT(second.Terminated(), 5000);
    EXPECT_EQ(showRequests.count(), 1);
    EXPECT_TRUE(first.ShowMainForm());
}

TEST_F(OneInstanceTest, AnswerArrivingInTheEventLoopEndsTheProcess)
{
    // A running instance that answers only after the new one stopped waiting.
    InstanceMarker marker;
    ASSERT_EQ(marker.Open(), InstanceMarker::Created);
    QLocalServer slow;
    // A bare QLocalServer plays the running instance, so the test controls when the answer goes
    // out.
    slow.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(slow.listen(Instance::ChannelPath()));

    QProcess probe;
    QElapsedTimer timer;
    timer.start();
    StartProbe(probe, "second", "no", "100");
    QSignalSpy connected(&slow, &QLocalServer::newConnection);
    ASSERT_TRUE(connected.wait(10000));
    QLocalSocket *peer = slow.nextPendingConnection();
    // Decodes only once a whole fixed-size message has arrived.
    while (peer->bytesAvailable() < Instance::MessageSize)
        ASSERT_TRUE(QSignalSpy(peer, &QLocalSocket::readyRead).wait(10000));
    Instance::Message hello;
    ASSERT_TRUE(Instance::Decode(peer->read(Instance::MessageSize), hello));
    EXPECT_EQ(hello.WParam, OneInstance::AnotherStarted);
    EXPECT_EQ(hello.LParam, probe.processId());

    // This is longer than the probe's 100 ms wait, so the probe has already shown its window when
    // the answer comes, hence ShownThenHandedOver.
    QTest::qWait(500);
    peer->write(Instance::Encode({OneInstance::CameForward, 0}));
    peer->flush();
    EXPECT_EQ(FinishProbe(probe), ShownThenHandedOver);
    // Ended by the answer, not by its own two-second limit.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(OneInstanceTest, TheAnswerGoesOutBeforeTheWindowComesForward)
{
    // Coming forward may ask for the start-up passphrase (a modal prompt,
    // a loop of its own): the new instance has its answer and ends before
    // that prompt is answered.
    OneInstance first;
    first.Initialize(Stored(false), 200);
    QProcess probe;
    int endedDuringPrompt = -1;
    // Acts like a modal passphrase prompt. A nested event loop runs until the probe ends or 8
    // seconds pass, then records the probe's exit code, or 0 if it is still running.
    QObject::connect(&first, &OneInstance::ShowMainWindow, &first, [&probe, &endedDuringPrompt] {
        QEventLoop prompt;
        QObject::connect(&probe, &QProcess::finished, &prompt, &QEventLoop::quit);
        QTimer::singleShot(8000, &prompt, &QEventLoop::quit);
        if (probe.state() != QProcess::NotRunning)
            prompt.exec();
        endedDuringPrompt = probe.state() == QProcess::NotRunning ? probe.exitCode() : 0;
    });
    StartProbe(probe, "second", "no", "3000");
    QTRY_VERIFY_WITH_TIMEOUT(endedDuringPrompt >= 0, 15000);
    // HandedOver recorded inside the slot shows that the answer reached the probe before the
    // slot's prompt ended.
    EXPECT_EQ(endedDuringPrompt, HandedOver);
    EXPECT_EQ(FinishProbe(probe), HandedOver);
}

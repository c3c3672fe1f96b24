// Helpers shared by the test programs: scoped environment variables and
// small whole-file reads and writes.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace TestSupport {

// Sets an environment variable for one scope and puts the old value back.
// A null value unsets the variable for the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << qPrintable(path);
}

// Runs the event loop until the condition holds or the time is up and
// returns the condition's last value. (Qt's QTRY_ macros report to QTest,
// not to GoogleTest: a failing one does not fail the test.)
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Makes folder (and its parents) holding a stub program under each name: an
// executable shell script that does nothing. Returns the folder, or an empty
// string when a stub could not be written.
inline QString MakeStubPrograms(const QString &folder, const QStringList &names)
{
    QDir().mkpath(folder);
    for (const QString &name : names) {
        QFile stub(folder + QLatin1Char('/') + name);
        if (!stub.open(QIODevice::WriteOnly) || stub.write("#!/bin/sh\nexit 0\n") < 0)
            return QString();
        stub.close();
        if (!stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QString();
    }
    return folder;
}

// A stand-in xdg-open first on PATH for its lifetime (then /usr/bin and
// /bin): it records each argument it gets, one line per call, and exits with
// the given code.
class TRecordingOpener
{
public:
    explicit TRecordingOpener(int exitCode = 0)
        : m_bin(m_dir.filePath(QStringLiteral("bin"))), m_record(m_dir.filePath(QStringLiteral("opened.txt"))),
          m_path("PATH", QFile::encodeName(m_bin) + ":/usr/bin:/bin")
    {
        const QString script = m_bin + QStringLiteral("/xdg-open");
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_record) + "'\nexit " +
                              QByteArray::number(exitCode) + "\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments recorded so far, in order.
    QStringList Opened() const
    {
        return QString::fromUtf8(ReadFile(m_record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits until count calls were recorded and returns them.
    QStringList WaitForOpened(int count = 1) const
    {
        WaitFor([&] { return Opened().size() >= count; });
        return Opened();
    }
    void Clear() const { QFile::remove(m_record); }

private:
    QTemporaryDir m_dir;
    QString m_bin;
    QString m_record;
    ScopedEnv m_path;
};

// Shows the window, makes it the active one (window shortcuts need that)
// and presses F1 in the control that has the focus. False when the window
// could not be activated.
inline bool PressF1In(QWidget *window)
{
    window->show();
    // Activations still queued (another window's) may take it back once.
    const bool active = WaitFor([window] {
        if (QApplication::activeWindow() != window)
            window->activateWindow();
        QTest::qWait(20);
        return QApplication::activeWindow() == window;
    });
    if (!active)
        return false;
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, Qt::Key_F1);
    return true;
}

} // namespace TestSupport

// Qt's waiting checks made to fail the GoogleTest test they stand in.
#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) \
    EXPECT_TRUE(TestSupport::WaitFor([&] { return bool(expr); }, (timeout))) << #expr
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                          \
    do {                                                                            \
        TestSupport::WaitFor([&] { return (expr) == (expected); }, (timeout));      \
        EXPECT_EQ((expr), (expected));                                              \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)

// Files written by this process cannot grow past the limit while it lives,
// as on a full disk: writes past it fail instead of killing the process.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &Saved);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit Saved{};
    void (*OldHandler)(int) = nullptr;
};


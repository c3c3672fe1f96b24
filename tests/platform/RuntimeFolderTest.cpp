// The folder of the local sockets: a runtime folder that others can read, a
// relative XDG_RUNTIME_DIR and a temporary folder that others can write
// without the sticky bit are never used; the DDE sockets live in the
// private runtime folder when no folder of their own is set.
#include "Dde.h"
#include "Instance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestSupport::ScopedEnv;

void MakeFolder(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Changes the working folder for one scope.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const QString &folder) : m_old(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~ScopedWorkingFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

class RuntimeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A temporary folder as /tmp is: everybody writes, sticky.
        MakeFolder(Temporary(), 01777);
    }

    QString Path(const char *relative) const { return m_dir.filePath(QLatin1String(relative)); }
    QString Temporary() const { return Path("tmp"); }
    QString Fallback() const { return Temporary() + QStringLiteral("/velmora-%1").arg(::geteuid()); }

    QTemporaryDir m_dir;
    ScopedEnv m_tmp{"TMPDIR", QFile::encodeName(Temporary())};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", QByteArray()};
};

} // namespace

TEST_F(RuntimeFolderTest, OnlyAFolderOfTheUsersAloneHoldsTheSockets)
{
    const struct {
        const char *what;
        const char *runtime;   // XDG_RUNTIME_DIR, relative to the test's folder ("" unset)
        mode_t runtimeMode;    // of that folder
        bool relative;         // the variable given relative to the working folder
        mode_t temporaryMode;  // of the temporary folder
        mode_t fallbackMode;   // of a fallback folder made before (0: none)
        const char *expected;  // "runtime", "fallback", or "" (none, with a message)
    } cases[] = {
        {"a private runtime folder", "run", 0700, false, 01777, 0, "runtime"},
        {"a runtime folder others can read", "run", 0755, false, 01777, 0, "fallback"},
        {"a runtime folder others can search", "run", 0711, false, 01777, 0, "fallback"},
        {"a relative runtime folder", "run", 0700, true, 01777, 0, "fallback"},
        {"no runtime folder", "", 0, false, 01777, 0, "fallback"},
        {"a fallback folder others can read", "", 0, false, 01777, 0750, ""},
        {"a temporary folder everybody writes, not sticky", "", 0, false, 0777, 0, ""},
        {"a temporary folder the group writes, not sticky", "", 0, false, 0775, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Fallback()).removeRecursively();
        QDir(Path("run")).removeRecursively();
        ASSERT_EQ(::chmod(QFile::encodeName(Temporary()).constData(), c.temporaryMode), 0);
        if (c.fallbackMode)
            MakeFolder(Fallback(), c.fallbackMode);
        QByteArray runtime;
        if (*c.runtime) {
            MakeFolder(Path(c.runtime), c.runtimeMode);
            runtime = c.relative ? QByteArray(c.runtime) : QFile::encodeName(Path(c.runtime));
        }
        ScopedEnv variable("XDG_RUNTIME_DIR", runtime.isEmpty() ? QByteArray() : runtime);
        ScopedWorkingFolder working(m_dir.path());

        QString problem;
        const QString folder = Instance::RuntimeFolder(&problem);
        const QString expected = QLatin1String(c.expected) == QLatin1String("runtime")
                                     ? Path(c.runtime)
                                     : QLatin1String(c.expected) == QLatin1String("fallback") ? Fallback() : QString();
        EXPECT_EQ(folder.toStdString(), expected.toStdString());
        EXPECT_EQ(problem.isEmpty(), !expected.isEmpty()) << problem.toStdString();
        if (!folder.isEmpty()) {
            EXPECT_TRUE(QDir::isAbsolutePath(folder));
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());
        }
        // A temporary folder others may rename things in gets nothing made.
        if (!(c.temporaryMode & S_ISVTX)) {
            EXPECT_FALSE(QFileInfo::exists(Fallback()));
        }
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Temporary()).constData(), 01777), 0);
}

// With no folder of their own set, the DDE sockets go to the private runtime
// folder, never straight into the temporary folder.
TEST_F(RuntimeFolderTest, DdeSocketsLiveInThePrivateRuntimeFolder)
{
    ScopedEnv noDdeFolder("VELMORA_DDE_DIR", QByteArray());
    MakeFolder(Path("run"), 0700);
    for (const bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "runtime folder" : "fallback in the temporary folder");
        ScopedEnv variable("XDG_RUNTIME_DIR", withRuntime ? QFile::encodeName(Path("run")) : QByteArray());
        const QString folder = withRuntime ? Path("run") : Fallback();
        const QString path = Dde::ServicePath(QStringLiteral("Mozilla Firebird"));
        EXPECT_EQ(QFileInfo(path).absolutePath().toStdString(), folder.toStdString());
        TDdeServer server;
        ASSERT_TRUE(server.Listen(QStringLiteral("Mozilla Firebird")));
        EXPECT_TRUE(QFileInfo(path).exists());
        const QString name = QFileInfo(path).fileName();
        EXPECT_FALSE(QFileInfo::exists(Temporary() + QLatin1Char('/') + name));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/") + name));
        server.Close();
    }
}

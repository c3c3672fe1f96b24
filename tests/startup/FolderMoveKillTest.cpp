// A kill -9 in the middle of moving the private catalogs to another folder
// through the preferences, at each file operation in turn, then a start of
// the real program: every catalog must end whole in exactly one folder, the
// one the settings name, and be listed. On one file system and, where the
// machine has one, with the new folder on a memory file system.
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using TFiles = QMap<QString, QByteArray>;

// Every file below a folder, by path relative to it.
TFiles FilesBelow(const QString &folder)
{
    TFiles files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestSupport::ReadFile(path));
    }
    return files;
}

void PutFiles(const QString &folder, const TFiles &files)
{
    QDir(folder).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::WriteFile(path, it.value());
    }
}

class FolderMoveKillTest : public ::testing::Test
{
protected:
    FolderMoveKillTest()
    {
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Env.insert(QStringLiteral("VELMORA_USER_CONFIG"), Path("user/Velmora.conf"));
        Env.insert(QStringLiteral("VELMORA_MACHINE_CONFIG"), Path("machine/Velmora.conf"));
        Env.insert(QStringLiteral("VELMORA_AUTOSTART_DIR"), Path("autostart"));
        Env.insert(QStringLiteral("VELMORA_SHARED_ROOT"), Path("shared"));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
        Env.insert(QStringLiteral("VELMORA_INSTANCE_SUFFIX"), QFileInfo(Dir.path()).fileName());
        Env.remove(QStringLiteral("VELMORA_TEST_MESSAGE_BOXES"));
        Env.remove(QStringLiteral("LD_PRELOAD"));
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::WriteFile(Path("user/Velmora.conf"), "[Settings]\nTipOfTheDay=0\nStartCatalogId=0\n");
    }

    QString Path(const QString &relative) const { return Dir.filePath(relative); }
    QString OldFolder() const { return Path("data/Velmora Private/"); }

    // Runs the probe; false when it did not end on its own (it was killed).
    bool Probe(const QStringList &arguments, const QProcessEnvironment &env, QByteArray *output = nullptr) const
    {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VELMORA_FOLDER_MOVE_PROBE), arguments);
        EXPECT_TRUE(probe.waitForFinished(60000));
        if (output)
            *output = probe.readAllStandardOutput();
        if (probe.exitStatus() != QProcess::NormalExit)
            return false;
        EXPECT_EQ(probe.exitCode(), 0) << arguments.join(' ').toStdString();
        return true;
    }

    // Starts the real program and ends it as the end of the session does,
    // once it runs (its settings, the recovery and its window are done by
    // then).
    void StartAndEndTheProgram() const
    {
        QDir(Path("runtime")).removeRecursively();
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess program;
        program.setProcessEnvironment(Env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VELMORA_BINARY), {QStringLiteral("-m")});
        ASSERT_TRUE(program.waitForStarted(10000));
        const QDir runtime(Path("runtime"));
        for (int i = 0; i < 100 && runtime.isEmpty(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot); ++i)
            QThread::msleep(50);
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    }

    // The folder the stored settings name for the private catalogs.
    QString NamedFolder() const
    {
        QSettings raw(Path("user/Velmora.conf"), QSettings::IniFormat);
        const bool custom = raw.value(QStringLiteral("Settings/PrivCustom")).toInt() != 0;
        QString path = raw.value(QStringLiteral("Settings/CustomPath")).toString();
        if (!custom || path.isEmpty())
            return OldFolder();
        return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    }

    // Kills the move at each file operation, starts the program after each
    // and checks the catalogs; returns the number of operations.
    int KillAtEveryOperation(const QString &newFolder, const QString &roots)
    {
        EXPECT_TRUE(Probe({QStringLiteral("make")}, Env));
        const TFiles catalogs = FilesBelow(OldFolder());
        EXPECT_EQ(catalogs.size(), 8) << QStringList(catalogs.keys()).join(' ').toStdString();
        const TFiles settings = FilesBelow(Path("user"));
        QProcessEnvironment killing = Env;
        killing.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_KILL_LIBRARY));
        killing.insert(QStringLiteral("VELMORA_KILL_ROOT"), roots);
        // In a sanitizer build the library comes before the sanitizer's.
        const QString asan = killing.value(QStringLiteral("ASAN_OPTIONS"));
        killing.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        int finished = 0;
        int rolledBack = 0;
        for (int operation = 1;; ++operation) {
            SCOPED_TRACE("killed before file operation " + std::to_string(operation));
            PutFiles(OldFolder(), catalogs);
            PutFiles(Path("user"), settings);
            QDir(newFolder).removeRecursively();
            killing.insert(QStringLiteral("VELMORA_KILL_AT"), QString::number(operation));
            const bool ranToTheEnd = Probe({QStringLiteral("move"), newFolder}, killing);

            StartAndEndTheProgram();
            const QString named = NamedFolder();
            const QString other = named == OldFolder() ? newFolder + QLatin1Char('/') : OldFolder();
            (named == OldFolder() ? rolledBack : finished) += 1;
            EXPECT_EQ(FilesBelow(named), catalogs) << named.toStdString();
            EXPECT_TRUE(FilesBelow(other).isEmpty()) << other.toStdString();
            QByteArray listed;
            EXPECT_TRUE(Probe({QStringLiteral("list")}, Env, &listed));
            EXPECT_EQ(listed, "Alpha\nBeta\nGamma\n");
            if (ranToTheEnd) {
                EXPECT_EQ(named, newFolder + QLatin1Char('/'));
                EXPECT_GT(finished, 1);
                EXPECT_GT(rolledBack, 1);
                return operation - 1;
            }
            if (HasFailure())
                return operation;
        }
    }

    QTemporaryDir Dir;
    QProcessEnvironment Env;
};

} // namespace

TEST_F(FolderMoveKillTest, KilledAtEveryFileOperationOfAMoveOnOneFileSystem)
{
    const int operations = KillAtEveryOperation(Path("new place"), Dir.path());
    // The plan twice, eight renames, the settings, the plan's removal.
    EXPECT_GE(operations, 12);
}

TEST_F(FolderMoveKillTest, KilledAtEveryFileOperationOfAMoveToAnotherFileSystem)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-kill-XXXXXX"));
    struct stat here {}, there {};
    if (!memory.isValid() || ::stat(QFile::encodeName(Dir.path()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(memory.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const int operations =
        KillAtEveryOperation(memory.path() + QStringLiteral("/new place"), Dir.path() + QLatin1Char(':') + memory.path());
    // Each file copied to a temporary name, renamed, its source removed.
    EXPECT_GE(operations, 30);
}

// A kill -9 in the middle of moving the private catalogs to another folder
// through the preferences, at each file operation in turn, then a start of
// the real program: every catalog must end whole in exactly one folder, the
// one the settings name, and be listed. On one file system and, where the
// machine has one, with the new folder on a memory file system.
#include "KillSupport.h"

#include <QSettings>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

class FolderMoveKillTest : public KillFixture
{
protected:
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
        int finished = 0;
        int rolledBack = 0;
        for (int operation = 1;; ++operation) {
            SCOPED_TRACE("killed before file operation " + std::to_string(operation));
            PutFiles(OldFolder(), catalogs);
            PutFiles(Path("user"), settings);
            QDir(newFolder).removeRecursively();
            const bool ranToTheEnd = Probe({QStringLiteral("move"), newFolder}, Killing(roots, operation));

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

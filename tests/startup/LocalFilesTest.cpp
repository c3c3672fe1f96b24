// What the real program creates for itself: the folders and files of a
// first start under umask 000 (nothing writable by others), and the folder
// of its local sockets without XDG_RUNTIME_DIR: its own private fallback,
// where a second start hands over, or, when another user made that folder,
// neither queue nor channel and a message saying why.
#include "QueueSender.h"
#include "StartupFixture.h"

#include <QDirIterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOther = 65534; // nobody

class LocalFilesTest : public StartupTest
{
protected:
    LocalFilesTest()
    {
        // Everything the program makes lands in the test's folder, the home
        // folder's caches included; the sockets take the fallback folder.
        Env.insert(QStringLiteral("HOME"), Dir.filePath(QStringLiteral("home")));
        Env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        Env.insert(QStringLiteral("TMPDIR"), Dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(Dir.filePath(QStringLiteral("home")));
        QDir().mkpath(Dir.filePath(QStringLiteral("tmp")));
        // As /tmp is: everybody's, sticky.
        ::chmod(QFile::encodeName(Dir.filePath(QStringLiteral("tmp"))).constData(), 01777);
    }

    QString SocketFolder() const { return Dir.filePath(QStringLiteral("tmp/velmora-%1").arg(geteuid())); }

    // Starts the program with the umask given and the standard error kept.
    void StartKeepingErrors(QProcess &process, mode_t mask, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(Env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const mode_t old = ::umask(mask);
        process.start(QStringLiteral(VELMORA_BINARY), arguments);
        ::umask(old);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Every folder and file below the test's folder that others may write,
    // with its mode, but those the test made and those that are the group's
    // by design: the shared catalog folder with its catalogs, and the
    // machine-wide settings with their folder.
    QStringList WritableByOthers() const
    {
        const QStringList byDesign {Dir.filePath(QStringLiteral("tmp")), Dir.filePath(QStringLiteral("machine")),
                                    Dir.filePath(QStringLiteral("machine/Velmora.conf"))};
        const QString shared = Dir.filePath(QStringLiteral("shared/Velmora Shared"));
        QStringList found;
        QDirIterator it(Dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
                continue;
            if (byDesign.contains(path) || path == shared || path.startsWith(shared + QLatin1Char('/')))
                continue;
            if (info.st_mode & (S_IWGRP | S_IWOTH))
                found << QStringLiteral("%1 %2").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
        }
        return found;
    }
};

} // namespace

TEST_F(LocalFilesTest, NothingTheProgramCreatesIsWritableByOthersWhateverTheUmask)
{
    // The first start makes every folder and file; the second, with one
    // instance allowed, its marker and channel beside the queue. Both are
    // looked at while running and after the end.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess program;
        StartKeepingErrors(program, 0, {QStringLiteral("-m")});
        if (run == 1) {
            WaitForChannelIn(SocketFolder());
        } else {
            QThread::msleep(2500);
        }
        ASSERT_EQ(program.state(), QProcess::Running);
        EXPECT_TRUE(WritableByOthers().isEmpty()) << qPrintable(WritableByOthers().join(QLatin1Char('\n')));
        struct stat folder {};
        ASSERT_EQ(::lstat(QFile::encodeName(SocketFolder()).constData(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_GE(QDir(SocketFolder()).entryList(QDir::System | QDir::Files).size(), run == 1 ? 3 : 1);
        EndSession(program);
        EXPECT_TRUE(WritableByOthers().isEmpty()) << qPrintable(WritableByOthers().join(QLatin1Char('\n')));
        if (run == 0) {
            ASSERT_TRUE(QFileInfo::exists(UserFile()));
            // The shared folder is the installation's (or the user's choice
            // in Preferences): a start makes no folder for other users.
            EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("shared/Velmora Shared"))));
        }
    }
}

TEST_F(LocalFilesTest, SecondStartHandsOverThroughThePrivateFallbackFolder)
{
    TestSupport::WriteFile(UserFile(), "[Settings]\nMultipleInstance=0\nTipOfTheDay=0\n");
    QProcess first;
    StartKeepingErrors(first, 022, {QStringLiteral("-m")});
    WaitForChannelIn(SocketFolder());
    QProcess second;
    StartKeepingErrors(second, 022);
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second start kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EndSession(first);
    EXPECT_FALSE(first.readAllStandardError().contains("local sockets"));
}

TEST_F(LocalFilesTest, AnotherUsersSocketFolderIsLeftAloneAndTheUserIsTold)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's folder needs root";
    // Another user's folder at the fallback's place, with a socket in it.
    const QString folder = SocketFolder();
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString planted = folder + QStringLiteral("/VelmoraAddBookmark") + Env.value(QStringLiteral("VELMORA_INSTANCE_SUFFIX"));
    ASSERT_TRUE(LeaveSocketOf(planted, kOther));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOther, kOther), 0);
    TestSupport::WriteFile(UserFile(), "[Settings]\nMultipleInstance=0\nTipOfTheDay=0\n");

    QProcess first;
    StartKeepingErrors(first, 022, {QStringLiteral("-m")});
    QProcess second;
    QThread::msleep(1500);
    StartKeepingErrors(second, 022, {QStringLiteral("-m")});
    // Without the channel the second start cannot hand over: it runs on its
    // own, and both say why.
    EndSession(second);
    EndSession(first);
    for (QProcess *program : {&first, &second}) {
        const QByteArray errors = program->readAllStandardError();
        EXPECT_TRUE(errors.contains("Velmora cannot set up its local sockets")) << errors.constData();
        EXPECT_TRUE(errors.contains("belongs to another user")) << errors.constData();
        EXPECT_TRUE(errors.contains(QFile::encodeName(folder))) << errors.constData();
    }
    // Nothing of the other user's was removed, and nothing was added.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList {QFileInfo(planted).fileName()});
}

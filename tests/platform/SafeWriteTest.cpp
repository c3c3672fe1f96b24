#include "SafeWrite.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ReadFile;

TEST(SafeWrite, ReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("first")));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("second version")));
    EXPECT_EQ(ReadFile(path), QByteArray("second version"));
}

TEST(SafeWrite, FullDiskKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.vmx"));
    const QByteArray old(100, 'a');
    ASSERT_TRUE(SaveFileAtomically(path, old));

    QString error;
    bool saved = true;
    {
        TFileSizeLimit limit(4096);
        saved = SaveFileAtomically(path, QByteArray(64 * 1024, 'b'), &error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFile(path), old);
}

TEST(SafeWrite, UnwritableFolderReportsAnError)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(SaveFileAtomically(blocker, QByteArray("x")));
    QString error;
    EXPECT_FALSE(SaveFileAtomically(blocker + QStringLiteral("/inside.txt"), QByteArray("y"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("inside.txt")));
}

// The name itself is replaced: a link there (to an existing file or to none),
// a FIFO or a folder is refused with a message naming it, and nothing behind
// it is written or waits.
TEST(SafeWrite, NeverWritesThroughALinkOrIntoAnythingButARegularFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("victim.txt"));
    ASSERT_TRUE(SaveFileAtomically(target, QByteArray("kept")));
    const QString link = dir.filePath(QStringLiteral("index.vmx"));
    const QString dangling = dir.filePath(QStringLiteral("keywords.vmk"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.vmx"));
    const QString folder = dir.filePath(QStringLiteral("folder.vmx"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing.txt")), dangling));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString &path : {link, dangling, fifo, folder}) {
        QString error;
        EXPECT_FALSE(SaveFileAtomically(path, QByteArray("planted"), &error)) << path.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    EXPECT_EQ(ReadFile(target), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Nothing else was left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"folder.vmx", "index.vmx", "keywords.vmk", "pipe.vmx", "victim.txt"}));

    // Opening for reading refuses the same, at once (a FIFO does not wait).
    for (const QString &path : {link, dangling, fifo, folder}) {
        QByteArray bytes;
        QString why;
        EXPECT_EQ(ReadRegularFile(path, 1024, bytes, &why), TReadFile::Refused) << path.toStdString();
        EXPECT_TRUE(why.contains(path)) << why.toStdString();
    }
    QByteArray bytes;
    EXPECT_EQ(ReadRegularFile(dir.filePath(QStringLiteral("none")), 1024, bytes), TReadFile::Missing);
    EXPECT_EQ(ReadRegularFile(target, 1024, bytes), TReadFile::Read);
    EXPECT_EQ(bytes, QByteArray("kept"));
}

// The bytes are synced before the rename, and the folder after it, so that
// a power loss leaves the old file or the whole new one.
TEST(SafeWrite, SyncsTheDataBeforeTheRenameAndTheFolderAfterIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.vmx"));
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    const bool saved = SaveFileAtomically(path, QByteArray("new bytes"));
    SetSyncLog(nullptr);
    ASSERT_TRUE(saved);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Step, TSyncStep::FileSync);
    EXPECT_EQ(log[1].Step, TSyncStep::Rename);
    EXPECT_EQ(log[1].Path, path);
    EXPECT_EQ(log[2].Step, TSyncStep::FolderSync);
    EXPECT_EQ(log[2].Path, FolderOfPath(path));
}

namespace {

// Turns a sync failure on for one scope.
struct TSyncFailure
{
    explicit TSyncFailure(int n) { SetSyncFailure(n); }
    ~TSyncFailure() { SetSyncFailure(0); }
};

QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t ModeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

// A sync that fails is a save that failed, and the old file stays under
// the name with no temporary left: the data's sync before the rename, and
// the folder's after it (the new name might not survive a power loss).
TEST(SafeWrite, AFailedSyncFailsTheSave)
{
    const struct
    {
        int Step;
        const char *What;
        bool Existed; // else the save makes a new file: none is left
    } cases[] = {{1, "the data sync", true}, {2, "the folder sync", true}, {1, "a new file's data sync", false},
                 {2, "a new file's folder sync", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        if (c.Existed) {
            ASSERT_TRUE(SaveFileAtomically(path, QByteArray("old")));
        }
        QString error;
        bool saved = true;
        {
            TSyncFailure failure(c.Step);
            saved = SaveFileAtomically(path, QByteArray("new"), &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EIO)))) << error.toStdString();
        EXPECT_EQ(ReadFile(path), c.Existed ? QByteArray("old") : QByteArray());
        EXPECT_EQ(FolderEntries(dir.path()), c.Existed ? QStringList{"settings.conf"} : QStringList());
    }
}

// The temporary file is made new: a name planted where it is to go (here a
// hard link of another file) is never written through, and stays.
TEST(SafeWrite, TheTemporaryFileIsNeverAnExistingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.vmx"));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    ASSERT_TRUE(SaveFileAtomically(victim, QByteArray("kept as it is")));
    const QString planted = path + QStringLiteral(".FIXED");
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
    SetTemporarySuffixForTests("FIXED");
    const bool saved = SaveFileAtomically(path, QByteArray("new"));
    SetTemporarySuffixForTests(QByteArray());
    EXPECT_TRUE(saved);
    EXPECT_EQ(ReadFile(path), QByteArray("new"));
    EXPECT_EQ(ReadFile(victim), QByteArray("kept as it is"));
    EXPECT_EQ(ReadFile(planted), QByteArray("kept as it is"));
}

// A file that shares its data with another name (a hard link of one of the
// user's own files, planted at the name) hands down no rights: the new file
// follows its folder, here owner-only.
TEST(SafeWrite, AHardLinkAtTheNameHandsDownNoRights)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString own = dir.filePath(QStringLiteral("readable.txt"));
    ASSERT_TRUE(SaveFileAtomically(own, QByteArray("the user's own")));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0664), 0);
    const QString path = folder + QStringLiteral("/index.vmx");
    ASSERT_EQ(::link(QFile::encodeName(own).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("private bytes")));
    EXPECT_EQ(ModeOf(path), mode_t(0600));
    EXPECT_EQ(ReadFile(own), QByteArray("the user's own"));
}

// A folder is made with each missing parent, and each new one is synced
// into its parent right after it is made (a new name lasts only once its
// folder is synced). An existing folder needs nothing; a link or a file in
// the way is refused, naming it.
TEST(SafeWrite, MakesAFolderAndEachMissingParentDurably)
{
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    std::vector<TSyncRecord> log;
    SetSyncLog(&log);
    QStringList made;
    QString error;
    const bool ok = MakeFolderDurably(base + QStringLiteral("a/b/c"), 0750, &error, &made);
    SetSyncLog(nullptr);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(made, (QStringList{base + "a", base + "a/b", base + "a/b/c"}));
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Step, TSyncStep::FolderSync);
        EXPECT_EQ(log[i].Path, FolderOfPath(made[qsizetype(i)]));
    }
    EXPECT_EQ(ModeOf(base + "a/b/c") & 0777, mode_t(0750) & ~mode_t(::umask(::umask(0))));

    // Already there: nothing made, nothing synced.
    log.clear();
    made.clear();
    SetSyncLog(&log);
    EXPECT_TRUE(MakeFolderDurably(base + QStringLiteral("a/b/c/"), 0777, nullptr, &made));
    SetSyncLog(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(made.isEmpty());

    ASSERT_TRUE(QFile::link(base + "a/b", base + "link"));
    ASSERT_TRUE(SaveFileAtomically(base + "file", QByteArray("x")));
    for (const QString &refused : {base + "link", base + "file", base + "file/below"}) {
        SCOPED_TRACE(refused.toStdString());
        error.clear();
        EXPECT_FALSE(MakeFolderDurably(refused, 0777, &error));
        EXPECT_TRUE(error.contains(refused.startsWith(base + "file") ? base + "file" : refused)) << error.toStdString();
    }
    // A link above the folder (a system's own layout) is followed, and one
    // at the folder where asked (a user's own).
    EXPECT_TRUE(MakeFolderDurably(base + QStringLiteral("link/d")));
    EXPECT_TRUE(MakeFolderDurably(base + QStringLiteral("link"), 0777, nullptr, nullptr, TFolderLink::Follow));
    EXPECT_FALSE(MakeFolderDurably(base + QStringLiteral("file"), 0777, nullptr, nullptr, TFolderLink::Follow));
    EXPECT_TRUE(QFileInfo(base + "a/b/d").isDir());

    // A parent sync that fails fails the make, naming the folder.
    {
        TSyncFailure failure(1);
        error.clear();
        EXPECT_FALSE(MakeFolderDurably(base + QStringLiteral("e"), 0777, &error));
    }
    EXPECT_TRUE(error.contains(base + "e")) << error.toStdString();
}

// Only what a cut-short save of that very file leaves goes: this user's own
// regular file with one name, "<name>." and six letters or digits.
TEST(SafeWrite, StaleTemporariesOfASaveGoAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.vmx"));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("index")));
    const auto put = [&](const QString &name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("left") == 4;
    };
    const struct
    {
        const char *Name;
        bool Goes;
    } cases[] = {
        {"index.vmx.Ab3xYz", true},   {"index.vmx.000000", true},  {"index.vmx.Ab3xY", false},
        {"index.vmx.Ab3xYzz", false}, {"index.vmx.Ab-xYz", false}, {"index.vmx.new", false},
        {"index.vmk.Ab3xYz", false},  {"xindex.vmx.Ab3xYz", false}, {".index.vmx.Ab3xYz", false},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(put(QLatin1String(c.Name))) << c.Name;
    // A second name of another file, a link, a folder and another user's file stay too.
    ASSERT_TRUE(put(QStringLiteral("kept")));
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath(QStringLiteral("kept"))).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("index.vmx.Linked"))).constData()),
              0);
    ASSERT_EQ(::symlink("kept", QFile::encodeName(dir.filePath(QStringLiteral("index.vmx.Symlnk"))).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("index.vmx.Folder")));
    // One a running save holds.
    ASSERT_TRUE(put(QStringLiteral("index.vmx.Saving")));
    const int saving = ::open(QFile::encodeName(dir.filePath(QStringLiteral("index.vmx.Saving"))).constData(), O_RDONLY);
    ASSERT_GE(saving, 0);
    ASSERT_EQ(::flock(saving, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(put(QStringLiteral("index.vmx.Others")));
    ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(QStringLiteral("index.vmx.Others"))).constData(), 4242, 4242),
              0);

    EXPECT_EQ(RemoveStaleSaveTemporaries(path), 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QLatin1String(c.Name))), !c.Goes) << c.Name;
    for (const char *kept :
         {"index.vmx", "kept", "index.vmx.Linked", "index.vmx.Folder", "index.vmx.Others", "index.vmx.Saving"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(kept)))) << kept;
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("index.vmx.Symlnk"))).isSymLink());
    EXPECT_EQ(ReadFile(path), QByteArray("index"));
    // The next save removes them as well, once no save holds them.
    ::close(saving);
    ASSERT_TRUE(put(QStringLiteral("index.vmx.Zz0099")));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("again")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("index.vmx.Saving"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("index.vmx.Zz0099"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("index.vmx.Others"))));
    EXPECT_EQ(ReadFile(path), QByteArray("again"));
}

#include "SafeWrite.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

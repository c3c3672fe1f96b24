#include "SafeWrite.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

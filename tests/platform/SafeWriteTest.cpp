#include "SafeWrite.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lowers the file-size limit so writes past it fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace

TEST(SafeWrite, ReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("first")));
    ASSERT_TRUE(SaveFileAtomically(path, QByteArray("second version")));
    EXPECT_EQ(ReadAll(path), QByteArray("second version"));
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
        FileSizeLimit limit(4096);
        saved = SaveFileAtomically(path, QByteArray(64 * 1024, 'b'), &error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), old);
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

// The shared read mapping: it shows writes and growth at once, a file cut
// short under it reads as zeros instead of ending the program, and faults
// elsewhere still do what they did.
#include "MappedFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const qint64 kPage = ::sysconf(_SC_PAGESIZE);

class MappedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Path = Dir.filePath(QStringLiteral("records")).toStdString();
        Fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(Fd, 0);
    }
    void TearDown() override { ::close(Fd); }

    void Fill(qint64 from, qint64 length, char c)
    {
        const std::string bytes(size_t(length), c);
        ASSERT_EQ(::pwrite(Fd, bytes.data(), bytes.size(), from), ssize_t(length));
    }
    // A read the compiler must make, where the file was cut off.
    static char Touch(const char *p) { return *static_cast<const volatile char *>(p); }

    QTemporaryDir Dir;
    std::string Path;
    int Fd = -1;
};

} // namespace

TEST_F(MappedFileTest, ShowsWritesAndGrowthAtOnce)
{
    Fill(0, 3 * kPage, 'a');
    TFileMapping mapping;
    ASSERT_TRUE(mapping.Map(Fd, 16 * kPage));
    EXPECT_EQ(mapping.Fd(), Fd);
    EXPECT_EQ(mapping.Size(), 16 * kPage);
    EXPECT_EQ(mapping.Data()[3 * kPage - 1], 'a');
    Fill(kPage + 7, 1, 'b');
    EXPECT_EQ(mapping.Data()[kPage + 7], 'b');
    // Bytes appended after the mapping was made, within its size.
    Fill(3 * kPage, 5 * kPage, 'c');
    EXPECT_EQ(mapping.Data()[8 * kPage - 1], 'c');
    EXPECT_FALSE(mapping.Damaged());
    mapping.Unmap();
    EXPECT_EQ(mapping.Data(), nullptr);
    EXPECT_EQ(mapping.Fd(), -1);
}

// Another process cuts the file short: what a reader still reads of the cut
// pages is zeros, the mapping says it is damaged, and mapping again gives
// the file as it is then.
TEST_F(MappedFileTest, PagesCutOffUnderTheMappingReadAsZeros)
{
    Fill(0, 4 * kPage, 'x');
    TFileMapping mapping;
    ASSERT_TRUE(mapping.Map(Fd, 4 * kPage));
    EXPECT_EQ(Touch(mapping.Data() + 3 * kPage), 'x');
    const int other = ::open(Path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ftruncate(other, 100), 0);
    ::close(other);

    EXPECT_EQ(Touch(mapping.Data() + 3 * kPage + 5), 0);
    EXPECT_EQ(Touch(mapping.Data() + 2 * kPage), 0);
    EXPECT_EQ(Touch(mapping.Data() + 99), 'x'); // the page that still has bytes
    EXPECT_TRUE(mapping.Damaged());

    Fill(100, 4 * kPage - 100, 'y');
    ASSERT_TRUE(mapping.Map(Fd, 4 * kPage));
    EXPECT_FALSE(mapping.Damaged());
    EXPECT_EQ(Touch(mapping.Data() + 3 * kPage + 5), 'y');
}

// A bus error outside every mapping of ours goes to the handler that was
// there before: the default one ends the program, a sanitizer's reports it.
TEST_F(MappedFileTest, OtherBusErrorsStillEndTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    const auto ended = ::testing::ExitedWithCode(1);
    const char *report = "BUS";
#else
    const auto ended = ::testing::KilledBySignal(SIGBUS);
    const char *report = "";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fill(0, 2 * kPage, 'x');
    EXPECT_EXIT(
        {
            TFileMapping ours;
            if (!ours.Map(Fd, 2 * kPage))
                std::_Exit(3);
            void *theirs = ::mmap(nullptr, size_t(2 * kPage), PROT_READ, MAP_SHARED, Fd, 0);
            if (theirs == MAP_FAILED || ::ftruncate(Fd, 10) != 0)
                std::_Exit(4);
            // A page of ours that was cut off reads as zeros ...
            if (Touch(ours.Data() + kPage) != 0)
                std::_Exit(5);
            // ... one of another mapping ends the program.
            Touch(static_cast<const char *>(theirs) + kPage);
            std::_Exit(6);
        },
        ended, report);
}

TEST_F(MappedFileTest, AFileThatCannotBeMappedIsRefused)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    TFileMapping mapping;
    EXPECT_FALSE(mapping.Map(pipeEnds[0], kPage));
    EXPECT_EQ(mapping.Data(), nullptr);
    EXPECT_EQ(mapping.Refused(), pipeEnds[0]);
    mapping.Unmap();
    EXPECT_EQ(mapping.Refused(), -1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

/*
 * Tests TIndex, a table from ids to offsets that is saved as a little-endian int32 count followed
 * by one int32 offset per id. Add hands out ids in order from Count and never reuses them. Delete
 * sets an offset to 0, and a read outside the table gives -1. Loading accepts a file that holds
 * fewer offsets than its count, up to MaxMissingIds short, and the missing ones read as 0. A
 * failed load or save sets ErrorString, and a failed save leaves the old file in place.
 */
#include "Index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Writes each value as four bytes, low byte first; the unsigned cast makes a negative value such
// as -1 come out as FF FF FF FF.
QByteArray LE32(std::initializer_list<int32_t> values)
{
    QByteArray bytes;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char((u >> shift) & 0xFF));
    }
    return bytes;
}

// Gives empty bytes when the file cannot be opened, so an unreadable file and an empty file
// compare alike.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, and the result is true only when every byte was written.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class IndexTest : public ::testing::Test
{
protected:
    // Every name resolves inside the fixture's own temporary folder, which QTemporaryDir removes
    // when the fixture is destroyed.
    QString Path(const QString &name = QStringLiteral("Test.vmx")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(IndexTest, NewIndexFileIsEightBytes)
{
    TIndex index(Path());
    EXPECT_FALSE(index.LoadFailed()); // a missing file is an empty table
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.GetOffset(0), -1);
    // The first Add returns id 0, and saving writes count 1 and offset 260, which is 8 bytes.
    EXPECT_EQ(index.Add(260), 0);
    ASSERT_TRUE(index.Save()) << index.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(Path()), LE32({1, 260}));
}

TEST_F(IndexTest, IdsAreNeverReusedAndSurviveSaveAndLoad)
{
    TIndex index(Path());
    index.Add(260);
    EXPECT_EQ(index.Add(388), 1);
    EXPECT_EQ(index.Add(516), 2);
    EXPECT_EQ(index.Add(644), 3);
    // Deleting id 2 leaves its slot at offset 0, and the next Add still returns 4 because ids
    // continue from Count.
    index.Delete(2);
    EXPECT_EQ(index.Add(772), 4);
    EXPECT_EQ(index.GetOffset(2), 0);
    index.SetOffset(1, 900);
    index.SetOffset(5, 1);   // out of range: nothing
    index.SetOffset(-1, 1);
    index.Delete(5);
    index.Delete(-1);
    // The calls out of range added nothing: 5 entries for ids 0 to 4.
    EXPECT_EQ(index.Count(), 5);
    ASSERT_TRUE(index.Save());
    // Worked out: count 5, then 260, 900 from SetOffset, 0 for the deleted id, 644 and 772.
    EXPECT_EQ(ReadAll(Path()), LE32({5, 260, 900, 0, 644, 772}));

    TIndex loaded(Path());
    ASSERT_FALSE(loaded.LoadFailed());
    EXPECT_EQ(loaded.Count(), 5);
    EXPECT_EQ(loaded.GetOffset(1), 900);
    EXPECT_EQ(loaded.GetOffset(2), 0);
    EXPECT_EQ(loaded.GetOffset(4), 772);
    EXPECT_EQ(loaded.Add(1000), 5);
}

TEST_F(IndexTest, GetOffsetBounds)
{
    TIndex index(Path());
    index.Add(260);
    index.Add(388);
    EXPECT_EQ(index.GetOffset(-1), -1);
    // Valid ids run from 0 to Count() - 1, so Count() itself is out of range.
    EXPECT_EQ(index.GetOffset(index.Count()), -1);
    EXPECT_EQ(index.GetOffset(1), 388);
}

TEST_F(IndexTest, CountsTheFileCannotHold)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool fails;
        int32_t count;
    };
    // The cases cover each limit. A 2-byte count fails while an empty file loads as empty. A count
    // may exceed the stored offsets by at most MaxMissingIds, so with one offset, 1 +
    // MaxMissingIds loads and 2 + MaxMissingIds fails. A trailing half offset and any offsets
    // beyond the count are ignored.
    const Case cases[] = {
        {"empty file", QByteArray(), false, 0},
        {"count 0", LE32({0}), false, 0},
        {"partial count", QByteArray("\x01\x00", 2), true, 0},
        {"negative count", LE32({-1, 260}), true, 0},
        {"huge count", LE32({0x7FFFFFFF, 260}), true, 0},
        {"count just past the slack", LE32({2 + TIndex::MaxMissingIds, 260}), true, 0},
        {"count within the slack", LE32({1 + TIndex::MaxMissingIds, 260}), false,
         1 + TIndex::MaxMissingIds},
        {"short file", LE32({4, 260, 388}), false, 4},
        {"trailing half offset", LE32({3, 260, 388}) + QByteArray("\x05\x06", 2), false, 3},
        {"longer than its count", LE32({1, 260, 388}), false, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteAll(Path(), c.bytes));
        TIndex index(Path());
        EXPECT_EQ(index.LoadFailed(), c.fails) << c.what;
        EXPECT_EQ(index.Count(), c.count) << c.what;
        if (c.fails) {
            // Each rejected file must also give a reason in ErrorString.
            EXPECT_FALSE(index.ErrorString().isEmpty()) << c.what;
        } else if (c.count > 0) {
            EXPECT_EQ(index.GetOffset(0), 260) << c.what;
        }
    }

    // Offsets a short file lacks read as deleted.
    ASSERT_TRUE(WriteAll(Path(), LE32({4, 260, 388})));
    TIndex shortIndex(Path());
    EXPECT_EQ(shortIndex.GetOffset(1), 388);
    EXPECT_EQ(shortIndex.GetOffset(2), 0);
    EXPECT_EQ(shortIndex.GetOffset(3), 0);
}

TEST_F(IndexTest, UnreadableFileIsALoadFailure)
{
    // A folder at the path exists but cannot be read, so this counts as a load failure and not as
    // a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Dir.vmx")));
    TIndex index(Path(QStringLiteral("Dir.vmx")));
    EXPECT_TRUE(index.LoadFailed());
    EXPECT_EQ(index.Count(), 0);
}

TEST_F(IndexTest, FailedSaveReportsFalse)
{
    // The parent of the path is a regular file, so nothing can be created.
    ASSERT_TRUE(WriteAll(Path(QStringLiteral("plain")), "x"));
    TIndex index(Path(QStringLiteral("plain/Test.vmx")));
    index.Add(260);
    EXPECT_FALSE(index.Save());
    EXPECT_FALSE(index.ErrorString().isEmpty());
}

TEST_F(IndexTest, FailedSaveKeepsThePreviousFile)
{
    // The longest name a folder entry may have: the file itself can exist,
    // but the new content cannot get a temporary name beside it (the name
    // plus a suffix is too long), so the save fails and the old file stays.
    // This works whatever the user's rights, root included.
    const QString name = QString(251, QLatin1Char('x')) + QStringLiteral(".vmx");
    const QByteArray old = LE32({2, 260, 388});
    ASSERT_TRUE(WriteAll(Path(name), old));

    TIndex index(Path(name));
    ASSERT_FALSE(index.LoadFailed());
    index.Add(516);
    EXPECT_FALSE(index.Save());
    EXPECT_FALSE(index.ErrorString().isEmpty());
    EXPECT_EQ(ReadAll(Path(name)), old);

    // A save that works afterwards clears the error.
    TIndex other(Path());
    other.Add(260);
    EXPECT_TRUE(other.Save());
    EXPECT_TRUE(other.ErrorString().isEmpty());
}

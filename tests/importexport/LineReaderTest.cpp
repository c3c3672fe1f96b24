/*
 * Tests of TLineReader: ReadAll loads the bytes into a read-only QBuffer, collects lines from Next
 * until it returns false, and expects Failed to stay false.
 */
#include "LineReader.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

QList<QByteArray> ReadAll(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TLineReader reader(buffer);
    QList<QByteArray> lines;
    QByteArray line;
    while (reader.Next(line))
        lines << line;
    EXPECT_FALSE(reader.Failed());
    return lines;
}

} // namespace

TEST(LineReaderTest, LineEndsOfEveryKind)
{
    // Each input maps to its lines: a final line end adds no empty line, but two line ends in a
    // row give an empty one, and a NUL byte stays inside the line.
    const struct
    {
        QByteArray Input;
        QList<QByteArray> Lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\nb\n\n", {"a", "", "b", ""}},
        {"", {}},
        {"\n", {""}},
        {QByteArray("x\0y\n", 4), {QByteArray("x\0y", 3)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadAll(c.Input), c.Lines) << c.Input.toStdString();
}

TEST(LineReaderTest, CrLfSplitAcrossReadsIsOneLineEnd)
{
    // The reader fills 64 KiB at a time: put the CR last in the first fill.
    QByteArray bytes(64 * 1024 - 1, 'a');
    // The 65535 'a' bytes put the CR at offset 65535, the first fill's last byte, and its LF at
    // 65536, the second fill's first.
    bytes += "\r\nb\r\n";
    const QList<QByteArray> lines = ReadAll(bytes);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 64 * 1024 - 1);
    EXPECT_EQ(lines[1], "b");
}

TEST(LineReaderTest, OverlongLineIsCutAndTheNextLineStillRead)
{
    // Three times the limit of 'x': the first line comes back cut to MaxLineLength, and the rest
    // up to the newline is dropped, not returned as further lines.
    QByteArray bytes(TLineReader::MaxLineLength * 3, 'x');
    bytes += "\nnext";
    const QList<QByteArray> lines = ReadAll(bytes);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), TLineReader::MaxLineLength);
    EXPECT_EQ(lines[1], "next");
}

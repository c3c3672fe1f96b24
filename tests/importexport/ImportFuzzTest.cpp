// Damaged input for the three parsers: mutated copies of the real files,
// binary junk and a 100 MB line. Nothing may crash, hang or grow without
// bound, and the count always matches the bookmarks handed over.
#include "ImportTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

// Applies 1 to 8 random edits: overwrite a byte, insert a piece of the formats' syntax (a NUL byte
// among them), cut up to 63 bytes, truncate, or copy up to 200 bytes from elsewhere in the data.
// It stops early once the data is empty, because each edit needs a position inside it.
QByteArray Mutated(const QByteArray &original, std::mt19937 &random)
{
    QByteArray bytes = original;
    const int edits = 1 + int(random() % 8);
    static const QByteArray kPieces[] = {"<H3>", "</DL>", "http://", "\r", "\n", "#FOLDER\n", "#URL\n", "-\n",
                                         "NAME=", "URL=", "=", "\"", ">", "<", "[InternetShortcut]\n", QByteArray(1, '\0')};
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const qsizetype pos = qsizetype(random() % quint32(bytes.size()));
        switch (random() % 5) {
        case 0: bytes[pos] = char(random()); break;
        case 1: bytes.insert(pos, kPieces[random() % std::size(kPieces)]); break;
        // A removal running past the end truncates at pos.
        case 2: bytes.remove(pos, qsizetype(random() % 64)); break;
        case 3: bytes.truncate(pos); break;
        // mid returns fewer than 200 bytes when near the end.
        default: bytes.insert(pos, bytes.mid(qsizetype(random() % quint32(bytes.size())), 200)); break;
        }
    }
    return bytes;
}

// Loads every file of a sample folder. The tests index the list modulo its size, so the folder
// must hold at least one file.
QList<QByteArray> Samples(const QString &folder)
{
    QList<QByteArray> samples;
    const QDir dir(SamplePath(folder));
    for (const QString &name : dir.entryList(QDir::Files))
        samples << TestSupport::ReadFile(dir.filePath(name));
    return samples;
}

// Hands out `length` bytes of one character, then a tail, without holding
// them in memory.
class TLongLineDevice : public QIODevice
{
public:
    TLongLineDevice(qint64 length, QByteArray tail) : Length(length), Tail(std::move(tail)) {}
    // Being sequential, the device gives readers no size or seeking, so they have to stream it.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 done = 0;
        // Served counts bytes across calls: the first Length reads give 'x', the rest come from
        // Tail, and a return of 0 marks the end.
        while (done < maxSize && Served < Length + Tail.size()) {
            data[done++] = Served < Length ? 'x' : Tail.at(Served - Length);
            ++Served;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 Length;
    QByteArray Tail;
    qint64 Served = 0;
};

} // namespace

TEST(ImportFuzzTest, MutatedNetscapeAndOperaFiles)
{
    // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    std::mt19937 random(20261212);
    const QList<QByteArray> netscape = Samples("netscape");
    const QList<QByteArray> opera = Samples("opera");
    // Each round takes the next sample in turn and mutates a fresh copy.
    for (int round = 0; round < 400; ++round) {
        {
            TRecordingTarget target;
            TNetscapeImporter importer(target, {});
            const TImportResult result = ImportBytes(importer, Mutated(netscape[round % netscape.size()], random));
            EXPECT_FALSE(result.Failed);
            // The count reported must equal the links the target received, whatever the damage.
            EXPECT_EQ(result.Count, target.Links());
        }
        {
            TRecordingTarget target;
            TOperaImporter importer(target);
            const TImportResult result = ImportBytes(importer, Mutated(opera[round % opera.size()], random));
            EXPECT_FALSE(result.Failed);
            EXPECT_EQ(result.Count, target.Links());
        }
    }
}

TEST(ImportFuzzTest, BinaryJunk)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Each round has 64 KiB of random bytes, NUL bytes included.
        QByteArray junk(64 * 1024, '\0');
        for (char &c : junk)
            c = char(random());
        TRecordingTarget netscapeTarget;
        TNetscapeImporter netscape(netscapeTarget, {});
        // Failed is not checked for junk; only the count must match.
        EXPECT_EQ(ImportBytes(netscape, junk).Count, netscapeTarget.Links());
        TRecordingTarget operaTarget;
        TOperaImporter opera(operaTarget);
        EXPECT_EQ(ImportBytes(opera, junk).Count, operaTarget.Links());
    }
}

TEST(ImportFuzzTest, HundredMegabyteLineIsReadWithBoundedMemory)
{
    constexpr qint64 kLength = 100LL * 1024 * 1024;
    {
        // The input is 100 MiB of one character with no line break before the tail. The tail's
        // link must still be found, which means the reader gets past the long line.
        TLongLineDevice device(kLength, "\n<A HREF=\"http://after/\">After</A>\n");
        device.open(QIODevice::ReadOnly);
        TRecordingTarget target;
        const TImportResult result = TNetscapeImporter(target, {}).Import(device);
        EXPECT_EQ(result.Count, 1);
        EXPECT_EQ(target.Outline(), QStringLiteral("After <http://after/>"));
    }
    {
        TLongLineDevice device(kLength, "\n#URL\nNAME=After\nURL=http://after/\n-\n");
        device.open(QIODevice::ReadOnly);
        TRecordingTarget target;
        EXPECT_EQ(TOperaImporter(target).Import(device).Count, 1);
    }
}

TEST(ImportFuzzTest, MutatedInternetShortcuts)
{
    QTemporaryDir dir;
    std::mt19937 random(99);
    // The shortcut has CRLF line ends and a BASEURL key ahead of the URL key.
    const QByteArray shortcut = "[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nURL=http://u/\r\n"
                                "IconIndex=0\r\nIconFile=http://u/favicon.ico\r\n";
    const QString path = dir.path() + QStringLiteral("/s.url");
    for (int round = 0; round < 300; ++round) {
        TestSupport::WriteFile(path, Mutated(shortcut, random));
        const QByteArray url = ReadInternetShortcutUrl(path);
        // Whatever is read back must be a single line, with no CR or LF left in it.
        EXPECT_FALSE(url.contains('\n'));
        EXPECT_FALSE(url.contains('\r'));
    }
}

/*
 * These tests cover link helpers and the shared record types. UrlIconExt picks an icon extension
 * from an address, and SplitCommandLine splits a command at its first ".exe". TBaseRec packs flag
 * codes and an open-with id into Flags. Records copy deeply and bound their child reads.
 * RecordSizeFor and NeededBytes decide the stored record size.
 */
#include "CommandLine.h"
#include "Records.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct IconCase
{
    const char *url;
    const char *ext;
};

} // namespace

TEST(UrlIconExt, TableOfAddressesAndPaths)
{
    // Only text starting with a drive and backslash, or with "/", counts as a local path; anything
    // else gives ".url". A path gives the part of its last name from the last dot on, or nothing
    // when that name has no dot.
    const IconCase cases[] = {
        {"http://example.com/a.html", ".url"},
        {"HTTP://EXAMPLE.COM/tool.exe", ".url"}, // not rule 1, not a local path
        {"www.example.com", ".url"},
        {"ftp://host/file.zip", ".url"},
        {"C:\\Program Files\\Tool\\tool.EXE -x", ".EXE"},
        {"C:\\Data\\", ""},
        {"C:\\Music\\song.mp3", ".mp3"},
        {"C:\\my.dir\\readme", ""}, // the dot belongs to a folder
        {"C:\\archive.tar.gz", ".gz"},
        {"C:\\my.exe.files\\run.exe", ".exe"}, // cut at the first ".exe"
        {"\\\\server\\share\\file.txt", ".url"},
        {"C:/forward/slash.txt", ".url"},
        {"mailto:someone@example.com", ".url"},
        {"C:", ".url"},
        {"", ".url"},
        {"/usr/bin/tool", ""},
        {"/home/a/song.mp3", ".mp3"},
        {"/home/a/dir/", ""},
        {"/home/a.b/file", ""},
        {"/opt/App.EXE --flag", ".EXE"},
        {"/home/a/.hidden", ".hidden"},
        {"C:\\mixed/sep\\x/y.txt", ".txt"},
    };
    for (const IconCase &c : cases)
        EXPECT_EQ(UrlIconExt(c.url), QByteArray(c.ext)) << "url: " << c.url;
}

TEST(SplitCommandLine, CutsAtTheFirstExe)
{
    struct Case
    {
        const char *line, *program, *parameters;
    };
    // Program ends right after the first ".exe" in any case, and the trimmed rest becomes the
    // parameters. Without ".exe", the whole line is the program, as it stands.
    const Case cases[] = {
        {"C:\\Tools\\App.EXE  -x file", "C:\\Tools\\App.EXE", "-x file"},
        {"C:\\docs\\readme.txt", "C:\\docs\\readme.txt", ""},
        {"  C:\\docs\\readme.txt  ", "  C:\\docs\\readme.txt  ", ""}, // unchanged without .exe
        {"\"C:\\Program Files\\App.exe\" -x", "\"C:\\Program Files\\App.exe", "\" -x"},
        {"C:\\my.exe.files\\run.exe", "C:\\my.exe", ".files\\run.exe"},
        {"  \tC:\\a.ExE\t ", "C:\\a.ExE", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        // Starting from "old" shows that both outputs are overwritten even when the result is
        // empty.
        QByteArray program("old"), parameters("old");
        SplitCommandLine(QByteArray(c.line), program, parameters);
        EXPECT_EQ(program, QByteArray(c.program)) << c.line;
        EXPECT_EQ(parameters, QByteArray(c.parameters)) << c.line;

        QString qProgram, qParameters;
        // The QString overload must give the same split.
        SplitCommandLine(QString::fromLatin1(c.line), qProgram, qParameters);
        EXPECT_EQ(qProgram, QString::fromLatin1(c.program)) << c.line;
        EXPECT_EQ(qParameters, QString::fromLatin1(c.parameters)) << c.line;
    }
}

TEST(SplitCommandLine, OutputMayBeTheInput)
{
    QByteArray line("C:\\App.exe -x"), parameters;
    // The line is read before the program is written back into it.
    SplitCommandLine(line, line, parameters);
    EXPECT_EQ(line, QByteArray("C:\\App.exe"));
    EXPECT_EQ(parameters, QByteArray("-x"));
}

TEST(Records, SetFlagCodes)
{
    struct Case
    {
        int32_t before, code, after;
    };
    // -2 sets 0x8, -3 sets 0x100 and -4 clears it. 0..255 replaces bits 16..23, so 7 on 0x8 gives
    // 0x70000 | 0x8 = 0x70008. Any other code leaves Flags alone.
    const Case cases[] = {
        {0, -2, 0x8},
        {0x8, -2, 0x8}, // already set
        {0x8, -3, 0x108},
        {0x108, -3, 0x108},
        {0x108, -4, 0x8},
        {0x8, -4, 0x8},
        {0x8, 7, 0x70008},
        {0x30108, 255, 0xFF0108},
        {0xFF0108, 16, 0x100108}, // the whole field is replaced
        {0xFF0108, 0, 0x108},     // 0 clears bits 16..23, not only 16..19
        {0xF0108, 0, 0x108},
        {0x8, 300, 0x8},
        {0x8, 256, 0x8},
        {0x8, -1, 0x8},
        {0x8, -5, 0x8},
        {0x1000008, 3, 0x1030008}, // bits above the field stay
    };
    for (const Case &c : cases) {
        TBaseRec rec;
        rec.Flags = c.before;
        rec.SetFlag(c.code);
        EXPECT_EQ(rec.Flags, c.after) << std::hex << "flags 0x" << c.before << " code " << std::dec << c.code;
    }
}

TEST(Records, GetFlagAndOpenWith)
{
    TBaseRec rec;
    rec.Flags = 0x108;
    // -3 reads 0x100 and -2 reads 0x8, while codes 0 and above read as false.
    EXPECT_TRUE(rec.GetFlag(-3));
    EXPECT_TRUE(rec.GetFlag(-2));
    EXPECT_FALSE(rec.GetFlag(-1));
    EXPECT_FALSE(rec.GetFlag(-4));
    EXPECT_FALSE(rec.GetFlag(0));
    EXPECT_FALSE(rec.GetFlag(5));

    // -1 holds for the low values 1, 2 and 6, where -2 does not.
    for (int32_t oldFlags : {1, 2, 6}) {
        rec.Flags = oldFlags;
        EXPECT_TRUE(rec.GetFlag(-1)) << oldFlags;
        EXPECT_FALSE(rec.GetFlag(-2)) << oldFlags;
    }

    // Every id 1..255 survives a write and a read; 0 reads back as 0.
    rec.Flags = 0x108;
    for (int32_t id = 0; id <= 255; ++id) {
        rec.SetFlag(id);
        ASSERT_EQ(rec.GetOpenWith(), id);
        // Writing an id never touches the low 16 bits.
        ASSERT_EQ(rec.Flags & 0xFFFF, 0x108);
    }
    rec.SetFlag(0);
    EXPECT_EQ(rec.GetOpenWith(), 0);
}

TEST(Records, NewObjectsAreEmptyAndCopyable)
{
    TGroup group;
    EXPECT_EQ(group.ID, 0);
    EXPECT_EQ(group.Flags, 0);
    EXPECT_EQ(group.Size, 0);
    EXPECT_TRUE(group.Name.isEmpty());
    EXPECT_EQ(group.KeywordIds.count(), 0);
    EXPECT_EQ(group.Children.count(), 0);

    group.Name = "Folder";
    group.Children.Add(4);
    group.KeywordIds.Add(9);
    // A copy gets lists of its own, so adding to one leaves the other's count alone.
    TGroup copy = group;
    copy.Children.Add(5);
    EXPECT_EQ(group.Children.count(), 1); // the copy owns its own lists
    EXPECT_EQ(copy.Name, QByteArray("Folder"));
    EXPECT_EQ(copy.KeywordIds.Get(0), 9);

    // Deleting through the base frees a derived object's lists too (checked
    // by the sanitizer build).
    std::unique_ptr<TBaseRec> rec = std::make_unique<TUrl>();
    rec->KeywordIds.Add(1);
    rec.reset();
}

TEST(Records, GetChildBounds)
{
    TGroup group;
    EXPECT_EQ(group.GetChild(0), -1);
    for (int32_t id : {7, 3, 12})
        group.Children.Add(id);
    EXPECT_EQ(group.GetChild(0), 7);
    EXPECT_EQ(group.GetChild(2), 12);
    // Positions outside 0..count-1 give -1.
    EXPECT_EQ(group.GetChild(3), -1); // position equal to the count
    EXPECT_EQ(group.GetChild(-1), -1);
}

TEST(Records, SizeRule)
{
    // The size is the smallest multiple of 32 above the need, but never less than 128. So 127
    // gives 128, while 128 needs 160.
    EXPECT_EQ(RecordSizeFor(0), 128);
    EXPECT_EQ(RecordSizeFor(127), 128);
    EXPECT_EQ(RecordSizeFor(128), 160);
    EXPECT_EQ(RecordSizeFor(159), 160);
    EXPECT_EQ(RecordSizeFor(160), 192);
    EXPECT_EQ(RecordSizeFor(2147483615), 2147483616);
    // The next multiple, 2147483648, exceeds INT32_MAX, so the rule gives -1.
    EXPECT_EQ(RecordSizeFor(2147483616), -1); // no longer fits the Size field
    EXPECT_EQ(RecordSizeFor(int64_t(1) << 40), -1);

    // A folder with two empty lists needs 44 bytes besides its texts, so a
    // name of 83 characters needs 127 bytes and one of 84 needs 128.
    TGroup group;
    group.Name = QByteArray(83, 'n');
    EXPECT_EQ(group.NeededBytes(), 127);
    EXPECT_EQ(RecordSize(group), 128);
    group.Name = QByteArray(84, 'n');
    EXPECT_EQ(RecordSize(group), 160);
    group.Children.Add(1); // each list item adds 4
    // 84 + 44 = 128, plus 4 for the one child.
    EXPECT_EQ(group.NeededBytes(), 132);
    group.IconExt = ".x";
    group.Description = "dd";
    // Icon extension and description add 2 bytes each: 132 + 4 = 136.
    EXPECT_EQ(group.NeededBytes(), 136);

    // A bookmark counts all seven texts and its keyword list.
    TUrl url;
    EXPECT_EQ(url.NeededBytes(), 40);
    url.Name = "n";
    url.IconExt = ".url";
    url.Description = "d";
    url.Url = "http://a";
    url.UserName = "u";
    url.Password = "pw";
    url.Extra = "e";
    url.KeywordIds.Add(3);
    url.KeywordIds.Add(4);
    // Each text adds its length and each keyword id adds 4, which makes 66 in all.
    EXPECT_EQ(url.NeededBytes(), 40 + 1 + 4 + 1 + 8 + 1 + 2 + 1 + 8);
    const TBaseRec &asBase = url; // the rule follows the object's kind
    // RecordSize calls the TUrl rule through the base, and 66 rounds up to the minimum of 128.
    EXPECT_EQ(RecordSize(asBase), 128);
}

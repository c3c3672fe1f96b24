/*
 * Checks ShellLink's shortcut reader and writer against sample files listed in a manifest, against
 * files built byte by byte here, and against damaged, truncated and randomly changed input. Bytes
 * assembles little-endian fields; Header, VolumeID and the four builder functions compose whole
 * files; and kBuilt pairs each builder with the texts Parse must recover. Round trips go through
 * Save then Load, or Serialize then Parse in memory, and ExpectSameLink compares what comes back
 * field by field. A failed parse must fill the error text and leave the LinkData it was given
 * unchanged.
 */
#include "ShellLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>

namespace {

// VELMORA_SAMPLES_DIR is a string-literal macro joined to the literal here; the trailing slash
// lets callers append a file name directly.
const QString kSamples = QStringLiteral(VELMORA_SAMPLES_DIR "/lnk/");

// Returns an empty array when the file cannot be opened, so the manifest test's emptiness check
// also catches a missing manifest.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Little-endian byte builder for shortcut files written by hand from the
// published layout.
struct Bytes {
    QByteArray b;
    int Pos() const { return int(b.size()); }
    // Appends the low byte and then the next one, so U16(0x1234) gives 34 12 and bits above 16 are
    // dropped; U32(0x4C) therefore gives 4C 00 00 00.
    Bytes &U16(uint32_t v)
    {
        b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        return *this;
    }
    Bytes &U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes &U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Bytes &Raw(const QByteArray &raw)
    {
        b.append(raw);
        return *this;
    }
    // The text and one NUL, the form of the 8-bit strings inside the link information.
    Bytes &AnsiZ(const QByteArray &text) { return Raw(text).Raw(QByteArray(1, '\0')); }
    // Each UTF-16 code unit as two bytes with no terminator, the form of the count-prefixed texts
    // after the link information.
    Bytes &Utf16(const QString &text)
    {
        for (QChar c : text)
            U16(c.unicode());
        return *this;
    }
    Bytes &Utf16Z(const QString &text) { return Utf16(text).U16(0); }
    // Overwrites four bytes in place, for a size or offset known only after what follows it is
    // written; bytes pos to pos + 3 must already exist.
    void Patch32(int pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[pos + i] = char((v >> (8 * i)) & 0xFF);
    }
};

// Written right after the header size; DamagedFilesFailClearly changes its first byte to make an
// unknown class id.
const QByteArray kClsid = QByteArray::fromHex("0114020000000000c000000000000046");

// The 76-byte header with the given flags.
Bytes Header(uint32_t flags)
{
    Bytes h;
    h.U32(0x4C).Raw(kClsid).U32(flags).U32(0x20);   // archive attribute
    h.U64(0x01CB0E1F0BB27000ull).U64(0).U64(0);      // times
    // File size 1234, which HandBuiltFilesReadBack checks for every built file, then the fields
    // that fill out the header: 4 + 16 + 4 + 4 + 24 + 24 = 76 bytes.
    h.U32(1234).U32(0).U32(1).U16(0).U16(0).U32(0).U32(0);
    return h;
}

// A volume description: fixed drive, serial 0x12345678, empty label.
QByteArray VolumeID()
{
    Bytes v;
    // Size 0x11 = 17 covers four 32-bit fields and the one NUL; the label offset 0x10 = 16 points
    // at that NUL, which gives the empty label.
    v.U32(0x11).U32(3).U32(0x12345678).U32(0x10).Raw(QByteArray(1, '\0'));
    return v.b;
}

// HasLinkInfo|HasRelativePath|HasWorkingDir|HasArguments, 8-bit texts.
QByteArray AnsiLink()
{
    Bytes f = Header(0x02 | 0x08 | 0x10 | 0x20);
    // LinkInfo: 0x1C header, volume at 0x1C (17 bytes), base path at 0x2D,
    // suffix at 0x3B, 60 bytes in all.
    f.U32(60).U32(0x1C).U32(1).U32(0x1C).U32(0x2D).U32(0).U32(0x3B);
    // The 17-byte volume from 0x1C ends at 0x2D; the base path's 13 characters and NUL end at
    // 0x3B; and the empty suffix's NUL is byte 59, closing the 60 bytes.
    f.Raw(VolumeID()).AnsiZ("C:\\test\\a.txt").AnsiZ("");
    // Each text after the link information is a 16-bit character count and then the text, in flag
    // order: relative path, working folder, arguments. Each here has 7 characters.
    f.U16(7).Raw(".\\a.txt");
    f.U16(7).Raw("C:\\test");
    // The single byte 0xE9 must come back as the accented letter kBuilt expects.
    f.U16(7).Raw("-v caf\xE9"); // Windows-1252
    // A zero block size ends the extra-data list; the whole file is 76 + 60 + 27 + 4 = 167 bytes.
    f.U32(0);
    return f.b;
}

// HasLinkInfo|HasName|HasWorkingDir|HasArguments|IsUnicode, with UTF-16
// link information (0x24 header) beside 8-bit copies.
QByteArray UnicodeLink()
{
    const QString base = QStringLiteral("C:\\Users\\\u0414\u0438\u043c\u0430\\");
    const QString suffix = QStringLiteral("\u65e5\u672c.txt");
    Bytes f = Header(0x02 | 0x04 | 0x10 | 0x20 | 0x80);
    const int li = f.Pos();
    // Nine 32-bit fields make the 0x24-byte header. The volume offset is 0x24; the size and the
    // four string offsets, zero for now, are patched once each part's place is known.
    f.U32(0).U32(0x24).U32(1).U32(0x24).U32(0).U32(0).U32(0).U32(0).U32(0);
    f.Raw(VolumeID());
    f.Patch32(li + 16, uint32_t(f.Pos() - li));
    // The 8-bit copies hold question marks where characters cannot be encoded, so the expected
    // target can come only from the UTF-16 strings.
    f.AnsiZ("C:\\Users\\????\\");
    f.Patch32(li + 24, uint32_t(f.Pos() - li));
    f.AnsiZ("??.txt");
    // Pads to an even offset within the link information: the 8-bit suffix ends at 75, so one NUL
    // moves the UTF-16 base path to 76.
    if ((f.Pos() - li) % 2)
        f.Raw(QByteArray(1, '\0'));
    f.Patch32(li + 28, uint32_t(f.Pos() - li));
    f.Utf16Z(base);
    f.Patch32(li + 32, uint32_t(f.Pos() - li));
    f.Utf16Z(suffix);
    // Patched last: 76 + 30 bytes of UTF-16 base path + 14 of suffix = 120.
    f.Patch32(li, uint32_t(f.Pos() - li));
    const QString name = QStringLiteral("\u042f\u0440\u043b\u044b\u043a");
    const QString dir = QStringLiteral("C:\\Users\\\u0414\u0438\u043c\u0430");
    const QString args = QStringLiteral("--title=\"\u65e5\u672c\"");
    // The count is name.size(), in UTF-16 code units rather than bytes.
    f.U16(uint32_t(name.size())).Utf16(name);
    f.U16(uint32_t(dir.size())).Utf16(dir);
    f.U16(uint32_t(args.size())).Utf16(args);
    f.U32(0);
    return f.b;
}

// A network target (mapped to Z:) and an environment block, no terminal
// block at the end.
QByteArray NetworkLink()
{
    Bytes f = Header(0x02 | 0x80 | 0x200);
    const int li = f.Pos();
    // Link-information flag 2 with zero volume and base-path offsets: only the network part at
    // 0x1C and the suffix are present.
    f.U32(0).U32(0x1C).U32(2).U32(0).U32(0).U32(0x1C).U32(0);
    // CommonNetworkRelativeLink: 0x14 header, net name, device name.
    const int net = f.Pos();
    // Five fields, 0x14 bytes: size and device offset patched below, flags 3, the name offset 0x14
    // straight after the fields, and the provider type HandBuiltFilesReadBack checks.
    f.U32(0).U32(3).U32(0x14).U32(0).U32(0x00020000);
    f.AnsiZ("\\\\server\\share");
    f.Patch32(net + 12, uint32_t(f.Pos() - net));
    f.AnsiZ("Z:");
    // The network part is 20 + 15 + 3 = 38 bytes, so the suffix begins at 0x1C + 38 = 66 within
    // the link information.
    f.Patch32(net, uint32_t(f.Pos() - net));
    f.Patch32(li + 24, uint32_t(f.Pos() - li));
    // The expected target joins the network name and this suffix with one backslash between them.
    f.AnsiZ("dir\\file.txt");
    f.Patch32(li, uint32_t(f.Pos() - li));
    // EnvironmentVariableDataBlock.
    QByteArray ansi("%HOMEDRIVE%\\x");
    // Fixed widths: 260 bytes of 8-bit text and 520 of UTF-16, so the block size is 4 + 4 + 260 +
    // 520 = 788 = 0x314.
    ansi.resize(260, '\0');
    Bytes wide;
    wide.Utf16(QStringLiteral("%HOMEDRIVE%\\x"));
    wide.b.resize(520, '\0');
    // Nothing follows this block, not even the zero size the other builders end with, and parsing
    // must still succeed.
    f.U32(0x314).U32(0xA0000001).Raw(ansi).Raw(wide.b);
    return f.b;
}

// An item list that is kept as read, and an environment block whose UTF-16
// part is empty, followed by an unknown block.
QByteArray EnvironmentOnlyLink()
{
    Bytes f = Header(0x01 | 0x80 | 0x200);
    // The item list: total size 8, one 6-byte item (its size field and abcd), then a zero ending
    // the list; IDList keeps the 8 bytes after the total size.
    f.U16(8).U16(6).Raw("abcd").U16(0);
    QByteArray ansi("%windir%\\notepad.exe");
    ansi.resize(260, '\0');
    // With the UTF-16 part all zeros, the expected target is the 8-bit text.
    f.U32(0x314).U32(0xA0000001).Raw(ansi).Raw(QByteArray(520, '\0'));
    // A 12-byte block of another kind; Parse must keep it whole, size and signature included, as
    // the one ExtraBlocks entry.
    f.U32(12).U32(0xA0000005).U32(0x25);
    f.U32(0);
    return f.b;
}

// One hand-built file and the target, name, working folder and arguments it must parse to; an
// empty QString means the text is absent. name_ keeps the field apart from the case label name.
struct BuiltCase {
    const char *name;
    QByteArray (*build)();
    QString target, name_, workingDir, arguments;
};

// The network and environment files carry no name, working folder or arguments, so they expect
// empty strings for all three.
const BuiltCase kBuilt[] = {
    {"ansi", AnsiLink, QStringLiteral("C:\\test\\a.txt"), QString(), QStringLiteral("C:\\test"),
     QStringLiteral("-v caf\u00e9")},
    {"unicode", UnicodeLink, QStringLiteral("C:\\Users\\\u0414\u0438\u043c\u0430\\\u65e5\u672c.txt"),
     QStringLiteral("\u042f\u0440\u043b\u044b\u043a"), QStringLiteral("C:\\Users\\\u0414\u0438\u043c\u0430"),
     QStringLiteral("--title=\"\u65e5\u672c\"")},
    {"network", NetworkLink, QStringLiteral("\\\\server\\share\\dir\\file.txt"), QString(), QString(), QString()},
    {"environment", EnvironmentOnlyLink, QStringLiteral("%windir%\\notepad.exe"), QString(), QString(), QString()},
};

// Everything the writer keeps, compared field by field.
void ExpectSameLink(const ShellLink::LinkData &a, const ShellLink::LinkData &b, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(a.FileAttributes, b.FileAttributes);
    EXPECT_EQ(a.CreationTime, b.CreationTime);
    EXPECT_EQ(a.AccessTime, b.AccessTime);
    EXPECT_EQ(a.WriteTime, b.WriteTime);
    EXPECT_EQ(a.FileSize, b.FileSize);
    EXPECT_EQ(a.IconIndex, b.IconIndex);
    EXPECT_EQ(a.ShowCommand, b.ShowCommand);
    EXPECT_EQ(a.HotKey, b.HotKey);
    EXPECT_EQ(a.IDList, b.IDList);
    EXPECT_EQ(a.HasLocalPath, b.HasLocalPath);
    // The volume description is compared only when the first link has a local path and a non-empty
    // one, so an empty VolumeID on the first side accepts whatever the second has.
    if (a.HasLocalPath && !a.VolumeID.isEmpty()) {
        EXPECT_EQ(a.VolumeID, b.VolumeID);
    }
    EXPECT_EQ(a.LocalBasePath, b.LocalBasePath);
    EXPECT_EQ(a.HasNetLink, b.HasNetLink);
    EXPECT_EQ(a.NetName, b.NetName);
    EXPECT_EQ(a.DeviceName, b.DeviceName);
    EXPECT_EQ(a.NetworkProviderType, b.NetworkProviderType);
    EXPECT_EQ(a.CommonPathSuffix, b.CommonPathSuffix);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.RelativePath, b.RelativePath);
    EXPECT_EQ(a.WorkingDir, b.WorkingDir);
    EXPECT_EQ(a.Arguments, b.Arguments);
    EXPECT_EQ(a.IconLocation, b.IconLocation);
    EXPECT_EQ(a.EnvironmentTarget, b.EnvironmentTarget);
    EXPECT_EQ(a.ExtraBlocks, b.ExtraBlocks);
    // Target() is derived from several fields above, so it is compared as well.
    EXPECT_EQ(a.Target(), b.Target());
}

// U+FFFD in an expected text (an undecodable byte for the reference
// parser) matches any one character.
bool MatchesExpected(const QString &actual, const QString &expected)
{
    // Lengths must match, so the wildcard stands for exactly one character, never for none or
    // several.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i)
        if (expected[i] != QChar(0xFFFD) && expected[i] != actual[i])
            return false;
    return true;
}

// Sorted by name, and only regular files ending in .lnk, so manifest.tsv itself is not counted.
QStringList SampleFiles()
{
    return QDir(kSamples).entryList({QStringLiteral("*.lnk")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(ShellLinkFormat, SamplesGiveTheReferenceFields)
{
    const QByteArray manifest = ReadAll(kSamples + QStringLiteral("manifest.tsv"));
    ASSERT_FALSE(manifest.isEmpty());
    const QList<QByteArray> lines = manifest.split('\n');
    int checked = 0;
    // Row 0 is the column heading; blank lines, including the one after a final newline, are
    // skipped.
    for (qsizetype row = 1; row < lines.size(); ++row) {
        if (lines[row].trimmed().isEmpty())
            continue;
        // Tab-separated columns with any carriage return removed; short rows are padded to eight
        // so that columns 2 to 7 read as empty.
        QStringList f = QString::fromUtf8(lines[row]).remove(QLatin1Char('\r')).split(QLatin1Char('\t'));
        while (f.size() < 8)
            f.append(QString());
        SCOPED_TRACE(f[0].toStdString());
        ShellLink::LinkData link;
        QString error;
        ASSERT_TRUE(ShellLink::Load(kSamples + f[0], link, &error)) << error.toStdString();

        QString expectedTarget;
        // A local base path and its suffix join with nothing between; a network name gets a
        // backslash before a non-empty suffix.
        if (!f[2].isEmpty())
            expectedTarget = f[2] + f[3];
        else if (!f[4].isEmpty())
            expectedTarget = f[4] + (f[3].isEmpty() ? QString() : QStringLiteral("\\") + f[3]);
        // Without link information the target may come from the environment block.
        if (!expectedTarget.isEmpty() || link.EnvironmentTarget.isEmpty()) {
            EXPECT_TRUE(MatchesExpected(link.Target(), expectedTarget))
                << link.Target().toStdString() << " vs " << expectedTarget.toStdString();
        }
        EXPECT_TRUE(MatchesExpected(link.RelativePath, f[5])) << link.RelativePath.toStdString();
        EXPECT_TRUE(MatchesExpected(link.WorkingDir, f[6])) << link.WorkingDir.toStdString();
        EXPECT_TRUE(MatchesExpected(link.Arguments, f[7])) << link.Arguments.toStdString();
        ++checked;
    }
    // The count of non-blank rows must equal the count of .lnk files, so a sample left out of the
    // manifest fails here.
    EXPECT_EQ(checked, SampleFiles().size());
}

TEST(ShellLinkFormat, SampleDetails)
{
    ShellLink::LinkData link;
    ASSERT_TRUE(ShellLink::Load(kSamples + QStringLiteral("sample.lnk"), link));
    EXPECT_EQ(link.EnvironmentTarget, QStringLiteral("C:\\Users\\%USERNAME%\\AppData\\Roaming\\.minecraft"));
    // The target comes from the link information rather than from the environment text, which
    // still holds its variable.
    EXPECT_EQ(link.Target(), QStringLiteral("C:\\Users\\Jonathan\\AppData\\Roaming\\.minecraft"));

    // A mapped network drive: the UNC form of the target.
    ASSERT_TRUE(ShellLink::Load(kSamples + QStringLiteral("network_info.lnk"), link));
    // A mapped drive keeps its letter in DeviceName, while Target starts with the UNC name.
    EXPECT_FALSE(link.HasLocalPath);
    EXPECT_EQ(link.DeviceName, QStringLiteral("Z:"));
    EXPECT_TRUE(link.Target().startsWith(QStringLiteral("\\\\10.0.0.150\\LMmetal\\A - LM METAL LIFT\\01.OBCHOD - BRO\u017dURY")));

    ASSERT_TRUE(ShellLink::Load(kSamples + QStringLiteral("console_properties_block.lnk"), link));
    EXPECT_EQ(link.Name, QStringLiteral("Performs object-based (command-line) functions"));
    EXPECT_EQ(link.IconLocation, QStringLiteral("%SystemRoot%\\syswow64\\WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_EQ(link.ExtraBlocks.size(), 5); // everything but the environment block, kept raw
}

TEST(ShellLinkFormat, HandBuiltFilesReadBack)
{
    for (const BuiltCase &c : kBuilt) {
        SCOPED_TRACE(c.name);
        ShellLink::LinkData link;
        QString error;
        ASSERT_TRUE(ShellLink::Parse(c.build(), link, &error)) << error.toStdString();
        EXPECT_EQ(link.Target(), c.target);
        EXPECT_EQ(link.Name, c.name_);
        EXPECT_EQ(link.WorkingDir, c.workingDir);
        EXPECT_EQ(link.Arguments, c.arguments);
        // These three come from Header and are the same in every built file.
        EXPECT_EQ(link.FileSize, 1234u);
        EXPECT_EQ(link.FileAttributes, 0x20u);
        EXPECT_EQ(link.CreationTime, 0x01CB0E1F0BB27000ull);
    }

    ShellLink::LinkData link;
    ASSERT_TRUE(ShellLink::Parse(AnsiLink(), link));
    EXPECT_EQ(link.RelativePath, QStringLiteral(".\\a.txt"));
    // The volume description is kept as its raw 17 bytes.
    EXPECT_EQ(link.VolumeID, VolumeID());
    ASSERT_TRUE(ShellLink::Parse(NetworkLink(), link));
    EXPECT_EQ(link.NetworkProviderType, 0x00020000u);
    EXPECT_EQ(link.EnvironmentTarget, QStringLiteral("%HOMEDRIVE%\\x"));
    ASSERT_TRUE(ShellLink::Parse(EnvironmentOnlyLink(), link));
    // Only the items after the 16-bit total size are kept; the size itself is not.
    EXPECT_EQ(link.IDList, QByteArray::fromHex("0600616263640000"));
    ASSERT_EQ(link.ExtraBlocks.size(), 1);
    EXPECT_EQ(link.ExtraBlocks[0], QByteArray::fromHex("0c000000050000a025000000"));
}

TEST(ShellLinkFormat, DamagedFilesFailClearly)
{
    const QByteArray good = AnsiLink();
    QByteArray wrongClsid = good;
    // Byte 4 is the first byte of the class id, right after the 4-byte header size.
    wrongClsid[4] = char(0x02);
    QByteArray wrongHeaderSize = good;
    wrongHeaderSize[0] = char(0x4D);
    QByteArray linkInfoTooLong = good;
    // LinkInfoSize 60 becomes 127, and 76 + 127 = 203 passes the end of the 167-byte file.
    linkInfoTooLong[76] = char(0x7F); // LinkInfoSize past the end
    QByteArray basePathOutside = good;
    basePathOutside[76 + 16] = char(0x70); // LocalBasePathOffset past LinkInfoSize
    QByteArray volumeTooLong = good;
    // At offset 28 in the link information the volume begins with its own size, now 64 against 60.
    volumeTooLong[76 + 28] = char(0x40); // VolumeIDSize past LinkInfoSize
    QByteArray headerSizeInside = good;
    headerSizeInside[76 + 4] = char(0x50); // LinkInfoHeaderSize past LinkInfoSize
    QByteArray unterminated = good;
    unterminated[76 + 59] = 'x'; // the suffix's NUL, the last byte of LinkInfo
    QByteArray textTooLong = good;
    // Byte 136 = 76 + 60 is the low byte of the first count; 64 characters against the 29 bytes
    // that are left.
    textTooLong[136] = char(0x40); // count of the relative path

    // The 75-byte case is one short of the header; the text-cut case loses the zero block size and
    // the last two bytes of the arguments.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only partly", good.left(75)},
        {"wrong class id", wrongClsid},
        {"wrong header size", wrongHeaderSize},
        {"link info past the end", linkInfoTooLong},
        {"base path outside link info", basePathOutside},
        {"volume past link info", volumeTooLong},
        {"link info header past its size", headerSizeInside},
        {"unterminated suffix", unterminated},
        {"text past the end", textTooLong},
        {"text cut", good.left(good.size() - 6)},
        {"text file", QByteArray("[InternetShortcut]\r\nURL=http://example.com/\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ShellLink::LinkData link;
        // Set beforehand to show that a failed parse leaves the LinkData it was given unchanged.
        link.Arguments = QStringLiteral("unchanged");
        QString error;
        EXPECT_FALSE(ShellLink::Parse(c.bytes, link, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(link.Arguments, QStringLiteral("unchanged"));
    }

    // A broken extra-data block after the texts only ends the block list.
    QByteArray brokenExtra = good.left(good.size() - 4);
    // Drops the zero end marker and appends a block claiming 0xFFFF bytes with only eight present;
    // the texts before it still parse, and no block is kept.
    brokenExtra += QByteArray::fromHex("ffff0000010000a0");
    ShellLink::LinkData link;
    ASSERT_TRUE(ShellLink::Parse(brokenExtra, link));
    EXPECT_EQ(link.Target(), QStringLiteral("C:\\test\\a.txt"));
    EXPECT_TRUE(link.ExtraBlocks.isEmpty());

    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(ShellLink::Load(dir.filePath(QStringLiteral("missing.lnk")), link, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder at the path fails like a missing file.
    EXPECT_FALSE(ShellLink::Load(dir.path(), link, &error)); // a folder

    // Files that are not regular are refused at once instead of blocking
    // (a pipe with no writer) or reading without end (a device).
    const QString pipe = dir.filePath(QStringLiteral("pipe.lnk"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A pipe with no writer would block and /dev/zero never ends, so both must be refused with a
    // message.
    for (const QString &special : {pipe, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(special.toStdString());
        error.clear();
        EXPECT_FALSE(ShellLink::Load(special, link, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ShellLinkFormat, WriterRoundTrip)
{
    ShellLink::LinkData full;
    full.FileAttributes = 0x20;
    full.CreationTime = 0x01D0000000000001ull;
    full.AccessTime = 2;
    full.WriteTime = 3;
    full.FileSize = 4096;
    full.IconIndex = -3;
    full.ShowCommand = 7;
    full.HotKey = 0x0641;
    full.IDList = QByteArray::fromHex("0600616263640000");
    // Both a local and a network part, with non-ASCII text in most string fields, so a text
    // reduced to an 8-bit form would not compare equal.
    full.HasLocalPath = true;
    full.LocalBasePath = QStringLiteral("/home/\u0434\u0438\u043c\u0430/");
    full.CommonPathSuffix = QStringLiteral("\u65e5\u672c.txt");
    full.HasNetLink = true;
    full.NetName = QStringLiteral("\\\\server\\\u00e9t\u00e9");
    full.DeviceName = QStringLiteral("Z:");
    full.NetworkProviderType = 0x20000;
    full.Name = QStringLiteral("Description \u2013 with a dash");
    full.RelativePath = QStringLiteral("./\u65e5\u672c.txt");
    full.WorkingDir = QStringLiteral("/home/\u0434\u0438\u043c\u0430");
    full.Arguments = QStringLiteral("--flag \"quoted arg\"");
    full.IconLocation = QStringLiteral("/usr/share/icons/x.png");
    full.EnvironmentTarget = QString(200, QChar(0x0436)); // too long for the 8-bit copy
    // Two raw blocks of other kinds, 12 and 10 bytes, each starting with its own size; they must
    // be written and read back as given.
    full.ExtraBlocks = {QByteArray::fromHex("0c000000050000a025000000"),
                        QByteArray::fromHex("0a000000060000a01234")};

    ShellLink::LinkData ascii;
    ascii.HasLocalPath = true;
    ascii.LocalBasePath = QStringLiteral("/usr/bin/");
    ascii.CommonPathSuffix = QStringLiteral("firefox");
    ascii.Arguments = QStringLiteral("-new-window");

    // A default LinkData must also save and load back equal.
    ShellLink::LinkData empty;

    QTemporaryDir dir;
    const struct {
        const char *what;
        const ShellLink::LinkData &link;
    } cases[] = {{"full", full}, {"ascii", ascii}, {"empty", empty}};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".lnk"));
        QString error;
        ASSERT_TRUE(ShellLink::Save(path, c.link, &error)) << error.toStdString();
        ShellLink::LinkData back;
        ASSERT_TRUE(ShellLink::Load(path, back, &error)) << error.toStdString();
        ExpectSameLink(c.link, back, c.what);
    }

    // Flags derived from the contents; a kept block of a kind with its own
    // flag sets that flag.
    ShellLink::LinkData back;
    ASSERT_TRUE(ShellLink::Load(dir.filePath(QStringLiteral("full.lnk")), back));
    // Only the bits in the mask are checked; bits outside it may be either.
    EXPECT_EQ(back.Flags & 0x52FFu, 0x12FFu);
    ASSERT_TRUE(ShellLink::Load(dir.filePath(QStringLiteral("ascii.lnk")), back));
    // Link information, arguments and IsUnicode only: with no name, relative path or working
    // folder those flags stay clear, and IsUnicode is set although every text is ASCII.
    EXPECT_EQ(back.Flags, 0x02u | 0x20u | 0x80u);
    // Base path and suffix join with no separator added.
    EXPECT_EQ(back.Target(), QStringLiteral("/usr/bin/firefox"));

    // Sample files keep what the writer keeps when saved again.
    for (const QString &name : SampleFiles()) {
        ShellLink::LinkData sample;
        ASSERT_TRUE(ShellLink::Load(kSamples + name, sample));
        QByteArray bytes;
        // Serialize and Parse work in memory, so no file is written for the samples.
        ASSERT_TRUE(ShellLink::Serialize(sample, bytes));
        ShellLink::LinkData again;
        ASSERT_TRUE(ShellLink::Parse(bytes, again));
        ExpectSameLink(sample, again, name.toStdString());
    }

    ShellLink::LinkData tooLong;
    // 0x10000 characters is one more than a 16-bit count can hold, so Save must fail and leave no
    // file at the name.
    tooLong.Arguments = QString(0x10000, QLatin1Char('a'));
    QString error;
    EXPECT_FALSE(ShellLink::Save(dir.filePath(QStringLiteral("long.lnk")), tooLong, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("long.lnk"))));
    // A missing parent folder fails the save instead of being made.
    EXPECT_FALSE(ShellLink::Save(dir.filePath(QStringLiteral("no/such/folder.lnk")), ascii, &error));
}

// Every truncation and a run of random byte changes of every sample and
// hand-built file: parsing never crashes, and whatever parses writes and
// reads back the same.
TEST(ShellLinkFormat, TruncatedAndMutatedFilesNeverCrash)
{
    QList<QByteArray> inputs;
    for (const QString &name : SampleFiles())
        inputs.append(ReadAll(kSamples + name).left(4096));
    for (const BuiltCase &c : kBuilt)
        inputs.append(c.build());

    // A fixed seed changes the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20240607);
    int parsed = 0;
    const auto check = [&](const QByteArray &bytes) {
        ShellLink::LinkData link;
        if (!ShellLink::Parse(bytes, link))
            return;
        ++parsed;
        (void)link.Target();
        QByteArray written;
        if (!ShellLink::Serialize(link, written))
            return;
        ShellLink::LinkData again;
        // Whatever a parsed link serializes to must parse again, with the checked fields
        // unchanged.
        ASSERT_TRUE(ShellLink::Parse(written, again));
        EXPECT_EQ(again.Target(), link.Target());
        EXPECT_EQ(again.Arguments, link.Arguments);
        EXPECT_EQ(again.CommonPathSuffix, link.CommonPathSuffix);
        EXPECT_EQ(again.ExtraBlocks, link.ExtraBlocks);
    };
    for (const QByteArray &input : inputs) {
        // Every prefix, from empty up to one byte short of the whole input.
        for (qsizetype length = 0; length < input.size(); ++length)
            check(input.left(length));
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = input;
            // One to four byte changes per round.
            const int changes = 1 + int(random() % 4);
            for (int k = 0; k < changes; ++k) {
                // Mostly in the header and link information, where the sizes are.
                const qsizetype limit = (round % 2) ? bytes.size() : std::min<qsizetype>(bytes.size(), 320);
                const qsizetype at = qsizetype(random() % uint32_t(limit));
                // Two rounds in three write a random byte; the third writes 0xFF, which makes any
                // size or offset byte it lands on large.
                bytes[at] = (round % 3) ? char(random() & 0xFF) : char(0xFF);
            }
            check(bytes);
        }
    }
    // At least one input must parse, or the round-trip checks above never ran.
    EXPECT_GT(parsed, 0);
}

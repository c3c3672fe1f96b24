/*
 * Turns shortcut files into LinkData and back. Parse walks the bytes in file order (header, item
 * list, link info, the five texts, extra-data blocks) through small little-endian readers,
 * checking each size against what remains before reading it; it fills a local LinkData and copies
 * it to the caller only at the end. Serialize works the other way: it recomputes the presence
 * flags from the data, then appends the same parts in the same order. BuildLinkInfo and
 * BuildNetLink write zero placeholders for sizes and offsets first and patch them with Set32 once
 * the parts after them are appended. Load and Save add the file handling around these two.
 */
#include "ShellLink.h"

#include "TextCodec.h"

#include <QFile>
#include "SafeWrite.h"

#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShellLink {

namespace {

// {00021401-0000-0000-C000-000000000046} as stored (first three fields
// little-endian).
const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t kVolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr uint32_t kValidDevice = 0x1;
constexpr uint32_t kValidNetType = 0x2;
// Header sizes follow from the fields: size, header size, flags and four offsets make seven 32-bit
// fields, 28 bytes; the two Unicode offsets make it 36. The network block has five fields (20
// bytes), or seven (28) with its Unicode offsets.
constexpr uint32_t kLinkInfoHeader = 0x1C;
constexpr uint32_t kLinkInfoHeaderUnicode = 0x24;
constexpr uint32_t kNetLinkHeader = 0x14;
constexpr uint32_t kNetLinkHeaderUnicode = 0x1C;
// 0x314 is 788 bytes: the 8-byte size and signature, 260 bytes of 8-bit text, then 260 UTF-16
// units (520 bytes).
constexpr uint32_t kEnvironmentBlockSize = 0x314;
constexpr int kEnvironmentAnsiChars = 260;

// Flags the writer derives from the data; the other header flags are kept.
constexpr uint32_t kDerivedFlags = HasLinkTargetIDList | HasLinkInfo | HasName | HasRelativePath |
                                   HasWorkingDir | HasArguments | HasIconLocation | IsUnicode |
                                   ForceNoLinkInfo | HasExpString | HasDarwinID | HasExpIcon;

// Callers must already have checked that pos and pos + 1 lie inside b; no bounds check is made
// here.
uint16_t Get16(const QByteArray &b, qint64 pos)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + pos;
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const QByteArray &b, qint64 pos)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + pos;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t Get64(const QByteArray &b, qint64 pos)
{
    return uint64_t(Get32(b, pos)) | (uint64_t(Get32(b, pos + 4)) << 32);
}

// Appends v's low 16 bits, low byte first; Put32 and Put64 build on it, so every value written is
// little-endian.
void Put16(QByteArray &b, uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void Put32(QByteArray &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void Put64(QByteArray &b, uint64_t v)
{
    Put32(b, uint32_t(v));
    Put32(b, uint32_t(v >> 32));
}

// Overwrites four bytes already in b, used to fill in the size and offset placeholders once the
// data they point at has been appended.
void Set32(QByteArray &b, qint64 pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[pos + i] = char((v >> (8 * i)) & 0xFF);
}

// Reads chars UTF-16 units from pos with no terminator search; the caller must have checked that 2
// * chars bytes exist.
QString Utf16At(const QByteArray &b, qint64 pos, qint64 chars)
{
    QString text(chars, Qt::Uninitialized);
    for (qint64 i = 0; i < chars; ++i)
        text[i] = QChar(Get16(b, pos + 2 * i));
    return text;
}

// A NUL-terminated 8-bit string at offset inside block; false when the
// offset is outside or no terminator follows inside the block.
bool AnsiAt(const QByteArray &block, uint32_t offset, QString &out)
{
    if (offset >= uint32_t(block.size()))
        return false;
    const qint64 end = block.indexOf('\0', offset);
    if (end < 0)
        return false;
    out = TextCodec::FromStored(block.constData() + offset, int(end - offset));
    return true;
}

// A UTF-16LE string ended by a zero unit, inside block.
bool UnicodeAt(const QByteArray &block, uint32_t offset, QString &out)
{
    if (offset >= uint32_t(block.size()))
        return false;
    // Scans two bytes at a time from offset, so an odd offset is read as it stands; a last lone
    // byte is never read as a unit, and no zero unit before the end gives false.
    for (qint64 pos = offset; pos + 1 < block.size(); pos += 2) {
        if (Get16(block, pos) == 0) {
            out = Utf16At(block, offset, (pos - offset) / 2);
            return true;
        }
    }
    return false;
}

// Like AnsiAt, but the string may fill the whole field without terminator.
QString AnsiField(const QByteArray &field)
{
    // With no NUL the whole field is taken, so a full 260-byte field still yields its 260
    // characters.
    const qint64 end = field.indexOf('\0');
    return TextCodec::FromStored(field.left(end < 0 ? field.size() : end));
}

// Counts units up to the first zero or to the last whole unit in the field; an empty or one-byte
// field gives an empty text.
QString UnicodeField(const QByteArray &field)
{
    qint64 chars = 0;
    while (2 * chars + 1 < field.size() && Get16(field, 2 * chars) != 0)
        ++chars;
    return Utf16At(field, 0, chars);
}

// Returns false so that each check can set the message and leave the caller in one statement.
bool Fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Decides whether the UTF-16 copies are needed in the link info: text with no character at or
// above 0x80 is written in the 8-bit form only.
bool IsAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

void PutAnsiZ(QByteArray &b, const QString &text)
{
    b.append(TextCodec::ToStored(text));
    b.append('\0');
}

void PutUtf16(QByteArray &b, const QString &text)
{
    for (QChar c : text)
        Put16(b, c.unicode());
}

void PutUtf16Z(QByteArray &b, const QString &text)
{
    PutUtf16(b, text);
    Put16(b, 0);
}

// Keeps the UTF-16 strings that follow on an even offset inside their block.
void PadEven(QByteArray &b)
{
    if (b.size() % 2)
        b.append('\0');
}

// Reads the string at the Unicode offset when there is one, else at the
// 8-bit offset.
bool StringAt(const QByteArray &block, uint32_t ansiOffset, uint32_t unicodeOffset, QString &out)
{
    return unicodeOffset ? UnicodeAt(block, unicodeOffset, out) : AnsiAt(block, ansiOffset, out);
}

// The block holds its own offsets, counted from its own start; the caller passes it cut to its
// stated size, so every string search ends inside it.
bool ParseNetLink(const QByteArray &block, LinkData &d)
{
    if (block.size() < qint64(kNetLinkHeader))
        return false;
    const uint32_t flags = Get32(block, 4);
    const uint32_t netOffset = Get32(block, 8);
    const uint32_t deviceOffset = Get32(block, 12);
    const uint32_t provider = Get32(block, 16);
    uint32_t netOffsetUnicode = 0;
    uint32_t deviceOffsetUnicode = 0;
    // A name offset past the 20-byte header means the two Unicode offsets are there (the writer
    // puts them at 20 and 24); otherwise they stay 0 and the 8-bit strings are read.
    if (netOffset > kNetLinkHeader) {
        if (block.size() < qint64(kNetLinkHeaderUnicode))
            return false;
        netOffsetUnicode = Get32(block, 20);
        deviceOffsetUnicode = Get32(block, 24);
    }
    if (!StringAt(block, netOffset, netOffsetUnicode, d.NetName))
        return false;
    if ((flags & kValidDevice) && !StringAt(block, deviceOffset, deviceOffsetUnicode, d.DeviceName))
        return false;
    // The provider type is kept only when its flag says it is valid, so a stale value in a block
    // without the flag reads as 0.
    d.NetworkProviderType = (flags & kValidNetType) ? provider : 0;
    return true;
}

// Gets the local and network parts only when their flags are set; each part's size is checked
// against the block before it is cut out, and any bad offset makes the whole structure count as
// damaged.
bool ParseLinkInfo(const QByteArray &li, LinkData &d)
{
    const qint64 size = li.size();
    if (size < qint64(kLinkInfoHeader))
        return false;
    const uint32_t headerSize = Get32(li, 4);
    const uint32_t flags = Get32(li, 8);
    const uint32_t volumeOffset = Get32(li, 12);
    const uint32_t baseOffset = Get32(li, 16);
    const uint32_t netOffset = Get32(li, 20);
    const uint32_t suffixOffset = Get32(li, 24);
    // The header size decides whether the Unicode offsets at 28 and 32 exist: 28 bytes has none,
    // 36 or more has both.
    if (headerSize < kLinkInfoHeader || headerSize > size)
        return false;
    uint32_t baseOffsetUnicode = 0;
    uint32_t suffixOffsetUnicode = 0;
    if (headerSize >= kLinkInfoHeaderUnicode) {
        baseOffsetUnicode = Get32(li, 28);
        suffixOffsetUnicode = Get32(li, 32);
    }

    if (flags & kVolumeIDAndLocalBasePath) {
        // size - 4 is the last position where the volume's 4-byte size can be read; comparing this
        // way avoids adding to the offset.
        if (volumeOffset > size - 4)
            return false;
        const uint32_t volumeSize = Get32(li, volumeOffset);
        // 0x10 is the smallest volume description: four 32-bit fields, as DefaultVolumeID writes
        // before its label.
        if (volumeSize < 0x10 || volumeSize > size - volumeOffset)
            return false;
        d.VolumeID = li.mid(volumeOffset, volumeSize);
        if (!StringAt(li, baseOffset, baseOffsetUnicode, d.LocalBasePath))
            return false;
        d.HasLocalPath = true;
    }
    if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
        if (netOffset > size - 4)
            return false;
        const uint32_t netSize = Get32(li, netOffset);
        if (netSize < kNetLinkHeader || netSize > size - netOffset)
            return false;
        if (!ParseNetLink(li.mid(netOffset, netSize), d))
            return false;
        d.HasNetLink = true;
    }
    // The suffix is always there in a sound file; an offset of 0 reads as none.
    if ((suffixOffset || suffixOffsetUnicode) &&
        !StringAt(li, suffixOffset, suffixOffsetUnicode, d.CommonPathSuffix))
        return false;
    return true;
}

// Stops at the terminal block (size below 4), at a size below 8 that cannot hold a signature, or
// at a block that runs past the end; nothing read so far is dropped in any of these cases.
void ParseExtraData(const QByteArray &b, qint64 pos, LinkData &d)
{
    // Optional data: a block that does not fit ends the list (the target
    // and texts are already read).
    while (pos <= b.size() - 4) {
        const uint32_t blockSize = Get32(b, pos);
        if (blockSize < 4)
            break; // terminal block
        if (blockSize < 8 || blockSize > b.size() - pos)
            break;
        const uint32_t signature = Get32(b, pos + 4);
        // A recognised environment block smaller than 788 bytes is kept raw with the others rather
        // than read.
        if (signature == EnvironmentBlockSignature && blockSize >= kEnvironmentBlockSize) {
            const QString unicode = UnicodeField(b.mid(pos + 8 + kEnvironmentAnsiChars, 2 * kEnvironmentAnsiChars));
            d.EnvironmentTarget =
                unicode.isEmpty() ? AnsiField(b.mid(pos + 8, kEnvironmentAnsiChars)) : unicode;
        } else {
            d.ExtraBlocks.append(b.mid(pos, blockSize));
        }
        pos += blockSize;
    }
}

// Blocks shorter than 8 bytes have no signature and never match.
bool HasBlock(const LinkData &link, uint32_t signature)
{
    for (const QByteArray &block : link.ExtraBlocks)
        if (block.size() >= 8 && Get32(block, 4) == signature)
            return true;
    return false;
}

// 17 bytes: the four header fields (size 0x11, drive type, serial, label offset 0x10 pointing just
// past them) and a single NUL as the label.
QByteArray DefaultVolumeID()
{
    QByteArray v;
    Put32(v, 0x11); // size
    Put32(v, 3);    // fixed drive
    Put32(v, 0);    // serial number
    Put32(v, 0x10); // label offset
    v.append('\0'); // empty label
    return v;
}

// Uses the same placeholder scheme as BuildLinkInfo; the device offset stays 0 when there is no
// device name.
QByteArray BuildNetLink(const LinkData &link)
{
    // The Unicode offsets, and with them the 28-byte header, are written only when a name holds a
    // character at or above 0x80; otherwise the 20-byte header makes readers take the 8-bit
    // strings.
    const bool unicode = !IsAscii(link.NetName) || !IsAscii(link.DeviceName);
    const bool hasDevice = !link.DeviceName.isEmpty();
    QByteArray n;
    Put32(n, 0); // size, set below
    Put32(n, (hasDevice ? kValidDevice : 0) | (link.NetworkProviderType ? kValidNetType : 0));
    Put32(n, 0); // net name offset
    Put32(n, 0); // device name offset
    Put32(n, link.NetworkProviderType);
    if (unicode) {
        Put32(n, 0);
        Put32(n, 0);
    }
    // The net name starts right after the header, so its offset is 20 or 28; ParseNetLink reads
    // the 28 as the sign that Unicode offsets follow.
    Set32(n, 8, uint32_t(n.size()));
    PutAnsiZ(n, link.NetName);
    if (hasDevice) {
        Set32(n, 12, uint32_t(n.size()));
        PutAnsiZ(n, link.DeviceName);
    }
    if (unicode) {
        PadEven(n);
        Set32(n, 20, uint32_t(n.size()));
        PutUtf16Z(n, link.NetName);
        if (hasDevice) {
            Set32(n, 24, uint32_t(n.size()));
            PutUtf16Z(n, link.DeviceName);
        }
    }
    Set32(n, 0, uint32_t(n.size()));
    return n;
}

// Lays out the header, the volume description and local path, the network block, then the suffix,
// which is written even when empty; the Unicode copies come last, after padding.
QByteArray BuildLinkInfo(const LinkData &link)
{
    const bool hasNet = link.HasNetLink;
    // The network names do not count here; BuildNetLink chooses their encoding inside its own
    // block.
    const bool unicode = (link.HasLocalPath && !IsAscii(link.LocalBasePath)) || !IsAscii(link.CommonPathSuffix);
    QByteArray li;
    Put32(li, 0); // size, set below
    Put32(li, unicode ? kLinkInfoHeaderUnicode : kLinkInfoHeader);
    Put32(li, (link.HasLocalPath ? kVolumeIDAndLocalBasePath : 0) |
                  (hasNet ? kCommonNetworkRelativeLinkAndPathSuffix : 0));
    // Four offsets (volume, base path, network, suffix), plus the two Unicode ones when unicode is
    // set: 7 or 9 fields in all, matching the header size written above.
    for (int i = 0; i < (unicode ? 6 : 4); ++i)
        Put32(li, 0); // offsets, set below
    if (link.HasLocalPath) {
        Set32(li, 12, uint32_t(li.size()));
        li.append(link.VolumeID.isEmpty() ? DefaultVolumeID() : link.VolumeID);
        Set32(li, 16, uint32_t(li.size()));
        PutAnsiZ(li, link.LocalBasePath);
    }
    if (hasNet) {
        Set32(li, 20, uint32_t(li.size()));
        li.append(BuildNetLink(link));
    }
    Set32(li, 24, uint32_t(li.size()));
    PutAnsiZ(li, link.CommonPathSuffix);
    if (unicode) {
        PadEven(li);
        if (link.HasLocalPath) {
            Set32(li, 28, uint32_t(li.size()));
            PutUtf16Z(li, link.LocalBasePath);
        }
        Set32(li, 32, uint32_t(li.size()));
        PutUtf16Z(li, link.CommonPathSuffix);
    }
    Set32(li, 0, uint32_t(li.size()));
    return li;
}

// The five optional texts in file order, with their flags.
struct TextField {
    uint32_t flag;
    QString LinkData::*member;
};
// The order is the order of the texts in the file; Parse and Serialize both walk this table, so
// reordering it changes the format.
const TextField kTextFields[] = {
    {HasName, &LinkData::Name},
    {HasRelativePath, &LinkData::RelativePath},
    {HasWorkingDir, &LinkData::WorkingDir},
    {HasArguments, &LinkData::Arguments},
    {HasIconLocation, &LinkData::IconLocation},
};

} // namespace

// With a local base path the suffix is appended as it is; for a network name a '\' is inserted
// only when neither side supplies it, so a share named "\\srv\share" with suffix "docs\a.txt"
// gives "\\srv\share\docs\a.txt".
QString LinkData::Target() const
{
    if (HasLocalPath && !LocalBasePath.isEmpty())
        return LocalBasePath + CommonPathSuffix;
    if (HasNetLink && !NetName.isEmpty()) {
        QString path = NetName;
        if (!CommonPathSuffix.isEmpty()) {
            if (!path.endsWith(QLatin1Char('\\')))
                path += QLatin1Char('\\');
            path += CommonPathSuffix;
        }
        return path;
    }
    return EnvironmentTarget;
}

bool Parse(const QByteArray &b, LinkData &out, QString *error)
{
    if (b.size() < HeaderSize)
        return Fail(error, QStringLiteral("The file is too short to be a shortcut."));
    // The first field must be the header size itself (0x4C), followed by the 16-byte class
    // identifier.
    if (Get32(b, 0) != uint32_t(HeaderSize) || memcmp(b.constData() + 4, kLinkClsid, 16) != 0)
        return Fail(error, QStringLiteral("The file is not a shortcut."));

    // Everything is read into d; out is assigned only after the last check, so a failure leaves
    // the caller's value as it was.
    LinkData d;
    d.Flags = Get32(b, 20);
    d.FileAttributes = Get32(b, 24);
    d.CreationTime = Get64(b, 28);
    d.AccessTime = Get64(b, 36);
    d.WriteTime = Get64(b, 44);
    d.FileSize = Get32(b, 52);
    d.IconIndex = int32_t(Get32(b, 56));
    d.ShowCommand = Get32(b, 60);
    d.HotKey = Get16(b, 64);
    qint64 pos = HeaderSize;

    if (d.Flags & HasLinkTargetIDList) {
        if (pos > b.size() - 2)
            return Fail(error, QStringLiteral("The shortcut's item list is cut off."));
        const uint16_t listSize = Get16(b, pos);
        pos += 2;
        if (listSize > b.size() - pos)
            return Fail(error, QStringLiteral("The shortcut's item list is cut off."));
        d.IDList = b.mid(pos, listSize);
        pos += listSize;
    }

    if (d.Flags & HasLinkInfo) {
        if (pos > b.size() - 4)
            return Fail(error, QStringLiteral("The shortcut's link information is cut off."));
        const uint32_t infoSize = Get32(b, pos);
        if (infoSize < 4 || infoSize > b.size() - pos)
            return Fail(error, QStringLiteral("The shortcut's link information is cut off."));
        // With ForceNoLinkInfo set, the structure is only skipped: its size is still checked, but
        // nothing in it is read.
        if (!(d.Flags & ForceNoLinkInfo) && !ParseLinkInfo(b.mid(pos, infoSize), d))
            return Fail(error, QStringLiteral("The shortcut's link information is damaged."));
        pos += infoSize;
    }

    // The Unicode flag covers all five texts: each length counts characters, so 10 characters take
    // 20 bytes in UTF-16 and 10 in 8-bit form.
    const bool unicode = d.Flags & IsUnicode;
    for (const TextField &field : kTextFields) {
        if (!(d.Flags & field.flag))
            continue;
        if (pos > b.size() - 2)
            return Fail(error, QStringLiteral("The shortcut's texts are cut off."));
        const qint64 chars = Get16(b, pos);
        pos += 2;
        const qint64 bytes = unicode ? 2 * chars : chars;
        if (bytes > b.size() - pos)
            return Fail(error, QStringLiteral("The shortcut's texts are cut off."));
        d.*field.member = unicode ? Utf16At(b, pos, chars) : TextCodec::FromStored(b.constData() + pos, int(bytes));
        pos += bytes;
    }

    // Extra-data problems never fail the parse: ParseExtraData keeps the blocks it could read and
    // stops at the first that does not fit.
    ParseExtraData(b, pos, d);
    out = d;
    return true;
}

bool Serialize(const LinkData &link, QByteArray &bytes, QString *error)
{
    // Both the item-list size and the text lengths are 16-bit fields, so 65535 is the most each
    // can hold.
    if (link.IDList.size() > 0xFFFF)
        return Fail(error, QStringLiteral("The shortcut's item list is too long."));
    for (const TextField &field : kTextFields)
        if ((link.*field.member).size() > 0xFFFF)
            return Fail(error, QStringLiteral("A text of the shortcut is too long."));
    // The UTF-16 field holds 260 units and needs a zero after the text, so at most 259 characters
    // fit.
    if (link.EnvironmentTarget.size() >= kEnvironmentAnsiChars)
        return Fail(error, QStringLiteral("The shortcut's environment target is too long."));

    const bool hasLinkInfo = link.HasLocalPath || link.HasNetLink || !link.CommonPathSuffix.isEmpty();
    // Only the presence flags are rebuilt; IsUnicode is always set because the texts below are
    // written in UTF-16, and ForceNoLinkInfo is dropped so that link info built from the data is
    // read back.
    uint32_t flags = (link.Flags & ~kDerivedFlags) | IsUnicode;
    if (!link.IDList.isEmpty())
        flags |= HasLinkTargetIDList;
    if (hasLinkInfo)
        flags |= HasLinkInfo;
    for (const TextField &field : kTextFields)
        if (!(link.*field.member).isEmpty())
            flags |= field.flag;
    if (!link.EnvironmentTarget.isEmpty())
        flags |= HasExpString;
    if (HasBlock(link, DarwinBlockSignature))
        flags |= HasDarwinID;
    if (HasBlock(link, IconEnvironmentBlockSignature))
        flags |= HasExpIcon;

    // The 76-byte header: size 4, identifier 16, flags 4, attributes 4, three times 8, file size
    // 4, icon index 4, show command 4, hot key 2, then 2 + 4 + 4 reserved bytes written as zero.
    QByteArray b;
    Put32(b, HeaderSize);
    b.append(reinterpret_cast<const char *>(kLinkClsid), 16);
    Put32(b, flags);
    Put32(b, link.FileAttributes);
    Put64(b, link.CreationTime);
    Put64(b, link.AccessTime);
    Put64(b, link.WriteTime);
    Put32(b, link.FileSize);
    Put32(b, uint32_t(link.IconIndex));
    Put32(b, link.ShowCommand);
    Put16(b, link.HotKey);
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);

    if (!link.IDList.isEmpty()) {
        Put16(b, uint32_t(link.IDList.size()));
        b.append(link.IDList);
    }
    if (hasLinkInfo)
        b.append(BuildLinkInfo(link));
    for (const TextField &field : kTextFields) {
        const QString &text = link.*field.member;
        if (text.isEmpty())
            continue;
        // The length is in characters, not bytes, and the text carries no terminator.
        Put16(b, uint32_t(text.size()));
        PutUtf16(b, text);
    }
    if (!link.EnvironmentTarget.isEmpty()) {
        Put32(b, kEnvironmentBlockSize);
        Put32(b, EnvironmentBlockSignature);
        // The 8-bit copy is only a fallback for old readers; when it does
        // not fit, it stays empty and readers take the UTF-16 one.
        QByteArray ansi = TextCodec::ToStored(link.EnvironmentTarget);
        // Text that takes 260 bytes or more in the 8-bit form leaves that field all zero, so it
        // does not also need a terminator inside its 260 bytes.
        if (ansi.size() >= kEnvironmentAnsiChars)
            ansi.clear();
        ansi.resize(kEnvironmentAnsiChars, '\0');
        b.append(ansi);
        QByteArray wide;
        PutUtf16(wide, link.EnvironmentTarget);
        wide.resize(2 * kEnvironmentAnsiChars, '\0');
        b.append(wide);
    }
    // Kept blocks go out raw, after the environment block, whatever their order in the file read.
    for (const QByteArray &block : link.ExtraBlocks)
        b.append(block);
    // The 4-byte zero that ParseExtraData takes as the end of the list.
    Put32(b, 0); // terminal block
    bytes = b;
    return true;
}

// Fails with the system's error text when the file cannot be opened, and refuses anything that is
// not a regular file before reading a byte.
bool Load(const QString &fileName, LinkData &out, QString *error)
{
    // Opened without blocking and checked before reading: a named pipe or a
    // device would otherwise block or never end.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail(error, QStringLiteral("The file is not a regular file."));
    }
    QFile file;
    // From here QFile owns the descriptor and closes it on every return below; only when this open
    // fails is it closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(error, file.errorString());
    }
    if (file.size() > MaxFileSize)
        return Fail(error, QStringLiteral("The file is too large to be a shortcut."));
    // Reading one byte beyond the limit catches a file that grew after its size was checked.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize)
        return Fail(error, QStringLiteral("The file is too large to be a shortcut."));
    if (file.error() != QFileDevice::NoError)
        return Fail(error, file.errorString());
    return Parse(bytes, out, error);
}

// Nothing is written when Serialize fails; otherwise the message from SaveFileAtomically is passed
// on as the error.
bool Save(const QString &fileName, const LinkData &link, QString *error)
{
    QByteArray bytes;
    if (!Serialize(link, bytes, error))
        return false;
    QString why;
    if (!SaveFileAtomically(fileName, bytes, &why))
        return Fail(error, why);
    return true;
}

} // namespace ShellLink

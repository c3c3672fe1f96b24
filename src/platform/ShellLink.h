// Reader and writer of binary shortcut files (.lnk, the Shell Link format):
// a 76-byte header, an optional target item list, an optional link-info
// structure with the target's local or network path, the optional texts
// (description, relative path, working folder, arguments, icon location)
// and a list of extra-data blocks. All integers are little-endian.
//
// The reader checks every size and offset against the bytes that exist; a
// damaged file gives false and a message, never a partly filled result.
// The item list and the extra-data blocks are not interpreted (except the
// environment-variable block, which may name the target) but are kept as
// read, so that a loaded shortcut saves with them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace ShellLink {

// Header flags that the reader and writer use.
enum LinkFlag : uint32_t {
    HasLinkTargetIDList = 0x00000001,
    HasLinkInfo = 0x00000002,
    HasName = 0x00000004,
    HasRelativePath = 0x00000008,
    HasWorkingDir = 0x00000010,
    HasArguments = 0x00000020,
    HasIconLocation = 0x00000040,
    IsUnicode = 0x00000080,
    ForceNoLinkInfo = 0x00000100,
    HasExpString = 0x00000200,
    HasDarwinID = 0x00001000,
    HasExpIcon = 0x00004000,
};

constexpr int HeaderSize = 0x4C;
constexpr uint32_t EnvironmentBlockSignature = 0xA0000001;
constexpr uint32_t DarwinBlockSignature = 0xA0000006;
constexpr uint32_t IconEnvironmentBlockSignature = 0xA0000007;
// Larger files are refused unread.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

struct LinkData {
    // Header. Flags holds the flags as read; the writer recomputes the bits
    // that describe which parts are present and keeps the others.
    uint32_t Flags = 0;
    uint32_t FileAttributes = 0;
    uint64_t CreationTime = 0;
    uint64_t AccessTime = 0;
    uint64_t WriteTime = 0;
    uint32_t FileSize = 0;
    int32_t IconIndex = 0;
    uint32_t ShowCommand = 1; // normal window
    uint16_t HotKey = 0;

    // The target item list without its size field, as read.
    QByteArray IDList;

    // Link information: the target on a local volume (HasLocalPath:
    // LocalBasePath, with the volume description VolumeID as read) and/or
    // on a network share (HasNetLink: NetName, optional DeviceName such as
    // "Z:"), each followed by CommonPathSuffix.
    bool HasLocalPath = false;
    QByteArray VolumeID; // raw; empty gives a fixed drive without label
    QString LocalBasePath;
    bool HasNetLink = false;
    QString NetName;
    QString DeviceName;
    uint32_t NetworkProviderType = 0;
    QString CommonPathSuffix;

    // Texts.
    QString Name;
    QString RelativePath;
    QString WorkingDir;
    QString Arguments;
    QString IconLocation;

    // Target from the environment-variable block (unexpanded, e.g.
    // "%windir%\notepad.exe").
    QString EnvironmentTarget;
    // Every other extra-data block, raw (size and signature included).
    QList<QByteArray> ExtraBlocks;

    // The target path: the local path when the link has one, else the
    // network path in its UNC form (NetName '\' suffix), else the
    // environment block's target, else empty.
    QString Target() const;
};

// Parses a whole file's bytes. On failure returns false, leaves out as it
// was and sets error.
bool Parse(const QByteArray &bytes, LinkData &out, QString *error = nullptr);
// Builds the file's bytes (texts always in UTF-16; 8-bit copies, where the
// format has them, in UTF-8). Fails only when a text is too long for its
// field.
bool Serialize(const LinkData &link, QByteArray &bytes, QString *error = nullptr);

// File forms of the two above; Save writes the whole file through SaveFileAtomically.
bool Load(const QString &fileName, LinkData &out, QString *error = nullptr);
bool Save(const QString &fileName, const LinkData &link, QString *error = nullptr);

} // namespace ShellLink

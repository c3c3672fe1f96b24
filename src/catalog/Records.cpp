/*
 * Implements the flag coding, size computation and icon key of the record types. SetFlag and
 * GetFlag turn negative codes into single bits of Flags and nonnegative codes into the open-with
 * field. NeededBytes adds each subclass's texts and lists to the base total, and RecordSizeFor
 * rounds that total to a block size. UrlIconExt picks an icon key from a bookmark address by
 * splitting off the program part of its command line.
 */
#include "Records.h"

#include "CommandLine.h"

#include <limits>

void TBaseRec::SetFlag(int32_t Code)
{
    switch (Code) {
    case flNewFormat:
        Flags |= FlagNewFormat;
        return;
    case flEnciphered:
        Flags |= FlagEnciphered;
        return;
    case flPlain:
        Flags &= ~FlagEnciphered;
        return;
    default:
        break;
    }
    // 0 clears the whole open-with field, so a browser id above 15 cannot
    // linger after it was reset.
    if (Code >= 0 && Code <= 255)
        Flags = (Flags & ~OpenWithMask) | (Code << OpenWithShift);
}

bool TBaseRec::GetFlag(int32_t Code) const
{
    switch (Code) {
    case flEnciphered:
        return (Flags & FlagEnciphered) != 0;
    case flNewFormat:
        return (Flags & FlagNewFormat) != 0;
    case flOldFormat:
        // Compares the whole word, not one bit: Flags 6 counts as old format, while Flags 8 (bit 3
        // alone) does not.
        return Flags < 7;
    default:
        return false;
    }
}

int32_t TBaseRec::GetOpenWith() const
{
    // Shifts the field down: Flags 0x00030108 gives browser id 3.
    return (Flags & OpenWithMask) >> OpenWithShift;
}

int64_t TBaseRec::NeededBytes() const
{
    return int64_t(Name.size()) + IconExt.size() + Description.size() + KeywordIds.DataSize() + 36;
}

int64_t TUrl::NeededBytes() const
{
    return TBaseRec::NeededBytes() + Url.size() + UserName.size() + Password.size() + Extra.size();
}

int64_t TGroup::NeededBytes() const
{
    return TBaseRec::NeededBytes() + Children.DataSize();
}

int32_t TGroup::GetChild(int32_t Index) const
{
    return Children.Get(Index);
}

int32_t RecordSizeFor(int64_t NeededBytes)
{
    if (NeededBytes < MinRecordSize)
        return MinRecordSize;
    // Worked values: 128 needed bytes give 160, 159 give 160 and 160 give 192.
    const int64_t size = (NeededBytes / 32 + 1) * 32;
    if (size > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(size);
}

int32_t RecordSize(const TBaseRec &Rec)
{
    return RecordSizeFor(Rec.NeededBytes());
}

namespace {

bool StartsLocalPath(const QByteArray &url)
{
    // A drive path as stored by catalogs written on Windows ("C:\..."), or an
    // absolute path of this system.
    return (url.size() >= 3 && url.at(1) == ':' && url.at(2) == '\\') || url.startsWith('/');
}

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

QByteArray UrlIconExt(const QByteArray &Url)
{
    static const QByteArray urlKey(".url");
    if (Url.startsWith("http") || Url.startsWith("www") || Url.startsWith("ftp"))
        return urlKey;
    if (!StartsLocalPath(Url))
        return urlKey;

    QByteArray program, parameters;
    SplitCommandLine(Url, program, parameters);
    // A trailing separator is dropped first, so a folder path such as "C:\Tools\" is judged by its
    // last component "Tools".
    if (!program.isEmpty() && IsSeparator(program.back()))
        program.chop(1);
    qsizetype start = program.size();
    while (start > 0 && !IsSeparator(program.at(start - 1)))
        --start;
    // A dot before the last separator belongs to a folder name, so it gives an empty key:
    // "C:\my.dir\run" gives an empty key, while "C:\my.dir\run.exe" gives ".exe".
    const qsizetype dot = program.lastIndexOf('.');
    if (dot < start)
        return QByteArray();
    return program.mid(dot);
}

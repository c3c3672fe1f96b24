// In-memory form of the catalog's records: TBaseRec holds the fields every
// record has, TUrl a bookmark and TGroup a folder. The caller creates and
// owns the objects and usually reuses one object for many reads; a failed
// read leaves it as it was. Objects are built by their plain constructors
// (no factory is needed: the caller always knows which kind it wants) and
// may be copied.
#pragma once

#include "IntegerList.h"

#include <QByteArray>
#include <cstdint>

class TBaseRec
{
public:
    // Codes of SetFlag / GetFlag (open-with browser ids 1..255 and 0 are
    // codes of SetFlag too).
    static constexpr int32_t flOldFormat = -1;  // GetFlag: record in the old format
    static constexpr int32_t flNewFormat = -2;  // bit 3
    static constexpr int32_t flEnciphered = -3; // bit 8
    static constexpr int32_t flPlain = -4;      // SetFlag: clear bit 8

    // Flag bits as stored in the record head.
    static constexpr int32_t FlagNewFormat = 0x8;
    static constexpr int32_t FlagEnciphered = 0x100;
    static constexpr int32_t OpenWithShift = 16;
    static constexpr int32_t OpenWithMask = 0xFF << OpenWithShift; // bits 16..23

    // Every field zero or empty, empty keyword list.
    TBaseRec() = default;
    TBaseRec(const TBaseRec &) = default;
    TBaseRec &operator=(const TBaseRec &) = default;
    TBaseRec(TBaseRec &&) = default;
    TBaseRec &operator=(TBaseRec &&) = default;
    virtual ~TBaseRec() = default;

    // Changes Flags by a code: -2 sets bit 3, -3 sets bit 8, -4 clears bit 8,
    // 1..255 stores that open-with browser id in bits 16..23 and 0 clears
    // bits 16..23; any other code changes nothing.
    void SetFlag(int32_t Code);
    // -3: bit 8 set; -2: bit 3 set; -1: old format (Flags below 7); any
    // other code: false.
    bool GetFlag(int32_t Code) const;
    // The open-with browser id stored in bits 16..23 (0 = the default).
    int32_t GetOpenWith() const;

    // Bytes the record needs in the file before rounding (see RecordSize):
    // the lengths of its texts, 4 x (count + 1) per integer list, plus 36
    // for the head, the rating and the text terminators.
    virtual int64_t NeededBytes() const;

    int32_t ID = 0;
    int32_t Flags = 0;
    int32_t RecType = 0; // 4 folder, 5 bookmark; 1 and 2 in the old format
    int32_t Size = 0;    // block size as read or last written; 0 when never
    QByteArray Name;
    QByteArray IconExt;
    TIntegerList KeywordIds;
    int32_t Rating = 0;
    QByteArray Description;
    int32_t OpenWith = 0;
};

class TUrl : public TBaseRec
{
public:
    int64_t NeededBytes() const override;

    QByteArray Url;      // web address, or path / command line of a local item
    QByteArray Extra;    // stored and copied with the record, never shown
    QByteArray UserName;
    QByteArray Password;
};

class TGroup : public TBaseRec
{
public:
    int64_t NeededBytes() const override;
    // The child id at the position, or -1 when the position is out of range.
    int32_t GetChild(int32_t Index) const;

    TIntegerList Children; // child record ids in display order
};

// Smallest record block size: records needing fewer bytes get this much.
constexpr int32_t MinRecordSize = 128;

// The block size a record is written with: 128 when it needs fewer than 128
// bytes, else (needed div 32 + 1) x 32, so there are always 1..32 spare
// bytes. -1 when the record is too large for the 32-bit Size field; the
// writer refuses such a record.
int32_t RecordSize(const TBaseRec &Rec);
int32_t RecordSizeFor(int64_t NeededBytes);

// The icon key a bookmark is stored with: ".url" for web addresses and
// anything that is not a local path; for a local path ("X:\..." or, on this
// system, an absolute path starting with '/') the extension of the program
// part of the command line, "." included, or empty when its last path
// component has no '.' (a folder).
QByteArray UrlIconExt(const QByteArray &Url);

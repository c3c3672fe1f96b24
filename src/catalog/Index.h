// The catalog's index file: the table that maps record ids to the offsets of
// their blocks in the record file. The id of a record is its position in the
// table; ids are never reused, a deleted id keeps its slot with offset 0.
// File: int32 Count, then Count int32 offsets, all little-endian.
#pragma once

#include <QString>
#include <cstdint>
#include <QByteArray>
#include <utility>
#include <vector>

class TIndex
{
public:
    // Ids a file may lack against its Count and still load (missing offsets
    // read as 0, deleted). A Count that is negative or claims more than this
    // beyond the offsets the file holds is a damaged index.
    static constexpr int32_t MaxMissingIds = 4096;

    // Loads the table from the file when it exists; a missing file gives an
    // empty table. A file that exists but cannot be read or is damaged
    // leaves the table empty and sets LoadFailed().
    explicit TIndex(const QString &FileName);

    // Appends an offset and returns its position, the new id.
    int32_t Add(int32_t Offset);
    // Marks the id as deleted (offset 0) when it is in range.
    void Delete(int32_t Id);
    // The id's offset; -1 when Id < 0 or Id >= Count.
    int32_t GetOffset(int32_t Id) const;
    // Sets the id's offset when it is in range.
    void SetOffset(int32_t Id, int32_t Offset);
    // Rewrites the whole file through a temporary file and a rename. On
    // failure returns false, keeps the previous file as it was and sets
    // ErrorString().
    bool Save();

    // The file's bytes as last loaded or saved (empty and !DiskExists() when
    // there is no file).
    const QByteArray &DiskBytes() const { return FDiskBytes; }
    bool DiskExists() const { return FDiskExists; }
    // The file's bytes for the first `count` ids, ids from `liveBelow` on
    // written as deleted (count may exceed Count(): the rest read deleted).
    QByteArray ToBytes(int32_t count, int32_t liveBelow) const;
    // Writes exactly these bytes as the file (through a temporary file), or
    // removes the file when !exists. The table in memory is not touched.
    bool WriteFile(const QByteArray &bytes, bool exists = true);

    // The id's offset in the file as last loaded or saved; 0 when the file
    // does not hold the id.
    int32_t DiskOffset(int32_t Id) const;

    // Changes to the table from BeginUndo on can be taken back with Undo
    // (which also ends the recording), or kept with EndUndo.
    void BeginUndo();
    void Undo();
    void EndUndo();

    const QString &FileName() const { return FFileName; }
    int32_t Count() const { return static_cast<int32_t>(FOffsets.size()); }
    bool LoadFailed() const { return FLoadFailed; }
    const QString &ErrorString() const { return FError; }

private:
    bool Load();

    QString FFileName;
    std::vector<int32_t> FOffsets;
    bool FLoadFailed = false;
    QString FError;
    QByteArray FDiskBytes;
    bool FDiskExists = false;
    bool FRecording = false;
    int32_t FUndoCount = 0;
    std::vector<std::pair<int32_t, int32_t>> FUndo; // id, offset before

};

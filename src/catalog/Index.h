// The catalog's index file: the table that maps record ids to the offsets of
// their blocks in the record file. The id of a record is its position in the
// table; ids are never reused, a deleted id keeps its slot with offset 0.
// File: int32 Count, then Count int32 offsets, all little-endian.
#pragma once

#include <QString>
#include <cstdint>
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
};

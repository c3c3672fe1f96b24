// A growable list of signed 32-bit integers: the keyword ids of a record and
// the child ids of a folder. It also reads and writes its stored form inside
// a record payload: a little-endian count followed by that many items.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

class TIntegerList
{
public:
    TIntegerList() = default;
    TIntegerList(const TIntegerList &other);
    TIntegerList &operator=(const TIntegerList &other);
    ~TIntegerList() = default;

    // Appends a value; a full list first grows by exactly 4 slots.
    void Add(int32_t value);
    // Position of the first slot holding the value, or -1.
    int32_t IndexOf(int32_t value) const;
    // The value at the index, or -1 when the index is out of range.
    int32_t Get(int32_t index) const;
    // Removes the first slot holding the value; the capacity stays.
    void Remove(int32_t value);
    // Empties a non-empty list and releases its storage; an empty list keeps
    // any storage left from removals.
    void Clear();
    void SetCapacity(int32_t newCapacity);
    // Size of the stored form: (Count + 1) * 4.
    int32_t DataSize() const { return (Count + 1) * 4; }

    // Writes the stored form at pos and advances pos by DataSize(). The
    // caller provides the room (bufferLength is checked as a safeguard).
    void SaveToBuffer(char *buffer, int32_t bufferLength, int32_t &pos) const;
    void SaveToBuffer(QByteArray &buffer, int32_t &pos) const;
    // Replaces the contents with the list stored at pos. A count that is
    // negative, or that promises more items than the buffer holds after it,
    // reads as an empty list (pos then stays just behind the count field;
    // with fewer than 4 bytes left for the count, pos does not move).
    void LoadFromBuffer(const char *buffer, int32_t bufferLength, int32_t &pos);
    // Moves pos past a stored list exactly as LoadFromBuffer does, reading
    // nothing else.
    static void SkipInBuffer(const char *buffer, int32_t bufferLength, int32_t &pos);
    void LoadFromBuffer(const QByteArray &buffer, int32_t &pos);

    int32_t count() const { return Count; }
    int32_t capacity() const { return Capacity; }
    const int32_t *data() const { return Items.get(); }
    bool operator==(const TIntegerList &other) const;
    bool operator!=(const TIntegerList &other) const { return !(*this == other); }

    // Fields as the catalog code names them.
    std::unique_ptr<int32_t[]> Items;
    int32_t Capacity = 0;
    int32_t Count = 0;

private:
    void Grow();
};

/*
 * Keeps a growable array of 32-bit integers and moves it to and from a byte buffer as a
 * little-endian count followed by the items. Add, Remove and the copy operations work on Items,
 * Capacity and Count. Grow and LoadFromBuffer change the size through SetCapacity, which allocates
 * new storage and copies the kept prefix. SkipInBuffer advances pos by the same amount
 * LoadFromBuffer would, so a reader can step over a list without keeping it.
 */
#include "IntegerList.h"

#include <cstring>

namespace {

inline int32_t ReadLE32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // Builds the value byte by byte, lowest byte first, so the result does not depend on the
    // host's byte order; for example, bytes 01 02 00 00 give 513.
    return static_cast<int32_t>(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
}

inline void WriteLE32(char *p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char((v >> 24) & 0xFF);
}

} // namespace

TIntegerList::TIntegerList(const TIntegerList &other)
{
    *this = other;
}

TIntegerList &TIntegerList::operator=(const TIntegerList &other)
{
    if (this == &other)
        return *this;
    // The new storage matches the source's capacity, not its count, so the copy grows at the same
    // points as its source; a source with capacity 0 leaves this list with no storage.
    Items.reset(other.Capacity > 0 ? new int32_t[other.Capacity] : nullptr);
    Capacity = other.Capacity;
    Count = other.Count;
    // Only the used slots are copied; the slots between Count and Capacity stay uninitialised.
    if (Count > 0)
        std::memcpy(Items.get(), other.Items.get(), size_t(Count) * sizeof(int32_t));
    return *this;
}

void TIntegerList::Grow()
{
    // Growth is linear, 4 slots at a time: adding a 9th value to a list with capacity 8
    // reallocates it to 12.
    SetCapacity(Capacity + 4);
}

void TIntegerList::Add(int32_t value)
{
    if (Count == Capacity)
        Grow();
    Items[Count++] = value;
}

int32_t TIntegerList::IndexOf(int32_t value) const
{
    for (int32_t i = 0; i < Count; ++i)
        if (Items[i] == value)
            return i;
    return -1;
}

int32_t TIntegerList::Get(int32_t index) const
{
    if (index < 0 || index >= Count)
        return -1;
    return Items[index];
}

void TIntegerList::Remove(int32_t value)
{
    const int32_t at = IndexOf(value);
    if (at < 0)
        return;
    // Shifts the tail down one slot to close the gap; removing the last used slot needs no move.
    if (at < Count - 1)
        std::memmove(&Items[at], &Items[at + 1], size_t(Count - at - 1) * sizeof(int32_t));
    --Count;
}

void TIntegerList::Clear()
{
    if (Count == 0)
        return;
    Count = 0;
    Items.reset();
    Capacity = 0;
}

void TIntegerList::SetCapacity(int32_t newCapacity)
{
    if (newCapacity < 0)
        newCapacity = 0;
    std::unique_ptr<int32_t[]> fresh(newCapacity > 0 ? new int32_t[newCapacity] : nullptr);
    // Shrinking below Count drops the items past the new capacity; for example, 6 items set to
    // capacity 4 keep the first 4.
    if (Count > newCapacity)
        Count = newCapacity;
    if (Count > 0)
        std::memcpy(fresh.get(), Items.get(), size_t(Count) * sizeof(int32_t));
    Items = std::move(fresh);
    Capacity = newCapacity;
}

void TIntegerList::SaveToBuffer(char *buffer, int32_t bufferLength, int32_t &pos) const
{
    // With Count 3, DataSize is 16, so pos 100 needs a bufferLength of at least 116; a negative
    // pos or too little room writes nothing and leaves pos unchanged.
    if (pos < 0 || int64_t(pos) + DataSize() > bufferLength)
        return; // the caller sized the buffer wrongly; never write past it
    WriteLE32(buffer + pos, Count);
    pos += 4;
    for (int32_t i = 0; i < Count; ++i, pos += 4)
        WriteLE32(buffer + pos, Items[i]);
}

void TIntegerList::SaveToBuffer(QByteArray &buffer, int32_t &pos) const
{
    SaveToBuffer(buffer.data(), static_cast<int32_t>(buffer.size()), pos);
}

void TIntegerList::LoadFromBuffer(const char *buffer, int32_t bufferLength, int32_t &pos)
{
    Count = 0;
    // The count is read only when 4 bytes remain at pos. For the items to fit, the count must be
    // positive and its items must fit after the count field, checked in 64 bits so stored * 4
    // cannot overflow. For example, with bufferLength 20 and pos 0, stored 4 needs 16 bytes and 16
    // <= 16 fits, but stored 5 does not.
    const int32_t stored = (pos >= 0 && int64_t(pos) + 4 <= bufferLength) ? ReadLE32(buffer + pos) : 0;
    const bool fits = pos >= 0 && int64_t(pos) + 4 <= bufferLength && stored > 0 &&
                      int64_t(stored) * 4 <= int64_t(bufferLength) - pos - 4;
    // The list ends with exactly the stored count as its capacity, or empty
    // with no storage; storage of that very size is reused (a record list
    // read again and again usually keeps its length).
    if (!fits || Capacity != stored) {
        Items.reset();
        Capacity = 0;
    }
    if (pos < 0 || int64_t(pos) + 4 > bufferLength)
        return;
    pos += 4;
    if (!fits)
        return;
    // Reached only when storage was released above or already has exactly stored slots; Count is 0
    // here, so SetCapacity copies nothing.
    if (Capacity != stored)
        SetCapacity(stored);
    for (int32_t i = 0; i < stored; ++i)
        Items[i] = ReadLE32(buffer + pos + i * 4);
    Count = stored;
    pos += stored * 4;
}

void TIntegerList::SkipInBuffer(const char *buffer, int32_t bufferLength, int32_t &pos)
{
    if (pos < 0 || int64_t(pos) + 4 > bufferLength)
        return;
    const int32_t stored = ReadLE32(buffer + pos);
    // Uses the same test as LoadFromBuffer, so a zero, negative or oversized count moves pos past
    // the count field only.
    const bool fits = stored > 0 && int64_t(stored) * 4 <= int64_t(bufferLength) - pos - 4;
    pos += 4;
    if (fits)
        pos += stored * 4;
}

void TIntegerList::LoadFromBuffer(const QByteArray &buffer, int32_t &pos)
{
    LoadFromBuffer(buffer.constData(), static_cast<int32_t>(buffer.size()), pos);
}

bool TIntegerList::operator==(const TIntegerList &other) const
{
    if (Count != other.Count)
        return false;
    // Only the used slots are compared, so two lists with equal items but different capacities are
    // equal.
    return Count == 0 || std::memcmp(Items.get(), other.Items.get(), size_t(Count) * sizeof(int32_t)) == 0;
}

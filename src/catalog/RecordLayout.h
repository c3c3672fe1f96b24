// Byte layout of the record file shared by its readers, writers and the
// free list: a record's head, a free block's words, little-endian integers.
#pragma once

#include <QtEndian>
#include <cstdint>

namespace RecordLayout {

constexpr int32_t kHeadSize = 16;    // ID, Flags, Size, Type
constexpr int32_t kOldHeadSize = 12; // ID, Flags, Size
constexpr int32_t kFreeWords = 12;   // next, marker, size
constexpr int32_t kFreeMarker = 255; // in a free block's Flags position

inline int32_t GetLE32(const char *p) { return qFromLittleEndian<int32_t>(p); }
inline void PutLE32(char *p, int32_t value) { qToLittleEndian<int32_t>(value, p); }

} // namespace RecordLayout

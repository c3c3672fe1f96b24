#include "FastStrings.h"

#include "TextCodec.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct TUpperMap
{
    unsigned char v[256];
};

// Identity, with 'a'..'z' mapped to 'A'..'Z'. It serves ASCII patterns only:
// a byte map cannot fold more without breaking multi-byte UTF-8 letters, and
// other patterns are folded by code point.
constexpr TUpperMap MakeUpperMap()
{
    TUpperMap map{};
    for (int i = 0; i < 256; ++i)
        map.v[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - ('a' - 'A') : i);
    return map;
}

constexpr TUpperMap kUpper = MakeUpperMap();

// The skip table is indexed by raw bytes: a raw byte gets the shift of its
// upper-cased form, and the only bytes sharing an upper-cased form are the
// two cases of an ASCII letter. That holds as long as the map folds only a..z.
static_assert(kUpper.v['a'] == 'A' && kUpper.v['z'] == 'Z' && kUpper.v[0xE9] == 0xE9,
              "the skip table assumes an ASCII-only upper-case map");

// Folded code points of the two-byte range of UTF-8 (U+0000..U+07FF: the
// Latin, Greek and Cyrillic letters), looked up rather than asked of Qt's
// tables for every character.
constexpr char32_t kTableEnd = 0x800;
const std::array<char32_t, kTableEnd> kFoldTable = [] {
    std::array<char32_t, kTableEnd> table{};
    for (char32_t c = 0; c < kTableEnd; ++c)
        table[c] = QChar::toCaseFolded(c);
    return table;
}();

// Each byte of a Windows-1252 text as its folded code point.
const std::array<char32_t, 256> kFold1252 = [] {
    std::array<char32_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = FoldCase(TextCodec::FromCp1252(static_cast<unsigned char>(b)));
    return table;
}();

// The code point at s, in text known to be valid UTF-8; len gets its bytes.
inline char32_t DecodeUtf8(const unsigned char *s, int32_t &len)
{
    const unsigned char c = s[0];
    if (c < 0x80) {
        len = 1;
        return c;
    }
    if (c < 0xE0) {
        len = 2;
        return (char32_t(c & 0x1F) << 6) | (s[1] & 0x3F);
    }
    if (c < 0xF0) {
        len = 3;
        return (char32_t(c & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    }
    len = 4;
    return (char32_t(c & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
           (s[3] & 0x3F);
}

// True when a byte of the text lies above 0x7F, eight bytes at a time.
bool HasHighByte(const unsigned char *s, int32_t length)
{
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ULL)
            return true;
    }
    for (; i < length; ++i)
        if (s[i] & 0x80)
            return true;
    return false;
}

bool IsAsciiBytes(const char *p, int32_t length)
{
    return !HasHighByte(reinterpret_cast<const unsigned char *>(p), length);
}

// How far ahead of the window the scan asks for the text to be cached. The
// window's next position depends on the byte just read, so without this a
// long text waits for memory at almost every new cache line.
constexpr uintptr_t kPrefetchAhead = 1024;

// Shift by the byte under the window's last position: each pattern byte but
// the last sets the shift of its upper-cased form (later ones win). Both
// cases of a letter are entered, so the scan needs no folding.
void BuildSkipTable(const unsigned char *p, int32_t patternLen, int32_t (&skip)[256])
{
    for (int32_t &entry : skip)
        entry = patternLen;
    const int32_t last = patternLen - 1;
    for (int32_t i = 0; i < last; ++i) {
        const unsigned char up = kUpper.v[p[i]];
        skip[up] = last - i;
        if (up >= 'A' && up <= 'Z')
            skip[up + ('a' - 'A')] = last - i;
    }
}

// The search itself, with the skip table of the pattern.
int32_t Search(const char *source, const char *pattern, int32_t sourceLen, int32_t patternLen, int32_t startPos,
               const int32_t (&skip)[256])
{
    Q_ASSERT_X(startPos >= 1, "FindNoCase", "StartPos must be at least 1");
    if (startPos < 1)
        return 0;
    if (patternLen < 1 || patternLen > sourceLen || !source || !pattern)
        return 0;
    // Fewer than patternLen bytes left from startPos (written to avoid overflow).
    if (startPos - 1 > sourceLen - patternLen)
        return 0;

    const auto *s = reinterpret_cast<const unsigned char *>(source);
    const auto *p = reinterpret_cast<const unsigned char *>(pattern);
    const int32_t last = patternLen - 1;
    const unsigned char lastUp = kUpper.v[p[last]];
    const ptrdiff_t end = sourceLen;
    ptrdiff_t at = ptrdiff_t(startPos - 1) + last; // the window's last byte, 0-based
    while (at < end) {
        const unsigned char c = s[at];
        // A prefetch never faults; the address is formed as an integer so
        // that it may lie past the text.
        __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(s) + uintptr_t(at) +
                                                          kPrefetchAhead));
        if (kUpper.v[c] == lastUp) {
            // Last byte agrees: compare the rest from right to left.
            const unsigned char *w = s + (at - last);
            int32_t j = last - 1;
            while (j >= 0 && kUpper.v[w[j]] == kUpper.v[p[j]])
                --j;
            if (j < 0)
                return int32_t(at - last) + 1;
        }
        at += skip[c];
    }
    return 0;
}

int32_t ClampSize(qsizetype size)
{
    return int32_t(qMin<qsizetype>(size, INT32_MAX));
}

} // namespace

char32_t FoldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return c < kTableEnd ? kFoldTable[c] : QChar::toCaseFolded(c);
}

int32_t FindNoCase(const char *source, const char *pattern, int32_t sourceLen, int32_t patternLen,
                   int32_t startPos)
{
    Q_ASSERT_X(startPos >= 1, "FindNoCase", "StartPos must be at least 1");
    if (startPos < 1 || patternLen < 1 || sourceLen < 1 || !source || !pattern)
        return 0;
    // A pattern beyond ASCII may match fewer bytes than it holds.
    if (!IsAsciiBytes(pattern, patternLen))
        return TNoCasePattern(QByteArray(pattern, patternLen)).Find(source, sourceLen, startPos);
    // No table is built for a search that cannot match.
    if (patternLen > sourceLen || startPos - 1 > sourceLen - patternLen)
        return 0;
    int32_t skip[256];
    BuildSkipTable(reinterpret_cast<const unsigned char *>(pattern), patternLen, skip);
    return Search(source, pattern, sourceLen, patternLen, startPos, skip);
}

int32_t FindNoCase(const QByteArray &source, const QByteArray &pattern, int32_t startPos)
{
    return FindNoCase(source.constData(), pattern.constData(), ClampSize(source.size()), ClampSize(pattern.size()),
                      startPos);
}

TNoCasePattern::TNoCasePattern(const QByteArray &pattern)
    : m_pattern(pattern)
{
    m_ascii = IsAsciiBytes(pattern.constData(), ClampSize(pattern.size()));
    if (m_ascii) {
        m_upper = pattern.left(ClampSize(pattern.size()));
        for (char &c : m_upper)
            c = char(kUpper.v[static_cast<unsigned char>(c)]);
        if (m_upper.isEmpty())
            return;
        const auto lowerOf = [](unsigned char up) {
            return (up >= 'A' && up <= 'Z') ? static_cast<unsigned char>(up + ('a' - 'A')) : up;
        };
        const auto first = static_cast<unsigned char>(m_upper.front());
        const auto last = static_cast<unsigned char>(m_upper.back());
        std::memset(m_ends[0], first, 16);
        std::memset(m_ends[1], lowerOf(first), 16);
        std::memset(m_ends[2], last, 16);
        std::memset(m_ends[3], lowerOf(last), 16);
        return;
    }
    const QList<uint> codePoints = TextCodec::FromStored(pattern).toUcs4();
    m_folded.reserve(size_t(codePoints.size()));
    for (const uint c : codePoints) {
        const char32_t folded = FoldCase(char32_t(c));
        m_folded.push_back(folded);
        m_needsHigh = m_needsHigh || folded >= 0x80;
    }
}

int32_t TNoCasePattern::Find(const char *source, int32_t sourceLen, int32_t startPos) const
{
    Q_ASSERT_X(startPos >= 1, "FindNoCase", "StartPos must be at least 1");
    if (!m_ascii)
        return startPos < 1 || !source || sourceLen < 1
                   ? 0
                   : FindFolded(reinterpret_cast<const unsigned char *>(source), sourceLen, startPos);
    const int32_t patternLen = int32_t(m_upper.size());
    if (startPos < 1 || patternLen < 1 || patternLen > sourceLen || !source ||
        startPos - 1 > sourceLen - patternLen)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(source);
    const auto *p = reinterpret_cast<const unsigned char *>(m_upper.constData());
    const int32_t last = patternLen - 1;
    // Candidates are the positions 0 .. lastStart (0-based) holding the first
    // and, patternLen - 1 further on, the last byte; the leftmost one where
    // the bytes between agree is the leftmost match.
    const ptrdiff_t lastStart = ptrdiff_t(sourceLen) - patternLen;
    auto matchesAt = [&](ptrdiff_t at) {
        for (int32_t j = 1; j < last; ++j)
            if (kUpper.v[s[at + j]] != p[j])
                return false;
        return true;
    };
    ptrdiff_t at = startPos - 1;
#if defined(__SSE2__)
    // Sixteen candidates at a time: the first byte compared at at..at+15 and
    // the last at at+last..at+last+15, both loads inside the text.
    const __m128i firstUpper = _mm_load_si128(reinterpret_cast<const __m128i *>(m_ends[0]));
    const __m128i firstLower = _mm_load_si128(reinterpret_cast<const __m128i *>(m_ends[1]));
    const __m128i lastUpper = _mm_load_si128(reinterpret_cast<const __m128i *>(m_ends[2]));
    const __m128i lastLower = _mm_load_si128(reinterpret_cast<const __m128i *>(m_ends[3]));
    const auto candidates = [&](ptrdiff_t from) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + from));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + from + last));
        const __m128i firstHit = _mm_or_si128(_mm_cmpeq_epi8(head, firstUpper), _mm_cmpeq_epi8(head, firstLower));
        const __m128i lastHit = _mm_or_si128(_mm_cmpeq_epi8(tail, lastUpper), _mm_cmpeq_epi8(tail, lastLower));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(firstHit, lastHit)));
    };
    if (lastStart >= 15) {
        // Whole blocks, then one block ending at lastStart that overlaps the
        // last whole one (its positions before at are masked off).
        for (; at + 15 <= lastStart; at += 16) {
            for (unsigned mask = candidates(at); mask; mask &= mask - 1) {
                const ptrdiff_t candidate = at + __builtin_ctz(mask);
                if (matchesAt(candidate))
                    return int32_t(candidate) + 1;
            }
        }
        if (at <= lastStart) {
            const ptrdiff_t from = lastStart - 15;
            for (unsigned mask = candidates(from) >> (at - from); mask; mask &= mask - 1) {
                const ptrdiff_t candidate = at + __builtin_ctz(mask);
                if (matchesAt(candidate))
                    return int32_t(candidate) + 1;
            }
        }
        return 0;
    }
#endif
    const unsigned char firstUp = m_ends[0][0], firstLow = m_ends[1][0];
    const unsigned char lastUp = m_ends[2][0], lastLow = m_ends[3][0];
    for (; at <= lastStart; ++at)
        if ((s[at] == firstUp || s[at] == firstLow) && (s[at + last] == lastUp || s[at + last] == lastLow) &&
            matchesAt(at))
            return int32_t(at) + 1;
    return 0;
}

// Character by character, each text read as TextCodec reads it.
int32_t TNoCasePattern::FindFolded(const unsigned char *s, int32_t sourceLen, int32_t startPos) const
{
    if (m_folded.empty() || (m_needsHigh && !HasHighByte(s, sourceLen)))
        return 0;
    const bool utf8 = TextCodec::IsValidUtf8(reinterpret_cast<const char *>(s), sourceLen);
    const auto next = [&](ptrdiff_t at, int32_t &len) {
        if (!utf8) {
            len = 1;
            return kFold1252[s[at]];
        }
        return FoldCase(DecodeUtf8(s + at, len));
    };
    const size_t count = m_folded.size();
    ptrdiff_t at = startPos - 1;
    if (utf8) {
        // A start inside a character begins at the next one.
        while (at < sourceLen && (s[at] & 0xC0) == 0x80)
            ++at;
    }
    while (at < sourceLen) {
        int32_t len = 1;
        if (next(at, len) == m_folded[0]) {
            ptrdiff_t pos = at + len;
            size_t k = 1;
            for (; k < count && pos < sourceLen; ++k) {
                int32_t step = 1;
                if (next(pos, step) != m_folded[k])
                    break;
                pos += step;
            }
            if (k == count)
                return int32_t(at) + 1;
            // The text ended before the pattern did: so it does for every
            // later start.
            if (pos >= sourceLen && k < count)
                return 0;
        }
        at += len;
    }
    return 0;
}

int32_t TNoCasePattern::Find(const QByteArray &source, int32_t startPos) const
{
    return Find(source.constData(), ClampSize(source.size()), startPos);
}

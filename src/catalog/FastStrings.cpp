#include "FastStrings.h"

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>

namespace {

struct TUpperMap
{
    unsigned char v[256];
};

// Identity, with 'a'..'z' mapped to 'A'..'Z'. The stored text is UTF-8, where
// a byte map cannot fold more than ASCII without breaking multi-byte letters.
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

int32_t FindNoCase(const char *source, const char *pattern, int32_t sourceLen, int32_t patternLen,
                   int32_t startPos)
{
    Q_ASSERT_X(startPos >= 1, "FindNoCase", "StartPos must be at least 1");
    // No table is built for a search that cannot match.
    if (startPos < 1 || patternLen < 1 || patternLen > sourceLen || !source || !pattern ||
        startPos - 1 > sourceLen - patternLen)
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
}

int32_t TNoCasePattern::Find(const char *source, int32_t sourceLen, int32_t startPos) const
{
    const int32_t patternLen = ClampSize(m_pattern.size());
    Q_ASSERT_X(startPos >= 1, "FindNoCase", "StartPos must be at least 1");
    if (startPos < 1 || patternLen < 1 || patternLen > sourceLen || !source ||
        startPos - 1 > sourceLen - patternLen)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(source);
    const auto *p = reinterpret_cast<const unsigned char *>(m_pattern.constData());
    const unsigned char firstUp = kUpper.v[p[0]];
    const unsigned char firstLow = (firstUp >= 'A' && firstUp <= 'Z') ? firstUp + ('a' - 'A') : firstUp;
    // Candidates are the positions 0 .. lastStart (0-based) holding the first
    // byte; the leftmost one where the rest agrees is the leftmost match.
    const ptrdiff_t lastStart = ptrdiff_t(sourceLen) - patternLen;
    auto matchesAt = [&](ptrdiff_t at) {
        for (int32_t j = 1; j < patternLen; ++j)
            if (kUpper.v[s[at + j]] != kUpper.v[p[j]])
                return false;
        return true;
    };
    ptrdiff_t at = startPos - 1;
#if defined(__SSE2__)
    const __m128i upper = _mm_set1_epi8(char(firstUp));
    const __m128i lower = _mm_set1_epi8(char(firstLow));
    // Whole blocks of sixteen bytes that lie inside the text.
    while (at + 16 <= ptrdiff_t(sourceLen) && at <= lastStart) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, upper), _mm_cmpeq_epi8(block, lower))));
        while (mask) {
            const ptrdiff_t candidate = at + __builtin_ctz(mask);
            if (candidate > lastStart)
                return 0;
            if (matchesAt(candidate))
                return int32_t(candidate) + 1;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at <= lastStart; ++at)
        if ((s[at] == firstUp || s[at] == firstLow) && matchesAt(at))
            return int32_t(at) + 1;
    return 0;
}

int32_t TNoCasePattern::Find(const QByteArray &source, int32_t startPos) const
{
    return Find(source.constData(), ClampSize(source.size()), startPos);
}

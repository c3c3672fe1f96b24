#include "FastStrings.h"

#include <QtGlobal>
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
    BuildSkipTable(reinterpret_cast<const unsigned char *>(m_pattern.constData()), ClampSize(m_pattern.size()), m_skip);
}

int32_t TNoCasePattern::Find(const char *source, int32_t sourceLen, int32_t startPos) const
{
    return Search(source, m_pattern.constData(), sourceLen, ClampSize(m_pattern.size()), startPos, m_skip);
}

int32_t TNoCasePattern::Find(const QByteArray &source, int32_t startPos) const
{
    return Find(source.constData(), ClampSize(source.size()), startPos);
}

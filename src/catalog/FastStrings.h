// Case-insensitive search in 8-bit text (names, URLs, descriptions, keyword
// texts, page heads). Every byte is compared through a 256-entry upper-case
// map; on UTF-8 text that map folds the ASCII letters only.
#pragma once

#include <QByteArray>
#include <cstdint>

// Boyer-Moore-Horspool search for the first patternLen bytes of pattern in
// the first sourceLen bytes of source, starting at the 1-based startPos.
// Returns the 1-based position of the leftmost match starting at or after
// startPos, or 0 when there is none (also when patternLen < 1 or
// patternLen > sourceLen). startPos must be at least 1: a smaller value is a
// caller error that asserts in debug builds and returns 0 otherwise.
// Allocates nothing.
int32_t FindNoCase(const char *source, const char *pattern, int32_t sourceLen, int32_t patternLen,
                   int32_t startPos);

// The same over whole byte arrays.
int32_t FindNoCase(const QByteArray &source, const QByteArray &pattern, int32_t startPos = 1);

// A search pattern prepared once, for searching many short texts for the
// same pattern (the tree filter tests every record). Find gives exactly
// what FindNoCase gives for the same pattern; it looks for the pattern's
// first byte (in either case) sixteen bytes at a time and compares the rest
// there, which beats skipping on texts of a few dozen bytes.
class TNoCasePattern
{
public:
    explicit TNoCasePattern(const QByteArray &pattern);
    int32_t Find(const char *source, int32_t sourceLen, int32_t startPos = 1) const;
    int32_t Find(const QByteArray &source, int32_t startPos = 1) const;
    const QByteArray &Pattern() const { return m_pattern; }

private:
    QByteArray m_pattern;
};

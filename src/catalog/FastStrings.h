// Case-insensitive search in 8-bit text (names, URLs, descriptions, keyword
// texts, page heads). Stored text is UTF-8, or Windows-1252 where its bytes
// are not valid UTF-8 (catalogs written on Windows); the search reads each
// text as TextCodec does.
//
// A pattern of ASCII bytes is compared byte for byte through a 256-entry map
// that folds a..z: ASCII bytes mean the same in both stored forms, and no
// byte of a multi-byte UTF-8 character is ASCII. A pattern with other
// characters is folded to code points (simple Unicode case folding, which
// covers Latin-1, Latin Extended-A, Greek and Cyrillic), and so is each text
// it is looked for in, decoded as UTF-8 when the text is valid UTF-8 and as
// Windows-1252 otherwise. Positions are 1-based byte positions either way.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// Boyer-Moore-Horspool search for the first patternLen bytes of pattern in
// the first sourceLen bytes of source, starting at the 1-based startPos.
// Returns the 1-based position of the leftmost match starting at or after
// startPos, or 0 when there is none (also when patternLen < 1 or
// patternLen > sourceLen). startPos must be at least 1: a smaller value is a
// caller error that asserts in debug builds and returns 0 otherwise.
// Allocates nothing for an ASCII pattern; any other pattern is searched as
// TNoCasePattern searches it.
int32_t FindNoCase(const char *source, const char *pattern, int32_t sourceLen, int32_t patternLen,
                   int32_t startPos);

// The same over whole byte arrays.
int32_t FindNoCase(const QByteArray &source, const QByteArray &pattern, int32_t startPos = 1);

// A search pattern prepared once, for searching many short texts for the
// same pattern (the tree filter tests every record). Find gives exactly
// what FindNoCase gives for the same pattern. An ASCII pattern is looked
// for by its first and last bytes (in either case) sixteen positions at a
// time, which beats skipping on texts of a few dozen bytes. Any other
// pattern is matched character by character; a text without a byte above
// 0x7F is passed over at once when the folded pattern holds a character
// outside ASCII. The pattern is given as stored text (UTF-8, or
// Windows-1252 when not valid UTF-8).
class TNoCasePattern
{
public:
    explicit TNoCasePattern(const QByteArray &pattern);
    int32_t Find(const char *source, int32_t sourceLen, int32_t startPos = 1) const;
    int32_t Find(const QByteArray &source, int32_t startPos = 1) const;
    const QByteArray &Pattern() const { return m_pattern; }
    // True when the pattern is ASCII only (searched byte for byte).
    bool IsAscii() const { return m_ascii; }

private:
    int32_t FindFolded(const unsigned char *s, int32_t sourceLen, int32_t startPos) const;

    QByteArray m_pattern;
    bool m_ascii = true;
    // An ASCII pattern upper-cased, and its first byte in upper and lower
    // case and its last byte in both, each sixteen times over (for
    // comparing sixteen positions at once).
    QByteArray m_upper;
    alignas(16) unsigned char m_ends[4][16] = {};
    std::vector<char32_t> m_folded; // the folded code points of a pattern that is not ASCII
    bool m_needsHigh = false;       // a folded character lies outside ASCII
};

// The simple case folding of one code point (what TNoCasePattern compares).
char32_t FoldCase(char32_t c);

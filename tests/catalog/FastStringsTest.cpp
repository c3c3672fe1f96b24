#include "FastStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

int32_t Find(const char *source, const char *pattern, int32_t startPos = 1)
{
    return FindNoCase(source, pattern, int32_t(std::strlen(source)), int32_t(std::strlen(pattern)), startPos);
}

// Plain search with the same folding, for cross-checks.
int32_t NaiveFind(const char *s, const char *p, int32_t n, int32_t m, int32_t startPos)
{
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (m < 1)
        return 0;
    for (int32_t i = startPos - 1; i + m <= n; ++i) {
        int32_t j = 0;
        while (j < m && up(s[i + j]) == up(p[j]))
            ++j;
        if (j == m)
            return i + 1;
    }
    return 0;
}

char OtherCase(char c)
{
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'z' ? char(c ^ 0x20) : c;
}

} // namespace

TEST(FastStrings, FindsWithoutRegardToAsciiCase)
{
    struct Case
    {
        const char *source;
        const char *pattern;
        int32_t startPos;
        int32_t expected;
    } cases[] = {
        {"<TITLE>Home</TITLE>", "<title>", 1, 1},
        {"<head><Title>x</title>", "</TITLE>", 1, 15},
        {"abcABCabc", "bc", 1, 2},
        {"abcABCabc", "bc", 3, 5},  // again from the first hit + 1
        {"abcABCabc", "bc", 6, 8},
        {"abcABCabc", "bc", 9, 0},  // fewer bytes left than the pattern holds
        {"abcABCabc", "abc", 7, 7}, // the last possible window
        {"xyzzy", "Z", 1, 3},       // one-byte pattern
        {"aaab", "AAB", 1, 2},      // overlapping partial matches
        {"abababc", "ABABC", 1, 3},
        {"short", "longer pattern", 1, 0},
        {"same", "SAME", 1, 1},
        // Only a..z fold: '[' and '{' (and '@' and '`') differ by the case
        // bit but are not letters.
        {"{x}", "[X]", 1, 0},
        {"a@b", "A`B", 1, 0},
        // UTF-8: ASCII letters fold, other bytes must match exactly.
        {"CAF\xC3\xA9 noir", "caf\xC3\xA9", 1, 1},
        {"CAF\xC3\x89", "caf\xC3\xA9", 1, 0},
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F", 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Find(c.source, c.pattern, c.startPos), c.expected) << c.source << " / " << c.pattern << " @" << c.startPos;
}

TEST(FastStrings, LengthsLimitTextAndPattern)
{
    const char *text = "hello world";
    // A match that ends after SourceLen is not found.
    EXPECT_EQ(FindNoCase(text, "WORLD", 10, 5, 1), 0);
    EXPECT_EQ(FindNoCase(text, "WORLD", 11, 5, 1), 7);
    // Only PatternLen bytes of the pattern are used.
    EXPECT_EQ(FindNoCase(text, "WORx", 11, 3, 1), 7);
    // Empty pattern, pattern longer than the text, negative lengths.
    EXPECT_EQ(FindNoCase(text, "", 11, 0, 1), 0);
    EXPECT_EQ(FindNoCase(text, "hello world!", 11, 12, 1), 0);
    EXPECT_EQ(FindNoCase(text, "h", -1, 1, 1), 0);
    EXPECT_EQ(FindNoCase(text, "h", 11, -3, 1), 0);
    // A start far past the end, and one that would overflow when added up.
    EXPECT_EQ(FindNoCase(text, "d", 11, 1, 12), 0);
    EXPECT_EQ(FindNoCase(text, "world", 11, 5, INT32_MAX), 0);

    EXPECT_EQ(FindNoCase(QByteArray("Keywords: News"), QByteArray("news")), 11);
    EXPECT_EQ(FindNoCase(QByteArray("news, NEWS"), QByteArray("news"), 2), 7);
    EXPECT_EQ(FindNoCase(QByteArray(), QByteArray("x")), 0);
}

TEST(FastStrings, StartBeforeTheTextIsACallerError)
{
#ifdef QT_NO_DEBUG
    EXPECT_EQ(FindNoCase("abc", "a", 3, 1, 0), 0);
    EXPECT_EQ(FindNoCase("abc", "a", 3, 1, -5), 0);
#else
    EXPECT_DEATH(FindNoCase("abc", "a", 3, 1, 0), "StartPos");
#endif
}

// Against a plain search on texts of few distinct bytes, where partial
// matches and shifts of every size occur. The text sits in a buffer of
// exactly SourceLen bytes followed by a planted match, so a read or a match
// past SourceLen shows (and a sanitizer build catches over-reads of the
// buffer itself).
TEST(FastStrings, AgreesWithPlainSearch)
{
    const char alphabet[] = {'a', 'A', 'b', 'B', '@', '`', '\xC3', '\xA9', ' '};
    std::mt19937 rng(1115);
    std::uniform_int_distribution<int> pickChar(0, int(sizeof alphabet) - 1);
    for (int round = 0; round < 20000; ++round) {
        const int32_t n = std::uniform_int_distribution<int32_t>(0, 48)(rng);
        const int32_t m = std::uniform_int_distribution<int32_t>(1, 9)(rng);
        std::string pattern;
        for (int32_t i = 0; i < m; ++i)
            pattern += alphabet[pickChar(rng)];
        std::string text;
        for (int32_t i = 0; i < n; ++i)
            text += alphabet[pickChar(rng)];
        if (n >= m && round % 3 == 0) { // plant a match in the other letter case
            const int32_t at = std::uniform_int_distribution<int32_t>(0, n - m)(rng);
            for (int32_t i = 0; i < m; ++i)
                text[at + i] = OtherCase(pattern[i]);
        }
        const int32_t start = std::uniform_int_distribution<int32_t>(1, n + 2)(rng);

        const std::string padded = text + pattern;
        std::unique_ptr<char[]> exact(new char[size_t(n)]);
        std::memcpy(exact.get(), text.data(), size_t(n));
        const int32_t expected = NaiveFind(text.data(), pattern.data(), n, m, start);
        ASSERT_EQ(FindNoCase(exact.get(), pattern.data(), n, m, start), expected) << "text '" << text << "' pattern '"
                                                                                  << pattern << "' start " << start;
        ASSERT_EQ(FindNoCase(padded.data(), pattern.data(), n, m, start), expected);
        // A prepared pattern finds the same, search after search.
        const TNoCasePattern prepared(QByteArray(pattern.data(), m));
        ASSERT_EQ(prepared.Find(exact.get(), n, start), expected);
        ASSERT_EQ(prepared.Find(exact.get(), n, start), expected);
    }
}

TEST(FastStrings, PreparedPatternEdges)
{
    const TNoCasePattern empty{QByteArray()};
    EXPECT_EQ(empty.Find(QByteArray("abc")), 0);
    const TNoCasePattern title{QByteArray("<title>")};
    EXPECT_EQ(title.Find(QByteArray("<TITLE>Home</TITLE>")), 1);
    EXPECT_EQ(title.Find(QByteArray("<TITLE>Home</TITLE>"), 2), 0);
    EXPECT_EQ(title.Find(QByteArray("<TITL")), 0);
    const TNoCasePattern tag{QByteArray("title>")};
    EXPECT_EQ(tag.Find(QByteArray("<TITLE>Home</TITLE>"), 3), 14);
}

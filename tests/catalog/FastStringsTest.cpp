#include "FastStrings.h"
#include "TextCodec.h"

#include <QList>
#include <QString>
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
        // An ASCII pattern in texts of either stored form.
        {"CAF\xC3\xA9 noir", "caf", 1, 1},
        {"CAF\xC9 noir", "NOIR", 1, 6},
        {"stra\xC3\x9F" "e", "E", 1, 7},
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
    // Patterns of the first six (ASCII), texts of all of them.
    const char alphabet[] = {'a', 'A', 'b', 'B', '@', '`', '\xC3', '\xA9', ' '};
    std::mt19937 rng(1115);
    std::uniform_int_distribution<int> pickChar(0, int(sizeof alphabet) - 1);
    std::uniform_int_distribution<int> pickAscii(0, 5);
    for (int round = 0; round < 20000; ++round) {
        const int32_t n = std::uniform_int_distribution<int32_t>(0, 80)(rng);
        const int32_t m = std::uniform_int_distribution<int32_t>(1, 9)(rng);
        std::string pattern;
        for (int32_t i = 0; i < m; ++i)
            pattern += alphabet[pickAscii(rng)];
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

namespace {

QByteArray Utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toUtf8();
}

// The text as Windows-1252 bytes (every character of it must have one).
QByteArray Cp1252(const char16_t *text)
{
    QByteArray bytes;
    for (const QChar c : QString::fromUtf16(text)) {
        int b = 0;
        while (b < 256 && TextCodec::FromCp1252(static_cast<unsigned char>(b)) != c.unicode())
            ++b;
        EXPECT_LT(b, 256) << "no Windows-1252 byte for U+" << std::hex << c.unicode();
        bytes += char(b);
    }
    return bytes;
}

} // namespace

// A search text as typed (UTF-8) against both stored forms and both letter
// cases; positions are byte positions in the stored text.
TEST(FastStrings, LettersBeyondAsciiInBothStoredForms)
{
    const struct
    {
        QByteArray Text;
        const char16_t *Pattern;
        int32_t Expected;
    } cases[] = {
        // stored by this program (UTF-8)
        {Utf8(u"Café Zürich"), u"CAFÉ", 1},
        {Utf8(u"Café Zürich"), u"zürich", 7},
        {Utf8(u"CAFÉ ZÜRICH"), u"café zürich", 1},
        {Utf8(u"crème brûlée"), u"BRÛLÉE", 8},
        // written on Windows (Windows-1252)
        {Cp1252(u"Café Zürich"), u"café", 1},
        {Cp1252(u"Café Zürich"), u"ZÜRICH", 6},
        {Cp1252(u"CRÈME BRÛLÉE"), u"brûlée", 7},
        {Cp1252(u"Œuvres, Škoda, Ÿ"), u"œUVRES", 1}, // letters of 0x80..0x9F
        {Cp1252(u"Œuvres, Škoda, Ÿ"), u"ŠKODA", 9},
        {Cp1252(u"Œuvres, Škoda, Ÿ"), u"ÿ", 16},
        {Cp1252(u"thé vert"), u"THÉ", 1},
        // the pattern holds more bytes than the text it is found in
        {Cp1252(u"é"), u"É", 1},
        // Latin Extended-A, Greek (accents and the final sigma), Cyrillic
        {Utf8(u"Łódź, Kraków"), u"ŁÓDŹ", 1},
        {Utf8(u"Ελληνικά"), u"ΕΛΛΗΝΙΚΆ", 1},
        {Utf8(u"ΟΔΌΣ"), u"οδός", 1},
        {Utf8(u"Москва, ёлка"), u"МОСКВА", 1},
        {Utf8(u"Москва, ёлка"), u"ЁЛКА", 15},
        {Utf8(u"Ärger µ"), u"Μ", 8}, // the micro sign folds like Greek mu
        // other letters and other characters stay apart
        {Utf8(u"Café"), u"CAFE", 0},
        {Cp1252(u"Café"), u"cafè", 0},
        {Utf8(u"Zürich"), u"Zurich", 0},
        // each text is read as the reader reads it: the bytes C3 A9 are "é"
        // in a text that is valid UTF-8, but "Ã©" in one that is not
        {QByteArray("\xC3\xA9"), u"É", 1},
        {QByteArray("\xC3\xA9 \xE9"), u"é", 4},
        {QByteArray("\xC3\xA9 \xE9"), u"Ã©", 1},
        {Utf8(u"é"), u"Ã©", 0},
        // ASCII texts hold no such letter
        {QByteArray("Cafe Zurich"), u"ÜRICH", 0},
        {QByteArray(), u"é", 0},
    };
    for (const auto &c : cases) {
        const QByteArray pattern = Utf8(c.Pattern);
        SCOPED_TRACE(c.Text.toHex().toStdString() + " / " + pattern.toStdString());
        EXPECT_EQ(FindNoCase(c.Text, pattern), c.Expected);
        const TNoCasePattern prepared(pattern);
        EXPECT_EQ(prepared.Find(c.Text), c.Expected);
    }
    // A start inside a character begins at the next one; a start past the
    // only match finds nothing.
    const QByteArray twice = Utf8(u"éÉ");
    EXPECT_EQ(FindNoCase(twice, Utf8(u"É"), 2), 3);
    EXPECT_EQ(FindNoCase(twice, Utf8(u"éé"), 2), 0);
    // Lengths still limit the text.
    EXPECT_EQ(FindNoCase(twice.constData(), Utf8(u"É").constData(), 2, 2, 2), 0);
}

// Every upper-case letter of Latin-1, Latin Extended-A, Greek and Cyrillic
// folds as its lower-case partner, so searching ignores case for all of them.
TEST(FastStrings, CaseFoldingCoversTheLettersUsersType)
{
    int pairs = 0;
    for (char32_t c = 0xC0; c < 0x530; ++c) {
        const bool latin1 = c < 0x100;
        const bool extendedA = c >= 0x100 && c < 0x180;
        const bool greek = c >= 0x370 && c < 0x400;
        const bool cyrillic = c >= 0x400 && c < 0x530;
        if (!(latin1 || extendedA || greek || cyrillic))
            continue;
        const char32_t lower = QChar::toLower(c);
        if (lower == c || c == 0x130) // U+0130 lowers to i plus a dot
            continue;
        EXPECT_EQ(FoldCase(c), FoldCase(lower)) << std::hex << uint32_t(c);
        const QByteArray upperText = QString::fromUcs4(&c, 1).toUtf8();
        const QByteArray lowerText = QString::fromUcs4(&lower, 1).toUtf8();
        EXPECT_EQ(FindNoCase("x" + lowerText, upperText), 2) << std::hex << uint32_t(c);
        ++pairs;
    }
    EXPECT_GT(pairs, 250);
}

// Against a reference that decodes each text as the reader does and
// compares folded characters, on texts of few distinct characters in both
// stored forms, with stray bytes that make a text not valid UTF-8.
TEST(FastStrings, LettersBeyondAsciiAgreeWithTheReader)
{
    const char16_t alphabet[] = {u'a', u'A', u'é', u'É', u'š', u'Š', u'ÿ', u'Ÿ', u' '};
    std::mt19937 rng(2101);
    std::uniform_int_distribution<int> pick(0, int(std::size(alphabet)) - 1);
    for (int round = 0; round < 20000; ++round) {
        const int n = std::uniform_int_distribution<int>(0, 24)(rng);
        const int m = std::uniform_int_distribution<int>(1, 4)(rng);
        QString text, pattern;
        for (int i = 0; i < n; ++i)
            text += QChar(alphabet[pick(rng)]);
        for (int i = 0; i < m; ++i)
            pattern += QChar(alphabet[pick(rng)]);
        if (pattern.toUtf8() == pattern.toLatin1())
            pattern += QChar(u'é'); // a pattern beyond ASCII
        const int form = round % 3;
        QByteArray stored = form == 0 ? text.toUtf8() : Cp1252(reinterpret_cast<const char16_t *>(text.utf16()));
        if (form == 2 && !stored.isEmpty())
            stored.insert(std::uniform_int_distribution<int>(0, int(stored.size()))(rng), "\xC3\xA9");
        const int start = std::uniform_int_distribution<int>(1, int(stored.size()) + 1)(rng);

        // The reference: characters with their byte offsets.
        const bool utf8 = TextCodec::IsValidUtf8(stored.constData(), int(stored.size()));
        const QList<uint> chars = TextCodec::FromStored(stored).toUcs4();
        std::vector<int> offsets;
        int offset = 0;
        for (const uint c : chars) {
            offsets.push_back(offset);
            const char32_t one = char32_t(c);
            offset += utf8 ? int(QString::fromUcs4(&one, 1).toUtf8().size()) : 1;
        }
        const QList<uint> wanted = pattern.toUcs4();
        int32_t expected = 0;
        for (size_t i = 0; i < size_t(chars.size()) && !expected; ++i) {
            if (offsets[i] + 1 < start || i + size_t(wanted.size()) > size_t(chars.size()))
                continue;
            bool same = true;
            for (size_t k = 0; k < size_t(wanted.size()) && same; ++k)
                same = FoldCase(chars[qsizetype(i + k)]) == FoldCase(wanted[qsizetype(k)]);
            if (same)
                expected = offsets[i] + 1;
        }
        const TNoCasePattern prepared(pattern.toUtf8());
        ASSERT_EQ(prepared.Find(stored, start), expected)
            << "text " << stored.toHex().constData() << " pattern " << pattern.toStdString() << " start " << start;
        ASSERT_EQ(FindNoCase(stored, pattern.toUtf8(), start), expected);
    }
}

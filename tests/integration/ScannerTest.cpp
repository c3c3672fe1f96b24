/*
 * Tests GenerateKeywords, which turns text into a comma-separated list of distinct words in
 * first-seen order, and TScanner, which steps through text one word at a time. The fixture passes
 * each test's temporary folder as the place to look for IgnoredWords.txt and writes that file on
 * demand. Tests that rewrite or remove the file wait briefly before the next call, and the
 * expected lists show which characters join or split words.
 */
#include "Scanner.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Keyword generation with an ignore file of the test's own beside a
// stand-in program folder.
class ScannerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void Ignore(const QByteArray &lines) const
    {
        TestSupport::WriteFile(dir.filePath(QStringLiteral("IgnoredWords.txt")), lines);
    }

    // The output starts as "stale", so each result also shows that the previous contents are
    // replaced; the URL is fixed.
    QString Keywords(const QString &text) const
    {
        QString keywords = QStringLiteral("stale");
        GenerateKeywords(text, QStringLiteral("http://example.org/"), keywords, dir.path());
        return keywords;
    }

    QTemporaryDir dir;
};

TEST_F(ScannerTest, WordsAreCutByTheirCharacterClasses)
{
    Ignore("");
    // "Hello World hello" drops the second hello as a case-blind duplicate and keeps the first
    // spelling. "Top-10" becomes "Top-" because digits split words, and a leading hyphen is
    // dropped. A lone "!" survives while "?" does not.
    const struct {
        const char16_t *text;
        const char16_t *keywords;
    } cases[] = {
        {u"Hello World hello", u"Hello, World"},
        {u"Top-10 list", u"Top-, list"},
        {u"-abc $def", u"abc, def"},
        {u"\"Quoted title here\"", u"\"Quoted, title, here\""},
        {u"!Bang it's a_b", u"!Bang, it, s, a, b"},
        {u"price$ up-to-date", u"price$, up-to-date"},
        // Letters of every script belong to words, accented or not, and a
        // combining accent stays with its letter; digits separate words.
        {u"Käse schön Müller Café Zürich", u"Käse, schön, Müller, Café, Zürich"},
        {u"数字 2024 ¿Qué? Ελλάδα", u"数字, Qué, Ελλάδα"},
        {u"Cafe\u0301 ÜBER über mp3", u"Cafe\u0301, ÜBER, mp"},
        {u"", u""},
        {u"... 123 !?", u"!"},
        {u"  ,;:  ", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Keywords(QString::fromUtf16(c.text)), QString::fromUtf16(c.keywords))
            << QString::fromUtf16(c.text).toStdString();
}

TEST_F(ScannerTest, IgnoredWordsAreDroppedWithoutRegardToCase)
{
    // The file mixes CRLF and LF line ends, has a blank line and a padded "  and  ", and includes
    // non-ASCII words, so the case-blind match must also cover "KÄSE" and "über".
    Ignore("the\r\nOF\nKäse\n\n  and  \nÜber\n");
    EXPECT_EQ(Keywords(QStringLiteral("The Page")), QStringLiteral("Page"));
    EXPECT_EQ(Keywords(QStringLiteral("Art of the State AND more KÄSE über")), QStringLiteral("Art, State, more"));

    // An edited file counts a moment later.
    Ignore("page\n");
    // Gives the rewritten file time to be picked up before the next call.
    QTest::qWait(300);
    EXPECT_EQ(Keywords(QStringLiteral("The Page")), QStringLiteral("The"));
}

TEST_F(ScannerTest, MissingIgnoreFileIsAnEmptyList)
{
    EXPECT_EQ(Keywords(QStringLiteral("the end")), QStringLiteral("the, end"));
    Ignore("end\n");
    QTest::qWait(300);
    EXPECT_EQ(Keywords(QStringLiteral("the end")), QStringLiteral("the"));
    // After the file is removed, the list is empty again and both words come back.
    QFile::remove(dir.filePath(QStringLiteral("IgnoredWords.txt")));
    QTest::qWait(300);
    EXPECT_EQ(Keywords(QStringLiteral("the end")), QStringLiteral("the, end"));
}

TEST_F(ScannerTest, NulEndsTheTextAndLongTitlesStayWhole)
{
    Ignore("");
    QString withNul = QStringLiteral("before");
    withNul += QChar(0);
    withNul += QStringLiteral(" after");
    // Nothing after the NUL is read.
    EXPECT_EQ(Keywords(withNul), QStringLiteral("before"));

    // Thousands of distinct words, each repeated in another case: every one
    // kept once, in order, as first written.
    QString text;
    QStringList expected;
    // Builds base-26 letters, least significant first, after a "w": 0 gives "wa" and 27 gives
    // "wbb", so all 5000 words are distinct.
    for (int i = 0; i < 5000; ++i) {
        QString word;
        for (int n = i; ; n /= 26) {
            word += QChar(u'a' + n % 26);
            if (n < 26)
                break;
        }
        word = QStringLiteral("w") + word;
        // Each word is followed by its upper-case copy, which must be dropped as a duplicate.
        text += word + QLatin1Char(' ') + word.toUpper() + QLatin1Char(' ');
        expected << word;
    }
    EXPECT_EQ(Keywords(text), expected.join(QStringLiteral(", ")));
}

TEST(Scanner, StepsThroughTheText)
{
    TScanner scanner;
    // Pos starts at 1, before any text is set, and SetText resets it to 1.
    EXPECT_EQ(scanner.Pos, 1);
    scanner.SetText(QStringLiteral("  ab-c, !d"));
    EXPECT_EQ(scanner.Pos, 1);
    EXPECT_EQ(scanner.Ch, QLatin1Char(' '));
    EXPECT_EQ(scanner.NextWord(), QStringLiteral("ab-c"));
    // After a word, Ch holds the character that ended it.
    EXPECT_EQ(scanner.Ch, QLatin1Char(','));
    EXPECT_EQ(scanner.NextWord(), QStringLiteral("!d"));
    // At the end of the text, Ch is null and further calls to NextWord return an empty string.
    EXPECT_TRUE(scanner.Ch.isNull());
    EXPECT_EQ(scanner.NextWord(), QString());

    scanner.SetText(QString());
    EXPECT_EQ(scanner.Pos, 1);
    EXPECT_TRUE(scanner.Ch.isNull());
    EXPECT_EQ(scanner.NextWord(), QString());
}

} // namespace

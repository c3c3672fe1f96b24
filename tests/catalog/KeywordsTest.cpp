/*
 * These tests check the three keyword set operations on comma-, semicolon- or line-separated
 * texts. Keywords match without regard to case, non-ASCII UTF-8 letters included. Results come
 * back sorted without regard to case and joined with ", ".
 */
#include "Keywords.h"

#include <gtest/gtest.h>

TEST(Keywords, SetOperationsOnKeywordTexts)
{
    struct Case
    {
        // A function pointer lets one table drive merge, added and remove alike.
        QByteArray (*operation)(const QByteArray &, const QByteArray &);
        const char *name;
        QByteArray a, b, expected;
    } cases[] = {
        {MergeKeywords, "merge", "Sport, news", "news; travel", "news, Sport, travel"},
        {MergeKeywords, "merge", "News", "news", "News"}, // the form of A stays
        {MergeKeywords, "merge", "b,a;b;A", "", "a, b"},
        {MergeKeywords, "merge", " a", "a", " a, a"},     // a leading blank makes its own keyword
        {MergeKeywords, "merge", ",x", ";y", "x, y"},     // empty tokens never show
        {MergeKeywords, "merge", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", "\xC3\x89t\xC3\xA9"},
        {MergeKeywords, "merge", "a\r\nc", "b\nA", "a, b, c"}, // line breaks separate keywords
        {AddedKeywords, "added", "a, b", "b, c, C", "c"},
        {AddedKeywords, "added", "a, b", "A; B", ""},
        {AddedKeywords, "added", "", "z, y", "y, z"},
        {RemoveKeywords, "remove", "a, b, c", "B", "a, c"},
        {RemoveKeywords, "remove", "a, b", "x", "a, b"},
        {RemoveKeywords, "remove", "a, b", "a, b, c", ""},
        {MergeKeywords, "merge", "", "", ""},
        {AddedKeywords, "added", "", "", ""},
        {RemoveKeywords, "remove", "", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.operation(c.a, c.b), c.expected) << c.name << "('" << c.a.constData() << "', '" << c.b.constData() << "')";
}

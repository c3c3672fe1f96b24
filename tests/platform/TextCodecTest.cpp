#include "TextCodec.h"

#include <gtest/gtest.h>

TEST(TextCodec, Utf8RoundTripsAndCp1252Fallback)
{
    const QString text = QStringLiteral("Caf\u00e9 \u20ac \u65e5\u672c");
    EXPECT_EQ(TextCodec::FromStored(TextCodec::ToStored(text)), text);

    // "Caf\xE9 \x80" is not UTF-8: read as Windows-1252.
    EXPECT_EQ(TextCodec::FromStored(QByteArray("Caf\xE9 \x80")), QStringLiteral("Caf\u00e9 \u20ac"));
    // A truncated multi-byte sequence at the end is not UTF-8 either.
    EXPECT_EQ(TextCodec::FromStored(QByteArray("ab\xC3")), QStringLiteral("ab\u00c3"));
    EXPECT_TRUE(TextCodec::FromStored(QByteArray()).isEmpty());
    // An overlong 3-byte form is no UTF-8: each byte is a Windows-1252 one.
    EXPECT_EQ(TextCodec::FromStored(QByteArray("a\xE0\x80\xAF")), QStringLiteral("a\u00e0\u20ac\u00af"));
}

TEST(TextCodec, Utf8Validation)
{
    struct Case { QByteArray bytes; bool valid; } cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong 3-byte forms, E0 80..9F xx
        {"\xE0\x9F\xBF", false},
        {"\xE0\xA0\x80", true},       // U+0800, the first 3-byte code point
        {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // truncated
        {"\x80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextCodec::IsValidUtf8(c.bytes.constData(), int(c.bytes.size())), c.valid) << c.bytes.toHex().constData();
}

TEST(TextCodec, CaseInsensitiveComparison)
{
    EXPECT_TRUE(TextCodec::SameText(QStringLiteral("Linux"), QStringLiteral("LINUX")));
    EXPECT_TRUE(TextCodec::SameText(QStringLiteral("\u00c9t\u00e9"), QStringLiteral("\u00e9t\u00e9")));
    EXPECT_FALSE(TextCodec::SameText(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_LT(TextCodec::CompareText(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_TRUE(TextCodec::SameStored(QByteArray("News"), QByteArray("NEWS")));
    EXPECT_EQ(TextCodec::SortKey(QStringLiteral("News")), TextCodec::SortKey(QStringLiteral("nEWS")));
    EXPECT_NE(TextCodec::SortKey(QStringLiteral("News")), TextCodec::SortKey(QStringLiteral("New")));
}

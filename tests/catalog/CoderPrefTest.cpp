/*
 * Tests the preference string coder. Encoding gives upper-case hex that decodes back to the input.
 * The output depends on whichever key SetPrefCoderKey last set, and the hex helpers are checked on
 * their own. The fixture puts the default key back after every test, so a test that changes the
 * key cannot change the results of later tests.
 */
#include "Coder.h"
#include "CoderPref.h"

#include <gtest/gtest.h>

namespace {

// Returns true for empty text; only '0'-'9' and 'A'-'F' pass, so any lower-case hex digit fails.
bool IsUpperHex(const QByteArray &text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Restores the default key whatever a test sets.
class CoderPref : public ::testing::Test
{
protected:
    void TearDown() override { SetPrefCoderKey(kDefaultPrefCoderKey); }
};

} // namespace

TEST_F(CoderPref, EncodedLengthAndRoundTrip)
{
    struct Case
    {
        // The sizes fit a round-up to whole 8-byte blocks, with at least one block and two hex
        // digits per byte: 9 bytes make 2 blocks, so 32 digits, and 0 bytes still give 16 digits.
        int length;
        int digits;
    } cases[] = {{0, 16}, {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 48}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray plain;
        // Odd positions hold 0xE9 and even ones 'a' + i, so every length above one mixes bytes
        // above 0x7F with ASCII.
        for (int i = 0; i < c.length; ++i)
            plain.append(char(i % 2 ? 0xE9 : 'a' + i)); // 8-bit text too
        const QByteArray coded = EncodePrefString(plain);
        EXPECT_EQ(coded.size(), c.digits);
        EXPECT_TRUE(IsUpperHex(coded)) << coded.constData();
        EXPECT_EQ(DecodePrefString(coded), plain);
    }
}

TEST_F(CoderPref, DefaultKeyAndKnownAnswer)
{
    const QByteArray key(kDefaultPrefCoderKey);
    ASSERT_EQ(key.size(), 15);
    for (char c : key)
        EXPECT_TRUE(c >= 'a' && c <= 'z');
    EXPECT_EQ(PrefCoderKey(), key);
    // Values stored by earlier runs must keep decoding.
    EXPECT_EQ(EncodePrefString("abc"), QByteArray("65AAE374838A7638"));
    EXPECT_EQ(DecodePrefString("65AAE374838A7638"), QByteArray("abc"));
}

TEST_F(CoderPref, CurrentKeyIsUsed)
{
    const QByteArray plain("remembered passphrase");
    const QByteArray withDefault = EncodePrefString(plain);
    // Encoding after the change must differ, and the old text must no longer decode, so the key in
    // effect at each call is the one used.
    SetPrefCoderKey("anotherkeyvalue");
    EXPECT_EQ(PrefCoderKey(), QByteArray("anotherkeyvalue"));
    const QByteArray withOther = EncodePrefString(plain);
    EXPECT_NE(withOther, withDefault);
    EXPECT_EQ(DecodePrefString(withOther), plain);
    EXPECT_NE(DecodePrefString(withDefault), plain);
}

TEST_F(CoderPref, EmptyCodedTextDecodesOneZeroBlock)
{
    // The expected value is computed, not written out: one all-zero block decrypted under the
    // default key, then cut at its first NUL.
    QByteArray block(8, '\0');
    ASSERT_TRUE(TCoder(kDefaultPrefCoderKey).Decrypt(block));
    const int end = int(block.indexOf('\0'));
    EXPECT_EQ(DecodePrefString(QByteArray()), end < 0 ? block : block.left(end));
}

TEST_F(CoderPref, HexConversions)
{
    struct Case
    {
        QByteArray hex;
        QByteArray bytes;
    } cases[] = {
        {"", ""},
        {"000FA5FF", QByteArray::fromHex("000FA5FF")},
        {"ABC", QByteArray::fromHex("AB")},  // odd last digit ignored
        {"ab", QByteArray::fromHex("CB")},   // lowercase counts as code - 55: 42 * 16 + 43
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex.constData());
        EXPECT_EQ(HexStringToBytes(c.hex), c.bytes);
    }
    // Empty input gives empty output, and the full round trip over all 256 byte values must match
    // Qt's own toHex output in upper case.
    EXPECT_EQ(BytesToHexString(QByteArray()), QByteArray());
    EXPECT_EQ(BytesToHexString(QByteArray::fromHex("000FA5FF")), QByteArray("000FA5FF"));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(HexStringToBytes(BytesToHexString(all)), all);
    EXPECT_EQ(BytesToHexString(all), all.toHex().toUpper());
}

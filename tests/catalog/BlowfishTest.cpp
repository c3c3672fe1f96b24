/*
 * Checks TBlowFish against known-answer tables for single 8-byte blocks and for keys of 1 to 24
 * bytes, and checks that key lengths outside 1..56 throw EBlowFishError with a fixed text. It also
 * checks that the chained calls run CBC through the public ChainBlock field, that SelfTest
 * compares only the bytes it is asked to, and that Burn zeroes ChainBlock, SBox and PBox. Every
 * test builds its own cipher from hex text and transforms blocks in place, so no test depends on
 * another's state.
 */
#include "Blowfish.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The tables hold upper-case hex, which the tests compare against toHex().toUpper() of the result.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// One known answer: each field is 16 hex digits, so key, plaintext and ciphertext are 8 bytes
// each.
struct EcbVector
{
    const char *key;
    const char *plain;
    const char *cipher;
};

// Eric Young's published Blowfish ECB test set (the second row of zeros is
// part of the original table).
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// Published variable-key-length set: the first n bytes of kVariableKey
// (n = 1..24) encipher kVariablePlain to entry n - 1.
const char kVariableKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char kVariablePlain[] = "FEDCBA9876543210";
// Holds 24 entries, one per key length from 1 to 24 bytes.
const char *const kVariableCipher[] = {
    "F9AD597C49DB005E",
    "E91D21C1D961A6D6",
    "E9C2B70A1BC65CF3",
    "BE1E639408640F05",
    "B39E44481BDB1E6E",
    "9457AA83B1928C0D",
    "8BB77032F960629D",
    "E87A244E2CC85E82",
    "15750E7A4F4EC577",
    "122BA70B3AB64AE0",
    "3A833C9AFFC537F6",
    "9409DA87A90F6BF2",
    "884F80625060B8B4",
    "1F85031C19E11968",
    "79D9373A714CA34F",
    "93142887EE3BE15C",
    "03429E838CE2D14B",
    "A4299E27469FF67B",
    "AFD5AED1C1BC96A8",
    "10851C0E3858DA9F",
    "E6F51ED79B9DB21F",
    "64A6E14AFD36B46F",
    "80C7D7D45A5479AD",
    "05044B62FA52D080",
};

// Compared character for character with what(), so any change to the message thrown by the
// constructor breaks the key-length test.
const char kKeyLengthError[] = "Blowfish: Key must be between 1 and 56 bytes long";

} // namespace

TEST(BlowFish, PublishedEcbVectors)
{
    for (const EcbVector &v : kEcbVectors) {
        SCOPED_TRACE(std::string(v.key) + " " + v.plain);
        const QByteArray key = Hex(v.key);
        // The constructor takes the key length as int32_t, hence the cast from the QByteArray
        // size.
        TBlowFish cipher(key.constData(), int32_t(key.size()));
        QByteArray block = Hex(v.plain);
        // Overwrites the block in place; DecryptBlock below must then turn it back into the
        // decoded plaintext.
        cipher.EncryptBlock(block.data());
        EXPECT_EQ(block.toHex().toUpper(), QByteArray(v.cipher));
        cipher.DecryptBlock(block.data());
        EXPECT_EQ(block, Hex(v.plain));
        const QByteArray expected = Hex(v.cipher);
        // SelfTest gets fresh decodings of the same pair, so the round-tripped block plays no part
        // in its result.
        EXPECT_TRUE(cipher.SelfTest(Hex(v.plain).constData(), expected.constData(), 8));
    }
}

TEST(BlowFish, PublishedVariableKeyLengthVectors)
{
    const QByteArray fullKey = Hex(kVariableKey);
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        // Only the first n bytes are used, e.g. n = 3 takes the first six hex digits of the
        // 48-digit key, and the result is checked against entry n - 1.
        TBlowFish cipher(fullKey.constData(), n);
        QByteArray block = Hex(kVariablePlain);
        cipher.EncryptBlock(block.data());
        EXPECT_EQ(block.toHex().toUpper(), QByteArray(kVariableCipher[n - 1]));
    }
}

TEST(BlowFish, KeyLengthOutsideOneTo56IsRefusedWithItsMessage)
{
    // Sized 64 bytes so that every accepted length, up to 56, stays inside the buffer.
    const char key[64] = {};
    // 0 and 57 lie just outside the accepted range, and -1 is a negative length.
    for (int32_t length : {0, 57, -1}) {
        SCOPED_TRACE(length);
        try {
            TBlowFish cipher(key, length);
            // Reached only when the constructor returned without throwing.
            ADD_FAILURE() << "no exception";
        } catch (const EBlowFishError &e) {
            EXPECT_STREQ(e.what(), kKeyLengthError);
        }
    }
    // Both ends of the range must construct without an exception.
    EXPECT_NO_THROW(TBlowFish(key, 1));
    EXPECT_NO_THROW(TBlowFish(key, 56));
}

TEST(BlowFish, ChainedOperationsAreCbcWithChainBlock)
{
    // Published CBC vector: the chain value is the initialisation vector.
    const QByteArray key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    // The 28 characters are padded with four zero bytes to 32, four whole 8-byte blocks.
    QByteArray data("7654321 Now is the time for ");
    data.append(32 - data.size(), '\0');
    const QByteArray iv = Hex("FEDCBA9876543210");

    TBlowFish enc(key.constData(), int32_t(key.size()));
    // Setting the chain value before the first chained call makes it act as the initialisation
    // vector; otherwise the built-in starting value would be used and the ciphertext would differ.
    std::memcpy(enc.ChainBlock, iv.constData(), 8);
    QByteArray buffer = data;
    // Each call updates ChainBlock from the block just handled, so blocks must go in order from
    // the front.
    for (int i = 0; i < buffer.size(); i += 8)
        enc.EncryptBlockChained(buffer.data() + i);
    EXPECT_EQ(buffer.toHex().toUpper(),
              QByteArray("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));

    TBlowFish dec(key.constData(), int32_t(key.size()));
    // Decryption needs its own object whose chain value starts from the same vector as the
    // encrypting one.
    std::memcpy(dec.ChainBlock, iv.constData(), 8);
    for (int i = 0; i < buffer.size(); i += 8)
        dec.DecryptBlockChained(buffer.data() + i);
    EXPECT_EQ(buffer, data);

    // Two fresh objects start from the same built-in chain value.
    TBlowFish a(key.constData(), int32_t(key.size()));
    TBlowFish b(key.constData(), int32_t(key.size()));
    // Because fresh objects share the starting value, b can undo a's output without anyone setting
    // an initialisation vector.
    EXPECT_EQ(std::memcmp(a.ChainBlock, b.ChainBlock, 8), 0);
    QByteArray twice(16, 'x');
    a.EncryptBlockChained(twice.data());
    a.EncryptBlockChained(twice.data() + 8);
    // Both plaintext blocks are eight 'x' bytes; only chaining makes their ciphertexts differ.
    EXPECT_NE(twice.left(8), twice.mid(8)) << "chaining must hide equal blocks";
    b.DecryptBlockChained(twice.data());
    b.DecryptBlockChained(twice.data() + 8);
    EXPECT_EQ(twice, QByteArray(16, 'x'));
}

TEST(BlowFish, SelfTestFailsOnWrongExpectationOrCount)
{
    const QByteArray key = Hex("0123456789ABCDEF");
    TBlowFish cipher(key.constData(), int32_t(key.size()));
    const QByteArray plain = Hex("1111111111111111");
    QByteArray expected = Hex("61F9C3802281B096");
    // With the right expectation, counts of 8, 3 and 0 all pass.
    EXPECT_TRUE(cipher.SelfTest(plain.constData(), expected.constData(), 8));
    EXPECT_TRUE(cipher.SelfTest(plain.constData(), expected.constData(), 3));
    EXPECT_TRUE(cipher.SelfTest(plain.constData(), expected.constData(), 0));
    // Flips the lowest bit of the last byte only.
    expected[7] = char(expected[7] ^ 1);
    // A count of 7 compares bytes 0 to 6 and never reaches the flipped byte.
    EXPECT_TRUE(cipher.SelfTest(plain.constData(), expected.constData(), 7));
    EXPECT_FALSE(cipher.SelfTest(plain.constData(), expected.constData(), 8));
    // Counts of 9 and -1 fail as well once the last byte differs.
    EXPECT_FALSE(cipher.SelfTest(plain.constData(), expected.constData(), 9));
    EXPECT_FALSE(cipher.SelfTest(plain.constData(), expected.constData(), -1));
}

TEST(BlowFish, BurnErasesAllKeyMaterial)
{
    const QByteArray key = Hex("0123456789ABCDEF");
    TBlowFish cipher(key.constData(), int32_t(key.size()));
    cipher.Burn();
    // Walks the raw bytes of any region and reports whether every one of them is zero.
    const auto allZero = [](const void *p, size_t n) {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; ++i)
            if (b[i] != 0)
                return false;
        return true;
    };
    // sizeof covers each whole array, so a single byte left over after Burn fails the test.
    EXPECT_TRUE(allZero(cipher.ChainBlock, sizeof cipher.ChainBlock));
    EXPECT_TRUE(allZero(cipher.SBox, sizeof cipher.SBox));
    EXPECT_TRUE(allZero(cipher.PBox, sizeof cipher.PBox));
}

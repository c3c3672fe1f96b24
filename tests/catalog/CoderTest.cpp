/*
 * Tests TCoder and the helpers around it. A passphrase of 15 bytes or fewer is keyed by its MD5
 * digest. One of 16 to 56 bytes is used as it is, and a longer one is cut to 56 bytes. Each 8-byte
 * block is enciphered on its own, and lengths that are not a multiple of 8 are refused. The
 * key-block helpers wrap up to 32 characters under a passphrase, and NewDataKey yields distinct
 * 32-character printable keys.
 */
#include "Coder.h"

#include <QCryptographicHash>
#include <QSet>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns the raw 16-byte digest, not hex, which is the form TCoder keeps in Key for short
// passphrases.
QByteArray Md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5);
}

// The buffer is taken by value, so the caller's copy stays plain; a failed Encrypt records a test
// failure but the buffer is still returned.
QByteArray EncryptedWith(const QByteArray &passphrase, QByteArray buffer)
{
    EXPECT_TRUE(TCoder(passphrase).Encrypt(buffer));
    return buffer;
}

} // namespace

TEST(Coder, KeyDerivationByPassphraseLength)
{
    const QByteArray fifteen("abcdefghijklmno");
    const QByteArray sixteen("abcdefghijklmnop");
    const QByteArray sixty = QByteArray("0123456789").repeated(6);
    // The cases bracket both limits: 15 bytes still hash and 16 do not, while 56 bytes are kept
    // whole and 60 are cut to 56.
    struct Case
    {
        QByteArray passphrase;
        QByteArray key;
    } cases[] = {
        {QByteArray(), Md5(QByteArray())},
        {fifteen, Md5(fifteen)},
        {sixteen, sixteen},
        {sixty.left(56), sixty.left(56)},
        {sixty, sixty.left(56)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passphrase.constData());
        TCoder coder(c.passphrase);
        EXPECT_EQ(coder.Key, c.key);
        ASSERT_TRUE(coder.Cipher);
    }

    // A long passphrase keys exactly like its first 56 characters; letter case matters.
    const QByteArray plain("Bookmark records!");
    const QByteArray block = plain.left(16);
    EXPECT_EQ(EncryptedWith(sixty, block), EncryptedWith(sixty.left(56), block));
    // Dropping the 56th character changes the cipher, so every one of the first 56 bytes counts.
    EXPECT_NE(EncryptedWith(sixty, block), EncryptedWith(sixty.left(55), block));
    EXPECT_NE(EncryptedWith("Secret", block), EncryptedWith("secret", block));
}

TEST(Coder, KnownAnswersFixTheStoredFormat)
{
    // Short passphrases key Blowfish with their raw MD5 digest, long ones as they are.
    struct Case
    {
        QByteArray passphrase;
        QByteArray plain;
        QByteArray cipher;
    } cases[] = {
        {"secret", QByteArray(8, '\0'), QByteArray::fromHex("97B6CCFBCEA8B0EC")},
        {"", QByteArray(8, '\0'), QByteArray::fromHex("0FC7AB7B0A29D087")},
        {"Sixteen chars!!!", "Velmora!", QByteArray::fromHex("B83F8573B75F06D9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passphrase.constData());
        TCoder coder(c.passphrase);
        QByteArray buffer = c.plain;
        // The pointer overload takes the last index rather than the length, so an 8-byte buffer is
        // passed as 7.
        ASSERT_TRUE(coder.Encrypt(buffer.data(), int32_t(buffer.size()) - 1));
        EXPECT_EQ(buffer, c.cipher);
        ASSERT_TRUE(coder.Decrypt(buffer.data(), int32_t(buffer.size()) - 1));
        EXPECT_EQ(buffer, c.plain);
    }
}

TEST(Coder, BlocksAreEncipheredIndependently)
{
    TCoder coder("passphrase");
    const QByteArray half("8 bytes!");
    QByteArray buffer = half + half;
    ASSERT_TRUE(coder.Encrypt(buffer));
    // Two equal plaintext halves give equal cipher halves, so no block depends on the one before
    // it.
    EXPECT_EQ(buffer.left(8), buffer.mid(8));
    EXPECT_NE(buffer.left(8), half);

    // A large buffer round-trips, and each block matches the single-block cipher.
    QByteArray big(4096, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + 3);
    QByteArray coded = big;
    ASSERT_TRUE(coder.Encrypt(coded));
    QByteArray block = big.mid(4000, 8);
    // EncryptBlock works in place on the 8 bytes at the pointer; 4000 is a multiple of 8, so this
    // is exactly block 500 of the buffer.
    coder.Cipher->EncryptBlock(block.data());
    EXPECT_EQ(coded.mid(4000, 8), block);
    ASSERT_TRUE(coder.Decrypt(coded));
    EXPECT_EQ(coded, big);

    QByteArray empty;
    // Zero bytes is a multiple of 8, so an empty buffer is accepted.
    EXPECT_TRUE(coder.Encrypt(empty));
}

TEST(Coder, LengthNotMultipleOfEightIsRefused)
{
    TCoder coder("passphrase");
#ifdef QT_NO_DEBUG
    // Release build: the assertion is compiled out, the buffer stays untouched.
    for (int length : {1, 7, 9, 15}) {
        // The lengths 1, 7, 9 and 15 lie on both sides of 8 and of 16.
        SCOPED_TRACE(length);
        QByteArray buffer(length, 'a');
        EXPECT_FALSE(coder.Encrypt(buffer));
        EXPECT_FALSE(coder.Decrypt(buffer.data(), length - 1));
        EXPECT_EQ(buffer, QByteArray(length, 'a'));
    }
    char dummy[8] = {};
    // Last index -2 means a length of -1, which is refused like any length that is not a multiple
    // of 8.
    EXPECT_FALSE(coder.Encrypt(dummy, -2));
#else
    QByteArray buffer(9, 'a');
    // Debug builds stop at an assertion whose message must contain "multiple of 8".
    EXPECT_DEATH(coder.Encrypt(buffer), "multiple of 8");
#endif
}

TEST(Coder, KeyBlockWrapsUpTo32Characters)
{
    const QByteArray forty = QByteArray("ABCDEFGHIJ").repeated(4);
    // The raw check below shows that the block holds 32 bytes.
    char block[kKeyBlockSize];
    EncryptKeyBlock(forty, "my passphrase", block);
    // Forty characters come back as their first 32.
    EXPECT_EQ(DecryptKeyBlock(block, "my passphrase"), forty.left(32));

    const QByteArray ten("0123456789");
    EncryptKeyBlock(ten, "my passphrase", block);
    // The ten characters come back without the NUL padding seen in the raw block.
    EXPECT_EQ(DecryptKeyBlock(block, "my passphrase"), ten);

    // The block is the text, NUL-filled to 32 bytes, enciphered under the passphrase.
    QByteArray raw(block, kKeyBlockSize);
    ASSERT_TRUE(TCoder("my passphrase").Decrypt(raw));
    EXPECT_EQ(raw, ten + QByteArray(22, '\0'));

    // A wrong passphrase is not an error: it yields some other text.
    EXPECT_NE(DecryptKeyBlock(block, "My passphrase"), ten);
}

TEST(Coder, NewDataKeyIsFreshPrintableText)
{
    QSet<QByteArray> seen;
    // Fifty calls in a row must give fifty different keys, each of 32 characters from '!' to '~',
    // so none holds a space.
    for (int i = 0; i < 50; ++i) {
        const QByteArray key = NewDataKey();
        ASSERT_EQ(key.size(), 32);
        for (char c : key) {
            EXPECT_GE(c, '!');
            EXPECT_LE(c, '~');
        }
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 50);

    // A data key is long enough to key the cipher as it is, and survives wrapping.
    const QByteArray key = NewDataKey();
    // At 32 characters the key is past the 15-byte hashing limit, so Key equals it byte for byte.
    EXPECT_EQ(TCoder(key).Key, key);
    char block[kKeyBlockSize];
    EncryptKeyBlock(key, "pass", block);
    EXPECT_EQ(DecryptKeyBlock(block, "pass"), key);
}

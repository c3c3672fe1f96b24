/*
 * Builds a Blowfish coder from a key derived from a passphrase, and uses it to encipher or
 * decipher buffers in place in 8-byte blocks once their length has been checked. The coder zeroes
 * its copy of the key when it is destroyed. The free functions wrap and unwrap a 32-byte key block
 * through a temporary coder and zero their stack copies afterwards. NewDataKey makes the data key
 * that such a block holds.
 */
#include "Coder.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtGlobal>
#include <cstring>
#include <string.h> // explicit_bzero

namespace {

constexpr int kShortPassphrase = 16;
constexpr int kMaxKeyLength = 56;
constexpr int kDataKeyLength = 32;

// Checks a buffer length for the coder: a non-negative multiple of 8.
bool CheckedLength(int32_t lastIndex, size_t &blocks)
{
    // Computed in 64 bits so that a lastIndex of INT32_MAX gives 2^31 instead of overflowing. For
    // example, lastIndex 15 gives length 16 and 2 blocks, and lastIndex -1 (an empty buffer) gives
    // 0 blocks.
    const int64_t length = int64_t(lastIndex) + 1;
    Q_ASSERT_X(length >= 0 && length % 8 == 0, "TCoder", "buffer length must be a multiple of 8");
    if (length < 0 || length % 8 != 0)
        return false;
    blocks = size_t(length / 8);
    return true;
}

void Wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

} // namespace

QByteArray TCoder::DeriveKey(const QByteArray &passphrase)
{
    // A 20-byte passphrase is used whole, and a 70-byte one is cut to its first 56 bytes.
    if (passphrase.size() >= kShortPassphrase)
        return passphrase.left(kMaxKeyLength);
    return QCryptographicHash::hash(passphrase, QCryptographicHash::Md5);
}

// Members are initialised in declaration order, so Key must stay declared before Cipher, which
// reads Key's bytes.
TCoder::TCoder(const QByteArray &passphrase)
    : Key(DeriveKey(passphrase))
    , Cipher(std::make_unique<TBlowFish>(Key.constData(), int32_t(Key.size())))
{
}

TCoder::~TCoder()
{
    Wipe(Key);
}

bool TCoder::Encrypt(char *buffer, int32_t lastIndex)
{
    size_t blocks = 0;
    if (!CheckedLength(lastIndex, blocks))
        return false;
    Cipher->EncryptBlocks(buffer, blocks);
    return true;
}

bool TCoder::Decrypt(char *buffer, int32_t lastIndex)
{
    size_t blocks = 0;
    if (!CheckedLength(lastIndex, blocks))
        return false;
    Cipher->DecryptBlocks(buffer, blocks);
    return true;
}

bool TCoder::Encrypt(QByteArray &buffer)
{
    return Encrypt(buffer.data(), int32_t(buffer.size()) - 1);
}

bool TCoder::Decrypt(QByteArray &buffer)
{
    return Decrypt(buffer.data(), int32_t(buffer.size()) - 1);
}

void EncryptKeyBlock(const QByteArray &text, const QByteArray &passphrase, char keyBlock[kKeyBlockSize])
{
    char buffer[kKeyBlockSize] = {};
    // Longer text is cut to 32 bytes. Shorter text leaves zero bytes behind it, and
    // DecryptKeyBlock treats the first zero as the end.
    std::memcpy(buffer, text.constData(), size_t(qMin<qsizetype>(text.size(), kKeyBlockSize)));
    TCoder(passphrase).Encrypt(buffer, kKeyBlockSize - 1);
    std::memcpy(keyBlock, buffer, kKeyBlockSize);
    explicit_bzero(buffer, sizeof buffer);
}

QByteArray DecryptKeyBlock(const char keyBlock[kKeyBlockSize], const QByteArray &passphrase)
{
    char buffer[kKeyBlockSize];
    std::memcpy(buffer, keyBlock, kKeyBlockSize);
    TCoder(passphrase).Decrypt(buffer, kKeyBlockSize - 1);
    const auto *end = static_cast<const char *>(std::memchr(buffer, 0, kKeyBlockSize));
    // With no zero byte, all 32 bytes count as text.
    QByteArray text(buffer, end ? int(end - buffer) : kKeyBlockSize);
    explicit_bzero(buffer, sizeof buffer);
    return text;
}

QByteArray NewDataKey()
{
    QRandomGenerator *random = QRandomGenerator::system();
    QByteArray key(kDataKeyLength, Qt::Uninitialized);
    // bounded excludes its upper bound, so '~' + 1 lets '~' itself be chosen.
    for (char &c : key)
        c = char(random->bounded('!', '~' + 1));
    return key;
}

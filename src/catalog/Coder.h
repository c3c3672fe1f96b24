// The passphrase-keyed record coder: enciphers whole buffers as independent
// 8-byte Blowfish blocks, and wraps / unwraps the 32-byte key block in which
// a protected catalog keeps its data key.
#pragma once

#include "Blowfish.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

class TCoder
{
public:
    // Derives Key from the passphrase (8-bit text): 16 characters or more are
    // used as they are, cut to 56; a shorter one, the empty one included, is
    // replaced by its 16-byte MD5 digest. Letter case matters.
    explicit TCoder(const QByteArray &passphrase);
    ~TCoder();
    TCoder(const TCoder &) = delete;
    TCoder &operator=(const TCoder &) = delete;

    // Enciphers / deciphers buffer[0..lastIndex] in place, block by block
    // (electronic codebook, no padding). The length lastIndex + 1 must be a
    // multiple of 8: anything else is a caller error that asserts, and a
    // release build leaves the buffer untouched and returns false.
    bool Encrypt(char *buffer, int32_t lastIndex);
    bool Decrypt(char *buffer, int32_t lastIndex);
    bool Encrypt(QByteArray &buffer);
    bool Decrypt(QByteArray &buffer);

    static QByteArray DeriveKey(const QByteArray &passphrase);

    QByteArray Key;
    std::unique_ptr<TBlowFish> Cipher;
};

// Size of a wrapped data key.
constexpr int32_t kKeyBlockSize = 32;

// Copies the first 32 characters of text into a zero-filled block and
// enciphers it under the passphrase.
void EncryptKeyBlock(const QByteArray &text, const QByteArray &passphrase, char keyBlock[kKeyBlockSize]);
// Deciphers a key block under the passphrase: the characters before the first
// zero byte. A wrong passphrase gives some other text, not an error.
QByteArray DecryptKeyBlock(const char keyBlock[kKeyBlockSize], const QByteArray &passphrase);
// A new data key from the system's secure random source: 32 printable ASCII
// characters ('!' to '~'), never NUL.
QByteArray NewDataKey();

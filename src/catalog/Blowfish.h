// Block ciphers used by the catalog store: an abstract 64-bit block cipher
// and the Blowfish cipher (16 rounds, the standard pi tables and key
// schedule, blocks read as two big-endian 32-bit halves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Raised for a cipher key the cipher cannot take.
class EBlowFishError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A 64-bit block cipher. The chained operations use and update ChainBlock.
class TEncryptor
{
public:
    virtual ~TEncryptor() = default;

    // Enciphers / deciphers one 8-byte block in place.
    virtual void EncryptBlock(void *block) = 0;
    virtual void EncryptBlockChained(void *block) = 0;
    virtual void DecryptBlock(void *block) = 0;
    virtual void DecryptBlockChained(void *block) = 0;
    // Erases all key material of the object.
    virtual void Burn() = 0;
    // Enciphers a copy of plain, compares its first count bytes with expected,
    // deciphers the copy again and compares it with plain: true when both hold.
    virtual bool SelfTest(const void *plain, const void *expected, int32_t count) = 0;

    uint8_t ChainBlock[8] = {};
};

class TBlowFish final : public TEncryptor
{
public:
    // Sets the cipher up for a key of 1..56 bytes; raises EBlowFishError
    // otherwise.
    TBlowFish(const void *key, int32_t keyLength);
    ~TBlowFish() override;
    TBlowFish(const TBlowFish &) = delete;
    TBlowFish &operator=(const TBlowFish &) = delete;

    void EncryptBlock(void *block) override;
    // Cipher block chaining: the block is XORed with ChainBlock before it is
    // enciphered, and the cipher block becomes the next ChainBlock.
    void EncryptBlockChained(void *block) override;
    void DecryptBlock(void *block) override;
    void DecryptBlockChained(void *block) override;
    void Burn() override;
    bool SelfTest(const void *plain, const void *expected, int32_t count) override;

    // Enciphers / deciphers count consecutive 8-byte blocks in place, each on
    // its own (electronic codebook); the same as EncryptBlock per block.
    void EncryptBlocks(void *data, size_t count);
    void DecryptBlocks(void *data, size_t count);

    uint32_t SBox[4][256];
    uint32_t PBox[18];
};

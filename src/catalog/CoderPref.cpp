/*
 * Keeps the preference-coder key in a function-local static guarded by a mutex, and passes short
 * texts through a fresh TCoder keyed with it. EncodePrefString pads with zeros, enciphers and
 * writes hex digits. DecodePrefString reverses those steps and stops at the first zero byte.
 * PrefCoderKey returns a copy taken under the lock, so each call works with one key throughout.
 */
#include "CoderPref.h"

#include "Coder.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstring>

namespace {

QMutex keyMutex;
QByteArray &CurrentKey()
{
    static QByteArray key(kDefaultPrefCoderKey);
    return key;
}

// A zero-filled buffer of the padded length for n bytes: n rounded up to a
// multiple of 8, and 8 for none.
QByteArray PaddedCopy(const QByteArray &bytes)
{
    // For example, 1 byte gives 8, 8 bytes give 8, and 9 bytes give 16. Empty text still gets one
    // whole block.
    const int n = bytes.isEmpty() ? 8 : ((int(bytes.size()) - 1) / 8 + 1) * 8;
    QByteArray buffer(n, '\0');
    if (!bytes.isEmpty())
        std::memcpy(buffer.data(), bytes.constData(), size_t(bytes.size()));
    return buffer;
}

} // namespace

void SetPrefCoderKey(const QByteArray &key)
{
    QMutexLocker lock(&keyMutex);
    CurrentKey() = key;
}

QByteArray PrefCoderKey()
{
    QMutexLocker lock(&keyMutex);
    return CurrentKey();
}

QByteArray EncodePrefString(const QByteArray &plain)
{
    QByteArray buffer = PaddedCopy(plain);
    TCoder(PrefCoderKey()).Encrypt(buffer);
    return BytesToHexString(buffer);
}

QByteArray DecodePrefString(const QByteArray &coded)
{
    // Padding keeps the length a multiple of 8, so Decrypt's length check passes even for input of
    // an odd length.
    QByteArray buffer = PaddedCopy(HexStringToBytes(coded));
    TCoder(PrefCoderKey()).Decrypt(buffer);
    // Plain text that held a zero byte comes back cut at that byte.
    const int end = int(buffer.indexOf('\0'));
    return end < 0 ? buffer : buffer.left(end);
}

QByteArray BytesToHexString(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray hex(bytes.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 0x0F];
    }
    return hex;
}

QByteArray HexStringToBytes(const QByteArray &hex)
{
    const auto value = [](char c) {
        const int code = static_cast<unsigned char>(c);
        return code < ':' ? code - '0' : code - 55;
    };
    QByteArray bytes(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(value(hex[2 * i]) * 16 + value(hex[2 * i + 1]));
    return bytes;
}

// The stored-preference coder: turns a short text into uppercase hexadecimal
// digits of its enciphered form and back. The key is a setting (the settings
// store sets it); it only keeps the text from a casual look, it is no
// protection against someone who has the program.
#pragma once

#include <QByteArray>

// Default key of the preference coder: 15 lowercase letters, so the coder is
// keyed through their MD5 digest.
constexpr char kDefaultPrefCoderKey[] = "qorvandelthimus";

// The key EncodePrefString and DecodePrefString use; kDefaultPrefCoderKey
// until set. Safe to call from any thread.
void SetPrefCoderKey(const QByteArray &key);
QByteArray PrefCoderKey();

// Pads the text with zero bytes to a multiple of 8 (at least 8), enciphers it
// and returns the hex digits: always a multiple of 16 characters.
QByteArray EncodePrefString(const QByteArray &plain);
// Inverse of EncodePrefString: the characters before the first zero byte.
// Text that was not made by EncodePrefString decodes to meaningless text.
QByteArray DecodePrefString(const QByteArray &coded);

// Each byte as two digits '0'-'9', 'A'-'F', high nibble first.
QByteArray BytesToHexString(const QByteArray &bytes);
// One byte per pair of characters; a character below ':' counts as its code
// minus '0', any other as its code minus 55 ('A' = 10). An odd last
// character is ignored.
QByteArray HexStringToBytes(const QByteArray &hex);

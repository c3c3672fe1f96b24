// Texts inside a record payload: each is its bytes followed by one NUL.
#pragma once

#include <QByteArray>
#include <cstdint>

// Reads the text at position up to the first NUL and moves position past
// that NUL. The payload's last byte never becomes part of a text: a text
// without NUL ends one byte before the end. A position outside the buffer
// gives an empty text and stays where it is.
void GetStrZ(const QByteArray &buffer, int32_t &position, QByteArray &text);

// Writes the text and one NUL at position and advances position past them.
// Returns false, writing nothing, when the buffer has no room for both.
bool PutStrZ(const QByteArray &text, QByteArray &buffer, int32_t &position);

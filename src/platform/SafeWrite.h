// Whole-file rewrites: the new contents go to a temporary file that replaces
// the old one only when every byte was written, so a crash or a full disk
// never leaves a half-written file behind.
#pragma once

#include <QByteArray>
#include <QString>

// Writes data to path through a temporary file and a rename. On failure the
// old file stays as it was, *error (when given) says why, and the result is
// false.
bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

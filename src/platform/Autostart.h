// The program's autostart entry: the desktop entry "Velmora.desktop" in the
// XDG autostart folder (<XDG config>/autostart, or the folder named by
// VELMORA_AUTOSTART_DIR), which the desktop session starts at log-in. Its Exec
// line is the quoted program path, followed by -m when the program is to
// start minimized; its icon is the installed one, org.tarvik.Velmora.
#pragma once

#include <QByteArray>
#include <QString>

namespace Autostart {

// Full path of the entry file.
QString FilePath();

// True when the entry exists.
bool Exists();

// Writes the entry (through a temporary file and a rename), creating the
// folder when missing. False when it could not be written; *error (when
// given) then says why, naming the file, and the old entry stays as it was.
bool Write(const QString &programPath, bool startMinimized, QString *error = nullptr);

// Removes the entry; true when it is gone afterwards, else *error says why.
bool Remove(QString *error = nullptr);

// The Exec value as stored in the file: the program path quoted and escaped
// by the desktop entry rules, then " -m" when startMinimized.
QByteArray ExecLine(const QString &programPath, bool startMinimized);

} // namespace Autostart

// The shell layer: starting programs and opening documents, folders and web
// addresses. Nothing goes through a shell: a program is started with an
// argument list (QProcess::startDetached), documents, folders and addresses
// are handed to the desktop's "xdg-open" as its single argument.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace Shell {

// True for a web address or other URL: a text that starts with a scheme
// (a letter, then letters, digits, '+', '-' or '.', then ':'; two characters
// at least, so a drive letter "C:\..." is none: "http://...", "mailto:...",
// "file:..."), and for the addresses the desktop's shell completes itself
// ("www.", "ftp.").
bool IsUrl(const QString &text);

// The full address of a text IsUrl accepts: "www." addresses get "http://",
// "ftp." addresses "ftp://"; anything else comes back as it is.
QString CompleteUrl(const QString &text);

// Opens the text of an entry as the desktop's shell would, without letting
// the text pick a program it does not name as a file:
// - a web address (IsUrl) goes to xdg-open whole, as its one argument, even
//   where it holds blanks, quotes or ".exe";
// - a file or folder named by its absolute path (blanks in it or not, in
//   double quotes or not): an executable file is started without arguments,
//   anything else goes to xdg-open;
// - a command line: an executable file named by its absolute path, then its
//   parameters, split into arguments (double quotes group, no shell). The
//   program is the part in double quotes where the text starts with one,
//   else the longest leading part ending before a blank or right after
//   ".exe" that is an executable file.
// Anything else is refused: a bare program name or a relative path is not
// looked up, so "sh -c ..." starts nothing; so is a text starting with '-'
// (it would read as an option). Returns true when the program (or
// xdg-open) was started.
bool Open(const QString &Entry);

// Hands a document or URL to xdg-open, as Open does, and follows it: when
// xdg-open cannot be started, or ends reporting that the target does not
// exist (exit 2) or that no program handles it (exit 3), Failed runs on the
// calling thread with the reason as a sentence fragment ("the file does not
// exist."). Any other end is not reported: xdg-open waits for the viewer it
// found and ends with 4 when that viewer fails or is ended by a signal, after
// it has shown the page; a crash exit (the session ending under xdg-open) is
// no failure either.
void OpenDocument(const QString &Target, std::function<void(const QString &reason)> Failed);

// Starts a program (a path, or a name looked up on PATH) with the
// arguments, each passed as it is. False when it cannot be found or started.
bool StartProgram(const QString &Program, const QStringList &Arguments);

} // namespace Shell

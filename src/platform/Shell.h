// The shell layer: starting programs and opening documents, folders and web
// addresses. Nothing goes through a shell: a program is started with an
// argument list (QProcess::startDetached), documents, folders and addresses
// are handed to the desktop's "xdg-open" as its single argument.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace Shell {

// True for a web address or other URL with a scheme of two or more
// characters ("http://...", "mailto:..."; not "C:\..."), and for addresses
// the desktop's shell completes itself ("www.", "ftp.").
bool IsUrl(const QString &text);

// The full address of a text IsUrl accepts: "www." addresses get "http://",
// "ftp." addresses "ftp://"; anything else comes back as it is.
QString CompleteUrl(const QString &text);

// Opens Program with its Parameters, as the desktop's shell would:
// - a URL is opened by the desktop's handler for it (parameters unused);
// - an existing folder or a file that is not executable is opened by the
//   desktop (parameters unused);
// - an executable file, or a program name found on PATH, is started with
//   the parameters split into arguments (quotes group, no shell);
// - a text that is none of these but whose first word names a program
//   (a command line "program parameters" with no ".exe" in it) starts that
//   program with the rest.
// A text starting with '-' is refused (it would read as an option). Returns
// true when the program (or xdg-open) was started; a missing file, an
// unknown program or an empty text give false.
bool Open(const QString &Program, const QString &Parameters = QString());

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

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

// What opening a text would do: hand it to the desktop, start a program or
// nothing.
struct TOpenPlan
{
    enum TKind { Nothing, Desktop, Program };
    TKind Kind = Nothing;
    // The address, document or folder for xdg-open; the program file.
    QString Target;
    // The program's parameters, one argument each.
    QStringList Arguments;
    // Why nothing opens, where that is worth telling the user (a program
    // that another user can change); empty otherwise.
    QString Refusal;
};

// Reads the text of an entry as the desktop's shell would, without letting
// the text pick a program it does not name as a file, and without guessing
// where a program ends:
// - a web address (IsUrl) goes to xdg-open whole, as its one argument, even
//   where it holds blanks, quotes or ".exe";
// - a text that names an existing file or folder by its absolute path
//   (blanks in it or not, in double quotes or not): an executable file is
//   started without arguments, anything else goes to xdg-open;
// - a program path in double quotes, then its parameters;
// - an unquoted command line: the program ends right after the first ".exe"
//   when that much names an executable file, else at the first blank when
//   what comes before it is an absolute path to an executable file. Nothing
//   else is tried, so "/srv/team/Quarterly Report.pdf" with the document
//   gone starts "/srv/team/Quarterly" only where that is a program file no
//   other user can change (below).
// Parameters become arguments (double quotes group, no shell). A bare program
// name or a relative path is not looked up, so "sh -c ..." starts nothing;
// so is a text starting with '-' (it would read as an option). A program is
// never started when the file or a folder on its path (as written or with
// links resolved) can be written by a user other than the current one or
// root: that plan is Nothing with a Refusal.
TOpenPlan PlanOpen(const QString &Entry);

// Carries out a plan; true when the program (or xdg-open) was started.
bool CarryOut(const TOpenPlan &Plan);

// PlanOpen and CarryOut in one; Refusal (when given) gets the plan's.
bool Open(const QString &Entry, QString *Refusal = nullptr);

// The first of the path and the folders above it (as written, then with
// links resolved) that a user other than the current one or root can write
// or replace; empty when there is none. A folder with the sticky bit counts
// as safe: only the owner of an entry can replace it. A group-writable one
// counts as safe where the group is the user's own (named after the user,
// no other members).
QString WritableByOthers(const QString &Path);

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

#include "Shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Shell {

namespace {

// The program file to start for a path or a bare name; '' when there is none.
QString ResolveProgram(const QString &program)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// An executable regular file named by its absolute path.
bool IsProgramFile(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// True where the group is the user's private group: the user's primary
// group, named after the user, listing no other member.
bool IsOwnGroup(gid_t gid, uid_t user)
{
    const passwd *pw = ::getpwuid(user);
    if (!pw || pw->pw_gid != gid)
        return false;
    const QByteArray name(pw->pw_name);
    const struct group *gr = ::getgrgid(gid);
    if (!gr || name != gr->gr_name)
        return false;
    for (char **member = gr->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

bool OthersCanWrite(const struct stat &info, uid_t user)
{
    if (info.st_uid != user && info.st_uid != 0)
        return true;
    if (S_ISLNK(info.st_mode))
        return false; // its owner alone can change a link
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return false; // others cannot replace what is not theirs
    if (info.st_mode & S_IWOTH)
        return true;
    return (info.st_mode & S_IWGRP) && !IsOwnGroup(info.st_gid, user);
}

// The first of "/" and each leading part of an absolute path that others
// can write (a part that cannot be looked at counts as one); empty when
// there is none.
QString FirstWritableByOthers(const QString &path)
{
    const uid_t user = ::geteuid();
    QString part;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = -1; i < names.size(); ++i) {
        part = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : part) + QLatin1Char('/') + names.at(i);
        struct stat info;
        if (::lstat(QFile::encodeName(part).constData(), &info) != 0)
            return part;
        if (OthersCanWrite(info, user))
            return part;
    }
    return QString();
}

bool OpenWithDesktop(const QString &target)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

} // namespace

bool IsUrl(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch() || text.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive);
}

QString CompleteUrl(const QString &text)
{
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("http://") + text;
    if (text.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive))
        return QStringLiteral("ftp://") + text;
    return text;
}

void OpenDocument(const QString &Target, std::function<void(const QString &reason)> Failed)
{
    // Owned by the application: the viewer may outlive the window that
    // asked for it, and xdg-open may wait for the viewer.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, Failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (Failed)
            Failed(QStringLiteral("xdg-open (package xdg-utils) is not installed."));
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, Failed](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // xdg-open's own codes: 2 no such file, 3 no program
                         // for it; 4 is the viewer's failure once it ran.
                         if (status != QProcess::NormalExit || !Failed)
                             return;
                         if (exitCode == 2)
                             Failed(QStringLiteral("the file does not exist."));
                         else if (exitCode == 3)
                             Failed(QStringLiteral("no program to show it was found."));
                     });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral("xdg-open"), {Target});
}

bool StartProgram(const QString &Program, const QStringList &Arguments)
{
    const QString program = ResolveProgram(Program);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, Arguments);
}

QString WritableByOthers(const QString &Path)
{
    if (!Path.startsWith(QLatin1Char('/')))
        return Path;
    const QString written = FirstWritableByOthers(Path);
    if (!written.isEmpty())
        return written;
    const QString resolved = QFileInfo(Path).canonicalFilePath();
    if (resolved.isEmpty())
        return Path;
    return resolved == Path ? QString() : FirstWritableByOthers(resolved);
}

namespace {

TOpenPlan ProgramPlan(const QString &program, const QString &parameters)
{
    TOpenPlan plan;
    const QString unsafe = WritableByOthers(program);
    if (!unsafe.isEmpty()) {
        plan.Refusal = QStringLiteral("The program %1 is not started: %2 can be changed by another user.")
                           .arg(program, unsafe);
        return plan;
    }
    plan.Kind = TOpenPlan::Program;
    plan.Target = program;
    plan.Arguments = QProcess::splitCommand(parameters);
    return plan;
}

TOpenPlan DesktopPlan(const QString &target)
{
    TOpenPlan plan;
    plan.Kind = TOpenPlan::Desktop;
    plan.Target = target;
    return plan;
}

} // namespace

TOpenPlan PlanOpen(const QString &Entry)
{
    const QString text = Entry.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return TOpenPlan();
    if (IsUrl(text))
        return DesktopPlan(CompleteUrl(text));

    // A path in double quotes, parameters after it; else the whole text,
    // where it names a file.
    const bool quoted = text.startsWith(QLatin1Char('"'));
    QString path = text;
    QString parameters;
    if (quoted) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return TOpenPlan();
        path = text.mid(1, close - 1);
        parameters = text.mid(close + 1).trimmed();
    }
    if (!path.startsWith(QLatin1Char('/')))
        return TOpenPlan();
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isFile() && info.isExecutable())
            return ProgramPlan(path, parameters);
        return DesktopPlan(path);
    }
    if (quoted)
        return TOpenPlan();

    // Unquoted: the program ends after the first ".exe", else at the first
    // blank; nowhere else.
    const qsizetype exe = text.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    if (exe > 0 && IsProgramFile(text.left(exe + 4)))
        return ProgramPlan(text.left(exe + 4), text.mid(exe + 4).trimmed());
    qsizetype blank = 0;
    while (blank < text.size() && !IsBlank(text.at(blank)))
        ++blank;
    if (blank < text.size() && IsProgramFile(text.left(blank)))
        return ProgramPlan(text.left(blank), text.mid(blank).trimmed());
    return TOpenPlan();
}

bool CarryOut(const TOpenPlan &Plan)
{
    switch (Plan.Kind) {
    case TOpenPlan::Desktop:
        return OpenWithDesktop(Plan.Target);
    case TOpenPlan::Program:
        return QProcess::startDetached(Plan.Target, Plan.Arguments);
    case TOpenPlan::Nothing:
        break;
    }
    return false;
}

bool Open(const QString &Entry, QString *Refusal)
{
    const TOpenPlan plan = PlanOpen(Entry);
    if (Refusal)
        *Refusal = plan.Refusal;
    return CarryOut(plan);
}

} // namespace Shell

#include "Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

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

// Paths longer than this name no file here.
constexpr qsizetype kMaxPathLength = 4096;

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// True when the text's first `end` characters end with ".exe".
bool EndsWithExe(const QString &text, qsizetype end)
{
    return end >= 4 && QStringView(text).mid(end - 4, 4).compare(QLatin1String(".exe"), Qt::CaseInsensitive) == 0;
}

// An executable regular file named by its absolute path.
bool IsProgramFile(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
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

bool Open(const QString &Entry)
{
    const QString text = Entry.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return false;
    if (IsUrl(text))
        return OpenWithDesktop(CompleteUrl(text));

    // A path in double quotes, parameters after it.
    const bool quoted = text.startsWith(QLatin1Char('"'));
    QString path = text;
    QString parameters;
    if (quoted) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return false;
        path = text.mid(1, close - 1);
        parameters = text.mid(close + 1).trimmed();
    }
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(parameters));
        return OpenWithDesktop(info.absoluteFilePath());
    }
    if (quoted)
        return false;
    // Unquoted: the program is the longest leading part that is one.
    for (qsizetype end = qMin(text.size() - 1, kMaxPathLength); end > 1; --end) {
        if (!IsBlank(text.at(end)) && !EndsWithExe(text, end))
            continue;
        const QString program = text.left(end).trimmed();
        if (IsProgramFile(program))
            return QProcess::startDetached(program, QProcess::splitCommand(text.mid(end).trimmed()));
    }
    return false;
}

} // namespace Shell

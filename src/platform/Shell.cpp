#include "Shell.h"

#include <QCoreApplication>
#include <QDir>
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

bool Open(const QString &Program, const QString &Parameters)
{
    const QString target = Program.trimmed();
    if (target.isEmpty() || target.startsWith(QLatin1Char('-')))
        return false;

    const QFileInfo info(target);
    if (target.contains(QLatin1Char('/')) && info.exists()) {
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(Parameters));
        return OpenWithDesktop(info.absoluteFilePath());
    }
    if (IsUrl(target))
        return OpenWithDesktop(CompleteUrl(target));
    if (!target.contains(QLatin1Char('/'))) {
        const QString program = QStandardPaths::findExecutable(target);
        if (!program.isEmpty())
            return QProcess::startDetached(program, QProcess::splitCommand(Parameters));
    }
    // A command line with its parameters in the same text.
    if (Parameters.isEmpty() && target.contains(QLatin1Char(' '))) {
        QStringList words = QProcess::splitCommand(target);
        if (!words.isEmpty()) {
            const QString program = ResolveProgram(words.takeFirst());
            if (!program.isEmpty())
                return QProcess::startDetached(program, words);
        }
    }
    return false;
}

} // namespace Shell

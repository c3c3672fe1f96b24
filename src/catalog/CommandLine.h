// Cutting a command line into the program and its parameters, used to find
// the icon of an entry that names a program and to start it.
#pragma once

#include <QByteArray>
#include <QString>

// The program part runs up to and including the first ".exe" (found without
// regard to case) and is trimmed; the parameters are the trimmed rest. A text
// without ".exe" is the program part unchanged, with empty parameters.
// Quotation marks get no special treatment: a quoted program keeps its opening
// quote, and the parameters begin with the closing one.
void SplitCommandLine(const QByteArray &CommandLine, QByteArray &Program, QByteArray &Parameters);
void SplitCommandLine(const QString &CommandLine, QString &Program, QString &Parameters);

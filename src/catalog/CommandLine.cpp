#include "CommandLine.h"

#include <utility>

namespace {

inline int CharCode(char c) { return static_cast<unsigned char>(c); }
inline int CharCode(QChar c) { return c.unicode(); }

// ASCII-only lower-casing: ".exe" is matched byte by byte, so stored UTF-8
// text and QString text give the same cut.
inline int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Removes leading and trailing blanks and control characters.
template <typename Text>
Text TrimBlanks(const Text &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && CharCode(text.at(first)) <= ' ')
        ++first;
    while (last > first && CharCode(text.at(last - 1)) <= ' ')
        --last;
    return text.mid(first, last - first);
}

template <typename Text>
qsizetype FindExe(const Text &text)
{
    static const char needle[] = ".exe";
    for (qsizetype i = 0; i + 4 <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < 4 && LowerAscii(CharCode(text.at(i + k))) == needle[k])
            ++k;
        if (k == 4)
            return i;
    }
    return -1;
}

template <typename Text>
void Split(const Text &commandLine, Text &program, Text &parameters)
{
    const qsizetype at = FindExe(commandLine);
    if (at < 0) {
        program = commandLine;
        parameters = Text();
        return;
    }
    // Both parts are cut before either is assigned, so the command line may
    // be the same object as one of the outputs.
    Text head = TrimBlanks(commandLine.left(at + 4));
    Text tail = TrimBlanks(commandLine.mid(at + 4));
    program = std::move(head);
    parameters = std::move(tail);
}

} // namespace

void SplitCommandLine(const QByteArray &CommandLine, QByteArray &Program, QByteArray &Parameters)
{
    Split(CommandLine, Program, Parameters);
}

void SplitCommandLine(const QString &CommandLine, QString &Program, QString &Parameters)
{
    Split(CommandLine, Program, Parameters);
}

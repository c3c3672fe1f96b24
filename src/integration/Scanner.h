// Keyword generation from a bookmark's title: a small tokenizer cuts the
// text into words and GenerateKeywords keeps the distinct ones, minus the
// words listed in "IgnoredWords.txt" beside the program, joined by ", ".
//
// A word starts with '!', '"' or a letter of any script and goes on with
// those, combining accents, '$' and '-'. Every other character (digits,
// apostrophe, punctuation, symbols) separates words. The text is scanned as
// characters, not as stored UTF-8 bytes, so no word ever holds half a
// character; letters outside the basic plane separate words too.
#pragma once

#include <QString>
#include <cstdint>

class TScanner
{
public:
    TScanner() = default;

    // Text := S, then the first character is read (Pos 1; Ch is 0 for an
    // empty text).
    void SetText(const QString &S);
    // Advances Pos and returns the character there, or 0 past the end.
    QChar NextChar();
    // The word starting at Ch; leaves Ch on the first character after it.
    QString ReadWord();
    // Skips to the next word start and reads the word; '' at the end.
    QString NextWord();

    static bool IsWordStart(QChar c);
    static bool IsWordChar(QChar c);

    QString Text;
    int32_t Pos = 1; // 1-based
    QChar Ch;        // 0 once the end has been passed

private:
    int32_t m_wordStart = 0;
};

// Keywords := the distinct words of Text in order of first appearance (in
// the letter case of that appearance, compared without regard to case),
// without the ignored words, separated by ", ". Url is accepted and not used.
// The ignored words are those of IgnoredWordsFileName(ProgramFolder); a
// missing or unreadable ignore file is an empty list.
void GenerateKeywords(const QString &Text, const QString &Url, QString &Keywords, const QString &ProgramFolder);

// The ignore file GenerateKeywords reads: "IgnoredWords.txt" in the program's
// folder (ProgramFolder, the settings' program folder, when set; else the
// folder of the executable).
QString IgnoredWordsFileName(const QString &ProgramFolder);

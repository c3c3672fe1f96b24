#include "Scanner.h"

#include "TextCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHashFunctions>
#include <QSet>
#include <QStringView>
#include <QVarLengthArray>

#include <mutex>
#include <vector>

#include <sys/stat.h>

// ---------------------------------------------------------------- scanner

bool TScanner::IsWordStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == '!' || u == '"' || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return c.isLetter();
}

bool TScanner::IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return IsWordStart(c) || u == '$' || u == '-';
    // A combining accent stays with the letter before it.
    return c.isLetter() || c.isMark();
}

void TScanner::SetText(const QString &S)
{
    Text = S;
    Pos = 0;
    Ch = NextChar();
}

QChar TScanner::NextChar()
{
    ++Pos;
    return Pos >= 1 && Pos <= Text.size() ? Text.at(Pos - 1) : QChar();
}

QString TScanner::ReadWord()
{
    m_wordStart = Pos;
    Ch = NextChar();
    while (IsWordChar(Ch))
        Ch = NextChar();
    return Text.mid(m_wordStart - 1, Pos - m_wordStart);
}

QString TScanner::NextWord()
{
    while (!Ch.isNull() && !IsWordStart(Ch))
        Ch = NextChar();
    if (Ch.isNull())
        return QString();
    return ReadWord();
}

// ---------------------------------------------------------------- ignore list

namespace {

// Case folding one UTF-16 unit at a time, so that a folded word is as long
// as the word (a letter outside the basic plane never reaches here).
inline char16_t FoldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + ('a' - 'A')) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

using TFoldBuffer = QVarLengthArray<char16_t, 64>;

QStringView Fold(QStringView word, TFoldBuffer &buffer)
{
    buffer.resize(word.size());
    for (qsizetype i = 0; i < word.size(); ++i)
        buffer[i] = FoldUnit(word[i].unicode());
    return QStringView(buffer.constData(), buffer.size());
}

// An open-addressing set of folded words, looked up by a view (no
// allocation per look-up).
class TWordSet
{
public:
    void Build(const std::vector<QString> &words)
    {
        size_t capacity = 16;
        while (capacity < words.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, QString());
        m_used.assign(capacity, false);
        for (const QString &word : words) {
            size_t i = Slot(word);
            while (m_used[i] && m_slots[i] != word)
                i = (i + 1) & (capacity - 1);
            m_slots[i] = word;
            m_used[i] = true;
        }
        m_count = words.size();
    }

    bool Contains(QStringView folded) const
    {
        if (m_count == 0)
            return false;
        size_t i = Slot(folded);
        while (m_used[i]) {
            if (m_slots[i] == folded)
                return true;
            i = (i + 1) & (m_slots.size() - 1);
        }
        return false;
    }

private:
    size_t Slot(QStringView word) const { return qHash(word) & (m_slots.size() - 1); }

    std::vector<QString> m_slots;
    std::vector<bool> m_used;
    size_t m_count = 0;
};

// The ignore list, read again when the file's identity, size or time stamp
// has changed. The file is looked at no more than every quarter second, so
// titles in bulk (imports) cost no system call each; an edited file counts
// from then on.
class TIgnoreList
{
public:
    const TWordSet &Get(const QString &fileName)
    {
        if (m_loaded && m_checked.isValid() && m_checked.elapsed() < kRecheckMs && fileName == m_fileName)
            return m_words;
        struct stat info {};
        const QByteArray encoded = QFile::encodeName(fileName);
        const bool exists = ::stat(encoded.constData(), &info) == 0;
        const Stamp stamp{exists, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        if (!m_loaded || fileName != m_fileName || !(stamp == m_stamp)) {
            Load(fileName);
            m_fileName = fileName;
            m_stamp = stamp;
            m_loaded = true;
        }
        m_checked.start();
        return m_words;
    }

private:
    struct Stamp
    {
        bool Exists;
        ino_t Inode;
        off_t Size;
        time_t Seconds;
        long Nanoseconds;
        bool operator==(const Stamp &o) const
        {
            return Exists == o.Exists && Inode == o.Inode && Size == o.Size && Seconds == o.Seconds &&
                   Nanoseconds == o.Nanoseconds;
        }
    };

    void Load(const QString &fileName)
    {
        std::vector<QString> words;
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            for (const QByteArray &line : bytes.split('\n')) {
                const QString word = TextCodec::FromStored(line.trimmed());
                TFoldBuffer folded;
                if (!word.isEmpty())
                    words.push_back(Fold(word, folded).toString());
            }
        }
        m_words.Build(words);
    }

    static constexpr qint64 kRecheckMs = 250;
    bool m_loaded = false;
    QElapsedTimer m_checked;
    QString m_fileName;
    Stamp m_stamp{};
    TWordSet m_words;
};

std::mutex g_ignoreMutex;
TIgnoreList g_ignoreList;

} // namespace

QString IgnoredWordsFileName(const QString &ProgramFolder)
{
    const QString folder = ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder;
    return folder + QStringLiteral("/IgnoredWords.txt");
}

// The scanner's rules over a view of the text: the same words as
// TScanner::NextWord, without a string per word.
void GenerateKeywords(const QString &Text, const QString &Url, QString &Keywords, const QString &ProgramFolder)
{
    Q_UNUSED(Url);
    Keywords.clear();

    std::lock_guard<std::mutex> lock(g_ignoreMutex);
    const TWordSet &ignored = g_ignoreList.Get(IgnoredWordsFileName(ProgramFolder));

    QStringView text(Text);
    const qsizetype nul = text.indexOf(QChar());
    if (nul >= 0)
        text = text.left(nul);

    // Words kept so far; past a few dozen their folded forms go into a set,
    // so a very long text stays linear.
    QVarLengthArray<QStringView, 32> kept;
    QSet<QString> keptFolded;
    constexpr qsizetype kLinearLimit = 24;
    TFoldBuffer folded;
    TFoldBuffer other;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!TScanner::IsWordStart(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i++;
        while (i < n && TScanner::IsWordChar(text[i]))
            ++i;
        const QStringView word = text.mid(start, i - start);
        const QStringView key = Fold(word, folded);

        bool seen = false;
        if (kept.size() <= kLinearLimit) {
            for (const QStringView &k : kept) {
                if (k.size() == word.size() && Fold(k, other) == key) {
                    seen = true;
                    break;
                }
            }
        } else {
            seen = keptFolded.contains(key.toString());
        }
        if (seen || ignored.Contains(key))
            continue;
        kept.append(word);
        if (kept.size() > kLinearLimit) {
            if (keptFolded.isEmpty()) {
                for (const QStringView &k : kept)
                    keptFolded.insert(Fold(k, other).toString());
            } else {
                keptFolded.insert(key.toString());
            }
        }
    }

    qsizetype length = 0;
    for (const QStringView &k : kept)
        length += k.size() + 2;
    Keywords.reserve(length);
    for (qsizetype k = 0; k < kept.size(); ++k) {
        if (k > 0)
            Keywords += QLatin1String(", ");
        Keywords += kept[k];
    }
}

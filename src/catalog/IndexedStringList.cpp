/*
 * Keeps the keyword dictionary as a list of byte strings plus a hash, built on first use, for
 * case-insensitive lookup. Add, Put and Delete change Items and, once the hash exists, keep it in
 * step by calling IndexRemove before a change and IndexInsert after it. Clear and SetText drop the
 * hash, so the next IndexOf rebuilds it from scratch. IndexOf narrows the candidates by LookupKey
 * and lets TextCodec::SameStored decide, so one key may group texts that are not equal. GetText
 * and SetText convert between slots and CR LF lines, and TextToIds ties splitting, lookup and
 * adding together.
 */
#include "IndexedStringList.h"

#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include "SafeWrite.h"

#include <algorithm>

namespace {

constexpr int32_t kCapacityStep = 16;

inline bool IsKeywordSeparator(char c)
{
    return c == ',' || c == ';' || c == '\r' || c == '\n';
}

// Length of the text up to its first NUL.
inline qsizetype LengthToNul(const QByteArray &text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text.size() : nul;
}

inline int32_t RoundUpToStep(int32_t count)
{
    // Example: 17 gives 32, 16 stays 16, 0 stays 0. The sum is taken in 64 bits.
    return int32_t((int64_t(count) + kCapacityStep - 1) / kCapacityStep * kCapacityStep);
}

} // namespace

QByteArray TIndexedStringList::CutAtLineBreak(const QByteArray &text)
{
    // Keeps only the text before the first CR, LF or NUL, so a slot never becomes two lines in the
    // file: "a\r\nb" gives "a".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n' || c == '\0')
            return text.left(i);
    }
    return text;
}

// A key that every pair of texts the collator calls equal shares, in
// practice: case folded, compatibility-decomposed (composed and decomposed
// accents, ligatures, full-width forms), without control and format
// characters (which the collator ignores), and with the Turkish dotted and
// dotless i taken as i (case pairs in that locale). It is folded first and
// last, so texts equal under plain case folding always share it. Texts that
// share a key but differ are told apart by the collator.
QByteArray TIndexedStringList::LookupKey(const QByteArray &text)
{
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII skips decoding: control characters and DEL are dropped and A to Z are lowered, so
    // "Ab\tC" gives "abc".
    if (ascii) {
        // The same result as below, without the conversions.
        QByteArray key;
        key.reserve(text.size());
        for (const char c : text) {
            if (c < 0x20 || c == 0x7F)
                continue;
            key.append(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
        }
        return key;
    }
    QString folded = TextCodec::FromStored(text).toCaseFolded().normalized(QString::NormalizationForm_KD);
    folded.replace(QChar(0x0131), QLatin1Char('i')); // dotless i
    folded.removeIf([](QChar ch) {
        const QChar::Category category = ch.category();
        return category == QChar::Other_Control || category == QChar::Other_Format ||
               ch.unicode() == 0x0307; // the dot of a decomposed dotted capital I
    });
    return TextCodec::SortKey(folded);
}

void TIndexedStringList::BuildIndex() const
{
    Index.clear();
    Index.reserve(Count);
    // Ids are visited in ascending order, so every slot list starts out sorted, and IndexOf relies
    // on that to return the lowest matching id.
    for (int32_t id = 0; id < Count; ++id)
        Index[LookupKey(Items.at(id))].append(id);
    IndexBuilt = true;
}

void TIndexedStringList::IndexInsert(int32_t id) const
{
    // Before the first lookup there is no hash to maintain; BuildIndex picks this slot up later.
    if (!IndexBuilt)
        return;
    TSlots &ids = Index[LookupKey(Items.at(id))];
    // Inserted at its sorted place, because Put and Delete re-key existing ids that may be lower
    // than ones already under the key.
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

void TIndexedStringList::IndexRemove(int32_t id) const
{
    if (!IndexBuilt)
        return;
    const auto it = Index.find(LookupKey(Items.at(id)));
    if (it == Index.end())
        return;
    it->removeOne(id);
    if (it->isEmpty())
        Index.erase(it);
}

void TIndexedStringList::DropIndex()
{
    Index.clear();
    IndexBuilt = false;
}

void TIndexedStringList::Append(const QByteArray &text)
{
    if (Count == Capacity)
        Capacity += kCapacityStep;
    Items.append(text);
    ++Count;
    IndexInsert(Count - 1);
}

int32_t TIndexedStringList::Add(const QByteArray &text)
{
    Append(CutAtLineBreak(text));
    Modified = true;
    return Count - 1;
}

int32_t TIndexedStringList::IndexOf(const QByteArray &text) const
{
    if (!IndexBuilt)
        BuildIndex();
    const auto it = Index.constFind(LookupKey(text));
    if (it == Index.constEnd())
        return -1;
    // Candidates are tried in ascending id order, so the first match the collator confirms is the
    // lowest id, the form entered first.
    for (const int32_t id : *it)
        if (TextCodec::SameStored(Items.at(id), text))
            return id;
    return -1;
}

QByteArray TIndexedStringList::Get(int32_t id) const
{
    if (id < 0 || id >= Count)
        return QByteArray();
    return Items.at(id);
}

void TIndexedStringList::Put(int32_t id, const QByteArray &text)
{
    if (id < 0 || id >= Count)
        return;
    IndexRemove(id);
    // The id leaves its old key before the text changes and joins the new key after it; in any
    // other order the hash would keep a stale key.
    Items[id] = CutAtLineBreak(text);
    IndexInsert(id);
}

void TIndexedStringList::Delete(int32_t id)
{
    if (id < 0 || id >= Count)
        return;
    IndexRemove(id);
    // The emptied slot is re-indexed under the key of the empty text, which is how IndexOf of an
    // empty text finds it.
    Items[id].clear();
    IndexInsert(id);
    Modified = true;
}

void TIndexedStringList::Clear()
{
    if (Count == 0)
        return;
    Items.clear();
    Items.squeeze();
    Count = 0;
    Capacity = 0;
    DropIndex();
}

bool TIndexedStringList::LoadFromFile(const QString &fileName)
{
    // Only a regular file of that name, never through a link or a FIFO.
    QByteArray text;
    switch (ReadRegularFile(fileName, MaxFileSize, text)) {
    case TReadFile::Missing:
        return true;
    case TReadFile::Refused:
        return false;
    case TReadFile::Read:
        break;
    }
    SetText(text);
    Modified = false;
    return true;
}

bool TIndexedStringList::SaveToFile(const QString &fileName, QString *error)
{
    const QByteArray text = GetText();
    if (!SaveFileAtomically(fileName, text, error))
        return false;
    Modified = false;
    return true;
}

QByteArray TIndexedStringList::GetText() const
{
    qsizetype total = 0;
    for (const QByteArray &item : Items)
        total += item.size() + 2;
    QByteArray text;
    text.reserve(total);
    for (const QByteArray &item : Items) {
        text.append(item);
        text.append("\r\n", 2);
    }
    return text;
}

void TIndexedStringList::SetText(const QByteArray &text)
{
    Clear();
    // Clear returns early on an empty list without touching the hash, so the hash is dropped here
    // as well.
    DropIndex();
    const qsizetype end = LengthToNul(text);
    qsizetype pos = 0;
    // Example: "a\r\nb\rc\n\nd" gives a, b, c, an empty slot and d. A trailing CR LF adds no extra
    // slot.
    while (pos < end) {
        const qsizetype start = pos;
        while (pos < end && text.at(pos) != '\r' && text.at(pos) != '\n')
            ++pos;
        Items.append(text.mid(start, pos - start));
        if (pos < end && text.at(pos) == '\r')
            ++pos;
        if (pos < end && text.at(pos) == '\n')
            ++pos;
    }
    Count = int32_t(Items.size());
    // Capacity follows the rounded count: 17 lines give a capacity of 32.
    Capacity = RoundUpToStep(Count);
}

QByteArray TIndexedStringList::IdsToText(const TIntegerList &ids) const
{
    QByteArray text;
    for (int32_t i = 0; i < ids.count(); ++i) {
        const int32_t id = ids.Get(i);
        if (id < 0 || id >= Count || Items.at(id).isEmpty())
            continue;
        if (!text.isEmpty())
            text.append(", ");
        text.append(Items.at(id));
    }
    return text;
}

void TIndexedStringList::SplitKeywords(const QByteArray &text, QByteArrayList &destination)
{
    const qsizetype end = LengthToNul(text);
    qsizetype pos = 0;
    while (pos < end && text.at(pos) == ' ')
        ++pos;
    SplitTokens(text, pos, destination);
}

void TIndexedStringList::SplitTokens(const QByteArray &text, qsizetype from, QByteArrayList &destination)
{
    const qsizetype end = LengthToNul(text);
    qsizetype pos = qMax<qsizetype>(from, 0);
    while (pos < end) {
        const qsizetype start = pos;
        while (pos < end && !IsKeywordSeparator(text.at(pos)))
            ++pos;
        destination.append(text.mid(start, pos - start));
        // Blanks and separators after a token are skipped together, so "a , ,b" gives "a " and
        // "b", with no empty token between them.
        while (pos < end && (text.at(pos) == ' ' || IsKeywordSeparator(text.at(pos))))
            ++pos;
    }
}

bool TIndexedStringList::TextToIds(const QByteArray &text, TIntegerList &ids)
{
    ids.Clear();
    QByteArrayList tokens;
    SplitKeywords(text, tokens);
    bool grew = false;
    for (const QByteArray &token : tokens) {
        // Each token is looked up before it is added, so a token repeated in one text reuses the
        // id just added and is not added twice.
        int32_t id = IndexOf(token);
        if (id < 0) {
            id = Add(token);
            grew = true;
        }
        ids.Add(id);
    }
    return grew;
}

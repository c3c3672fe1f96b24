// The keyword dictionary of a catalog (its .vmk file): slot n holds the
// keyword whose id is n. A record stores keyword ids; this class turns a
// keyword text typed by the user ("news, sport; travel") into ids and ids
// back into the text shown.
//
// Keywords are stored 8-bit text. Two keywords are the same when they are
// equal without regard to case (the locale-aware comparison of TextCodec);
// the form entered first is kept. A deleted keyword leaves an empty slot, so
// later ids never move, and new keywords are always appended.
//
// File form: one slot per line, each line ended by CR LF, a deleted keyword
// an empty line. No slot ever holds CR, LF or NUL, so the lines and the ids
// always agree.
#pragma once

#include "IntegerList.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

class TIndexedStringList
{
public:
    // A dictionary file larger than this is refused as damaged.
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

    TIndexedStringList() = default;

    // Appends the text as a new slot and returns its id; sets Modified. The
    // text is cut at its first CR, LF or NUL.
    int32_t Add(const QByteArray &text);
    // First slot, from 0 upward, equal to the text without regard to case;
    // -1 when none. An empty text finds the first empty slot.
    int32_t IndexOf(const QByteArray &text) const;
    // The slot's text; empty for an id out of range.
    QByteArray Get(int32_t id) const;
    // Replaces the slot's text when the id is in range (cut like Add);
    // Modified is not touched.
    void Put(int32_t id, const QByteArray &text);
    // Empties the slot when the id is in range and sets Modified; ids stay.
    void Delete(int32_t id);
    // Releases all slots (Count and Capacity 0) when there are any.
    void Clear();

    // Replaces the slots with the lines of the file and clears Modified.
    // A missing file changes nothing and counts as success. Returns false,
    // leaving the dictionary as it was, when the file exists but cannot be
    // read or is larger than MaxFileSize.
    bool LoadFromFile(const QString &fileName);
    // Writes every slot followed by CR LF, replacing the file as a whole, and
    // clears Modified. Returns false (file and Modified untouched) on failure.
    bool SaveToFile(const QString &fileName, QString *error = nullptr);

    // The file form of all slots.
    QByteArray GetText() const;
    // Replaces the slots with the lines of the text: a line ends at CR LF, a
    // lone CR or a lone LF; a last line without an ending is a slot too; the
    // text ends at its first NUL. Modified is left to the caller.
    void SetText(const QByteArray &text);

    // The keyword text of a record: the texts of the ids in list order,
    // joined with ", "; ids out of range and empty slots are skipped.
    QByteArray IdsToText(const TIntegerList &ids) const;
    // Appends the keywords of a keyword text to the destination: leading
    // blanks are skipped, then each token runs up to the next separator
    // (',' ';' CR LF) and keeps its inner and trailing blanks; blanks and
    // separators after a token are skipped. The text ends at its first NUL.
    static void SplitKeywords(const QByteArray &text, QByteArrayList &destination);
    // The same from a position on, without skipping leading blanks (the rule
    // of the keyword set operations).
    static void SplitTokens(const QByteArray &text, qsizetype from, QByteArrayList &destination);
    // Replaces the ids with those of the keywords of the text, appending the
    // keywords the dictionary lacks. True when the dictionary grew; the
    // caller then saves it.
    bool TextToIds(const QByteArray &text, TIntegerList &ids);

    int32_t count() const { return Count; }
    int32_t capacity() const { return Capacity; }
    bool modified() const { return Modified; }

private:
    // Case-insensitive lookups go through a hash from a folded key to the
    // slots holding that key, in ascending order; the collator confirms each
    // hit. It is built at the first lookup and kept up to date from then on.
    using TSlots = QList<int32_t>;
    static QByteArray LookupKey(const QByteArray &text);
    static QByteArray CutAtLineBreak(const QByteArray &text);
    void BuildIndex() const;
    void IndexInsert(int32_t id) const;
    void IndexRemove(int32_t id) const;
    void DropIndex();
    void Append(const QByteArray &text);

    QList<QByteArray> Items;
    int32_t Capacity = 0; // grows by 16 slots at a time
    int32_t Count = 0;
    bool Modified = false;

    mutable QHash<QByteArray, TSlots> Index;
    mutable bool IndexBuilt = false;
};

/*
 * Treats keyword texts as sets: each function splits its inputs with Tokens, collects the tokens
 * in a TKeywordSet and joins the result. TKeywordSet keeps its items sorted by
 * TextCodec::CompareText on the decoded text, so LowerBound finds both the insert point and any
 * equal entry by binary search. The stored bytes are kept beside the decoded text and are what
 * Join writes out. The first spelling added wins, which is why MergeKeywords adds a before b.
 */
#include "Keywords.h"

#include "IndexedStringList.h"
#include "TextCodec.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace {

// Keyword set texts keep blanks at their very start.
QByteArrayList Tokens(const QByteArray &text)
{
    QByteArrayList tokens;
    TIndexedStringList::SplitTokens(text, 0, tokens);
    return tokens;
}

// A sorted list of keywords without duplicates, ordered and compared by the
// locale-aware comparison without regard to case.
class TKeywordSet
{
public:
    void AddTokensOf(const QByteArray &text)
    {
        for (const QByteArray &token : Tokens(text))
            Add(token);
    }

    // Adds the keyword unless an equal one is there already.
    void Add(const QByteArray &keyword)
    {
        // The decoded text is computed once and kept, so later searches compare it without
        // decoding each item again.
        TItem item{keyword, TextCodec::FromStored(keyword)};
        const auto at = LowerBound(item.text);
        // lower_bound gives the first item not less than the new one, and only when that item
        // compares equal is the new one a duplicate; adding "News" when "news" is held keeps
        // "news".
        if (at != Items.end() && TextCodec::CompareText(at->text, item.text) == 0)
            return;
        Items.insert(at, std::move(item));
    }

    bool Contains(const QByteArray &keyword) const
    {
        const QString text = TextCodec::FromStored(keyword);
        const auto at = LowerBound(text);
        return at != Items.end() && TextCodec::CompareText(at->text, text) == 0;
    }

    void Remove(const QByteArray &keyword)
    {
        const QString text = TextCodec::FromStored(keyword);
        const auto at = LowerBound(text);
        if (at != Items.end() && TextCodec::CompareText(at->text, text) == 0)
            Items.erase(at);
    }

    // The keywords in order, joined with ", "; empty ones never show.
    QByteArray Join() const
    {
        QByteArray result;
        for (const TItem &item : Items) {
            if (item.stored.isEmpty())
                continue;
            if (!result.isEmpty())
                result.append(", ");
            result.append(item.stored);
        }
        return result;
    }

private:
    struct TItem
    {
        QByteArray stored;
        QString text;
    };

    QList<TItem>::const_iterator LowerBound(const QString &text) const
    {
        return std::lower_bound(Items.cbegin(), Items.cend(), text, [](const TItem &item, const QString &value) {
            return TextCodec::CompareText(item.text, value) < 0;
        });
    }

    QList<TItem> Items;
};

} // namespace

QByteArray MergeKeywords(const QByteArray &a, const QByteArray &b)
{
    TKeywordSet set;
    set.AddTokensOf(a);
    set.AddTokensOf(b);
    return set.Join();
}

QByteArray AddedKeywords(const QByteArray &a, const QByteArray &b)
{
    TKeywordSet held;
    held.AddTokensOf(a);
    TKeywordSet added;
    // Each token of b is tested against a alone; the added set itself drops repeats within b.
    for (const QByteArray &token : Tokens(b))
        if (!held.Contains(token))
            added.Add(token);
    return added.Join();
}

QByteArray RemoveKeywords(const QByteArray &a, const QByteArray &b)
{
    TKeywordSet kept;
    kept.AddTokensOf(a);
    // Removing a keyword that is not held does nothing.
    for (const QByteArray &token : Tokens(b))
        kept.Remove(token);
    return kept.Join();
}

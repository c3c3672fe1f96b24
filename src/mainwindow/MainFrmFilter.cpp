// The per-node test of a filtered tree rebuild: keyword picks or a search
// text. Matches are highlighted through Marked, their folders are marked,
// shown and expanded; with "Show Only Matches" everything else below the
// catalog roots is hidden.
#include "MainFrm.h"

#include "Catalog.h"
#include "FastStrings.h"
#include "Preferences.h"
#include "TextCodec.h"

#include <QCheckBox>

#include <memory>

namespace {

// The search text's skip table, built once per filter text rather than once
// per record field.
const TNoCasePattern &PatternFor(const QByteArray &text)
{
    static std::unique_ptr<TNoCasePattern> pattern;
    if (!pattern || pattern->Pattern() != text)
        pattern = std::make_unique<TNoCasePattern>(text);
    return *pattern;
}

bool Contains(const QByteArray &field, const QByteArray &text)
{
    return PatternFor(text).Find(field) > 0;
}

bool Contains(const TCatalog::TTextView &field, const QByteArray &text)
{
    return PatternFor(text).Find(field.Data, field.Size) > 0;
}

// The keyword texts of a record joined with ", ". Each keyword is a text of
// its own in the dictionary, stored in either form: when the joined text is
// not valid UTF-8 as a whole, it is read as Windows-1252, so a pattern
// beyond ASCII is also looked for in each keyword alone (keywords hold no
// ',').
bool ContainsKeyword(const QByteArray &keywordText, const QByteArray &text)
{
    const TNoCasePattern &pattern = PatternFor(text);
    if (pattern.Find(keywordText) > 0)
        return true;
    if (pattern.IsAscii() || TextCodec::IsValidUtf8(keywordText.constData(), int(keywordText.size())))
        return false;
    qsizetype from = 0;
    while (from < keywordText.size()) {
        qsizetype end = keywordText.indexOf(", ", from);
        if (end < 0)
            end = keywordText.size();
        if (pattern.Find(keywordText.constData() + from, int32_t(end - from)) > 0)
            return true;
        from = end + 2;
    }
    return false;
}

// The text test of a plain bookmark on the record's bytes where they lie,
// in the order and with the results of TfrmMainNew::MatchesText.
bool ViewMatchesText(TCatalog &catalog, const TCatalog::TRecordView &view, const QByteArray &text,
                     TIntegerList &scratchIds)
{
    if (Prefs.LookName && Contains(view.Name, text))
        return true;
    if (Prefs.LookDescription && Contains(view.Description, text))
        return true;
    if (Prefs.LookUrl && Contains(view.Url, text))
        return true;
    if (Prefs.LookKeywords) {
        view.LoadKeywordIds(scratchIds);
        QByteArray keywordText;
        catalog.GetKeywordText(scratchIds, keywordText);
        if (ContainsKeyword(keywordText, text))
            return true;
    }
    return false;
}

} // namespace

void TfrmMainNew::NodeMatches(TBookmarkNode *node)
{
    TNodeData &data = node->Data;
    if (!data.Catalog)
        return;
    // A record that cannot be read never matches: the scratch records still
    // hold the previous node's fields.
    bool match = false;
    TCatalog::TRecordView view;
    if (node->FilterMatch >= 0) {
        // Tested as its record was read to make the node.
        match = node->FilterMatch == 1;
    } else if (IsEntryKind(data.Kind)) {
        if (data.Catalog->ViewUrl(data.Id, view)) {
            match = EntryViewMatches(data, view);
        } else if (data.Catalog->ReadUrl(data.Id, ScratchUrl)) {
            if (TextSearch) {
                match = MatchesText(data.Catalog);
            } else if (data.CatalogIndex >= 0 && size_t(data.CatalogIndex) < OpenCatalogs.size()) {
                match = MatchesKeywords(ScratchUrl.KeywordIds, OpenCatalogs[size_t(data.CatalogIndex)]->KeywordIds);
            }
        }
    } else if (TextSearch) {
        // Folders and catalog roots take part in a text search only.
        match = data.Catalog->ReadBaseRec(data.Id, ScratchRec) && FolderMatchesText();
    }

    data.Marked = match;
    if (match) {
        ++MatchCount;
        if (!FirstMatch)
            FirstMatch = node;
        ShowMatchPath(node);
        SetVisiblePath(node);
    } else {
        SetNodeVisible(node, !cbFilter->isChecked() || !node->Parent);
    }
}

bool TfrmMainNew::EntryViewMatches(const TNodeData &data, const TCatalog::TRecordView &view)
{
    if (TextSearch)
        return ViewMatchesText(*data.Catalog, view, SearchText, ScratchUrl.KeywordIds);
    if (data.CatalogIndex < 0 || size_t(data.CatalogIndex) >= OpenCatalogs.size())
        return false;
    view.LoadKeywordIds(ScratchUrl.KeywordIds);
    return MatchesKeywords(ScratchUrl.KeywordIds, OpenCatalogs[size_t(data.CatalogIndex)]->KeywordIds);
}

bool TfrmMainNew::MatchesKeywords(const TIntegerList &recordIds, const TIntegerList &selectedIds)
{
    for (int32_t i = 0; i < selectedIds.count(); ++i) {
        if (recordIds.IndexOf(selectedIds.Get(i)) != -1)
            return true;
    }
    return false;
}

bool TfrmMainNew::MatchesText(TCatalog *catalog)
{
    if (Prefs.LookName && Contains(ScratchUrl.Name, SearchText))
        return true;
    if (Prefs.LookDescription && Contains(ScratchUrl.Description, SearchText))
        return true;
    if (Prefs.LookUrl && Contains(ScratchUrl.Url, SearchText))
        return true;
    if (Prefs.LookKeywords) {
        QByteArray keywordText;
        catalog->GetKeywordText(ScratchUrl.KeywordIds, keywordText);
        if (ContainsKeyword(keywordText, SearchText))
            return true;
    }
    return false;
}

bool TfrmMainNew::FolderMatchesText()
{
    return (Prefs.LookName && Contains(ScratchRec.Name, SearchText)) ||
           (Prefs.LookDescription && Contains(ScratchRec.Description, SearchText));
}

void TfrmMainNew::ShowMatchPath(TBookmarkNode *node)
{
    for (TBookmarkNode *ancestor = node->Parent; ancestor; ancestor = ancestor->Parent) {
        // A folder marked and in view already had its whole path shown, by
        // an earlier match below it or by its own match.
        if (ancestor->Data.Marked && !ancestor->Hidden)
            break;
        ancestor->Data.Marked = true;
        SetNodeVisible(ancestor, true);
    }
}

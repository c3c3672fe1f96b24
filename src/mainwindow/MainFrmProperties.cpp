// Filling the properties dialog from the selected nodes and writing it back:
// one bookmark, one folder, a catalog root (with its protection and its
// folder), or several entries, where a field shows either the value they all
// share or a marker with their number, and applying changes only what the
// user changed.
#include "MainFrm.h"

#include "Catalog.h"
#include "CatalogBatches.h"
#include "IndexedStringList.h"
#include "Keywords.h"
#include "PassFrm.h"
#include "app/Preferences.h"
#include "app/Ratings.h"
#include "app/WindowHelpers.h"
#include "dialogs/PropertiesFrm.h"
#include "integration/Browsers.h"
#include "platform/TextCodec.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Marker(3) gives "<multiple (3)>". NewDescription recognises the marker by its "<multiple" start
// and cuts it off at the first ">".
QString Marker(int count)
{
    return QStringLiteral("<multiple (") + QString::number(count) + QStringLiteral(")>");
}

// Cleared and refilled from Prefs.Ratings on each fill, so the list follows the current
// preferences. After the clear no item is current until the caller sets one.
void SetRatingItems(QComboBox *box)
{
    box->clear();
    for (const QByteArray &rating : Prefs.Ratings)
        box->addItem(TextCodec::FromStored(rating));
}

// A list shows an item, or (index -1) the marker. The marker is only shown,
// never an item: the list takes no typed text, so the only way to a new
// value is to pick one of the real items.
void ShowChoice(QComboBox *box, int index, const QString &marker)
{
    box->setEditable(false);
    box->setPlaceholderText(index < 0 ? marker : QString());
    // An index past the end falls back to the first item. With three items, index 5 shows item 0,
    // while -1 shows no item and only the placeholder.
    box->setCurrentIndex(index < 0 ? -1 : index < box->count() ? index : 0);
}

// The stored program id becomes its position in the browser list. ShowProperties and
// ApplyProperties use the combo box's index directly as that position.
int OpenWithIndex(int32_t browserId)
{
    return int(BrowserList().IndexOfID(browserId));
}

int32_t OpenWithId(int index)
{
    const TBrowsers &browsers = BrowserList();
    // An index out of range, including -1 for the marker, gives id 0. OpenBookMark treats an own
    // choice of 0 as none and opens through the shell.
    return index >= 0 && index < browsers.Count() ? browsers.GetID(index) : 0;
}

// The description the user left: unchanged (nothing to write), a text to
// add behind each entry's own (the marker still in front), or a new text.
bool NewDescription(const QString &typed, const QString &shown, const QByteArray &old, QByteArray &result)
{
    // On false, result is left untouched. This matters because ApplyProperties passes the same
    // description as both old and result.
    if (TextCodec::SameText(typed, shown))
        return false;
    if (typed.startsWith(QLatin1String("<multiple"))) {
        const qsizetype close = typed.indexOf(QLatin1Char('>'));
        // The text after the first ">" goes behind the entry's own description, with a space
        // between. The right side is built from old before result is assigned, so the two may be
        // one object.
        result = old + ' ' + TextCodec::ToStored(close < 0 ? QString() : typed.mid(close + 1));
    } else {
        result = TextCodec::ToStored(typed);
    }
    return true;
}

} // namespace

void TfrmMainNew::FillKeywordChoices(QListWidget *list, TCatalog *catalog)
{
    // The list is emptied first, so a missing catalog leaves no choices rather than those of the
    // previous selection.
    list->clear();
    if (!catalog)
        return;
    TIndexedStringList keywords;
    keywords.LoadFromFile(catalog->KeywordFileName());
    QStringList texts;
    for (int32_t id = 0; id < keywords.count(); ++id) {
        const QByteArray keyword = keywords.Get(id);
        // Keyword ids whose text is empty are not offered.
        if (!keyword.isEmpty())
            texts << TextCodec::FromStored(keyword);
    }
    // Sorted as the keyword panel sorts, case ignored.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString &a, const QString &b) { return TextCodec::CompareText(a, b) < 0; });
    list->addItems(texts);
}

void TfrmMainNew::ShowProperties()
{
    TfrmProperties *f = frmProperties;
    if (!f)
        return;
    // Every call starts from the same visibility, because an earlier call for a folder, root or
    // multiselection may have hidden these controls.
    for (QWidget *control : std::initializer_list<QWidget *>{f->lblUrl, f->lblOpenWith, f->edtUrl, f->cbOpenWith,
                                                             f->lblRating, f->cbRating, f->lblKeywords,
                                                             f->edtKeywords})
        control->show();
    for (QWidget *control : std::initializer_list<QWidget *>{f->cbEncrypt, f->rbPrivate, f->rbShared})
        control->hide();

    // Tree order decides which node counts as first for the shared values of a multiselection.
    const QList<TBookmarkNode *> nodes = SelectedNodesInTreeOrder();
    const int n = int(nodes.size());
    // With nothing selected, the dialog keeps its old texts and its modified state.
    if (n == 0)
        return;
    // One node without a catalog, or in a read-only catalog, makes the whole dialog read-only.
    bool readOnly = false;
    for (const TBookmarkNode *node : nodes)
        readOnly = readOnly || !node->Data.Catalog || node->Data.Catalog->IsReadOnly();
    f->SetReadOnly(readOnly);

    if (n == 1) {
        const TNodeData &data = nodes.front()->Data;
        TCatalog *catalog = data.Catalog;
        f->lblName->setEnabled(true);
        f->edtName->setEnabled(true);
        SetRatingItems(f->cbRating);
        // The multiselection branch may have left the marker as placeholder; a single node never
        // shows it.
        for (QComboBox *box : {f->cbOpenWith, f->cbRating})
            box->setPlaceholderText(QString());
        if (IsEntryKind(data.Kind)) {
            TUrl url;
            // Without a catalog the record stays default-constructed, so the fields show empty
            // values.
            if (catalog)
                catalog->ReadUrl(data.Id, url);
            f->edtName->setText(TextCodec::FromStored(url.Name));
            f->edtUrl->setText(TextCodec::FromStored(url.Url));
            f->cbOpenWith->setCurrentIndex(OpenWithIndex(url.OpenWith));
            f->memDescription->setPlainText(TextCodec::FromStored(url.Description));
            f->cbRating->setCurrentIndex(RatingIndex(url.Rating));
            f->edtUser->setText(TextCodec::FromStored(url.UserName));
            f->edtPass->setText(TextCodec::FromStored(url.Password));
            QByteArray keywords;
            if (catalog)
                catalog->GetKeywordText(url.KeywordIds, keywords);
            f->edtKeywords->setPlainText(TextCodec::FromStored(keywords));
            for (QWidget *control : std::initializer_list<QWidget *>{f->lblUser, f->lblPass, f->edtUser, f->edtPass})
                control->show();
            // These controls are enabled again because the folder and multiselection branches
            // disable them.
            for (QWidget *control : std::initializer_list<QWidget *>{f->lblUser, f->lblPass, f->edtUser, f->edtPass,
                                                                     f->lblUrl, f->edtUrl, f->lblOpenWith,
                                                                     f->cbOpenWith})
                control->setEnabled(true);
            f->setWindowTitle(TextCodec::FromStored(url.Name) + QStringLiteral(" Properties"));
        } else {
            TGroup group;
            if (catalog)
                catalog->ReadGroup(data.Id, group);
            // Id 0 is the catalog's root. It shows protection and shared/private in place of
            // address, program, rating and keywords.
            const bool root = data.Id == 0;
            for (QWidget *control : std::initializer_list<QWidget *>{f->lblUrl, f->lblOpenWith, f->edtUrl,
                                                                     f->cbOpenWith, f->lblRating, f->cbRating,
                                                                     f->lblKeywords, f->edtKeywords})
                control->setVisible(!root);
            if (root) {
                // The expand button's handler is called only while the keyword list is shown,
                // because the root has no keyword field to pick for.
                if (f->KeywordListShown)
                    f->btnExpandRightClick();
                f->cbEncrypt->setChecked(catalog && catalog->IsProtected());
                (catalog && catalog->Shared ? f->rbShared : f->rbPrivate)->setChecked(true);
            }
            for (QWidget *control : std::initializer_list<QWidget *>{f->cbEncrypt, f->rbPrivate, f->rbShared})
                control->setVisible(root);
            f->edtName->setText(TextCodec::FromStored(group.Name));
            f->edtUrl->clear();
            f->memDescription->setPlainText(TextCodec::FromStored(group.Description));
            f->cbOpenWith->setCurrentIndex(0);
            f->cbRating->setCurrentIndex(RatingIndex(group.Rating));
            // A folder's own keywords are shown (and written) like an entry's.
            QByteArray keywords;
            if (catalog)
                catalog->GetKeywordText(group.KeywordIds, keywords);
            f->edtKeywords->setPlainText(TextCodec::FromStored(keywords));
            for (QWidget *control : std::initializer_list<QWidget *>{f->lblUrl, f->edtUrl, f->lblOpenWith,
                                                                     f->cbOpenWith, f->lblUser, f->lblPass,
                                                                     f->edtUser, f->edtPass})
                control->setEnabled(false);
            f->setWindowTitle(TextCodec::FromStored(group.Name) + QStringLiteral(" Properties"));
        }
        FillKeywordChoices(f->lbxKeys, catalog);
    } else {
        // The Shown* members hold what the dialog displays. ApplyProperties compares the user's
        // input with them to tell which fields were changed.
        const QString marker = Marker(n);
        bool first = true;
        bool firstBookmark = true;
        TCatalog *lastCatalog = nullptr;
        for (const TBookmarkNode *node : nodes) {
            const TNodeData &data = node->Data;
            TCatalog *catalog = data.Catalog;
            // Nodes without a catalog take no part in the shared values. They are also skipped
            // when writing.
            if (!catalog)
                continue;
            lastCatalog = catalog;
            QString description;
            int rating = 0;
            if (IsEntryKind(data.Kind)) {
                TUrl url;
                catalog->ReadUrl(data.Id, url);
                description = TextCodec::FromStored(url.Description);
                rating = RatingIndex(url.Rating);
                QByteArray keywords;
                catalog->GetKeywordText(url.KeywordIds, keywords);
                const QString user = TextCodec::FromStored(url.UserName);
                const QString password = TextCodec::FromStored(url.Password);
                const int openWith = OpenWithIndex(url.OpenWith);
                // The fields only bookmarks have start from the first bookmark.
                if (firstBookmark) {
                    ShownOpenWith = openWith;
                    ShownUserName = user;
                    ShownPassword = password;
                    ShownKeywords = keywords;
                    firstBookmark = false;
                } else {
                    // Example: open-with positions 2, 2 and 3 end at -1, which ShowChoice displays
                    // as the marker.
                    if (ShownOpenWith != openWith)
                        ShownOpenWith = -1;
                    if (!TextCodec::SameText(ShownUserName, user))
                        ShownUserName = marker;
                    if (!TextCodec::SameText(ShownPassword, password))
                        ShownPassword = marker;
                    // ShownKeywords gathers every bookmark's keywords through MergeKeywords.
                    // ApplyProperties later diffs the edited text against it.
                    ShownKeywords = MergeKeywords(ShownKeywords, keywords);
                }
            } else {
                TGroup group;
                catalog->ReadGroup(data.Id, group);
                description = TextCodec::FromStored(group.Description);
                rating = RatingIndex(group.Rating);
            }
            if (first) {
                ShownDescription = description;
                ShownRating = rating;
                first = false;
            } else {
                if (!TextCodec::SameText(ShownDescription, description))
                    ShownDescription = marker;
                if (ShownRating != rating)
                    ShownRating = -1;
            }
        }
        // With no bookmark among the nodes, the bookmark-only fields are reset, so values from an
        // earlier fill do not show.
        if (firstBookmark) {
            ShownOpenWith = 0;
            ShownUserName.clear();
            ShownPassword.clear();
            ShownKeywords.clear();
        }
        f->lblName->setEnabled(false);
        f->edtName->setEnabled(false);
        f->edtName->setText(marker);
        f->lblUrl->setEnabled(false);
        f->edtUrl->setEnabled(false);
        f->edtUrl->setText(marker);
        f->memDescription->setPlainText(ShownDescription);
        SetRatingItems(f->cbRating);
        f->edtUser->setText(ShownUserName);
        f->edtPass->setText(ShownPassword);
        f->edtKeywords->setPlainText(TextCodec::FromStored(ShownKeywords));
        f->lblOpenWith->setEnabled(true);
        f->cbOpenWith->setEnabled(true);
        ShowChoice(f->cbOpenWith, ShownOpenWith, marker);
        ShowChoice(f->cbRating, ShownRating, marker);
        FillKeywordChoices(f->lbxKeys, lastCatalog);
        f->setWindowTitle(QStringLiteral(" Multiselection (") + QString::number(n) + QStringLiteral(") Properties "));
    }
    // Called after all fields are filled, so the filled values count as unchanged.
    f->ResetModified();
}

void TfrmMainNew::ApplyProperties()
{
    TfrmProperties *f = frmProperties;
    // A read-only dialog writes nothing.
    if (!f || f->IsReadOnly())
        return;
    // Pending edits in the details panel are saved first, so the write below starts from the
    // stored record.
    SaveDetails();
    const QList<TBookmarkNode *> nodes = SelectedNodesInTreeOrder();
    // Index -1 means the marker or no item. The checks further down then leave the stored rating
    // alone.
    const int32_t ratingValue =
        f->cbRating->currentIndex() >= 0 ? RatingValue(f->cbRating->currentText()) : 0;
    const QByteArray keywordText = TextCodec::ToStored(f->edtKeywords->toPlainText());

    if (nodes.size() == 1) {
        TBookmarkNode *node = nodes.front();
        TCatalog *catalog = node->Data.Catalog;
        if (!catalog)
            return;
        if (IsEntryKind(node->Data.Kind)) {
            TUrl url;
            if (!catalog->ReadUrl(node->Data.Id, url))
                return;
            url.Name = TextCodec::ToStored(f->edtName->text());
            url.Url = TextCodec::ToStored(f->edtUrl->text());
            url.OpenWith = OpenWithId(f->cbOpenWith->currentIndex());
            url.Description = TextCodec::ToStored(f->memDescription->toPlainText());
            if (f->cbRating->currentIndex() >= 0)
                url.Rating = ratingValue;
            url.UserName = TextCodec::ToStored(f->edtUser->text());
            url.Password = TextCodec::ToStored(f->edtPass->text());
            // New keywords and the record that names them: one change.
            TCatalogBatches batch;
            batch.Join(catalog);
            // The && short-circuits, so the record is not written when the keywords could not be
            // set. Commit then gets false.
            if (!batch.Commit(catalog->SetKeywords(keywordText, url.KeywordIds) &&
                              catalog->WriteUrl(node->Data.Id, url) >= 0))
                return;
            TBaseRec written;
            // The node takes its name and icon extension from the record as read back, not from
            // the dialog.
            if (catalog->ReadBaseRec(node->Data.Id, written)) {
                node->Data.Name = written.Name;
                node->Data.IconExt = written.IconExt;
            }
            TreeModel->NodeChanged(node);
        } else {
            TGroup group;
            if (!catalog->ReadGroup(node->Data.Id, group))
                return;
            const bool root = node->Data.Id == 0;
            const QString oldName = TextCodec::FromStored(group.Name);
            QString newName = f->edtName->text();
            const bool renamed = newName != oldName;
            if (root && renamed) {
                // The name a catalog cannot take is refused before anything
                // is written; the root record takes the new name with the
                // files (RenameCatalog), after the other fields.
                QStringList known;
                // The catalog's own current name is left out, so it is not counted against itself.
                // CheckCatalogName may also adjust newName through its last argument.
                for (const TCatalogNameItem &item : CatalogNames)
                    if (!TextCodec::SameText(item.Name, oldName))
                        known << item.Name;
                const QString error = CheckCatalogName(newName, known, &newName);
                if (!error.isEmpty()) {
                    ShowMessageBox(error, mkError);
                    return;
                }
            }
            // Kept so a failed RenameCatalog can write the root record back as it was.
            TGroup original = group;
            // A root's name is not set here. It changes only once RenameCatalog has succeeded.
            if (renamed && !root)
                group.Name = TextCodec::ToStored(newName);
            group.Description = TextCodec::ToStored(f->memDescription->toPlainText());
            if (f->cbRating->currentIndex() >= 0)
                group.Rating = ratingValue;
            // A folder's new keywords and its record: one change. A root
            // keeps its keywords: its record is all that is written.
            TCatalogBatches batch;
            if (!root)
                batch.Join(catalog);
            if (!batch.Commit((root || catalog->SetKeywords(keywordText, group.KeywordIds)) &&
                              catalog->WriteGroup(node->Data.Id, group) >= 0))
                return;
            // Files that cannot take the name leave the record as it was.
            if (root && renamed) {
                if (!catalog->RenameCatalog(newName)) {
                    // The record was already written with the other fields, so the original is
                    // written back whole.
                    catalog->WriteGroup(0, original);
                    return;
                }
                group.Name = TextCodec::ToStored(newName);
            }
            if (root) {
                // Only a change of the check box acts. An unchanged protection state touches no
                // passphrase.
                if (catalog->IsProtected() && !f->cbEncrypt->isChecked()) {
                    catalog->RemovePassphrase();
                } else if (!catalog->IsProtected() && f->cbEncrypt->isChecked()) {
                    // No passphrase chosen: the catalog stays unprotected.
                    const QByteArray passphrase = AskNewPassphrase();
                    if (!passphrase.isEmpty())
                        catalog->SetPassphrase(passphrase);
                }
                const bool shared = f->rbShared->isChecked();
                if (shared != catalog->Shared)
                    catalog->SetShared(catalog->Name, shared);
                // The catalog list is refilled, and open descriptors take the new name, so later
                // lookups by name still find the catalog.
                FillCatalogList();
                for (auto &desc : OpenCatalogs)
                    if (desc->Name == oldName)
                        desc->Name = newName;
                // The catalog field names the catalog only when exactly one is open.
                if (OpenCatalogs.size() == 1)
                    edtCatalog->setText(OpenCatalogs.front()->Name);
            }
            node->Data.Name = group.Name;
            TreeModel->NodeChanged(node);
        }
    } else {
        // The same helper with its arguments swapped gives the keywords typed but not shown, and
        // the keywords shown but no longer typed.
        const QByteArray added = AddedKeywords(ShownKeywords, keywordText);
        const QByteArray removed = AddedKeywords(keywordText, ShownKeywords);
        // Both differences are kept on the window as well as used below.
        KeywordsAdded = added;
        KeywordsRemoved = removed;
        const QString typed = f->memDescription->toPlainText();
        const int openWith = f->cbOpenWith->currentIndex();
        const int rating = f->cbRating->currentIndex();
        // Every entry in one change of each catalog: the first refused write
        // ends it, and none of them is changed (one error shown). An entry
        // whose record cannot be read is left as it is.
        TCatalogBatches batches;
        bool ok = true;
        for (TBookmarkNode *node : nodes) {
            TCatalog *catalog = node->Data.Catalog;
            // After the first refused write, no further entry is touched. The single Commit below
            // then receives false for all catalogs.
            if (!ok)
                break;
            if (!catalog)
                continue;
            batches.Join(catalog);
            // Each entry keeps its own keywords, gains the added ones and loses the removed ones.
            // A keyword only some entries had stays with them unless the user removed it.
            auto newKeywords = [&](const TIntegerList &ids) {
                QByteArray own;
                catalog->GetKeywordText(ids, own);
                return RemoveKeywords(MergeKeywords(own, added), removed);
            };
            if (IsEntryKind(node->Data.Kind)) {
                TUrl url;
                if (!catalog->ReadUrl(node->Data.Id, url))
                    continue;
                // The return value is not needed: an unchanged description leaves url.Description
                // as read.
                NewDescription(typed, ShownDescription, url.Description, url.Description);
                // Written only when the user picked a real item that differs from the shown one.
                // The marker (-1) keeps each entry's own choice.
                if (openWith != ShownOpenWith && openWith >= 0)
                    url.OpenWith = OpenWithId(openWith);
                if (rating != ShownRating && rating >= 0)
                    url.Rating = ratingValue;
                // The marker counts as shown text, so leaving it in place keeps each entry's own
                // user name. The password is handled the same way.
                if (!TextCodec::SameText(f->edtUser->text(), ShownUserName))
                    url.UserName = TextCodec::ToStored(f->edtUser->text());
                if (!TextCodec::SameText(f->edtPass->text(), ShownPassword))
                    url.Password = TextCodec::ToStored(f->edtPass->text());
                ok = catalog->SetKeywords(newKeywords(url.KeywordIds), url.KeywordIds) &&
                     catalog->WriteUrl(node->Data.Id, url) >= 0;
            } else {
                TGroup group;
                if (!catalog->ReadGroup(node->Data.Id, group))
                    continue;
                NewDescription(typed, ShownDescription, group.Description, group.Description);
                if (rating != ShownRating && rating >= 0)
                    group.Rating = ratingValue;
                ok = catalog->SetKeywords(newKeywords(group.KeywordIds), group.KeywordIds) &&
                     catalog->WriteGroup(node->Data.Id, group) >= 0;
            }
        }
        // One commit for every joined catalog; ok decides it.
        batches.Commit(ok);
    }
    // The keyword panel is refilled, as new keywords may have entered the catalogs' keyword files.
    FillKeywordList();
    // The details panel shows what was written; the dialog keeps its
    // changed state.
    const bool modified = f->Modified;
    ShowDetails();
    if (modified)
        f->edtChange();
}

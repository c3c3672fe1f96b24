// The details panel: showing and saving the selected entry's description,
// keywords, rating, user name and password; the panel's own controls; and the
// enabled state of the window's commands.
#include "MainFrm.h"

#include "Catalog.h"
#include "CatalogBatches.h"
#include "Keywords.h"
#include "app/Preferences.h"
#include "app/Ratings.h"
#include "dialogs/PropertiesFrm.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QtMath>
#include <QToolButton>

#include <cstdlib>

namespace {

// DragOut starts a drag only when the pointer has moved more than this many pixels from DragStart
// on both axes; a move of 15 right and 3 down starts none.
constexpr int kDragDistance = 10;

// The full caption; ShowUserPasswordRow shortens it to fit beside the toggle button.
const QString kRemarksCaption = QStringLiteral("Description/Remarks:");

// The clipboard offers something the tree can paste.
bool ClipboardOffersPaste()
{
    // A clipboard with no mime data has nothing to paste.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    // The tree's own format, either URL format, URL lists or plain text each enable Paste in
    // UpdateCommands.
    return data->hasFormat(CF_VIRTUALTREE) || data->hasFormat(CF_URLW) || data->hasFormat(CF_URL) ||
           data->hasUrls() || data->hasText();
}

// The narrowest the remarks memo is laid out: its frame and vertical scroll
// bar with a little room for text. Narrower, the text area has no width while
// the bar shows, the text then needs no bar, and hiding and showing the bar
// re-triggers the memo's layout without end.
int MemoMinimumWidth(const QPlainTextEdit *memo)
{
    // The vertical scroll bar's width under the memo's current style.
    const int bar = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
    const int margin = qCeil(memo->document()->documentMargin());
    // With a frame of 1, a bar of 16 and a margin of 4, this gives 2 + 16 + 8 + 1 = 27 pixels.
    return 2 * memo->frameWidth() + bar + 2 * margin + 1;
}

} // namespace

// When set, DragOut hands the prepared mime data to this hook instead of starting a drag, then
// deletes the data, so the hook must not keep the pointer.
std::function<void(QMimeData *)> TfrmMainNew::TextDragHook;

// ---------------------------------------------------------------------------
// Showing and saving

void TfrmMainNew::ShowDetails()
{
    // Pending edits are saved first, while SelectedData still points at the previous selection;
    // the list is cleared only below.
    SaveDetails();
    const QList<TBookmarkNode *> nodes = SelectedNodes();
    const int n = int(nodes.size());
    // The fields are editable only for a single selection; the folder branch below disables part
    // of them again.
    for (QWidget *control : {static_cast<QWidget *>(lblRemarks), static_cast<QWidget *>(lblUserName),
                             static_cast<QWidget *>(lblPassword), static_cast<QWidget *>(edtRemarks),
                             static_cast<QWidget *>(lblRating), static_cast<QWidget *>(cbRating),
                             static_cast<QWidget *>(edtUsername), static_cast<QWidget *>(edtPassword),
                             static_cast<QWidget *>(lblKeywords), static_cast<QWidget *>(edtKeywords)})
        control->setEnabled(n == 1);

    // While set, SetDetailsModified returns at once, so filling the controls here is not counted
    // as an edit.
    m_filling = true;
    // With none or several selected, the fields are blank and the rating shows its first item.
    if (n != 1) {
        edtRemarks->clear();
        edtUsername->clear();
        edtPassword->clear();
        edtKeywords->clear();
        if (cbRating->count() > 0)
            cbRating->setCurrentIndex(0);
    }
    // SelectedData is rebuilt from the new selection; SaveDetails writes only through it.
    SelectedData.clear();
    // Several selected: the keyword field shows the merged keywords of the selected entries.
    if (n > 1)
        edtKeywords->setText(TextCodec::FromStored(MergedKeywordText()));

    // RatingIndex maps a stored rating to a combo row; a row past the end leaves the combo
    // unchanged.
    auto showRating = [this](int32_t rating) {
        const int32_t index = RatingIndex(rating);
        if (index < cbRating->count())
            cbRating->setCurrentIndex(index);
    };
    for (TBookmarkNode *node : nodes) {
        TNodeData &data = node->Data;
        SelectedData.append(&data);
        // With several nodes the loop only collects their data.
        if (n != 1)
            continue;
        if (IsEntryKind(data.Kind)) {
            // A record that cannot be read shows as empty, never with the
            // fields of the record read before; so does a node whose catalog
            // was closed before the tree was rebuilt.
            ScratchUrl = TUrl();
            if (data.Catalog)
                data.Catalog->ReadUrl(data.Id, ScratchUrl);
            edtRemarks->setPlainText(TextCodec::FromStored(ScratchUrl.Description));
            edtUsername->setText(TextCodec::FromStored(ScratchUrl.UserName));
            QByteArray keywords;
            // The record's keyword ids become their text; without a catalog the field stays empty.
            if (data.Catalog)
                data.Catalog->GetKeywordText(ScratchUrl.KeywordIds, keywords);
            edtKeywords->setText(TextCodec::FromStored(keywords));
            showRating(ScratchUrl.Rating);
            edtPassword->setText(TextCodec::FromStored(ScratchUrl.Password));
            // The row shows when the record has a user name or a password, otherwise it follows
            // the remembered ShowUserPassword toggle.
            ShowUserPasswordRow(!ScratchUrl.UserName.isEmpty() || !ScratchUrl.Password.isEmpty()
                                    ? true
                                    : ShowUserPassword);
        } else if (IsFolderKind(data.Kind)) {
            // Folders and roots have no user name or password.
            ShowUserPasswordRow(false);
            TGroup group;
            if (data.Catalog)
                data.Catalog->ReadGroup(data.Id, group);
            // These were enabled above because n is 1; a folder has no keywords or credentials to
            // edit.
            for (QWidget *control : {static_cast<QWidget *>(lblUserName), static_cast<QWidget *>(lblPassword),
                                     static_cast<QWidget *>(lblKeywords), static_cast<QWidget *>(edtUsername),
                                     static_cast<QWidget *>(edtPassword), static_cast<QWidget *>(edtKeywords)})
                control->setEnabled(false);
            lblRating->setEnabled(Prefs.AllowGroupRating);
            cbRating->setEnabled(Prefs.AllowGroupRating);
            showRating(group.Rating);
            edtRemarks->setPlainText(TextCodec::FromStored(group.Description));
            edtUsername->clear();
            edtPassword->clear();
            edtKeywords->clear();
        }
    }
    m_filling = false;
    // The properties dialog follows the selection while it shows.
    if (frmProperties && frmProperties->isVisible())
        ShowProperties();
    // A read above may have taken in another process's commit; FollowSoon schedules the tree to
    // follow it.
    FollowSoon();
}

void TfrmMainNew::SaveDetails()
{
    // Only a single selected node's edits are written; with any other selection the modified flag
    // is still cleared below.
    if (DetailsModified && SelectedData.size() == 1) {
        TNodeData *data = SelectedData.front();
        TCatalog *catalog = data->Catalog;
        // currentIndex is -1 when the combo has no current item.
        const bool hasRating = cbRating->currentIndex() >= 0;
        const int32_t rating = hasRating ? RatingValue(cbRating->currentText()) : 0;
        // Only a record that was read is written back; without a current
        // rating item the record keeps its rating.
        if (catalog && IsEntryKind(data->Kind)) {
            TUrl url;
            // The stored record is read first, so its fields the panel does not show, such as its
            // name and URL, keep their values.
            if (catalog->ReadUrl(data->Id, url)) {
                url.Description = TextCodec::ToStored(edtRemarks->toPlainText());
                url.UserName = TextCodec::ToStored(edtUsername->text());
                url.Password = TextCodec::ToStored(edtPassword->text());
                if (hasRating)
                    url.Rating = rating;
                // New keywords and the record that names them: one change.
                TCatalogBatches batch;
                batch.Join(catalog);
                // The && stops before WriteUrl when SetKeywords fails; Commit is told whether both
                // steps succeeded.
                batch.Commit(catalog->SetKeywords(TextCodec::ToStored(edtKeywords->text()), url.KeywordIds) &&
                             catalog->WriteUrl(data->Id, url) >= 0);
            }
        } else if (catalog) {
            // Folders and catalog roots save only their rating and description.
            TGroup group;
            if (catalog->ReadGroup(data->Id, group)) {
                if (hasRating)
                    group.Rating = rating;
                group.Description = TextCodec::ToStored(edtRemarks->toPlainText());
                catalog->WriteGroup(data->Id, group);
            }
        }
        // Typed keywords may have added new ones to the dictionary, so the keyword list is
        // refilled.
        if (KeywordsModified) {
            KeywordsModified = false;
            FillKeywordList();
        }
    }
    DetailsModified = false;
    // The grey glyph shows that nothing is pending.
    SetGlyph(btnSave, QStringLiteral("SAVEGREY"));
}

QByteArray TfrmMainNew::MergedKeywordText()
{
    QByteArray result;
    bool first = true;
    for (TBookmarkNode *node : SelectedNodesInTreeOrder()) {
        const TNodeData &data = node->Data;
        if (!IsEntryKind(data.Kind) || !data.Catalog)
            continue;
        // Reset so that a failed read yields no keywords rather than the previous record's.
        ScratchRec = TBaseRec();
        data.Catalog->ReadBaseRec(data.Id, ScratchRec);
        QByteArray text;
        data.Catalog->GetKeywordText(ScratchRec.KeywordIds, text);
        // The first entry's text is taken as it is; each later one is combined with the result
        // through MergeKeywords.
        result = first ? text : MergeKeywords(result, text);
        first = false;
    }
    // Empty when no selected node is an entry in a catalog.
    return result;
}

// ---------------------------------------------------------------------------
// Layout of the panel

void TfrmMainNew::ShowDetailsPanel(bool open)
{
    // The open state is kept in the preferences.
    Prefs.DetailsOpen = open;
    if (!open) {
        // Collapsed, the panel is exactly as tall as its caption strip.
        pnlInfo->setFixedHeight(pnlDetailsCaption->height());
        DetailsShown = false;
        SetGlyph(btnDetails, QStringLiteral("MOREUP"));
        btnDetails->setToolTip(QStringLiteral("Show Details"));
    } else {
        pnlInfo->setFixedHeight(DetailsPanelHeight);
        DetailsShown = true;
        SetGlyph(btnDetails, QStringLiteral("MOREDOWN"));
        btnDetails->setToolTip(QStringLiteral("Hide Details"));
    }
}

void TfrmMainNew::ShowUserPasswordRow(bool show)
{
    for (QWidget *control : {static_cast<QWidget *>(lblUserName), static_cast<QWidget *>(lblPassword),
                             static_cast<QWidget *>(edtUsername), static_cast<QWidget *>(edtPassword),
                             static_cast<QWidget *>(drgUserName), static_cast<QWidget *>(drgPassword)})
        control->setVisible(show);
    // The panel spans the window's client width.
    const int clientWidth = width();
    // The memo's left offset serves as the margin on each side.
    const int left = edtRemarks->x();
    if (!show) {
        // For example, a client width of 800 and a left offset of 8 give 784, never below the
        // memo's minimum width.
        edtRemarks->resize(qMax(clientWidth - 2 * left, MemoMinimumWidth(edtRemarks)), edtRemarks->height());
        SetGlyph(btnShowUserNameAndPassword, QStringLiteral("ARROWSLEFT"));
        UserPasswordVisible = false;
    } else {
        // The user name column takes a third margin; 800 - 200 - 24 gives 576.
        edtRemarks->resize(qMax(clientWidth - edtUsername->width() - 3 * left, MemoMinimumWidth(edtRemarks)),
                           edtRemarks->height());
        SetGlyph(btnShowUserNameAndPassword, QStringLiteral("ARROWSRIGHT"));
        UserPasswordVisible = true;
    }
    // The rating combo ends where the memo ends.
    cbRating->resize(edtRemarks->width() - (cbRating->x() - left), cbRating->height());
    // The toggle button is aligned to the memo's right edge.
    btnShowUserNameAndPassword->move(left + edtRemarks->width() - btnShowUserNameAndPassword->width(),
                                     btnShowUserNameAndPassword->y());

    // The remarks label loses characters from its end ("..." follows) until
    // it fits beside the button.
    const int room = edtRemarks->width() - btnShowUserNameAndPassword->width();
    const QFontMetrics metrics = lblRemarks->fontMetrics();
    QString text = kRemarksCaption;
    QString caption = text;
    while (metrics.horizontalAdvance(caption) > room && !text.isEmpty()) {
        text.chop(1);
        caption = text + QStringLiteral("...");
    }
    lblRemarks->setText(caption);
    lblRemarks->adjustSize();
    // A caption of fewer than four characters can only be a bare "..." left once every letter was
    // chopped, so the label is hidden.
    lblRemarks->setVisible(caption.size() >= 4);
}

void TfrmMainNew::btnShowUserNameAndPasswordClick()
{
    // Shows or hides the row, and flips the remembered choice that ShowDetails uses for records
    // with no user name or password.
    ShowUserPasswordRow(!UserPasswordVisible);
    ShowUserPassword = !ShowUserPassword;
}

// ---------------------------------------------------------------------------
// Changes

void TfrmMainNew::SetDetailsModified(bool keywords)
{
    // Changes made while ShowDetails fills the controls are ignored.
    if (m_filling)
        return;
    if (keywords)
        KeywordsModified = true;
    DetailsModified = true;
    SetGlyph(btnSave, QStringLiteral("SAVE"));
}

void TfrmMainNew::cbRatingChange()
{
    // The details count as modified and are written on the next ShowDetails or Save click.
    DetailsModified = true;
    SetGlyph(btnSave, QStringLiteral("SAVE"));
}

void TfrmMainNew::InfoPanelKeyDown()
{
    DetailsModified = true;
    SetGlyph(btnSave, QStringLiteral("SAVE"));
}

void TfrmMainNew::edtKeywordsKeyDown()
{
    // Flagged so that SaveDetails refills the keyword list after writing.
    KeywordsModified = true;
    DetailsModified = true;
    SetGlyph(btnSave, QStringLiteral("SAVE"));
}

void TfrmMainNew::Tree1Change()
{
    // The commands follow the new selection; ShowDetails then saves the old selection's edits
    // before it shows the new one.
    UpdateCommands();
    ShowDetails();
}

void TfrmMainNew::ShowDetailPanelClick()
{
    ShowDetailsPanel(!DetailsShown);
    pnlCombo->hide();
}

void TfrmMainNew::btnSaveClick()
{
    SaveDetails();
}

// ---------------------------------------------------------------------------
// Dragging the user name or the password out of the window

void TfrmMainNew::drgMouseDown(const QPoint &pos)
{
    // The press position is the reference for the drag distance in DragOut.
    DragStart = pos;
}

void TfrmMainNew::drgUserNameMouseMove(QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                                       Qt::KeyboardModifiers modifiers)
{
    DragOut(edtUsername, control, pos, buttons, modifiers);
}

void TfrmMainNew::drgPasswordMouseMove(QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                                       Qt::KeyboardModifiers modifiers)
{
    DragOut(edtPassword, control, pos, buttons, modifiers);
}

void TfrmMainNew::DragOut(QLineEdit *edit, QWidget *control, const QPoint &pos, Qt::MouseButtons buttons,
                          Qt::KeyboardModifiers modifiers)
{
    const QString text = edit->text();
    // With nothing to drag, the handle shows no hand cursor.
    if (text.isEmpty()) {
        control->unsetCursor();
        return;
    }
    control->setCursor(Qt::PointingHandCursor);
    // Only a plain left-button drag with no modifier keys takes the text out.
    if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier)
        return;
    if (std::abs(DragStart.x() - pos.x()) <= kDragDistance || std::abs(DragStart.y() - pos.y()) <= kDragDistance)
        return;
    // The text itself, also for the masked password.
    auto *data = new QMimeData;
    data->setText(text);
    if (TextDragHook) {
        TextDragHook(data);
        // No QDrag took ownership of the data, so it is freed here.
        delete data;
        return;
    }
    // QDrag takes ownership of the mime data set on it.
    auto *drag = new QDrag(control);
    drag->setMimeData(data);
    // Both drags use the user name handle's pixmap.
    if (const QLabel *handle = qobject_cast<const QLabel *>(drgUserName))
        drag->setPixmap(handle->pixmap());
    drag->setHotSpot(QPoint(16, 16));
    // Blocks until the drop; only a copy is offered.
    drag->exec(Qt::CopyAction);
}

// ---------------------------------------------------------------------------
// Enabled state of the commands

void TfrmMainNew::UpdateCommands()
{
    // n counts selected rows and c counts open catalogs.
    const int n = int(Tree1->selectionModel()->selectedRows(0).size());
    const int c = int(OpenCatalogs.size());

    // With one catalog, new items always have a place to go; with several, a selected node must
    // pick the catalog. For example, c = 2 and n = 0 disables adding.
    const bool canAdd = c == 1 || (c > 1 && n > 0);
    mnuNewFolder->setEnabled(canAdd);
    mnuNewBookmark->setEnabled(canAdd);
    mnuBookmarkPage->setEnabled(canAdd);
    // The toolbar buttons mirror their menu commands.
    btnNewFolder->setEnabled(mnuNewFolder->isEnabled());
    btnBookmarkPage->setEnabled(mnuBookmarkPage->isEnabled());
    btnKeywords->setEnabled(c >= 1);
    btnSearch->setEnabled(lbxCatalogs->count() >= 1);
    // Runs after the enabled states are set, because the glyphs follow them.
    UpdateButtonGlyphs();

    for (QAction *action : {mnuOpen, mnuCopy, mnuRename, mnuMark, mnuDelete, mnuProperties})
        action->setEnabled(n >= 1);
    // Cut is off while any selected node is a catalog root, which is a node with Id 0.
    mnuCut->setEnabled(n > 0 && !SelectionHasCatalogRoot());
    const bool editing = Tree1->IsEditing();
    // Paste needs no caption being edited, a target (a selection or the only catalog), and data
    // the tree accepts.
    mnuPaste->setEnabled(!editing && (n > 0 || c == 1) && ClipboardOffersPaste());
}

void TfrmMainNew::UpdateButtonGlyphs()
{
    auto pair = [](QAbstractButton *button, const QString &glyph) {
        // A disabled button gets the name with "Grey" appended, so "NewFolder" becomes
        // "NewFolderGrey".
        SetGlyph(button, button->isEnabled() ? glyph : glyph + QStringLiteral("Grey"));
    };
    pair(btnBookmarkPage, QStringLiteral("NewBookmark"));
    pair(btnNewFolder, QStringLiteral("NewFolder"));
    pair(btnSearch, QStringLiteral("Search"));
    // The full keyword panel keeps its "up" glyph.
    const bool up = GlyphName(btnKeywords).startsWith(QLatin1String("FILTERUP"), Qt::CaseInsensitive);
    pair(btnKeywords, up ? QStringLiteral("FilterUp") : QStringLiteral("FilterDown"));
    SetGlyph(btnPreferences, QStringLiteral("Preferences"));
}

bool TfrmMainNew::SelectionHasCatalogRoot()
{
    // Id 0 marks a catalog root.
    for (const TBookmarkNode *node : SelectedNodes())
        if (node->Data.Id == 0)
            return true;
    return false;
}

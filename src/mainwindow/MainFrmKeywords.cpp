// The keyword panel: its three modes, picking keywords to filter the tree,
// and renaming or deleting keywords in their catalogs' keyword files.
#include "MainFrm.h"

#include "Catalog.h"
#include "EventHook.h"
#include "IndexedStringList.h"
#include "KeywordListModel.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "dialogs/KeyWordFrm.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace {

// Gap between the panel's height and its list's height (heading, check box,
// match count and "Show Only Matches").
constexpr int kKeywordListGap = 92;

// The focused row of the keyword list is painted in blue. A selected row
// keeps the palette's text colour for selections: blue on the blue of a
// selection could not be read.
class TKeywordDelegate : public QStyledItemDelegate
{
public:
    explicit TKeywordDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), View(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() == View->currentIndex().row() && !(option->state & QStyle::State_Selected))
            option->palette.setColor(QPalette::Text, Qt::blue);
    }

private:
    QAbstractItemView *View;
};

bool HasSeparator(const QByteArray &text)
{
    return text.contains(',') || text.contains(';') || text.contains('\r') || text.contains('\n');
}

} // namespace

void TfrmMainNew::ConnectKeywordPanel()
{
    vtKeywords->setItemDelegate(new TKeywordDelegate(vtKeywords));
    vtKeywords->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    KeywordModel->NewText = [this](int row, const QString &text) { vtKeywordsNewText(row, text); };

    pmKeywords = new QMenu(this);
    mnuEditKeyword = pmKeywords->addAction(QStringLiteral("Edit"));
    mnuEditKeyword->setToolTip(QStringLiteral("Edit selected keyword"));
    btnDelKeyword = pmKeywords->addAction(QStringLiteral("Delete"));
    btnDelKeyword->setToolTip(QStringLiteral("Delete selected keyword(s)"));
    pmKeywords->setToolTipsVisible(true);
    vtKeywords->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vtKeywords, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmKeywords->popup(vtKeywords->viewport()->mapToGlobal(pos)); });
    connect(mnuEditKeyword, &QAction::triggered, this, [this] { mnuEditKeywordClick(); });
    connect(btnDelKeyword, &QAction::triggered, this, [this] { btnDelKeywordClick(); });

    connect(btnKeywords, &QToolButton::clicked, this, [this] { btnKeywordsClick(); });
    connect(btnSearch, &QToolButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnPnlKeywordsClose, &QToolButton::clicked, this, [this] { btnPnlKeywordsCloseClick(); });
    connect(cbFilter, &QCheckBox::clicked, this, [this] { cbFilterClick(); });
    connect(cbAllCatalogs, &QCheckBox::clicked, this, [this] { cbAllCatalogsClick(); });

    TEventHook::Install(this, {vtKeywords, vtKeywords->viewport()}, [this](QObject *watched, QEvent *event) {
        if (watched == vtKeywords && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Enter that ends an in-place edit reaches the list too.
            const QWidget *editor = vtKeywords->indexWidget(vtKeywords->currentIndex());
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(editor && editor->isVisible())) {
                vtKeywordsClick();
                return true;
            }
        }
        // Every left click applies the selection, once the list has handled
        // the click itself.
        if (watched == vtKeywords->viewport() && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            QMetaObject::invokeMethod(this, [this] { vtKeywordsClick(); }, Qt::QueuedConnection);
        return false;
    });
}

// ---------------------------------------------------------------------------
// Modes

void TfrmMainNew::FitKeywordPanelHeight()
{
    // The full panel ends at the tree's bottom at the latest.
    const int height = std::min(KeywordPanelHeight, Tree1->height());
    if (pnlKeywords->height() != height)
        pnlKeywords->resize(pnlKeywords->width(), height);
    vtKeywords->resize(vtKeywords->width(), height - kKeywordListGap);
    lblFound->move(lblFound->x(), vtKeywords->y() + vtKeywords->height() + lblFound->height() / 2);
    cbFilter->move(cbFilter->x(), lblFound->y() + (3 * lblFound->height()) / 2);
}

int TfrmMainNew::KeywordPanelFitWidth() const
{
    // The shown columns at the width of their texts (the rows in view and
    // the headings), the scroll bar, the frame and the panel's margins.
    const QAbstractItemView *view = vtKeywords;
    int columns = 0;
    for (int column = 0; column < KeywordModel->columnCount(); ++column)
        if (!vtKeywords->isColumnHidden(column))
            columns += std::max(view->sizeHintForColumn(column), vtKeywords->header()->sectionSizeHint(column));
    const int bar = vtKeywords->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vtKeywords);
    // The heading whole, left of the close button (PlaceKeywordPanelHeading).
    const int heading = lblKWPInfo->x() + lblKWPInfo->sizeHint().width() + 2 + btnPnlKeywordsClose->width() + 4;
    return std::max(columns + bar + 2 * vtKeywords->frameWidth() + 2 * vtKeywords->x(), heading);
}

void TfrmMainNew::LayoutKeywordPanel()
{
    // The full panel floats over the tree; the compact bar is a row of the
    // window between the toolbar and the tree, so that it covers nothing.
    auto *layout = static_cast<QBoxLayout *>(centralWidget()->layout());
    const bool inLayout = layout->indexOf(pnlKeywords) >= 0;
    if (KeywordPanelMode == 2 && !inLayout) {
        layout->insertWidget(layout->indexOf(Tree1), pnlKeywords);
    } else if (KeywordPanelMode != 2 && inLayout) {
        layout->removeWidget(pnlKeywords);
        pnlKeywords->setMinimumHeight(0);
        pnlKeywords->setMaximumHeight(QWIDGETSIZE_MAX);
    }

    switch (KeywordPanelMode) {
    case 1: {
        layout->activate();
        FitKeywordPanelHeight();
        cbAllCatalogs->show();
        lblKWPInfo->show();
        vtKeywords->show();
        pnlKeywords->show();
        pnlKeywords->raise();
        // It opens wide enough for its columns, or wider at the user's share.
        KeywordPanelFit = KeywordPanelFitWidth();
        PlaceKeywordPanel();
        SetGlyph(btnKeywords, QStringLiteral("FILTERUP"));
        vtKeywords->setFocus();
        break;
    }
    case 2:
        // The count's row is as tall as its text needs in the current font.
        lblFound->resize(lblFound->width(), std::max(lblFound->height(), lblFound->sizeHint().height()));
        pnlKeywords->setFixedHeight(2 * lblFound->height() + (3 * cbFilter->height()) / 2);
        lblFound->move(lblFound->x(), lblFound->height() / 2);
        cbFilter->move(cbFilter->x(), 2 * lblFound->height());
        cbAllCatalogs->hide();
        lblKWPInfo->hide();
        vtKeywords->hide();
        pnlKeywords->show();
        layout->activate();
        ArrangeKeywordPanel();
        break;
    default:
        pnlKeywords->hide();
        layout->activate();
        SetGlyph(btnKeywords, QStringLiteral("FILTERDOWN"));
        break;
    }
}

void TfrmMainNew::btnKeywordsClick()
{
    if (KeywordPanelMode == 1)
        KeywordPanelMode = FilterActive ? 2 : 0;
    else
        KeywordPanelMode = 1;
    LayoutKeywordPanel();
}

void TfrmMainNew::btnPnlKeywordsCloseClick()
{
    KeywordPanelMode = (KeywordPanelMode == 1 && FilterActive) ? 2 : 0;
    LayoutKeywordPanel();
}

void TfrmMainNew::cbFilterClick()
{
    RefreshTree(true);
}

void TfrmMainNew::cbAllCatalogsClick()
{
    if (KeywordPanelMode != 1)
        return;
    vtKeywords->setFocus();
    FillKeywordList();
}

// ---------------------------------------------------------------------------
// Picking keywords

QList<int> TfrmMainNew::SelectedKeywordRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : vtKeywords->selectionModel()->selectedRows(0))
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmMainNew::vtKeywordsClick()
{
    if (KeywordPanelMode == 1)
        vtKeywords->setFocus();
    TextSearch = false;

    // The rows are taken before anything can change the list.
    QList<TKeywordNodeData> picked;
    for (int row : SelectedKeywordRows())
        picked.append(KeywordModel->Row(row));

    // The tree lets go of its nodes before their catalogs are released, so
    // that a repaint during a passphrase prompt finds no closed catalog.
    CloseAllCatalogs();
    TreeModel->Clear();

    for (const TKeywordNodeData &row : picked) {
        TCatalogDesc *desc = nullptr;
        for (const auto &open : OpenCatalogs)
            if (open->Name == row.CatalogName)
                desc = open.get();
        if (!desc) {
            // The catalog beside its keyword file; a keyword file without its
            // catalog must not make a new, empty one.
            const QFileInfo keywordFile(row.KeywordFile);
            const QString folder = keywordFile.absolutePath() + QLatin1Char('/');
            if (!QFileInfo::exists(folder + row.CatalogName + QStringLiteral(".vmc")))
                continue;
            const bool shared = !Prefs.SharedFolder.isEmpty() &&
                                QDir(folder) == QDir(Prefs.SharedFolder);
            auto catalog = std::make_unique<TCatalog>(row.CatalogName, shared, QByteArray());
            if (!catalog->Open())
                continue;
            auto fresh = std::make_unique<TCatalogDesc>();
            fresh->Name = row.CatalogName;
            fresh->Catalog = std::move(catalog);
            desc = fresh.get();
            OpenCatalogs.push_back(std::move(fresh));
        }
        if (desc->KeywordText.isEmpty())
            desc->KeywordText = row.Keyword;
        else
            desc->KeywordText += ", " + row.Keyword;
    }

    for (const auto &desc : OpenCatalogs) {
        TIndexedStringList dictionary;
        dictionary.LoadFromFile(desc->Catalog->KeywordFileName());
        dictionary.TextToIds(desc->KeywordText, desc->KeywordIds);
    }

    RefreshTree(true);
    if (Prefs.CloseOnSelect) {
        KeywordPanelMode = 2;
        LayoutKeywordPanel();
    }
}

// ---------------------------------------------------------------------------
// Renaming and deleting keywords

bool TfrmMainNew::RenameKeywordRow(int row, const QByteArray &newKeyword)
{
    if (row < 0 || row >= KeywordModel->Count())
        return false;
    const TKeywordNodeData data = KeywordModel->Row(row);
    if (newKeyword == data.Keyword)
        return false;
    const QString oldText = TextCodec::FromStored(data.Keyword);
    if (newKeyword.trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("The keyword \"%1\" cannot be renamed to an empty text.").arg(oldText), mkError);
        return false;
    }
    if (HasSeparator(newKeyword)) {
        ShowMessageBox(QStringLiteral("A keyword cannot contain \",\" or \";\" or a line break: \"%1\" was not renamed.")
                           .arg(oldText),
                       mkError);
        return false;
    }
    TIndexedStringList dictionary;
    if (dictionary.LoadFromFile(data.KeywordFile)) {
        const int32_t oldId = dictionary.IndexOf(data.Keyword);
        const int32_t newId = dictionary.IndexOf(newKeyword);
        if (oldId < 0) {
            ShowMessageBox(QStringLiteral("The keyword \"%1\" no longer exists in the catalog \"%2\".")
                               .arg(oldText, data.CatalogName),
                           mkError);
            return false;
        }
        if (newId >= 0 && newId != oldId) {
            ShowMessageBox(QStringLiteral("The keyword \"%1\" already exists in the catalog \"%2\".")
                               .arg(TextCodec::FromStored(newKeyword), data.CatalogName),
                           mkError);
            return false;
        }
    }
    // Edits pending in the details panel go into their entry first, under
    // the keyword names they were typed with.
    SaveDetails();
    // A file that cannot be read or saved is reported by the rename itself.
    if (!RenameKeyword(data.KeywordFile, data.Keyword, newKeyword))
        return false;
    KeywordModel->SetKeyword(row, newKeyword);
    // The details panel and the properties dialog show the new name, so that
    // saving them does not bring the old one back.
    ShowDetails();
    return true;
}

void TfrmMainNew::vtKeywordsNewText(int row, const QString &text)
{
    // The edit ends before the message boxes of a refused rename show.
    const QByteArray keyword = TextCodec::ToStored(text);
    QMetaObject::invokeMethod(this, [this, row, keyword] { RenameKeywordRow(row, keyword); }, Qt::QueuedConnection);
}

void TfrmMainNew::mnuEditKeywordClick()
{
    const QList<int> rows = SelectedKeywordRows();
    for (int row : rows) {
        TfrmKeyword dialog(nullptr);
        dialog.btnAbort->setEnabled(rows.size() > 1);
        const int left = x() - 80;
        dialog.move(left < 0 ? 80 : left, y() + 200);
        dialog.setWindowTitle(QStringLiteral(" Edit Keyword"));
        dialog.edtKeyword->setText(TextCodec::FromStored(KeywordModel->Row(row).Keyword));
        const int result = dialog.exec();
        if (result == TfrmKeyword::Abort)
            break;
        if (result == QDialog::Accepted)
            RenameKeywordRow(row, TextCodec::ToStored(dialog.edtKeyword->text()));
    }
}

void TfrmMainNew::btnDelKeywordClick()
{
    const QList<int> rows = SelectedKeywordRows();
    SaveDetails();
    // The keywords of one catalog go in one save of its keyword file: all
    // of them or, when the file cannot be read or saved, none.
    QStringList files;
    for (int row : rows)
        if (!files.contains(KeywordModel->Row(row).KeywordFile))
            files.append(KeywordModel->Row(row).KeywordFile);
    QList<int> deleted;
    for (const QString &file : files) {
        TIndexedStringList dictionary;
        if (!dictionary.LoadFromFile(file)) {
            ShowMessageBox(QStringLiteral("The keyword file %1 cannot be read.").arg(file), mkError);
            continue;
        }
        QList<int> here;
        for (int row : rows) {
            const TKeywordNodeData &data = KeywordModel->Row(row);
            if (data.KeywordFile != file)
                continue;
            const int32_t id = dictionary.IndexOf(data.Keyword);
            if (id < 0) {
                // Gone from its file meanwhile: its row stays, and says so.
                ShowMessageBox(QStringLiteral("The keyword \"%1\" no longer exists in the catalog \"%2\".")
                                   .arg(TextCodec::FromStored(data.Keyword), data.CatalogName),
                               mkError);
                continue;
            }
            dictionary.Delete(id);
            here.append(row);
        }
        QString reason;
        if (here.isEmpty())
            continue;
        if (!dictionary.SaveToFile(file, &reason)) {
            ShowMessageBox(QStringLiteral("The keyword file %1 cannot be saved. %2").arg(file, reason).trimmed(),
                           mkError);
            continue;
        }
        deleted += here;
    }
    std::sort(deleted.begin(), deleted.end());
    for (auto it = deleted.crbegin(); it != deleted.crend(); ++it)
        KeywordModel->RemoveRow(*it);
    // A deleted keyword leaves the details panel and the properties dialog.
    if (!deleted.isEmpty())
        ShowDetails();
}

// Catalog files on disk, the open catalogs, rebuilding the tree from them,
// the catalog drop-down and the keyword list.
#include "MainFrm.h"

#include "Catalog.h"
#include "IndexedStringList.h"
#include "KeywordListModel.h"
#include "app/Preferences.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kCatalogItemHeight = 13;
constexpr int kComboPadding = 5;
constexpr int kComboVisibleItems = 8;
constexpr int kComboStep = 16;

// Catalog (or keyword) files of a folder: exact extension, by name.
QFileInfoList FilesOf(const QString &folder, const QString &pattern, QDir::Filters kinds)
{
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    return dir.entryInfoList({pattern}, kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                                             QDir::CaseSensitive,
                             QDir::Name);
}

} // namespace

// ---------------------------------------------------------------------------
// Catalog files and open catalogs

void TfrmMainNew::FillCatalogList()
{
    CatalogNames.clear();
    m_selectingCatalogs = true;
    lbxCatalogs->clear();
    m_selectingCatalogs = false;

    auto scan = [this](const QString &folder, bool shared) {
        for (const QFileInfo &info : FilesOf(folder, QStringLiteral("*.vmc"), QDir::Files | QDir::Dirs)) {
            const QString fileName = info.fileName();
            if (fileName.startsWith(QLatin1Char('.')))
                continue;
            TCatalogNameItem item;
            item.Name = fileName.chopped(4);
            item.Desc.FileName = folder + fileName;
            item.Desc.Shared = shared;
            CatalogNames.append(item);
            AddCatalogListItem(item.Name);
        }
    };
    if (Prefs.UseShared)
        scan(Prefs.SharedFolder, true);
    scan(Prefs.PrivateFolder, false);
    ShowReadOnlyMarks();
}

int TfrmMainNew::AddCatalogListItem(const QString &name)
{
    int row = 0;
    while (row < lbxCatalogs->count() && TextCodec::CompareText(CatalogItemName(lbxCatalogs->item(row)), name) <= 0)
        ++row;
    auto *item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, name);
    item->setSizeHint(QSize(0, kCatalogItemHeight));
    m_selectingCatalogs = true;
    lbxCatalogs->insertItem(row, item);
    m_selectingCatalogs = false;
    return row;
}

QString TfrmMainNew::CatalogItemName(const QListWidgetItem *item)
{
    const QVariant name = item->data(Qt::UserRole);
    return name.isValid() ? name.toString() : item->text();
}

QString TfrmMainNew::ReadOnlyMark()
{
    return QStringLiteral(" (read-only)");
}

void TfrmMainNew::ShowReadOnlyMarks()
{
    auto readOnly = [this](const QString &name) {
        for (const auto &desc : OpenCatalogs)
            if (TextCodec::SameText(desc->Name, name))
                return desc->Catalog && desc->Catalog->IsReadOnly();
        return false;
    };
    for (int row = 0; row < lbxCatalogs->count(); ++row) {
        QListWidgetItem *item = lbxCatalogs->item(row);
        const QString name = CatalogItemName(item);
        const QString text = readOnly(name) ? name + ReadOnlyMark() : name;
        if (item->text() != text)
            item->setText(text);
    }
    if (OpenCatalogs.size() == 1)
        edtCatalog->setText(OpenCatalogs.front()->Name +
                            (readOnly(OpenCatalogs.front()->Name) ? ReadOnlyMark() : QString()));
    UpdateWindowTitle();
}

int TfrmMainNew::IndexOfCatalogName(const QString &name) const
{
    for (int i = 0; i < CatalogNames.size(); ++i)
        if (TextCodec::SameText(CatalogNames.at(i).Name, name))
            return i;
    return -1;
}

bool TfrmMainNew::IsCatalogOpen(const QString &name) const
{
    for (const auto &desc : OpenCatalogs)
        if (TextCodec::SameText(desc->Name, name))
            return true;
    return false;
}

bool TfrmMainNew::IsCatalogShared(const QString &name) const
{
    const int i = IndexOfCatalogName(name);
    return i >= 0 && CatalogNames.at(i).Desc.Shared;
}

void TfrmMainNew::OpenCatalog(const QString &name, const QByteArray &passphrase)
{
    if (IsCatalogOpen(name))
        return;
    auto catalog = std::make_unique<TCatalog>(name, IsCatalogShared(name), passphrase);
    if (!catalog->Open())
        return;
    // However it comes to be writable (the follow timer, selected again, the
    // first change), the marks go with it, once the change is done.
    catalog->SetOnBecameWritable([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                ShowReadOnlyMarks();
                UpdateCommands();
            },
            Qt::QueuedConnection);
    });
    auto desc = std::make_unique<TCatalogDesc>();
    desc->Name = name;
    desc->Catalog = std::move(catalog);
    OpenCatalogs.push_back(std::move(desc));
}

void TfrmMainNew::CloseCatalog(const QString &name)
{
    for (auto it = OpenCatalogs.begin(); it != OpenCatalogs.end(); ++it) {
        if (!TextCodec::SameText((*it)->Name, name))
            continue;
        SaveDetails();
        // The tree is rebuilt by the caller; until then its nodes of this
        // catalog must not reach the freed object.
        TreeModel->DetachCatalog((*it)->Catalog.get());
        OpenCatalogs.erase(it);
        return;
    }
}

void TfrmMainNew::CloseAllCatalogs()
{
    SaveDetails();
    ClosedCatalogs.clear();
    for (auto &desc : OpenCatalogs) {
        if (!desc->Catalog)
            continue;
        ClosedCatalogs.append(desc->Name);
        TreeModel->DetachCatalog(desc->Catalog.get());
        desc->Catalog.reset();
    }
    OpenCatalogs.clear();
}

void TfrmMainNew::ReopenCatalogs()
{
    for (const QString &name : ClosedCatalogs)
        OpenCatalog(name, QByteArray());
    RefreshTree(FilterActive);
}

void TfrmMainNew::OpenStartCatalog()
{
    Prefs.LastCatalog = Prefs.StartCatalog;
    Prefs.LastCatalogShared = Prefs.StartPublic;
    const QString name = TextCodec::FromStored(Prefs.StartCatalog);
    for (int row = 0; row < lbxCatalogs->count(); ++row) {
        QListWidgetItem *item = lbxCatalogs->item(row);
        if (!TextCodec::SameText(CatalogItemName(item), name))
            continue;
        m_selectingCatalogs = true;
        item->setSelected(true);
        m_selectingCatalogs = false;
        // The listed name: file names differ by case here, and another case
        // would make a new, empty catalog.
        OpenCatalog(CatalogItemName(item), QByteArray());
        RefreshTree(false);
        FillKeywordList();
        return;
    }
}

// ---------------------------------------------------------------------------
// Rebuilding the tree

void TfrmMainNew::TreeAboutToReset()
{
    // Pending edits go into the entry they belong to before its node is gone.
    SaveDetails();
    SelectedData.clear();
    FirstMatch = nullptr;
}

void TfrmMainNew::TreeAboutToLoseNodes(TBookmarkNode *parent, int first, int last)
{
    QList<const TBookmarkNode *> removed;
    for (int row = first; row <= last; ++row) {
        const TBookmarkNode *node = parent ? (size_t(row) < parent->Children.size()
                                                   ? parent->Children[size_t(row)].get()
                                                   : nullptr)
                                           : TreeModel->Root(row);
        if (node)
            removed.append(node);
    }
    auto goes = [&](const TBookmarkNode *node) {
        for (const TBookmarkNode *top : removed)
            if (TreeModel->IsDescendant(node, top))
                return true;
        return false;
    };
    if (FirstMatch && goes(FirstMatch))
        FirstMatch = nullptr;
    if (SelectedData.isEmpty())
        return;
    // Pending edits are saved, and the selection list forgets the nodes,
    // while they still exist.
    for (const TBookmarkNode *top : removed) {
        for (const TBookmarkNode *n = top; n; n = TreeModel->NextNode(n)) {
            if (!TreeModel->IsDescendant(n, top))
                break;
            if (SelectedData.contains(const_cast<TNodeData *>(&n->Data))) {
                SaveDetails();
                SelectedData.clear();
                return;
            }
        }
    }
}

void TfrmMainNew::RefreshTree(bool filter)
{
    SaveDetails();
    // The tree is built from what the catalogs hold now, also where
    // another process has committed since they were read.
    for (const auto &desc : OpenCatalogs) {
        if (!desc->Catalog)
            continue;
        desc->Catalog->FollowCommits();
        desc->ShownFollowCount = desc->Catalog->FollowCount();
    }
    MatchCount = 0;
    FirstMatch = nullptr;
    FilterActive = filter;

    Tree1->setUpdatesEnabled(false);
    const int count = int(OpenCatalogs.size());
    if (count >= 2) {
        edtCatalog->setText(QStringLiteral("<multiple>"));
    } else if (count == 1) {
        edtCatalog->setText(OpenCatalogs.front()->Name);
        Prefs.LastCatalog = TextCodec::ToStored(OpenCatalogs.front()->Name);
        Prefs.LastCatalogShared = OpenCatalogs.front()->Catalog->Shared;
    } else {
        edtCatalog->clear();
        Prefs.LastCatalog.clear();
        Prefs.LastCatalogShared = false;
    }
    ShowReadOnlyMarks();

    // The whole tree is built, filtered included, before the view sees it;
    // the folders to open are opened after.
    QList<TBookmarkTreeModel::TRoot> roots;
    for (const auto &desc : OpenCatalogs)
        roots.append({TextCodec::ToStored(desc->Name), desc->Catalog.get()});
    m_expandWhenBuilt.clear();
    TreeModel->BeginBuild(roots);
    if (FilterActive) {
        // Each entry is tested while its record is read to make its node,
        // so the walk reads no record twice.
        TreeModel->NodeViewed = [this](TBookmarkNode &node, const TCatalog::TRecordView &view) {
            if (node.Data.Catalog && IsEntryKind(node.Data.Kind))
                node.FilterMatch = EntryViewMatches(node.Data, view) ? 1 : 0;
        };
    }
    if (count == 1)
        ExpandNode(TreeModel->Root(0));
    if (FilterActive)
        for (int i = 0; i < TreeModel->RootCount(); ++i)
            WalkFilter(TreeModel->Root(i));
    TreeModel->NodeViewed = nullptr;
    TreeModel->EndBuild();
    for (TBookmarkNode *node : m_expandWhenBuilt) {
        node->ExpandWhenBuilt = false;
        Tree1->expand(TreeModel->IndexOf(node));
    }
    m_expandWhenBuilt.clear();

    if (FilterActive) {
        if (MatchCount == 0)
            lblFound->setText(QStringLiteral("No matches found."));
        else if (MatchCount == 1)
            lblFound->setText(QStringLiteral("1 match found."));
        else
            lblFound->setText(QString::number(MatchCount) + QStringLiteral(" matches found."));
        lblFound->show();
        if (FirstMatch) {
            const QModelIndex index = TreeModel->IndexOf(FirstMatch);
            Tree1->scrollTo(index, QAbstractItemView::EnsureVisible);
            Tree1->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    } else {
        lblFound->hide();
    }
    Tree1->setUpdatesEnabled(true);

    ShowDetails();
    UpdateCommands();
}

void TfrmMainNew::WalkFilter(TBookmarkNode *node)
{
    NodeMatches(node);
    if (!TreeModel->NodeHasChildren(node))
        return;
    TreeModel->LoadChildren(node);
    for (size_t i = 0; i < node->Children.size(); ++i)
        WalkFilter(node->Children[i].get());
}

// ---------------------------------------------------------------------------
// Tree helpers

QList<TBookmarkNode *> TfrmMainNew::SelectedNodes() const
{
    QList<TBookmarkNode *> nodes;
    for (const QModelIndex &index : Tree1->selectionModel()->selectedRows(0))
        if (TBookmarkNode *node = TreeModel->NodeFromIndex(index))
            nodes.append(node);
    return nodes;
}

void TfrmMainNew::SetNodeVisible(TBookmarkNode *node, bool visible)
{
    // The model takes hidden nodes out when the build ends.
    if (TreeModel->Building())
        node->Hidden = !visible;
}

bool TfrmMainNew::IsNodeVisible(TBookmarkNode *node) const
{
    // A node in a hidden folder is out of view with it.
    for (const TBookmarkNode *n = node; n; n = n->Parent)
        if (n->Hidden)
            return false;
    return node != nullptr;
}

void TfrmMainNew::SetVisiblePath(TBookmarkNode *node)
{
    // Above a folder already opened for an earlier match, every folder is.
    for (TBookmarkNode *parent = node ? node->Parent : nullptr; parent && !parent->ExpandWhenBuilt;
         parent = parent->Parent)
        ExpandNode(parent);
}

bool TfrmMainNew::IsNodeExpanded(TBookmarkNode *node) const
{
    const QModelIndex index = TreeModel->IndexOf(node);
    return index.isValid() && Tree1->isExpanded(index);
}

void TfrmMainNew::ExpandNode(TBookmarkNode *node)
{
    if (!node)
        return;
    TreeModel->LoadChildren(node);
    if (!TreeModel->Building()) {
        Tree1->expand(TreeModel->IndexOf(node));
    } else if (!node->ExpandWhenBuilt) {
        node->ExpandWhenBuilt = true;
        m_expandWhenBuilt.push_back(node);
    }
}

void TfrmMainNew::Tree1AfterPaint(QPainter &painter)
{
    if (TreeModel->RootCount() != 0 || OpenCatalogs.size() != 1)
        return;
    const QString notice = QStringLiteral("There are currently no entries in this catalog");
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Tree1->viewport()->palette().base());
    painter.drawText(QPoint(5, 5 + painter.fontMetrics().ascent()), notice);
}

// ---------------------------------------------------------------------------
// The catalog drop-down

void TfrmMainNew::btnComboClick()
{
    ShowDetails();
    if (pnlCombo->isVisible()) {
        lbxCatalogsClick();
        edtCatalog->setFocus();
        return;
    }
    m_selectingCatalogs = true;
    lbxCatalogs->clearSelection();
    for (int row = 0; row < lbxCatalogs->count(); ++row) {
        QListWidgetItem *item = lbxCatalogs->item(row);
        item->setSelected(IsCatalogOpen(CatalogItemName(item)));
    }
    m_selectingCatalogs = false;
    m_catalogSelectionDirty = false;

    const int items = lbxCatalogs->count();
    ComboTargetHeight = (items >= kComboVisibleItems ? kComboVisibleItems : items) * kCatalogItemHeight +
                        kComboPadding;
    pnlCombo->resize(pnlCombo->width(), 0);
    AlignCatalogList();
    pnlCombo->show();
    pnlCombo->raise();
    Timer1->start();
    lbxCatalogs->setFocus();
}

void TfrmMainNew::AlignCatalogList()
{
    // The list sits at the panel's bottom, so it slides down into view while
    // the panel grows.
    const int frame = pnlCombo->frameWidth();
    const int height = std::max(ComboTargetHeight - kComboPadding, 0);
    lbxCatalogs->setGeometry(frame, pnlCombo->height() - frame - height, pnlCombo->width() - 2 * frame, height);
}

void TfrmMainNew::Timer1Timer()
{
    const int height = pnlCombo->height();
    if (height >= ComboTargetHeight) {
        Timer1->stop();
        return;
    }
    pnlCombo->resize(pnlCombo->width(), std::min(height + kComboStep, ComboTargetHeight));
}

void TfrmMainNew::lbxCatalogsClick()
{
    m_catalogSelectionDirty = false;
    Tree1->setUpdatesEnabled(false);

    // The folders open now, to open again after the rebuild (collected
    // before any catalog is closed).
    QStringList names;
    for (int row = 0; row < lbxCatalogs->count(); ++row) {
        const QListWidgetItem *item = lbxCatalogs->item(row);
        if (!item->isSelected() || !IsCatalogOpen(CatalogItemName(item)))
            continue;
        for (int i = 0; i < TreeModel->RootCount(); ++i) {
            TBookmarkNode *root = TreeModel->Root(i);
            const QString caption = TBookmarkTreeModel::Caption(root->Data);
            if (!TextCodec::SameText(caption, CatalogItemName(item)))
                continue;
            if (IsNodeExpanded(root)) {
                names.append(caption);
                CollectExpandedFolders(root, names);
            }
            break;
        }
    }
    QStringList openBefore;
    for (const auto &desc : OpenCatalogs)
        openBefore << desc->Name;
    for (int row = 0; row < lbxCatalogs->count(); ++row) {
        const QListWidgetItem *item = lbxCatalogs->item(row);
        const QString name = CatalogItemName(item);
        if (!item->isSelected()) {
            CloseCatalog(name);
            continue;
        }
        OpenCatalog(name, QByteArray());
        // Selected again: one that was read-only while another had it open
        // is writable once that one has let it go.
        for (const auto &desc : OpenCatalogs)
            if (desc->Catalog && TextCodec::SameText(desc->Name, name) && desc->Catalog->IsReadOnlyWhileInUse())
                desc->Catalog->TryBecomeWritable();
    }

    QStringList openAfter;
    for (const auto &desc : OpenCatalogs)
        openAfter << desc->Name;
    // The same catalogs selected again: the tree is built again as it was,
    // the selection and the open folders kept, without the filter.
    if (!openAfter.isEmpty() && openAfter == openBefore) {
        FilterActive = false;
        RebuildKeepingView();
        Tree1->setUpdatesEnabled(true);
        Tree1->setFocus();
        return;
    }
    RefreshTree(false);
    FillKeywordList();

    int k = 0;
    for (TBookmarkNode *node = TreeModel->FirstNode(); node && k < names.size(); node = TreeModel->NextNode(node)) {
        if (!TextCodec::SameText(TBookmarkTreeModel::Caption(node->Data), names.at(k)))
            continue;
        ExpandNode(node);
        // Paint and timers go on while a large catalog opens up again; input
        // waits, so nothing can rebuild the tree under this walk.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ++k;
    }

    Tree1->setUpdatesEnabled(true);
    Tree1->setFocus();
}

void TfrmMainNew::CollectExpandedFolders(TBookmarkNode *node, QStringList &names)
{
    for (const auto &child : node->Children) {
        if (!IsNodeExpanded(child.get()) || !IsNodeVisible(child.get()))
            continue;
        names.append(TBookmarkTreeModel::Caption(child->Data));
        CollectExpandedFolders(child.get(), names);
    }
}

void TfrmMainNew::ClearForPassphrasePrompt()
{
    // Applying the drop-down's selection holds the tree's painting; the
    // prompt is modal, so the tree paints again now, or the part of the
    // list that the closing uncovers would stay on screen under it.
    pnlCombo->hide();
    Tree1->setUpdatesEnabled(true);
}

void TfrmMainNew::pnlComboExit()
{
    if (QApplication::focusWidget() != btnCombo)
        pnlCombo->hide();
}

void TfrmMainNew::FormDeactivate()
{
    if (QApplication::focusWidget() != btnCombo)
        pnlCombo->hide();
}

void TfrmMainNew::UpdateCatalogListCursor(Qt::KeyboardModifiers modifiers)
{
    lbxCatalogs->viewport()->setCursor((modifiers & Qt::ControlModifier) ? Qt::DragCopyCursor : Qt::ArrowCursor);
    lbxCatalogs->viewport()->update();
}

void TfrmMainNew::lbxCatalogsMouseMove(Qt::KeyboardModifiers modifiers)
{
    UpdateCatalogListCursor(modifiers);
}

void TfrmMainNew::lbxCatalogsKeyDown(Qt::KeyboardModifiers modifiers)
{
    UpdateCatalogListCursor(modifiers);
}

void TfrmMainNew::lbxCatalogsKeyUp(Qt::KeyboardModifiers modifiers)
{
    UpdateCatalogListCursor(modifiers);
}

// ---------------------------------------------------------------------------
// The keyword list

void TfrmMainNew::FillKeywordList()
{
    const bool all = cbAllCatalogs->isChecked();
    vtKeywords->setColumnHidden(1, !(OpenCatalogs.size() >= 2 || all));
    KeywordModel->BeginUpdate();
    KeywordModel->Clear();
    // The catalog column is as wide as its names; the keywords take the rest.
    vtKeywords->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    vtKeywords->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    if (all) {
        for (const QString &folder : {Prefs.SharedFolder, Prefs.PrivateFolder})
            for (const QFileInfo &info : FilesOf(folder, QStringLiteral("*.vmk"), QDir::Files))
                AddKeywordFile(info.filePath());
    } else {
        for (const auto &desc : OpenCatalogs)
            if (desc->Catalog)
                AddKeywordFile(desc->Catalog->KeywordFileName());
    }
    KeywordModel->Sort();
    KeywordModel->EndUpdate();
    // An open panel widens for new texts (the other catalogs' names).
    if (KeywordPanelMode == 1) {
        KeywordPanelFit = std::max(int(KeywordPanelFit), KeywordPanelFitWidth());
        PlaceKeywordPanel();
    }
}

void TfrmMainNew::AddKeywordFile(const QString &path)
{
    TIndexedStringList keywords;
    keywords.LoadFromFile(path);
    const QString catalogName = QFileInfo(path).completeBaseName();
    for (int32_t id = 0; id < keywords.count(); ++id) {
        const QByteArray keyword = keywords.Get(id);
        if (!keyword.isEmpty())
            KeywordModel->Add({keyword, catalogName, path});
    }
}

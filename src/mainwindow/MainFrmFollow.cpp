// Following what another process commits into a catalog this window has
// open (read-only: the writer holds the writer's lock). The catalog reads
// its new index before anything else is read from it (TCatalog's
// FollowCommits; a read that meets a block given up by the commit does so at
// once), and the tree, built from the old state, is built again keeping
// what the user sees: the open folders, the selection, the focused node and
// the scroll position, as far as those entries still exist. A light timer
// looks at the open catalogs' index files; every rebuild of the tree looks
// first as well. The same timer makes a catalog that was read-only because
// another process had it open writable once that process has let it go.
#include "MainFrm.h"

#include "Catalog.h"
#include "KeywordListModel.h"
#include "app/WorkProgress.h"
#include "dialogs/PropertiesFrm.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace {

// How often the open catalogs' index files are looked at (a stat each).
constexpr int kFollowMs = 500;

// Where a node is: its root, then the ids of the folders down to it and its
// own. Ids stay with their entries across commits.
struct TNodePath
{
    int Root = -1;
    QList<int32_t> Ids;
};

TNodePath PathOf(const TBookmarkNode *node)
{
    TNodePath path;
    for (; node && node->Parent; node = node->Parent)
        path.Ids.prepend(node->Data.Id);
    if (node)
        path.Root = node->Row;
    return path;
}

// The node at that path in the tree as built now, loading folders on the
// way; null when an entry of it has gone.
TBookmarkNode *NodeAt(TBookmarkTreeModel &model, const TNodePath &path)
{
    TBookmarkNode *node = model.Root(path.Root);
    for (const int32_t id : path.Ids) {
        if (!node)
            return nullptr;
        model.LoadChildren(node);
        TBookmarkNode *found = nullptr;
        for (const auto &child : node->Children)
            if (child->Data.Id == id && !child->Hidden)
                found = child.get();
        node = found;
    }
    return node;
}

} // namespace

void TfrmMainNew::StartFollowingCommits()
{
    FollowTimer = new QTimer(this);
    FollowTimer->setInterval(kFollowMs);
    connect(FollowTimer, &QTimer::timeout, this, [this] { FollowCatalogCommits(); });
    FollowTimer->start();
}

bool TfrmMainNew::CanRebuildNow() const
{
    if (m_destroying || QApplication::activeModalWidget() || TWorkProgress::Running())
        return false;
    // Nothing the user is in the middle of: a click or a drag, a caption or
    // keyword being edited, unsaved edits of the details panel or of the
    // properties dialog (a rebuild saves or refills them). The focus on the
    // tree or the keyword list itself is no edit: the rebuild keeps the
    // current entry and the selection.
    if (QApplication::mouseButtons() != Qt::NoButton || Tree1->IsEditing() || DetailsModified)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    auto editorIn = [focus](const QWidget *view) { return focus != view && view->isAncestorOf(focus); };
    if (focus && (editorIn(Tree1) || editorIn(vtKeywords)))
        return false;
    if (frmProperties && frmProperties->isVisible() && frmProperties->Modified)
        return false;
    for (const auto &desc : OpenCatalogs)
        if (desc->Catalog && desc->Catalog->InUpdate())
            return false;
    return true;
}

void TfrmMainNew::FollowCatalogCommits()
{
    if (!CanRebuildNow())
        return;
    bool behind = false;
    bool writable = false;
    for (const auto &desc : OpenCatalogs) {
        if (!desc->Catalog)
            continue;
        // Read-only only while another had it open: writable once that one
        // has let it go (what it committed last is taken in as a commit).
        if (desc->Catalog->IsReadOnlyWhileInUse())
            writable = desc->Catalog->TryBecomeWritable() || writable;
        desc->Catalog->FollowCommits();
        behind = behind || desc->Catalog->FollowCount() != desc->ShownFollowCount;
    }
    if (behind)
        RebuildKeepingView();
    else if (writable)
        ShowReadOnlyMarks();
    if (writable)
        UpdateCommands();
}

void TfrmMainNew::FollowSoon()
{
    // A read that met a block given up by a commit has taken the commit in
    // already: the tree follows as soon as this event is done.
    for (const auto &desc : OpenCatalogs)
        if (desc->Catalog && desc->Catalog->FollowCount() != desc->ShownFollowCount) {
            QMetaObject::invokeMethod(this, [this] { FollowCatalogCommits(); }, Qt::QueuedConnection);
            return;
        }
}

void TfrmMainNew::RebuildKeepingView()
{
    QList<TNodePath> expanded;
    for (TBookmarkNode *node = TreeModel->FirstNode(); node; node = TreeModel->NextNode(node))
        if (IsNodeExpanded(node))
            expanded.append(PathOf(node));
    QList<TNodePath> selected;
    for (TBookmarkNode *node : SelectedNodesInTreeOrder())
        selected.append(PathOf(node));
    const TNodePath current = PathOf(TreeModel->NodeFromIndex(Tree1->currentIndex()));
    const int scroll = Tree1->verticalScrollBar()->value();
    QList<QPair<QByteArray, QString>> pickedKeywords;
    for (const QModelIndex &index : vtKeywords->selectionModel()->selectedRows(0))
        pickedKeywords.append({KeywordModel->Row(index.row()).Keyword, KeywordModel->Row(index.row()).KeywordFile});

    Tree1->setUpdatesEnabled(false);
    RefreshTree(FilterActive);
    // Parents come before their children in tree order: each folder opens
    // inside one opened already.
    for (const TNodePath &path : std::as_const(expanded))
        if (TBookmarkNode *node = NodeAt(*TreeModel, path))
            ExpandNode(node);
    QItemSelection selection;
    for (const TNodePath &path : std::as_const(selected))
        if (TBookmarkNode *node = NodeAt(*TreeModel, path)) {
            const QModelIndex index = TreeModel->IndexOf(node);
            selection.select(index, index);
        }
    if (TBookmarkNode *node = current.Root >= 0 ? NodeAt(*TreeModel, current) : nullptr)
        Tree1->selectionModel()->setCurrentIndex(TreeModel->IndexOf(node), QItemSelectionModel::NoUpdate);
    if (!selected.isEmpty())
        Tree1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree1->verticalScrollBar()->setValue(scroll);
    Tree1->setUpdatesEnabled(true);

    // New keywords came with the commit; the rows picked stay picked.
    FillKeywordList();
    QItemSelection rows;
    for (int row = 0; row < KeywordModel->Count(); ++row)
        if (pickedKeywords.contains({KeywordModel->Row(row).Keyword, KeywordModel->Row(row).KeywordFile}))
            rows.select(KeywordModel->index(row, 0), KeywordModel->index(row, KeywordModel->columnCount() - 1));
    vtKeywords->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    ShowDetails();
    UpdateCommands();
}

// Cut, copy and paste of tree nodes, drags over and drops onto the tree, and
// foreign data (web addresses, files, text) turned into entries. Every node
// that moves or is copied is moved or copied in the catalogs first; the tree
// then reads the touched folders again.
#include "MainFrm.h"

#include "Catalog.h"
#include "CatalogBatches.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTreeView>

#include <algorithm>

namespace {

// The nodes in tree order, without those that lie inside another of them.
QList<TBookmarkNode *> Topmost(const QList<TBookmarkNode *> &nodes)
{
    QList<TBookmarkNode *> result;
    for (TBookmarkNode *node : TfrmMainNew::InTreeOrder(nodes)) {
        bool inside = false;
        for (const TBookmarkNode *n = node->Parent; n && !inside; n = n->Parent)
            inside = nodes.contains(const_cast<TBookmarkNode *>(n));
        if (!inside)
            result.append(node);
    }
    return result;
}

// The folder a drop or paste lands in.
struct TDropTarget
{
    TBookmarkNode *Node = nullptr;
    TCatalog *Catalog = nullptr;
    int32_t Id = 0;
};

uint32_t NextCutSerial()
{
    static uint32_t serial = 0;
    if (++serial == 0)
        serial = 1;
    return serial;
}

// The name line of a .desktop file: the name a program gives itself.
QString DesktopEntryName(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    bool inEntry = false;
    const QList<QByteArray> lines = in.read(256 * 1024).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.startsWith("Name="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return QString();
}

// Appends the record of id with everything below it, depth first; false
// when a record cannot be read or the tree is deeper than an entry tree
// carries.
bool AppendEntryTree(TCatalog &catalog, int32_t id, const QByteArray *name, int depth,
                     QList<TEntryTreeRecord> &records)
{
    const bool folder = id == 0 || IsFolderKind(catalog.GetRecType(id));
    TGroup group;
    TUrl url;
    TBaseRec *base = folder ? static_cast<TBaseRec *>(&group) : &url;
    if (folder ? !catalog.ReadGroup(id, group) : !catalog.ReadUrl(id, url))
        return false;
    TEntryTreeRecord record;
    record.Folder = folder;
    record.Name = name ? *name : base->Name;
    record.Url = url.Url;
    record.Description = base->Description;
    catalog.GetKeywordText(base->KeywordIds, record.Keywords);
    record.Rating = base->Rating;
    record.OpenWith = base->OpenWith;
    const qsizetype at = records.size();
    records.append(record);
    if (!folder || group.Children.count() == 0)
        return true;
    if (depth >= EntryTree::kMaxDepth)
        return false;
    for (int32_t i = 0; i < group.Children.count(); ++i) {
        if (!AppendEntryTree(catalog, group.Children.Get(i), nullptr, depth + 1, records))
            return false;
        ++records[at].ChildCount;
    }
    return true;
}

// The tree's drag and clipboard data. The entry tree for other windows is
// read from the catalogs only when asked for (a paste or drop in another
// process); within this process the stream serves.
class TTreeMimeData : public QMimeData
{
public:
    TTreeMimeData(TfrmMainNew *window, const QList<TNodeStreamRecord> &nodes) : Window(window), Nodes(nodes) {}

    bool hasFormat(const QString &mimeType) const override
    {
        return mimeType == CF_ENTRYTREE || QMimeData::hasFormat(mimeType);
    }
    QStringList formats() const override { return QMimeData::formats() << CF_ENTRYTREE; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != CF_ENTRYTREE)
            return QMimeData::retrieveData(mimeType, type);
        if (!Made) {
            Made = true;
            if (Window)
                Tree = Window->EntryTreeData(Nodes);
        }
        return Tree;
    }

private:
    QPointer<TfrmMainNew> Window;
    QList<TNodeStreamRecord> Nodes;
    mutable bool Made = false;
    mutable QByteArray Tree;
};

// Another window's nodes (another process's stream, its entry tree): the
// entry tree is added as data; single entries without one travel by their
// addresses (false: foreign data); folders without one are refused with a
// message, never made into bookmarks. False for data without either.
bool InsertOtherWindowsNodes(TfrmMainNew &form, const QMimeData *data, TBookmarkNode *target)
{
    QList<TEntryTreeRecord> records;
    if (data->hasFormat(CF_ENTRYTREE) && EntryTree::Read(data->data(CF_ENTRYTREE), records) && !records.isEmpty()) {
        form.AddEntryTree(records, target);
        return true;
    }
    if (data->hasFormat(CF_VIRTUALTREE)) {
        TNodeStream stream;
        bool entriesOnly = NodeStream::ReadForeign(data->data(CF_VIRTUALTREE), stream) && !stream.Nodes.isEmpty();
        for (const TNodeStreamRecord &node : stream.Nodes)
            entriesOnly = entriesOnly && node.Id != 0 && IsEntryKind(node.Kind);
        if (entriesOnly)
            return false;
    } else if (!data->hasFormat(CF_ENTRYTREE)) {
        return false;
    }
    ShowMessageBox(QStringLiteral("The entries copied in another window cannot be pasted here."), mkError);
    return true;
}

} // namespace

QList<TCatalog *> TfrmMainNew::OpenCatalogObjects() const
{
    QList<TCatalog *> catalogs;
    for (const auto &desc : OpenCatalogs)
        catalogs.append(desc->Catalog.get());
    return catalogs;
}

QList<TBookmarkNode *> TfrmMainNew::TopmostSelectedNodes()
{
    return Topmost(SelectedNodes());
}

// ---------------------------------------------------------------------------
// The tree's own data

QMimeData *TfrmMainNew::NodesMimeData(const QList<TBookmarkNode *> &nodes, bool cut)
{
    TNodeStream stream;
    stream.CutSerial = cut ? NextCutSerial() : 0;
    QList<TClipboardEntry> entries;
    for (TBookmarkNode *node : Topmost(nodes)) {
        TNodeStreamRecord record;
        record.Id = node->Data.Id;
        record.Kind = node->Data.Kind;
        record.CatalogHandle = NodeStream::CatalogHandle(node->Data.Catalog);
        record.Name = node->Data.Name;
        record.IconExt = node->Data.IconExt;
        record.ParentId = node->Parent ? node->Parent->Data.Id : 0;
        stream.Nodes.append(record);
        // Other programs get each entry's address: they cannot read the
        // stream.
        TClipboardEntry entry{TBookmarkTreeModel::Caption(node->Data), QString()};
        TUrl url;
        if (IsEntryKind(node->Data.Kind) && node->Data.Catalog && node->Data.Catalog->ReadUrl(node->Data.Id, url))
            entry.Url = TextCodec::FromStored(url.Url);
        entries.append(entry);
    }
    auto *data = new TTreeMimeData(this, stream.Nodes);
    PutForeignFormats(data, entries);
    data->setData(CF_VIRTUALTREE, NodeStream::Write(stream));
    return data;
}

QByteArray TfrmMainNew::EntryTreeData(const QList<TNodeStreamRecord> &nodes)
{
    const QList<TCatalog *> open = OpenCatalogObjects();
    QList<TEntryTreeRecord> records;
    for (const TNodeStreamRecord &node : nodes) {
        TCatalog *catalog = NodeStream::ResolveCatalog(node.CatalogHandle, open);
        // A catalog root goes as a folder named after its catalog.
        if (!catalog || !AppendEntryTree(*catalog, node.Id, node.Id == 0 ? &node.Name : nullptr, 0, records))
            return QByteArray();
    }
    return EntryTree::Write(records);
}

void TfrmMainNew::CopyNodes()
{
    const QList<TBookmarkNode *> nodes = SelectedNodes();
    if (nodes.isEmpty())
        return;
    PendingCut = 0;
    QGuiApplication::clipboard()->setMimeData(NodesMimeData(nodes, false));
    UpdateCommands();
}

void TfrmMainNew::CutNodes()
{
    const QList<TBookmarkNode *> nodes = SelectedNodes();
    // A catalog root is never cut (its catalog cannot leave).
    if (nodes.isEmpty() || SelectionHasCatalogRoot())
        return;
    QMimeData *data = NodesMimeData(nodes, true);
    TNodeStream stream;
    NodeStream::Read(data->data(CF_VIRTUALTREE), stream);
    PendingCut = stream.CutSerial;
    QGuiApplication::clipboard()->setMimeData(data);
    UpdateCommands();
}

bool TfrmMainNew::Tree1NodeMoving(const TNodeStreamRecord &node, TCatalog *source, TCatalog *target,
                                  int32_t targetId)
{
    if (source == target)
        return source->MoveItem(node.Id, node.ParentId, targetId);
    // Into the other catalog first; the source gives the entry up only once
    // the copy is complete there.
    if (!Tree1NodeCopying(node, source, target, targetId))
        return false;
    return source->DeleteChild(node.ParentId, node.Id);
}

bool TfrmMainNew::Tree1NodeCopying(const TNodeStreamRecord &node, TCatalog *source, TCatalog *target,
                                   int32_t targetId)
{
    if (source->CopyItem(node.Id, targetId, target) < 0)
        return false;
    return target->SaveIndex();
}

// Carries out the tree's data onto a target node: each node moved or copied
// in the catalogs, in order, stopping at the first the catalogs refuse; then
// the tree follows the catalogs. Returns the folder node the data went
// into (the target, or an entry target's folder).
static TBookmarkNode *DropStream(TfrmMainNew &form, const TNodeStream &stream, TBookmarkNode *targetNode, bool move)
{
    TDropTarget target;
    // An entry cannot hold entries: its folder takes them.
    target.Node = targetNode && !IsFolderKind(targetNode->Data.Kind) ? targetNode->Parent : targetNode;
    if (!targetNode)
        target.Node = form.TreeModel->Root(0);
    if (!target.Node || !target.Node->Data.Catalog)
        return nullptr;
    target.Catalog = target.Node->Data.Catalog;
    target.Id = target.Node->Data.Id;

    // The folder's own children are read (in the order an opened folder
    // shows them) before anything lands there, so that what lands follows
    // them.
    form.TreeModel->LoadChildren(target.Node);

    // Every node in one change of each catalog: all of them or none. The
    // target joins first, so it commits before the catalogs that give
    // entries up (a failure between leaves them in both, never in neither).
    const QList<TCatalog *> open = form.OpenCatalogObjects();
    QList<QPair<TCatalog *, const TNodeStreamRecord *>> moved;
    TCatalogBatches batches;
    batches.Join(target.Catalog);
    bool ok = true;
    for (const TNodeStreamRecord &node : stream.Nodes) {
        TCatalog *source = NodeStream::ResolveCatalog(node.CatalogHandle, open);
        if (!source)
            continue;
        // Data that no longer describes the catalog (the entry was moved or
        // deleted since) is left out.
        if (node.Id != 0) {
            TGroup parent;
            if (!source->ReadGroup(node.ParentId, parent) || parent.Children.IndexOf(node.Id) < 0)
                continue;
        }
        const bool moving = move && node.Id != 0; // a catalog's root folder is only ever copied
        if (moving)
            batches.Join(source);
        ok = moving ? form.Tree1NodeMoving(node, source, target.Catalog, target.Id)
                    : form.Tree1NodeCopying(node, source, target.Catalog, target.Id);
        if (!ok)
            break;
        if (moving)
            moved.append({source, &node});
    }
    batches.Commit(ok);

    // Moved nodes leave their folders in the tree, as far as their catalogs
    // let them go; what landed in the target follows its children, unsorted
    // until the level is sorted again.
    QList<TBookmarkNode *> gone;
    for (TBookmarkNode *n = form.TreeModel->FirstNode(); n; n = form.TreeModel->NextNode(n)) {
        if (!n->Parent)
            continue;
        for (const auto &item : moved)
            if (batches.Committed(item.first) && n->Data.Catalog == item.first && n->Data.Id == item.second->Id &&
                n->Parent->Data.Catalog == item.first && n->Parent->Data.Id == item.second->ParentId)
                gone.append(n);
    }
    form.Tree1->selectionModel()->clearSelection();
    for (TBookmarkNode *n : gone)
        form.TreeModel->RemoveNode(n);
    form.TreeModel->AppendNewChildren(target.Node);
    form.TreeModel->NodeChanged(target.Node);
    form.Tree1->selectionModel()->setCurrentIndex(form.TreeModel->IndexOf(target.Node),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.FillKeywordList();
    return target.Node;
}

// The folder node that data for `node` goes into.
static TBookmarkNode *FolderFor(TfrmMainNew &form, TBookmarkNode *node)
{
    if (!node)
        return form.TreeModel->Root(0);
    return IsFolderKind(node->Data.Kind) ? node : node->Parent;
}

void TfrmMainNew::PasteNodes()
{
    QWidget *focus = QApplication::focusWidget();
    if ((focus != Tree1 && focus != vtKeywords) || Tree1->IsEditing())
        return;
    TBookmarkNode *focused = FirstSelectedNode();
    if (!focused && OpenCatalogs.size() != 1)
        return;
    if (focused)
        Tree1->selectionModel()->setCurrentIndex(TreeModel->IndexOf(focused), QItemSelectionModel::NoUpdate);

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Reading the folder again frees an entry target's node.
    TBookmarkNode *folder = FolderFor(*this, focused);
    TNodeStream stream;
    if (data->hasFormat(CF_VIRTUALTREE) && NodeStream::Read(data->data(CF_VIRTUALTREE), stream)) {
        const bool move = stream.CutSerial != 0 && stream.CutSerial == PendingCut;
        if (move)
            PendingCut = 0;
        DropStream(*this, stream, focused, move);
    } else if (!InsertOtherWindowsNodes(*this, data, focused)) {
        InsertDataObject(data, focused);
    }
    ExpandNode(folder);
}

// ---------------------------------------------------------------------------
// Dragging and dropping

Qt::DropAction TfrmMainNew::Tree1DragOver(bool fromTree, Qt::KeyboardModifiers shift, Qt::DropActions allowed,
                                          TBookmarkNode *target, bool &accept)
{
    Qt::DropAction effect;
    if (fromTree) {
        if (shift & Qt::ControlModifier)
            effect = Qt::CopyAction;
        else if (SelectionHasCatalogRoot())
            effect = Qt::IgnoreAction;
        else
            effect = Qt::MoveAction;
    } else if (allowed & Qt::CopyAction) {
        effect = Qt::CopyAction;
    } else if (allowed & Qt::MoveAction) {
        effect = Qt::MoveAction;
    } else {
        effect = Qt::LinkAction;
    }
    accept = target && IsFolderKind(target->Data.Kind) && effect != Qt::IgnoreAction;
    // A folder is never moved into itself or below itself.
    if (accept && fromTree && effect == Qt::MoveAction)
        for (const TBookmarkNode *node : SelectedNodes())
            if (TreeModel->IsDescendant(target, node))
                accept = false;
    return effect;
}

Qt::DropAction TfrmMainNew::Tree1DragDrop(const QMimeData *data, bool fromTree, Qt::KeyboardModifiers shift,
                                          Qt::DropActions allowed, TBookmarkNode *target)
{
    if (!data)
        return Qt::IgnoreAction;
    if (!target && OpenCatalogs.size() != 1)
        return Qt::IgnoreAction;
    bool accept = false;
    Qt::DropAction effect = Tree1DragOver(fromTree, shift, allowed, target, accept);
    if (!fromTree)
        effect = (allowed & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction;
    if (effect == Qt::IgnoreAction)
        return effect;

    TBookmarkNode *folder = FolderFor(*this, target);
    TNodeStream stream;
    if (data->hasFormat(CF_VIRTUALTREE) && NodeStream::Read(data->data(CF_VIRTUALTREE), stream))
        DropStream(*this, stream, target, effect == Qt::MoveAction);
    else if (!InsertOtherWindowsNodes(*this, data, target))
        InsertDataObject(data, target);
    if (Prefs.ExpandOnDrop && target)
        ExpandNode(folder);
    return effect;
}

// ---------------------------------------------------------------------------
// Foreign data

void TfrmMainNew::GetFileDisplayName(const QString &file, QString &name)
{
    name = QFileInfo(file).fileName();
    // What stands for a program's product name here: the name its desktop
    // entry gives.
    if (file.endsWith(QLatin1String(".desktop"))) {
        const QString product = DesktopEntryName(file);
        if (!product.isEmpty())
            name = product;
    }
}

void TfrmMainNew::InsertDataObject(const QMimeData *data, TBookmarkNode *target)
{
    const QList<TForeignEntry> entries = ForeignEntries(data, [this](const QString &file) {
        QString name;
        GetFileDisplayName(file, name);
        return name;
    });
    // All of them or none, in one change of the catalog.
    AddNodes(entries, target);
}

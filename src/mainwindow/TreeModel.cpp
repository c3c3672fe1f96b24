/*
 * Presents the open catalogs as a lazily loaded tree for a Qt view. Each root stands for one
 * catalog, and a folder's children are read from its catalog only when the view fetches them or a
 * caller loads them. Each node owns its children in a vector: the first ListedCount of them are
 * the rows the model reports, and any hidden children follow and are never rows. Loading,
 * appending, removing and sorting renumber Row so that it matches each node's slot, which IndexOf,
 * NextNode and RemoveNode rely on. Nodes come from a pool, icons are cached per extension and per
 * program, and drags, drops, edits and extra painting go to callbacks set by the owner.
 */
#include "TreeModel.h"

#include "Catalog.h"
#include "MainFrm.h"
#include "CommandLine.h"
#include "app/GradientPanel.h"
#include "app/Preferences.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <memory>

namespace {

// Icons of the tree, each made once: the three images of the window's own
// list (folder, web bookmark, catalog), the icon per file extension, the icon
// per program path.
namespace Icons {

// One icon provider shared by every lookup below, built on first use.
const QFileIconProvider &Provider()
{
    static const QFileIconProvider provider;
    return provider;
}

// The theme's icon of that name, or the style's standard pixmap when the icon theme has none by
// that name.
QIcon ThemeOr(const QString &name, QStyle::StandardPixmap fallback)
{
    const QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

const QIcon &Folder()
{
    static const QIcon icon = Provider().icon(QFileIconProvider::Folder);
    return icon;
}

const QIcon &Bookmark()
{
    static const QIcon icon = ThemeOr(QStringLiteral("text-html"), QStyle::SP_FileLinkIcon);
    return icon;
}

const QIcon &Catalog()
{
    static const QIcon icon = ThemeOr(QStringLiteral("bookmarks-organize"), QStyle::SP_DirHomeIcon);
    return icon;
}

const QIcon &ProgramsFolder()
{
    static const QIcon icon = ThemeOr(QStringLiteral("applications-other"), QStyle::SP_DirIcon);
    return icon;
}

// Cached by the lower-case extension, so ".PDF" and ".pdf" share one entry. The MIME type is
// matched on the made-up name "file" plus the extension (".pdf" gives "file.pdf"), by extension
// only, so no file is read. The fallbacks are the type's icon name, then its generic icon name,
// then the provider's plain file icon.
QIcon ForExtension(const QByteArray &ext)
{
    static QHash<QByteArray, QIcon> cache;
    const QByteArray key = ext.toLower();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();
    static const QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QStringLiteral("file") + TextCodec::FromStored(key), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = Provider().icon(QFileIconProvider::File);
    cache.insert(key, icon);
    return icon;
}

// Cached per path, the empty path included, which always yields the generic executable icon. The
// order is: the theme icon named after the file, then the provider's icon for a file that exists,
// then the generic one.
QIcon ForProgram(const QString &path)
{
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return found.value();
    QIcon icon;
    const QFileInfo info(path);
    // The desktop's icon of a program is named after it in the icon theme.
    if (!path.isEmpty())
        icon = QIcon::fromTheme(info.fileName());
    if (icon.isNull() && !path.isEmpty() && info.exists())
        icon = Provider().icon(info);
    if (icon.isNull())
        icon = ThemeOr(QStringLiteral("application-x-executable"), QStyle::SP_FileIcon);
    cache.insert(path, icon);
    return icon;
}

// The program an entry without icon extension starts: its whole target, or
// the target's first word, when that is an executable file (programs on
// this system have no extension). Empty for anything else, a folder
// included. Each target is looked up once.
QString ProgramTarget(const QString &target)
{
    static QHash<QString, QString> cache;
    const auto found = cache.constFind(target);
    if (found != cache.constEnd())
        return found.value();
    const auto executable = [](const QString &path) {
        const QFileInfo info(path);
        return !path.isEmpty() && info.isFile() && info.isExecutable();
    };
    // The cache is keyed by the untrimmed target. For example, "/usr/bin/gimp -n" is not a file,
    // so its first word "/usr/bin/gimp" is checked next. A program path that contains a space is
    // found only as the whole target.
    const QString whole = target.trimmed();
    QString program;
    if (executable(whole))
        program = whole;
    else if (const QString first = whole.section(QLatin1Char(' '), 0, 0); executable(first))
        program = first;
    cache.insert(target, program);
    return program;
}

} // namespace Icons

// The letters a-z in upper case; every other character as it is.
QChar FoldAscii(QChar c)
{
    // Subtracting 32 turns 'a' (97) into 'A' (65). Accented and other letters outside a-z are left
    // unchanged, so the incremental search matches them only in the same case.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

} // namespace

// ---------------------------------------------------------------------------
// TBookmarkNode's pool

namespace {

// Fixed-size slots carved from blocks of 1,024, handed out and taken back
// through a free list; the blocks live as long as the program.
class TNodePool
{
public:
    // All slots share one Stride. Grow sets it from the size it is given, and operator new passes
    // only sizeof(TBookmarkNode), so every call sees the same size.
    void *Take(std::size_t size)
    {
        if (!Free)
            Grow(size);
        FreeSlot *slot = Free;
        Free = slot->Next;
        // Live counts the slots handed out and not yet given back; Give relies on it to know when
        // the pool is empty.
        ++Live;
        return slot;
    }
    // A slot given back goes to the head of the free list, so the next Take reuses the slot freed
    // most recently.
    void Give(void *slot)
    {
        Push(slot);
        // Once every node is back (a tree was freed whole), the next tree
        // is handed slots in address order again, so its nodes lie in the
        // order they are made.
        if (--Live == 0)
            Rethread();
    }

private:
    struct FreeSlot
    {
        FreeSlot *Next;
    };
    void Push(void *slot)
    {
        auto *freed = static_cast<FreeSlot *>(slot);
        freed->Next = Free;
        Free = freed;
    }
    // Rebuilds the free list from every block while discarding the old list. This is only called
    // when Live is zero, so no slot in use is threaded in. Walking the blocks backwards and each
    // block's slots from last to first leaves slot 0 of the first block on top.
    void Rethread()
    {
        Free = nullptr;
        for (auto block = Blocks.rbegin(); block != Blocks.rend(); ++block)
            for (std::size_t i = kSlots; i-- > 0;)
                Push(block->get() + i * Stride);
    }

    // The stride is the size rounded up to max_align_t's alignment. For example, a size of 72 with
    // an alignment of 16 gives (72 + 15) / 16 * 16 = 80.
    void Grow(std::size_t size)
    {
        constexpr std::size_t kAlign = alignof(std::max_align_t);
        Stride = (size + kAlign - 1) / kAlign * kAlign;
        Blocks.push_back(std::make_unique<std::byte[]>(Stride * kSlots));
        std::byte *base = Blocks.back().get();
        // Threaded so that the first slot is handed out first.
        for (std::size_t i = kSlots; i-- > 0;)
            Push(base + i * Stride);
    }

    // Slots per block; each block holds Stride * kSlots bytes.
    static constexpr std::size_t kSlots = 1024;
    std::size_t Stride = 0;
    std::size_t Live = 0;
    FreeSlot *Free = nullptr;
    std::vector<std::unique_ptr<std::byte[]>> Blocks;
};

// The address sanitizer sees each node freed on its own, so it catches a
// node used after it was freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooledNodes = false;
#else
constexpr bool kPooledNodes = true;
#endif

TNodePool &NodePool()
{
    // Never destroyed: a node freed late in the program's exit still has
    // its pool.
    static TNodePool *const pool = new TNodePool;
    return *pool;
}

} // namespace

// A type of any other size, such as a class derived from TBookmarkNode, is sent to the global
// heap, so every pool slot holds exactly one TBookmarkNode.
void *TBookmarkNode::operator new(std::size_t size)
{
    if (!kPooledNodes || size != sizeof(TBookmarkNode))
        return ::operator new(size);
    return NodePool().Take(size);
}

// Sized delete receives the same size that new did, so each pointer goes back to where it came
// from: the pool or the global heap.
void TBookmarkNode::operator delete(void *node, std::size_t size) noexcept
{
    if (!node)
        return;
    if (!kPooledNodes || size != sizeof(TBookmarkNode))
        ::operator delete(node);
    else
        NodePool().Give(node);
}

// ---------------------------------------------------------------------------
// TBookmarkTreeModel

TBookmarkTreeModel::TBookmarkTreeModel(TBaseRec &scratch, QObject *parent)
    : QAbstractItemModel(parent), Scratch(scratch)
{
}

// The Roots' unique_ptrs free the whole tree, and each node goes back through TBookmarkNode's
// operator delete.
TBookmarkTreeModel::~TBookmarkTreeModel() = default;

// A tree of roots only; their children are loaded later, when fetched.
void TBookmarkTreeModel::SetRoots(const QList<TRoot> &roots)
{
    BeginBuild(roots);
    EndBuild();
}

// Opens a model reset that only EndBuild closes. Between the two calls, callers may load children:
// m_building makes LoadChildren skip its row signals, since the reset covers them. Each root's
// CatalogIndex is its position in the list, and its Row matches.
void TBookmarkTreeModel::BeginBuild(const QList<TRoot> &roots)
{
    beginResetModel();
    m_building = true;
    Roots.clear();
    for (int i = 0; i < roots.size(); ++i) {
        auto node = std::make_unique<TBookmarkNode>();
        node->Data.Catalog = roots.at(i).Catalog;
        node->Data.CatalogIndex = i;
        node->Data.Id = 0;
        node->Data.Kind = 1;
        node->Data.Name = roots.at(i).Name;
        node->Row = i;
        Roots.push_back(std::move(node));
    }
}

// Hidden children are moved behind the listed ones before the view sees the end of the reset.
void TBookmarkTreeModel::EndBuild()
{
    for (const auto &root : Roots)
        ApplyHidden(*root);
    m_building = false;
    endResetModel();
}

// Moves the hidden children behind the listed ones, keeping the order of
// each part, all the way down.
void TBookmarkTreeModel::ApplyHidden(TBookmarkNode &node)
{
    auto &list = node.Children;
    // stable_partition keeps the order within the listed part and within the hidden part.
    const auto firstHidden = std::stable_partition(
        list.begin(), list.end(), [](const std::unique_ptr<TBookmarkNode> &child) { return !child->Hidden; });
    node.ListedCount = int(firstHidden - list.begin());
    Renumber(&node);
    // Recursion goes only into loaded, listed children. A hidden child's subtree is never a row,
    // so its order does not matter to the view.
    for (const auto &child : list)
        if (!child->Hidden && child->ChildrenLoaded)
            ApplyHidden(*child);
}

void TBookmarkTreeModel::Clear()
{
    SetRoots({});
}

TBookmarkNode *TBookmarkTreeModel::Root(int i) const
{
    return (i >= 0 && i < RootCount()) ? Roots[size_t(i)].get() : nullptr;
}

TBookmarkNode *TBookmarkTreeModel::NodeFromIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TBookmarkNode *>(index.internalPointer());
}

QModelIndex TBookmarkTreeModel::IndexOf(const TBookmarkNode *node) const
{
    // A hidden node is no row of the model.
    if (!node || node->Hidden)
        return QModelIndex();
    return createIndex(node->Row, 0, const_cast<TBookmarkNode *>(node));
}

// For a folder that is not loaded, the catalog is asked once and the answer is cached in
// ChildState, which the const method can change. For a loaded folder, only the listed children
// count, so a folder whose children are all hidden shows no expander.
bool TBookmarkTreeModel::NodeHasChildren(const TBookmarkNode *node) const
{
    if (!node || !IsFolderKind(node->Data.Kind))
        return false;
    if (node->ChildrenLoaded)
        return node->ListedCount > 0;
    if (node->ChildState == TBookmarkNode::TChildState::Unknown) {
        const bool some = node->Data.Catalog && node->Data.Catalog->ChildCount(node->Data.Id) >= 1;
        node->ChildState = some ? TBookmarkNode::TChildState::Some : TBookmarkNode::TChildState::None;
    }
    return node->ChildState == TBookmarkNode::TChildState::Some;
}

void TBookmarkTreeModel::InitChild(TBookmarkNode &node, const TBookmarkNode &parent, int32_t id)
{
    node.Parent = const_cast<TBookmarkNode *>(&parent);
    node.Data.Catalog = parent.Data.Catalog;
    node.Data.CatalogIndex = parent.Data.CatalogIndex;
    node.Data.Id = id;
    // A record that cannot be read leaves the node empty (kind 0, no
    // caption) rather than showing whatever the scratch record held. A
    // plain record is taken where it lies; an enciphered one is read.
    if (id < 0 || !node.Data.Catalog)
        return;
    // The record is read through ViewUrl when it can be. Otherwise ReadBaseRec fills the shared
    // Scratch record, which each call overwrites, and the fields are copied out of it straight
    // away.
    TCatalog::TRecordView view;
    if (node.Data.Catalog->ViewUrl(id, view)) {
        node.Data.Kind = view.RecType;
        node.Data.Name = QByteArray(view.Name.Data, view.Name.Size);
        // Nearly every entry is a web address: they all share one text.
        static const QByteArray urlExt(".url");
        const QByteArrayView ext(view.IconExt.Data, view.IconExt.Size);
        // Because of Qt's implicit sharing, every ".url" node refers to the one static array
        // instead of holding a copy of its own.
        node.Data.IconExt = ext == QByteArrayView(urlExt) ? urlExt : ext.toByteArray();
        // The owner's callback sees the record while it is still in view and can take further
        // fields from it.
        if (NodeViewed)
            NodeViewed(node, view);
    } else if (node.Data.Catalog->ReadBaseRec(id, Scratch)) {
        node.Data.Kind = Scratch.RecType;
        node.Data.IconExt = Scratch.IconExt;
        node.Data.Name = Scratch.Name;
    }
}

void TBookmarkTreeModel::LoadChildren(TBookmarkNode *node)
{
    LoadChildren(node, 0);
}

// The last `appended` children are kept out of the sort and stay at the end. For example, with 5
// children and appended 1, the first 4 are sorted and the fifth stays last.
void TBookmarkTreeModel::LoadChildren(TBookmarkNode *node, size_t appended)
{
    if (!node || node->ChildrenLoaded)
        return;
    // The node is marked as loaded before the read, so a failed read also counts as loaded, and a
    // second fetch returns at once.
    node->ChildrenLoaded = true;
    std::vector<std::unique_ptr<TBookmarkNode>> fresh;
    TCatalog *catalog = node->Data.Catalog;
    if (IsFolderKind(node->Data.Kind) && catalog) {
        // One read of the folder, then one record read per child.
        TGroup group;
        if (catalog->ReadGroup(node->Data.Id, group)) {
            fresh.reserve(size_t(std::max<int32_t>(group.Children.count(), 0)));
            for (int32_t i = 0; i < group.Children.count(); ++i) {
                auto child = std::make_unique<TBookmarkNode>();
                InitChild(*child, *node, group.Children.Get(i));
                fresh.push_back(std::move(child));
            }
        }
    }
    // A sort is needed only when more than one child is to be sorted: size > appended + 1.
    if (AutoSort && fresh.size() > appended + 1) {
        SortList(fresh, 0, fresh.size() - appended);
        // The nodes move to slots in the order they are shown: the view
        // walks a large folder's rows in that order, one node after the
        // next in memory instead of all over it.
        std::vector<std::unique_ptr<TBookmarkNode>> ordered;
        ordered.reserve(fresh.size());
        // The fresh nodes have no children of their own yet, so no Parent pointer refers to the
        // slots left behind when the old nodes are freed with `ordered` after the swap.
        for (auto &child : fresh)
            ordered.push_back(std::make_unique<TBookmarkNode>(std::move(*child)));
        fresh.swap(ordered);
    }
    node->ChildState = fresh.empty() ? TBookmarkNode::TChildState::None : TBookmarkNode::TChildState::Some;
    if (fresh.empty())
        return;
    // While a tree is built, the view learns of everything at its end.
    if (!m_building)
        beginInsertRows(IndexOf(node), 0, int(fresh.size()) - 1);
    node->Children = std::move(fresh);
    node->ListedCount = int(node->Children.size());
    Renumber(node);
    if (!m_building)
        endInsertRows();
}

// Only the listed rows are announced as removed, because hidden children were never rows.
// ChildState goes back to Unknown, so the next NodeHasChildren asks the catalog again.
void TBookmarkTreeModel::FreeChildren(TBookmarkNode *node)
{
    if (!node)
        return;
    const int listed = node->ListedCount;
    if (listed > 0)
        beginRemoveRows(IndexOf(node), 0, listed - 1);
    node->Children.clear();
    node->ListedCount = 0;
    if (listed > 0)
        endRemoveRows();
    node->ChildrenLoaded = false;
    node->ChildState = TBookmarkNode::TChildState::Unknown;
}

void TBookmarkTreeModel::ReloadChildren(TBookmarkNode *node)
{
    FreeChildren(node);
    LoadChildren(node);
}

// Returns the node for the catalog's last child of the folder, which the caller is expected to
// have just added to the catalog. Returns null when the parent has no catalog, or when the new
// child is not among the loaded nodes.
TBookmarkNode *TBookmarkTreeModel::AppendChild(TBookmarkNode *parent)
{
    if (!parent || !parent->Data.Catalog)
        return nullptr;
    TCatalog *catalog = parent->Data.Catalog;
    if (!parent->ChildrenLoaded) {
        // Loading reads the new child with the others: they are ordered as
        // any opened folder's children, the new one stays after them.
        const bool sort = AutoSort;
        // AutoSort is forced on, with one child kept out of the sort, so the newest record stays
        // last while the others are sorted. The caller's setting is restored afterwards.
        AutoSort = true;
        LoadChildren(parent, 1);
        AutoSort = sort;
        const int32_t lastId = catalog->GetChild(parent->Data.Id, catalog->ChildCount(parent->Data.Id) - 1);
        for (const auto &child : parent->Children)
            if (child->Data.Id == lastId)
                return child.get();
        return nullptr;
    }
    // The catalog's new last child; listed after the listed ones, before
    // any the filter hides.
    auto node = std::make_unique<TBookmarkNode>();
    // Assumes the catalog now holds exactly one more child than the nodes loaded. For example,
    // with 3 children loaded, the new record is read at catalog index 3.
    InitChild(*node, *parent, catalog->GetChild(parent->Data.Id, int32_t(parent->Children.size())));
    // The new child is inserted at ListedCount, so it is the last listed row and comes before any
    // hidden children.
    const int row = parent->ListedCount;
    TBookmarkNode *added = node.get();
    beginInsertRows(IndexOf(parent), row, row);
    parent->Children.insert(parent->Children.begin() + row, std::move(node));
    ++parent->ListedCount;
    Renumber(parent);
    endInsertRows();
    parent->ChildState = TBookmarkNode::TChildState::Some;
    return added;
}

// Brings a loaded folder in line with its catalog after records were added or removed outside the
// model. Nodes whose id has left the folder are removed, the nodes that remain keep their order,
// and ids not yet shown are appended.
void TBookmarkTreeModel::AppendNewChildren(TBookmarkNode *parent)
{
    if (!parent || !parent->ChildrenLoaded || !parent->Data.Catalog)
        return;
    TGroup group;
    if (!parent->Data.Catalog->ReadGroup(parent->Data.Id, group))
        return;
    QSet<int32_t> stored;
    for (int32_t i = 0; i < group.Children.count(); ++i)
        stored.insert(group.Children.Get(i));
    // Nodes whose record left the folder go; those that stay keep their
    // place.
    QSet<int32_t> shown;
    // The loop walks backwards so that RemoveNode's erase shifts only slots that have already been
    // visited.
    for (size_t i = parent->Children.size(); i-- > 0;) {
        TBookmarkNode *child = parent->Children[i].get();
        if (stored.contains(child->Data.Id))
            shown.insert(child->Data.Id);
        else
            RemoveNode(child);
    }
    // The rest are new: after the listed children, in the folder's order,
    // told to the view at once.
    std::vector<std::unique_ptr<TBookmarkNode>> added;
    for (int32_t i = 0; i < group.Children.count(); ++i) {
        const int32_t id = group.Children.Get(i);
        if (shown.contains(id))
            continue;
        // An id listed twice in the folder gets only one new node.
        shown.insert(id);
        added.push_back(std::make_unique<TBookmarkNode>());
        InitChild(*added.back(), *parent, id);
    }
    if (!added.empty()) {
        const int row = parent->ListedCount;
        beginInsertRows(IndexOf(parent), row, row + int(added.size()) - 1);
        parent->Children.insert(parent->Children.begin() + row, std::make_move_iterator(added.begin()),
                                std::make_move_iterator(added.end()));
        parent->ListedCount += int(added.size());
        Renumber(parent);
        endInsertRows();
    }
    parent->ChildState =
        parent->ListedCount > 0 ? TBookmarkNode::TChildState::Some : TBookmarkNode::TChildState::None;
}

// Root nodes have a null parent, so their list is Roots and no ListedCount changes. A hidden
// node's row lies at or after its parent's ListedCount.
void TBookmarkTreeModel::RemoveNode(TBookmarkNode *node)
{
    if (!node)
        return;
    // The node is gone after the erase: take what is needed first.
    TBookmarkNode *parent = node->Parent;
    auto &list = ChildList(parent);
    const int row = node->Row;
    if (node->Hidden) {
        // Not in the model: nothing to tell the view.
        list.erase(list.begin() + row);
        Renumber(parent);
        return;
    }
    beginRemoveRows(IndexOf(parent), row, row);
    list.erase(list.begin() + row);
    if (parent)
        --parent->ListedCount;
    Renumber(parent);
    endRemoveRows();
}

std::vector<std::unique_ptr<TBookmarkNode>> &TBookmarkTreeModel::ChildList(TBookmarkNode *parent)
{
    return parent ? parent->Children : Roots;
}

// A linear pass over the whole list, run after every insert or erase.
void TBookmarkTreeModel::Renumber(TBookmarkNode *parent)
{
    auto &list = ChildList(parent);
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Row = int(i);
}

// Sorts the slots [first, last) of the list and leaves the rest in place.
void TBookmarkTreeModel::SortList(std::vector<std::unique_ptr<TBookmarkNode>> &list, size_t first, size_t last)
{
    // The order of CompareNodes, stable, with each stored name converted to
    // text once, all of them into one buffer, and each node's kind taken
    // once: the comparisons touch no node.
    if (last > list.size() || last <= first + 1)
        return;
    const size_t count = last - first;
    enum TClass : uint8_t { Folder, Entry, Other };
    struct TKey
    {
        qsizetype Start;
        qsizetype Length;
        TClass Class;
    };
    QString text;
    std::vector<TKey> keys(count);
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) {
        const TNodeData &data = list[first + i]->Data;
        const qsizetype start = text.size();
        TextCodec::AppendStored(text, data.Name);
        keys[i] = {start, text.size() - start,
                   IsFolderKind(data.Kind) ? Folder : IsEntryKind(data.Kind) ? Entry : Other};
        order[i] = uint32_t(i);
    }
    const QStringView all(text);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const TKey &ka = keys[a];
        const TKey &kb = keys[b];
        // Only a folder compared with an entry is decided by class. Pairs from the same class, and
        // any pair that includes the Other class, are decided by name.
        if (ka.Class == Entry && kb.Class == Folder)
            return false;
        if (ka.Class == Folder && kb.Class == Entry)
            return true;
        // Equal names compare equal: no need to look at the bytes first.
        return TextCodec::CompareText(all.mid(ka.Start, ka.Length), all.mid(kb.Start, kb.Length)) < 0;
    });
    // The pointers are moved out in their new order and then moved back into the same slots.
    std::vector<std::unique_ptr<TBookmarkNode>> sorted(count);
    for (size_t i = 0; i < count; ++i)
        sorted[i] = std::move(list[first + order[i]]);
    std::move(sorted.begin(), sorted.end(), list.begin() + std::ptrdiff_t(first));
}

// Persistent indexes hold node pointers, so after the sort each one is rebuilt with its node's new
// Row; an index whose node cannot be found becomes invalid. The listed and hidden parts are sorted
// separately, so the listed children stay first.
void TBookmarkTreeModel::SortChildren(TBookmarkNode *parent, bool recursive)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::function<void(TBookmarkNode *)> sortLevel = [&](TBookmarkNode *node) {
        SortList(node->Children, 0, size_t(node->ListedCount));
        SortList(node->Children, size_t(node->ListedCount), node->Children.size());
        Renumber(node);
        if (recursive)
            for (const auto &child : node->Children)
                sortLevel(child.get());
    };
    if (parent) {
        sortLevel(parent);
    } else {
        // Every level below the roots; the roots keep their order.
        for (const auto &root : Roots)
            sortLevel(root.get());
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        const TBookmarkNode *node = NodeFromIndex(index);
        after.append(node ? createIndex(node->Row, index.column(), const_cast<TBookmarkNode *>(node))
                          : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A hidden node has no index, so nothing is emitted for it.
void TBookmarkTreeModel::NodeChanged(TBookmarkNode *node)
{
    const QModelIndex index = IndexOf(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

// Visits every loaded node, hidden ones included. Clearing the pointer makes InitChild,
// LoadChildren, AppendChild and ProgramOf skip catalog reads for these nodes.
void TBookmarkTreeModel::DetachCatalog(const TCatalog *catalog)
{
    if (!catalog)
        return;
    for (TBookmarkNode *node = FirstNode(); node; node = NextNode(node))
        if (node->Data.Catalog == catalog)
            node->Data.Catalog = nullptr;
}

TBookmarkNode *TBookmarkTreeModel::FirstNode() const
{
    return Root(0);
}

// A pre-order walk over the loaded nodes, hidden ones included. For example, after a folder's last
// child, the walk goes to that folder's next sibling, or higher up if it has none.
TBookmarkNode *TBookmarkTreeModel::NextNode(const TBookmarkNode *node) const
{
    if (!node)
        return nullptr;
    if (!node->Children.empty())
        return node->Children.front().get();
    for (const TBookmarkNode *n = node; n; n = n->Parent) {
        const auto &siblings = n->Parent ? n->Parent->Children : Roots;
        if (size_t(n->Row) + 1 < siblings.size())
            return siblings[size_t(n->Row) + 1].get();
    }
    return nullptr;
}

bool TBookmarkTreeModel::IsDescendant(const TBookmarkNode *node, const TBookmarkNode *ancestor) const
{
    for (const TBookmarkNode *n = node; n; n = n->Parent)
        if (n == ancestor)
            return true;
    return false;
}

// With HideFileExt on, everything from the last dot onward is dropped from a non-.url name, unless
// that tail holds a path separator. For example, "report.pdf" becomes "report", while
// "C:\dir.v2\notes" is kept whole because the tail "v2\notes" contains '\'.
QString TBookmarkTreeModel::Caption(const TNodeData &data)
{
    QString caption = TextCodec::FromStored(data.Name);
    if (Prefs.HideFileExt && data.IconExt.toUpper() != ".URL") {
        const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const QString rest = caption.mid(dot + 1);
            if (!rest.contains(QLatin1Char('\\')) && !rest.contains(QLatin1Char(':')) &&
                !rest.contains(QLatin1Char('/')))
                caption.truncate(dot);
        }
    }
    return caption;
}

// Folders sort before entries; every other pair is ordered by stored name.
int TBookmarkTreeModel::CompareNodes(const TNodeData &a, const TNodeData &b)
{
    if (IsEntryKind(a.Kind) && IsFolderKind(b.Kind))
        return 1;
    if (IsFolderKind(a.Kind) && IsEntryKind(b.Kind))
        return -1;
    return TextCodec::CompareStored(a.Name, b.Name);
}

// Compares only the common prefix, without regard to case for a-z. A name that is shorter than the
// typed text still matches when it is a prefix of it: "Go" against "Goo" gives 0. The result is -1
// when the typed character is the lower one.
int TBookmarkTreeModel::IncrementalSearch(const TNodeData &data, const QString &text)
{
    const QString name = TextCodec::FromStored(data.Name);
    const qsizetype n = std::min(name.size(), text.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar a = FoldAscii(text.at(i));
        const QChar b = FoldAscii(name.at(i));
        if (a != b)
            return a.unicode() < b.unicode() ? -1 : 1;
    }
    return 0;
}

QString TBookmarkTreeModel::ProgramOf(const TBookmarkNode *node) const
{
    // ProgramRead is set before the read, so a failed read is not retried, and ProgramPath then
    // stays empty.
    if (!node->ProgramRead && node->Data.Catalog) {
        node->ProgramRead = true;
        TUrl url;
        if (node->Data.Catalog->ReadUrl(node->Data.Id, url)) {
            QString parameters;
            SplitCommandLine(TextCodec::FromStored(url.Url), node->ProgramPath, parameters);
        }
    }
    return node->ProgramPath;
}

// A folder with Id 0 is a catalog root. Then come .url, then .exe by its program, then any other
// extension. An entry with no extension whose target is an executable gets that program's icon,
// and anything else gets the programs-folder icon.
QIcon TBookmarkTreeModel::NodeIcon(const TBookmarkNode *node) const
{
    const TNodeData &d = node->Data;
    if (IsFolderKind(d.Kind))
        return d.Id == 0 ? Icons::Catalog() : Icons::Folder();
    const QByteArray ext = d.IconExt.toUpper();
    if (ext == ".URL")
        return Icons::Bookmark();
    if (ext == ".EXE")
        return Icons::ForProgram(ProgramOf(node));
    if (!ext.isEmpty())
        return Icons::ForExtension(d.IconExt);
    if (IsEntryKind(d.Kind))
        if (const QString program = Icons::ProgramTarget(ProgramOf(node)); !program.isEmpty())
            return Icons::ForProgram(program);
    return Icons::ProgramsFolder();
}

// Only column 0 exists. Rows at or beyond ListedCount hold hidden children and are not part of the
// model.
QModelIndex TBookmarkTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < RootCount() ? createIndex(row, 0, Roots[size_t(row)].get()) : QModelIndex();
    const TBookmarkNode *node = NodeFromIndex(parent);
    if (!node || row >= node->ListedCount)
        return QModelIndex();
    return createIndex(row, 0, node->Children[size_t(row)].get());
}

QModelIndex TBookmarkTreeModel::parent(const QModelIndex &child) const
{
    const TBookmarkNode *node = NodeFromIndex(child);
    // A root's Parent is null, so IndexOf gives the invalid top-level parent.
    return node ? IndexOf(node->Parent) : QModelIndex();
}

int TBookmarkTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return RootCount();
    if (parent.column() != 0)
        return 0;
    const TBookmarkNode *node = NodeFromIndex(parent);
    return node ? node->ListedCount : 0;
}

int TBookmarkTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TBookmarkTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !Roots.empty();
    return NodeHasChildren(NodeFromIndex(parent));
}

// This is how the view loads a folder lazily: it calls fetchMore when a node with unloaded
// children is expanded.
bool TBookmarkTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const TBookmarkNode *node = NodeFromIndex(parent);
    return node && !node->ChildrenLoaded && NodeHasChildren(node);
}

void TBookmarkTreeModel::fetchMore(const QModelIndex &parent)
{
    LoadChildren(NodeFromIndex(parent));
}

QVariant TBookmarkTreeModel::data(const QModelIndex &index, int role) const
{
    const TBookmarkNode *node = NodeFromIndex(index);
    if (!node)
        return QVariant();
    const TNodeData &d = node->Data;
    switch (role) {
    case Qt::DisplayRole:
        return Caption(d);
    case Qt::EditRole:
        // The caption editor starts with what the tree shows.
        return Caption(d);
    case Qt::DecorationRole:
        return NodeIcon(node);
    case Qt::FontRole:
        if (d.Marked) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (d.Marked)
            return ColorFromSetting(IsEntryKind(d.Kind) ? Prefs.UrlMark : Prefs.FolderMark);
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TBookmarkTreeModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows accepts drops, which land at the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const TBookmarkNode *node = NodeFromIndex(index);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (node && IsFolderKind(node->Data.Kind))
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

bool TBookmarkTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TBookmarkNode *node = NodeFromIndex(index);
    // The edit is handed to the owner's callback, which updates the node and its record. No
    // dataChanged is emitted here.
    if (!node || role != Qt::EditRole || !NewText)
        return false;
    NewText(node, value.toString());
    return true;
}

QStringList TBookmarkTreeModel::mimeTypes() const
{
    return {CF_VIRTUALTREE, CF_URLW, CF_URL, QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

QMimeData *TBookmarkTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QList<TBookmarkNode *> nodes;
    // A node can appear in several indexes; each node is passed once.
    for (const QModelIndex &index : indexes)
        if (TBookmarkNode *node = NodeFromIndex(index); node && !nodes.contains(node))
            nodes.append(node);
    return MimeDataOf && !nodes.isEmpty() ? MimeDataOf(nodes) : nullptr;
}

bool TBookmarkTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                         const QModelIndex &parent) const
{
    return data && CanDrop && CanDrop(data, action, NodeFromIndex(parent));
}

bool TBookmarkTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                      const QModelIndex &parent)
{
    return data && Drop && Drop(data, action, NodeFromIndex(parent));
}

Qt::DropActions TBookmarkTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions TBookmarkTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// ---------------------------------------------------------------------------
// TBookmarkTreeView

TBookmarkTreeView::TBookmarkTreeView(QWidget *parent) : QTreeView(parent)
{
}

TBookmarkTreeModel *TBookmarkTreeView::BookmarkModel() const
{
    return qobject_cast<TBookmarkTreeModel *>(model());
}

void TBookmarkTreeView::keyboardSearch(const QString &search)
{
    TBookmarkTreeModel *tree = BookmarkModel();
    if (search.isEmpty() || !tree)
        return;
    // Keys typed within the platform's keyboard input interval are added to one search text; a
    // longer pause starts a new one.
    if (!m_searchTime.isValid() || m_searchTime.elapsed() > QApplication::keyboardInputInterval())
        m_search.clear();
    m_search += search;
    m_searchTime.restart();

    // Visible nodes only, from the focused one on, wrapping at the end.
    QModelIndex start = currentIndex();
    if (!start.isValid() || isIndexHidden(start))
        start = tree->index(0, 0);
    if (!start.isValid())
        return;
    // The search starts at the current row itself, so typing a further letter keeps the match
    // while the name still fits.
    QModelIndex index = start;
    do {
        const TBookmarkNode *node = tree->NodeFromIndex(index);
        if (node && TBookmarkTreeModel::IncrementalSearch(node->Data, m_search) == 0) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            scrollTo(index);
            return;
        }
        // indexBelow visits only expanded, visible rows. Past the last row, the search wraps to
        // the first root and stops back at the starting row.
        index = indexBelow(index);
        if (!index.isValid())
            index = tree->index(0, 0);
    } while (index.isValid() && index != start);
}

void TBookmarkTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    QTreeView::dragEnterEvent(event);
    // Entering is always welcome; the moves over nodes decide.
    event->accept();
}

void TBookmarkTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The view scrolls and opens folders; the window decides the effect
    // with the node under the mouse, whichever part of it that is.
    QTreeView::dragMoveEvent(event);
    TBookmarkTreeModel *tree = BookmarkModel();
    TBookmarkNode *node = tree ? tree->NodeFromIndex(indexAt(event->position().toPoint())) : nullptr;
    if (DragOver)
        DragOver(event, node);
    else
        event->ignore();
}

void TBookmarkTreeView::dropEvent(QDropEvent *event)
{
    TBookmarkTreeModel *tree = BookmarkModel();
    TBookmarkNode *node = tree ? tree->NodeFromIndex(indexAt(event->position().toPoint())) : nullptr;
    // QTreeView's own drop handling is bypassed, so this clears its auto-scroll and drag state
    // itself; the model's dropMimeData is not reached on this path.
    stopAutoScroll();
    setState(NoState);
    if (DragDrop)
        DragDrop(event, node);
    else
        event->ignore();
    viewport()->update();
}

void TBookmarkTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // The owner's callback draws over the viewport after the rows have been painted.
    if (AfterPaint) {
        QPainter painter(viewport());
        AfterPaint(painter);
    }
}

// The bookmark tree of the main window: the record every node carries, a
// lazy item model that reads a folder's children from its catalog only when
// the folder is opened, and the view with type-to-find and a hook to paint
// over the tree.
#pragma once

#include "Catalog.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDropEvent;
class QMimeData;
class QPainter;

// What every node of the bookmark tree carries.
struct TNodeData
{
    int32_t Id = 0;     // record id in Catalog; 0 for a catalog root
    int32_t Kind = 0;   // record type: 4 folder, 5 entry (1, 2 old format); a root has 1; 0 unread
    QByteArray IconExt; // ".url" for web addresses, else the target's extension
    bool Marked = false; // the user's mark or the filter's highlight; never stored
    TCatalog *Catalog = nullptr; // not owned; null once its catalog was closed
    int32_t CatalogIndex = 0;    // index in TfrmMainNew::OpenCatalogs
    QByteArray Name;             // record name; the catalog name for a root
};

inline bool IsFolderKind(int32_t kind) { return kind == 1 || kind == 4; }
inline bool IsEntryKind(int32_t kind) { return kind == 2 || kind == 5; }

// One node. Children exist only while they are loaded: a folder's children
// are read when it is opened (or walked by the filter) and released when it
// is collapsed.
class TBookmarkNode
{
public:
    TNodeData Data;
    TBookmarkNode *Parent = nullptr; // null for a catalog root
    int Row = 0;                     // position under the parent
    // The children the model lists come first (ListedCount of them); those
    // the filter hides follow, in their own order. A hidden node is not in
    // the model at all, so the view never keeps a hidden row per node.
    std::vector<std::unique_ptr<TBookmarkNode>> Children;
    int ListedCount = 0;
    bool ChildrenLoaded = false;
    // Hidden by the filter ("Show Only Matches"); set while a filtered tree
    // is built and applied when the build ends.
    bool Hidden = false;
    // Expanded once the tree being built is shown.
    bool ExpandWhenBuilt = false;
    // The filter's result for an entry, taken while its record was read to
    // make the node: 1 match, 0 none, -1 not taken.
    signed char FilterMatch = -1;

    // Nodes come from a pool of blocks rather than one by one from the
    // heap: a tree of 100,000 nodes is made and freed several times faster,
    // and its nodes lie together in memory. Nodes are made and freed on the
    // GUI thread only; the pool keeps its blocks for the next tree.
    static void *operator new(std::size_t size);
    static void operator delete(void *node, std::size_t size) noexcept;

private:
    friend class TBookmarkTreeModel;
    enum class TChildState { Unknown, None, Some };
    mutable TChildState ChildState = TChildState::Unknown; // expand button
    mutable bool ProgramRead = false; // ProgramPath of an ".exe" entry
    mutable QString ProgramPath;
};

class TBookmarkTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Node initialisation reads records into scratch (the main window's
    // reusable record).
    explicit TBookmarkTreeModel(TBaseRec &scratch, QObject *parent = nullptr);
    ~TBookmarkTreeModel() override;

    struct TRoot
    {
        QByteArray Name;
        TCatalog *Catalog = nullptr;
    };
    // Replaces every node with one root per open catalog (root i = entry i).
    void SetRoots(const QList<TRoot> &roots);
    // The same in two steps, with the tree built in between (children
    // loaded, nodes hidden) before the view sees any of it: one reset
    // instead of an insertion per folder and a hidden row per node.
    void BeginBuild(const QList<TRoot> &roots);
    void EndBuild();
    bool Building() const { return m_building; }
    void Clear();
    int RootCount() const { return int(Roots.size()); }
    TBookmarkNode *Root(int i) const;

    TBookmarkNode *NodeFromIndex(const QModelIndex &index) const;
    QModelIndex IndexOf(const TBookmarkNode *node) const;

    // Whether a folder-like node has children in its catalog (its expand
    // button); asked of the catalog the first time it is needed.
    bool NodeHasChildren(const TBookmarkNode *node) const;
    // Reads the folder once and initialises every child from its record;
    // sorted when AutoSort is on. Nothing when already loaded.
    void LoadChildren(TBookmarkNode *node);
    // Releases the children (marks go with them); they are read again when
    // the folder is opened next.
    void FreeChildren(TBookmarkNode *node);
    // Reads the children again from the catalog.
    void ReloadChildren(TBookmarkNode *node);
    // Adds the node for the folder's next child id as its last child, not
    // sorted (loading the folder first when needed: the others sorted as
    // AutoSort is on, the new one after them).
    TBookmarkNode *AppendChild(TBookmarkNode *parent);
    // Brings a loaded folder's nodes in step with its catalog folder after a
    // drop or paste: nodes of records that left it go, the others keep
    // their places, and nodes for records new to it follow them in the
    // folder's order, unsorted until the level is sorted again.
    void AppendNewChildren(TBookmarkNode *parent);
    void RemoveNode(TBookmarkNode *node);
    // Sorts the children of a node (the roots are never reordered).
    void SortChildren(TBookmarkNode *parent, bool recursive);
    // Repaints a node after its data changed.
    void NodeChanged(TBookmarkNode *node);
    // Forgets a catalog that is being closed: its nodes keep their captions
    // but no longer reach it.
    void DetachCatalog(const TCatalog *catalog);

    // Tree order over the nodes that exist (loaded children only).
    TBookmarkNode *FirstNode() const;
    TBookmarkNode *NextNode(const TBookmarkNode *node) const;
    bool IsDescendant(const TBookmarkNode *node, const TBookmarkNode *ancestor) const;

    // Automatic sorting of freshly loaded children.
    bool AutoSort = true;

    // The caption of a node: its name, without the extension when HideFileExt
    // is on and the entry is not a web address.
    static QString Caption(const TNodeData &data);
    // Sort order: folders before entries, then names by the locale, ignoring
    // case. < 0 when a sorts first.
    static int CompareNodes(const TNodeData &a, const TNodeData &b);
    // Type-to-find: 0 when the typed text and the name agree over the shorter
    // of the two lengths, ignoring the case of a-z only.
    static int IncrementalSearch(const TNodeData &data, const QString &text);

    QIcon NodeIcon(const TBookmarkNode *node) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Drag and drop: the window supplies the data of dragged nodes and
    // carries out drops (a drop onto a row lands in the node of `parent`).
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // Hooks of the main window.
    std::function<QMimeData *(const QList<TBookmarkNode *> &)> MimeDataOf;
    std::function<bool(const QMimeData *, Qt::DropAction, TBookmarkNode *)> CanDrop;
    std::function<bool(const QMimeData *, Qt::DropAction, TBookmarkNode *)> Drop;
    // A caption edit was accepted.
    std::function<void(TBookmarkNode *, const QString &)> NewText;
    // A new node was made from its record's view (a plain record), which is
    // valid only during the call.
    std::function<void(TBookmarkNode &, const TCatalog::TRecordView &)> NodeViewed;

private:
    // LoadChildren, with the last `appended` children read left unsorted
    // after the others.
    void LoadChildren(TBookmarkNode *node, size_t appended);
    void InitChild(TBookmarkNode &node, const TBookmarkNode &parent, int32_t id);
    void ApplyHidden(TBookmarkNode &node);
    void Renumber(TBookmarkNode *parent);
    std::vector<std::unique_ptr<TBookmarkNode>> &ChildList(TBookmarkNode *parent);
    // Sorts list[first, last).
    void SortList(std::vector<std::unique_ptr<TBookmarkNode>> &list, size_t first, size_t last);
    QString ProgramOf(const TBookmarkNode *node) const;

    TBaseRec &Scratch;
    std::vector<std::unique_ptr<TBookmarkNode>> Roots;
    bool m_building = false;
};

// The tree view: type-to-find over the visible nodes by the model's rule and
// a hook that paints over the tree after each paint.
class TBookmarkTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit TBookmarkTreeView(QWidget *parent = nullptr);

    TBookmarkTreeModel *BookmarkModel() const;
    std::function<void(QPainter &)> AfterPaint;
    // Drags over and drops onto the tree, with the node under the mouse
    // (null over empty space): the hook sets the event's action and accepts
    // or ignores it.
    std::function<void(QDropEvent *, TBookmarkNode *)> DragOver;
    std::function<void(QDropEvent *, TBookmarkNode *)> DragDrop;

    void keyboardSearch(const QString &search) override;
    // A caption is being edited in place.
    bool IsEditing() const { return state() == EditingState; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QString m_search;
    QElapsedTimer m_searchTime;
};

// Tree and keyword operations of a catalog: adding, listing, copying,
// moving, deleting and renaming entries, and the keyword text of records.
// Every change is one commit: it runs in a batch (its own, or the caller's),
// which holds the folders it changes and writes them when it ends.
//
// Every change reads the folders it changes before it writes anything, so a
// folder that cannot be read stops the operation with an error and nothing
// written. Walks over a subtree are iterative and visit each folder once, so
// a damaged file with a folder inside itself neither loops nor overflows
// the stack.
//
// Two caches keep the operations fast without changing what they do: the
// keyword dictionary stays loaded while its file on disk stays the same
// (other catalog objects and the keyword routines below change it by name),
// and the children of the last few folders listed are kept until the next
// change of a record or of the index.
#include "Catalog.h"

#include "CatalogEnvironment.h"
#include "FileStamp.h"
#include "Index.h"
#include "IndexedStringList.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>
#include <ctime>
#include <utility>
#include <vector>

namespace {

inline bool IsFolderType(int32_t type) { return type == 1 || type == 4; }
inline bool IsBookmarkType(int32_t type) { return type == 2 || type == 5; }

QString FolderUnreadableText(const QString &catalog)
{
    return QStringLiteral("Catalog %1: a folder cannot be read. The change has not been saved.").arg(catalog);
}

QString KeywordsUnreadableText(const QString &file)
{
    return QStringLiteral("The keyword file %1 cannot be read.").arg(file);
}

QString KeywordsUnsavedText(const QString &file, const QString &reason = QString())
{
    const QString text = QStringLiteral("The keyword file %1 cannot be saved.").arg(file);
    return reason.isEmpty() ? text : text + QLatin1Char(' ') + reason;
}

} // namespace

struct TCatalog::TTreeState
{
    // The dictionary of KeywordsPath as of KeywordsStamp.
    TIndexedStringList Keywords;
    QString KeywordsPath;
    TFileStamp KeywordsStamp;
    bool KeywordsLoaded = false;
    // The batch whose first use checked the file (0: none).
    uint64_t KeywordsBatch = 0;

    // Children of recently listed folders, valid while Generation equals the
    // catalog's TreeGeneration.
    struct TFolder
    {
        int32_t Id = -1;
        uint64_t Generation = 0;
        uint64_t LastUse = 0;
        TIntegerList Children;
    };
    TFolder Folders[8];
    uint64_t Clock = 0;
    // Ids known to be no folder, valid while TypesGeneration equals the
    // catalog's TreeGeneration: a tree view asks every bookmark for its
    // children again and again.
    std::vector<bool> NoFolder;
    uint64_t TypesGeneration = 0;
};

TCatalog::TTreeState &TCatalog::TreeState()
{
    if (!Tree)
        Tree = std::make_shared<TTreeState>();
    return *Tree;
}

// ---------------------------------------------------------------- keyword dictionary

TIndexedStringList *TCatalog::LoadKeywords()
{
    TTreeState &state = TreeState();
    const QString path = KeywordFileName();
    // A batch keeps the dictionary it changes until it ends; its first use
    // checks the file, which the keyword panel rewrites beside the open
    // catalog, so that the batch never saves an older copy over it.
    if (Commit.InBatch() && state.KeywordsLoaded && state.KeywordsPath == path &&
        state.KeywordsBatch == Commit.BatchNumber())
        return &state.Keywords;
    // The stamp is taken before the file is read: a change in between makes
    // the next call read the file again.
    const TFileStamp stamp = StampOf(path);
    state.KeywordsBatch = Commit.InBatch() ? Commit.BatchNumber() : 0;
    if (state.KeywordsLoaded && state.KeywordsPath == path && state.KeywordsStamp == stamp &&
        state.KeywordsStamp.Settled)
        return &state.Keywords;
    TIndexedStringList fresh;
    if (!fresh.LoadFromFile(path)) {
        state.KeywordsLoaded = false;
        return nullptr;
    }
    state.Keywords = std::move(fresh);
    state.KeywordsPath = path;
    state.KeywordsStamp = stamp;
    state.KeywordsLoaded = true;
    return &state.Keywords;
}

// Saves the loaded dictionary. On failure the loaded copy is dropped, so the
// next use reads the file as it is.
bool TCatalog::SaveKeywords()
{
    TWriteScope scope(*this);
    TTreeState &state = TreeState();
    if (!CheckWritable() || !state.KeywordsLoaded) {
        state.KeywordsLoaded = false;
        return false;
    }
    if (Commit.InBatch() && !Commit.Flushing()) {
        Commit.NoteKeywordsChanged(); // saved when the batch ends
        return true;
    }
    QByteArray before;
    bool existed = false;
    Commit.LogKeywordFile(state.KeywordsPath, false, before, existed);
    QString reason;
    if (!state.Keywords.SaveToFile(state.KeywordsPath, &reason)) {
        NoteWriteError(KeywordsUnsavedText(state.KeywordsPath, reason));
        state.KeywordsLoaded = false;
        return false;
    }
    Commit.LogKeywordFile(state.KeywordsPath, true, before, existed);
    state.KeywordsStamp = StampOf(state.KeywordsPath);
    return true;
}

void TCatalog::ForgetLoadedKeywords()
{
    if (Tree)
        Tree->KeywordsLoaded = false;
}

void TCatalog::GetKeywordText(const TIntegerList &ids, QByteArray &text)
{
    const TIndexedStringList *dictionary = LoadKeywords();
    text = dictionary ? dictionary->IdsToText(ids) : QByteArray();
}

bool TCatalog::SetKeywords(const QByteArray &text, TIntegerList &ids)
{
    TOperation op(*this);
    TIndexedStringList *dictionary = LoadKeywords();
    if (!dictionary) {
        NoteWriteError(KeywordsUnreadableText(KeywordFileName()));
        return false;
    }
    TIntegerList result;
    if ((dictionary->TextToIds(text, result) && !SaveKeywords()) || !op.Done(true, false))
        return false;
    ids = result;
    return true;
}

// ---------------------------------------------------------------- listing

const TIntegerList *TCatalog::CachedChildren(int32_t id)
{
    TTreeState &state = TreeState();
    TTreeState::TFolder *slot = nullptr;
    for (TTreeState::TFolder &folder : state.Folders) {
        const bool current = folder.Generation == TreeGeneration && folder.Id >= 0;
        if (current && folder.Id == id) {
            folder.LastUse = ++state.Clock;
            return &folder.Children;
        }
        // Reuse an outdated slot first, else the least recently used one.
        if (!slot || (!current && slot->Generation == TreeGeneration) ||
            (current == (slot->Generation == TreeGeneration) && folder.LastUse < slot->LastUse))
            slot = &folder;
    }
    if (state.TypesGeneration != TreeGeneration) {
        state.NoFolder.assign(state.NoFolder.size(), false);
        state.TypesGeneration = TreeGeneration;
    }
    if (id >= 0 && size_t(id) < state.NoFolder.size() && state.NoFolder[size_t(id)])
        return nullptr;
    if (!IsFolderType(GetRecType(id))) {
        if (Index && id >= 0 && id < Index->Count()) {
            if (state.NoFolder.size() <= size_t(id))
                state.NoFolder.resize(size_t(Index->Count()), false);
            state.NoFolder[size_t(id)] = true;
        }
        return nullptr;
    }
    TGroup group;
    if (!ReadGroup(id, group))
        return nullptr;
    slot->Id = id;
    slot->Generation = TreeGeneration;
    slot->LastUse = ++state.Clock;
    slot->Children = group.Children;
    return &slot->Children;
}

int32_t TCatalog::GetChild(int32_t id, int32_t index)
{
    const TIntegerList *children = CachedChildren(id);
    return children ? children->Get(index) : -1;
}

int32_t TCatalog::ChildCount(int32_t id)
{
    const TIntegerList *children = CachedChildren(id);
    return children ? children->count() : 0;
}

// The entry and the ids under it, each folder's children read once. The
// excluded ids are neither listed nor walked into.
void TCatalog::WalkSubtree(int32_t id, std::vector<int32_t> &order, bool childrenFirst,
                           std::initializer_list<int32_t> excluded)
{
    // Children are pushed in order and so taken last first: the walk visits
    // every folder before its entries, the last entry first. Reversed, that
    // is every entry before its folder in children order, the order in which
    // a depth-first delete frees them.
    order.clear();
    std::vector<int32_t> pending{id};
    QSet<int32_t> folders;
    TGroup group;
    while (!pending.empty()) {
        const int32_t current = pending.back();
        pending.pop_back();
        if (std::find(excluded.begin(), excluded.end(), current) != excluded.end())
            continue;
        order.push_back(current);
        if (!IsFolderType(GetRecType(current)) || folders.contains(current) || !ReadGroup(current, group))
            continue;
        folders.insert(current);
        for (int32_t i = 0; i < group.Children.count(); ++i)
            pending.push_back(group.Children.Get(i));
    }
    if (childrenFirst)
        std::reverse(order.begin(), order.end());
}

bool TCatalog::IsInSubtree(int32_t folderId, int32_t id)
{
    std::vector<int32_t> order;
    WalkSubtree(folderId, order, false, {});
    return std::find(order.begin() + 1, order.end(), id) != order.end();
}

// ---------------------------------------------------------------- adding

bool TCatalog::ReadParent(int32_t id, TGroup &group)
{
    if (IsFolderType(GetRecType(id)) && ReadGroup(id, group) && group.ID == id)
        return true;
    NoteWriteError(FolderUnreadableText(Name));
    return false;
}

// Marks records deleted in the index. Blocks the saved index names are
// freed once the batch is committed; those the batch wrote itself at once.
bool TCatalog::ForgetRecords(const std::vector<int32_t> &ids)
{
    InvalidateTreeCache();
    bool ok = true;
    for (const int32_t id : ids) {
        const int32_t offset = Index->GetOffset(id);
        if (offset < 0)
            continue;
        // A folder the batch holds goes with it: it is not written at the end.
        Commit.DropFolder(id);
        Index->Delete(id);
        if (offset > 0 && Commit.OnDisk(id, offset))
            Commit.FreeAfterCommit(offset);
        else if (offset > 0)
            ok = Commit.FreeOwnBlock(offset, Commit.StoredBlockSize(offset)) && ok;
    }
    return ok;
}

// Appends a record just written under a new id to its parent folder: the
// batch's copy of the folder takes it, written when the batch ends together
// with the index. Its list grows by halves: a folder that gains many
// entries in one batch is not copied for each.
int32_t TCatalog::LinkNewRecord(int32_t id, int32_t parentId)
{
    InvalidateTreeCache();
    TGroup *folder = Commit.FolderForChange(parentId);
    if (!folder)
        return -1;
    TIntegerList &children = folder->Children;
    if (children.Count == children.Capacity)
        children.SetCapacity(qMax(16, children.Capacity + children.Capacity / 2));
    children.Add(id);
    return id;
}

// The folder an entry is added to can be changed: checked before anything
// is written.
bool TCatalog::ParentForAdd(int32_t parentId)
{
    return CheckWritable() && Commit.FolderForChange(parentId);
}

int32_t TCatalog::AddGroup(const QByteArray &name, int32_t parentId)
{
    TOperation op(*this);
    if (!ParentForAdd(parentId))
        return -1;
    TGroup group;
    group.Name = name;
    group.RecType = 4;
    const int32_t id = WriteGroup(-1, group);
    return op.Done(id < 0 ? -1 : LinkNewRecord(id, parentId), -1);
}

int32_t TCatalog::AddUrl(const QByteArray &name, const QByteArray &url, const QByteArray &description,
                         const QByteArray &keywords, int32_t parentId)
{
    TOperation op(*this);
    if (!ParentForAdd(parentId))
        return -1;
    TUrl bookmark;
    bookmark.Name = name;
    bookmark.RecType = 5;
    bookmark.Url = url;
    bookmark.Description = description;
    if (!SetKeywords(keywords, bookmark.KeywordIds))
        return -1;
    const int32_t id = WriteUrl(-1, bookmark);
    return op.Done(id < 0 ? -1 : LinkNewRecord(id, parentId), -1);
}

// ---------------------------------------------------------------- copying

// Writes a new folder in a block taken for the folder with all its
// children, so that adding them later rewrites it in place. The folder is
// written with its children list emptied.
int32_t TCatalog::WriteNewFolder(TGroup &group)
{
    const int32_t size = RecordSize(group);
    if (size < 0) {
        group.Children.Clear();
        return WriteGroup(-1, group); // refused there with its error
    }
    const qint64 endBefore = FileLength();
    const int32_t offset = Commit.AllocBlock(size);
    if (offset <= 0)
        return -1;
    const int32_t id = Index->Add(offset);
    group.ID = id;
    group.Size = size;
    group.Children.Clear();
    if (WriteRecord(id, TRecordKind::Group, group, true) != id) {
        Commit.ReleaseBlock(offset, offset >= endBefore, size);
        return -1;
    }
    return id;
}

int32_t TCatalog::CopyItem(int32_t id, int32_t targetParentId, TCatalog *target)
{
    TCatalog &dst = target ? *target : *this;
    TOperation op(dst);
    TGroup parent;
    if (!dst.CheckWritable() || !dst.ReadParent(targetParentId, parent))
        return -1;
    // Keyword ids go through their text into the target's dictionary.
    if (!LoadKeywords()) {
        dst.NoteWriteError(KeywordsUnreadableText(KeywordFileName()));
        return -1;
    }
    const bool otherCatalog = &dst != this;
    // Every keyword the copies need enters the target's dictionary at once:
    // one save of the dictionary instead of one for each new keyword.
    if (otherCatalog) {
        std::vector<int32_t> order;
        WalkSubtree(id, order, false, {});
        QSet<int32_t> seen;
        TIntegerList needed;
        TBaseRec rec;
        for (const int32_t each : order) {
            if (!ReadBaseRec(each, rec))
                continue;
            for (int32_t k = 0; k < rec.KeywordIds.count(); ++k)
                if (!seen.contains(rec.KeywordIds.Get(k))) {
                    seen.insert(rec.KeywordIds.Get(k));
                    needed.Add(rec.KeywordIds.Get(k));
                }
        }
        QByteArray text;
        GetKeywordText(needed, text);
        TIntegerList ignored;
        if (!text.isEmpty() && !dst.SetKeywords(text, ignored))
            return -1;
    }

    // The copies are linked to each other as they are made and to the target
    // folder only at the end, so the source subtree never changes during the
    // walk, also when the target folder lies inside it.
    struct TPending
    {
        int32_t SourceId;
        int32_t ParentFolder; // index into folders, -1 for the copied entry itself
    };
    std::vector<TPending> pending{{id, -1}};
    std::vector<TGroup> folders;
    QSet<int32_t> seenFolders;
    int32_t copyId = -1;
    bool ok = true;
    QByteArray keywordText;
    while (ok && !pending.empty()) {
        const TPending item = pending.back();
        pending.pop_back();
        const int32_t type = GetRecType(item.SourceId);
        int32_t newId = -1;
        if (IsBookmarkType(type)) {
            TUrl url;
            if (!ReadUrl(item.SourceId, url)) {
                ok = item.ParentFolder >= 0; // an unreadable entry inside a folder is left out
                continue;
            }
            GetKeywordText(url.KeywordIds, keywordText);
            if (!dst.SetKeywords(keywordText, url.KeywordIds)) {
                ok = false;
                break;
            }
            newId = dst.WriteUrl(-1, url);
        } else {
            TGroup group;
            if (seenFolders.contains(item.SourceId) || !ReadGroup(item.SourceId, group)) {
                ok = item.ParentFolder >= 0;
                continue;
            }
            seenFolders.insert(item.SourceId);
            if (otherCatalog) {
                GetKeywordText(group.KeywordIds, keywordText);
                if (!dst.SetKeywords(keywordText, group.KeywordIds)) {
                    ok = false;
                    break;
                }
            }
            const TIntegerList children = group.Children;
            newId = dst.WriteNewFolder(group);
            if (newId >= 0) {
                folders.push_back(group);
                const int32_t folderIndex = static_cast<int32_t>(folders.size()) - 1;
                for (int32_t i = children.count() - 1; i >= 0; --i)
                    pending.push_back({children.Get(i), folderIndex});
            }
        }
        if (newId < 0) {
            ok = false;
            break;
        }
        if (item.ParentFolder < 0)
            copyId = newId;
        else
            folders[item.ParentFolder].Children.Add(newId);
    }

    // Each new folder gets its children, the deepest first, then the copy
    // joins the target folder.
    for (auto it = folders.rbegin(); ok && it != folders.rend(); ++it) {
        if (it->Children.count() > 0)
            ok = dst.WriteGroup(it->ID, *it) == it->ID;
    }
    // On failure the write scope takes back every record made so far.
    if (!ok || copyId < 0 || !dst.ReadParent(targetParentId, parent)) {
        if (copyId < 0)
            dst.NoteWriteError(QStringLiteral("Catalog %1: the entry cannot be read. Nothing has been copied.").arg(Name));
        return -1;
    }
    return op.Done(dst.LinkNewRecord(copyId, targetParentId), -1);
}

// ---------------------------------------------------------------- moving, deleting, renaming

bool TCatalog::MoveItem(int32_t id, int32_t oldParentId, int32_t newParentId)
{
    TOperation op(*this);
    if (!CheckWritable())
        return false;
    if (IsFolderType(GetRecType(id)) && (id == newParentId || IsInSubtree(id, newParentId))) {
        NoteWriteError(QStringLiteral("A folder cannot be moved into itself or into one of its own folders."));
        return false;
    }
    TGroup newParent;
    TGroup oldParent;
    if (!ReadParent(newParentId, newParent) || (oldParentId != newParentId && !ReadParent(oldParentId, oldParent)))
        return false;
    InvalidateTreeCache();
    if (oldParentId == newParentId) {
        // Appended, then its first occurrence removed: it moves to the end.
        newParent.Children.Add(id);
        newParent.Children.Remove(id);
        return op.Done(WriteGroup(newParentId, newParent) == newParentId, false);
    }
    // The batch holds both folders and writes them in its one commit.
    oldParent.Children.Remove(id);
    newParent.Children.Add(id);
    return op.Done(
        WriteGroup(oldParentId, oldParent) == oldParentId && WriteGroup(newParentId, newParent) == newParentId, false);
}

bool TCatalog::DeleteChild(int32_t parentId, int32_t id)
{
    TOperation op(*this);
    TGroup parent;
    if (!CheckWritable() || !ReadParent(parentId, parent))
        return false;
    // Only a damaged file can put the root or the parent below the entry.
    std::vector<int32_t> order;
    WalkSubtree(id, order, true, {0, parentId});
    InvalidateTreeCache();
    parent.Children.Remove(id);
    if (WriteGroup(parentId, parent) != parentId)
        return false;
    return op.Done(ForgetRecords(order) && !op.Failed(), false);
}

bool TCatalog::RenameItem(int32_t id, const QByteArray &newName)
{
    TOperation op(*this);
    const int32_t type = GetRecType(id);
    if (IsFolderType(type)) {
        TGroup group;
        if (!ReadGroup(id, group))
            return false;
        group.Name = newName;
        return op.Done(WriteGroup(id, group) == id, false);
    }
    if (IsBookmarkType(type)) {
        TUrl url;
        if (!ReadUrl(id, url))
            return false;
        url.Name = newName;
        return op.Done(WriteUrl(id, url) == id, false);
    }
    return false;
}

// ---------------------------------------------------------------- keywords

bool TCatalog::PurgeKeywords()
{
    TOperation op(*this);
    if (!CheckWritable())
        return false;
    TIndexedStringList *dictionary = LoadKeywords();
    if (!dictionary) {
        NoteWriteError(KeywordsUnreadableText(KeywordFileName()));
        return false;
    }

    // Keyword ids of every entry in the tree, folders (the root too) and
    // bookmarks alike.
    QSet<int32_t> used;
    std::vector<int32_t> pending{0};
    QSet<int32_t> folders{0};
    TGroup group;
    TBaseRec rec;
    while (!pending.empty()) {
        const int32_t folderId = pending.back();
        pending.pop_back();
        if (!ReadGroup(folderId, group))
            continue;
        for (int32_t i = 0; i < group.KeywordIds.count(); ++i)
            used.insert(group.KeywordIds.Get(i));
        for (int32_t i = 0; i < group.Children.count(); ++i) {
            const int32_t child = group.Children.Get(i);
            if (child <= 0 || !ReadBaseRec(child, rec))
                continue;
            if (IsFolderType(rec.RecType)) {
                if (!folders.contains(child)) {
                    folders.insert(child);
                    pending.push_back(child);
                }
            } else {
                for (int32_t k = 0; k < rec.KeywordIds.count(); ++k)
                    used.insert(rec.KeywordIds.Get(k));
            }
        }
    }

    // A slot stays when a record uses it or when its text equals, without
    // regard to case, the text of a slot in use: both then find the same
    // first slot.
    QSet<int32_t> usedFirstSlots;
    for (const int32_t id : std::as_const(used)) {
        const QByteArray text = dictionary->Get(id);
        if (!text.isEmpty())
            usedFirstSlots.insert(dictionary->IndexOf(text));
    }
    for (int32_t slot = 0; slot < dictionary->count(); ++slot) {
        const QByteArray text = dictionary->Get(slot);
        if (text.isEmpty() || used.contains(slot) || usedFirstSlots.contains(dictionary->IndexOf(text)))
            continue;
        dictionary->Delete(slot);
    }
    return op.Done(SaveKeywords(), false);
}

// ---------------------------------------------------------------- keyword files by name

namespace {

enum class TKeywordChange { Delete, Rename };

bool ChangeKeyword(const QString &keywordFile, const QByteArray &keyword, TKeywordChange change,
                   const QByteArray &newKeyword)
{
    TIndexedStringList dictionary;
    if (!dictionary.LoadFromFile(keywordFile)) {
        CatalogEnvironment().ShowError(KeywordsUnreadableText(keywordFile));
        return false;
    }
    const int32_t id = dictionary.IndexOf(keyword);
    if (id < 0)
        return false;
    if (change == TKeywordChange::Delete)
        dictionary.Delete(id);
    else
        dictionary.Put(id, newKeyword);
    QString reason;
    if (!dictionary.SaveToFile(keywordFile, &reason)) {
        CatalogEnvironment().ShowError(KeywordsUnsavedText(keywordFile, reason));
        return false;
    }
    return true;
}

} // namespace

bool DeleteKeyword(const QString &keywordFile, const QByteArray &keyword)
{
    return ChangeKeyword(keywordFile, keyword, TKeywordChange::Delete, QByteArray());
}

bool RenameKeyword(const QString &keywordFile, const QByteArray &oldKeyword, const QByteArray &newKeyword)
{
    return ChangeKeyword(keywordFile, oldKeyword, TKeywordChange::Rename, newKeyword);
}

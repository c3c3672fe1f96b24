// Adding entries: a bookmark from given fields (the routine behind every way
// of adding), the "New Bookmark" and "New Folder" commands, bookmarking the
// page a browser shows, and a new catalog.
#include "MainFrm.h"

#include "Catalog.h"
#include "CatalogBatches.h"
#include "ContThread.h"
#include "Grabber.h"
#include "PassFrm.h"
#include "Scanner.h"
#include "app/Preferences.h"
#include "dialogs/CatalogFrm.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

// ---------------------------------------------------------------------------
// Where a new entry goes

bool TfrmMainNew::AddTarget(TBookmarkNode *node, TCatalog *&catalog, int32_t &parentId,
                            TBookmarkNode *&treeParent) const
{
    if (!node) {
        if (OpenCatalogs.empty() || TreeModel->RootCount() == 0)
            return false;
        treeParent = TreeModel->Root(0);
        parentId = 0;
    } else if (IsFolderKind(node->Data.Kind)) {
        treeParent = node;
        parentId = node->Data.Id;
    } else {
        treeParent = node->Parent;
        if (!treeParent)
            return false;
        parentId = treeParent->Data.Id;
    }
    // A node of a catalog closed before the tree was rebuilt reaches nothing.
    catalog = treeParent->Data.Catalog;
    return catalog != nullptr;
}

void TfrmMainNew::SelectNewNode(TBookmarkNode *node)
{
    const QModelIndex index = TreeModel->IndexOf(node);
    // One change of the selection: cleared and the new node selected; the
    // focused node stays where it is.
    Tree1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ShowDetails();
}

void TfrmMainNew::EditNode(TBookmarkNode *node)
{
    const QModelIndex index = TreeModel->IndexOf(node);
    // Only a node on screen can be edited: one inside a closed folder is not.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        if (!Tree1->isExpanded(parent))
            return;
    if (index.isValid())
        Tree1->edit(index);
}

// ---------------------------------------------------------------------------
// Adding

TBookmarkNode *TfrmMainNew::AddNode(const QString &Name, const QString &Url, const QString &Description,
                                    const QString &Keywords, TBookmarkNode *Node)
{
    TCatalog *catalog = nullptr;
    int32_t parentId = 0;
    TBookmarkNode *treeParent = nullptr;
    if (!AddTarget(Node, catalog, parentId, treeParent))
        return nullptr;

    if (!IsNodeExpanded(treeParent))
        ExpandNode(treeParent);

    // The record and its keywords are one change of the catalog. A failed
    // write has shown the store's error; the tree gets no node.
    TCatalogBatches batch;
    batch.Join(catalog);
    const int32_t id = catalog->AddUrl(TextCodec::ToStored(Name), TextCodec::ToStored(Url),
                                       TextCodec::ToStored(Description), TextCodec::ToStored(Keywords), parentId);
    if (!batch.Commit(id >= 0))
        return nullptr;
    // The node for the new last id of the folder is appended, unsorted; the
    // level is sorted again the next time the tree sorts it.
    TreeModel->AutoSort = false;
    TBookmarkNode *node = TreeModel->AppendChild(treeParent);
    TreeModel->AutoSort = true;
    if (!node)
        return nullptr;

    Tree1->scrollTo(TreeModel->IndexOf(node), QAbstractItemView::PositionAtCenter);
    SelectNewNode(node);
    return node;
}

TBookmarkNode *TfrmMainNew::AddNodes(const QList<TForeignEntry> &Entries, TBookmarkNode *Node)
{
    if (Entries.size() == 1)
        return AddNode(Entries.front().Name, Entries.front().Url, QString(), QString(), Node);
    QList<TEntryTreeRecord> records;
    records.reserve(Entries.size());
    for (const TForeignEntry &entry : Entries) {
        TEntryTreeRecord record;
        record.Name = TextCodec::ToStored(entry.Name);
        record.Url = TextCodec::ToStored(entry.Url);
        records.append(record);
    }
    return AddEntryTree(records, Node);
}

// One record of an entry tree under parentId: the record, then what AddUrl
// and AddGroup do not take (a folder's description and keywords, rating,
// the chosen browser). Its id, or -1.
static int32_t AddEntryTreeRecord(TCatalog &catalog, const TEntryTreeRecord &record, int32_t parentId)
{
    const int32_t openWith = record.OpenWith > 0 && record.OpenWith <= 255 ? record.OpenWith : 0;
    if (!record.Folder) {
        const int32_t id = catalog.AddUrl(record.Name, record.Url, record.Description, record.Keywords, parentId);
        if (id < 0 || (record.Rating == 0 && openWith == 0))
            return id;
        TUrl url;
        if (!catalog.ReadUrl(id, url))
            return -1;
        url.Rating = record.Rating;
        url.OpenWith = openWith;
        return catalog.WriteUrl(id, url);
    }
    const int32_t id = catalog.AddGroup(record.Name, parentId);
    if (id < 0 || (record.Description.isEmpty() && record.Keywords.isEmpty() && record.Rating == 0 && openWith == 0))
        return id;
    TGroup group;
    if (!catalog.ReadGroup(id, group) || !catalog.SetKeywords(record.Keywords, group.KeywordIds))
        return -1;
    group.Description = record.Description;
    group.Rating = record.Rating;
    group.OpenWith = openWith;
    return catalog.WriteGroup(id, group);
}

TBookmarkNode *TfrmMainNew::AddEntryTree(const QList<TEntryTreeRecord> &Records, TBookmarkNode *Node)
{
    TCatalog *catalog = nullptr;
    int32_t parentId = 0;
    TBookmarkNode *treeParent = nullptr;
    if (Records.isEmpty() || !AddTarget(Node, catalog, parentId, treeParent))
        return nullptr;
    if (!IsNodeExpanded(treeParent))
        ExpandNode(treeParent);

    // All of them or none: one batch, which the first refused record ends
    // with one error.
    TCatalogBatches batch;
    batch.Join(catalog);
    // The folders still taking children: id and how many are to come.
    QList<QPair<int32_t, int32_t>> open;
    int32_t lastId = -1;
    bool ok = true;
    for (const TEntryTreeRecord &record : Records) {
        const int32_t id = AddEntryTreeRecord(*catalog, record, open.isEmpty() ? parentId : open.last().first);
        if (id < 0) {
            ok = false;
            break;
        }
        if (open.isEmpty())
            lastId = id;
        else
            --open.last().second;
        if (record.Folder && record.ChildCount > 0)
            open.append({id, record.ChildCount});
        while (!open.isEmpty() && open.last().second <= 0)
            open.removeLast();
    }
    if (!batch.Commit(ok))
        return nullptr;

    // The new nodes follow the folder's others at once, unsorted, and the
    // last of them ends selected, as when they are added one by one.
    TreeModel->AutoSort = false;
    TreeModel->AppendNewChildren(treeParent);
    TreeModel->AutoSort = true;
    TBookmarkNode *last = nullptr;
    for (const auto &child : treeParent->Children)
        if (child->Data.Id == lastId)
            last = child.get();
    if (!last)
        return nullptr;
    Tree1->scrollTo(TreeModel->IndexOf(last), QAbstractItemView::PositionAtCenter);
    SelectNewNode(last);
    return last;
}

TBookmarkNode *TfrmMainNew::AddBookmarkFromFields(const QString &Url, const QString &Name,
                                                  const QString &Description, const QString &Keywords)
{
    return AddNode(Name, Url, Description, Keywords, FirstSelectedNode());
}

void TfrmMainNew::NewBookmarkClick()
{
    if (TBookmarkNode *node = AddNode(QStringLiteral("New Bookmark"), QString(), QString(), QString(),
                                      FirstSelectedNode()))
        EditNode(node);
}

void TfrmMainNew::NewFolderClick()
{
    TBookmarkNode *first = FirstSelectedNode();
    // With nothing selected the place is clear only with one catalog open.
    if (!first && OpenCatalogs.size() != 1)
        return;
    TCatalog *catalog = nullptr;
    int32_t parentId = 0;
    TBookmarkNode *treeParent = nullptr;
    if (!AddTarget(first, catalog, parentId, treeParent))
        return;

    // The folder opens (its children sorted as on any opening) so that the
    // new one shows after them with its caption editor.
    if (!IsNodeExpanded(treeParent))
        ExpandNode(treeParent);

    TCatalogBatches batch;
    batch.Join(catalog);
    if (!batch.Commit(catalog->AddGroup(QByteArrayLiteral("New Folder"), parentId) >= 0))
        return;
    TreeModel->AutoSort = false;
    TBookmarkNode *node = TreeModel->AppendChild(treeParent);
    TreeModel->AutoSort = true;
    if (!node)
        return;

    SelectNewNode(node);
    EditNode(node);
}

// ---------------------------------------------------------------------------
// Bookmarking the page a browser shows

void TfrmMainNew::ApplyPageSettings(const QString &Url, QString &Title, QString &Description, QString &Keywords)
{
    // The order matters: the description takes the title before a blank
    // title is replaced by the URL; keywords are made from the title as found.
    if (!Prefs.FetchDesc)
        Description.clear();
    if (!Prefs.FetchKeyw)
        Keywords.clear();
    if (Description.isEmpty() && Prefs.UseTitle)
        Description = Title;
    if (Prefs.GenKey && Keywords.isEmpty())
        GenerateKeywords(Title, Url, Keywords, Prefs.AppDir);
    if (Title.trimmed().isEmpty())
        Title = Url;
}

void TfrmMainNew::BookmarkPageClick()
{
    OnPageContent = [this](TContentThread *thread) { PageContentFetched(thread); };
    QString Url;
    QString Title;
    QString Description;
    QString Keywords;
    if (GrabIEPage(Url, Title, Description, Keywords)) {
        ApplyPageSettings(Url, Title, Description, Keywords);
        AddNode(Title, Url, Description, Keywords, FirstSelectedNode());
        return;
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int fetchesBefore = TContentThread::LiveCount();
    if (GrabBrowserPage(Url, Title, {Prefs.UseHttp, Prefs.FetchDesc, Prefs.FetchKeyw})) {
        const bool fetching = TContentThread::LiveCount() > fetchesBefore;
        if (Prefs.UseTitle)
            Description = Title;
        if (Prefs.GenKey)
            GenerateKeywords(Title, Url, Keywords, Prefs.AppDir);
        if (Title.trimmed().isEmpty())
            Title = Url;
        TBookmarkNode *node = AddNode(Title, Url, Description, Keywords, FirstSelectedNode());
        if (node && fetching)
            for (const auto &desc : OpenCatalogs)
                if (desc->Catalog.get() == node->Data.Catalog)
                    PendingPages.append({Url, desc->Name, node->Data.Id});
    } else if (isVisible()) {
        // Nothing found: an empty bookmark to type in.
        if (TBookmarkNode *node =
                AddNode(QStringLiteral("New Bookmark"), QString(), QString(), QString(), FirstSelectedNode()))
            EditNode(node);
    }
    QGuiApplication::restoreOverrideCursor();
}

void TfrmMainNew::PageContentFetched(TContentThread *thread)
{
    // The bookmark this fetch was started for (the oldest of that address).
    int found = -1;
    for (int i = 0; i < PendingPages.size() && found < 0; ++i)
        if (PendingPages.at(i).Url == thread->Url)
            found = i;
    if (found < 0)
        return;
    const TPendingPage page = PendingPages.takeAt(found);
    TCatalog *catalog = nullptr;
    for (const auto &desc : OpenCatalogs)
        if (TextCodec::SameText(desc->Name, page.CatalogName))
            catalog = desc->Catalog.get();
    // A catalog closed meanwhile keeps the bookmark as it was written.
    if (!catalog || (thread->Description.isEmpty() && thread->Keywords.isEmpty()))
        return;

    if (SelectedData.size() == 1 && SelectedData.front()->Catalog == catalog &&
        SelectedData.front()->Id == page.Id) {
        // The panel shows it: the texts go in there and are stored with it.
        if (!thread->Description.isEmpty())
            edtRemarks->setPlainText(thread->Description);
        if (!thread->Keywords.isEmpty()) {
            edtKeywords->setText(thread->Keywords);
            KeywordsModified = true;
        }
        DetailsModified = true;
        ShowDetails();
        return;
    }
    // Not in the panel: straight into its record.
    TUrl url;
    if (!catalog->ReadUrl(page.Id, url))
        return;
    if (!thread->Description.isEmpty())
        url.Description = TextCodec::ToStored(thread->Description);
    // New keywords and the record that names them: one change.
    TCatalogBatches batch;
    batch.Join(catalog);
    const bool ok = (thread->Keywords.isEmpty() ||
                     catalog->SetKeywords(TextCodec::ToStored(thread->Keywords), url.KeywordIds)) &&
                    catalog->WriteUrl(page.Id, url) == page.Id;
    batch.Commit(ok);
    if (!thread->Keywords.isEmpty())
        FillKeywordList();
}

// ---------------------------------------------------------------------------
// A new catalog

void TfrmMainNew::btnNewCatalogClick()
{
    ShowDetails();
    CreateCatalogForm();
    TfrmCatalogForm &form = *frmCatalogForm;

    // Right of the window's middle, kept on the screen.
    int left = x() + width() / 2;
    if (left < 0)
        left = 20;
    int top = y() + 100;
    if (top < 0)
        top = 20;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->geometry().size();
        if (left + form.width() > size.width())
            left = size.width() - form.width() - 20;
        if (top + form.height() > size.height())
            top = size.height() - form.height() - 50;
    }
    form.move(left, top);

    // Every new catalog starts from an empty name and unprotected.
    form.edtName->clear();
    form.edtNameChange();
    form.cbEncrypt->setChecked(false);
    form.KnownCatalogs.clear();
    for (int row = 0; row < lbxCatalogs->count(); ++row)
        form.KnownCatalogs.append(CatalogItemName(lbxCatalogs->item(row)));
    if (form.exec() != QDialog::Accepted)
        return;

    const QString name = form.edtName->text();
    const bool shared = form.rbShared->isChecked();
    CloseAllCatalogs();

    QByteArray passphrase;
    if (form.cbEncrypt->isChecked()) {
        passphrase = AskNewPassphrase();
        if (passphrase.isEmpty()) {
            // No catalog: the tree must not keep nodes of the closed ones.
            RefreshTree(false);
            FillKeywordList();
            return;
        }
    }

    TCatalogNameItem item;
    item.Name = name;
    item.Desc.FileName = TCatalog::FolderOf(shared) + name + QStringLiteral(".vmc");
    item.Desc.Shared = shared;
    CatalogNames.append(item);
    OpenCatalog(name, passphrase);
    if (!IsCatalogOpen(name)) {
        // The store has told the user; nothing was made to remember.
        CatalogNames.removeLast();
        RefreshTree(false);
        FillKeywordList();
        return;
    }
    RefreshTree(false);
    Prefs.LastCatalog = TextCodec::ToStored(name);
    Prefs.LastCatalogShared = shared;

    const int row = AddCatalogListItem(name);
    m_selectingCatalogs = true;
    lbxCatalogs->clearSelection();
    lbxCatalogs->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_selectingCatalogs = false;
    UpdateCommands();

    FillKeywordList();
    Tree1->setFocus();
}

void TfrmMainNew::ConnectAddHandlers()
{
    connect(mnuNewBookmark, &QAction::triggered, this, [this] { NewBookmarkClick(); });
    connect(mnuNewFolder, &QAction::triggered, this, [this] { NewFolderClick(); });
    connect(btnNewFolder, &QToolButton::clicked, this, [this] { NewFolderClick(); });
    connect(btnNewCatalog, &QToolButton::clicked, this, [this] { btnNewCatalogClick(); });
    connect(btnBookmarkPage, &QToolButton::clicked, this, [this] { BookmarkPageClick(); });
    connect(mnuBookmarkPage, &QAction::triggered, this, [this] { BookmarkPageClick(); });
}

// The tree's popup menu: rename, delete (entries, and whole
// catalogs after a question), mark, remove marks, sort, collapse and expand
// all, properties, and the clipboard commands.
#include "MainFrm.h"

#include "Catalog.h"
#include "CatalogBatches.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "dialogs/PropertiesFrm.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>


void ConnectTreeCommands(TfrmMainNew &form)
{
    TfrmMainNew *w = &form;
    // The menu shows each item's key; the tree's key handler runs them (Del
    // included).
    auto bind = [w](QAction *action, const QKeySequence &key, void (TfrmMainNew::*handler)()) {
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        QObject::connect(action, &QAction::triggered, w, [w, handler] { (w->*handler)(); });
    };
    bind(w->mnuCut, QKeySequence(Qt::CTRL | Qt::Key_X), &TfrmMainNew::CutNodes);
    bind(w->mnuCopy, QKeySequence(Qt::CTRL | Qt::Key_C), &TfrmMainNew::CopyNodes);
    bind(w->mnuPaste, QKeySequence(Qt::CTRL | Qt::Key_V), &TfrmMainNew::PasteNodes);
    bind(w->mnuRename, QKeySequence(Qt::CTRL | Qt::Key_R), &TfrmMainNew::mnuRenameClick);
    bind(w->mnuDelete, QKeySequence(Qt::Key_Delete), &TfrmMainNew::mnuDeleteClick);
    bind(w->mnuMark, QKeySequence(Qt::CTRL | Qt::Key_M), &TfrmMainNew::mnuMarkClick);
    bind(w->mnuSort, QKeySequence(), &TfrmMainNew::mnuSortClick);
    bind(w->mnuRemMarks, QKeySequence(), &TfrmMainNew::mnuRemMarksClick);
    bind(w->mnuCollapse, QKeySequence(), &TfrmMainNew::mnuCollapseClick);
    bind(w->mnuExpand, QKeySequence(), &TfrmMainNew::mnuExpandClick);
    bind(w->mnuProperties, QKeySequence(Qt::CTRL | Qt::Key_P), &TfrmMainNew::mnuPropertiesClick);

    w->Tree1->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w->Tree1, &QWidget::customContextMenuRequested, w, [w](const QPoint &pos) {
        w->TreePopupmenu->popup(w->Tree1->viewport()->mapToGlobal(pos));
    });
    QObject::connect(w->TreePopupmenu, &QMenu::aboutToShow, w, [w] { w->TreePopupmenuPopup(); });
    QObject::connect(w->Tree1, &QAbstractItemView::clicked, w, [w] { w->Tree1Click(); });
    QObject::connect(w->btnPreferences, &QToolButton::clicked, w, [w] { w->btnPreferencesClick(); });
    // F2, the key trees and file lists on this desktop rename with, is the
    // one the menu shows; Ctrl+R, the item's own key, works as well.
    w->mnuRename->setShortcuts({QKeySequence(Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_R)});
    w->Tree1->addAction(w->mnuRename);

    // Renaming in place, dragging and dropping.
    // The view hands the text over while it still holds the caption editor;
    // a message box there (a refused name, a store error) would run an
    // event loop in which the editor loses its focus, is closed and deleted
    // under the view's feet. The rename runs once the edit has ended, on the
    // node the edit was for (nothing when that row has gone meanwhile).
    w->TreeModel->NewText = [w](TBookmarkNode *node, const QString &text) {
        const QPersistentModelIndex row = w->TreeModel->IndexOf(node);
        QMetaObject::invokeMethod(
            w,
            [w, row, text] {
                if (TBookmarkNode *edited = w->TreeModel->NodeFromIndex(row))
                    w->Tree1NewText(edited, text);
            },
            Qt::QueuedConnection);
    };
    w->TreeModel->MimeDataOf = [w](const QList<TBookmarkNode *> &nodes) { return w->NodesMimeData(nodes, false); };
    w->TreeModel->CanDrop = [w](const QMimeData *, Qt::DropAction action, TBookmarkNode *target) {
        bool accept = false;
        w->Tree1DragOver(false, Qt::NoModifier, action, target, accept);
        return accept;
    };
    // A drop handed to the model directly: the tree's own data counts as
    // coming from the tree, and a copy as Ctrl held.
    w->TreeModel->Drop = [w](const QMimeData *data, Qt::DropAction action, TBookmarkNode *target) {
        TNodeStream stream;
        const bool own = data->hasFormat(CF_VIRTUALTREE) && NodeStream::Read(data->data(CF_VIRTUALTREE), stream);
        const Qt::KeyboardModifiers shift = action == Qt::CopyAction ? Qt::ControlModifier : Qt::NoModifier;
        return w->Tree1DragDrop(data, own, shift, action, target) != Qt::IgnoreAction;
    };
    w->Tree1->setDragEnabled(true);
    w->Tree1->setAcceptDrops(true);
    w->Tree1->setDropIndicatorShown(true);
    w->Tree1->setDragDropMode(QAbstractItemView::DragDrop);
    w->Tree1->setDefaultDropAction(Qt::MoveAction);
    w->Tree1->DragOver = [w](QDropEvent *event, TBookmarkNode *target) {
        bool accept = false;
        const Qt::DropAction effect = w->Tree1DragOver(event->source() == w->Tree1, event->modifiers(),
                                                       event->possibleActions(), target, accept);
        if (accept) {
            event->setDropAction(effect);
            event->accept();
        } else {
            event->ignore();
        }
    };
    w->Tree1->DragDrop = [w](QDropEvent *event, TBookmarkNode *target) {
        const Qt::DropAction effect = w->Tree1DragDrop(event->mimeData(), event->source() == w->Tree1,
                                                       event->modifiers(), event->possibleActions(), target);
        if (effect == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        // The tree has carried the move out itself: the source view must not
        // remove anything.
        event->setDropAction(effect == Qt::MoveAction ? Qt::CopyAction : effect);
        event->accept();
    };
}

// ---------------------------------------------------------------------------
// Menu state and clicks

void TfrmMainNew::TreePopupmenuPopup()
{
    UpdateCommands();
    ShowDetails();
    const TBookmarkNode *first = FirstSelectedNode();
    if (!first)
        return;
    mnuOpenNew->setEnabled(first->Data.IconExt.toUpper() == ".URL");
    mnuMark->setChecked(first->Data.Marked);
    FillOpenWithMenu();
}

void TfrmMainNew::Tree1Click()
{
    UpdateCommands();
    ShowDetails();
}

// ---------------------------------------------------------------------------
// Rename

void TfrmMainNew::mnuRenameClick()
{
    TBookmarkNode *first = FirstSelectedNode();
    if (!first)
        return;
    const QModelIndex index = TreeModel->IndexOf(first);
    // The node becomes the focused one, the selection stays: with Ctrl held
    // for Ctrl+R the view would otherwise take the key's modifier as a
    // Ctrl+click and take the node out of the selection.
    Tree1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    Tree1->edit(index);
}

void TfrmMainNew::Tree1NewText(TBookmarkNode *node, const QString &text)
{
    TCatalog *catalog = node ? node->Data.Catalog : nullptr;
    if (!catalog)
        return;
    if (node->Data.Id != 0) {
        const QByteArray name = TextCodec::ToStored(text);
        if (catalog->RenameItem(node->Data.Id, name))
            node->Data.Name = name;
        TreeModel->NodeChanged(node);
        ShowDetails();
        return;
    }

    // A catalog root: only a name no other catalog has gets that far. Its
    // files and its root record take the new name in one operation, so the
    // catalog keeps one name everywhere.
    const QString oldName = TextCodec::FromStored(node->Data.Name);
    if (text == oldName)
        return;
    QStringList known;
    for (const TCatalogNameItem &item : CatalogNames)
        if (!TextCodec::SameText(item.Name, oldName))
            known << item.Name;
    QString newName;
    const QString error = CheckCatalogName(text, known, &newName);
    if (!error.isEmpty()) {
        ShowMessageBox(error, mkError);
        return;
    }
    if (!catalog->RenameCatalog(newName))
        return;
    node->Data.Name = TextCodec::ToStored(newName);
    TreeModel->NodeChanged(node);
    FillCatalogList();
    for (auto &desc : OpenCatalogs)
        if (desc->Name == oldName)
            desc->Name = newName;
    if (OpenCatalogs.size() == 1)
        edtCatalog->setText(newName);
    FillKeywordList();
}

// ---------------------------------------------------------------------------
// Delete

void TfrmMainNew::mnuDeleteClick()
{
    SaveDetails();
    const QList<TBookmarkNode *> nodes = TopmostSelectedNodes();
    // The entries go in one change of each catalog: all of them, or (when
    // one delete is refused) none, with one error. Their nodes stay until
    // the catalogs have committed; a catalog root asked about on the way
    // never holds one of them (they would lie inside it).
    TCatalogBatches batches;
    bool ok = true;
    QList<TBookmarkNode *> deleted;
    QList<TCatalog *> touched;
    bool catalogWent = false;
    Tree1->setUpdatesEnabled(false);
    for (TBookmarkNode *node : nodes) {
        TCatalog *catalog = node->Data.Catalog;
        // Null once its catalog was closed, also by this command.
        if (!catalog)
            continue;
        if (node->Data.Id != 0) {
            if (!ok)
                continue;
            batches.Join(catalog);
            const int32_t parentId = node->Parent ? node->Parent->Data.Id : 0;
            ok = catalog->DeleteChild(parentId, node->Data.Id);
            deleted.append(node);
            if (!touched.contains(catalog))
                touched.append(catalog);
            continue;
        }
        QString name;
        for (const auto &desc : OpenCatalogs)
            if (desc->Catalog.get() == catalog)
                name = desc->Name;
        // No is the default: Enter alone never deletes a whole catalog.
        if (!AskYesNo(QStringLiteral("Are you sure you want to delete the entire catalog ") +
                          TextCodec::FromStored(node->Data.Name) + QStringLiteral(" ?"),
                      true))
            continue;
        catalogWent = true;
        // The files the catalog really uses: after a folder move the user
        // declined it is in the old folder, and a catalog of the same name
        // may be listed from the new one.
        const QString recordFile = catalog->FileName;
        touched.removeAll(catalog);
        CloseCatalog(name);
        DeleteCatalogFiles(recordFile);
        bool stillListed = false;
        for (int i = CatalogNames.size() - 1; i >= 0; --i) {
            if (!TextCodec::SameText(CatalogNames.at(i).Name, name))
                continue;
            if (QFileInfo::exists(CatalogNames.at(i).Desc.FileName))
                stillListed = true;
            else
                CatalogNames.removeAt(i);
        }
        if (!stillListed) {
            for (QListWidgetItem *item : lbxCatalogs->findItems(name, Qt::MatchFixedString))
                delete item;
        }
    }
    // Keywords no entry uses any more go in the same change.
    if (ok && Prefs.AutoPurge)
        for (TCatalog *catalog : touched)
            ok = ok && catalog->PurgeKeywords();
    if (batches.Commit(ok))
        for (TBookmarkNode *node : deleted)
            TreeModel->RemoveNode(node);
    Tree1->setUpdatesEnabled(true);

    if (Prefs.AutoPurge)
        FillKeywordList();
    if (catalogWent) {
        RefreshTree(FilterActive);
        FillKeywordList();
    }
    UpdateCommands();
    ShowDetails();
}

// ---------------------------------------------------------------------------
// Marks, sorting, collapsing and expanding

void TfrmMainNew::mnuMarkClick()
{
    const bool marked = mnuMark->isChecked();
    for (TBookmarkNode *node : SelectedNodes()) {
        node->Data.Marked = marked;
        TreeModel->NodeChanged(node);
    }
}

void TfrmMainNew::mnuRemMarksClick()
{
    for (TBookmarkNode *node = TreeModel->FirstNode(); node; node = TreeModel->NextNode(node)) {
        if (!node->Data.Marked)
            continue;
        node->Data.Marked = false;
        TreeModel->NodeChanged(node);
    }
}

void TfrmMainNew::mnuSortClick()
{
    TreeModel->SortChildren(nullptr, true);
}

void TfrmMainNew::mnuCollapseClick()
{
    // Collapsing a catalog root releases everything below it.
    for (int i = 0; i < TreeModel->RootCount(); ++i) {
        const QModelIndex index = TreeModel->IndexOf(TreeModel->Root(i));
        if (Tree1->isExpanded(index))
            Tree1->collapse(index);
    }
}

void TfrmMainNew::mnuExpandClick()
{
    Tree1->setUpdatesEnabled(false);
    for (TBookmarkNode *node = TreeModel->FirstNode(); node; node = TreeModel->NextNode(node))
        if (TreeModel->NodeHasChildren(node))
            ExpandNode(node);
    Tree1->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------
// Properties

void TfrmMainNew::mnuPropertiesClick()
{
    if (!frmProperties) {
        frmProperties = new TfrmProperties(this);
        connect(frmProperties, &TfrmProperties::ApplyRequested, this, [this] { ApplyProperties(); });
    }
    ShowProperties();
    frmProperties->show();
    frmProperties->raise();
    // The keyboard goes to it (Tab, Escape), as with any dialog that opens.
    frmProperties->activateWindow();
}

void TfrmMainNew::btnPreferencesClick()
{
    RememberPlace();
    ShowPreferences();
}

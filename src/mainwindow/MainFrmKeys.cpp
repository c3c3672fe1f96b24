// The tree's own keys (delete, open, rename, select all, marks, properties,
// and the clipboard), and the window's Alt keys that run toolbar commands.
// The tree's commands run through their menu items, so a key does exactly
// what its item does, and nothing while the item is disabled.
#include "MainFrm.h"

#include "EventHook.h"

#include <QAction>
#include <QItemSelection>
#include <QKeyEvent>

namespace {

bool Holds(const QKeyEvent *event, Qt::KeyboardModifier modifier)
{
    return (event->modifiers() & modifier) != 0;
}

} // namespace

void TfrmMainNew::ConnectTreeKeys()
{
    TEventHook::Install(this, {Tree1}, [this](QObject *, QEvent *event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        return Tree1KeyAction(key) || Tree1KeyDown(key);
    });
}

bool TfrmMainNew::Tree1KeyDown(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Delete) {
        // While a caption is edited the key belongs to the editor.
        if (!Tree1->IsEditing())
            mnuDelete->trigger();
        return !Tree1->IsEditing();
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter that ends a caption edit reaches the tree after the editor
        // has taken it: it only commits the text, it opens nothing.
        if (!Tree1->IsEditing())
            mnuOpen->trigger();
        return !Tree1->IsEditing();
    }
    if (key == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
        !Tree1->IsEditing()) {
        // Shift+F10 opens the popup menu, as the Menu key does, at the
        // focused row.
        const QModelIndex current = Tree1->currentIndex();
        emit Tree1->customContextMenuRequested(current.isValid() ? Tree1->visualRect(current).center()
                                                                 : QPoint(0, 0));
        return true;
    }
    if (Holds(event, Qt::AltModifier) && key == Qt::Key_R) {
        mnuRename->trigger();
        return true;
    }
    if (Holds(event, Qt::ControlModifier) && key == Qt::Key_A) {
        // Every row in view: hidden rows and the contents of closed folders
        // stay out.
        QItemSelection selection;
        for (QModelIndex index = TreeModel->index(0, 0); index.isValid(); index = Tree1->indexBelow(index))
            if (!Tree1->isRowHidden(index.row(), index.parent()))
                selection.select(index, index);
        Tree1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    if (Holds(event, Qt::ControlModifier) && key == Qt::Key_M) {
        mnuMark->trigger();
        return true;
    }
    if (Holds(event, Qt::ControlModifier) && key == Qt::Key_U) {
        mnuRemMarks->trigger();
        return true;
    }
    if (Holds(event, Qt::ControlModifier) && key == Qt::Key_P) {
        mnuProperties->trigger();
        return true;
    }
    return false;
}

bool TfrmMainNew::Tree1KeyAction(QKeyEvent *event)
{
    if (Tree1->IsEditing() || !Holds(event, Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_C:
        mnuCopy->trigger();
        return true;
    case Qt::Key_V:
        mnuPaste->trigger();
        return true;
    case Qt::Key_X:
        mnuCut->trigger();
        return true;
    default:
        return false;
    }
}

bool TfrmMainNew::WindowAltKeys(QKeyEvent *event)
{
    if (!Holds(event, Qt::AltModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_K:
        btnKeywordsClick();
        return true;
    case Qt::Key_S:
        btnSearchClick();
        return true;
    case Qt::Key_C:
        btnNewCatalogClick();
        return true;
    case Qt::Key_F:
        NewFolderClick();
        return true;
    case Qt::Key_P:
        btnPreferencesClick();
        return true;
    case Qt::Key_B:
        BookmarkPageClick();
        return true;
    default:
        return false;
    }
}

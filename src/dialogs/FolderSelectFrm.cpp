/*
 * Implements the folder chooser around a QFileSystemModel shown in a one-column QTreeView. When
 * the program shows it, FormShow selects FolderPath through BrowseTo or clears the selection, and
 * every change of the current item reruns VETClick, which enables OK only while SelectedPath is
 * non-empty. OK copies the selected path into FolderPath before accepting; Cancel leaves it alone.
 * The model is writable so that Button1Click can make a folder under the current one and open its
 * name for editing.
 */
#include "FolderSelectFrm.h"

#include "GradientPanel.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

// Set by whoever creates the chooser; the destructor resets it so it does not outlive the dialog
// it points at.
TfrmFolderSelect *frmFolderSelect = nullptr;

TfrmFolderSelect::TfrmFolderSelect(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select folder"));
    gradMain = new TGradientPanel(this);
    lblSearch = new QLabel(QStringLiteral("Select folder for shared catalogs:"), this);

    Model = new QFileSystemModel(this);
    // Folders only; a symbolic link to a folder is left out, so the tree never
    // runs round a loop.
    Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    Model->setReadOnly(false); // the new-folder command
    Model->setRootPath(QDir::rootPath());
    VET = new QTreeView(this);
    VET->setModel(Model);
    // Only the name column stays; the model's size, type and date columns are hidden.
    for (int column = 1; column < Model->columnCount(); ++column)
        VET->hideColumn(column);
    VET->header()->hide();
    // Rooting the view at the parent of the file system root makes the root itself a top item that
    // can be selected.
    VET->setRootIndex(Model->index(QDir::rootPath()).parent());
    // Names are edited only by the platform's edit key or by edit() in Button1Click, so a double
    // click just opens a branch.
    VET->setEditTriggers(QAbstractItemView::EditKeyPressed);
    VET->expand(Model->index(QDir::rootPath()));

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button1 = new QPushButton(QStringLiteral("Create Folder"), this);
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel->setAutoDefault(false);
    Button1->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSearch);
    layout->addWidget(VET, 1);
    layout->addLayout(buttons);
    // Unlike the fixed-size dialogs, this one can be resized; it starts at 360 by 420.
    resize(360, 420);

    // currentChanged covers clicks, keyboard moves and the setCurrentIndex calls in BrowseTo and
    // Button1Click.
    connect(VET->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { VETClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TfrmFolderSelect::~TfrmFolderSelect()
{
    if (frmFolderSelect == this)
        frmFolderSelect = nullptr;
}

QString TfrmFolderSelect::SelectedPath() const
{
    const QModelIndex current = VET->currentIndex();
    // After clearSelection the current item is still valid but no longer selected; that case
    // counts as no folder.
    if (!current.isValid() || !VET->selectionModel()->isSelected(current))
        return QString();
    return Model->filePath(current);
}

bool TfrmFolderSelect::BrowseTo(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A missing path or a file returns here, before anything is collapsed, so the tree keeps its
    // state.
    if (!info.isDir())
        return false;
    // cleanPath drops trailing separators and "." or ".." parts, e.g. "/srv/share/../data/"
    // becomes "/srv/data", the form the model looks up.
    const QModelIndex index = Model->index(QDir::cleanPath(info.absoluteFilePath()));
    if (!index.isValid())
        return false;
    // Other branches collapse; the target's branch opens.
    VET->collapseAll();
    // Walks from the direct parent up to the top item, expanding each, so the target is visible at
    // any depth.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        VET->expand(parent);
    VET->expand(index);
    VET->setCurrentIndex(index);
    VET->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    VET->scrollTo(index);
    return true;
}

void TfrmFolderSelect::FormShow()
{
    gradMain->ApplySettings();
    // An empty, missing or non-folder FolderPath leaves nothing selected, so OK stays disabled
    // until the user picks a folder.
    if (!BrowseTo(FolderPath))
        VET->selectionModel()->clearSelection();
    VET->setFocus();
    // Called directly because BrowseTo may set the index that is already current, and that emits
    // no currentChanged.
    VETClick();
}

void TfrmFolderSelect::VETClick()
{
    btnOk->setEnabled(!SelectedPath().isEmpty());
}

void TfrmFolderSelect::btnOkClick()
{
    const QString path = SelectedPath();
    if (path.isEmpty())
        return;
    FolderPath = path;
    accept();
}

void TfrmFolderSelect::Button1Click()
{
    VET->setFocus();
    // The new folder goes under the current item even when it is not selected, for instance after
    // FormShow cleared the selection.
    const QModelIndex parent = VET->currentIndex();
    if (!parent.isValid())
        return;
    const QDir dir(Model->filePath(parent));
    QString name = QStringLiteral("New Folder");
    // The first free name wins: with "New Folder" and "New Folder (2)" present, the loop tries
    // both, then makes "New Folder (3)".
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    // mkdir gives an invalid index when the folder cannot be made; nothing else changes then.
    const QModelIndex created = Model->mkdir(parent, name);
    if (!created.isValid())
        return;
    VET->expand(parent);
    VET->setCurrentIndex(created);
    VET->selectionModel()->select(created, QItemSelectionModel::ClearAndSelect);
    // Starts renaming in place; because the model is writable, the edited name renames the folder
    // on disk.
    VET->edit(created);
    VETClick();
}

void TfrmFolderSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shows sent by the window system, such as a restore, keep the current selection; only the
    // program's show() reruns FormShow.
    if (!event->spontaneous())
        FormShow();
}

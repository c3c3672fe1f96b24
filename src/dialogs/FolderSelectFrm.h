// The folder chooser: a tree of the file system's folders (no files, no
// symbolic links, so no loops), OK once a folder is selected, and a button
// that makes a new folder inside the selected one.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;
class TGradientPanel;

class TfrmFolderSelect : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmFolderSelect(QWidget *parent = nullptr);
    ~TfrmFolderSelect() override;

    // On entry the folder to show selected; after OK the chosen folder's
    // full path. Cancel leaves it as it was set.
    QString FolderPath;

    QLabel *lblSearch;
    QTreeView *VET;
    QFileSystemModel *Model;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *Button1; // "Create Folder"
    TGradientPanel *gradMain;

    void FormShow();
    // OK enabled exactly when a folder is selected.
    void VETClick();
    void btnOkClick();
    // Makes a new folder inside the selected one, selects it and starts
    // editing its name.
    void Button1Click();
    // The path of the selected folder; empty when none is selected.
    QString SelectedPath() const;
    // Selects the folder (expanding the branches above it); false when it is
    // not in the tree.
    bool BrowseTo(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
};

// The one chooser, made when first needed.
extern TfrmFolderSelect *frmFolderSelect;

// The export wizard: writes one catalog, chosen from the catalog files on
// disk, to an HTML bookmark page. It opens the catalog itself (a protected
// one asks for its passphrase), independently of the main window.
#pragma once

#include "WizardFrm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmExport : public TWizardFrame
{
    Q_OBJECT
public:
    explicit TfrmExport(QWidget *parent = nullptr);

    // Page 1: catalog names; item data true for a shared catalog.
    QComboBox *cbCatalogs = nullptr;
    // Page 2
    QRadioButton *rbNB = nullptr;
    QCheckBox *cbGenInfo = nullptr;
    QCheckBox *cbUserInfo = nullptr;
    // Page 3
    QLabel *lblSource = nullptr;
    QLineEdit *edtPath = nullptr;
    QPushButton *btnBrowse = nullptr;

    // Opens the catalog and writes it to path: the number of bookmarks
    // written; 0 when the catalog cannot be opened (no file is written then).
    // A failed write gives -1 and the reason in *error.
    int RunExport(const QString &path, const QString &name, bool shared, QString *error);

private:
    void FillCatalogs();
    bool ExportChosen();
    void btnBrowseClick();
};

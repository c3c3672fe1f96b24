// The import wizard: creates a new catalog and fills it from one source
// (Favorites, a Netscape/Mozilla bookmark file, an Opera hotlist or any
// folder of files), then reports how many bookmarks it imported.
#pragma once

#include "WizardFrm.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmImport : public TWizardFrame
{
    Q_OBJECT
public:
    explicit TfrmImport(QWidget *parent = nullptr);

    // The created catalog's name after a successful import; empty after
    // Cancel or a failed import. The caller clears it before showing.
    QString NewCatalogName;
    // The catalog names the main window lists; a new name must differ.
    QStringList KnownCatalogNames;

    // Page 1
    QRadioButton *rbIE = nullptr;
    QRadioButton *rbNB = nullptr;
    QRadioButton *rbOB = nullptr;
    QRadioButton *rbFF = nullptr;
    // Page 2
    QLineEdit *edtName = nullptr;
    QRadioButton *rbPrivate = nullptr;
    QRadioButton *rbShared = nullptr;
    // Page 3
    QLabel *lblSource = nullptr;
    QLineEdit *edtPath = nullptr;
    QPushButton *Button1 = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SourceChosen();
    bool NameChosen();
    bool RunImport();
    void Button1Click();
    int Source() const; // 0 Favorites, 1 Netscape, 2 Opera, 3 folder of files
    bool Importing = false;
};

// The new-catalog dialog: the name of a new catalog, private or shared, and
// whether it is encrypted. The main window places it, shows it modally and
// creates the catalog after OK; the dialog itself refuses a name that cannot
// be used.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGradientPanel;

class TfrmCatalogForm : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmCatalogForm(QWidget *parent = nullptr);

    QLabel *Label1;        // "Name:"
    QLabel *Label2;        // "Enter a name for the new catalog."
    QLineEdit *edtName;
    QRadioButton *rbPrivate;
    QRadioButton *rbShared;
    QCheckBox *cbEncrypt;
    QPushButton *btnCreate;
    QPushButton *btnCancel;
    TGradientPanel *gradMain;

    // The names of the catalogs found in both folders (the main window's
    // catalog list); set by the caller before the dialog is shown.
    QStringList KnownCatalogs;

    // Gradient from the settings; the private/shared choice only while
    // sharing is on.
    void FormActivate();
    // Every change of the name, typed, pasted or set: "Create" is enabled
    // when the text holds more than blanks.
    void edtNameChange();
    // Enter in the name field creates while "Create" is enabled.
    void edtNameKeyDown(QKeyEvent *event);
    // Refuses a name that cannot be used with the error box; otherwise the
    // trimmed name stays in edtName and the dialog closes with OK.
    void btnCreateClick();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// Created once by the program's start-up (or on first use), without a
// parent window.
extern TfrmCatalogForm *frmCatalogForm;
void CreateCatalogForm();
void DestroyCatalogForm();

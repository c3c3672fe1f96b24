// The new-passphrase dialog: asks for a passphrase twice, when a catalog is
// made protected and when the main passphrase is set. One instance, frmPass,
// lives from start-up to shutdown.
#pragma once

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class TGradientPanel;

// What both passphrase dialogs share: the gradient background and the first
// passphrase edit, set up each time the form is activated.
class TPassphraseForm : public QDialog
{
    Q_OBJECT

public:
    TGradientPanel *gradMain;
    QLineEdit *edtPass1;

    // gradMain visible as UseGradient with the gradient colours; focus to
    // edtPass1.
    void FormActivate();

protected:
    explicit TPassphraseForm(QWidget *parent);
    // An edit that shows '*' for every character.
    static QLineEdit *NewPassphraseEdit(QWidget *parent);
    // A button that Enter in an edit never presses behind the form's back.
    static QPushButton *NewButton(const QString &caption, QWidget *parent);
    // The explanation wraps at textWidth; the dialog is fixed at the size of
    // its layout, the explanation's every line included.
    static void FitToText(QLabel *text, QLayout *layout, int textWidth);

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
};

class TfrmPass : public TPassphraseForm
{
    Q_OBJECT

public:
    explicit TfrmPass(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label2;
    QLineEdit *edtPass2;
    QCheckBox *cbSetAsMain;
    QPushButton *btnUseDefault;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    void edtChange();
    void btnUseDefaultClick();
    void btnOkClick();
};

extern TfrmPass *frmPass;

// Start-up and shutdown of the one instance.
void CreatePassForm();
void DestroyPassForm();

// Asks for a new passphrase as the PassOne setting says; the empty text when
// no passphrase was chosen (cancelled).
QByteArray AskNewPassphrase();

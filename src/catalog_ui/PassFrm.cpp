/*
 * Provides the shared base of the passphrase dialogs and the new-passphrase dialog frmPass.
 * TPassphraseForm builds the password edit, the buttons and a fixed-size layout, and reapplies the
 * gradient settings and focus whenever the dialog shows or becomes active. TfrmPass asks for the
 * passphrase twice and on OK records it in Prefs, either as a remembered passphrase or as the new
 * main one. AskNewPassphrase shows the dialog only when needed and returns the passphrase to use,
 * taken from Prefs or from the edit depending on which branch btnOkClick took.
 */
#include "PassFrm.h"

#include "GradientPanel.h"
#include "Help.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPass *frmPass = nullptr;

TPassphraseForm::TPassphraseForm(QWidget *parent) : QDialog(parent)
{
    InstallHelpKey(this, THelpContext::Passphrase);
    setWindowTitle(QStringLiteral("Velmora Security"));
    gradMain = new TGradientPanel(this);
    // The first edit is made in the base class so both derived dialogs can lay it out and connect
    // to it.
    edtPass1 = NewPassphraseEdit(this);
}

QLineEdit *TPassphraseForm::NewPassphraseEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    return edit;
}

QPushButton *TPassphraseForm::NewButton(const QString &caption, QWidget *parent)
{
    // A focused button takes Enter itself; elsewhere Enter goes to the
    // dialog's default button.
    return new QPushButton(caption, parent);
}

void TPassphraseForm::FitToText(QLabel *text, QLayout *layout, int textWidth)
{
    // The explanation wraps at a set width and the dialog takes the height
    // of all its lines, again whenever a row is shown or hidden: a small
    // dialog of a fixed size, with nothing to resize, maximise or minimise.
    text->setFixedWidth(textWidth);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPassphraseForm::FormActivate()
{
    gradMain->ApplySettings();
    edtPass1->setFocus();
}

void TPassphraseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs after the base handler, once the dialog is being shown, so the edit can take focus.
    FormActivate();
}

void TPassphraseForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Only gaining activation matters; losing it does nothing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

TfrmPass::TfrmPass(QWidget *parent) : TPassphraseForm(parent)
{
    Label1 = new QLabel(
        QStringLiteral("Please enter a pass phrase. This will be used to encrypt your sensitive data and optionally to "
                       "provide access to Velmora. Be sure to remember it well or keep a copy in a safe place. If you "
                       "forgot the passphrase the information encrypted with it is inaccessible."),
        this);
    Label1->setWordWrap(true);
    Label3 = new QLabel(QStringLiteral("Pass phrase:"), this);
    Label2 = new QLabel(QStringLiteral("Verify:"), this);
    edtPass2 = NewPassphraseEdit(this);
    Label3->setBuddy(edtPass1);
    Label2->setBuddy(edtPass2);
    cbSetAsMain = new QCheckBox(QStringLiteral("Set as main"), this);
    btnUseDefault = NewButton(QStringLiteral("Use main"), this);
    // Stays disabled until AskNewPassphrase enables it when a main passphrase is set.
    btnUseDefault->setEnabled(false);
    btnOk = NewButton(QStringLiteral("OK"), this);
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    btnCancel = NewButton(QStringLiteral("Cancel"), this);

    auto *fields = new QGridLayout;
    fields->addWidget(Label3, 0, 0);
    fields->addWidget(edtPass1, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(edtPass2, 1, 1);
    fields->addWidget(cbSetAsMain, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnUseDefault);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    FitToText(Label1, layout, 356);

    connect(edtPass1, &QLineEdit::textChanged, this, &TfrmPass::edtChange);
    connect(edtPass2, &QLineEdit::textChanged, this, &TfrmPass::edtChange);
    connect(btnUseDefault, &QPushButton::clicked, this, &TfrmPass::btnUseDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmPass::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPass::edtChange()
{
    btnOk->setEnabled(!edtPass1->text().isEmpty() && !edtPass2->text().isEmpty());
}

void TfrmPass::btnUseDefaultClick()
{
    const QString main = TextCodec::FromStored(Prefs.MainPassphrase);
    edtPass1->setText(main);
    edtPass2->setText(main);
}

void TfrmPass::btnOkClick()
{
    // A mismatch clears both edits, which also disables OK again through edtChange.
    if (!TextCodec::SameText(edtPass1->text(), edtPass2->text())) {
        ShowMessageBox(QStringLiteral("Passphrases do not match, please retype"), mkError);
        edtPass1->clear();
        edtPass2->clear();
        return;
    }
    const QByteArray entered = TextCodec::ToStored(edtPass1->text());
    // With PassOne off and the box unchecked, the passphrase is only added to the remembered list;
    // the main passphrase and PassFour stay as they were.
    if (!Prefs.PassOne && !cbSetAsMain->isChecked()) {
        Prefs.RememberedPassphrases.append(entered);
        TellIfPassphrasesAreNotKept();
        accept();
        return;
    }
    // The passphrase becomes the main one; the previous one stays known so
    // that catalogs protected with it still open.
    if (!TextCodec::SameStored(entered, Prefs.MainPassphrase))
        Prefs.RememberedPassphrases.append(Prefs.MainPassphrase);
    // PassFour receives the MD5 digest of the new main passphrase, the value a start-up check in
    // frmPass2 compares against.
    Prefs.MainPassphrase = entered;
    Prefs.PassFour = QCryptographicHash::hash(entered, QCryptographicHash::Md5);
    // Only edtPass1 is cleared here; in this branch AskNewPassphrase reads the result from Prefs
    // and clears both edits afterwards.
    edtPass1->clear();
    TellIfPassphrasesAreNotKept();
    accept();
}

void CreatePassForm()
{
    if (!frmPass)
        frmPass = new TfrmPass;
}

void DestroyPassForm()
{
    delete frmPass;
    frmPass = nullptr;
}

QByteArray AskNewPassphrase()
{
    // When one passphrase serves for everything and it is already set, no dialog is shown.
    if (Prefs.PassOne && !Prefs.MainPassphrase.isEmpty())
        return Prefs.MainPassphrase;
    CreatePassForm();
    // With PassOne on, every accepted passphrase becomes the main one, so the box and the Use main
    // button are hidden.
    frmPass->cbSetAsMain->setVisible(!Prefs.PassOne);
    frmPass->btnUseDefault->setVisible(!Prefs.PassOne);
    if (!Prefs.PassOne)
        frmPass->btnUseDefault->setEnabled(!Prefs.MainPassphrase.isEmpty());
    if (frmPass->exec() != QDialog::Accepted)
        return QByteArray();
    const bool becameMain = Prefs.PassOne || frmPass->cbSetAsMain->isChecked();
    // In the main branch btnOkClick has already cleared edtPass1, so the result comes from
    // Prefs.MainPassphrase; otherwise it is the text btnOkClick left in the edit.
    const QByteArray result = becameMain ? Prefs.MainPassphrase : TextCodec::ToStored(frmPass->edtPass1->text());
    frmPass->edtPass1->clear();
    frmPass->edtPass2->clear();
    return result;
}

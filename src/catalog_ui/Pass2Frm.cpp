/*
 * Builds the enter-passphrase dialog and checks each entry before letting the dialog close. The
 * caller first picks a check with SetCatalogKeyBlock or SetStartupDigest and then runs exec. OK
 * and Enter both go through btnOkClick, which accepts only when PassphraseAccepted finds the MD5
 * digest equal to KeyCheck. A catalog check digests the key block decrypted with the entered
 * passphrase; a start-up check digests the passphrase itself.
 */
#include "Pass2Frm.h"

#include "Coder.h"
#include "WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPass2 *frmPass2 = nullptr;

namespace {

constexpr int kDigestSize = 16;

QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

} // namespace

TfrmPass2::TfrmPass2(QWidget *parent) : TPassphraseForm(parent)
{
    Label1 = new QLabel(QStringLiteral("This catalog is encrypted. Please enter the correct pass phrase. "), this);
    Label1->setWordWrap(true);
    Label3 = new QLabel(QStringLiteral("Passphrase:"), this);
    // edtPass1 is created by the base-class constructor, which runs first, so it already exists
    // when it is made the buddy here.
    Label3->setBuddy(edtPass1);
    btnOk = NewButton(QStringLiteral("OK"), this);
    // OK starts disabled, and edtChange enables it once the edit holds text.
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    btnCancel = NewButton(QStringLiteral("Cancel"), this);

    auto *entry = new QHBoxLayout;
    entry->addWidget(Label3);
    entry->addWidget(edtPass1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(entry);
    layout->addLayout(buttons);
    FitToText(Label1, layout, 336);

    edtPass1->installEventFilter(this);
    connect(edtPass1, &QLineEdit::textChanged, this, &TfrmPass2::edtChange);
    connect(btnOk, &QPushButton::clicked, this, &TfrmPass2::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPass2::SetCatalogKeyBlock(const QByteArray &wrappedKey, const QByteArray &keyCheck)
{
    CheckMode = cmCatalogKeyBlock;
    WrappedKey = wrappedKey;
    KeyCheck = keyCheck;
}

void TfrmPass2::SetStartupDigest(const QByteArray &passphraseDigest)
{
    CheckMode = cmStartupDigest;
    // In this mode PassphraseAccepted reads only KeyCheck; the key block is only given its proper
    // size.
    WrappedKey = QByteArray(kKeyBlockSize, '\0');
    KeyCheck = passphraseDigest;
}

bool TfrmPass2::PassphraseAccepted(const QByteArray &passphrase) const
{
    // The 16 digest bytes are compared exactly: a case-insensitive text
    // comparison of raw digests would let some wrong passphrases through.
    if (KeyCheck.size() != kDigestSize)
        return false;
    if (CheckMode == cmCatalogKeyBlock) {
        // A key block of any other length fails before any decryption is tried.
        if (WrappedKey.size() != kKeyBlockSize)
            return false;
        return Md5(DecryptKeyBlock(WrappedKey.constData(), passphrase)) == KeyCheck;
    }
    return Md5(passphrase) == KeyCheck;
}

void TfrmPass2::edtChange()
{
    btnOk->setEnabled(!edtPass1->text().isEmpty());
}

void TfrmPass2::btnOkClick()
{
    if (PassphraseAccepted(TextCodec::ToStored(edtPass1->text()))) {
        accept(); // the edit keeps the passphrase for the caller
        return;
    }
    ShowMessageBox(QStringLiteral("Incorrect passphrase, please try again"), mkError);
    // A wrong entry clears the edit and keeps the dialog open for another try; clearing also
    // disables OK again through edtChange.
    edtPass1->clear();
}

bool TfrmPass2::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the edit is handled here so it runs the check; returning true stops the key from
    // going any further.
    if (watched == edtPass1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnOkClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CreatePass2Form()
{
    // No owner window: the dialog opens centred on the screen.
    if (!frmPass2)
        frmPass2 = new TfrmPass2;
}

void DestroyPass2Form()
{
    delete frmPass2;
    frmPass2 = nullptr;
}

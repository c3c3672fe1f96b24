// The enter-passphrase dialog: asks for an existing passphrase and closes
// with OK only for one that passes its check. Its caller says what it checks:
// a protected catalog's key block, or the main passphrase's digest at
// start-up. One instance, frmPass2, lives from start-up to shutdown.
#pragma once

#include "PassFrm.h"

#include <QByteArray>

class QLabel;
class QPushButton;

class TfrmPass2 : public TPassphraseForm
{
    Q_OBJECT

public:
    enum TCheckMode {
        // WrappedKey is a catalog key block; KeyCheck the digest of its data key.
        cmCatalogKeyBlock,
        // KeyCheck is the digest of the passphrase itself (PassFour).
        cmStartupDigest,
    };

    explicit TfrmPass2(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label3;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller before showing the dialog.
    TCheckMode CheckMode = cmStartupDigest;
    QByteArray WrappedKey; // 32 bytes in cmCatalogKeyBlock
    QByteArray KeyCheck;   // 16 digest bytes

    void SetCatalogKeyBlock(const QByteArray &wrappedKey, const QByteArray &keyCheck);
    void SetStartupDigest(const QByteArray &passphraseDigest);
    // True when the passphrase passes the check the caller set.
    bool PassphraseAccepted(const QByteArray &passphrase) const;

    void edtChange();
    void btnOkClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TfrmPass2 *frmPass2;

// Start-up and shutdown of the one instance.
void CreatePass2Form();
void DestroyPass2Form();

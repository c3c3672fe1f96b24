// The program's catalog environment: catalog folders and passphrases from
// the settings, the enter-passphrase dialog frmPass2 and the program's
// message boxes. Start-up installs it after creating the dialogs.
#pragma once

#include "CatalogEnvironment.h"

#include <functional>

class TAppCatalogEnvironment : public TCatalogEnvironment
{
public:
    QString PrivateFolder() const override;
    QString SharedFolder() const override;
    QByteArray MainPassphrase() const override;
    QList<QByteArray> RememberedPassphrases() const override;
    void AddRememberedPassphrase(const QByteArray &passphrase) override;
    std::optional<QByteArray> AskCatalogPassphrase(const QString &prompt, const QByteArray &wrappedKey,
                                                   const QByteArray &keyCheck) override;
    void ShowError(const QString &text) override;
    void ShowInformation(const QString &text) override;
};

// Makes the program's environment the one every catalog uses (and creates
// frmPass2 when it does not exist yet); the uninstall puts the stand-alone
// default back.
void InstallAppCatalogEnvironment();
void UninstallAppCatalogEnvironment();

// Runs right before the catalog passphrase prompt shows, so that the window
// under it is left fit to be seen: the main window closes its catalog
// drop-down there and lets its tree paint. Empty: nothing runs.
void SetBeforePassphrasePrompt(std::function<void()> hook);

/*
 * Connects the catalog code's environment interface to the program. Folders and passphrases come
 * from Prefs, the passphrase prompt goes through the shared frmPass2 dialog, and messages go
 * through the program's message boxes. One static instance is installed as the catalog
 * environment, and uninstalling removes it only while it is still the installed one.
 */
#include "CatalogEnvironmentFrm.h"

#include "Pass2Frm.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "platform/TextCodec.h"

#include <QLabel>
#include <QLineEdit>

QString TAppCatalogEnvironment::PrivateFolder() const
{
    return Prefs.PrivateFolder;
}

QString TAppCatalogEnvironment::SharedFolder() const
{
    return Prefs.SharedFolder;
}

QByteArray TAppCatalogEnvironment::MainPassphrase() const
{
    return Prefs.MainPassphrase;
}

QList<QByteArray> TAppCatalogEnvironment::RememberedPassphrases() const
{
    return Prefs.RememberedPassphrases;
}

void TAppCatalogEnvironment::AddRememberedPassphrase(const QByteArray &passphrase)
{
    Prefs.RememberedPassphrases.append(passphrase);
    TellIfPassphrasesAreNotKept();
}

namespace {

std::function<void()> &BeforePassphrasePrompt()
{
    // A function-local static is created on first use, so the hook can be set at any time, before
    // or after installation.
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetBeforePassphrasePrompt(std::function<void()> hook)
{
    BeforePassphrasePrompt() = std::move(hook);
}

std::optional<QByteArray> TAppCatalogEnvironment::AskCatalogPassphrase(const QString &prompt,
                                                                       const QByteArray &wrappedKey,
                                                                       const QByteArray &keyCheck)
{
    // Creating the form here lets the prompt work even when installation has not run yet.
    CreatePass2Form();
    frmPass2->Label1->setText(prompt);
    frmPass2->SetCatalogKeyBlock(wrappedKey, keyCheck);
    if (const std::function<void()> &hook = BeforePassphrasePrompt())
        hook();
    if (frmPass2->exec() != QDialog::Accepted)
        return std::nullopt;
    const QByteArray passphrase = TextCodec::ToStored(frmPass2->edtPass1->text());
    // The passphrase is copied out first and the edit is then cleared, so the text does not stay
    // in the dialog until the next prompt.
    frmPass2->edtPass1->clear();
    return passphrase;
}

void TAppCatalogEnvironment::ShowError(const QString &text)
{
    ShowMessageBox(text, mkError);
}

void TAppCatalogEnvironment::ShowInformation(const QString &text)
{
    ShowMessageBox(text, mkInformation);
}

namespace {
TAppCatalogEnvironment g_appEnvironment;
}

void InstallAppCatalogEnvironment()
{
    CreatePass2Form();
    SetCatalogEnvironment(&g_appEnvironment);
}

void UninstallAppCatalogEnvironment()
{
    // Compares addresses, so an environment that replaced this one since installation is left in
    // place.
    if (&CatalogEnvironment() == &g_appEnvironment)
        SetCatalogEnvironment(nullptr);
}

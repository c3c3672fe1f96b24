// What the catalog store needs from the rest of the program: the catalog
// folders, the known passphrases, the enter-passphrase dialog and message
// boxes. The application installs its implementation at start-up; tests
// install fakes. The catalog library itself never touches widgets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class TCatalogEnvironment
{
public:
    virtual ~TCatalogEnvironment() = default;

    // Catalog folders; both end with '/'.
    virtual QString PrivateFolder() const = 0;
    virtual QString SharedFolder() const = 0;

    // The main passphrase and the remembered passphrases, tried in this
    // order before the user is asked.
    virtual QByteArray MainPassphrase() const = 0;
    virtual QList<QByteArray> RememberedPassphrases() const = 0;
    virtual void AddRememberedPassphrase(const QByteArray &passphrase) = 0;

    // Shows the enter-passphrase dialog for a catalog key block with the given
    // prompt. The dialog itself accepts only a passphrase that unwraps the
    // key block to a key with the given check digest. Returns the accepted
    // passphrase, or nothing when the user cancelled.
    virtual std::optional<QByteArray> AskCatalogPassphrase(const QString &prompt, const QByteArray &wrappedKey,
                                                           const QByteArray &keyCheck) = 0;

    // Message boxes.
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowInformation(const QString &text) = 0;
};

// A stand-alone environment: folders from the setters, no passphrases, the
// dialog always cancelled, messages kept in a list (and sent to qWarning).
class TDefaultCatalogEnvironment : public TCatalogEnvironment
{
public:
    QString PrivateFolder() const override { return Private; }
    QString SharedFolder() const override { return Shared; }
    QByteArray MainPassphrase() const override { return Main; }
    QList<QByteArray> RememberedPassphrases() const override { return Remembered; }
    void AddRememberedPassphrase(const QByteArray &passphrase) override { Remembered.append(passphrase); }
    std::optional<QByteArray> AskCatalogPassphrase(const QString &prompt, const QByteArray &wrappedKey,
                                                   const QByteArray &keyCheck) override;
    void ShowError(const QString &text) override;
    void ShowInformation(const QString &text) override;

    QString Private;
    QString Shared;
    QByteArray Main;
    QList<QByteArray> Remembered;
    QStringList Messages;
};

// The environment every catalog uses; never null (a default one exists
// until the application installs its own). Not owned.
TCatalogEnvironment &CatalogEnvironment();
void SetCatalogEnvironment(TCatalogEnvironment *environment);

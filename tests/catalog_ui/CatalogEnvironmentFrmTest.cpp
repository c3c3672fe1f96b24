// The program's catalog environment: settings, frmPass2 and message boxes,
// and a real protected catalog opened through it.
#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "Coder.h"
#include "Pass2Steps.h"
#include "Preferences.h"
#include "WindowHelpers.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Pass2Steps;

// Fixture that points the private and shared folders at fresh temporary directories, clears both
// passphrase settings and turns on the message-box hook, so boxes can be read back through
// ShownBoxes. It then installs the application catalog environment, and TearDown undoes all of
// this.
class CatalogEnvironmentFrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Prefs is global, so it is copied whole here and written back in TearDown, and each test
        // may change it freely.
        Saved = Prefs;
        // A failed ASSERT in SetUp keeps the test body from running with directories that do not
        // exist.
        ASSERT_TRUE(Private.isValid() && Shared.isValid());
        // The folder settings end in a slash; the check that builds the shared catalog's path
        // appends a bare file name to SharedFolder and relies on it.
        Prefs.PrivateFolder = Private.path() + '/';
        Prefs.SharedFolder = Shared.path() + '/';
        Prefs.MainPassphrase.clear();
        Prefs.RememberedPassphrases.clear();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        InstallAppCatalogEnvironment();
    }
    void TearDown() override
    {
        // This also runs after ReadsAndWritesTheSettings has already uninstalled the environment,
        // so uninstalling twice must be harmless.
        UninstallAppCatalogEnvironment();
        // Destroys the passphrase form the test drove, so each test starts without the previous
        // one's state.
        DestroyPass2Form();
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    TPreferences Saved;
    // The temporary folders live as long as the fixture object and are removed with it after each
    // test.
    QTemporaryDir Private;
    QTemporaryDir Shared;
};

} // namespace

TEST_F(CatalogEnvironmentFrmTest, ReadsAndWritesTheSettings)
{
    TCatalogEnvironment &environment = CatalogEnvironment();
    ASSERT_NE(dynamic_cast<TAppCatalogEnvironment *>(&environment), nullptr);
    EXPECT_EQ(environment.PrivateFolder(), Prefs.PrivateFolder);
    EXPECT_EQ(environment.SharedFolder(), Prefs.SharedFolder);
    // These are set after the environment was fetched, so the checks below show that it reads
    // Prefs at call time rather than keeping a copy.
    Prefs.MainPassphrase = "main";
    Prefs.RememberedPassphrases = {"one"};
    EXPECT_EQ(environment.MainPassphrase(), QByteArray("main"));
    // Appends after the existing entries, so {"one"} becomes {"one", "two"} in Prefs itself.
    environment.AddRememberedPassphrase("two");
    EXPECT_EQ(Prefs.RememberedPassphrases, (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(environment.RememberedPassphrases(), Prefs.RememberedPassphrases);

    // Both boxes are recorded in call order with their kind: the error first, then the
    // information.
    environment.ShowError(QStringLiteral("an error"));
    environment.ShowInformation(QStringLiteral("some news"));
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).Text, QStringLiteral("an error"));
    EXPECT_EQ(shown.at(0).Kind, mkError);
    EXPECT_EQ(shown.at(1).Text, QStringLiteral("some news"));
    EXPECT_EQ(shown.at(1).Kind, mkInformation);

    UninstallAppCatalogEnvironment();
    // CatalogEnvironment() still returns an environment after uninstalling, just not the
    // application one, so the cast gives null.
    EXPECT_EQ(dynamic_cast<TAppCatalogEnvironment *>(&CatalogEnvironment()), nullptr);
}

// A passphrase remembered while no secret store keeps passphrases across
// runs: the user hears so once.
TEST_F(CatalogEnvironmentFrmTest, RememberingWithoutAStoreIsToldOnce)
{
    SetSecretStore(nullptr); // a new run without a secret service
    Prefs.PassThree = true;
    TCatalogEnvironment &environment = CatalogEnvironment();
    environment.AddRememberedPassphrase("one");
    // Both passphrases are kept, yet only one notice is expected, so the notice appears on the
    // first add only.
    environment.AddRememberedPassphrase("two");
    EXPECT_EQ(Prefs.RememberedPassphrases, (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              QStringList{QStringLiteral("No secret service is running, so Velmora cannot keep passphrases after it "
                                         "ends. They are remembered until then.")});
    SetSecretStore(nullptr);
}

TEST_F(CatalogEnvironmentFrmTest, AsksThroughTheDialogInKeyBlockMode)
{
    // Builds what a protected catalog stores: a fresh data key encrypted under "pw" into a
    // kKeyBlockSize block, plus the MD5 of the data key as the check value.
    const QByteArray dataKey = NewDataKey();
    char block[kKeyBlockSize];
    EncryptKeyBlock(dataKey, "pw", block);
    const QByteArray wrapped(block, kKeyBlockSize);
    const QByteArray keyCheck = QCryptographicHash::hash(dataKey, QCryptographicHash::Md5);

    QString prompt;
    std::optional<QByteArray> answer;
    {
        // The first step reads the prompt while the dialog is open. "wrong" then brings one error
        // box, and "pw" is accepted.
        ModalDriver driver(frmPass2, {[&] { prompt = frmPass2->Label1->text(); }, Type("wrong"), ClickOk(),
                                      Type("pw"), ClickOk()});
        // The driver lives only in this inner scope, so any step still pending after the call
        // returns is dropped with it.
        answer = CatalogEnvironment().AskCatalogPassphrase(QStringLiteral("Which one?"), wrapped, keyCheck);
    }
    EXPECT_EQ(prompt, QStringLiteral("Which one?"));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QByteArray("pw"));
    // After a successful answer the edit is empty, while the bare dialog in Pass2FrmTest keeps the
    // accepted text.
    EXPECT_TRUE(frmPass2->edtPass1->text().isEmpty());
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{"Incorrect passphrase, please try again"});

    // Cancel gives an empty optional even after the right passphrase was typed.
    ModalDriver driver(frmPass2, {Type("pw"), ClickCancel()});
    EXPECT_FALSE(CatalogEnvironment().AskCatalogPassphrase(QStringLiteral("again"), wrapped, keyCheck).has_value());
}

TEST_F(CatalogEnvironmentFrmTest, OpensAProtectedCatalogWithTheTypedPassphrase)
{
    {
        // The scope closes the creating catalog before the reopen, and the file must already be on
        // disk here.
        TCatalog created(QStringLiteral("Locked"), false, "Open Sesame");
        ASSERT_TRUE(QFile::exists(created.FileName));
    }
    QString prompt;
    {
        // The two-argument constructor gives no passphrase, so Open has to prompt through
        // frmPass2.
        TCatalog catalog(QStringLiteral("Locked"), false);
        // "open sesame" differs only in letter case and is refused with one error box. "Open
        // Sesame" is then accepted.
        ModalDriver driver(frmPass2, {[&] { prompt = frmPass2->Label1->text(); }, Type("open sesame"), ClickOk(),
                                      Type("Open Sesame"), ClickOk()});
        ASSERT_TRUE(catalog.Open());
        EXPECT_TRUE(catalog.IsProtected());
        EXPECT_EQ(catalog.RootGroup.Name, QByteArray("Locked"));
    }
    EXPECT_EQ(prompt, QStringLiteral("Catalog Locked is protected. Please enter the passphrase."));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(), QStringList{"Incorrect passphrase, please try again"});
    // Only the accepted passphrase is remembered; the refused one is not.
    EXPECT_EQ(Prefs.RememberedPassphrases, QList<QByteArray>{"Open Sesame"});

    // Now remembered: the next open asks nothing.
    TCatalog again(QStringLiteral("Locked"), false);
    ModalDriver driver(frmPass2, {ClickCancel()});
    ASSERT_TRUE(again.Open());
    // If the dialog had appeared, the queued Cancel would have run and failed the open. Ran() of 0
    // shows that Open used the remembered passphrase without showing the dialog.
    EXPECT_EQ(driver.Ran(), 0u);
}

TEST_F(CatalogEnvironmentFrmTest, CancelledPassphraseLeavesTheCatalogClosed)
{
    {
        TCatalog created(QStringLiteral("Closed"), true, "pw");
    }
    // With true the catalog file lands in the shared folder, named after the catalog with the .vmc
    // extension.
    EXPECT_TRUE(QFile::exists(Prefs.SharedFolder + QStringLiteral("Closed.vmc")));
    TCatalog catalog(QStringLiteral("Closed"), true);
    // Cancel leaves the catalog closed, remembers nothing and shows no box, even though "pw" is
    // the right passphrase.
    ModalDriver driver(frmPass2, {Type("pw"), ClickCancel()});
    EXPECT_FALSE(catalog.Open());
    EXPECT_TRUE(Prefs.RememberedPassphrases.isEmpty());
    EXPECT_TRUE(MessageBoxTestHook::ShownBoxes().isEmpty());
}

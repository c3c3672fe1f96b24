// The start-up recovery of a catalog-folder move cut short: before the
// catalog list is read, the catalogs are brought together in one folder and
// the stored settings name that folder, private or shared.
#include "TestSupport.h"
#include "app/CatalogFolderSettings.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "platform/SafeWrite.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

class CatalogFolderSettingsTest : public ::testing::Test
{
protected:
    CatalogFolderSettingsTest()
        : m_user("VELMORA_USER_CONFIG", QFile::encodeName(Path("user/Velmora.conf"))),
          m_machine("VELMORA_MACHINE_CONFIG", QFile::encodeName(Path("machine/Velmora.conf"))),
          m_readOnly("VELMORA_MACHINE_CONFIG_READONLY", QByteArray()),
          m_autostart("VELMORA_AUTOSTART_DIR", QFile::encodeName(Path("autostart"))),
          m_data("XDG_DATA_HOME", QFile::encodeName(Path("data"))),
          m_shared("VELMORA_SHARED_ROOT", QFile::encodeName(Path("common")))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Prefs = TPreferences();
        SetSecretStore(&m_store);
        SetCatalogEnvironment(&m_environment);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
    }

    void TearDown() override
    {
        SetWriteFaultPlan(0);
        SetCatalogEnvironment(nullptr);
        SetSecretStore(nullptr);
        MessageBoxTestHook::Reset();
        Prefs = TPreferences();
    }

    QString Path(const QString &relative) const { return m_dir.filePath(relative); }

    // A start of the program as far as the settings go.
    static void Start()
    {
        Prefs = TPreferences();
        InitPreferences();
    }

    void MakeCatalog(const QString &folder)
    {
        m_environment.Private = folder;
        TCatalog catalog(QStringLiteral("Work"), false);
        ASSERT_TRUE(catalog.Open());
        ASSERT_GT(catalog.AddUrl("Page", "http://page.example/", "", "news", 0), 0);
    }

    static QStringList Files(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    ScopedEnv m_user;
    ScopedEnv m_machine;
    ScopedEnv m_readOnly;
    ScopedEnv m_autostart;
    ScopedEnv m_data;
    ScopedEnv m_shared;
    MemorySecretStore m_store;
    TDefaultCatalogEnvironment m_environment;
};

} // namespace

TEST_F(CatalogFolderSettingsTest, StartUpFinishesOrUndoesAMoveCutShort)
{
    struct TCase
    {
        bool Shared;
        int CrashAt;       // write point of the move (1: the plan, 2-4: the files, 5: "moved", 6: settings)
        bool EndsInNewFolder;
    };
    const TCase cases[] = {{false, 3, false}, {false, 6, true}, {true, 3, false}, {true, 6, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.CrashAt) + (c.Shared ? " shared" : " private"));
        QDir(Path("data")).removeRecursively();
        QDir(Path("common")).removeRecursively();
        QDir(Path("user")).removeRecursively();
        QDir(Path("machine")).removeRecursively();
        Start();
        const QString oldFolder = c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder;
        const QString newFolder = Path(c.Shared ? "team/" : "mine/");
        MakeCatalog(oldFolder);
        const QStringList files = Files(oldFolder);
        ASSERT_EQ(files, (QStringList{"Work.vmc", "Work.vmk", "Work.vmx"}));

        TFolderMoveRequest request;
        request.From = oldFolder;
        request.To = newFolder;
        request.Shared = c.Shared;
        request.Before = {false, QString()};
        request.After = {true, newFolder};
        request.JournalFile = FolderMoveJournalFile();
        request.Store = StoreCatalogFolderSetting;
        SetWriteFaultPlan(c.CrashAt, true);
        MoveCatalogFolder(request);
        ASSERT_TRUE(WriteCrashHappened());
        SetWriteFaultPlan(0);
        ASSERT_TRUE(QFile::exists(FolderMoveJournalFile()));

        Start();
        const QString named = c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder;
        EXPECT_EQ(named, c.EndsInNewFolder ? newFolder : oldFolder);
        EXPECT_EQ(Files(named), files);
        EXPECT_TRUE(Files(c.EndsInNewFolder ? oldFolder : newFolder).isEmpty());
        EXPECT_FALSE(QFile::exists(FolderMoveJournalFile()));
        // Stored, so that every later start reads the same folder.
        Start();
        EXPECT_EQ(c.Shared ? Prefs.SharedFolder : Prefs.PrivateFolder, named);
        EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    }
}

// Catalogs that can be brought together in neither folder stay as they are,
// the plan stays for the next start, and the user is told.
TEST_F(CatalogFolderSettingsTest, StartUpThatCannotBringTheCatalogsTogetherSaysSo)
{
    Start();
    const QString oldFolder = Prefs.PrivateFolder;
    const QString newFolder = Path("mine/");
    MakeCatalog(oldFolder);
    TFolderMoveRequest request;
    request.From = oldFolder;
    request.To = newFolder;
    request.Before = {false, QString()};
    request.After = {true, newFolder};
    request.JournalFile = FolderMoveJournalFile();
    request.Store = StoreCatalogFolderSetting;
    SetWriteFaultPlan(3, true); // the keyword file moved, the index not yet
    MoveCatalogFolder(request);
    SetWriteFaultPlan(0);
    // A different file of the name in the old folder: neither way is safe.
    WriteFile(oldFolder + QStringLiteral("Work.vmk"), "another catalog's words\r\n");
    const QByteArray moved = ReadFile(newFolder + QStringLiteral("Work.vmk"));

    Start();
    ASSERT_EQ(MessageBoxTestHook::ShownTexts().size(), 1);
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().front().startsWith(
        QStringLiteral("Moving your private catalogs from %1 to %2 did not finish").arg(oldFolder, newFolder)))
        << qPrintable(MessageBoxTestHook::ShownTexts().front());
    EXPECT_TRUE(QFile::exists(FolderMoveJournalFile()));
    EXPECT_EQ(ReadFile(newFolder + QStringLiteral("Work.vmk")), moved);
    EXPECT_EQ(ReadFile(oldFolder + QStringLiteral("Work.vmk")), "another catalog's words\r\n");
    EXPECT_TRUE(QFile::exists(oldFolder + QStringLiteral("Work.vmc")));
    EXPECT_EQ(Prefs.PrivateFolder, oldFolder);
}

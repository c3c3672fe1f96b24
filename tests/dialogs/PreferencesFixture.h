// Shared fixture of the preferences dialog tests: settings, catalog folders,
// the browser list file and the autostart entry live in a temporary folder;
// message boxes are answered by the test hook; a fake main window counts
// what the dialog asks of it.
#pragma once

#include "../catalog_ui/ModalDriver.h"
#include "Browsers.h"
#include "Catalog.h"
#include "DataFolders.h"
#include "CatalogEnvironmentFrm.h"
#include "Preferences.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmBrowsers.h"
#include "PreferencesFrmPages.h"
#include "PreferencesFrmPickers.h"
#include "TestSupport.h"
#include "WindowHelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class TFakePreferencesHost : public TPreferencesHost
{
public:
    QStringList Names;
    QStringList Calls; // "close", "reload", "apply" in order
    QStringList HotKeyProblems;

    QStringList CatalogListNames() const override { return Names; }
    void CloseAllCatalogs() override { Calls << QStringLiteral("close"); }
    void ReloadCatalogs() override { Calls << QStringLiteral("reload"); }
    QStringList ApplySettings(const TPreferences &) override
    {
        Calls << QStringLiteral("apply");
        return HotKeyProblems;
    }
    void OpenImportedCatalog(const QString &name, bool closeOthers) override
    {
        Calls << (closeOthers ? QStringLiteral("open only ") : QStringLiteral("open ")) + name;
    }
};

class PreferencesDialogTest : public ::testing::Test
{
protected:
    PreferencesDialogTest(bool machineReadOnly = false)
        : m_user("VELMORA_USER_CONFIG", QFile::encodeName(Path("user/Velmora.conf"))),
          m_machine("VELMORA_MACHINE_CONFIG", QFile::encodeName(Path("machine/Velmora.conf"))),
          m_machineReadOnly("VELMORA_MACHINE_CONFIG_READONLY", machineReadOnly ? QByteArray("1") : QByteArray()),
          m_autostart("VELMORA_AUTOSTART_DIR", QFile::encodeName(Path("autostart"))),
          m_data("XDG_DATA_HOME", QFile::encodeName(Path("data"))),
          m_shared("VELMORA_SHARED_ROOT", QFile::encodeName(Path("common"))),
          // The built-in browser list holds the browsers installed: these
          // four, found ahead of any others of the machine.
          m_path("PATH", QFile::encodeName(TestSupport::MakeStubPrograms(
                                               Path("browsers"), {"firefox", "chromium", "google-chrome", "opera"}))
                             + ':' + qgetenv("PATH"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = Prefs;
        Prefs = TPreferences();
        SetSecretStore(nullptr);
        InitPreferences();
        // The installation makes the shared folder: a start does not.
        PrepareSharedFolder(Prefs.SharedFolder);
        ASSERT_TRUE(Prefs.PrivateFolder.startsWith(m_dir.path()));
        m_browserFolder = BrowserList().Folder();
        BrowserList().SetFolder(Path("program"));
        QDir().mkpath(Path("program"));
        BrowserList().LoadFromIni();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        InstallAppCatalogEnvironment();
    }

    void TearDown() override
    {
        Dialog.reset();
        SetColorDialogHook(nullptr);
        TfrmPreferences::ShellOpenHook = nullptr;
        UninstallAppCatalogEnvironment();
        MessageBoxTestHook::Reset();
        BrowserList().SetFolder(m_browserFolder);
        BrowserList().LoadFromIni();
        Prefs = m_saved;
    }

    QString Path(const QString &relative) const { return m_dir.filePath(relative); }

    // The dialog, made and shown (its pages filled from Prefs).
    TfrmPreferences &Open()
    {
        if (!Dialog)
            Dialog = std::make_unique<TfrmPreferences>(&Host);
        Dialog->RatingsPage->SetRatings(Prefs.Ratings);
        Dialog->show();
        return *Dialog;
    }

    // The settings as stored on disk, read back into a fresh table.
    static TPreferences StoredPrefs()
    {
        const TPreferences live = Prefs;
        Prefs = TPreferences();
        LoadConfig();
        TPreferences stored = Prefs;
        Prefs = live;
        return stored;
    }

    static void MakeCatalog(const QString &name, bool shared = false)
    {
        TCatalog catalog(name, shared);
        ASSERT_TRUE(catalog.Open()) << qPrintable(name);
    }

    TFakePreferencesHost Host;
    std::unique_ptr<TfrmPreferences> Dialog;
    QTemporaryDir m_dir;

private:
    TestSupport::ScopedEnv m_user;
    TestSupport::ScopedEnv m_machine;
    TestSupport::ScopedEnv m_machineReadOnly;
    TestSupport::ScopedEnv m_autostart;
    TestSupport::ScopedEnv m_data;
    TestSupport::ScopedEnv m_shared;
    TestSupport::ScopedEnv m_path;
    TPreferences m_saved;
    QString m_browserFolder;
};

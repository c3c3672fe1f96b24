/*
 * Stores and restores where the private or the shared catalogs live. FolderOfSetting turns a
 * setting into the folder in use. StoreCatalogFolderSetting writes a setting to the registry and
 * only then copies it into Prefs. StoreCatalogFolderWithSettings sends private settings to the
 * settings file instead, and undoes its Prefs changes if the save fails. Both store paths ask
 * NextFileStep first. RecoverCatalogFolderMove hands StoreCatalogFolderSetting to
 * RecoverFolderMove, finishes an interrupted move from its journal, and tells the user about any
 * outcome that needs attention.
 */
#include "CatalogFolderSettings.h"

#include "DataFolders.h"
#include "Preferences.h"
#include "WindowHelpers.h"
#include "platform/AccessGrant.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"

#include <QDir>

QString FolderMoveJournalFile()
{
    return GetPrivateFolder() + QStringLiteral(".folder-move.journal");
}

// A custom setting with an empty path still gives the default folder: Custom true with Path ""
// returns defaultFolder.
QString FolderOfSetting(const TFolderSetting &setting, const QString &defaultFolder)
{
    return setting.Custom && !setting.Path.isEmpty() ? setting.Path : defaultFolder;
}

namespace {

// The folders given in also, then the three private-folder values from Prefs and GetPrivateFolder,
// with empty entries removed. Duplicates are kept.
QStringList OwnCatalogFolders(const QStringList &also)
{
    QStringList folders = also;
    folders << Prefs.PrivateFolder << Prefs.DefaultPrivateFolder << GetPrivateFolder();
    folders.removeAll(QString());
    return folders;
}

} // namespace

QString SharedFolderRefusal(const QString &folder, const QStringList &also)
{
    return AccessGrant::OwnFilesRefusal(folder, OwnCatalogFolders(also));
}

bool GrantSharedFolder(const QString &folder)
{
    return PrepareSharedFolder(folder, OwnCatalogFolders({}));
}

bool StoreCatalogFolderSetting(bool shared, const TFolderSetting &setting)
{
    // Go goes on to write. Skip reports success without touching the registry. Any other step
    // reports failure.
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    // Shared settings go under LocalMachine in the config key, and private ones under CurrentUser
    // in the settings key.
    RegistryKey key(shared ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
                    shared ? RegistryKey::ConfigKey : RegistryKey::SettingsKey);
    if (!key.OpenKey(true))
        return false;
    // The && means the path is not written if the bool write fails. The path is first converted
    // with TextCodec::ToStored.
    const bool written =
        key.WriteBool(shared ? QStringLiteral("SharedCustom") : QStringLiteral("PrivCustom"), setting.Custom) &&
        key.WriteString(shared ? QStringLiteral("Shared") : QStringLiteral("CustomPath"),
                        TextCodec::ToStored(setting.Path));
    // CloseKey runs even after a failed write. Prefs is left unchanged unless both writes and the
    // close succeed.
    if (!key.CloseKey() || !written)
        return false;
    if (shared) {
        Prefs.SharedCustom = setting.Custom;
        Prefs.SharedPath = setting.Path;
        Prefs.SharedFolder = FolderOfSetting(setting, Prefs.DefaultSharedFolder);
        // Opened to the group once it is the shared folder (not reported).
        GrantSharedFolder(Prefs.SharedFolder);
    } else {
        Prefs.PrivCustom = setting.Custom;
        Prefs.CustomPath = setting.Path;
        Prefs.PrivateFolder = FolderOfSetting(setting, Prefs.DefaultPrivateFolder);
    }
    return true;
}

bool StoreCatalogFolderWithSettings(bool shared, const TFolderSetting &setting)
{
    // Shared settings still go to the registry; NextFileStep is consulted there, not here, so only
    // once per call.
    if (shared)
        return StoreCatalogFolderSetting(shared, setting);
    const TFileStep step = NextFileStep();
    if (step != TFileStep::Go)
        return step == TFileStep::Skip;
    // The old private values are kept so a failed save can put them back.
    const bool custom = Prefs.PrivCustom;
    const QString path = Prefs.CustomPath;
    const QString folder = Prefs.PrivateFolder;
    Prefs.PrivCustom = setting.Custom;
    Prefs.CustomPath = setting.Path;
    // The new values are placed in Prefs before SaveSettingsFile runs, and the three lines after
    // it restore them on failure.
    Prefs.PrivateFolder = FolderOfSetting(setting, Prefs.DefaultPrivateFolder);
    if (SaveSettingsFile())
        return true;
    Prefs.PrivCustom = custom;
    Prefs.CustomPath = path;
    Prefs.PrivateFolder = folder;
    return false;
}

TFolderMoveRecovery RecoverCatalogFolderMove()
{
    const QString journal = FolderMoveJournalFile();
    // StoreCatalogFolderSetting is the callback the recovery uses to record whichever setting
    // matches the folder holding the catalogs.
    const TFolderMoveRecovered recovered = RecoverFolderMove(journal, StoreCatalogFolderSetting);
    const TFolderMovePlan &plan = recovered.Plan;
    switch (recovered.Outcome) {
    // The catalogs are split between both folders, and the message lists the ones the journal
    // names.
    case TFolderMoveRecovery::Failed:
        ShowMessageBox(QStringLiteral("Moving your %1 catalogs from %2 to %3 did not finish, and these catalogs could "
                                      "not be brought together again in either folder: %4. The move will be "
                                      "finished or undone at the next start.")
                           .arg(plan.Shared ? QStringLiteral("shared") : QStringLiteral("private"),
                                QDir::toNativeSeparators(plan.From), QDir::toNativeSeparators(plan.To),
                                plan.Catalogs().join(QStringLiteral(", "))),
                       mkError);
        break;
    case TFolderMoveRecovery::NotStored: {
        // The catalogs are whole in one folder; only the settings could not
        // name it yet. This run uses that folder all the same.
        const QString where = recovered.InNewFolder ? plan.To : plan.From;
        // Example: if the catalogs ended up in plan.To, the After setting is applied and the
        // message names plan.To.
        const TFolderSetting &setting = recovered.InNewFolder ? plan.After : plan.Before;
        // Only Prefs changes here, with nothing written, so this run uses the folder the catalogs
        // are in.
        if (plan.Shared) {
            Prefs.SharedCustom = setting.Custom;
            Prefs.SharedPath = setting.Path;
            Prefs.SharedFolder = FolderOfSetting(setting, Prefs.DefaultSharedFolder);
        } else {
            Prefs.PrivCustom = setting.Custom;
            Prefs.CustomPath = setting.Path;
            Prefs.PrivateFolder = FolderOfSetting(setting, Prefs.DefaultPrivateFolder);
        }
        ShowMessageBox(QStringLiteral("Moving your %1 catalogs from %2 to %3 did not finish. The catalogs are all "
                                      "in %4, but the settings could not be saved to name that folder (another "
                                      "program may be writing them). They are saved at the next start.")
                           .arg(plan.Shared ? QStringLiteral("shared") : QStringLiteral("private"),
                                QDir::toNativeSeparators(plan.From), QDir::toNativeSeparators(plan.To),
                                QDir::toNativeSeparators(where)),
                       mkWarning);
        break;
    }
    // The journal could not be parsed. The message points at the journal path with ".damaged"
    // appended.
    case TFolderMoveRecovery::Damaged:
        ShowMessageBox(QStringLiteral("A catalog folder move did not finish, and its record cannot be read; it was "
                                      "kept as %1. Catalogs it moved may be in the old or the new folder.")
                           .arg(QDir::toNativeSeparators(journal + QStringLiteral(".damaged"))),
                       mkError);
        break;
    // Any other outcome shows nothing; the outcome is returned whatever it was.
    default:
        break;
    }
    return recovered.Outcome;
}

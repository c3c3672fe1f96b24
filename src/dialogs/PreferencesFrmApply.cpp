// Apply: the pages back into the settings, the catalog moves for a changed
// private or shared folder, the main window's catalogs closed and reopened,
// the browser list stored, the settings applied to the main window and
// saved (an error box names whatever could not be saved).
#include "PreferencesFrm.h"

#include "Browsers.h"
#include "Catalog.h"
#include "CatalogFolderMove.h"
#include "CatalogFolderSettings.h"
#include "PassFrm.h"
#include "PreferencesFrmBrowsers.h"
#include "PreferencesFrmPages.h"
#include "WindowHelpers.h"
#include "WorkProgress.h"
#include "platform/CatalogFolderCheck.h"
#include "platform/SafeWrite.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

namespace {

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// One folder choice (custom or default, the checked custom folder) into its
// settings. True when the choice differs from the stored one. Folder names
// on Linux tell letter case apart, so a change of case is a change of folder.
bool ApplyFolderChoice(bool custom, const QString &chosen, bool &customSetting, QString &pathSetting,
                       QString &folder, const QString &defaultFolder)
{
    if (custom == customSetting && (!customSetting || WithSlash(chosen) == WithSlash(folder)))
        return false;
    customSetting = custom;
    if (custom && !chosen.isEmpty()) {
        pathSetting = WithSlash(chosen);
        folder = pathSetting;
    } else {
        customSetting = false;
        folder = defaultFolder;
    }
    return true;
}

QString MoveQuestion(int count, bool shared)
{
    const QString kind = shared ? QStringLiteral("shared") : QStringLiteral("private");
    if (count == 1)
        return QStringLiteral("You changed the folder for your %1 catalogs. There is 1 catalog in the old location. "
                              "Do you want to move this to the new location ?")
            .arg(kind);
    return QStringLiteral("You changed the folder for your %1 catalogs. There are ").arg(kind) +
           QString::number(count) + QStringLiteral(" catalogs in the old location. Do you want ") +
           QStringLiteral("to move these to the new location ?");
}

} // namespace

bool TfrmPreferences::CheckFolderChoice(const QString &category, bool custom, QLineEdit *edit,
                                        const QString &currentFolder, QString &chosen, QStringList &made)
{
    chosen.clear();
    if (!custom || edit->text().trimmed().isEmpty())
        return true; // the default folder
    chosen = CatalogFolderCheck::Normalize(edit->text());
    // The folder in use, however typed, is no change and is not checked again.
    if (!currentFolder.isEmpty() && WithSlash(chosen) == WithSlash(currentFolder))
        return true;
    QString problem = CatalogFolderCheck::Refusal(edit->text(), &chosen);
    // The shared folder is opened to other users: never one of this user's own
    // (the private folder chosen with it counts as well).
    if (problem.isEmpty() && edit == Sharing->edtSharedFolder) {
        const QString privateChoice = Startup->rbPrivateCustom->isChecked()
                                          ? CatalogFolderCheck::Normalize(Startup->edtPrivateFolder->text())
                                          : QString();
        problem = SharedFolderRefusal(chosen, {privateChoice});
        if (!problem.isEmpty())
            problem += QStringLiteral(" Please choose a folder of its own for the shared catalogs.");
    }
    if (problem.isEmpty()) {
        QStringList created;
        problem = CatalogFolderCheck::Create(chosen, &created);
        made += created;
    }
    if (problem.isEmpty()) {
        edit->setText(FolderForEdit(chosen));
        return true;
    }
    ShowMessageBox(problem, mkError);
    ShowPage(Categories().indexOf(category));
    edit->setFocus();
    edit->selectAll();
    return false;
}

TfrmPreferences::TFolderMoveOutcome TfrmPreferences::MoveCatalogs(const QString &oldFolder, const QString &newFolder,
                                                                  bool shared, const TFolderSetting &before,
                                                                  const TFolderSetting &after)
{
    const int count = CountCatalogs(oldFolder);
    if (count == 0)
        return TFolderMoveOutcome::Stayed;
    if (!AskYesNo(MoveQuestion(count, shared)))
        return TFolderMoveOutcome::Stayed;
    if (m_host && !m_closedForApply) {
        m_host->CloseAllCatalogs();
        m_closedForApply = true;
    }
    TFolderMoveRequest request;
    request.From = oldFolder;
    request.To = newFolder;
    request.Shared = shared;
    request.Before = before;
    request.After = after;
    request.JournalFile = FolderMoveJournalFile();
    // The settings changed on the other pages are in Prefs already: they
    // are written with the new folder, in one write.
    request.Store = StoreCatalogFolderWithSettings;
    // A move to another file system copies: its progress shows, and a
    // cancel takes back what has moved.
    TCatalogFolderMove move;
    {
        TWorkProgress progress(this, QStringLiteral("Moving catalogs..."), true);
        request.Progress = [&progress](qint64 done, qint64 total) {
            return progress.Step(done, total,
                                 progress.Cancelled() ? QStringLiteral("Moving the catalogs back...") : QString());
        };
        move = MoveCatalogFolder(request);
    }
    if (move.Moved) {
        // What could not move with the rest is named, with why.
        if (!move.LeftBehind.isEmpty())
            ShowMessageBox(QStringLiteral("The catalogs were moved to %1, but these files stayed in %2: %3.")
                               .arg(QDir::toNativeSeparators(newFolder), QDir::toNativeSeparators(oldFolder),
                                    move.LeftBehind.join(QStringLiteral(", "))),
                           mkWarning);
        return TFolderMoveOutcome::Moved;
    }
    const QString stays = QStringLiteral("\n\nNo catalog was moved; the folder for your %1 catalogs stays %2.")
                              .arg(shared ? QStringLiteral("shared") : QStringLiteral("private"),
                                   QDir::toNativeSeparators(oldFolder));
    if (move.Cancelled && move.Stranded.isEmpty()) {
        ShowMessageBox(QStringLiteral("The move was cancelled.") + stays, mkInformation);
        return TFolderMoveOutcome::Failed;
    }

    QString text = QStringLiteral("Some files could not be moved, possibly of a name conflict or you don't have "
                                  "permission to move the files.");
    if (!move.Clashing.isEmpty())
        text += QStringLiteral("\n\nFiles of these catalogs exist in the new folder already: %1.")
                    .arg(move.Clashing.join(QStringLiteral(", ")));
    if (!move.Busy.isEmpty())
        text += QStringLiteral("\n\nThese catalogs are open in another program or by another user: %1.")
                    .arg(move.Busy.join(QStringLiteral(", ")));
    if (move.Running)
        text += QStringLiteral("\n\nAnother catalog folder move is under way.");
    if (!move.Problem.isEmpty())
        text += QStringLiteral("\n\n") + move.Problem;
    if (!move.Failed.isEmpty())
        text += QStringLiteral("\n\nThese catalogs could not be moved: %1.").arg(move.Failed.join(QStringLiteral(", ")));
    if (move.NotStored)
        text += QStringLiteral("\n\nThe new folder could not be stored in the settings.");
    text += stays;
    if (!move.Stranded.isEmpty())
        text += QStringLiteral("\n\nThese catalogs could not be moved back yet: %1. They are brought together "
                               "again at the next start.")
                    .arg(move.Stranded.join(QStringLiteral(", ")));
    ShowMessageBox(text, mkError);
    return TFolderMoveOutcome::Failed;
}

void TfrmPreferences::ApplyPassTwo()
{
    if (!Protection->cbRequirePassword->isChecked()) {
        Prefs.PassTwo = false;
    } else if (!Prefs.PassFour.isEmpty()) {
        Prefs.PassTwo = true;
    } else {
        // No main passphrase yet: it is set now, or the start-up check stays off.
        if (!frmPass)
            CreatePassForm();
        frmPass->cbSetAsMain->setChecked(true);
        frmPass->adjustSize();
        PlaceBeside(frmPass, this);
        Prefs.PassTwo = frmPass->exec() == QDialog::Accepted;
    }
}

bool TfrmPreferences::btnApplyClick()
{
    if (m_applying)
        return false;
    // The custom folders are checked (and made) before anything is applied:
    // a refused one changes nothing and its page is shown.
    QString privateChoice;
    QString sharedChoice;
    QStringList made;
    if (!CheckFolderChoice(QStringLiteral("Startup"), Startup->rbPrivateCustom->isChecked(), Startup->edtPrivateFolder,
                           Prefs.PrivCustom ? Prefs.PrivateFolder : QString(), privateChoice, made) ||
        !CheckFolderChoice(QStringLiteral("Sharing"), Sharing->rbSharedCustom->isChecked(), Sharing->edtSharedFolder,
                           Prefs.SharedCustom ? Prefs.SharedFolder : QString(), sharedChoice, made)) {
        CatalogFolderCheck::RemoveMade(made);
        return false;
    }
    m_applying = true;
    m_closedForApply = false;
    const TPreferences before = Prefs;

    // General and Startup pages, colours.
    General->Apply(Prefs);
    Startup->Apply(Prefs);
    Prefs.UseGradient = Colors->cbUseGradient->isChecked();
    Colors->Apply(Prefs);
    // Every page is applied before the catalogs move: a move stores the
    // settings file once, with all of them.
    HotKeys->Apply(Prefs);
    RatingsPage->Apply(Prefs);
    Protection->Apply(Prefs);
    TellIfPassphrasesAreNotKept();
    ApplyPassTwo();
    Bookmarks->Apply(Prefs);

    // Catalog folders and sharing.
    const QString oldPrivate = Prefs.PrivateFolder;
    const QString oldShared = Prefs.SharedFolder;
    const bool privateChanged =
        ApplyFolderChoice(Startup->rbPrivateCustom->isChecked(), privateChoice, Prefs.PrivCustom, Prefs.CustomPath,
                          Prefs.PrivateFolder, Prefs.DefaultPrivateFolder);
    const bool sharedChanged =
        ApplyFolderChoice(Sharing->rbSharedCustom->isChecked(), sharedChoice, Prefs.SharedCustom, Prefs.SharedPath,
                          Prefs.SharedFolder, Prefs.DefaultSharedFolder);
    Prefs.UseShared = Sharing->cbEnableShareCatalogs->isChecked();
    const bool useSharedChanged = Prefs.UseShared != before.UseShared;

    if (privateChanged && Prefs.PrivateFolder != oldPrivate) {
        MakeFolderDurably(Prefs.PrivateFolder, 0777, nullptr, nullptr, TFolderLink::Follow);
        if (MoveCatalogs(oldPrivate, Prefs.PrivateFolder, false, {before.PrivCustom, before.CustomPath},
                         {Prefs.PrivCustom, Prefs.CustomPath}) == TFolderMoveOutcome::Failed) {
            // The catalogs stayed where they were: so do the settings.
            Prefs.PrivCustom = before.PrivCustom;
            Prefs.CustomPath = before.CustomPath;
            Prefs.PrivateFolder = before.PrivateFolder;
        }
    }
    if (sharedChanged && Prefs.SharedFolder != oldShared) {
        MakeFolderDurably(Prefs.SharedFolder, 0777, nullptr, nullptr, TFolderLink::Follow);
        switch (MoveCatalogs(oldShared, Prefs.SharedFolder, true, {before.SharedCustom, before.SharedPath},
                             {Prefs.SharedCustom, Prefs.SharedPath})) {
        case TFolderMoveOutcome::Stayed:
            // Taken without a move: opened to the group now (not reported).
            GrantSharedFolder(Prefs.SharedFolder);
            break;
        case TFolderMoveOutcome::Moved:
            break; // opened to the group when the move stored it
        case TFolderMoveOutcome::Failed:
            Prefs.SharedCustom = before.SharedCustom;
            Prefs.SharedPath = before.SharedPath;
            Prefs.SharedFolder = before.SharedFolder;
            break;
        }
    }
    if (useSharedChanged && m_host && !m_closedForApply) {
        m_host->CloseAllCatalogs();
        m_closedForApply = true;
    }
    if ((privateChanged || sharedChanged || useSharedChanged) && m_host)
        m_host->ReloadCatalogs();

    RefreshLook();

    // What could not be written is told in one box; each of those files
    // keeps what it held before.
    QStringList notSaved;
    QString browserError;
    if (!BrowserList().SaveToIni(&browserError))
        notSaved << QStringLiteral("The browser list: ") + browserError;

    const QStringList hotKeyProblems = m_host ? m_host->ApplySettings(before) : QStringList();
    notSaved += SaveConfig();
    if (!notSaved.isEmpty())
        ShowMessageBox(QStringLiteral("These changes were not saved; their files keep what they held before.\n\n") +
                           notSaved.join(QStringLiteral("\n\n")),
                       mkError);
    if (!hotKeyProblems.isEmpty())
        ShowMessageBox(hotKeyProblems.join(QStringLiteral("\n\n")), mkError);
    m_applying = false;
    return true;
}

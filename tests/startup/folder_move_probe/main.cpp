// Helper program of the folder-move kill test: the program's own start-up
// (settings, the recovery of a move cut short, the main window) and its
// preferences dialog, driven without a user.
//
//   folder_move_probe make          makes the catalogs Alpha, Beta, Gamma
//   folder_move_probe move FOLDER   chooses FOLDER as the private folder in
//                                   the preferences, answers Yes and Done
//   folder_move_probe list          prints the catalog list, a name a line
//   folder_move_probe create NAME   makes a private catalog
//   folder_move_probe rename OLD NEW  renames a private catalog
//   folder_move_probe delete NAME   deletes a private catalog
//   folder_move_probe share NAME    moves a private catalog to the shared folder
//
// With the kill library preloaded, "move" arms it right before Done (the
// catalog commands right before their work), so the program dies at the
// chosen file operation of the move or what follows.
#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "MainFrm.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"
#include "app/DataFolders.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

void ArmKill()
{
    using TArm = void (*)();
    if (auto arm = reinterpret_cast<TArm>(::dlsym(RTLD_DEFAULT, "velmora_kill_arm")))
        arm();
}

int Make()
{
    struct TContent
    {
        const char *Name;
        int Entries;
    };
    for (const TContent &content : {TContent{"Alpha", 3}, TContent{"Beta", 0}, TContent{"Gamma", 40}}) {
        TCatalog catalog(QLatin1String(content.Name), false);
        if (!catalog.Open())
            return 3;
        for (int i = 0; i < content.Entries; ++i) {
            const QByteArray number = QByteArray::number(i);
            if (catalog.AddUrl("Page " + number, "http://page" + number + ".example/", "about " + number,
                               "word" + number, 0) < 0)
                return 4;
        }
    }
    return 0;
}

int Move(const QString &folder)
{
    MessageBoxTestHook::SetEnabled(true);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    bool done = false;
    QTimer::singleShot(0, frmMainNew, [&] {
        TfrmPreferences &d = *frmPreferences;
        d.Startup->rbPrivateCustom->click();
        d.Startup->edtPrivateFolder->setText(folder);
        ArmKill();
        d.btnSave->click();
        done = true;
    });
    frmMainNew->ShowPreferences();
    if (!done || Prefs.PrivateFolder != folder + QLatin1Char('/'))
        return 5;
    std::printf("moved\n");
    return 0;
}

// One catalog command after the real start-up (and its recovery).
int CatalogCommand(const QByteArray &mode, const QStringList &names)
{
    if (mode == "create" && names.size() == 1) {
        ArmKill();
        TCatalog catalog(names[0], false);
        return 0;
    }
    if (mode == "rename" && names.size() == 2) {
        TCatalog catalog(names[0], false);
        if (!catalog.Open())
            return 6;
        ArmKill();
        return catalog.RenameCatalog(names[1]) ? 0 : 7;
    }
    if (mode == "share" && names.size() == 1) {
        TCatalog catalog(names[0], false);
        if (!catalog.Open())
            return 6;
        ArmKill();
        return catalog.SetShared(names[0], true) ? 0 : 7;
    }
    if (mode == "delete" && names.size() == 1) {
        ArmKill();
        DeleteCatalogFiles(names[0], false);
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    InitPreferences();
    // The installation makes the shared folder: a start does not.
    PrepareSharedFolder(Prefs.SharedFolder);
    InstallAppCatalogEnvironment();
    int result = 2;
    QStringList names;
    for (int i = 2; i < argc; ++i)
        names << QString::fromLocal8Bit(argv[i]);
    if (mode == "make") {
        result = Make();
    } else if (mode == "create" || mode == "rename" || mode == "share" || mode == "delete") {
        result = CatalogCommand(mode, names);
    } else {
        CreateMainForm();
        if (mode == "move" && argc == 3) {
            result = Move(QString::fromLocal8Bit(argv[2]));
        } else if (mode == "list") {
            for (int row = 0; row < frmMainNew->lbxCatalogs->count(); ++row)
                std::printf("%s\n", qPrintable(frmMainNew->lbxCatalogs->item(row)->text()));
            result = 0;
        }
    }
    std::fflush(stdout);
    FinalizePreferences();
    UninstallAppCatalogEnvironment();
    DestroyMainForm();
    return result;
}

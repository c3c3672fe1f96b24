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
//   folder_move_probe unshare NAME  moves a shared catalog to the private folder
//   folder_move_probe rename-root OLD NEW  renames a private catalog as the
//                                   main window does (its root folder in
//                                   the tree)
//   folder_move_probe first         the first start: settings, folders and
//                                   the main window from nothing, to the
//                                   settings saved at the end
//   folder_move_probe settings      changes settings and saves them
//   folder_move_probe browsers      adds a browser to the browser list and
//                                   saves it
//   folder_move_probe autostart on|off  turns "Run when I log in" on or off
//                                   and saves the settings
//   folder_move_probe observe       prints the catalog list with each
//                                   catalog's tree, the browser list, the
//                                   messages the start-up showed and whether
//                                   the autostart entry is there
//
// With the kill library preloaded, "move" arms it right before Done (the
// catalog commands right before their work, "first" before everything), so
// the program dies at the chosen file operation of the move or what follows.
// A command that succeeded (and showed no message) tells the library's
// recorder "done".
// VELMORA_SYNC_DROP=n skips the n-th sync from the arming on (SetSyncDrop),
// as if the code forgot it.
#include "Catalog.h"
#include "CatalogEnvironmentFrm.h"
#include "MainFrm.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"
#include "app/DataFolders.h"
#include "app/Preferences.h"
#include "app/WindowHelpers.h"
#include "integration/Browsers.h"
#include "platform/Autostart.h"
#include "platform/SafeWrite.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

namespace {

qsizetype BoxesBeforeArming = 0;

void ArmKill()
{
    BoxesBeforeArming = MessageBoxTestHook::ShownTexts().size();
    using TArm = void (*)();
    if (auto arm = reinterpret_cast<TArm>(::dlsym(RTLD_DEFAULT, "velmora_kill_arm")))
        arm();
    if (const int drop = qEnvironmentVariableIntValue("VELMORA_SYNC_DROP"))
        SetSyncDrop(drop);
}

void NoteDone()
{
    using TNote = void (*)(const char *);
    if (auto note = reinterpret_cast<TNote>(::dlsym(RTLD_DEFAULT, "velmora_record_note")))
        note("done");
}

// The settings commands, after the start-up.
int SettingsCommand(const QByteArray &mode, const QStringList &arguments)
{
    bool ok = false;
    if (mode == "settings") {
        Prefs.StayOnTop = !Prefs.StayOnTop;
        Prefs.WindowWidth += 111;
        Prefs.StartMinimized = !Prefs.StartMinimized;
        ArmKill();
        ok = SaveConfig().isEmpty();
    } else if (mode == "browsers") {
        BrowserList().Add(QStringLiteral("Probe browser"), QStringLiteral("/usr/bin/probe-browser"), QString());
        ArmKill();
        ok = BrowserList().SaveToIni();
    } else if (mode == "autostart" && arguments.size() == 1) {
        Prefs.RunAtStartup = arguments[0] == QLatin1String("on");
        ArmKill();
        ok = SaveSettings().isEmpty();
    } else {
        return 2;
    }
    if (!ok)
        return 8;
    NoteDone();
    return 0;
}

// A folder of a catalog and what it holds, with names, addresses and
// keywords, one a line.
void PrintTree(TCatalog &catalog, int32_t id, int depth)
{
    TGroup group;
    TUrl url;
    const int32_t type = catalog.GetRecType(id);
    const bool folder = type == 1 || type == 4;
    TBaseRec &record = folder ? static_cast<TBaseRec &>(group) : url;
    const std::string indent(size_t(depth), ' ');
    if (!(folder ? catalog.ReadGroup(id, group) : catalog.ReadUrl(id, url))) {
        std::printf("%s%d unreadable\n", indent.c_str(), id);
        return;
    }
    QByteArray keywords;
    catalog.GetKeywordText(record.KeywordIds, keywords);
    std::printf("%s%s | %s | %s | %s\n", indent.c_str(), record.Name.constData(), url.Url.constData(),
                record.Description.constData(), keywords.constData());
    for (int32_t i = 0; folder && i < group.Children.count(); ++i)
        PrintTree(catalog, group.Children.Get(i), depth + 1);
}

void Observe()
{
    std::printf("catalogs:\n");
    for (int row = 0; row < frmMainNew->lbxCatalogs->count(); ++row) {
        // With the name its root folder holds (a listed catalog exists, so
        // that opening it makes nothing).
        const QString name = frmMainNew->lbxCatalogs->item(row)->text();
        const bool shared = !QFileInfo::exists(Prefs.PrivateFolder + name + QStringLiteral(".vmc"));
        TCatalog catalog(name, shared);
        std::printf("%s%s\n", qPrintable(name), shared ? " (shared)" : "");
        if (catalog.Open())
            PrintTree(catalog, 0, 1);
        else
            std::printf(" does not open\n");
    }
    std::printf("browsers:\n");
    for (int32_t i = 0; i < BrowserList().Count(); ++i)
        std::printf("%s %s\n", qPrintable(BrowserList().GetName(i)), qPrintable(BrowserList().GetPath(i)));
    for (const QString &text : MessageBoxTestHook::ShownTexts())
        std::printf("message: %s\n", qPrintable(text));
    std::printf("autostart: %d %d\nstay on top: %d, width %d\nprivate folder: %s\n", int(Autostart::Exists()),
                int(Prefs.RunAtStartup), int(Prefs.StayOnTop), int(Prefs.WindowWidth), qPrintable(Prefs.PrivateFolder));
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
    NoteDone();
    std::printf("moved\n");
    return 0;
}

// The end of a catalog command: failed when it said so or showed a message
// since the arming.
int Done(bool ok)
{
    if (!ok || MessageBoxTestHook::ShownTexts().size() > BoxesBeforeArming)
        return 7;
    NoteDone();
    return 0;
}

// One catalog command after the real start-up (and its recovery).
int CatalogCommand(const QByteArray &mode, const QStringList &names)
{
    if (mode == "create" && names.size() == 1) {
        ArmKill();
        TCatalog catalog(names[0], false);
        return Done(true);
    }
    if (mode == "rename" && names.size() == 2) {
        TCatalog catalog(names[0], false);
        if (!catalog.Open())
            return 6;
        ArmKill();
        return Done(catalog.RenameCatalog(names[1]));
    }
    if ((mode == "share" || mode == "unshare") && names.size() == 1) {
        const bool share = mode == "share";
        TCatalog catalog(names[0], !share);
        if (!catalog.Open())
            return 6;
        ArmKill();
        return Done(catalog.SetShared(names[0], share));
    }
    if (mode == "delete" && names.size() == 1) {
        ArmKill();
        DeleteCatalogFiles(names[0], false);
        return Done(true);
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
    // Message boxes are answered at once (and shown by "observe").
    MessageBoxTestHook::SetEnabled(true);
    if (mode == "first")
        ArmKill();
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
    } else if (mode == "create" || mode == "rename" || mode == "share" || mode == "unshare" ||
               mode == "delete") {
        result = CatalogCommand(mode, names);
    } else if (mode == "settings" || mode == "browsers" || mode == "autostart") {
        result = SettingsCommand(mode, names);
    } else {
        CreateMainForm();
        if (mode == "move" && argc == 3) {
            result = Move(QString::fromLocal8Bit(argv[2]));
        } else if (mode == "list") {
            for (int row = 0; row < frmMainNew->lbxCatalogs->count(); ++row)
                std::printf("%s\n", qPrintable(frmMainNew->lbxCatalogs->item(row)->text()));
            result = 0;
        } else if (mode == "rename-root" && names.size() == 2) {
            frmMainNew->OpenCatalog(names[0], QByteArray());
            frmMainNew->RefreshTree(false);
            TBookmarkNode *root = nullptr;
            for (int i = 0; i < frmMainNew->TreeModel->RootCount(); ++i)
                if (frmMainNew->TreeModel->Root(i)->Data.Name == names[0].toUtf8())
                    root = frmMainNew->TreeModel->Root(i);
            ArmKill();
            if (root)
                frmMainNew->Tree1NewText(root, names[1]);
            const bool listed = !frmMainNew->lbxCatalogs->findItems(names[1], Qt::MatchExactly).isEmpty();
            result = Done(root && listed);
        } else if (mode == "observe") {
            Observe();
            result = 0;
        } else if (mode == "first") {
            result = 0;
        }
    }
    std::fflush(stdout);
    FinalizePreferences();
    // The first start is done once its settings are saved at the end.
    if (mode == "first" && result == 0)
        NoteDone();
    UninstallAppCatalogEnvironment();
    DestroyMainForm();
    return result;
}

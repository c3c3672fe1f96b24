// Velmora: the program's start-up and shutdown.
//
// Start-up runs the modules in a fixed order: the single-instance guard, the
// browser list, the main-window module (the add-bookmark queue), the
// settings; then the windows are created (the main window first) and the
// message loop runs. At shutdown the
// settings are saved before any window is destroyed.
#include "AddBookmarkQueue.h"
#include "Browsers.h"
#include "CatalogFrm.h"
#include "CatalogEnvironmentFrm.h"
#include "KeychainSecretStore.h"
#include "MainFrm.h"
#include "OneInstance.h"
#include "Pass2Frm.h"
#include "PassFrm.h"
#include "Preferences.h"
#include "RatingFrm.h"
#include "SearchFrm.h"
#include "WindowHelpers.h"
#include "platform/Instance.h"
#include "platform/IpcQueue.h"
#include "platform/Registry.h"
#include "platform/SessionEnd.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <string_view>

#include <sys/stat.h>

namespace {

// The guard reads its one setting itself, before the settings are loaded.
std::optional<bool> StoredMultipleInstance()
{
    RegistryKey key(RegistryRoot::CurrentUser, RegistryKey::SettingsKey);
    bool value = false;
    if (key.OpenKeyReadOnly() && key.ReadBool(QStringLiteral("MultipleInstance"), value))
        return value;
    return std::nullopt;
}

void CreateForms()
{
    CreateMainForm();
    frmRating = new TfrmRating(frmMainNew);
    CreateCatalogForm();
    frmSearch = new TfrmSearch(frmMainNew);
    CreatePass2Form();
    CreatePassForm();
}

void DestroyForms()
{
    DestroyPassForm();
    DestroyPass2Form();
    DestroyCatalogForm();
    delete frmRating;
    frmRating = nullptr;
    delete frmSearch;
    DestroyMainForm();
}

// --help and --version answer on standard output and end the program
// before anything starts; -1 when neither was given.
int AnswerInformationOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option(argv[i]);
        if (option == "--help" || option == "-h") {
            std::printf("Usage: velmora [-m]\n"
                        "Keeps bookmarks, links to files and programs in catalogs.\n"
                        "\n"
                        "  -m         start hidden in the notification area\n"
                        "  --help     show this help and end\n"
                        "  --version  show the version and end\n");
            return 0;
        }
        if (option == "--version") {
            std::printf("Velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    return -1;
}

// Whatever the umask, nothing the program creates is writable by its group
// or by other users: the umask keeps what it takes away and takes write
// away from both. Folders and files meant for the group (the shared folder,
// its catalogs, the machine-wide settings) get their rights explicitly.
void KeepCreatedFilesFromOthers()
{
    const mode_t mask = ::umask(0);
    ::umask(mask | S_IWGRP | S_IWOTH);
}

// Told once the message loop runs: the single-instance channel and the
// add-bookmark queue did not start because their folder or a socket in it
// is not the user's alone.
void TellIfLocalSocketsAreRefused()
{
    const QString problem = Instance::LocalSocketProblem(
        {Instance::ChannelPath(), Instance::MarkerPath(),
         TIpcQueue::PathFor(QString::fromLatin1(AddBookmarkQueueName))});
    if (problem.isEmpty())
        return;
    std::fprintf(stderr, "velmora: %s\n", problem.toLocal8Bit().constData());
    QTimer::singleShot(0, frmMainNew, [problem] { ShowMessageBox(problem, mkError); });
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int answered = AnswerInformationOptions(argc, argv); answered >= 0)
        return answered;
    KeepCreatedFilesFromOthers();

    // Qt needs its application object before sockets and windows exist.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The end of the session saves the settings (once the message loop runs);
    // the handler is in place before anything else happens.
    // The quit ends every running event loop, a modal dialog's included; the
    // flag keeps the main loop from starting when that dialog ran before it.
    SessionEnd sessionEnd;
    bool sessionEnded = false;
    QObject::connect(&sessionEnd, &SessionEnd::Ending, [&sessionEnded] {
        sessionEnded = true;
        if (frmMainNew)
            frmMainNew->EndSession();
        QCoreApplication::exit(0);
    });

    // 1. The case-insensitive search's upper-case map is built at compile time.
    // 2. Single-instance guard: may keep this instance hidden and hand over.
    OneInstance guard;
    guard.Initialize(StoredMultipleInstance);

    // 3. Browser list: the user's own, else the one beside the program.
    BrowserList();

    // 4. Main-window module: the clipboard formats need no registration here;
    //    the add-bookmark queue listens from now on (its messages wait for
    //    the main window).
    CreateAddBookmarkQueue();

    // 5. Settings: machine-wide, then per-user; missing catalog folders made.
    KeychainSecretStore secrets;
    SetSecretStore(&secrets);
    InitPreferences();
    InstallAppCatalogEnvironment();

    // No application display name: Qt would add it to every window title,
    // and the titles that should name the product already do.
    CreateForms();

    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager &) {
        if (frmMainNew)
            frmMainNew->WMEndSession();
    });

    QObject::connect(&guard, &OneInstance::ShowMainWindow, frmMainNew, [] {
        frmMainNew->SetTrayState(true);
        if (frmMainNew->isMinimized())
            frmMainNew->showNormal();
        frmMainNew->show();
        frmMainNew->raise();
        frmMainNew->activateWindow();
        // A question the program is waiting for (the start-up passphrase)
        // comes to the front with it.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    });
    guard.SetMainWindowId(qint64(frmMainNew->winId()));

    int result = 0;
    if (!guard.Terminated() && !sessionEnded) {
        // The tray decides whether the window starts hidden ("-m").
        const bool show = frmMainNew->CoolTrayIcon1Startup();
        if (show && guard.ShowMainForm())
            frmMainNew->show();
        else if (guard.ShowMainForm())
            frmMainNew->HideMainForm(); // into the tray, or minimised without one
        TellIfLocalSocketsAreRefused();
        // Bookmarks sent meanwhile are added once the loop runs.
        QTimer::singleShot(0, frmMainNew, [] {
            if (!frmMainNew->StartupCancelled)
                frmMainNew->AcceptQueuedBookmarks();
        });
        if (!sessionEnded)
            result = QApplication::exec();
    }

    // Shutdown, in reverse module order, before any window is destroyed.
    // Pending edits of the details panel are written first, not dropped.
    frmMainNew->SaveDetails();
    FinalizePreferences();
    UninstallAppCatalogEnvironment();
    DestroyAddBookmarkQueue();
    guard.Finalize();
    SetSecretStore(nullptr);

    DestroyForms();
    return result;
}

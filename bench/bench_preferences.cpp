// Apply in the preferences dialog moving 200 catalogs of 500 bookmarks each
// to another folder on the same file system, with the real main window
// closing, listing and reopening them. Each iteration moves all of them
// between two folders (the move question answered Yes by the test hook).
#include "BenchCatalogs.h"
#include "BenchWindow.h"

#include "Browsers.h"
#include "CatalogEnvironmentFrm.h"
#include "MainFrm.h"
#include "Preferences.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <benchmark/benchmark.h>


namespace {

constexpr int kCatalogs = 200;
constexpr int kBookmarks = 500;

// Folders are the two targets the moves alternate between. Current indexes the one that holds the
// catalogs now. Built makes BuildOnce run only once.
struct TBenchData
{
    QString Folders[2];
    int Current = 0;
    bool Built = false;
};

TBenchData &Data()
{
    // A function-local static, so the folders and Current survive across the benchmark's repeated
    // runs in one process.
    static TBenchData data;
    return data;
}

void Fail(const QString &what)
{
    BenchWindow::Fail("bench_preferences", what);
}

void BuildOnce()
{
    TBenchData &data = Data();
    if (data.Built)
        return;
    data.Built = true;
    const QString root = BenchWindow::Prepare("bench_preferences").Dir.path();
    data.Folders[0] = root + QStringLiteral("/first/");
    data.Folders[1] = root + QStringLiteral("/second/");
    QDir().mkpath(data.Folders[0]);
    // The private folder is pointed at the first folder before the first catalog is built, because
    // the copy loop below reads "Catalog 000" from there.
    Prefs.PrivCustom = true;
    Prefs.CustomPath = data.Folders[0];
    Prefs.PrivateFolder = data.Folders[0];
    BrowserList().SetFolder(root);
    // The program's own environment: catalogs live where the settings say.
    InstallAppCatalogEnvironment();

    // One catalog built, the others copies of its files.
    const QString error = BenchCatalogs::BuildCatalog(QStringLiteral("Catalog 000"), 10, kBookmarks);
    if (!error.isEmpty())
        Fail(error);
    // Catalogs 1 to 199 get three-digit zero-padded names: i = 7 gives "Catalog 007". Each one
    // copies the three files of catalog 000.
    for (int i = 1; i < kCatalogs; ++i) {
        for (const char *extension : {".vmc", ".vmx", ".vmk"}) {
            const QString from = data.Folders[0] + QStringLiteral("Catalog 000") + QLatin1String(extension);
            const QString to = data.Folders[0] + QStringLiteral("Catalog %1").arg(i, 3, 10, QLatin1Char('0')) +
                               QLatin1String(extension);
            if (!QFile::copy(from, to))
                Fail(QStringLiteral("cannot copy ") + from);
        }
    }
    // The hook answers Yes to the move question, so Apply never waits on a dialog.
    MessageBoxTestHook::SetEnabled(true);
    MessageBoxTestHook::SetDefaultAnswer(MessageBoxTestHook::Yes);
    TfrmMainNew &window = BenchWindow::ShowWindow();
    // One catalog is opened so the check after each Apply can confirm the window reopened exactly
    // one.
    window.OpenCatalog(QStringLiteral("Catalog 000"), QByteArray());
    window.RefreshTree(false);
    QApplication::processEvents();
}

void BM_ApplyMoves200Catalogs(benchmark::State &state)
{
    BuildOnce();
    TBenchData &data = Data();
    TfrmPreferences *dialog = frmMainNew->PreferencesDialog();
    dialog->show();
    for (auto _ : state) {
        // Current 0 sends the catalogs to Folders[1]. After the flip below, the next iteration
        // sends them back to Folders[0].
        const QString target = data.Folders[1 - data.Current];
        dialog->Startup->rbPrivateCustom->setChecked(true);
        dialog->Startup->edtPrivateFolder->setText(target);
        dialog->btnApplyClick();
        // The checks and the flip are not timed. The checks require 200 .vmc files in the target,
        // Prefs naming it, one open catalog and 200 listed. The failure text adds every message
        // the hook saw.
        state.PauseTiming();
        if (QDir(target).entryList({QStringLiteral("*.vmc")}, QDir::Files).size() != kCatalogs ||
            Prefs.PrivateFolder != target || frmMainNew->OpenCatalogs.size() != 1 ||
            frmMainNew->CatalogNames.size() != kCatalogs)
            Fail(QStringLiteral("the catalogs did not all move to %1: %2 there, folder %3, %4 open, %5 listed, %6")
                     .arg(target)
                     .arg(QDir(target).entryList({QStringLiteral("*.vmc")}, QDir::Files).size())
                     .arg(Prefs.PrivateFolder)
                     .arg(frmMainNew->OpenCatalogs.size())
                     .arg(frmMainNew->CatalogNames.size())
                     .arg(MessageBoxTestHook::ShownTexts().join(QStringLiteral(" | "))));
        data.Current = 1 - data.Current;
        state.ResumeTiming();
    }
    dialog->hide();
    state.counters["catalogs"] = kCatalogs;
}
BENCHMARK(BM_ApplyMoves200Catalogs)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless the caller already chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window is destroyed before the catalog environment it was set up with is removed.
    DestroyMainForm();
    UninstallAppCatalogEnvironment();
    return 0;
}

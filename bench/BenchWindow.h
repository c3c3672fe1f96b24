// What the main-window benchmarks share: settings and catalog folders in a
// temporary folder (the settings' defaults, no shared folder, no start-up
// prompts), the catalog store's environment pointing there, and the main
// window created and shown offscreen.
#pragma once

#include "BenchSupport.h"
#include "CatalogEnvironment.h"
#include "MainFrm.h"
#include "Preferences.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace BenchWindow {

inline void Fail(const char *program, const QString &what)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(what));
    std::exit(1);
}

struct TSetup
{
    QTemporaryDir Dir;
    TDefaultCatalogEnvironment Env;
};

// Points the settings and the catalog folders into a new temporary folder.
inline TSetup &Prepare(const char *program)
{
    static TSetup setup;
    if (!setup.Dir.isValid())
        Fail(program, QStringLiteral("no temporary folder"));
    const QString root = setup.Dir.path();
    qputenv("VELMORA_USER_CONFIG", QFile::encodeName(root + QStringLiteral("/user/Velmora.conf")));
    qputenv("VELMORA_MACHINE_CONFIG", QFile::encodeName(root + QStringLiteral("/machine/Velmora.conf")));
    qputenv("VELMORA_MACHINE_CONFIG_READONLY", "1");
    qputenv("VELMORA_AUTOSTART_DIR", QFile::encodeName(root + QStringLiteral("/autostart")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("VELMORA_SHARED_ROOT", QFile::encodeName(root + QStringLiteral("/common")));
    InitPreferences();
    Prefs.TipOfTheDay = false;
    Prefs.StartCatalog.clear();
    Prefs.PassTwo = false;
    Prefs.UseShared = false;
    if (!Prefs.PrivateFolder.startsWith(root))
        Fail(program, QStringLiteral("the private folder is not in the temporary folder"));
    setup.Env.Private = Prefs.PrivateFolder;
    setup.Env.Shared = Prefs.SharedFolder;
    SetCatalogEnvironment(&setup.Env);
    return setup;
}

// The main window, shown, with the catalogs of the folder listed.
inline TfrmMainNew &ShowWindow()
{
    CreateMainForm();
    frmMainNew->show();
    QApplication::processEvents();
    frmMainNew->FillCatalogList();
    return *frmMainNew;
}

// The main of a window benchmark program: runs the chosen benchmarks
// offscreen, then summary (with each benchmark's seconds per iteration, as
// BenchSupport's reporter keeps them), then finish (the program's own report
// and clean-up), then closes the window and the catalog environment.
inline int Main(int argc, char **argv, const std::function<void()> &finish = {},
                const std::function<void(const QMap<QString, double> &)> &summary = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSupport::TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (summary)
        summary(reporter.Seconds);
    benchmark::Shutdown();
    if (finish)
        finish();
    DestroyMainForm();
    SetCatalogEnvironment(nullptr);
    return 0;
}

} // namespace BenchWindow

// Helper program of the single-instance tests: runs the guard as a separate
// process and tells through its exit code and output what happened.
//
//   instance_probe first|second yes|no|absent [answer wait ms]
//
// "yes"/"no"/"absent" is the stored MultipleInstance value. Output lines:
// "window-shown" when the main window would be shown, "show-requested" when
// another start asked this one to come forward, "ready" once a first
// instance is set up. A first instance runs until a line arrives on its
// input (or its input closes). Exit codes of a second instance:
// 10 handed over (the running instance answered), 20 ran normally with its
// window, 30 stayed hidden without an answer, 40 showed its window and was
// then ended by a late answer.
#include "app/OneInstance.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <optional>

namespace {

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    const int answerWaitMs = argc == 4 ? QByteArray(argv[3]).toInt() : 5000;
    const QByteArray role = argv[1];
    const QByteArray multiple = argv[2];
    std::optional<bool> stored;
    if (multiple == "yes")
        stored = true;
    else if (multiple == "no")
        stored = false;

    OneInstance guard;
    QWidget window;
    QObject::connect(&guard, &OneInstance::ShowMainWindow, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
        Say("show-requested");
    });
    guard.Initialize([stored] { return stored; }, answerWaitMs);
    bool shown = false;
    QObject::connect(&guard, &OneInstance::ShowMainWindow, [&shown] { shown = true; });
    if (guard.ShowMainForm()) {
        window.show();
        shown = true;
        Say("window-shown");
    }

    if (role == "first") {
        Say("ready");
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        return app.exec();
    }
    // A late answer still ends an instance that handed over; give it two
    // seconds.
    if (role == "second" && guard.Guarding() && !guard.Terminated()) {
        QTimer::singleShot(2000, &app, [] { QCoreApplication::exit(0); });
        app.exec();
    }
    // (Quitting closes the windows, so what was shown is remembered.)
    if (guard.Terminated())
        return shown ? 40 : 10;
    return shown ? 20 : 30;
}

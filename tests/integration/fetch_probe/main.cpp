// Ends the program while a page fetch is still running.
//
//   fetch_probe quit|return <url>
//
// quit:   leaves the event loop through quit() 200 ms after the start.
// return: leaves main without quit(), destroying the application object.
// Prints "started" when the fetch runs and "handler" if its handler ever
// ran (it must not: the program is ending).
#include "ContThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto *thread = new TContentThread;
    thread->Url = QString::fromUtf8(argv[2]);
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [](TContentThread *) {
        std::printf("handler\n");
        std::fflush(stdout);
    };
    thread->start();
    std::printf("started\n");
    std::fflush(stdout);
    if (QByteArray(argv[1]) == "quit") {
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
        return app.exec();
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        app.processEvents(QEventLoop::AllEvents, 50);
    return 0;
}

// A second process on the X display that owns the clipboard: it offers the
// tree's node stream (written with its own process token) naming the
// catalog handle and record id given as arguments, and a web address, then
// keeps the clipboard until its standard input closes.
#include "DataObject.h"
#include "MainFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    TNodeStream stream;
    stream.Nodes.append({QByteArray(argv[2]).toInt(), 5, QByteArray(argv[1]).toUInt(), "News", ".url", 0});
    auto *data = new QMimeData;
    data->setData(CF_VIRTUALTREE, NodeStream::Write(stream));
    data->setUrls({QUrl(QStringLiteral("http://other-process.example/"))});
    QApplication::clipboard()->setMimeData(data);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // Never outlives a test that forgot it.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::quit(); });
    QTimer::singleShot(0, &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}

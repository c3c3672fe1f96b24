// A DDE service in its own process, answering as a browser would.
//
//   dde_peer answer|hang|garbled|refuse <service> [reply] [log file]
//
// answer:  requests of "WWW_GetWindowInfo" get the reply text, every other
//          request and every execute gets "ok"; each one is appended to the
//          log file as "R|topic|item" or "E|topic|command".
// hang:    accepts connections and never answers.
// garbled: answers every request with bytes that are not an answer frame.
// refuse:  answers that it has no data.
// Prints "ready" once it listens; ends when its input closes.
#include "Dde.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cstdio>
#include <list>
#include <unistd.h>

namespace {

void Log(const QString &path, const QByteArray &line)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    const QString service = QString::fromUtf8(argv[2]);
    const QByteArray reply = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const QString logPath = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    TDdeServer server;
    QLocalServer raw;
    std::list<QLocalSocket *> held;
    if (mode == "answer" || mode == "refuse") {
        const bool refuse = mode == "refuse";
        server.SetRequestHandler([=](const QString &topic, const QString &item, QByteArray &data) {
            Log(logPath, "R|" + topic.toUtf8() + '|' + item.toUtf8());
            if (refuse)
                return false;
            data = topic == QLatin1String("WWW_GetWindowInfo") ? reply : QByteArray("ok");
            return true;
        });
        server.SetExecuteHandler([=](const QString &topic, const QString &command) {
            Log(logPath, "E|" + topic.toUtf8() + '|' + command.toUtf8());
            return !refuse;
        });
        if (!server.Listen(service))
            return 3;
    } else if (mode == "hang" || mode == "garbled") {
        const QString path = Dde::ServicePath(service);
        QLocalServer::removeServer(path);
        if (!raw.listen(path))
            return 3;
        const bool garbled = mode == "garbled";
        QObject::connect(&raw, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *socket = raw.nextPendingConnection()) {
                held.push_back(socket);
                if (garbled)
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                        socket->readAll();
                        socket->write("\x05\x00\x00\x00XYZ", 7); // shorter than it says, then closed
                        socket->flush();
                        socket->disconnectFromServer();
                    });
            }
        });
    } else {
        return 2;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0 || c == '\n')
            app.quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Velmora: the program's entry point.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmora"));
    // With "-m" as the first argument the window stays hidden, but the event loop below still runs
    // until the application quits.
    if (!(argc > 1 && QByteArray(argv[1]) == "-m"))
        window.show();
    return QApplication::exec();
}

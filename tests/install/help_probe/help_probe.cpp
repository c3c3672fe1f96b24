// Preloaded (LD_PRELOAD) into the installed program, it acts as the user
// does once the program runs: it reads the tip of the day and closes it,
// answers any message box, then presses F1 in the main window. Each step is
// a line appended to the file named by VELMORA_PROBE_REPORT:
//   tip <text>     the tip of the day shown
//   box <text>     a message box shown (and closed)
//   f1             F1 is pressed in the main window now
//   no window      the main window did not show within 30 s
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

void Report(const QString &line)
{
    QFile file(qEnvironmentVariable("VELMORA_PROBE_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

QMainWindow *ShownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Runs every 100 ms: answers the tip and any box, then presses F1 once and
// goes on answering boxes for five seconds. The tip of the day may come a
// moment after the main window, so the window is left alone for a second
// after it shows.
int g_turnsShown = 0;
int g_pressed = 0; // the turn F1 was pressed in

void Step(int turn)
{
    const auto again = [turn] { QTimer::singleShot(100, [turn] { Step(turn + 1); }); };
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            Report(QStringLiteral("box ") + box->text());
            box->done(QMessageBox::Ok);
            return again();
        }
        if (auto *dialog = qobject_cast<QDialog *>(widget)) {
            if (auto *tip = dialog->findChild<QPlainTextEdit *>()) {
                Report(QStringLiteral("tip ") + tip->toPlainText());
                dialog->reject();
                return again();
            }
        }
    }
    // After F1, boxes (the help's error) are still answered for a while.
    if (g_pressed) {
        if (turn < g_pressed + 50)
            again();
        return;
    }
    QMainWindow *window = ShownMainWindow();
    if (window)
        ++g_turnsShown;
    if (!window || g_turnsShown < 10) {
        if (turn < 300)
            return again();
        Report(QStringLiteral("no window"));
        return;
    }
    // Window shortcuts need the window to be the active one.
    window->activateWindow();
    if (QApplication::activeWindow() != window && turn < 300)
        return again();
    Report(QStringLiteral("f1"));
    g_pressed = turn;
    again();
    QTest::keyClick(window->windowHandle(), Qt::Key_F1);
}

void StartProbe()
{
    QTimer::singleShot(100, [] { Step(0); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)

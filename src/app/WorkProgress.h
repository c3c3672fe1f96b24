// Progress of long work done on the window's thread (an import, a catalog
// folder move): a window-modal progress dialog that appears once the work
// has run half a second, with the windows kept painting in between.
//
// The work calls Step as it goes; Step handles the pending events at most
// every 50 ms. Until the dialog shows, user input waits (a click must not
// start a second import or close the window the work belongs to); once it
// shows, it blocks input to its parent window and the windows above that.
// The parent's window does not close while the work runs.
// While any work runs, Running() is true: the main window postpones
// quitting until it ends.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

class TWorkProgress
{
public:
    // Without cancellable the dialog has no Cancel button.
    TWorkProgress(QWidget *parent, const QString &label, bool cancellable);
    ~TWorkProgress();
    TWorkProgress(const TWorkProgress &) = delete;
    TWorkProgress &operator=(const TWorkProgress &) = delete;

    // done of total (total 0: not known, a busy bar); the label is replaced
    // when one is given. False once the user cancelled (work that has to
    // wind down may go on stepping).
    bool Step(qint64 done, qint64 total, const QString &label = QString());
    bool Cancelled() const { return WasCancelled; }
    // Whether the dialog has appeared so far.
    bool Shown() const { return EverShown; }

    static bool Running() { return RunningCount > 0; }

    // Tests: how long the work runs before the dialog shows (500 ms), and a
    // call at every Step, with the dialog (null until it was made).
    static int ShowAfterMs;
    static std::function<void(QProgressDialog *dialog)> StepHook;

private:
    void Show();

    QPointer<QWidget> Parent;
    QString Label;
    bool Cancellable;
    QPointer<QProgressDialog> Dialog;
    QPointer<QObject> Guard; // keeps the parent's window from closing
    QElapsedTimer Started;
    QElapsedTimer LastEvents;
    bool WasCancelled = false;
    bool EverShown = false;
    static int RunningCount;
};

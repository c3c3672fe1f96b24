// Drives a modal dialog from inside its own event loop: each step runs on a
// later turn of the loop, after the previous one has returned (a step that
// shows a message box returns once the box was answered). A watchdog
// rejects the dialog should the steps leave it open, so no test can hang.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class ModalDriver
{
public:
    using Step = std::function<void()>;

    ModalDriver(QDialog *dialog, std::vector<Step> steps) : Dialog(dialog), Steps(std::move(steps))
    {
        Watchdog.setSingleShot(true);
        Watchdog.setInterval(10000);
        QObject::connect(&Watchdog, &QTimer::timeout, [this] {
            if (Dialog->isVisible()) {
                ADD_FAILURE() << "dialog left open by the test steps";
                Dialog->reject();
            }
        });
        Watchdog.start();
        ScheduleNext();
    }

    // Number of steps that ran.
    size_t Ran() const { return Next; }

private:
    void ScheduleNext()
    {
        if (Next >= Steps.size())
            return;
        QTimer::singleShot(0, &Context, [this] {
            if (!Dialog->isVisible())
                return; // closed already; the remaining steps do not apply
            Steps[Next++]();
            ScheduleNext();
        });
    }

    QDialog *Dialog;
    std::vector<Step> Steps;
    size_t Next = 0;
    QObject Context; // cancels pending steps when the driver goes away
    QTimer Watchdog;
};

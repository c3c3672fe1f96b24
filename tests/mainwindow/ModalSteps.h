// Answers the modal dialogs that the code under test opens by itself, one
// step per dialog in the order they appear (message boxes are left to their
// own test hook). A step must close its dialog. A dialog beyond the steps,
// or one still open after a few seconds, is rejected and reported, so no
// test can hang.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

class TModalSteps
{
public:
    using Step = std::function<void(QDialog *)>;

    explicit TModalSteps(std::vector<Step> steps) : Steps(std::move(steps))
    {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
        Timer.start();
    }

    size_t Answered() const { return Next; }

private:
    void Poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || qobject_cast<QMessageBox *>(dialog)) {
            Current = nullptr;
            return;
        }
        if (dialog == Current) {
            if (Open.elapsed() > 5000) {
                ADD_FAILURE() << "a dialog was left open by its step";
                dialog->reject();
            }
            return;
        }
        if (!dialog->isVisible())
            return;
        if (Next >= Steps.size()) {
            ADD_FAILURE() << "an unexpected dialog: " << dialog->windowTitle().toStdString();
            dialog->reject();
            return;
        }
        Current = dialog;
        Open.start();
        Steps[Next++](dialog);
        // Dialogs made one after another may share an address.
        if (!dialog->isVisible())
            Current = nullptr;
    }

    std::vector<Step> Steps;
    size_t Next = 0;
    QPointer<QDialog> Current;
    QElapsedTimer Open;
    QTimer Timer;
};

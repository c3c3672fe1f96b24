// Answers a modal dialog that the code under test creates and shows itself:
// `step` runs on the dialog of type T as soon as it is the active modal
// widget. When none comes within five seconds the test fails and whatever
// dialog is modal is closed, so that no test can hang.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

template <class T>
void WhenModal(std::function<void(T *)> step)
{
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, step] {
        QWidget *modal = QApplication::activeModalWidget();
        if (T *dialog = qobject_cast<T *>(modal)) {
            timer->stop();
            timer->deleteLater();
            step(dialog);
            return;
        }
        if (++*waited > 500) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " was shown";
            if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject();
        }
    });
    timer->start(10);
}

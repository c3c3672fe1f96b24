/*
 * Shows the program's message boxes and yes/no questions in the program's look, and switches a
 * window's stay-on-top flag. RunMessageBox builds every box. When the test hook is enabled, each
 * box is recorded and given an automatic answer, so exec() returns without anyone clicking. The
 * answer comes from a queue, or from the default answer once the queue is empty. All
 * MessageBoxTestHook methods share one function-local static state. Reset clears the queued
 * answers, the record, the inspector and the default, but leaves Enabled unchanged.
 */
#include "WindowHelpers.h"

#include "GradientPanel.h"
#include "Preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#include <QMessageBox>
#include <QQueue>
#include <QTimer>
#include <QWindow>

namespace {

// Answers are taken first-in first-out. DefaultAnswer is used for every box shown after the queue
// is empty.
struct HookState
{
    bool Enabled = false;
    QQueue<MessageBoxTestHook::Answer> Answers;
    MessageBoxTestHook::Answer DefaultAnswer = MessageBoxTestHook::Close;
    std::function<void(QMessageBox *)> Inspector;
    QList<MessageBoxTestHook::Shown> Record;
};

HookState &Hook()
{
    // Test programs set VELMORA_TEST_MESSAGE_BOXES so that no box ever waits
    // for a person; the program itself never sets it.
    static HookState state = [] {
        HookState s;
        // The hook starts enabled only when the variable's value is exactly 1. SetEnabled can
        // change this later.
        s.Enabled = qEnvironmentVariableIntValue("VELMORA_TEST_MESSAGE_BOXES") == 1;
        return s;
    }();
    return state;
}

QMessageBox::Icon IconOfKind(int kind)
{
    switch (kind) {
    case mkWarning:
        return QMessageBox::Warning;
    case mkError:
        return QMessageBox::Critical;
    case mkInformation:
        return QMessageBox::Information;
    case mkConfirmation:
        return QMessageBox::Question;
    default:
        // Any kind other than the four known ones gets a box with no icon.
        return QMessageBox::NoIcon;
    }
}

// Answers a box shown while the test hook is on, once its event loop runs.
void ScheduleTestAnswer(QMessageBox *box, const QString &text, int kind)
{
    // The answer is taken and recorded while the box is being built, so Record lists boxes in the
    // order they were shown.
    const MessageBoxTestHook::Answer answer = MessageBoxTestHook::TakeAnswer();
    MessageBoxTestHook::Record(text, kind, answer);
    // The zero-delay timer fires inside exec()'s event loop. Because it uses the box as context,
    // it is dropped if the box is gone first.
    QTimer::singleShot(0, box, [box, answer] {
        MessageBoxTestHook::Inspect(box);
        QAbstractButton *button = nullptr;
        if (answer == MessageBoxTestHook::Ok)
            button = box->button(QMessageBox::Ok);
        else if (answer == MessageBoxTestHook::Yes)
            button = box->button(QMessageBox::Yes);
        else if (answer == MessageBoxTestHook::No)
            button = box->button(QMessageBox::No);
        // If the box lacks the answer's button (for example Yes on an OK-only box, or the Close
        // answer), the box is closed instead.
        if (button)
            button->click();
        else
            box->close();
    });
}

// Builds the box with the program's look, runs it modally and returns the
// button it ended with.
int RunMessageBox(const QString &text, int kind, QMessageBox::StandardButtons buttons,
                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(IconOfKind(kind), QStringLiteral("Velmora"), text, buttons, QApplication::activeWindow());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // The panel is a child of the box, so it is deleted along with it.
    if (Prefs.UseGradient) {
        auto *gradient = new TGradientPanel(&box);
        gradient->SetColors(Prefs.GradStart, Prefs.GradStop);
        gradient->show();
    }
    // Labels stop filling their own background, which lets the gradient behind them show.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setAutoFillBackground(false);
    box.setWindowTitle(QStringLiteral("Velmora"));
    if (MessageBoxTestHook::Enabled())
        ScheduleTestAnswer(&box, text, kind);
    return box.exec();
}

} // namespace

void ShowMessageBox(const QString &text, int kind)
{
    RunMessageBox(text, kind, QMessageBox::Ok);
}

bool AskYesNo(const QString &question, bool noByDefault)
{
    // Only an explicit Yes gives true. Answering No or closing the box gives false.
    return RunMessageBox(question, mkConfirmation, QMessageBox::Yes | QMessageBox::No,
                         noByDefault ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void SetStayOnTop(QWidget *window, bool onTop)
{
    if (!window)
        return;
    // The flag always applies to the top-level window that contains the given widget.
    window = window->window();
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowFlags wanted = onTop ? (flags | Qt::WindowStaysOnTopHint) : (flags & ~Qt::WindowStaysOnTopHint);
    // When the hint already has the wanted state, the window is left untouched.
    if (wanted == flags)
        return;
    if (QWindow *handle = window->windowHandle()) {
        // A window that exists on screen: tell the window system directly, as
        // QWidget::setWindowFlags would hide and re-create it.
        window->overrideWindowFlags(wanted);
        handle->setFlags(wanted);
    } else {
        // The window has no native handle yet, so setWindowFlags has nothing on screen to hide or
        // re-create.
        window->setWindowFlags(wanted);
    }
}

void MessageBoxTestHook::SetEnabled(bool enabled) { Hook().Enabled = enabled; }
bool MessageBoxTestHook::Enabled() { return Hook().Enabled; }
void MessageBoxTestHook::PushAnswer(Answer answer) { Hook().Answers.enqueue(answer); }
void MessageBoxTestHook::SetDefaultAnswer(Answer answer) { Hook().DefaultAnswer = answer; }

void MessageBoxTestHook::SetInspector(std::function<void(QMessageBox *)> inspector)
{
    Hook().Inspector = std::move(inspector);
}

// Returns a copy, so boxes shown afterwards do not change a list already taken.
QList<MessageBoxTestHook::Shown> MessageBoxTestHook::ShownBoxes() { return Hook().Record; }

QStringList MessageBoxTestHook::ShownTexts()
{
    QStringList texts;
    for (const Shown &shown : Hook().Record)
        texts.append(shown.Text);
    return texts;
}

void MessageBoxTestHook::Reset()
{
    HookState &state = Hook();
    state.Answers.clear();
    state.Record.clear();
    state.Inspector = nullptr;
    state.DefaultAnswer = Close;
}

MessageBoxTestHook::Answer MessageBoxTestHook::TakeAnswer()
{
    HookState &state = Hook();
    return state.Answers.isEmpty() ? state.DefaultAnswer : state.Answers.dequeue();
}

void MessageBoxTestHook::Record(const QString &text, int kind, Answer given)
{
    Hook().Record.append(Shown{text, kind, given});
}

void MessageBoxTestHook::Inspect(QMessageBox *box)
{
    if (Hook().Inspector)
        Hook().Inspector(box);
}

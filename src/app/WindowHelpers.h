// Helpers every window uses: the message box and the yes/no question that
// all user-facing messages go through (caption "Velmora", the gradient
// background when enabled), and keeping a window on top.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// Message kinds: 0 warning, 1 error, 2 information, 3 confirmation, 4 custom
// (no icon). The program uses 1 for errors and 2 for information.
enum TMessageKind : int { mkWarning = 0, mkError = 1, mkInformation = 2, mkConfirmation = 3, mkCustom = 4 };

// Shows a modal message box with the single button OK.
void ShowMessageBox(const QString &text, int kind);
// Asks a modal Yes/No question; true exactly when the user chose Yes (the
// window's close button answers No). With noByDefault, No is the default
// button, so Enter does not confirm a question that destroys something.
bool AskYesNo(const QString &question, bool noByDefault = false);

// Keeps a top-level window above the others (or not) without moving, sizing,
// showing, hiding or activating it.
void SetStayOnTop(QWidget *window, bool onTop);

// Lets tests answer the message boxes without a user. While enabled, every
// box is still built as for the user, handed to the inspector and then
// answered on the next turn of its event loop with the next scripted answer,
// or with the default answer when none is queued. Disabled (the default),
// boxes wait for the user.
class MessageBoxTestHook
{
public:
    enum Answer { Ok, Yes, No, Close };

    struct Shown
    {
        QString Text;
        int Kind = 0;
        Answer Given = Close;
    };

    static void SetEnabled(bool enabled);
    static bool Enabled();
    static void PushAnswer(Answer answer);
    static void SetDefaultAnswer(Answer answer); // Close unless set
    // Called with each box before it is answered (e.g. to look at its widgets).
    static void SetInspector(std::function<void(QMessageBox *)> inspector);
    static QList<Shown> ShownBoxes();
    static QStringList ShownTexts();
    // Forgets the queue, the record, the inspector and the default answer.
    static void Reset();

    // Used by the message boxes themselves.
    static Answer TakeAnswer();
    static void Record(const QString &text, int kind, Answer given);
    static void Inspect(QMessageBox *box);
};

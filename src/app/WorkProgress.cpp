#include "WorkProgress.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>

int TWorkProgress::ShowAfterMs = 500;
std::function<void(QProgressDialog *)> TWorkProgress::StepHook;
int TWorkProgress::RunningCount = 0;

namespace {

// How often the pending events are handled while the work runs.
constexpr qint64 kEventIntervalMs = 50;
// The bar's range: totals of any size are scaled to it.
constexpr int kSteps = 1000;

// Keeps a window open: a close request from the window manager is not
// user input, so it would reach the window before the dialog shows.
class TCloseGuard : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

TWorkProgress::TWorkProgress(QWidget *parent, const QString &label, bool cancellable)
    : Parent(parent), Label(label), Cancellable(cancellable)
{
    ++RunningCount;
    Started.start();
    if (Parent) {
        Guard = new TCloseGuard(Parent->window());
        Parent->window()->installEventFilter(Guard);
    }
}

TWorkProgress::~TWorkProgress()
{
    --RunningCount;
    delete Dialog;
    delete Guard;
}

void TWorkProgress::Show()
{
    Dialog = new QProgressDialog(Label, Cancellable ? QStringLiteral("Cancel") : QString(), 0, kSteps, Parent);
    Dialog->setWindowTitle(QStringLiteral("Velmora"));
    Dialog->setWindowModality(Qt::WindowModal);
    Dialog->setMinimumDuration(0);
    Dialog->setAutoClose(false);
    Dialog->setAutoReset(false);
    if (!Cancellable)
        Dialog->setCancelButton(nullptr);
    Dialog->setMinimumWidth(360);
    // Cancel, Escape and the close button cancel the work that can be
    // cancelled; other work goes on. Either way the dialog comes back at the
    // next step.
    const auto cancel = [this] { WasCancelled = WasCancelled || Cancellable; };
    QObject::connect(Dialog, &QProgressDialog::canceled, Dialog, cancel);
    QObject::connect(Dialog, &QDialog::rejected, Dialog, cancel);
    Dialog->show();
    EverShown = true;
}

bool TWorkProgress::Step(qint64 done, qint64 total, const QString &label)
{
    if (StepHook)
        StepHook(Dialog);
    // Work that winds down after a cancel (a move going back) keeps
    // stepping: the events are still handled and its dialog shows.
    if (LastEvents.isValid() && LastEvents.elapsed() < kEventIntervalMs)
        return !WasCancelled;
    LastEvents.start();
    if (!label.isEmpty())
        Label = label;
    if (!Dialog && Started.elapsed() >= ShowAfterMs)
        Show();
    else if (Dialog && !Dialog->isVisible())
        Dialog->show();
    if (Dialog) {
        if (Dialog->labelText() != Label)
            Dialog->setLabelText(Label);
        if (total > 0) {
            Dialog->setMaximum(kSteps);
            Dialog->setValue(int(qBound(qint64(0), done * kSteps / total, qint64(kSteps))));
        } else {
            // Busy: the bar moves without a known end.
            Dialog->setMaximum(0);
        }
    }
    // Before the dialog shows, input waits: nothing may start a second run
    // of the work or close its window meanwhile.
    QCoreApplication::processEvents(Dialog && Dialog->isVisible() ? QEventLoop::AllEvents
                                                                  : QEventLoop::ExcludeUserInputEvents);
    return !WasCancelled;
}

// Modal dialogs and the main window: every modal dialog that opens while the
// main window is on the screen belongs to it (the window manager keeps it
// above the window, stay-on-top included), and the catalog drop-down is
// closed before it opens.
#include "MainFrm.h"

#include "app/WindowHelpers.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QWindow>

namespace {

class TDialogStacking : public QObject
{
public:
    explicit TDialogStacking(TfrmMainNew *form) : QObject(form), Form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget != Form && widget->isWindow() && widget->windowModality() != Qt::NonModal)
                Form->ModalDialogOpening(widget);
        }
        return false;
    }

private:
    TfrmMainNew *Form;
};

} // namespace

void TfrmMainNew::InstallDialogStacking()
{
    qApp->installEventFilter(new TDialogStacking(this));
}

void TfrmMainNew::ModalDialogOpening(QWidget *dialog)
{
    // The drop-down is put away whole, not left growing behind the dialog.
    Timer1->stop();
    if (pnlCombo->isVisible()) {
        pnlCombo->hide();
        repaint();
    }
    QWindow *own = windowHandle();
    QWindow *handle = dialog->windowHandle();
    if (!own || !handle || !own->isVisible())
        return;
    if (!handle->transientParent())
        handle->setTransientParent(own);
    // A dialog kept for reuse follows the window's current setting.
    SetStayOnTop(dialog, (windowFlags() & Qt::WindowStaysOnTopHint) != 0);
}

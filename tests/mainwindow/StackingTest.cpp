// Dialogs at start-up and the main window: the tip of the day comes after
// the window is first shown (after the start-up passphrase prompt), every
// modal dialog belongs to the shown window and stays on top with it, and
// the catalog drop-down is closed before a dialog opens.
#include "MainWindowFixture.h"

#include "Pass2Frm.h"

#include <QCryptographicHash>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

// Answers every modal dialog that comes up and notes, in order, its class,
// whether the main window was on the screen then, and how it was stacked.
class TDialogWatcher : public QObject
{
public:
    struct Seen
    {
        QString Class;
        bool MainShown = false;
        bool BelongsToMain = false;
        bool OnTop = false;
    };
    QList<Seen> Dialogs;

    TDialogWatcher()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog == m_last)
                return;
            m_last = dialog;
            Seen seen;
            seen.Class = QString::fromLatin1(dialog->metaObject()->className());
            seen.MainShown = frmMainNew && frmMainNew->windowHandle() && frmMainNew->windowHandle()->isVisible();
            seen.BelongsToMain = frmMainNew && dialog->windowHandle() &&
                                 dialog->windowHandle()->transientParent() == frmMainNew->windowHandle();
            seen.OnTop = (dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint) != 0;
            Dialogs.append(seen);
            if (auto *pass = qobject_cast<TfrmPass2 *>(dialog)) {
                pass->edtPass1->setText(QStringLiteral("open sesame"));
                pass->btnOkClick();
            } else {
                dialog->close();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

class StackingTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) { c.AddUrl("Home", "http://h/", "", "", 0); });
    }
};

} // namespace

TEST_F(StackingTest, TipOfTheDayComesAfterTheStartUpPromptAboveTheShownWindow)
{
    Prefs.TipOfTheDay = true;
    Prefs.StayOnTop = true;
    Prefs.PassTwo = true;
    Prefs.PassFour = QCryptographicHash::hash("open sesame", QCryptographicHash::Md5);
    TDialogWatcher watcher;

    // Started hidden: no tip while the window has not been shown.
    TfrmMainNew &w = Window(false);
    QTest::qWait(300);
    EXPECT_TRUE(watcher.Dialogs.isEmpty());

    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Dialogs.size(), 2, 5000);
    EXPECT_EQ(watcher.Dialogs.at(0).Class, QStringLiteral("TfrmPass2"));
    const TDialogWatcher::Seen tip = watcher.Dialogs.at(1);
    EXPECT_EQ(tip.Class, QStringLiteral("TfrmTips"));
    EXPECT_TRUE(tip.MainShown) << "the tip came before the window";
    EXPECT_TRUE(tip.BelongsToMain);
    EXPECT_TRUE(tip.OnTop) << "the window on top would cover it";
}

TEST_F(StackingTest, DropDownIsClosedBeforeADialogOpens)
{
    TfrmMainNew &w = Window();
    if (!w.pnlCombo->isVisible())
        w.btnComboClick();
    ASSERT_TRUE(w.pnlCombo->isVisible());
    bool dropDownShown = true;
    bool growing = true;
    MessageBoxTestHook::SetInspector([&](QMessageBox *) {
        dropDownShown = w.pnlCombo->isVisible();
        growing = w.Timer1->isActive();
    });
    ShowMessageBox(QStringLiteral("Something to say"), mkInformation);
    EXPECT_FALSE(dropDownShown);
    EXPECT_FALSE(growing);
}

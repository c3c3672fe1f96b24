// The main window's frame, driven offscreen through the real window: the
// toolbar rows, the appearance settings, the row heights, the tray states,
// start-up hidden, close to the tray, stay-on-top and dragging the keyword
// panel's edges. With VELMORA_SCREENSHOT set, one test also saves a picture
// of the window with a small catalog open.
#include "MainFrmFrame.h"
#include "MainWindowFixture.h"

#include "app/GradientPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {

class FrameTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        SetStartupArguments(std::nullopt);
        SetTrayAvailable(std::nullopt);
        MainWindowTest::TearDown();
    }

    // Resizes the shown window and lets the resize handler run.
    static void ResizeClient(TfrmMainNew &w, int width, int height)
    {
        w.resize(width, height);
        QCoreApplication::processEvents();
    }

    static QRect Geometry(const QWidget *widget) { return widget->geometry(); }

    // Row height of the first row of a view.
    static int FirstRowHeight(QAbstractItemView *view)
    {
        const QModelIndex first = view->model()->index(0, 0);
        return first.isValid() ? view->visualRect(first).height() : -1;
    }

    // Paints the window the way the window system asks it to.
    static void Paint(TfrmMainNew &w)
    {
        w.repaint();
        QCoreApplication::processEvents();
    }
};

TEST(FrameRules, RowHeightsFollowTheFontHeight)
{
    struct Case
    {
        int PixelHeight;
        double Share;
        int Minimum;
        int Expected;
    };
    const Case cases[] = {
        {12, 0.4, 17, 19}, // 9-point tree font at 96 dpi
        {12, 0.2, 0, 16},  // 9-point keyword font
        {11, 0.4, 17, 17}, // 8-point tree font
        {10, 0.4, 17, 17}, // 16 is raised to the minimum
        {16, 0.4, 17, 24},
        {5, 0.5, 0, 9},    // 2.5 goes down to the even 2
        {7, 0.5, 0, 13},   // 3.5 goes up to the even 4
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultRowHeight(c.PixelHeight, c.Share, c.Minimum), c.Expected)
            << c.PixelHeight << " x " << c.Share;

    EXPECT_EQ(FontPixelHeight(9, 96), 12);
    EXPECT_EQ(FontPixelHeight(8, 96), 11); // 10.67
    EXPECT_EQ(FontPixelHeight(10, 96), 13); // 13.33
    EXPECT_EQ(FontPixelHeight(9, 120), 15);
}

TEST_F(FrameTest, ToolbarTakesTwoRowsWhenWideAndThreeWhenNarrow)
{
    TfrmMainNew &w = Window();
    const QFontMetrics metrics(w.font());
    const int h = w.edtCatalog->height() + 4;
    const int minSmall = metrics.horizontalAdvance(w.btnBookmarkPage->text()) + 25;
    const int minKeywords = metrics.horizontalAdvance(w.btnKeywords->text()) + 35;
    const int threshold = 4 * minSmall + minKeywords;
    ASSERT_EQ(w.btnKeywords->text(), QStringLiteral("Keyword Filter"));
    ASSERT_GT(threshold, 150);

    // Below its minimum the window stays at the minimum and is laid out
    // there; the three rows then show only where the minimum lies below the
    // threshold (with the present font it does not).
    const int widths[] = {threshold + 153, threshold + 4, threshold, threshold - 1, 150};
    for (int width : widths) {
        SCOPED_TRACE(width);
        ResizeClient(w, width, 500);
        width = std::max(width, w.minimumWidth());
        ASSERT_EQ(w.width(), width);

        // First row: the catalog chooser, then New Catalog and Help at the
        // right end (captions empty: 35 and 25 pixels).
        EXPECT_EQ(Geometry(w.btnPseudo), QRect(0, 0, width - 60, h));
        EXPECT_EQ(Geometry(w.btnNewCatalog), QRect(width - 60, 0, 35, h));
        EXPECT_EQ(Geometry(w.btnHelp), QRect(width - 25, 0, 25, h));
        const int editLeft = w.lblCatalog->width() + 2 * w.lblCatalog->x();
        EXPECT_EQ(w.edtCatalog->x(), editLeft);
        EXPECT_EQ(w.edtCatalog->width(), width - 60 - editLeft - 4);
        EXPECT_EQ(w.btnCombo->geometry().right() + 1, editLeft + w.edtCatalog->width() - 2);
        EXPECT_EQ(w.pnlCombo->x(), editLeft);
        EXPECT_EQ(w.pnlCombo->y(), w.edtCatalog->geometry().bottom() + 1);
        EXPECT_EQ(w.pnlCombo->width(), w.edtCatalog->width());

        // The small buttons lie side by side from the left edge.
        QToolButton *const small[] = {w.btnNewFolder, w.btnBookmarkPage, w.btnPreferences, w.btnSearch};
        int left = 0;
        for (QToolButton *button : small) {
            EXPECT_EQ(button->x(), left);
            EXPECT_EQ(button->y(), h);
            EXPECT_EQ(button->height(), h - 2);
            left += button->width();
        }
        const bool threeRows = width < threshold;
        if (threeRows) {
            EXPECT_EQ(w.pnlButtons->height(), 3 * h - 4);
            EXPECT_EQ(Geometry(w.btnKeywords), QRect(0, 2 * h - 2, width, h - 2));
            EXPECT_EQ(w.btnNewFolder->width(), width / 4);
            EXPECT_EQ(w.btnPreferences->width(), width / 4);
            EXPECT_EQ(left, width);
        } else {
            EXPECT_EQ(w.pnlButtons->height(), 2 * h - 2);
            const int each = (width - threshold) / 5 + minSmall;
            for (QToolButton *button : small)
                EXPECT_EQ(button->width(), each);
            EXPECT_EQ(Geometry(w.btnKeywords), QRect(4 * each, h, width - 4 * each, h - 2));
        }

        // The tree starts below the toolbar, the details panel ends at the
        // bottom, the keyword panel hangs from the toolbar at the right edge.
        EXPECT_EQ(w.Tree1->y(), w.pnlButtons->height());
        EXPECT_EQ(w.pnlInfo->geometry().bottom() + 1, 500);
        EXPECT_EQ(w.pnlKeywords->y(), w.pnlButtons->height());
        EXPECT_EQ(w.pnlKeywords->geometry().right() + 1, width);
    }
}

TEST_F(FrameTest, DetailsRowKeepsToTheRightEdge)
{
    TfrmMainNew &w = Window();
    for (int width : {274, 400}) {
        SCOPED_TRACE(width);
        ResizeClient(w, width, 500);
        const int margin = w.edtRemarks->x();
        const int userLeft = width - w.edtUsername->width() - margin;
        for (QWidget *control : {static_cast<QWidget *>(w.edtUsername), static_cast<QWidget *>(w.edtPassword),
                                 static_cast<QWidget *>(w.lblUserName), static_cast<QWidget *>(w.lblPassword)})
            EXPECT_EQ(control->x(), userLeft);
        EXPECT_EQ(w.btnSave->x(), width - w.btnSave->width() - w.lblKeywords->x());
        EXPECT_EQ(w.edtKeywords->width(),
                  width - w.edtKeywords->x() - margin - w.btnSave->width() - w.lblKeywords->x() / 2);
        EXPECT_EQ(w.drgUserName->geometry().right(), w.edtUsername->geometry().right());
        EXPECT_EQ(w.drgPassword->x(), w.drgUserName->x());
        EXPECT_EQ(w.btnDetails->width(), width);
    }
}

TEST_F(FrameTest, WindowStaysAtLeastTenPixelsFromTheLeftEdge)
{
    Prefs.WindowLeft = 3;
    Prefs.WindowWidth = 300;
    TfrmMainNew &w = Window(false);
    EXPECT_EQ(w.geometry().x(), 10); // the client area's left, as stored
}

TEST_F(FrameTest, DefaultRowHeightsAtNinetySixDotsPerInch)
{
    MakeCatalog(QStringLiteral("Rows"), false, [](TCatalog &c) {
        c.AddUrl("First", "http://first.example/", "", "one", 0);
        c.AddUrl("Second", "http://second.example/", "", "two", 0);
    });
    TfrmMainNew &w = Window();
    if (w.Tree1->logicalDpiY() != 96)
        GTEST_SKIP() << "the screen has " << w.Tree1->logicalDpiY() << " dpi";
    w.OpenCatalog(QStringLiteral("Rows"), QByteArray());
    w.RefreshTree(false);
    w.FillKeywordList();
    ASSERT_EQ(w.KeywordModel->Count(), 2);

    struct Case
    {
        int TreeSize;
        int KeywordSize;
        int TreeRow;
        int KeywordRow;
    };
    const Case cases[] = {{9, 9, 19, 16}, {8, 8, 17, 15}, {12, 12, 24, 21}, {9, 9, 19, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.TreeSize);
        Prefs.TreeFontSize = c.TreeSize;
        Prefs.KeywordFontSize = c.KeywordSize;
        // Changed settings show at the next paint.
        Paint(w);
        EXPECT_EQ(w.Tree1->font().pointSize(), c.TreeSize);
        EXPECT_EQ(w.vtKeywords->font().pointSize(), c.KeywordSize);
        EXPECT_EQ(FirstRowHeight(w.Tree1), c.TreeRow);
        EXPECT_EQ(FirstRowHeight(w.vtKeywords), c.KeywordRow);
    }

    // Every node has the height, also one that appears later.
    const QModelIndex root = w.TreeModel->index(0, 0);
    w.Tree1->expand(root);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.TreeModel->rowCount(root), 2);
    EXPECT_EQ(w.Tree1->visualRect(w.TreeModel->index(1, 0, root)).height(), 19);
}

// A toolbar button reached with Tab shows that it has the focus, with the
// gradient on or off.
TEST_F(FrameTest, FocusedToolbarButtonsShowAFocusMark)
{
    for (const bool gradient : {true, false}) {
        SCOPED_TRACE(gradient ? "gradient" : "plain");
        Prefs.UseGradient = gradient;
        TfrmMainNew &w = Window();
        Paint(w);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        for (QToolButton *button : {w.btnNewCatalog, w.btnPreferences, w.btnHelp}) {
            SCOPED_TRACE(button->toolTip().toStdString());
            w.Tree1->setFocus();
            const QImage plain = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            EXPECT_NE(button->grab().toImage(), plain);
        }
    }
}

TEST_F(FrameTest, PaintingAppliesColoursAndGradients)
{
    Prefs.UseGradient = true;
    Prefs.GradStart = 0x00112233;
    Prefs.GradStop = 0x00445566;
    Prefs.TreeBack = 0x000000FF;     // red
    Prefs.KeywordsBack = 0x00FF0000; // blue
    TfrmMainNew &w = Window();
    Paint(w);

    EXPECT_EQ(w.Tree1->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(w.vtKeywords->palette().color(QPalette::Base), QColor(0, 0, 255));
    for (TGradientPanel *panel : {w.gradKeywords, w.gradPanelMore}) {
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(panel->StartColor(), QColor(0x33, 0x22, 0x11));
        EXPECT_EQ(panel->EndColor(), QColor(0x66, 0x55, 0x44));
    }
    // The buttons' gradient runs between the same colours; only the ones
    // that light up under the mouse have a hover style.
    EXPECT_TRUE(w.btnPseudo->styleSheet().contains(QStringLiteral("#332211")));
    EXPECT_TRUE(w.btnPseudo->styleSheet().contains(QStringLiteral("#665544")));
    EXPECT_FALSE(w.btnPseudo->styleSheet().contains(QStringLiteral(":hover")));
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(w.btnKeywords),
                                    static_cast<QAbstractButton *>(w.btnDetails),
                                    static_cast<QAbstractButton *>(w.btnHelp)}) {
        EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("#665544"))) << qPrintable(button->toolTip());
        EXPECT_TRUE(button->styleSheet().contains(QStringLiteral(":hover"))) << qPrintable(button->toolTip());
    }

    // Switched off, the gradients go at the next paint.
    Prefs.UseGradient = false;
    Prefs.TreeBack = 0x0000FF00;
    Paint(w);
    EXPECT_TRUE(w.gradKeywords->isHidden());
    EXPECT_TRUE(w.gradPanelMore->isHidden());
    EXPECT_TRUE(w.btnPseudo->styleSheet().isEmpty());
    // Only the focus mark stays on the toolbar buttons.
    EXPECT_FALSE(w.btnKeywords->styleSheet().contains(QStringLiteral("#665544")));
    EXPECT_FALSE(w.btnKeywords->styleSheet().contains(QStringLiteral(":hover")));
    EXPECT_EQ(w.Tree1->palette().color(QPalette::Base), QColor(0, 255, 0));
}

TEST_F(FrameTest, TrayStateTexts)
{
    TfrmMainNew &w = Window(false);
    EXPECT_EQ(w.pmnTray->actions().size(), 4);
    EXPECT_EQ(w.mnuStayOnTop->text(), QStringLiteral("Stay On Top"));
    EXPECT_TRUE(w.pmnTray->actions().at(2)->isSeparator());
    EXPECT_EQ(w.MenuItem1->text(), QStringLiteral("Exit"));

    w.SetTrayState(true);
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Send to Tray"));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("To Tray"));
    w.SetTrayState(false);
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Restore"));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("Restore"));
}

TEST_F(FrameTest, TrayClickHidesTheWindowInFrontAndShowsItAgain)
{
    TfrmMainNew &w = Window();
    ASSERT_TRUE(w.isActiveWindow());

    w.CoolTrayIcon1Click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Restore"));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("Restore"));

    w.CoolTrayIcon1Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Send to Tray"));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("To Tray"));

    // Another window in front: the click brings the main window forward
    // instead of hiding it.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    w.mnuRestoreClick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("To Tray"));

    // A minimised window is restored.
    w.showMinimized();
    QCoreApplication::processEvents();
    w.CoolTrayIcon1Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(FrameTest, MinimisingHidesToTheTrayWhenTheDesktopHasOne)
{
    TfrmMainNew &w = Window();
    w.SetTrayState(true);

    SetTrayAvailable(true);
    w.showMinimized();
    w.CoolTrayIcon1MinimizeToTray();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Restore"));
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("Restore"));
    w.mnuRestoreClick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());

    // Without a notification area the window stays on the taskbar.
    SetTrayAvailable(false);
    w.showMinimized();
    w.CoolTrayIcon1MinimizeToTray();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(FrameTest, WithoutATrayEveryWayToTheTrayMinimisesInstead)
{
    TfrmMainNew &w = Window();
    SetTrayAvailable(false);
    Prefs.MinimizeOnClose = true;

    // The send-to-tray hotkey and the tray click keep the window reachable
    // on the taskbar.
    w.WMHotKey(w.HotkeyId2);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());

    w.ShowMainForm();
    EXPECT_FALSE(w.isMinimized());
    w.HideMainForm();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(FrameTest, CloseGoesToTheTrayAndExitEndsTheWindow)
{
    Prefs.MinimizeOnClose = true;
    // A window of its own, so that closing it does not end the test program.
    QPointer<TfrmMainNew> w = new TfrmMainNew();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.data()));
    w->SetTrayState(true);

    // Closing hides it to the tray; the window lives on.
    EXPECT_FALSE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->mnuRestore->text(), QStringLiteral("Restore"));
    EXPECT_EQ(w->CoolTrayIcon1->toolTip(), QStringLiteral("Velmora - Click to Restore"));

    // Exit from the tray menu closes it for good, hidden or not.
    w->MenuItem1->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    delete w.data();
}

TEST_F(FrameTest, WithoutATrayClosingEndsTheProgramAsExitDoes)
{
    Prefs.MinimizeOnClose = true;
    SetTrayAvailable(false);
    TfrmMainNew &w = Window();
    w.resize(310, 470);
    QCoreApplication::processEvents();

    // The main window closes (and asks the program to end; main() then
    // saves the settings and the panel's pending edits).
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Exiting);
    EXPECT_EQ(Prefs.WindowWidth, 310);
    EXPECT_EQ(Prefs.WindowHeight, 470);
}

TEST_F(FrameTest, StartsHiddenOnlyWithMinusM)
{
    TfrmMainNew &w = Window(false);
    struct Case
    {
        QStringList Arguments;
        bool Shown;
    };
    const Case cases[] = {
        {{"velmora", "-m"}, false},
        {{"velmora", "-M"}, true},
        {{"velmora"}, true},
        {{"velmora", "-m", "more"}, false},
        {{"velmora", "more", "-m"}, true},
        {{"velmora", "-min"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        SetStartupArguments(c.Arguments);
        EXPECT_EQ(w.CoolTrayIcon1Startup(), c.Shown);
        EXPECT_EQ(w.CoolTrayIcon1->toolTip(), c.Shown ? QStringLiteral("Velmora - Click to Send to Tray")
                                                       : QStringLiteral("Velmora - Click to Restore"));
        EXPECT_EQ(w.mnuRestore->text(), c.Shown ? QStringLiteral("To Tray") : QStringLiteral("Restore"));
    }
}

TEST_F(FrameTest, StayOnTopFromTheTrayMenu)
{
    Prefs.StayOnTop = false;
    TfrmMainNew &w = Window();

    w.pmnTrayPopup();
    EXPECT_FALSE(w.mnuStayOnTop->isChecked());
    w.mnuStayOnTop->trigger();
    EXPECT_TRUE(Prefs.StayOnTop);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    w.pmnTrayPopup();
    EXPECT_TRUE(w.mnuStayOnTop->isChecked());

    w.mnuStayOnTop->trigger();
    EXPECT_FALSE(Prefs.StayOnTop);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());

    // The check mark follows the setting whatever changed it.
    Prefs.StayOnTop = true;
    w.pmnTrayPopup();
    EXPECT_TRUE(w.mnuStayOnTop->isChecked());
}

// Drags on the keyword panel with real mouse events; positions are given in
// the window's client area, as the mouse stays put while the panel moves.
class KeywordPanelDragTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The stored width belongs to the stored window width.
        Prefs.KWWidth = 160;
        Prefs.KWHeight = 320;
        Prefs.WindowWidth = 400;
        W = &Window();
        ResizeClient(*W, 400, 600);
        W->pnlKeywords->show();
        W->pnlKeywords->raise();
        QCoreApplication::processEvents();
    }

    QPoint Local(const QPoint &client) const { return W->pnlKeywords->mapFrom(W->centralWidget(), client); }
    void Press(const QPoint &client) { QTest::mousePress(W->pnlKeywords, Qt::LeftButton, {}, Local(client)); }
    void MoveTo(const QPoint &client) { QTest::mouseMove(W->pnlKeywords, Local(client)); }
    void Release(const QPoint &client) { QTest::mouseRelease(W->pnlKeywords, Qt::LeftButton, {}, Local(client)); }

    // The client point of a spot on the panel.
    QPoint At(int x, int y) const { return W->pnlKeywords->mapTo(W->centralWidget(), QPoint(x, y)); }

    TfrmMainNew *W = nullptr;
};

TEST_F(KeywordPanelDragTest, LeftEdgeWidensAndStopsAtTheMinimumWidth)
{
    QWidget *panel = W->pnlKeywords;
    ASSERT_EQ(panel->width(), 160);
    const int listWidth = W->vtKeywords->width();
    QPoint mouse = At(2, 100);
    Press(mouse);
    EXPECT_TRUE(W->SizingLeft);
    EXPECT_FALSE(W->SizingCorner);
    EXPECT_FALSE(W->SizingBottom);

    // Forty pixels to the left: the panel grows, its right edge stays.
    for (int i = 0; i < 40; ++i) {
        mouse.rx() -= 1;
        MoveTo(mouse);
    }
    EXPECT_EQ(panel->width(), 200);
    EXPECT_EQ(panel->geometry().right() + 1, 400);
    EXPECT_EQ(W->vtKeywords->width(), listWidth + 40);
    EXPECT_EQ(panel->height(), 320);

    // Far to the right: it stops at 101 pixels.
    for (int i = 0; i < 150; ++i) {
        mouse.rx() += 1;
        MoveTo(mouse);
    }
    EXPECT_EQ(panel->width(), 101);
    EXPECT_EQ(panel->geometry().right() + 1, 400);
    EXPECT_EQ(W->vtKeywords->width(), listWidth - 59);

    Release(mouse);
    EXPECT_FALSE(W->SizingLeft);
    // Moves after the release change nothing.
    MoveTo(mouse - QPoint(30, 0));
    EXPECT_EQ(panel->width(), 101);
}

TEST_F(KeywordPanelDragTest, BottomEdgeStopsAtTheMinimumHeight)
{
    QWidget *panel = W->pnlKeywords;
    QPoint mouse = At(80, 318);
    Press(mouse);
    EXPECT_TRUE(W->SizingBottom);
    EXPECT_FALSE(W->SizingLeft);

    mouse.ry() += 30;
    MoveTo(mouse);
    EXPECT_EQ(panel->height(), 350);
    EXPECT_EQ(W->KeywordPanelHeight, 350);
    EXPECT_EQ(W->vtKeywords->height(), 350 - 92);
    EXPECT_EQ(W->lblFound->y(), W->vtKeywords->geometry().bottom() + 1 + W->lblFound->height() / 2);
    EXPECT_EQ(W->cbFilter->y(), W->lblFound->y() + 3 * W->lblFound->height() / 2);

    for (int i = 0; i < 250; ++i) {
        mouse.ry() -= 1;
        MoveTo(mouse);
    }
    EXPECT_EQ(panel->height(), 151);
    EXPECT_EQ(W->KeywordPanelHeight, 151);
    EXPECT_EQ(panel->width(), 160);
    Release(mouse);
    EXPECT_FALSE(W->SizingBottom);
}

TEST_F(KeywordPanelDragTest, CornerSizesBothWays)
{
    QWidget *panel = W->pnlKeywords;
    QPoint mouse = At(1, 318);
    Press(mouse);
    EXPECT_TRUE(W->SizingCorner);
    for (int i = 0; i < 20; ++i) {
        mouse += QPoint(-1, 1);
        MoveTo(mouse);
    }
    EXPECT_EQ(panel->width(), 180);
    EXPECT_EQ(panel->height(), 340);
    EXPECT_EQ(W->KeywordPanelHeight, 340);
    Release(mouse);
    EXPECT_FALSE(W->SizingCorner);

    // The new size is what closing stores.
    bool accept = false;
    W->FormClose(accept);
    EXPECT_EQ(Prefs.KWWidth, 180);
    EXPECT_EQ(Prefs.KWHeight, 340);
}

TEST_F(KeywordPanelDragTest, CursorShowsTheEdgeUnderTheMouse)
{
    // The panel tracks the mouse without a button too.
    W->pnlKeywords->setMouseTracking(true);
    const int height = W->pnlKeywords->height();
    struct Case
    {
        QPoint Spot;
        Qt::CursorShape Shape;
    };
    const Case cases[] = {
        {{2, height - 2}, Qt::SizeBDiagCursor},
        {{5, 40}, Qt::SizeHorCursor},
        {{6, 40}, Qt::ArrowCursor},
        {{150, height - 5}, Qt::SizeVerCursor},
        {{150, height - 6}, Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        MoveTo(At(c.Spot.x(), c.Spot.y()));
        EXPECT_EQ(W->pnlKeywords->cursor().shape(), c.Shape) << c.Spot.x() << "," << c.Spot.y();
    }
    // Hovering drags nothing.
    EXPECT_EQ(W->pnlKeywords->height(), height);
    EXPECT_EQ(W->pnlKeywords->width(), 160);
}

// Not a check: saves a picture of the window with a small catalog open and a
// folder expanded to the file named by VELMORA_SCREENSHOT.
TEST_F(FrameTest, Screenshot)
{
    const QString target = qEnvironmentVariable("VELMORA_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "VELMORA_SCREENSHOT is not set";
    MakeCatalog(QStringLiteral("Bookmarks"), false, [](TCatalog &c) {
        const int32_t news = c.AddGroup("News", 0);
        const int32_t reference = c.AddGroup("Reference", 0);
        c.AddGroup("Recipes", 0);
        c.AddUrl("Weather Service", "http://weather.example/", "Forecasts for the week", "weather, daily", news);
        c.AddUrl("Encyclopedia", "https://encyclopedia.example/", "The free encyclopedia of everything",
                 "reference, lookup", reference);
        c.AddUrl("Dictionary", "https://dictionary.example/", "Words and their meanings", "reference, language",
                 reference);
        c.AddUrl("Maps", "https://maps.example/", "Street maps and routes", "travel, reference", reference);
        c.AddUrl("Velmora Project", "https://velmora.example/", "Home of the bookmark manager", "software", 0);
    });
    Prefs.WindowWidth = 300;
    Prefs.WindowHeight = 560;
    Prefs.DetailsOpen = true;
    TfrmMainNew &w = Window();
    w.OpenCatalog(QStringLiteral("Bookmarks"), QByteArray());
    w.RefreshTree(false);
    w.FillKeywordList();
    TBookmarkNode *root = Child(nullptr, QStringLiteral("Bookmarks"));
    ASSERT_NE(root, nullptr);
    w.ExpandNode(root);
    TBookmarkNode *reference = Child(root, QStringLiteral("Reference"));
    ASSERT_NE(reference, nullptr);
    w.ExpandNode(reference);
    TBookmarkNode *encyclopedia = Child(reference, QStringLiteral("Encyclopedia"));
    ASSERT_NE(encyclopedia, nullptr);
    Select({encyclopedia});
    w.ShowDetails();
    Paint(w);
    QTest::qWait(50);
    ASSERT_TRUE(w.grab().save(target));
}

} // namespace

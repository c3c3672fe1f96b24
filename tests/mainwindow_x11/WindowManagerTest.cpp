// The main window and the properties dialog under a window manager
// (openbox, started by the test on the test script's X display): the place
// stored at Exit is the place the next start restores, however big the
// frame the manager puts around it; the dialog keeps its size and gets the
// keyboard when it opens.
#include "MainWindowFixture.h"
#include "WindowEvents.h"

#include "dialogs/PreferencesFrm.h"
#include "dialogs/PropertiesFrm.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <tuple>

#include <QPushButton>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class WindowManagerTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        MainWindowTest::SetUp();
        ForgetEarlierManager();
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_wm.waitForStarted(kWindowEventBound));
        // The manager announces itself once it runs; a loaded machine may
        // take its time, a manager that ended will not.
        const QDeadlineTimer deadline(kWindowEventBound);
        while (!WindowManagerRuns() && m_wm.state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(WindowManagerRuns());
        ASSERT_TRUE(WindowManagerMapsWindows()) << "the window manager does not map windows";
    }

    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !m_wm.processId())
            return;
        MainWindowTest::TearDown();
        m_wm.terminate();
        if (!m_wm.waitForFinished(5000))
            m_wm.kill();
        m_wm.waitForFinished(5000);
    }

    // A manager that has ended leaves its announcement on the root window:
    // it is removed, so that only the new manager's counts.
    static void ForgetEarlierManager()
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check != None)
            XDeleteProperty(display, DefaultRootWindow(display), check);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // A manager has announced itself on the root window.
    static bool WindowManagerRuns()
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
        bool found = false;
        if (check != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                   &format, &count, &after, &data) == Success) {
                found = count == 1;
                if (data)
                    XFree(data);
            }
        }
        XCloseDisplay(display);
        return found;
    }

    // Shows the window and waits until the manager has framed it and moved
    // it to `place` (the callers check the place).
    static void ShowFramed(QWidget &w, QPoint place)
    {
        w.show();
        WaitFramedAt(w, place);
    }

    // Waits for the events of a window being shown: exposed, framed by the
    // manager, at `place`. A busy display may be slow to report each; the
    // bound is for a display that hangs.
    static void WaitFramedAt(QWidget &w, QPoint place)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w, kWindowEventBound)) << "the window was not exposed";
        TestSupport::WaitFor([&w] { return w.frameGeometry() != w.geometry(); }, kWindowEventBound);
        TestSupport::WaitFor([&w, place] { return w.geometry().topLeft() == place; }, kWindowEventBound);
    }

    // The window shown and framed at its stored place, (150, 130) and
    // 290 x 500.
    TfrmMainNew &ShowAtStoredPlace()
    {
        Prefs.WindowLeft = 150;
        Prefs.WindowTop = 130;
        Prefs.WindowWidth = 290;
        Prefs.WindowHeight = 500;
        TfrmMainNew &w = Window(false);
        ShowFramed(w, QPoint(150, 130));
        return w;
    }

    QProcess m_wm;
};

} // namespace

TEST_F(WindowManagerTest, StoredPlaceComesBackUnchangedThroughExitAndRestart)
{
    Prefs.WindowLeft = 150;
    Prefs.WindowTop = 130;
    Prefs.WindowWidth = 290;
    Prefs.WindowHeight = 500;
    Prefs.MinimizeOnClose = true;
    QList<QRect> stored;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // Shown and mapped; whether the manager also gives it the focus
        // does not matter here.
        TfrmMainNew &w = Window(false);
        ShowFramed(w, QPoint(150, 130));
        EXPECT_EQ(w.geometry().topLeft(), QPoint(150, 130)) << "the window is not where it was";
        w.mnuExitClick();
        stored.append({Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight});
        DestroyMainForm();
    }
    EXPECT_EQ(stored.at(0), QRect(150, 130, 290, 500));
    EXPECT_EQ(stored.at(1), stored.at(0));
    EXPECT_EQ(stored.at(2), stored.at(0));
}

TEST_F(WindowManagerTest, EndOfSessionKeepsThePlaceTheUserGaveTheWindow)
{
    TfrmMainNew &w = ShowAtStoredPlace();
    // Moved and resized by the user, then the session ends (SIGTERM).
    w.setGeometry(220, 180, 400, 560);
    TestSupport::WaitFor([&w] { return w.geometry() == QRect(220, 180, 400, 560); }, kWindowEventBound);
    ASSERT_EQ(w.geometry(), QRect(220, 180, 400, 560));
    w.EndSession();
    Prefs.WindowLeft = Prefs.WindowTop = Prefs.WindowWidth = Prefs.WindowHeight = 0;
    LoadConfig();
    EXPECT_EQ(QRect(Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight),
              QRect(220, 180, 400, 560))
        << "the settings do not hold the window's last place";
    DestroyMainForm();
}

TEST_F(WindowManagerTest, PropertiesDialogKeepsItsPlaceAndSizeAndTakesTheKeyboard)
{
    MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) { c.AddUrl("News", "http://news/", "", "", 0); });
    Prefs.WindowLeft = 150;
    Prefs.WindowTop = 130;
    Prefs.WindowWidth = 290;
    Prefs.WindowHeight = 500;
    Prefs.PropLeft = 420;
    Prefs.PropTop = 260;
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto escape = [display] {
        const KeyCode code = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    };

    QSize size;
    QList<QPoint> stored;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        TfrmMainNew &w = Window(false);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWindowEventBound));
        w.FillCatalogList();
        w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
        w.RefreshTree(false);
        w.ExpandNode(w.TreeModel->Root(0));
        const QModelIndex news = w.TreeModel->IndexOf(Child(w.TreeModel->Root(0), QStringLiteral("News")));
        w.Tree1->selectionModel()->select(news, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Shown twice a run: closed with Escape, then left open at Exit.
        for (int showing = 0; showing < 2; ++showing) {
            SCOPED_TRACE(showing);
            w.mnuPropertiesClick();
            TfrmProperties *f = frmProperties;
            ASSERT_NE(f, nullptr);
            WaitFramedAt(*f, QPoint(420, 260));
            EXPECT_EQ(f->geometry().topLeft(), QPoint(420, 260)) << "the dialog is not where it was";
            if (!size.isValid())
                size = f->size();
            EXPECT_EQ(f->size(), size) << "the dialog changed its size";
            // The keyboard is the dialog's: Escape typed on the display closes it.
            EXPECT_TRUE(QTest::qWaitFor([f] { return QApplication::activeWindow() == f; }, kWindowEventBound))
                << "the dialog did not get the keyboard";
            if (showing == 0) {
                escape();
                EXPECT_TRUE(QTest::qWaitFor([f] { return !f->isVisible(); }, kWindowEventBound))
                    << "Escape did not reach it";
                EXPECT_EQ(QPoint(Prefs.PropLeft, Prefs.PropTop), QPoint(420, 260));
                f->hide();
            }
        }
        w.mnuExitClick();
        stored.append(QPoint(Prefs.PropLeft, Prefs.PropTop));
        DestroyMainForm();
    }
    XCloseDisplay(display);
    EXPECT_EQ(stored, (QList<QPoint>{{420, 260}, {420, 260}, {420, 260}}));
}

// Opening the preferences notes the window's place as the exit does (the
// client area's): the settings saved from there bring it back where it was,
// not a frame's height higher at every start.
TEST_F(WindowManagerTest, OpeningThePreferencesKeepsTheWindowsPlace)
{
    TfrmMainNew &w = ShowAtStoredPlace();
    ASSERT_EQ(w.geometry().topLeft(), QPoint(150, 130));
    QTimer::singleShot(0, &w, [] {
        if (frmPreferences)
            frmPreferences->reject();
    });
    w.btnPreferencesClick();
    EXPECT_EQ(QPoint(Prefs.WindowLeft, Prefs.WindowTop), QPoint(150, 130));
}

// Maximised by the manager, the window gives the keyword panel its share of
// the room; asked by anyone to become tiny, the manager keeps the window at
// the minimum it announces, where the catalog chooser keeps its width.
TEST_F(WindowManagerTest, KeywordPanelGrowsWhenMaximisedAndTheWindowKeepsItsMinimum)
{
    // The stored sizes of a first start: the panel's width at the window's.
    const QRect stored(150, 130, 274, 540);
    std::tie(Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight, Prefs.KWWidth) =
        std::make_tuple(stored.x(), stored.y(), stored.width(), stored.height(), 160);
    MakeCatalog(QStringLiteral("Alpha"), false, [](TCatalog &c) { c.AddUrl("News", "http://news/", "", "linux", 0); });
    TfrmMainNew &w = Window(false);
    ShowFramed(w, stored.topLeft());
    w.FillCatalogList();
    w.OpenCatalog(QStringLiteral("Alpha"), QByteArray());
    w.RefreshTree(false);
    w.btnKeywordsClick();
    ASSERT_EQ(w.KeywordPanelMode, 1);

    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XResizeWindow(display, static_cast<::Window>(w.winId()), 40, 40);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.width() < 274; }, kWindowEventBound)) << "the manager kept the size";
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize());
    EXPECT_TRUE(w.edtCatalog->isVisible());
    EXPECT_GE(w.edtCatalog->width(), std::max(w.edtCatalog->minimumWidth(), w.edtCatalog->minimumSizeHint().width()));
    EXPECT_LE(w.pnlKeywords->geometry().bottom(), w.Tree1->geometry().bottom());

    w.showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.width() > 800; }, kWindowEventBound)) << "not maximised";
    QCoreApplication::processEvents();
    EXPECT_GE(w.pnlKeywords->width(), 160 * w.width() / 274);
    EXPECT_EQ(w.pnlKeywords->geometry().right() + 1, w.width());
}

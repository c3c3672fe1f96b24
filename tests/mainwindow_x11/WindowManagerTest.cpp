// The main window under a window manager (openbox, started by the test on
// the test script's X display): the place stored at Exit is the place the
// next start restores, however big the frame the manager puts around it.
#include "MainWindowFixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
        ASSERT_TRUE(m_wm.waitForStarted(5000));
        for (int i = 0; i < 100 && !WindowManagerRuns(); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(WindowManagerRuns());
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
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Give the manager time to frame the window (a busy display may be
        // slow to report the frame; the place is what is checked).
        TestSupport::WaitFor([&w] { return w.frameGeometry() != w.geometry(); }, 5000);
        // A loaded machine may take a moment to deliver the manager's move.
        for (int i = 0; i < 60 && w.geometry().topLeft() != QPoint(150, 130); ++i)
            QTest::qWait(50);
        EXPECT_EQ(w.geometry().topLeft(), QPoint(150, 130)) << "the window is not where it was";
        w.mnuExitClick();
        stored.append({Prefs.WindowLeft, Prefs.WindowTop, Prefs.WindowWidth, Prefs.WindowHeight});
        DestroyMainForm();
    }
    EXPECT_EQ(stored.at(0), QRect(150, 130, 290, 500));
    EXPECT_EQ(stored.at(1), stored.at(0));
    EXPECT_EQ(stored.at(2), stored.at(0));
}

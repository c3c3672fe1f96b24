// The main window's global hotkeys on a real X server (the test script runs
// the tests in xvfb-run): key presses typed through XTest by a second client
// reach the window through its registered hotkeys.
#include "MainWindowFixture.h"

#include <QSignalSpy>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>
#include <vector>

namespace {

// xcb where there is a display, offscreen (and the tests skip) where not.
const bool g_platformChosen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "xcb")
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return true;
}();

class MainWindowHotkeys : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        MainWindowTest::SetUp();
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }

    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            MainWindowTest::TearDown();
    }

    // Presses the keys in order and releases them in reverse, as a user would.
    void Type(std::initializer_list<KeySym> keys)
    {
        const std::vector<KeySym> order(keys);
        for (KeySym sym : order)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), True, 0);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, 0);
        XSync(m_display, False);
    }

    Display *m_display = nullptr;
};

} // namespace

TEST_F(MainWindowHotkeys, BookmarkHotkeyWithoutACatalogSaysSo)
{
    Window();
    Type({XK_Control_L, XK_Alt_L, XK_b});
    QTRY_VERIFY_WITH_TIMEOUT(!MessageBoxTestHook::ShownTexts().isEmpty(), 3000);
    ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().front().Text,
              QStringLiteral("Bookmark cannot be added because no catalog is open"));
    EXPECT_EQ(MessageBoxTestHook::ShownBoxes().front().Kind, 1);
}

TEST_F(MainWindowHotkeys, TrayHotkeyHidesAndShowHotkeyBringsTheWindowBack)
{
    // Send-to-tray on Ctrl+Alt+D, show-or-hide on Ctrl+Alt+S.
    Prefs.HotKeyDctMod = 3;
    Prefs.HotKeyDct = 'D';
    TfrmMainNew &w = Window();
    ASSERT_TRUE(w.isVisible());

    Type({XK_Control_L, XK_Alt_L, XK_d});
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("Restore"));

    Type({XK_Control_L, XK_Alt_L, XK_s});
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 3000);
    EXPECT_EQ(w.mnuRestore->text(), QStringLiteral("To Tray"));
}

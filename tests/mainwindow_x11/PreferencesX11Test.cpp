// The preferences dialog on a real X server: a hot key another program
// holds is reported and the earlier one stays working; the eyedropper takes
// the colour of the pixel under the pointer and ends on a real click.
#include "MainWindowFixture.h"

#include "../catalog_ui/ModalDriver.h"
#include "PreferencesFrm.h"
#include "PreferencesFrmPages.h"
#include "PreferencesFrmPickers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QToolButton>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>
#include <vector>

namespace {

const bool g_platformChosen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "xcb")
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return true;
}();

bool g_grabRefused = false;
int RecordGrabError(Display *, XErrorEvent *)
{
    g_grabRefused = true;
    return 0;
}

class PreferencesX11 : public MainWindowTest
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
            XCloseDisplay(m_display); // also drops this client's grabs
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            MainWindowTest::TearDown();
    }

    void Type(std::initializer_list<KeySym> keys)
    {
        const std::vector<KeySym> order(keys);
        for (KeySym sym : order)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), True, 0);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, 0);
        XSync(m_display, False);
    }

    void Click(unsigned int button)
    {
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XSync(m_display, False);
    }

    // Another program takes the combination.
    void OtherProgramGrabs(KeySym sym, unsigned int mask)
    {
        XSync(m_display, False);
        g_grabRefused = false;
        XErrorHandler previous = XSetErrorHandler(RecordGrabError);
        XGrabKey(m_display, XKeysymToKeycode(m_display, sym), mask, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        ASSERT_FALSE(g_grabRefused);
    }

    // Opens the preferences from the window, sets the restore hot key, Done.
    void ChangeRestoreHotKey(TfrmMainNew &w, const QString &key)
    {
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            TPrefsHotKeysPage &h = *frmPreferences->HotKeys;
            h.cbSameHotKey->setChecked(false);
            h.cbxHotKeyActivate->setCurrentIndex(h.cbxHotKeyActivate->findText(key));
            frmPreferences->btnSave->click();
            ran = true;
        });
        w.ShowPreferences();
        EXPECT_TRUE(ran);
    }

    Display *m_display = nullptr;
};

} // namespace

TEST_F(PreferencesX11, AHotKeyHeldElsewhereIsReportedAndTheEarlierOneStays)
{
    TfrmMainNew &w = Window();
    OtherProgramGrabs(XK_q, ControlMask | Mod1Mask);
    ChangeRestoreHotKey(w, QStringLiteral("Q"));

    ASSERT_EQ(MessageBoxTestHook::ShownBoxes().size(), 1);
    const QString text = MessageBoxTestHook::ShownBoxes().front().Text;
    EXPECT_TRUE(text.contains(QLatin1String("CTRL + ALT + Q to restore Velmora could not be registered")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("stays CTRL + ALT + S"))) << qPrintable(text);
    EXPECT_EQ(Prefs.HotKeyAct, 'S');
    EXPECT_EQ(Prefs.HotKeyActMod, 3);

    // The earlier combination still shows and hides the window.
    ASSERT_TRUE(w.isVisible());
    w.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &w, 3000);
    Type({XK_Control_L, XK_Alt_L, XK_s});
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);

    // A free combination is taken without a word.
    MessageBoxTestHook::Reset();
    MessageBoxTestHook::SetEnabled(true);
    w.ShowMainForm();
    ChangeRestoreHotKey(w, QStringLiteral("W"));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty());
    EXPECT_EQ(Prefs.HotKeyAct, 'W');
    // (A window shown again is not activated without a window manager, so
    // the new combination is tried on the hidden window, which it shows.)
    w.hide();
    Type({XK_Control_L, XK_Alt_L, XK_w});
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 3000);
}

// Separate minimise (Ctrl+Alt+D) and restore (Ctrl+Alt+S) keys become one
// toggle key, either of the two: the key no longer set is let go at once
// (another program can take it), and the toggle key works.
TEST_F(PreferencesX11, AKeyNoLongerSetIsLetGo)
{
    const struct
    {
        const char *What;
        QString Toggle;
        KeySym Kept;
        KeySym Gone;
    } cases[] = {
        {"restore's key toggles", QStringLiteral("S"), XK_s, XK_d},
        {"minimise's key toggles", QStringLiteral("D"), XK_d, XK_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        Prefs.HotKeyActMod = 3;
        Prefs.HotKeyAct = 'S';
        Prefs.HotKeyDctMod = 3;
        Prefs.HotKeyDct = 'D';
        TfrmMainNew &w = Window();
        bool ran = false;
        QTimer::singleShot(0, &w, [&] {
            TPrefsHotKeysPage &h = *frmPreferences->HotKeys;
            h.cbSameHotKey->setChecked(true);
            h.cbxHotKeyActivate->setCurrentIndex(h.cbxHotKeyActivate->findText(c.Toggle));
            h.cbxHotKeyDeActivate->setCurrentIndex(h.cbxHotKeyDeActivate->findText(c.Toggle));
            frmPreferences->btnSave->click();
            ran = true;
        });
        w.ShowPreferences();
        ASSERT_TRUE(ran);
        EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << qPrintable(MessageBoxTestHook::ShownTexts().join('|'));
        EXPECT_EQ(Prefs.HotKeyAct, Prefs.HotKeyDct);

        // The combination no longer set is free for another program.
        OtherProgramGrabs(c.Gone, ControlMask | Mod1Mask);
        XUngrabKey(m_display, XKeysymToKeycode(m_display, c.Gone), ControlMask | Mod1Mask, DefaultRootWindow(m_display));
        XSync(m_display, False);

        // The toggle key hides the shown window and shows it again.
        ASSERT_TRUE(w.isVisible());
        w.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &w, 3000);
        Type({XK_Control_L, XK_Alt_L, c.Kept});
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
        Type({XK_Control_L, XK_Alt_L, c.Kept});
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 3000);
        DestroyMainForm();
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
    }
}

TEST_F(PreferencesX11, EyedropperTakesThePixelUnderThePointer)
{
    // Two patches of known colour away from the dialog.
    auto patch = [](const QColor &color, int left) {
        auto *widget = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
        widget->setGeometry(left, 600, 100, 100);
        widget->show();
        return std::unique_ptr<QWidget>(widget);
    };
    const QColor green(12, 200, 34);
    const QColor blue(20, 40, 220);
    const auto greenPatch = patch(green, 900);
    const auto bluePatch = patch(blue, 1050);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(greenPatch.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bluePatch.get()));
    QTest::qWait(100);

    Prefs.TreeBack = 0x010203;
    TfrmPreferences dialog(nullptr);
    dialog.move(0, 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TColorSample *sample = dialog.Colors->shTreeBack;

    // Left button: the sampled colour stays.
    QCursor::setPos(950, 650);
    dialog.Colors->btnPickTree->click();
    EXPECT_EQ(QWidget::mouseGrabber(), &dialog);
    QTRY_COMPARE_WITH_TIMEOUT(sample->Color(), green, 3000);
    Click(1);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.PickActive, 3000);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(sample->Color(), green);

    // Right button over the other patch: back to green, not blue.
    dialog.Colors->btnPickTree->click();
    QCursor::setPos(1100, 650);
    QTRY_COMPARE_WITH_TIMEOUT(sample->Color(), blue, 3000);
    Click(3);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.PickActive, 3000);
    EXPECT_EQ(sample->Color(), green);
    EXPECT_TRUE(dialog.isVisible());
    // Picked colours reach the settings only through Apply.
    EXPECT_EQ(Prefs.TreeBack, 0x010203);
    dialog.btnApplyClick();
    EXPECT_EQ(Prefs.TreeBack, SettingFromColor(green));
}

// Global hotkeys against a real X server (xvfb-run in the test script): a
// second client presses keys through XTest and holds grabs of its own.
#include "Hotkeys.h"
#include "VirtualKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Runs before main(), which keeps a platform that is set: this program wants
// the xcb platform wherever there is an X display (ctest sets it too), and
// offscreen where there is none, since xcb cannot start without one; then
// the tests that need X skip. A platform set to anything else stays.
const bool g_platformChosen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (platform.isEmpty() || platform == "xcb")
        qputenv("QT_QPA_PLATFORM", haveDisplay ? "xcb" : "offscreen");
    return true;
}();

constexpr int CtrlAlt = Hotkeys::ModControl | Hotkeys::ModAlt;

TEST(VirtualKeys, MapsWindowsCodesToKeysyms)
{
    const struct {
        int virtualKey;
        unsigned long keysym;
    } cases[] = {
        {'A', XK_a},          {'B', XK_b},           {'S', XK_s},          {'Z', XK_z},
        {'0', XK_0},          {'9', XK_9},           {0x70, XK_F1},        {0x7B, XK_F12},
        {0x87, XK_F24},       {0x60, XK_KP_0},       {0x69, XK_KP_9},      {0x6A, XK_KP_Multiply},
        {0x6B, XK_KP_Add},    {0x6D, XK_KP_Subtract},{0x6E, XK_KP_Decimal},{0x6F, XK_KP_Divide},
        {0x08, XK_BackSpace}, {0x09, XK_Tab},        {0x0D, XK_Return},    {0x13, XK_Pause},
        {0x1B, XK_Escape},    {0x20, XK_space},      {0x21, XK_Prior},     {0x22, XK_Next},
        {0x23, XK_End},       {0x24, XK_Home},       {0x25, XK_Left},      {0x26, XK_Up},
        {0x27, XK_Right},     {0x28, XK_Down},       {0x2C, XK_Print},     {0x2D, XK_Insert},
        {0x2E, XK_Delete},    {0xBA, XK_semicolon},  {0xBB, XK_equal},     {0xBC, XK_comma},
        {0xBD, XK_minus},     {0xBE, XK_period},     {0xBF, XK_slash},     {0xC0, XK_grave},
        {0xDB, XK_bracketleft}, {0xDC, XK_backslash}, {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VirtualKeys::ToKeysym(c.virtualKey), c.keysym) << "virtual key 0x" << std::hex << c.virtualKey;

    // Mouse buttons, modifiers, lock keys, the Windows keys, unassigned and
    // out-of-range codes have no key.
    for (int code : {0, 0x01, 0x10, 0x11, 0x12, 0x14, 0x3A, 0x40, 0x5B, 0x5C, 0x88, 0x90, 0x91,
                     0xDF, 0xFF, 0x141, -1})
        EXPECT_EQ(VirtualKeys::ToKeysym(code), 0UL) << "virtual key 0x" << std::hex << code;
}

TEST(Atoms, NamesShareOneCountedId)
{
    const int a1 = GlobalAddAtom(QStringLiteral("VelmoraHotkey1"));
    const int a2 = GlobalAddAtom(QStringLiteral("VelmoraHotkey2"));
    const int a3 = GlobalAddAtom(QStringLiteral("VelmoraHotkey3"));
    for (int atom : {a1, a2, a3}) {
        EXPECT_GE(atom, 0xC000);
        EXPECT_LE(atom, 0xFFFF);
    }
    EXPECT_NE(a1, a2);
    EXPECT_NE(a2, a3);
    EXPECT_NE(a1, a3);

    // A second add of the same name (in any case) counts a reference.
    EXPECT_EQ(GlobalAddAtom(QStringLiteral("velmorahotkey1")), a1);
    EXPECT_TRUE(GlobalDeleteAtom(a1));
    EXPECT_EQ(GlobalAddAtom(QStringLiteral("VelmoraHotkey1")), a1);
    EXPECT_TRUE(GlobalDeleteAtom(a1));
    EXPECT_TRUE(GlobalDeleteAtom(a1));
    EXPECT_FALSE(GlobalDeleteAtom(a1));

    EXPECT_TRUE(GlobalDeleteAtom(a2));
    EXPECT_TRUE(GlobalDeleteAtom(a3));
    EXPECT_FALSE(GlobalDeleteAtom(a3));
    EXPECT_FALSE(GlobalDeleteAtom(0x1234));
    EXPECT_EQ(GlobalAddAtom(QString()), 0);
}

// Run as a child process on the offscreen platform: there are no global
// grabs there and every registration fails.
TEST(HotkeysStandIn, RegisterFailsWithoutX11)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        THotkeys hotkeys;
        QSignalSpy spy(&hotkeys, &THotkeys::HotKey);
        EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 'B'));
        EXPECT_FALSE(hotkeys.Register(2, CtrlAlt, 'S'));
        EXPECT_FALSE(hotkeys.Unregister(1));
        EXPECT_EQ(spy.count(), 0);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HotkeysStandIn.RegisterFailsWithoutX11")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

bool g_otherClientError = false;

int RecordOtherClientError(Display *, XErrorEvent *)
{
    g_otherClientError = true;
    return 0;
}

// The tests' own connection to the display plays the other programs: it
// types through XTest and takes grabs of its own.
class HotkeysX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "not running on the xcb platform";
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
        m_altMask = XkbKeysymToModifiers(m_display, XK_Alt_L);
        m_numLockMask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
        ASSERT_NE(m_altMask, 0u);
        ASSERT_NE(m_numLockMask, 0u);
    }

    void TearDown() override
    {
        if (m_display) {
            SetLocks(0);
            XCloseDisplay(m_display);
        }
    }

    unsigned int Code(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }

    // Presses the keys in order and releases them in reverse.
    void Type(std::initializer_list<KeySym> keys)
    {
        const std::vector<KeySym> order(keys);
        for (KeySym sym : order)
            XTestFakeKeyEvent(m_display, Code(sym), True, 0);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            XTestFakeKeyEvent(m_display, Code(*it), False, 0);
        XSync(m_display, False);
    }

    unsigned int LockedModifiers() const
    {
        XkbStateRec state;
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    // Toggles CapsLock and NumLock until exactly the wanted ones are on.
    void SetLocks(unsigned int wanted)
    {
        for (const auto &[sym, mask] : {std::pair<KeySym, unsigned int>{XK_Caps_Lock, LockMask},
                                        {XK_Num_Lock, m_numLockMask}}) {
            if ((LockedModifiers() & mask) != (wanted & mask))
                Type({sym});
        }
        ASSERT_EQ(LockedModifiers() & (LockMask | m_numLockMask), wanted);
    }

    // A grab of this connection, as another program would take it.
    bool OtherClientGrab(KeySym sym, unsigned int mask)
    {
        XSync(m_display, False);
        g_otherClientError = false;
        XErrorHandler previous = XSetErrorHandler(RecordOtherClientError);
        XGrabKey(m_display, static_cast<int>(Code(sym)), mask, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return !g_otherClientError;
    }

    void OtherClientUngrab(KeySym sym, unsigned int mask)
    {
        XUngrabKey(m_display, static_cast<int>(Code(sym)), mask, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

    // Waits for one delivery and makes sure no second one follows.
    static void ExpectOne(QSignalSpy &spy, int id)
    {
        ASSERT_TRUE(spy.count() > 0 || spy.wait(3000)) << "no hotkey arrived";
        QTest::qWait(100);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), id);
    }

    static void ExpectNone(QSignalSpy &spy)
    {
        QTest::qWait(300);
        EXPECT_EQ(spy.count(), 0);
    }

    Display *m_display = nullptr;
    unsigned int m_altMask = 0;
    unsigned int m_numLockMask = 0;
};

TEST_F(HotkeysX11, PressArrivesWhateverTheLockKeys)
{
    THotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &THotkeys::HotKey);
    const int id = GlobalAddAtom(QStringLiteral("VelmoraHotkey3"));
    ASSERT_TRUE(hotkeys.Register(id, CtrlAlt, 'B'));

    for (unsigned int locks : {0u, m_numLockMask, static_cast<unsigned int>(LockMask),
                               m_numLockMask | LockMask}) {
        SCOPED_TRACE(testing::Message() << "locked modifiers " << locks);
        SetLocks(locks);
        Type({XK_Control_L, XK_Alt_L, XK_b});
        ExpectOne(spy, id);
        // The right-hand modifier keys count the same.
        Type({XK_Control_R, XK_Alt_L, XK_b});
        ExpectOne(spy, id);
    }
    SetLocks(0);
    GlobalDeleteAtom(id);
}

// A window that notes the keys pressed in it.
class KeyNotingWindow : public QWindow
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.push_back(event->key()); }
};

// As on Windows, the hotkey wins over the program's own focused window.
TEST_F(HotkeysX11, PressArrivesWhileOwnWindowHasTheFocus)
{
    KeyNotingWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Type({XK_x});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.keys.empty(); }, 3000));
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_X});

    THotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &THotkeys::HotKey);
    ASSERT_TRUE(hotkeys.Register(5, CtrlAlt, 'B'));
    Type({XK_Control_L, XK_Alt_L, XK_b});
    ExpectOne(spy, 5);
    // The modifiers reach the window; the grabbed key does not.
    EXPECT_EQ(std::count(window.keys.begin(), window.keys.end(), Qt::Key_B), 0);
}

TEST_F(HotkeysX11, OnlyTheExactModifiersMatch)
{
    THotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &THotkeys::HotKey);
    ASSERT_TRUE(hotkeys.Register(7, CtrlAlt, 'B'));
    ASSERT_TRUE(hotkeys.Register(8, Hotkeys::ModShift | Hotkeys::ModWin, 0x70)); // Shift+Win+F1

    Type({XK_b});
    Type({XK_Control_L, XK_b});
    Type({XK_Alt_L, XK_b});
    Type({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_b});
    Type({XK_Control_L, XK_Alt_L, XK_s});
    Type({XK_Shift_L, XK_F1});
    ExpectNone(spy);

    Type({XK_Shift_L, XK_Super_L, XK_F1});
    ExpectOne(spy, 8);
}

// The default settings give the show and the hide hotkey one combination:
// the second registration fails and only the first id arrives.
TEST_F(HotkeysX11, DefaultSettingsRegisterTheSameCombinationOnce)
{
    THotkeys window;
    QSignalSpy spy(&window, &THotkeys::HotKey);
    const int show = GlobalAddAtom(QStringLiteral("VelmoraHotkey1"));
    const int hide = GlobalAddAtom(QStringLiteral("VelmoraHotkey2"));
    const int page = GlobalAddAtom(QStringLiteral("VelmoraHotkey3"));
    EXPECT_TRUE(window.Register(show, CtrlAlt, 'S'));
    EXPECT_FALSE(window.Register(hide, CtrlAlt, 'S'));
    EXPECT_TRUE(window.Register(page, CtrlAlt, 'B'));

    // An id in use refuses another combination; another owner in this
    // process cannot take a held combination either.
    EXPECT_FALSE(window.Register(show, CtrlAlt, 'D'));
    THotkeys other;
    EXPECT_FALSE(other.Register(hide, CtrlAlt, 'B'));
    EXPECT_TRUE(other.Register(show, CtrlAlt, 'D'));

    Type({XK_Control_L, XK_Alt_L, XK_s});
    ExpectOne(spy, show);
    Type({XK_Control_L, XK_Alt_L, XK_b});
    ExpectOne(spy, page);

    for (int atom : {show, hide, page})
        GlobalDeleteAtom(atom);
}

TEST_F(HotkeysX11, UnregisterStopsDeliveryAndFreesTheCombination)
{
    auto hotkeys = std::make_unique<THotkeys>();
    QSignalSpy spy(hotkeys.get(), &THotkeys::HotKey);
    ASSERT_TRUE(hotkeys->Register(1, CtrlAlt, 'B'));
    ASSERT_TRUE(hotkeys->Register(2, CtrlAlt, 'S'));

    EXPECT_TRUE(hotkeys->Unregister(1));
    EXPECT_FALSE(hotkeys->Unregister(1));
    EXPECT_FALSE(hotkeys->Unregister(3));
    Type({XK_Control_L, XK_Alt_L, XK_b});
    ExpectNone(spy);

    // Free again, in this process and for other programs.
    THotkeys other;
    QSignalSpy otherSpy(&other, &THotkeys::HotKey);
    EXPECT_TRUE(other.Register(1, CtrlAlt, 'B'));
    Type({XK_Control_L, XK_Alt_L, XK_b});
    ExpectOne(otherSpy, 1);
    EXPECT_TRUE(other.Unregister(1));
    EXPECT_TRUE(OtherClientGrab(XK_b, ControlMask | m_altMask));
    OtherClientUngrab(XK_b, ControlMask | m_altMask);

    // The owner's end releases what it still holds.
    EXPECT_FALSE(OtherClientGrab(XK_s, ControlMask | m_altMask));
    hotkeys.reset();
    EXPECT_TRUE(OtherClientGrab(XK_s, ControlMask | m_altMask));
    OtherClientUngrab(XK_s, ControlMask | m_altMask);
}

TEST_F(HotkeysX11, CombinationHeldByAnotherProgramFails)
{
    THotkeys hotkeys;
    ASSERT_TRUE(OtherClientGrab(XK_b, ControlMask | m_altMask));
    EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 'B'));
    OtherClientUngrab(XK_b, ControlMask | m_altMask);
    // The failure left nothing behind: the id and the combination are free.
    EXPECT_TRUE(hotkeys.Register(1, CtrlAlt, 'B'));
    EXPECT_TRUE(hotkeys.Unregister(1));

    // Another program holding only the NumLock variant is enough to fail,
    // and the variants taken before the refusal are given back.
    ASSERT_TRUE(OtherClientGrab(XK_b, ControlMask | m_altMask | m_numLockMask));
    EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 'B'));
    EXPECT_TRUE(OtherClientGrab(XK_b, ControlMask | m_altMask));
    OtherClientUngrab(XK_b, ControlMask | m_altMask);
    OtherClientUngrab(XK_b, ControlMask | m_altMask | m_numLockMask);
}

TEST_F(HotkeysX11, RefusesWhatHasNoKey)
{
    THotkeys hotkeys;
    EXPECT_FALSE(hotkeys.Register(1, 16, 'B'));          // no such modifier bit
    EXPECT_FALSE(hotkeys.Register(1, -1, 'B'));
    EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 0));
    EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 0x11));    // VK_CONTROL
    EXPECT_FALSE(hotkeys.Register(1, CtrlAlt, 0x88));    // unassigned
    // Print Screen and Print are one key here: the second is taken.
    EXPECT_TRUE(hotkeys.Register(1, CtrlAlt, 0x2C));
    EXPECT_FALSE(hotkeys.Register(2, CtrlAlt, 0x2A));
    EXPECT_TRUE(hotkeys.Unregister(1));
}

// Every key the preferences offer (A-Z without J, F1-F12, DEL) and the
// numpad keys of a US keyboard exist here and can be taken.
TEST_F(HotkeysX11, PreferenceKeysCanBeRegistered)
{
    THotkeys hotkeys;
    std::vector<int> keys;
    for (int key = 'A'; key <= 'Z'; ++key)
        keys.push_back(key);
    for (int key = 0x70; key <= 0x7B; ++key)
        keys.push_back(key);
    for (int key = 0x60; key <= 0x6F; ++key) {
        if (key != 0x6C) // VK_SEPARATOR: only some national keypads have it
            keys.push_back(key);
    }
    keys.push_back(0x2E);
    const int modifiers = Hotkeys::ModWin | Hotkeys::ModControl | Hotkeys::ModShift;
    for (int key : keys) {
        EXPECT_TRUE(hotkeys.Register(key, modifiers, key)) << "virtual key 0x" << std::hex << key;
        EXPECT_TRUE(hotkeys.Unregister(key));
    }
}

} // namespace

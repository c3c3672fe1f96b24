// X11 global hotkeys: a passive key grab on the root window for every
// combination, taken on the application's own display connection so that the
// presses arrive in its event stream, where a native event filter picks them
// out. NumLock and CapsLock are ignored by grabbing each lock variant too.
// Where the application does not run on X11 there is no grabber at all.
#include "HotkeyGrabber.h"
#include "Hotkeys.h"
#include "VirtualKeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>

#if QT_CONFIG(xcb)

#include <array>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

// Set by the temporary error handler while a grab is being taken.
bool g_grabRefused = false;

int RecordGrabError(Display *, XErrorEvent *)
{
    g_grabRefused = true;
    return 0;
}

class X11HotkeyGrabber : public HotkeyGrabber, public QAbstractNativeEventFilter
{
public:
    X11HotkeyGrabber(Display *display, QObject *parent)
        : HotkeyGrabber(parent), m_display(display), m_root(DefaultRootWindow(display))
    {
        ReadModifierMasks();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // The connection closes with the application, which drops every grab;
    // the filter removes itself.
    ~X11HotkeyGrabber() override = default;

    bool Grab(int modifiers, int virtualKey) override;
    void Ungrab(int modifiers, int virtualKey) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grabbed {
        int modifiers;
        int virtualKey;
        unsigned int keycode;
        unsigned int mask;
    };

    void ReadModifierMasks();
    unsigned int MaskOf(int modifiers) const;
    std::array<unsigned int, 4> LockVariants() const
    {
        return {0u, LockMask, m_numLockMask, m_numLockMask | LockMask};
    }
    void GrabVariants(unsigned int keycode, unsigned int mask);
    void UngrabVariants(unsigned int keycode, unsigned int mask);

    Display *m_display;
    Window m_root;
    unsigned int m_altMask = Mod1Mask;
    unsigned int m_winMask = Mod4Mask;
    unsigned int m_numLockMask = Mod2Mask;
    std::vector<Grabbed> m_grabs;
};

// Which of Mod1..Mod5 carry Alt, the Windows key and NumLock depends on the
// keyboard map; the usual assignment stands where a key is not mapped.
void X11HotkeyGrabber::ReadModifierMasks()
{
    if (const unsigned int alt = XkbKeysymToModifiers(m_display, XK_Alt_L))
        m_altMask = alt;
    if (const unsigned int win = XkbKeysymToModifiers(m_display, XK_Super_L))
        m_winMask = win;
    if (const unsigned int numLock = XkbKeysymToModifiers(m_display, XK_Num_Lock))
        m_numLockMask = numLock;
}

unsigned int X11HotkeyGrabber::MaskOf(int modifiers) const
{
    unsigned int mask = 0;
    if (modifiers & Hotkeys::ModAlt)
        mask |= m_altMask;
    if (modifiers & Hotkeys::ModControl)
        mask |= ControlMask;
    if (modifiers & Hotkeys::ModShift)
        mask |= ShiftMask;
    if (modifiers & Hotkeys::ModWin)
        mask |= m_winMask;
    return mask;
}

void X11HotkeyGrabber::GrabVariants(unsigned int keycode, unsigned int mask)
{
    // Not owner_events: the press goes to the root window even while one of
    // this program's own windows has the focus, as a hotkey does.
    for (unsigned int lock : LockVariants())
        XGrabKey(m_display, static_cast<int>(keycode), mask | lock, m_root, False, GrabModeAsync,
                 GrabModeAsync);
}

void X11HotkeyGrabber::UngrabVariants(unsigned int keycode, unsigned int mask)
{
    // Releases only this client's grabs; another client's stay untouched.
    for (unsigned int lock : LockVariants())
        XUngrabKey(m_display, static_cast<int>(keycode), mask | lock, m_root);
}

bool X11HotkeyGrabber::Grab(int modifiers, int virtualKey)
{
    const KeySym sym = VirtualKeys::ToKeysym(virtualKey);
    const unsigned int keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
    if (keycode == 0)
        return false;
    const unsigned int mask = MaskOf(modifiers);
    // Two virtual keys can name one key (Print Screen and Print).
    for (const Grabbed &g : m_grabs) {
        if (g.keycode == keycode && g.mask == mask)
            return false;
    }

    // A grab that another client holds fails with BadAccess, reported only
    // once the server has answered: catch it with a handler of our own
    // around a round trip, after flushing errors of earlier requests.
    XSync(m_display, False);
    g_grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(RecordGrabError);
    GrabVariants(keycode, mask);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (g_grabRefused) {
        UngrabVariants(keycode, mask);
        XSync(m_display, False);
        return false;
    }
    m_grabs.push_back({modifiers, virtualKey, keycode, mask});
    return true;
}

void X11HotkeyGrabber::Ungrab(int modifiers, int virtualKey)
{
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->modifiers == modifiers && it->virtualKey == virtualKey) {
            // A round trip, so that the key is free for other programs
            // once this returns.
            UngrabVariants(it->keycode, it->mask);
            XSync(m_display, False);
            m_grabs.erase(it);
            return;
        }
    }
}

bool X11HotkeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    if (press->event != m_root)
        return false;
    const unsigned int state = press->state & (ShiftMask | ControlMask | m_altMask | m_winMask);
    for (const Grabbed &g : m_grabs) {
        if (g.keycode == press->detail && g.mask == state) {
            emit Pressed(g.modifiers, g.virtualKey);
            return true;
        }
    }
    return false;
}

} // namespace

HotkeyGrabber *HotkeyGrabber::CreateForApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return nullptr;
    return new X11HotkeyGrabber(x11->display(), app);
}

#else

HotkeyGrabber *HotkeyGrabber::CreateForApplication()
{
    return nullptr;
}

#endif

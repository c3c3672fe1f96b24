/*
 * Finds desktop windows by class and text over an abstract listing, and implements that listing
 * with Xlib. FindWindow and FindChildWindow use only the virtual methods, so an installed test
 * double drives them the same way. TX11Windows opens the display once on first use and keeps it.
 * Each query runs under a TErrorTrap, so a window that vanishes mid-query yields an empty result
 * rather than an X error.
 */
#include "DesktopWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

TWindowHandle TDesktopWindows::FindWindow(const QString &className, const QString &text)
{
    // TopLevelWindows runs top first, so the topmost match wins; a null text matches any caption,
    // while an empty text matches only an empty one.
    for (TWindowHandle window : TopLevelWindows()) {
        if (ClassName(window) == className && (text.isNull() || Text(window) == text))
            return window;
    }
    return 0;
}

TWindowHandle TDesktopWindows::FindChildWindow(TWindowHandle parent, const QString &className)
{
    if (parent == 0)
        return 0;
    for (TWindowHandle child : ChildWindows(parent)) {
        if (ClassName(child) == className)
            return child;
    }
    return 0;
}

QString TranslateWindowClass(const QString &instanceName, const QString &className)
{
    // Only the class part decides; the instance part is not consulted.
    Q_UNUSED(instanceName);
    // Class parts of WM_CLASS set by the browsers on Linux.
    static const char *const kMozilla[] = {"firefox", "firefox-esr", "iceweasel", "seamonkey", "librewolf",
                                           "waterfox"};
    static const char *const kOpera[] = {"opera", "opera-beta", "opera-developer"};
    for (const char *name : kMozilla) {
        if (className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("MozillaWindowClass");
    }
    for (const char *name : kOpera) {
        if (className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QStringLiteral("OpWindow");
    }
    return className.left(255);
}

bool BrowserDocumentAvailable(TWindowHandle serverWindow)
{
    Q_UNUSED(serverWindow);
    return false;
}

namespace {

// A window that vanished between listing and reading gives BadWindow: such
// errors are ignored while this layer talks to the server.
int IgnoreErrors(Display *, XErrorEvent *)
{
    // Xlib ignores the handler's return value; what matters is that the default handler, which
    // ends the process, is not called.
    return 0;
}

// Installs IgnoreErrors for its lifetime and restores the previous handler; the handler is
// process-wide.
class TErrorTrap
{
public:
    explicit TErrorTrap(Display *display)
        : m_display(display), m_old(XSetErrorHandler(IgnoreErrors))
    {
    }
    ~TErrorTrap()
    {
        // XSync first, so errors from requests sent under the trap arrive while they are still
        // ignored; restoring first would let them reach the old handler.
        XSync(m_display, False);
        XSetErrorHandler(m_old);
    }

private:
    Display *m_display;
    int (*m_old)(Display *, XErrorEvent *);
};

class TX11Windows : public TDesktopWindows
{
public:
    ~TX11Windows() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::vector<TWindowHandle> TopLevelWindows() override
    {
        std::vector<TWindowHandle> result;
        Display *display = Open();
        if (!display)
            return result;
        TErrorTrap trap(display);
        const Window root = DefaultRootWindow(display);
        // Only-if-exists: the atom is None when no window manager has ever created it, and the
        // root's children are used instead.
        const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", True);
        if (stacking != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            // Length 65536 is in 32-bit units, so up to 65536 windows are read; format-32 data
            // comes back from Xlib as an array of long.
            if (XGetWindowProperty(display, root, stacking, 0, 65536, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success &&
                data) {
                if (type == XA_WINDOW && format == 32) {
                    const auto *windows = reinterpret_cast<const unsigned long *>(data);
                    result.assign(windows, windows + count);
                }
                XFree(data);
            }
        }
        if (result.empty())
            result = Children(display, root);
        // Both lists run from the bottom of the stacking order up.
        std::reverse(result.begin(), result.end());
        return result;
    }

    std::vector<TWindowHandle> ChildWindows(TWindowHandle window) override
    {
        Display *display = Open();
        if (!display || window == 0)
            return {};
        TErrorTrap trap(display);
        return Children(display, Window(window));
    }

    QString ClassName(TWindowHandle window) override
    {
        Display *display = Open();
        if (!display || window == 0)
            return QString();
        TErrorTrap trap(display);
        XClassHint hint{nullptr, nullptr};
        // A window without WM_CLASS, or one that is gone, gives an empty name.
        if (!XGetClassHint(display, Window(window), &hint))
            return QString();
        const QString instanceName = hint.res_name ? QString::fromLocal8Bit(hint.res_name) : QString();
        const QString className = hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return TranslateWindowClass(instanceName, className);
    }

    QString Text(TWindowHandle window) override
    {
        Display *display = Open();
        if (!display || window == 0)
            return QString();
        TErrorTrap trap(display);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        QString text;
        // _NET_WM_NAME is preferred; WM_NAME is read only when it is missing or not 8-bit.
        if (!ReadText(display, Window(window), netName, utf8, text))
            ReadText(display, Window(window), XA_WM_NAME, utf8, text);
        return text.left(255);
    }

    bool IsVisible(TWindowHandle window) override
    {
        Display *display = Open();
        if (!display || window == 0)
            return false;
        TErrorTrap trap(display);
        XWindowAttributes attributes{};
        // IsViewable needs the window and all its ancestors to be mapped; a failed query counts as
        // not visible.
        return XGetWindowAttributes(display, Window(window), &attributes) && attributes.map_state == IsViewable;
    }

private:
    Display *Open()
    {
        // m_tried makes a failed XOpenDisplay final, so later queries return at once instead of
        // retrying the connection.
        if (!m_tried) {
            m_tried = true;
            m_display = XOpenDisplay(nullptr);
        }
        return m_display;
    }

    static std::vector<TWindowHandle> Children(Display *display, Window window)
    {
        std::vector<TWindowHandle> result;
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        // XQueryTree lists children bottom of the stacking order first; its array is copied out
        // and freed here.
        if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
            result.assign(children, children + count);
            XFree(children);
        }
        return result;
    }

    static bool ReadText(Display *display, Window window, Atom property, Atom utf8, QString &text)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // At most 4096 32-bit units, that is 16384 bytes of text, are read.
        if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success ||
            !data)
            return false;
        bool ok = false;
        // Only 8-bit data counts as text: STRING is decoded as Latin-1, UTF8_STRING as UTF-8, any
        // other type as local 8-bit.
        if (format == 8) {
            const char *bytes = reinterpret_cast<const char *>(data);
            text = type == XA_STRING ? QString::fromLatin1(bytes, int(count))
                                     : (type == utf8 ? QString::fromUtf8(bytes, int(count))
                                                     : QString::fromLocal8Bit(bytes, int(count)));
            ok = true;
        }
        XFree(data);
        return ok;
    }

    bool m_tried = false;
    Display *m_display = nullptr;
};

// A test's own implementation; it is not owned here, so it must outlive its installation.
TDesktopWindows *g_installed = nullptr;

} // namespace

TDesktopWindows &DesktopWindows()
{
    if (g_installed)
        return *g_installed;
    // Built on first use when nothing is installed; it lasts until the process ends and closes its
    // display then.
    static TX11Windows x11;
    return x11;
}

void SetDesktopWindows(TDesktopWindows *windows)
{
    g_installed = windows;
}

// Real X windows for tests that look at the desktop's windows (under the
// virtual X server of the test script): made on a connection of the test's
// own and destroyed with it.
#pragma once

#include <QByteArray>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

class TXWindows
{
public:
    TXWindows() : m_display(XOpenDisplay(nullptr)) {}
    ~TXWindows()
    {
        if (m_display) {
            for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
                XDestroyWindow(m_display, *it);
            XCloseDisplay(m_display);
        }
    }
    bool Ok() const { return m_display != nullptr; }

    // A window with WM_CLASS (instance, class) and its name in _NET_WM_NAME
    // (UTF-8) or in WM_NAME only; top-level when parent is 0.
    Window Make(const char *instance, const char *className, const QString &text, Window parent = 0,
                bool netName = true, bool map = true)
    {
        const Window window = XCreateSimpleWindow(m_display, parent ? parent : DefaultRootWindow(m_display), 0, 0,
                                                  100, 50, 0, 0, 0);
        XClassHint hint;
        hint.res_name = const_cast<char *>(instance);
        hint.res_class = const_cast<char *>(className);
        XSetClassHint(m_display, window, &hint);
        const QByteArray utf8 = text.toUtf8();
        if (netName) {
            XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
        } else {
            const QByteArray latin1 = text.toLatin1();
            XChangeProperty(m_display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(latin1.constData()), int(latin1.size()));
        }
        if (map)
            XMapWindow(m_display, window);
        XSync(m_display, False);
        m_made.push_back(window);
        return window;
    }

    void Unmap(Window window)
    {
        XUnmapWindow(m_display, window);
        XSync(m_display, False);
    }

private:
    Display *m_display;
    std::vector<Window> m_made;
};

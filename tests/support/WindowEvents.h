// Waiting for what a display and its window manager report: a window
// exposed, framed, moved, resized, activated. Such a wait ends on the event
// itself; its bound is there only for a display that hangs, far beyond what
// a loaded machine takes, so that a test never fails for being slow.
#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xlib.h>

constexpr int kWindowEventBound = 60000;

// A window manager announces itself (_NET_SUPPORTING_WM_CHECK) before it
// handles the requests of windows: a window mapped in between can be lost,
// never to be mapped. A probe window is mapped (again, should a request
// have been lost) until the manager has mapped it, then destroyed. True
// once the manager maps windows.
inline bool WindowManagerMapsWindows()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
    bool mapped = false;
    const QDeadlineTimer deadline(kWindowEventBound);
    while (!mapped && !deadline.hasExpired()) {
        XMapWindow(display, probe);
        XSync(display, False);
        const QDeadlineTimer retry(500);
        while (!mapped && !retry.hasExpired()) {
            XWindowAttributes attributes {};
            mapped = XGetWindowAttributes(display, probe, &attributes) && attributes.map_state == IsViewable;
            if (!mapped)
                QThread::msleep(10);
        }
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    XCloseDisplay(display);
    return mapped;
}

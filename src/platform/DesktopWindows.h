// The windows layer: the top-level windows of the desktop, their class
// names, texts and child windows, for the current-page grabber.
//
// On X11 a window's class name is the class part of WM_CLASS, translated
// through a table for the browsers the grabber knows (see
// TranslateWindowClass); its text is _NET_WM_NAME, else WM_NAME. The
// top-level windows come from the window manager's _NET_CLIENT_LIST_STACKING
// (top of the stacking order first); without a window manager they are the
// root window's children. Without an X display the list is empty.
//
// The document object of the Windows browser (its HTML document read across
// processes) has no counterpart here: BrowserDocumentAvailable says so.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

using TWindowHandle = uint64_t;

class TDesktopWindows
{
public:
    virtual ~TDesktopWindows() = default;

    // Top-level windows, top of the stacking order first.
    virtual std::vector<TWindowHandle> TopLevelWindows() = 0;
    // Direct children of a window, in creation order (lowest first).
    virtual std::vector<TWindowHandle> ChildWindows(TWindowHandle window) = 0;
    // The class name (translated, at most 255 characters); '' when the
    // window is gone or has none.
    virtual QString ClassName(TWindowHandle window) = 0;
    // The window's text (caption), at most 255 characters.
    virtual QString Text(TWindowHandle window) = 0;
    virtual bool IsVisible(TWindowHandle window) = 0;

    // The first top-level window (from the top) of that class whose text is
    // Text, or any text when Text is null; 0 when there is none.
    TWindowHandle FindWindow(const QString &className, const QString &text = QString());
    // The first child of that class; 0 when there is none.
    TWindowHandle FindChildWindow(TWindowHandle parent, const QString &className);
};

// The desktop's windows: the X11 implementation when an X display can be
// opened, else an empty list. Tests may install their own (nullptr puts the
// real one back).
TDesktopWindows &DesktopWindows();
void SetDesktopWindows(TDesktopWindows *windows);

// The class name the grabber looks for, for the WM_CLASS of a Linux window:
// Mozilla-family browsers give "MozillaWindowClass", Opera "OpWindow";
// anything else keeps its class part. See docs/ARCHITECTURE.md.
QString TranslateWindowClass(const QString &instanceName, const QString &className);

// The browser document object cannot be reached on this desktop: always
// false.
bool BrowserDocumentAvailable(TWindowHandle serverWindow);

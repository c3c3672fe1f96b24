// The windowing system's side of the global hotkeys: takes and releases one
// combination at a time and reports its presses. THotkeys keeps the table of
// who holds which combination; a grabber only talks to the display.
#pragma once

#include <QObject>

class HotkeyGrabber : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the display refuses the grab (another client holds it) or
    // the key does not exist on the keyboard.
    virtual bool Grab(int modifiers, int virtualKey) = 0;
    virtual void Ungrab(int modifiers, int virtualKey) = 0;

    // The grabber for the running application's display, owned by the
    // application object, or nullptr where there are no global grabs.
    static HotkeyGrabber *CreateForApplication();

signals:
    void Pressed(int modifiers, int virtualKey);
};

// Global hotkeys: a key combination that reaches this program whichever
// window has the keyboard. Combinations are given as on Windows: a modifier
// sum (1 Alt, 2 Ctrl, 4 Shift, 8 Win) and a virtual-key code. On an X11
// display the combination is grabbed on the root window; elsewhere (offscreen,
// Wayland) there are no global grabs and every registration fails.
#pragma once

#include <QObject>
#include <QString>

namespace Hotkeys {
constexpr int ModAlt = 1;
constexpr int ModControl = 2;
constexpr int ModShift = 4;
constexpr int ModWin = 8;
constexpr int AllModifiers = ModAlt | ModControl | ModShift | ModWin;
} // namespace Hotkeys

// One owner of hotkeys, the counterpart of the window that registers them.
// Ids are this owner's own; a combination can be held by one registration
// in the whole process at a time, as Windows allows it once system-wide
// (another program holding it makes the registration fail as well).
class THotkeys : public QObject
{
    Q_OBJECT
public:
    explicit THotkeys(QObject *parent = nullptr);
    // Releases every hotkey this owner still holds.
    ~THotkeys() override;

    // False when the id is already registered here, the combination is held
    // (in this process or by another program), the modifiers hold bits other
    // than the four above, the key has no counterpart here, or global
    // hotkeys are not available on this display.
    bool Register(int id, int modifiers, int virtualKey);
    // False when the id is not registered here.
    bool Unregister(int id);

signals:
    // The registered combination was pressed; delivered through the event
    // loop, never from inside the windowing system's event handling.
    void HotKey(int id);
};

// A process-wide table of names and their ids, standing in for the global
// atoms that name the hotkey ids. Ids lie in 0xC000..0xFFFF. Adding a name
// that exists returns its id and counts one more reference; names compare
// without regard to case. 0 when the name is empty or the table is full.
int GlobalAddAtom(const QString &name);
// Drops one reference; the id is free again when none is left. False for an
// id that is not in the table.
bool GlobalDeleteAtom(int atom);

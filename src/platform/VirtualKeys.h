// Windows virtual-key codes, as the hotkey settings store them, turned into
// X11 keysyms. The table follows the US layout's key meanings: a code names
// the key that carries that symbol, whatever the active layout puts on it.
#pragma once

namespace VirtualKeys {

// The keysym of a virtual-key code, or 0 (NoSymbol) when the code has no
// key here (mouse buttons, modifiers, lock keys, unassigned codes).
unsigned long ToKeysym(int virtualKey);

} // namespace VirtualKeys

#include "VirtualKeys.h"

#include <X11/keysym.h>

namespace VirtualKeys {

namespace {

struct Mapping {
    int virtualKey;
    unsigned long keysym;
};

// Codes outside the letter, digit, function-key and numpad-digit ranges.
const Mapping kKeys[] = {
    {0x08, XK_BackSpace},   // VK_BACK
    {0x09, XK_Tab},         // VK_TAB
    {0x0C, XK_Clear},       // VK_CLEAR
    {0x0D, XK_Return},      // VK_RETURN
    {0x13, XK_Pause},       // VK_PAUSE
    {0x1B, XK_Escape},      // VK_ESCAPE
    {0x20, XK_space},       // VK_SPACE
    {0x21, XK_Prior},       // VK_PRIOR (Page Up)
    {0x22, XK_Next},        // VK_NEXT (Page Down)
    {0x23, XK_End},         // VK_END
    {0x24, XK_Home},        // VK_HOME
    {0x25, XK_Left},        // VK_LEFT
    {0x26, XK_Up},          // VK_UP
    {0x27, XK_Right},       // VK_RIGHT
    {0x28, XK_Down},        // VK_DOWN
    {0x29, XK_Select},      // VK_SELECT
    {0x2A, XK_Print},       // VK_PRINT
    {0x2B, XK_Execute},     // VK_EXECUTE
    {0x2C, XK_Print},       // VK_SNAPSHOT (Print Screen)
    {0x2D, XK_Insert},      // VK_INSERT
    {0x2E, XK_Delete},      // VK_DELETE
    {0x2F, XK_Help},        // VK_HELP
    {0x5D, XK_Menu},        // VK_APPS
    {0x6A, XK_KP_Multiply}, // VK_MULTIPLY
    {0x6B, XK_KP_Add},      // VK_ADD
    {0x6C, XK_KP_Separator},// VK_SEPARATOR
    {0x6D, XK_KP_Subtract}, // VK_SUBTRACT
    {0x6E, XK_KP_Decimal},  // VK_DECIMAL
    {0x6F, XK_KP_Divide},   // VK_DIVIDE
    {0xBA, XK_semicolon},   // VK_OEM_1
    {0xBB, XK_equal},       // VK_OEM_PLUS
    {0xBC, XK_comma},       // VK_OEM_COMMA
    {0xBD, XK_minus},       // VK_OEM_MINUS
    {0xBE, XK_period},      // VK_OEM_PERIOD
    {0xBF, XK_slash},       // VK_OEM_2
    {0xC0, XK_grave},       // VK_OEM_3
    {0xDB, XK_bracketleft}, // VK_OEM_4
    {0xDC, XK_backslash},   // VK_OEM_5
    {0xDD, XK_bracketright},// VK_OEM_6
    {0xDE, XK_apostrophe},  // VK_OEM_7
};

} // namespace

unsigned long ToKeysym(int virtualKey)
{
    // A key is named by its unshifted symbol: 'A' is the key of "a".
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return XK_a + static_cast<unsigned long>(virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9')
        return XK_0 + static_cast<unsigned long>(virtualKey - '0');
    if (virtualKey >= 0x60 && virtualKey <= 0x69) // VK_NUMPAD0..9
        return XK_KP_0 + static_cast<unsigned long>(virtualKey - 0x60);
    if (virtualKey >= 0x70 && virtualKey <= 0x87) // VK_F1..F24
        return XK_F1 + static_cast<unsigned long>(virtualKey - 0x70);
    for (const Mapping &m : kKeys) {
        if (m.virtualKey == virtualKey)
            return m.keysym;
    }
    return 0; // NoSymbol
}

} // namespace VirtualKeys

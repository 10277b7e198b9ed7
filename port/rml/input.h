#pragma once
// Key identifiers and modifier bits, as the context's key input takes them.
// The values fit in one byte; host back ends translate their own key codes
// into these through a table.

namespace Rml {
namespace Input {

enum KeyIdentifier : unsigned char {
    KI_UNKNOWN = 0,

    KI_SPACE,
    KI_0, KI_1, KI_2, KI_3, KI_4, KI_5, KI_6, KI_7, KI_8, KI_9,
    KI_A, KI_B, KI_C, KI_D, KI_E, KI_F, KI_G, KI_H, KI_I, KI_J, KI_K, KI_L, KI_M,
    KI_N, KI_O, KI_P, KI_Q, KI_R, KI_S, KI_T, KI_U, KI_V, KI_W, KI_X, KI_Y, KI_Z,

    // Punctuation keys, named by their place on a US layout.
    KI_OEM_1,       // ;:
    KI_OEM_PLUS,    // =+
    KI_OEM_COMMA,   // ,<
    KI_OEM_MINUS,   // -_
    KI_OEM_PERIOD,  // .>
    KI_OEM_2,       // /?
    KI_OEM_3,       // `~
    KI_OEM_4,       // [{
    KI_OEM_5,       // \|
    KI_OEM_6,       // ]}
    KI_OEM_7,       // '"
    KI_OEM_102,     // the extra key beside left shift on some layouts

    KI_NUMPAD0, KI_NUMPAD1, KI_NUMPAD2, KI_NUMPAD3, KI_NUMPAD4,
    KI_NUMPAD5, KI_NUMPAD6, KI_NUMPAD7, KI_NUMPAD8, KI_NUMPAD9,
    KI_NUMPADENTER,
    KI_MULTIPLY, KI_ADD, KI_SEPARATOR, KI_SUBTRACT, KI_DECIMAL, KI_DIVIDE,
    KI_OEM_NEC_EQUAL,  // the keypad's own "="

    KI_BACK,    // Backspace
    KI_TAB,
    KI_CLEAR,
    KI_RETURN,
    KI_PAUSE,
    KI_CAPITAL,  // Caps Lock
    KI_ESCAPE,
    KI_PRIOR,    // Page Up
    KI_NEXT,     // Page Down
    KI_END,
    KI_HOME,
    KI_LEFT,
    KI_UP,
    KI_RIGHT,
    KI_DOWN,
    KI_SELECT,
    KI_PRINT,
    KI_EXECUTE,
    KI_SNAPSHOT,  // Print Screen
    KI_INSERT,
    KI_DELETE,
    KI_HELP,

    KI_LWIN, KI_RWIN, KI_APPS,
    KI_POWER, KI_SLEEP, KI_WAKE,

    KI_F1, KI_F2, KI_F3, KI_F4, KI_F5, KI_F6, KI_F7, KI_F8, KI_F9, KI_F10, KI_F11, KI_F12,
    KI_F13, KI_F14, KI_F15, KI_F16, KI_F17, KI_F18, KI_F19, KI_F20, KI_F21, KI_F22, KI_F23,
    KI_F24,

    KI_NUMLOCK,
    KI_SCROLL,  // Scroll Lock

    KI_LSHIFT, KI_RSHIFT, KI_LCONTROL, KI_RCONTROL, KI_LMENU, KI_RMENU,  // MENU: Alt
    KI_LMETA, KI_RMETA,

    KI_BROWSER_BACK, KI_BROWSER_FORWARD, KI_BROWSER_REFRESH, KI_BROWSER_STOP,
    KI_BROWSER_SEARCH, KI_BROWSER_FAVORITES, KI_BROWSER_HOME,
    KI_VOLUME_MUTE, KI_VOLUME_DOWN, KI_VOLUME_UP,
    KI_MEDIA_NEXT_TRACK, KI_MEDIA_PREV_TRACK, KI_MEDIA_STOP, KI_MEDIA_PLAY_PAUSE,
    KI_LAUNCH_MAIL, KI_LAUNCH_MEDIA_SELECT, KI_LAUNCH_APP1, KI_LAUNCH_APP2,

    KI_ATTN, KI_CRSEL, KI_EXSEL, KI_EREOF, KI_PLAY, KI_ZOOM, KI_PA1, KI_OEM_CLEAR,

    KI_LAST_IDENTIFIER
};

// Bits of the modifier state passed with key and mouse input.
enum KeyModifier {
    KM_CTRL = 1 << 0,
    KM_SHIFT = 1 << 1,
    KM_ALT = 1 << 2,
    KM_META = 1 << 3,
    KM_CAPSLOCK = 1 << 4,
    KM_NUMLOCK = 1 << 5,
    KM_SCROLLLOCK = 1 << 6,
};

}  // namespace Input
}  // namespace Rml

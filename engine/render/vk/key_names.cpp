// The key-name table: SDL3's scancode names by SDL3's scancode number, and
// the correspondence of SDL2's media-key scancodes (258 to 286) to SDL3's.

#include "render/vk/key_names.h"

#include <SDL.h>

#include <array>
#include <cstddef>

namespace orvik::render::vk {

namespace {

// Both look-ups scan the rows from the top and stop at the first match. "Return" stands at 40 and
// again at 158, so the name finds 40, and a key bound by code 158 is read back as 40.
struct Name {
    int code;
    const char* name;
};

// SDL_GetScancodeName of SDL3, every scancode that has a name.
constexpr Name kSdl3Names[] = {
    {4, "A"},
    {5, "B"},
    {6, "C"},
    {7, "D"},
    {8, "E"},
    {9, "F"},
    {10, "G"},
    {11, "H"},
    {12, "I"},
    {13, "J"},
    {14, "K"},
    {15, "L"},
    {16, "M"},
    {17, "N"},
    {18, "O"},
    {19, "P"},
    {20, "Q"},
    {21, "R"},
    {22, "S"},
    {23, "T"},
    {24, "U"},
    {25, "V"},
    {26, "W"},
    {27, "X"},
    {28, "Y"},
    {29, "Z"},
    {30, "1"},
    {31, "2"},
    {32, "3"},
    {33, "4"},
    {34, "5"},
    {35, "6"},
    {36, "7"},
    {37, "8"},
    {38, "9"},
    {39, "0"},
    {40, "Return"},
    {41, "Escape"},
    {42, "Backspace"},
    {43, "Tab"},
    {44, "Space"},
    {45, "-"},
    {46, "="},
    {47, "["},
    {48, "]"},
    {49, "\\"},
    {50, "#"},
    {51, ";"},
    {52, "'"},
    {53, "`"},
    {54, ","},
    {55, "."},
    {56, "/"},
    {57, "CapsLock"},
    {58, "F1"},
    {59, "F2"},
    {60, "F3"},
    {61, "F4"},
    {62, "F5"},
    {63, "F6"},
    {64, "F7"},
    {65, "F8"},
    {66, "F9"},
    {67, "F10"},
    {68, "F11"},
    {69, "F12"},
    {70, "PrintScreen"},
    {71, "ScrollLock"},
    {72, "Pause"},
    {73, "Insert"},
    {74, "Home"},
    {75, "PageUp"},
    {76, "Delete"},
    {77, "End"},
    {78, "PageDown"},
    {79, "Right"},
    {80, "Left"},
    {81, "Down"},
    {82, "Up"},
    {83, "Numlock"},
    {84, "Keypad /"},
    {85, "Keypad *"},
    {86, "Keypad -"},
    {87, "Keypad +"},
    {88, "Keypad Enter"},
    {89, "Keypad 1"},
    {90, "Keypad 2"},
    {91, "Keypad 3"},
    {92, "Keypad 4"},
    {93, "Keypad 5"},
    {94, "Keypad 6"},
    {95, "Keypad 7"},
    {96, "Keypad 8"},
    {97, "Keypad 9"},
    {98, "Keypad 0"},
    {99, "Keypad ."},
    {101, "Application"},
    {102, "Power"},
    {103, "Keypad ="},
    {104, "F13"},
    {105, "F14"},
    {106, "F15"},
    {107, "F16"},
    {108, "F17"},
    {109, "F18"},
    {110, "F19"},
    {111, "F20"},
    {112, "F21"},
    {113, "F22"},
    {114, "F23"},
    {115, "F24"},
    {116, "Execute"},
    {117, "Help"},
    {118, "Menu"},
    {119, "Select"},
    {120, "Stop"},
    {121, "Again"},
    {122, "Undo"},
    {123, "Cut"},
    {124, "Copy"},
    {125, "Paste"},
    {126, "Find"},
    {127, "Mute"},
    {128, "VolumeUp"},
    {129, "VolumeDown"},
    {133, "Keypad ,"},
    {134, "Keypad = (AS400)"},
    {153, "AltErase"},
    {154, "SysReq"},
    {155, "Cancel"},
    {156, "Clear"},
    {157, "Prior"},
    {158, "Return"},
    {159, "Separator"},
    {160, "Out"},
    {161, "Oper"},
    {162, "Clear / Again"},
    {163, "CrSel"},
    {164, "ExSel"},
    {176, "Keypad 00"},
    {177, "Keypad 000"},
    {178, "ThousandsSeparator"},
    {179, "DecimalSeparator"},
    {180, "CurrencyUnit"},
    {181, "CurrencySubUnit"},
    {182, "Keypad ("},
    {183, "Keypad )"},
    {184, "Keypad {"},
    {185, "Keypad }"},
    {186, "Keypad Tab"},
    {187, "Keypad Backspace"},
    {188, "Keypad A"},
    {189, "Keypad B"},
    {190, "Keypad C"},
    {191, "Keypad D"},
    {192, "Keypad E"},
    {193, "Keypad F"},
    {194, "Keypad XOR"},
    {195, "Keypad ^"},
    {196, "Keypad %"},
    {197, "Keypad <"},
    {198, "Keypad >"},
    {199, "Keypad &"},
    {200, "Keypad &&"},
    {201, "Keypad |"},
    {202, "Keypad ||"},
    {203, "Keypad :"},
    {204, "Keypad #"},
    {205, "Keypad Space"},
    {206, "Keypad @"},
    {207, "Keypad !"},
    {208, "Keypad MemStore"},
    {209, "Keypad MemRecall"},
    {210, "Keypad MemClear"},
    {211, "Keypad MemAdd"},
    {212, "Keypad MemSubtract"},
    {213, "Keypad MemMultiply"},
    {214, "Keypad MemDivide"},
    {215, "Keypad +/-"},
    {216, "Keypad Clear"},
    {217, "Keypad ClearEntry"},
    {218, "Keypad Binary"},
    {219, "Keypad Octal"},
    {220, "Keypad Decimal"},
    {221, "Keypad Hexadecimal"},
    {224, "Left Ctrl"},
    {225, "Left Shift"},
    {226, "Left Alt"},
    {227, "Left GUI"},
    {228, "Right Ctrl"},
    {229, "Right Shift"},
    {230, "Right Alt"},
    {231, "Right GUI"},
    {257, "ModeSwitch"},
    {258, "Sleep"},
    {259, "Wake"},
    {260, "ChannelUp"},
    {261, "ChannelDown"},
    {262, "MediaPlay"},
    {263, "MediaPause"},
    {264, "MediaRecord"},
    {265, "MediaFastForward"},
    {266, "MediaRewind"},
    {267, "MediaTrackNext"},
    {268, "MediaTrackPrevious"},
    {269, "MediaStop"},
    {270, "Eject"},
    {271, "MediaPlayPause"},
    {272, "MediaSelect"},
    {273, "AC New"},
    {274, "AC Open"},
    {275, "AC Close"},
    {276, "AC Exit"},
    {277, "AC Save"},
    {278, "AC Print"},
    {279, "AC Properties"},
    {280, "AC Search"},
    {281, "AC Home"},
    {282, "AC Back"},
    {283, "AC Forward"},
    {284, "AC Stop"},
    {285, "AC Refresh"},
    {286, "AC Bookmarks"},
    {287, "SoftLeft"},
    {288, "SoftRight"},
    {289, "Call"},
    {290, "EndCall"},
};

// SDL2's scancodes from 258 on, by meaning, as SDL3 numbers them; 0 where
// SDL3 has no such key (the browser and application keys, brightness and
// keyboard-light keys, AudioMute beside SDL3's Mute at 127).
constexpr int kFirstRenumbered = 258;
// The position carries the SDL2 number: entry i belongs to scancode 258 + i, and the 29 entries
// end at 286. No value other than 0 appears twice, which is what lets sdl2_code_of search the
// table backwards and find a single answer. An entry added or removed in the middle would shift
// the meaning of all that follow.
constexpr std::array<int, 29> kSdl2ToSdl3 = {
    267,  // 258 AudioNext -> MediaTrackNext
    268,  // 259 AudioPrev -> MediaTrackPrevious
    269,  // 260 AudioStop -> MediaStop
    262,  // 261 AudioPlay -> MediaPlay
    0,    // 262 AudioMute
    272,  // 263 MediaSelect
    0,    // 264 WWW
    0,    // 265 Mail
    0,    // 266 Calculator
    0,    // 267 Computer
    280,  // 268 AC Search
    281,  // 269 AC Home
    282,  // 270 AC Back
    283,  // 271 AC Forward
    284,  // 272 AC Stop
    285,  // 273 AC Refresh
    286,  // 274 AC Bookmarks
    0,    // 275 BrightnessDown
    0,    // 276 BrightnessUp
    0,    // 277 DisplaySwitch
    0,    // 278 KBDIllumToggle
    0,    // 279 KBDIllumDown
    0,    // 280 KBDIllumUp
    270,  // 281 Eject
    258,  // 282 Sleep
    0,    // 283 App1
    0,    // 284 App2
    266,  // 285 AudioRewind -> MediaRewind
    265,  // 286 AudioFastForward -> MediaFastForward
};

// Codes below 258 are the same in both versions and pass through. SDL2's 282 becomes index 24 and
// gives 258, Sleep. Negative codes, codes past the table such as 300 (index 42), and keys without
// a counterpart all give 0.
int sdl3_code_of(int sdl2) {
    if (sdl2 < 0) return 0;
    if (sdl2 < kFirstRenumbered) return sdl2;
    const size_t i = static_cast<size_t>(sdl2 - kFirstRenumbered);
    return i < kSdl2ToSdl3.size() ? kSdl2ToSdl3[i] : 0;
}

// The reverse of sdl3_code_of, by linear search: 262, MediaPlay, is found at index 3 and gives
// 261. MediaPause, 263, is nowhere in the table and gives 0. The early return also keeps a code of
// 0 from matching one of the table's 0 entries.
int sdl2_code_of(int sdl3) {
    if (sdl3 < kFirstRenumbered) return sdl3;
    for (size_t i = 0; i < kSdl2ToSdl3.size(); ++i) {
        if (kSdl2ToSdl3[i] == sdl3) return kFirstRenumbered + static_cast<int>(i);
    }
    return 0;  // a key only SDL3 has
}

// `a` is bounded by its size and need not end in a NUL, while `b` must. Bytes outside A to Z are
// compared as they are, so the result does not depend on the locale.
bool same_name(std::string_view a, const char* b) {
    // ASCII only, as SDL_strcasecmp compares these names.
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    // Both have to end together. Without this, "Keypad 0" would match the longer "Keypad 00",
    // whose first eight characters are the same.
    return i == a.size() && b[i] == '\0';
}

}  // namespace

// Translates to SDL3's number first and then looks for the name: 261 becomes 262 and gives
// "MediaPlay". Code 262, AudioMute, maps to 0 and gives an empty string, as does a number without
// a row, such as 100. Window::poll relies on the empty result to refuse such a key during a
// capture.
std::string key_name(int sdl2_scancode) {
    const int code = sdl3_code_of(sdl2_scancode);
    if (code == 0) return {};
    for (const Name& n : kSdl3Names) {
        if (n.code == code) return n.name;
    }
    return {};
}

// SDL3's spelling is tried first through the table, then SDL2's own look-up takes what is left.
// "MediaTrackNext" is found as 267 and turned into 258; "AudioNext" has no row here and reaches
// SDL2, which knows it as 258.
int key_from_name(std::string_view name) {
    // A binding without a name ends here, and resolve_key then treats the slot as unbound.
    if (name.empty()) return 0;
    for (const Name& n : kSdl3Names) {
        // A match settles the matter even when the result is 0: a key that only SDL3 has is not
        // looked up again in SDL2.
        if (same_name(name, n.name)) return sdl2_code_of(n.code);
    }
    // SDL needs a NUL-terminated string, which a string_view does not promise, hence the copy.
    const std::string text(name);
    const int code = SDL_GetScancodeFromName(text.c_str());
    if (code == SDL_SCANCODE_UNKNOWN) SDL_ClearError();
    return code;
}

}  // namespace orvik::render::vk

#pragma once
// The player's controller bindings: which host inputs (keyboard keys, gamepad
// buttons, gamepad axes) drive the fifteen controls of the console's pad, and
// their text file "bindings.txt". Every physical input is kept under SDL's
// own name for it (a scancode name such as "Return", a gamepad button string
// such as "dpup", a gamepad axis string such as "lefttrigger"), never as a
// number, so the file stays valid across SDL versions. Resolving the names to
// inputs is the window's business; everything here is plain data and text.
//
// The reader never fails: each line it cannot use becomes one error line and
// the value from the defaults (or an earlier line) stays, so the result is
// always a complete table.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvik::render {

// The console pad's controls, in the order of the file and of every table.
enum class PadControl : int {
    a = 0,
    b = 1,
    x = 2,
    y = 3,
    start = 4,
    dpad_up = 5,
    dpad_down = 6,
    dpad_left = 7,
    dpad_right = 8,
    ltrigger = 9,
    rtrigger = 10,
    stick_up = 11,
    stick_down = 12,
    stick_left = 13,
    stick_right = 14,
};

inline constexpr size_t kPadControls = 15;

constexpr size_t pad_index(PadControl c) { return static_cast<size_t>(c); }

// The control's key in the file ("dpad_up") and its label ("D-PAD UP"):
// static text, never null for one of the fifteen controls.
const char* pad_control_key(PadControl c);
const char* pad_control_label(PadControl c);

// Exact, case-sensitive match with the fifteen file keys; false leaves out
// alone.
bool pad_control_from_key(std::string_view key, PadControl& out);

// One physical input.
struct Binding {
    enum class Kind : int { none = 0, key = 1, button = 2, axis = 3 };

    Kind kind = Kind::none;
    std::string name;   // SDL's name of the input, verbatim
    int direction = 1;  // axes: +1 counts positive values as pressed, -1 negative ones; 1 otherwise

    // The file's form: "key:Z", "button:dpup", "axis:lefty-"; "" for none.
    std::string text() const;
    // For display: the name upper-cased ("RETURN"), an axis followed by " +"
    // or " -"; "--" for none.
    std::string label() const;

    // Reads the file's form. False when the text is no binding; out is left
    // alone when the text has no ':' or nothing after it, and is reset to
    // none for every other refusal.
    static bool parse(std::string_view text, Binding& out);

    bool operator==(const Binding&) const = default;
};

// One device's table. A control is pressed when either of its two bindings is.
struct DeviceBindings {
    std::array<Binding, kPadControls> primary;
    std::array<Binding, kPadControls> secondary;

    bool operator==(const DeviceBindings&) const = default;
};

// The whole table; each holder (the window, the controls screen, the menus)
// keeps its own copy. Default-constructed, every binding is none.
struct Bindings {
    DeviceBindings keyboard;  // meant to hold keys
    DeviceBindings gamepad;   // meant to hold buttons and axes; one table for every gamepad
    int deadzone = 20;        // percent of an axis's travel that counts as rest, 0 to 90
    bool trigger_ramp = true;  // the triggers ramp up while a digital input holds them

    // The built-in bindings: the arrow keys drive both the d-pad and the stick.
    static Bindings defaults();

    // The file text: two comment lines, the settings, then "[keyboard]" and
    // "[gamepad]" with one line per control and one per secondary binding
    // that is not none.
    std::string to_text() const;

    // Reads a file's text over the defaults. Every line that cannot be used
    // appends "line N: what\n" to errors (when not null).
    static Bindings from_text(std::string_view text, std::string* errors);

    bool operator==(const Bindings&) const = default;
};

// Replaces the bindings file at path with to_text() of bindings so that a
// failure or a kill in the middle never costs the old file: the text goes to
// a temporary file in the same folder, reaches the disk and only then takes
// the file's name, so the name always holds a whole old or a whole new file.
// A link at path is followed and the file it names replaced. On failure the
// old file is untouched and error names the file and the reason.
bool write_bindings_file(const std::string& path, const Bindings& bindings, std::string& error);

namespace vk {

// "bindings.txt" in SDL's per-user preference folder of organisation and
// application "orvik-recomp" (SDL makes the folder when it is missing); ""
// when SDL gives no such folder. The pipeline cache lives beside it.
std::string default_bindings_path();

}  // namespace vk

}  // namespace orvik::render

/*
 * Converts the controller bindings between tables in memory and the text of the bindings file, and
 * supplies the built-in defaults. One table of names, indexed by control, serves the writer, the
 * reader and the display labels, so its order has to match the enum. Reading starts from the
 * defaults and lets each usable line replace one value, while a bad line adds to the error text
 * and changes nothing. Writing puts the general settings ahead of the device sections, because the
 * reader takes lines inside a known section as controls. Nothing here touches the disk or checks
 * that an input name exists.
 */
#include "render/bindings.h"

#include <climits>

namespace orvik::render {

namespace {

// The name used in the file and the name shown to the player. Changing a key makes existing files'
// lines for that control unreadable.
struct Entry {
    const char* key;
    const char* label;
};

// Indexed by PadControl.
constexpr std::array<Entry, kPadControls> kEntries = {{
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"start", "START"},
    {"dpad_up", "D-PAD UP"},
    {"dpad_down", "D-PAD DOWN"},
    {"dpad_left", "D-PAD LEFT"},
    {"dpad_right", "D-PAD RIGHT"},
    {"ltrigger", "L TRIGGER"},
    {"rtrigger", "R TRIGGER"},
    {"stick_up", "STICK UP"},
    {"stick_down", "STICK DOWN"},
    {"stick_left", "STICK LEFT"},
    {"stick_right", "STICK RIGHT"},
}};

// Upper limit in percent; larger values in a file are lowered to it.
constexpr int kMaxDeadzone = 90;

// White space as the C locale's isspace has it; a carriage return before the
// line feed of a file written on another system goes with it.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a part of the same text without copying, so the result lives only as long as the text
// behind s.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Direction is 1 here as it is after parsing, so a default key compares equal to the same key read
// back from a file.
Binding key(const char* name) { return {Binding::Kind::key, name, 1}; }
Binding button(const char* name) { return {Binding::Kind::button, name, 1}; }
Binding axis(const char* name, int direction) { return {Binding::Kind::axis, name, direction}; }

// Writes one section, with all primary lines before the secondary ones.
void append_table(std::string& out, const char* header, const DeviceBindings& table) {
    out += '\n';
    out += header;
    out += '\n';
    for (size_t i = 0; i < kPadControls; ++i) {
        // Primary lines are written even when unbound. The empty value in "a = " is what clears
        // the default on reading; leaving the line out would bring the default back.
        out += kEntries[i].key;
        out += " = ";
        out += table.primary[i].text();
        out += '\n';
    }
    for (size_t i = 0; i < kPadControls; ++i) {
        // Secondary bindings are none in the defaults, so an omitted line already reads back as
        // none.
        if (table.secondary[i].kind == Binding::Kind::none) continue;
        out += kEntries[i].key;
        out += ".2 = ";
        out += table.secondary[i].text();
        out += '\n';
    }
}

// A decimal integer as strtol reads one: leading white space and a sign
// accepted, anything after the digits ignored. False without a digit or when
// the number does not fit an int.
bool read_int(std::string_view s, int& out) {
    size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t first = i;
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // One past INT_MAX is still INT_MIN's magnitude; anything more can
        // never fit, and stopping here keeps value far from overflow.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (i == first) return false;
    if (negative) value = -value;
    // Rejects +2147483648, which the loop lets through because its negative does fit.
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// Line numbers count from 1. A null errors discards the message, so callers need no check of their
// own.
void add_error(std::string* errors, size_t line, std::string_view what, std::string_view detail) {
    if (errors == nullptr) return;
    *errors += "line ";
    *errors += std::to_string(line);
    *errors += ": ";
    *errors += what;
    *errors += detail;
    *errors += '\n';
}

}  // namespace

const char* pad_control_key(PadControl c) {
    const size_t i = pad_index(c);
    // An out-of-range value cast to the enum gives an empty string instead of reading past the
    // table.
    return i < kPadControls ? kEntries[i].key : "";
}

const char* pad_control_label(PadControl c) {
    const size_t i = pad_index(c);
    return i < kPadControls ? kEntries[i].label : "";
}

bool pad_control_from_key(std::string_view key, PadControl& out) {
    for (size_t i = 0; i < kPadControls; ++i) {
        if (key == kEntries[i].key) {
            out = static_cast<PadControl>(i);
            return true;
        }
    }
    return false;
}

// Inverse of parse() for every binding with a name: an axis "lefty" with direction -1 becomes
// "axis:lefty-" and reads back the same.
std::string Binding::text() const {
    switch (kind) {
    case Kind::key:
        return "key:" + name;
    case Kind::button:
        return "button:" + name;
    case Kind::axis:
        return "axis:" + name + (direction >= 0 ? "+" : "-");
    case Kind::none:
        break;
    }
    return {};
}

std::string Binding::label() const {
    if (kind == Kind::none) return "--";
    // Byte by byte, as toupper in the C locale: only a to z change, so the
    // bytes of a UTF-8 name pass through whole.
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (kind == Kind::axis) out += direction >= 0 ? " +" : " -";
    return out;
}

// Splits at the first colon only, so the name may itself hold one: "key::" is the key named ":".
bool Binding::parse(std::string_view text, Binding& out) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view prefix = text.substr(0, colon);
    std::string_view value = text.substr(colon + 1);
    if (value.empty()) return false;
    out = Binding{};
    Kind kind;
    if (prefix == "key") {
        kind = Kind::key;
    } else if (prefix == "button") {
        kind = Kind::button;
    } else if (prefix == "axis") {
        kind = Kind::axis;
    } else {
        return false;
    }
    int direction = 1;
    if (kind == Kind::axis) {
        // Only an axis gives up its last character as a sign. "axis:lefty-" becomes lefty with
        // direction -1, while "key:-" keeps "-" as its name.
        const char sign = value.back();
        if (sign != '+' && sign != '-') return false;
        direction = sign == '+' ? 1 : -1;
        value.remove_suffix(1);
        // Refuses a sign with no axis name, such as "axis:+".
        if (value.empty()) return false;
    }
    out.kind = kind;
    out.name = std::string(value);
    out.direction = direction;
    return true;
}

Bindings Bindings::defaults() {
    Bindings b;
    // Fills the primary slots of both devices at once; the secondary slots stay none, which the
    // file format relies on.
    auto set = [&b](PadControl c, Binding keyboard, Binding gamepad) {
        b.keyboard.primary[pad_index(c)] = std::move(keyboard);
        b.gamepad.primary[pad_index(c)] = std::move(gamepad);
    };
    set(PadControl::a, key("Z"), button("a"));
    set(PadControl::b, key("X"), button("b"));
    set(PadControl::x, key("A"), button("x"));
    set(PadControl::y, key("S"), button("y"));
    set(PadControl::start, key("Return"), button("start"));
    set(PadControl::dpad_up, key("Up"), button("dpup"));
    set(PadControl::dpad_down, key("Down"), button("dpdown"));
    set(PadControl::dpad_left, key("Left"), button("dpleft"));
    set(PadControl::dpad_right, key("Right"), button("dpright"));
    set(PadControl::ltrigger, key("Q"), axis("lefttrigger", 1));
    set(PadControl::rtrigger, key("W"), axis("righttrigger", 1));
    set(PadControl::stick_up, key("Up"), axis("lefty", -1));
    set(PadControl::stick_down, key("Down"), axis("lefty", 1));
    set(PadControl::stick_left, key("Left"), axis("leftx", -1));
    set(PadControl::stick_right, key("Right"), axis("leftx", 1));
    return b;
}

// The settings must come before the first section header, since from_text() would otherwise look
// them up as control names and report them.
std::string Bindings::to_text() const {
    std::string out;
    out += "# orvik-recomp input bindings. Rewritten whenever they change in the UI.\n";
    out += "# Physical inputs are SDL's own names, so this file survives an SDL upgrade.\n";
    out += "version = 1\n";
    out += "deadzone = " + std::to_string(deadzone) + "\n";
    out += trigger_ramp ? "trigger_ramp = 1\n" : "trigger_ramp = 0\n";
    append_table(out, "[keyboard]", keyboard);
    append_table(out, "[gamepad]", gamepad);
    return out;
}

// Goes through the text once, with section pointing at the table that control lines currently
// change, or null while general settings are expected. When a setting is repeated, the last usable
// line wins.
Bindings Bindings::from_text(std::string_view text, std::string* errors) {
    Bindings b = defaults();
    DeviceBindings* section = nullptr;
    size_t number = 0;
    size_t start = 0;
    // The last line needs no line feed. When the text does end in one, a final empty pass runs and
    // is skipped; start then lies past the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        ++number;

        if (line.empty() || line.front() == '#') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (name == "keyboard") {
                section = &b.keyboard;
            } else if (name == "gamepad") {
                section = &b.gamepad;
            } else {
                // Lines under an unknown header must not change the previous section's table. They
                // are read as general settings instead, so a control line there is reported as an
                // unknown setting.
                section = nullptr;
                add_error(errors, number, "unknown section [", std::string(name) + "]");
            }
            continue;
        }
        // Splits at the first equals sign, so "a = key:=" still binds the key named "=".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            add_error(errors, number, "not a setting", {});
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));

        if (section != nullptr) {
            std::string_view control_key = key;
            bool secondary = false;
            // "dpad_up.2" means the secondary slot of dpad_up. A bare ".2" is left whole and fails
            // the lookup below.
            if (control_key.size() > 2 && control_key.ends_with(".2")) {
                control_key.remove_suffix(2);
                secondary = true;
            }
            PadControl control;
            if (!pad_control_from_key(control_key, control)) {
                add_error(errors, number, "unknown control ", key);
                continue;
            }
            Binding& slot = (secondary ? section->secondary : section->primary)[pad_index(control)];
            // An empty value is a deliberate unbinding, not an error, and it replaces the default.
            if (value.empty()) {
                slot = Binding{};
                continue;
            }
            // Parsed into a temporary because parse() can reset its output even when it refuses
            // the text; the slot keeps its old binding that way.
            Binding parsed;
            if (Binding::parse(value, parsed)) {
                slot = std::move(parsed);
            } else {
                add_error(errors, number, "cannot read binding ", value);
            }
            continue;
        }

        if (key == "deadzone") {
            int v = 0;
            if (read_int(value, v)) {
                // Out-of-range numbers are clamped without an error: -5 gives 0 and 250 gives 90.
                // "15%" gives 15, as read_int() ignores what follows the digits.
                b.deadzone = v < 0 ? 0 : v > kMaxDeadzone ? kMaxDeadzone : v;
            } else {
                add_error(errors, number, "deadzone is not a number: ", value);
            }
        } else if (key == "trigger_ramp") {
            // Only an explicit 0 turns the ramp off; "false" and "no" leave it on.
            b.trigger_ramp = value != "0";
        } else if (key == "version") {
            // Only one version exists; the line is there for a later format.
        } else {
            add_error(errors, number, "unknown setting ", key);
        }
    }
    return b;
}

}  // namespace orvik::render

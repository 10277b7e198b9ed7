/*
 * Keeps an editable copy of the input bindings, changes it in response to menu keys and captured
 * inputs, and paints the result as a panel. One frame runs through step_input_menu, which sends a
 * captured input to apply_capture, Escape to back, and other keys to move, adjust and activate.
 * The selected row decides what those act on, while awaiting_input freezes selection and values
 * until a capture or Escape ends the wait. Edits raise dirty, which the step turns into a single
 * report to the caller.
 */
#include "render/input_menu.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "render/text.h"

namespace orvik::render {

namespace {

// The screen's colours are written 0xAARRGGBB; the buffer holds red in the
// low byte, so blue and red change places on the way in.
constexpr u32 to_buffer(u32 argb) { return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16); }

constexpr u32 kShade = 0xB4000000u;
constexpr u32 kPanel = 0xFFFFFFFFu;
// Through to_buffer this becomes 0xFFEE8B2D: 2D and EE change places, alpha and green stay.
constexpr u32 kAccent = 0xFF2D8BEEu;  // title bar and the selected row
constexpr u32 kSelectedText = 0xFFFFFFFFu;
constexpr u32 kText = 0xFF241E1Cu;
constexpr u32 kQuiet = 0xFF8A8A8Au;  // separator and footer

// Direction counts for axes alone, and by sign rather than size: -1 and -3 are the same half, and
// 0 falls in the positive one.
bool same_input(const Binding& a, const Binding& b) {
    if (a.kind != b.kind || a.name != b.name) return false;
    // An axis is two inputs, one per half; the file and the window tell the
    // halves apart by the sign alone.
    return a.kind != Binding::Kind::axis || (a.direction < 0) == (b.direction < 0);
}

// The layout is worked out in 64 bits, where nothing a buffer size can give
// overflows or wraps, and handed to the drawing routines saturated.
s32 to_s32(s64 v) { return static_cast<s32>(std::clamp<s64>(v, INT_MIN, INT_MAX)); }

}  // namespace

void InputMenu::open(const Bindings& bindings) {
    working = bindings;
    shown = true;
    awaiting_input = false;
    // Taking over the caller's bindings is no edit, so the first step must not report one.
    dirty = false;
    row = kMenuRowFirstControl;
}

// All gamepads share one table, so going from device 1 to device 2 shows and edits the same
// bindings.
const DeviceBindings& InputMenu::editing() const { return device != 0 ? working.gamepad : working.keyboard; }

DeviceBindings& InputMenu::edited() { return device != 0 ? working.gamepad : working.keyboard; }

// When the row is no control row, out is left unwritten, so callers must test the result before
// using it.
bool InputMenu::on_binding(int r, PadControl& out) const {
    if (r < kMenuRowFirstControl || r >= kMenuRowFirstControl + static_cast<int>(kPadControls)) return false;
    out = static_cast<PadControl>(r - kMenuRowFirstControl);
    return true;
}

void InputMenu::move(int delta) {
    if (awaiting_input) return;
    // Remainders take the dividend's sign, so adding the row count once
    // brings a step back from row 0 round to the last row.
    row = static_cast<int>((s64{row} + delta % kMenuRows + kMenuRows) % kMenuRows);
}

void InputMenu::adjust(int delta, u32 device_count) {
    if (delta == 0 || awaiting_input) return;
    switch (row) {
        case kMenuRowDevice: {
            // At least 1, so the remainder below never divides by zero, and at most INT_MAX, so
            // the new index fits an int. With 3 devices, a step of -1 from device 0 gives (0 + 3 -
            // 1) % 3 = 2. The choice of device is not part of working, so dirty stays as it is.
            const s64 n = device_count > 1 ? std::min<s64>(device_count, INT_MAX) : 1;
            device = static_cast<int>((s64{device} + n + delta % n) % n);
            break;
        }
        case kMenuRowDeadzone:
            // The clamp can shorten a step: 88 goes up to 90, not 93, and the next step down gives
            // 85.
            working.deadzone = static_cast<int>(std::clamp<s64>(s64{working.deadzone} + 5 * s64{delta}, 0, 90));
            dirty = true;
            break;
        case kMenuRowTriggerRamp:
            working.trigger_ramp = !working.trigger_ramp;
            dirty = true;
            break;
        default: break;
    }
}

int InputMenu::activate() {
    if (awaiting_input) return 0;
    PadControl control;
    if (on_binding(row, control)) {
        awaiting_input = true;
        return 0;
    }
    switch (row) {
        case kMenuRowTriggerRamp:
            working.trigger_ramp = !working.trigger_ramp;
            dirty = true;
            return 2;
        case kMenuRowReset: {
            const Bindings defaults = Bindings::defaults();
            // Only the selected device's table is replaced; the dead zone, the trigger ramp and
            // the other table keep their values.
            edited() = device != 0 ? defaults.gamepad : defaults.keyboard;
            dirty = true;
            return 2;
        }
        case kMenuRowClose: return 1;
        default: return 0;
    }
}

void InputMenu::back() {
    if (awaiting_input) {
        awaiting_input = false;
    } else {
        shown = false;
    }
}

void InputMenu::apply_capture(const Binding& input, bool cancelled) {
    if (!awaiting_input) return;
    // Cleared before the checks, so a cancelled capture ends the wait too.
    awaiting_input = false;
    PadControl control;
    if (cancelled || !on_binding(row, control)) return;
    DeviceBindings& table = edited();
    // This must run before the assignment below, or the new binding would match input and be
    // erased with the others. The row's own secondary survives unless it is the same input.
    for (auto* bindings : {&table.primary, &table.secondary}) {
        for (Binding& b : *bindings) {
            if (same_input(b, input)) b = Binding{};
        }
    }
    table.primary[pad_index(control)] = input;
    dirty = true;
}

void InputMenu::draw(u32* pixels, u32 stride, u32 width, u32 height,
                     const std::vector<std::string>& device_names) const {
    // A stride below the width is no buffer of width x height pixels.
    if (!shown || pixels == nullptr || width == 0 || height == 0 || stride < width) return;

    // Whole-number scale: 640 pixels wide gives 2, and anything under 640 gives 1.
    const s64 s = std::max<s64>(width / 320, 1);
    const s32 scale = to_s32(s);
    const s64 h = s + text_height(scale);
    // Both helpers take 64-bit positions and 0xAARRGGBB colours, so saturation and the colour swap
    // happen here and nowhere else in the drawing.
    const auto rect = [&](s64 x, s64 y, s64 w, s64 rh, u32 argb) {
        fill_rect(pixels, stride, width, height, to_s32(x), to_s32(y), to_s32(w), to_s32(rh), to_buffer(argb));
    };
    const auto text = [&](s64 x, s64 y, std::string_view t, u32 argb) {
        draw_text(pixels, stride, width, height, to_s32(x), to_s32(y), t, TextStyle{to_buffer(argb), 0, scale});
    };

    rect(0, 0, width, height, kShade);

    // Below its minimum size the panel's width or height goes negative and
    // its edges cross; the rectangles then come out empty and the texts are
    // clipped to the buffer.
    const s64 pw = std::min<s64>(250 * s, s64{width} - 12 * s);
    // For a 640 x 480 buffer, s is 2: the width is min(500, 616) = 500 and the height min(474,
    // 456) = 456, which puts the panel's corner at (70, 12).
    const s64 ph = std::min<s64>(237 * s, s64{height} - 12 * s);
    const s64 px = (s64{width} - pw) / 2;
    const s64 py = (s64{height} - ph) / 2;
    rect(px, py, pw, ph, kPanel);

    rect(px, py, pw, 15 * s, kAccent);
    rect(px + 6 * s, py + 5 * s, 5 * s, 5 * s, kPanel);
    text(px + 17 * s, py + 3 * s, "CONTROLLER", kPanel);

    const s64 left = px + 6 * s;
    const s64 right = px + pw - 6 * s;
    s64 y = py + 21 * s;
    // Each call draws at y and then advances it, so the order of the calls is the order on screen.
    // The highlight starts s above the text and is h tall, so it ends where the next row's would
    // begin.
    const auto line = [&](int r, std::string_view label, const std::string& value) {
        const bool selected = r == row;
        if (selected) rect(left - 2 * s, y - s, right - left + 4 * s, h, kAccent);
        const u32 colour = selected ? kSelectedText : kText;
        text(left, y, label, colour);
        if (!value.empty()) text(right - s64{text_width(value, scale)}, y, value, colour);
        y += h;
    };

    const std::string device_name =
        device >= 0 && static_cast<size_t>(device) < device_names.size() ? device_names[static_cast<size_t>(device)]
                                                                         : "KEYBOARD";
    line(kMenuRowDevice, "DEVICE", "< " + device_name + " >");
    line(kMenuRowDeadzone, "DEAD ZONE", "< " + std::to_string(working.deadzone) + "% >");
    line(kMenuRowTriggerRamp, "TRIGGER RAMP", working.trigger_ramp ? "< ON >" : "< OFF >");

    y += 2 * s;
    rect(left, y, right - left, s, kQuiet);
    y += 3 * s;

    const DeviceBindings& table = editing();
    for (size_t i = 0; i < kPadControls; ++i) {
        const int r = kMenuRowFirstControl + static_cast<int>(i);
        const PadControl control = static_cast<PadControl>(i);
        line(r, pad_control_label(control),
             awaiting_input && r == row ? std::string("PRESS ANY INPUT") : table.primary[i].label());
    }

    y += 2 * s;
    line(kMenuRowReset, "RESET THIS DEVICE", {});
    line(kMenuRowClose, "CLOSE", {});

    // Placed from the panel's bottom edge, not from y, so it stays put whatever the rows above
    // take up.
    text(left, py + ph - h,
         awaiting_input ? "PRESS AN INPUT TO BIND IT, OR ESCAPE TO CANCEL" : "ARROWS MOVE, RETURN BINDS, ESCAPE CLOSES",
         kQuiet);
}

InputMenuStep step_input_menu(InputMenu& menu, const InputMenuKeys& keys, u32 device_count, const Binding* capture,
                              bool cancelled) {
    InputMenuStep step;
    if (!menu.shown) return step;
    // A capture shuts out the keys for this frame, so the press that was captured cannot also move
    // the selection or close the screen. The cancelled flag is read only here, so a cancellation
    // needs a non-null capture as well.
    if (capture != nullptr) {
        menu.apply_capture(*capture, cancelled);
    } else if (keys.escape) {
        menu.back();
        step.close = !menu.shown;
    } else {
        // Movement comes first, so Left, Right and activate act on the newly selected row when
        // pressed in the same frame.
        if (keys.up) menu.move(-1);
        if (keys.down) menu.move(+1);
        if (keys.left) menu.adjust(-1, device_count);
        if (keys.right) menu.adjust(+1, device_count);
        if (keys.activate) {
            // Activate returns 0 both when a wait starts and when nothing happens, so the flag
            // before and after the call tells them apart.
            const bool waiting = menu.awaiting_input;
            if (menu.activate() == 1) step.close = true;
            step.begin_capture = !waiting && menu.awaiting_input;
        }
    }
    // Passing the flag on and clearing it reports each edit once; the caller has to accumulate
    // these reports for close_input_menu.
    step.changed = menu.dirty;
    menu.dirty = false;
    return step;
}

BindingsSave close_input_menu(InputMenu& menu, bool& changed, const std::string& path, std::string& error) {
    menu.shown = false;
    if (!changed) return BindingsSave::unchanged;
    // Cleared before the outcome is known, so no_file and failed leave it cleared just as saved
    // does.
    changed = false;
    if (path.empty()) return BindingsSave::no_file;
    return write_bindings_file(path, menu.working, error) ? BindingsSave::saved : BindingsSave::failed;
}

}  // namespace orvik::render

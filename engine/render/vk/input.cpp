// The window's input half: gamepads and their names, the bindings resolved
// to SDL's inputs, the pad state a poll computes, the capture of one input
// for rebinding, and rumble.

#include <algorithm>
#include <cmath>

#include "render/vk/key_names.h"
#include "render/vk/window.h"

namespace orvik::render::vk {

namespace {

// By Control: the key (SDL scancode) and the gamepad button (SDL number, -1
// none). A pad's east button counts both as x and as escape.
constexpr std::array<int, kControls> kScancodes = {82, 81, 80, 79, 29, 27, 4, 22, 40, 20, 26, 69, 68, 67, 58, 41};
// An entry of -1 fails the sign test in update_controls, so that control answers to the keyboard
// alone. The index is shared with kScancodes, and a change of order has to be made in both tables.
constexpr std::array<int, kControls> kNavButtons = {11, 12, 13, 14, 0, 1, -1, -1, 6, -1, -1, -1, -1, -1, 4, 1};

// Tables of `resolved`.
constexpr size_t kKeyPrimary = 0;
constexpr size_t kKeySecondary = 1;
constexpr size_t kPadPrimary = 2;
constexpr size_t kPadSecondary = 3;

// A held key or button pulls a trigger fully after this long.
constexpr f32 kRampSeconds = 0.15f;
// Longer gaps between polls (a stall, the window being dragged) count as
// this much.
constexpr f64 kMaxStepSeconds = 0.25;

// The first value returned is the tag that update_controls tests: 1 for a key, 2 for a gamepad
// button, 3 for an axis. A binding of another kind, or a name that gives code 0, comes back as the
// default value instead.
ResolvedBinding resolve_key(const Binding& b) {
    if (b.kind != Binding::Kind::key) return {};
    const int code = key_from_name(b.name);
    if (code == 0) return {};
    return {1, code, 1};
}

// For an axis only the sign of the direction is kept: -5 becomes -1, and 0 counts as positive.
ResolvedBinding resolve_pad(const Binding& b) {
    if (b.kind == Binding::Kind::axis) {
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(b.name.c_str());
        if (axis == SDL_CONTROLLER_AXIS_INVALID) return {};
        return {3, axis, b.direction < 0 ? -1 : 1};
    }
    if (b.kind == Binding::Kind::button) {
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(b.name.c_str());
        if (button == SDL_CONTROLLER_BUTTON_INVALID) return {};
        return {2, button, 1};
    }
    return {};
}

}  // namespace

// Maps a raw axis reading to 0..1 along one direction. With a deadzone of 0.25, a reading of 16384
// is about 0.5 and gives (0.5 - 0.25) / 0.75, about 0.33; the same reading with direction -1 is
// negative and gives 0.
f32 axis_amount(int reading, int direction, f32 deadzone) {
    f32 r = static_cast<f32>(reading) / 32767.0f;
    if (direction < 0) r = -r;
    if (!(r > deadzone)) return 0.0f;
    // Rescaling makes the value grow from 0 at the edge of the deadzone instead of jumping there.
    // The upper limit is needed because -32768 / 32767 lies slightly beyond -1.
    const f32 v = std::min((r - deadzone) / (1.0f - deadzone), 1.0f);
    return v > 0.0f ? v : 0.0f;
}

// The caller keeps `ramp` between polls, one per port and trigger. With dt at 0.015 s a held key
// adds 0.1 per poll and is full after about ten; letting go drops it to 0 at once. An analog pull
// that is further along wins.
f32 ramp_trigger(bool digital, f32 analog, f32& ramp, f32 dt) {
    ramp = digital ? std::min(ramp + dt / kRampSeconds, 1.0f) : 0.0f;
    return std::max(analog, ramp);
}

// At a frequency of 10,000,000 a count of 25,000,000 gives 2 whole seconds plus a remainder of
// 5,000,000, so 2,500,000,000 ns. The result 0 stands for no clock, and update_controls then
// measures no step.
u64 Window::now_ns() {
    const u64 count = SDL_GetPerformanceCounter();
    const u64 frequency = SDL_GetPerformanceFrequency();
    if (frequency == 0) return 0;
    // Whole seconds first, so a long uptime never overflows the product.
    return count / frequency * 1000000000ull + count % frequency * 1000000000ull / frequency;
}

void Window::close_gamepads() {
    for (SDL_GameController* pad : gamepads) {
        if (pad != nullptr) SDL_GameControllerClose(pad);
    }
    gamepads.clear();
}

// Rebuilds both lists from nothing. The keyboard is entry 0 of device_names and each opened
// gamepad appends to both lists, so gamepads[p] is named by device_names[p + 1].
void Window::refresh_devices() {
    close_gamepads();
    device_names.clear();
    device_names.emplace_back("KEYBOARD");
    if (!gamepad_init_) return;
    const int count = SDL_NumJoysticks();
    if (count < 0) {
        SDL_ClearError();
        return;
    }
    for (int i = 0; i < count; ++i) {
        // `i` is SDL's device index, not the port: joysticks that SDL has no controller mapping
        // for are passed over and take up no port.
        if (SDL_IsGameController(i) != SDL_TRUE) continue;
        SDL_GameController* pad = SDL_GameControllerOpen(i);
        if (pad == nullptr) {
            // Left out: the gamepads after it move up a port.
            SDL_ClearError();
            continue;
        }
        gamepads.push_back(pad);
        const char* name = SDL_GameControllerName(pad);
        device_names.emplace_back(name != nullptr && name[0] != '\0' ? name : "GAMEPAD");
    }
}

// Names are looked up here once, so that each poll compares plain numbers. Writing to `bindings`
// directly would leave `resolved` with the old inputs.
void Window::set_bindings(const Bindings& b) {
    bindings = b;
    for (size_t c = 0; c < kPadControls; ++c) {
        resolved[kKeyPrimary][c] = resolve_key(b.keyboard.primary[c]);
        resolved[kKeySecondary][c] = resolve_key(b.keyboard.secondary[c]);
        resolved[kPadPrimary][c] = resolve_pad(b.gamepad.primary[c]);
        resolved[kPadSecondary][c] = resolve_pad(b.gamepad.secondary[c]);
    }
    // Failed look-ups leave a text behind that later SDL_GetError callers
    // would take for theirs.
    SDL_ClearError();
}

// Starts the exchange that poll completes: poll clears `capturing` and sets `captured` when an
// input arrives, and take_capture then hands it over. A result not yet taken is dropped.
void Window::begin_capture() {
    capturing = true;
    captured = false;
    capture_cancelled = false;
    captured_binding = Binding{};
}

void Window::cancel_capture() {
    capturing = false;
    captured = false;
}

// Hands a result over once; a second call returns false. After a cancelled capture `out` receives
// the blank Binding that begin_capture stored, so `cancelled` has to be looked at first.
bool Window::take_capture(Binding& out, bool& cancelled) {
    if (!captured) return false;
    captured = false;
    out = captured_binding;
    cancelled = capture_cancelled;
    return true;
}

// Blocking hides the state only from the readers. update_controls goes on tracking it, so a
// control held throughout reads as held once the block ends, not as newly pressed.
bool Window::pad_held(u32 port, PadControl c) const {
    if (port >= kPadPorts || pads_blocked) return false;
    return pads_held[port][pad_index(c)] != 0;
}

f32 Window::pad_value(u32 port, PadControl c) const {
    if (port >= kPadPorts || pads_blocked) return 0.0f;
    return pads_value[port][pad_index(c)];
}

bool Window::pad_pressed(PadControl c) const {
    if (pads_blocked) return false;
    return pads_pressed[0][pad_index(c)] != 0;
}

void Window::rumble(u32 port, f32 strength, u32 milliseconds) {
    if (port >= gamepads.size() || gamepads[port] == nullptr) return;
    f32 s = strength * rumble_scale;
    // NaN has to go before the cast below, since converting it to an integer is undefined.
    if (std::isnan(s) || s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    const auto amplitude = static_cast<Uint16>(s * 65535.0f);
    // A pad without motors answers -1; there is nothing to tell the player.
    if (SDL_GameControllerRumble(gamepads[port], amplitude, amplitude, s > 0.0f ? milliseconds : 0) != 0) {
        SDL_ClearError();
    }
}

// Runs at the end of each poll, after the events, and reads the current state of the devices
// rather than the events. A press is an input that is down now and was up at the previous call.
void Window::update_controls() {
    int key_count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&key_count);
    auto key_down = [&](int code) { return keys != nullptr && code >= 0 && code < key_count && keys[code] != 0; };
    auto button_down = [](SDL_GameController* pad, int button) {
        return pad != nullptr && SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
    };

    for (size_t i = 0; i < kControls; ++i) {
        bool b = key_down(kScancodes[i]);
        const bool pad_counts = kNavButtons[i] >= 0 && (i != static_cast<size_t>(Control::f1) || pad_f1);
        if (pad_counts) {
            for (SDL_GameController* pad : gamepads) b = b || button_down(pad, kNavButtons[i]);
        }
        // Needs ui_held from the previous poll, so it comes before the line that overwrites it.
        ui_pressed[i] = b && ui_held[i] == 0 ? 1 : 0;
        ui_held[i] = b ? 1 : 0;
    }

    const u64 now = now_ns();
    // The first poll and a clock that has not advanced give a step of 0; the comparison also keeps
    // the unsigned subtraction from wrapping.
    f64 step = last_poll_ns != 0 && now > last_poll_ns ? static_cast<f64>(now - last_poll_ns) * 1e-9 : 0.0;
    last_poll_ns = now;
    step = std::clamp(step, 0.0, kMaxStepSeconds);
    const auto dt = static_cast<f32>(step);
    const f32 deadzone = static_cast<f32>(bindings.deadzone) / 100.0f;

    auto gamepad_input = [&](SDL_GameController* pad, const ResolvedBinding& r, bool& digital, f32& analog) {
        if (r.kind == 2) {
            digital = digital || button_down(pad, r.id);
        } else if (r.kind == 3) {
            const int reading = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(r.id));
            // The larger of the two bindings counts; they are not added together.
            analog = std::max(analog, axis_amount(reading, r.direction, deadzone));
        }
    };

    for (u32 p = 0; p < kPadPorts; ++p) {
        SDL_GameController* pad = p < gamepads.size() ? gamepads[p] : nullptr;
        for (size_t c = 0; c < kPadControls; ++c) {
            bool digital = false;
            f32 analog = 0.0f;
            // While a capture waits, the input being pressed must not also
            // drive the console.
            if (!capturing) {
                // The keyboard plays on port 0 only, together with the first gamepad.
                if (p == 0) {
                    for (size_t t : {kKeyPrimary, kKeySecondary}) {
                        if (resolved[t][c].kind == 1) digital = digital || key_down(resolved[t][c].id);
                    }
                }
                if (pad != nullptr) {
                    gamepad_input(pad, resolved[kPadPrimary][c], digital, analog);
                    gamepad_input(pad, resolved[kPadSecondary][c], digital, analog);
                }
            }
            const bool trigger = c == pad_index(PadControl::ltrigger) || c == pad_index(PadControl::rtrigger);
            f32 value;
            if (trigger && bindings.trigger_ramp) {
                value = ramp_trigger(digital, analog, pads_ramp[p][c], dt);
            } else {
                // Cleared while ramping is off, so that turning it on starts from 0.
                pads_ramp[p][c] = 0.0f;
                value = digital ? 1.0f : analog;
            }
            // Compares with the held state of the previous poll and so must precede its update.
            pads_pressed[p][c] = value > 0.0f && pads_held[p][c] == 0 ? 1 : 0;
            pads_held[p][c] = value > 0.0f ? 1 : 0;
            pads_value[p][c] = value;
        }
    }
}

}  // namespace orvik::render::vk

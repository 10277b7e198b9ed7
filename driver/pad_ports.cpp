/*
 * Carries the host pads to the emulated console. read_controls turns one port's window state into
 * the fields of a controller state, while PadPorts::follow adds or removes controllers as the
 * number of gamepads changes. The bus owns the attached devices; controllers_ keeps plain pointers
 * to the pads, and a null entry tells follow that a port is empty.
 */
#include "driver/pad_ports.h"

#include <memory>

#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/vibration.h"
#include "render/vk/window.h"

namespace orvik::driver {

namespace {

using render::PadControl;

// The console pad's buttons, active low, by pad control.
struct ButtonBit {
    PadControl control;
    u16 bit;
};
constexpr ButtonBit kButtons[] = {
    {PadControl::a, 0x0004},         {PadControl::b, 0x0002},         {PadControl::x, 0x0400},
    {PadControl::y, 0x0200},         {PadControl::start, 0x0008},     {PadControl::dpad_up, 0x0010},
    {PadControl::dpad_down, 0x0020}, {PadControl::dpad_left, 0x0040}, {PadControl::dpad_right, 0x0080},
};

constexpr u32 kVibrationSlot = 1;

}  // namespace

void read_controls(const render::vk::Window& window, maple::ControllerState& state, u32 port) {
    u16 held = 0;
    for (const ButtonBit& b : kButtons) {
        if (window.pad_held(port, b.control)) held |= b.bit;
    }
    // Pressed buttons are gathered as set bits and inverted once: A and Start held give 0x000C,
    // stored as 0xFFF3. Bits missing from kButtons therefore read as released.
    state.buttons = static_cast<u16>(~held);
    state.x = maple::axis_byte(window.pad_value(port, PadControl::stick_left),
                               window.pad_value(port, PadControl::stick_right));
    state.y =
        maple::axis_byte(window.pad_value(port, PadControl::stick_up), window.pad_value(port, PadControl::stick_down));
    state.lt = maple::trigger_byte(window.pad_value(port, PadControl::ltrigger));
    state.rt = maple::trigger_byte(window.pad_value(port, PadControl::rtrigger));
}

PadPorts::PadPorts(maple::Bus& bus, const host::RumbleOutput& rumble, std::FILE* out)
    : bus_(bus), rumble_(rumble), out_(out) {}

void PadPorts::follow(size_t gamepads) {
    for (u32 port = 1; port < controllers_.size(); ++port) {
        const bool wanted = port < gamepads;
        const char letter = static_cast<char>('A' + port);
        // Acts on changes alone, so repeated calls with the same count leave the existing
        // controllers in place.
        if (wanted && controllers_[port] == nullptr) {
            auto pad = std::make_unique<maple::Controller>();
            // The pointer is taken before the move, which leaves pad null.
            controllers_[port] = pad.get();
            bus_.attach(port, std::move(pad));
            bus_.attach_expansion(port, kVibrationSlot,
                                  std::make_unique<maple::VibrationPack>(host::forward_rumble(port, rumble_)));
            std::fprintf(out_, "maple: controller %s on port %c\n", "connected", letter);
        } else if (!wanted && controllers_[port] != nullptr) {
            // Cleared first, so controller() no longer offers a pad the bus is about to give up.
            controllers_[port] = nullptr;
            bus_.attach(port, nullptr);
            bus_.attach_expansion(port, kVibrationSlot, nullptr);
            std::fprintf(out_, "maple: controller %s on port %c\n", "removed", letter);
        }
    }
}

}  // namespace orvik::driver

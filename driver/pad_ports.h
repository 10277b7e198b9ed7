#pragma once
// The windowed run's host pads as the console sees them: a port's controller
// state filled from the window's pad state, and ports B to D following the
// gamepads that are connected (a controller with a vibration pack in its
// slot 1 on each port that has a gamepad of its own). Guest thread, once per
// vertical blank, after the window's poll.

#include <array>
#include <cstdio>

#include "base/types.h"
#include "host/controls.h"

namespace orvik::maple {
class Bus;
class Controller;
struct ControllerState;
}  // namespace orvik::maple
namespace orvik::render::vk {
class Window;
}

namespace orvik::driver {

// The window's pad state of one host port into a console pad: buttons
// (active low), stick and triggers. The second stick is left alone.
void read_controls(const render::vk::Window& window, maple::ControllerState& state, u32 port);

class PadPorts {
public:
    // rumble is the run's rumble output, read at the time of each request.
    PadPorts(maple::Bus& bus, const host::RumbleOutput& rumble, std::FILE* out = stdout);

    // With n gamepads connected (at most 4 count) port i, 1 to 3, has a
    // controller exactly when i < n. A port that gains one gets a new
    // controller (released, sticks centred) and a new vibration pack
    // forwarding to the rumble output with its port; a port that loses one
    // is emptied, slot 1 too. Each change prints
    // "maple: controller connected on port B" or "... removed ...".
    void follow(size_t gamepads);

    // The controller of port 1 to 3, null when it has none.
    maple::Controller* controller(u32 port) const { return port < controllers_.size() ? controllers_[port] : nullptr; }

private:
    maple::Bus& bus_;
    const host::RumbleOutput& rumble_;
    std::FILE* out_;
    std::array<maple::Controller*, 4> controllers_{};  // owned by the bus; [0] unused
};

}  // namespace orvik::driver

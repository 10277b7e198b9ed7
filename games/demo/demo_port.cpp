// The demo title's port description: a 4:3 picture, no HUD rule, no hooks.

#include "port/port.h"

namespace {

constexpr brisandle::PortInfo kInfo = {
    .id = "demo",
    .title = "Orvik Demo",
    .players = 1,
};

const brisandle::RegisterPort kRegistered(kInfo);
[[maybe_unused]] const bool kVersioned = (brisandle::set_port_version("0.1.0"), true);

}  // namespace

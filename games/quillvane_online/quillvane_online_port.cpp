// The title's port description: its name and what the port framework may
// do with its picture, its version, and its start hook, which hides the
// hardware the title must not find.

#include "mem/mmio.h"
#include "port/port.h"
#include "port/settings.h"
#include "system/system.h"

namespace {

using orvik::u32;

// Reads all ones, as an empty bus does, and takes no write: the title probes
// these addresses and finds nothing there.
class AbsentDevice : public orvik::mem::MmioHandler {
public:
    u32 read(u32, u32) override { return 0xFFFFFFFF; }
    void write(u32, u32, u32) override {}
};

AbsentDevice absent;

// The modem area, and three single registers in the broadband adapter's
// range that the title reads to detect hardware. Registered after the run
// driver's devices, so an adapter mapped for online play keeps answering
// its own three.
struct Range {
    u32 start, end;
};
constexpr Range kAbsentRanges[] = {
    {0x00600000, 0x00600800},
    {0x01000400, 0x01000404},
    {0x01000800, 0x01000804},
    {0x01001400, 0x01001404},
};

void start_hook(orvik::System& system, brisandle::Settings&) {
    for (const Range& r : kAbsentRanges) system.memory.map_mmio(r.start, r.end, &absent);
}

constexpr brisandle::PortInfo kInfo = {
    .id = "quillvane_online",
    .title = "Quillvane Online",
    .players = 4,
    .aspect_hook = nullptr,
    .widescreen_render = true,
    .max_aspect = 3.5555556f,  // 32:9
    .hud = {.enabled = false, .min_count = 2, .depth_limit = 1000, .max_width = 600, .flags = 0, .max_area = 0.6f},
    .vblank_hook = nullptr,
    .start_hook = start_hook,
};

const brisandle::RegisterPort kRegistered(kInfo);
[[maybe_unused]] const bool kVersioned = (brisandle::set_port_version("0.1.0"), true);

}  // namespace

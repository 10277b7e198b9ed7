#pragma once
// The end-of-run report and the configuration it suggests: what the console
// did, which bytes of the boot image the guest changed, which call targets
// had no translated function, and which regions the title copied out of its
// image to run elsewhere. They only read the console; none of them fails.

#include <string>
#include <vector>

#include "base/types.h"
#include "translator/config.h"

namespace orvik {
class System;
}
namespace orvik::hle {
class Bios;
}
namespace orvik::pvr {
class Core;
}
namespace orvik::maple {
class Bus;
class Controller;
class MemoryCard;
}  // namespace orvik::maple
namespace orvik::aica {
class Aica;
}
namespace orvik::holly {
class G2Dma;
class SysBlock;
}  // namespace orvik::holly
namespace orvik::sh4 {
class Dmac;
}
namespace orvik::hw {
class Bba;
}

namespace orvik::driver {

// Guest RAM the boot area snapshot covers: offsets 0x8000 up to 0x10000.
inline constexpr u32 kSnapshotStart = 0x8000;
inline constexpr u32 kSnapshotEnd = 0x10000;

// The report, line by line; the adapter's line only when online play made
// one (bba not null). The Holly registers are read through the memory map,
// so the caller must have cleared any hook that a device access would run.
std::string report_text(System& system, hle::Bios& bios, const pvr::Core& core, const char* reason,
                        double host_seconds, const std::vector<u8>& image, u32 link_address,
                        const maple::Bus& bus, const maple::Controller* pad, const maple::MemoryCard* card,
                        const aica::Aica& aica, const holly::G2Dma& g2, const holly::SysBlock& sysblock,
                        const sh4::Dmac& dmac, const hw::Bba* bba);

// The [[relocations]] blocks for regions of low RAM that reproduce image
// bytes; empty when there is nothing to suggest. `snapshot` holds RAM
// 0x8000-0xFFFF as the boot set-up left it.
std::string suggest_relocations(const System& system, const std::vector<u8>& image, u32 link_address,
                                u32 load_address, const std::vector<u8>& snapshot,
                                const std::vector<translator::Relocation>& relocations);

// The [functions] extra suggestion with its header; empty when there is
// nothing to suggest.
std::string suggest_entries(const System& system, u32 link_address, size_t image_size,
                            const std::vector<u32>& extra);

// The TOML fragment that --suggest-config writes.
std::string suggestion_fragment(const char* program, const char* reason, const std::string& entries,
                                const std::string& relocations);

// The translated-code frames of the host call stack, to standard error.
void print_guest_backtrace();

}  // namespace orvik::driver

#pragma once
// How far a Holly DMA may run from an address: to the end of the memory
// block (or mirror) that holds it, so that no transfer wraps into a mirror,
// runs into the next area or spends the guest thread on gigabytes of
// unmapped space whatever length the guest programs.

#include <optional>

#include "base/types.h"
#include "mem/map.h"
#include "sh4/dmac.h"

namespace orvik::holly {

// Bytes from addr to the end of its memory block; 0 when it is in none.
inline u32 memory_room(u32 addr) {
    const std::optional<sh4::GuestArea> a = sh4::dma_area(addr);
    const u32 p = addr & mem::kPhysMask;
    if (!a || p < a->lo || p >= a->hi) return 0;
    return a->hi - p;
}

}  // namespace orvik::holly

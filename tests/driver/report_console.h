#pragma once
// The devices the end-of-run report reads, assembled as the run driver
// assembles them but without a run: the report's tests and its benchmark set
// RAM and counters by hand.

#include <string>
#include <vector>

#include "aica/aica.h"
#include "driver/report.h"
#include "hle/bios.h"
#include "holly/g2dma.h"
#include "holly/sysblock.h"
#include "hw/bba.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "pvr/core.h"
#include "sh4/dmac.h"
#include "system/system.h"

namespace orvik::driver {

struct ReportConsole {
    static constexpr u32 kLink = 0x0C010000;

    System system;
    hle::Bios bios{system};
    pvr::Core core{system.scheduler, system.holly_intc, system.spg, system.memory};
    sh4::Dmac dmac{system.memory};
    holly::SysBlock sysblock{dmac, system.holly_intc, system.memory, core};
    holly::G2Dma g2{system.scheduler, system.holly_intc, system.memory};
    maple::Bus bus{system.scheduler, system.holly_intc, system.memory};
    maple::Controller pad;
    aica::Aica aica{system.scheduler, system.holly_intc, system.memory};

    u8* ram() { return system.memory.ram_buf; }

    // A report at the frame limit after two host seconds.
    std::string report(const std::vector<u8>& image, u32 link = kLink, const maple::MemoryCard* card = nullptr,
                       const hw::Bba* bba = nullptr) {
        return report_text(system, bios, core, "frame limit", 2.0, image, link, bus, &pad, card, aica, g2, sysblock,
                           dmac, bba);
    }
};

}  // namespace orvik::driver

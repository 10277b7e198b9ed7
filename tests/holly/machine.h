#pragma once
// The devices around the system block and the G2 DMA, mapped into a memory
// map as the run driver maps them, so tests program them with guest stores.

#include <cstring>

#include "holly/g2dma.h"
#include "holly/intc.h"
#include "holly/sysblock.h"
#include "mem/dc_memory.h"
#include "mem/stubs.h"
#include "pvr/core.h"
#include "pvr/spg.h"
#include "sched/scheduler.h"
#include "sh4/dmac.h"
#include "sh4/intc.h"

namespace orvik::holly {

struct Machine {
    sched::Scheduler s;
    sh4::Intc sh4;
    Intc holly{sh4};
    pvr::Spg spg{s, holly};
    mem::DcMemory m;
    pvr::Core core{s, holly, spg, m};
    sh4::Dmac dmac{m};
    SysBlock sb{dmac, holly, m, core};
    G2Dma g2{s, holly, m};
    mem::RegisterFile sound_regs{0x00700000, 0x2000};  // a G2 device window

    Machine() {
        m.map_mmio(0x005F8000, 0x005FA000, &core);
        m.map_mmio(0x10000000, 0x12000000, &core);
        m.map_p4(0xFFA00000, 0xFFA00044, &dmac);
        m.map_mmio(0x005F6800, 0x005F6900, &sb);
        m.map_mmio(0x005F7800, 0x005F7900, &g2);
        m.map_mmio(0x00700000, 0x00708000, &sound_regs);
        m.refresh_fast_path();
    }

    static u32 load(const u8* p) {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    u32 ram32(u32 offset) const { return load(m.ram_buf + offset); }
    u32 vram32(u32 offset) const { return load(m.vram + offset); }
    u32 aram32(u32 offset) const { return load(m.aram + offset); }
    // Fills n bytes of main RAM from offset with a pattern that differs per word.
    void fill_ram(u32 offset, u32 n, u32 seed) {
        for (u32 i = 0; i < n; i += 4) {
            const u32 v = (offset + i) * 0x9E3779B1u + seed;
            std::memcpy(m.ram_buf + offset + i, &v, 4);
        }
    }
};

}  // namespace orvik::holly

#pragma once
// A sound chip on its own scheduler, Holly controller and memory map, as the
// console builds it, with helpers that speak in register offsets.

#include <memory>

#include "aica/aica.h"
#include "aica/regs.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace orvik::aica::testing {

struct Chip {
    sched::Scheduler sched;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    mem::DcMemory mem;
    std::unique_ptr<Aica> aica = std::make_unique<Aica>(sched, holly, mem);

    // SH-4 side, as the memory map hands it over: 29-bit addresses.
    void w(u32 offset, u32 value, u32 size = 2) { aica->write(kAicaBase + offset, value, size); }
    u32 r(u32 offset, u32 size = 2) { return aica->read(kAicaBase + offset, size); }
    // The register image, without the read side effects.
    u16 image(u32 offset) const { return aica->reg16(offset); }
    // Runs whole sample periods of guest time.
    void samples(u64 n) { sched.advance_to(sched.now + n * kSampleCycles); }
};

}  // namespace orvik::aica::testing

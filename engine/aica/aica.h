#pragma once
// The console's sound chip as one device: its 32 KiB register image, its
// ARM7 core, its mixer, three sample-counting timers and two interrupt
// controllers, one toward the ARM7 (SCIEB/SCIPD/SCIRE, with levels) and one
// toward the SH-4 (MCIEB/MCIPD/MCIRE, Holly external interrupt 33). Once per
// output sample the "aica.sample" event runs an ARM7 slice, steps the timers,
// mixes one stereo sample and hands it to sample_out.
//
// The SH-4 reaches the registers through the memory map (29-bit addresses);
// the ARM7 through the ArmBus side, where 0x2D00 and 0x2D04 are its
// interrupt level and acknowledge. Sound RAM belongs to the memory map; the
// chip, its core and its mixer all work on those bytes directly.

#include <array>
#include <functional>

#include "aica/arm7.h"
#include "aica/arm_bus.h"
#include "aica/mixer.h"
#include "aica/regs.h"
#include "base/types.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "mem/mmio.h"
#include "sched/scheduler.h"

namespace orvik::aica {

class Aica : public mem::MmioHandler, public ArmBus {
public:
    // Called once per mixed sample; may be empty.
    std::function<void(s16 left, s16 right)> sample_out;
    s16 out_left = 0;
    s16 out_right = 0;
    std::array<u8, kRegsSize> regs{};
    Arm7 arm;
    Mixer mixer;
    u64 sample_ticks = 0;
    u64 timer_overflows = 0;   // of timers A, B and C
    u64 sh4_irq_raises = 0;    // times Holly interrupt 33 went up
    u64 channel_writes = 0;
    u64 dsp_writes = 0;        // from 0x3000 up, the work registers apart
    u64 dma_requests = 0;      // 0x288C written with bit 0
    u64 scpu_sh4_to_arm = 0;   // SCIPD written with bit 5
    u64 scpu_arm_to_sh4 = 0;   // MCIPD written with bit 5
    u64 arm_reg_writes = 0;
    u64 sh4_reg_writes = 0;
    sched::Scheduler& scheduler;
    holly::Intc& intc;
    mem::DcMemory& memory;
    std::array<u32, kTimers> timer_period{};     // samples per count: 1 << prescaler
    std::array<u32, kTimers> timer_countdown{};  // samples to the next count
    int sample_event = -1;  // "aica.sample"

    Aica(sched::Scheduler& scheduler, holly::Intc& intc, mem::DcMemory& memory);
    ~Aica() override;
    Aica(const Aica&) = delete;
    Aica& operator=(const Aica&) = delete;

    // SH-4 side.
    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

    // ARM side.
    u8* aram() override;
    u32 arm_reg_read(u32 offset, u32 size) override;
    void arm_reg_write(u32 offset, u32 value, u32 size) override;

    // The map both sides share; offset 0 to 0x7FFF.
    u32 reg_read(u32 offset, u32 size);
    void reg_write(u32 offset, u32 value, u32 size);

    // The 16-bit register at an offset (its even byte).
    u16 reg16(u32 offset) const;
    void set16(u32 offset, u16 value);
    // A byte at its own offset, or a halfword at the register that holds offset.
    void store(u32 offset, u32 value, u32 size);

    void step_timers();
    void update_arm_interrupts();
    void update_sh4_interrupts();
    // Applies the prescaler of timer index (0 A, 1 B, 2 C) from the image.
    void timer_written(u32 index);
    // The ARM-side level of a source bit, from SCILV0-2.
    u32 level_of(u32 source) const;

    // One sample period: the body of "aica.sample".
    void sample_tick();
    // Power-on state of the registers, timers, core and mixer. Counters, the
    // event and sample_out stay.
    void reset();

private:
    void write_arm_reset(u32 offset, u32 value, u32 size);
    void write_enable(u32 slot, u32 value);
};

}  // namespace orvik::aica

#include "aica/aica.h"

namespace orvik::aica {

Aica::Aica(sched::Scheduler& s, holly::Intc& i, mem::DcMemory& m)
    : arm(*this), mixer(regs.data(), m.aram), scheduler(s), intc(i), memory(m) {
    reset();
    sample_event = scheduler.add("aica.sample", [this](u64, u64) {
        sample_tick();
        scheduler.request(sample_event, kSampleCycles);
    });
    scheduler.request(sample_event, kSampleCycles);
}

// The event's callback holds this object: left armed, a scheduler that goes
// on advancing after the chip is gone would call into freed memory.
Aica::~Aica() {
    if (sample_event >= 0) scheduler.request(sample_event, sched::kDisarmed);
}

void Aica::reset() {
    regs.fill(0);
    regs[kArmReset] = 1;  // the ARM7 starts held
    timer_period.fill(1);
    timer_countdown.fill(1);
    arm.reset();
    arm.set_enabled(false);
    mixer.reset();
}

u8* Aica::aram() { return memory.aram; }

void Aica::step_timers() {
    for (u32 t = 0; t < kTimers; ++t) {
        timer_countdown[t] -= 1;
        if (timer_countdown[t] != 0) continue;
        timer_countdown[t] = timer_period[t];
        const u32 count = kTimerA + 4 * t;
        regs[count] = static_cast<u8>(regs[count] + 1);
        if (regs[count] != 0) continue;
        timer_overflows += 1;
        const u16 bit = static_cast<u16>(kIntTimerA << t);
        set16(kScipd, reg16(kScipd) | bit);
        set16(kMcipd, reg16(kMcipd) | bit);
    }
}

void Aica::timer_written(u32 index) {
    const u32 prescaler = (reg16(kTimerA + 4 * index) >> kTimerPrescalerShift) & kTimerPrescalerMask;
    const u32 period = 1u << prescaler;
    // Keeping the prescaler leaves the running countdown alone.
    if (period != timer_period[index]) {
        timer_period[index] = period;
        timer_countdown[index] = period;
    }
}

u32 Aica::level_of(u32 source) const {
    const u32 b = source >= kLevelSourceCap ? kLevelSourceCap : source;
    return ((reg16(kScilv0) >> b) & 1) | (((reg16(kScilv1) >> b) & 1) << 1) | (((reg16(kScilv2) >> b) & 1) << 2);
}

void Aica::update_arm_interrupts() {
    const u32 active = reg16(kScieb) & reg16(kScipd);
    if (active == 0) {
        arm.interrupt_change(0, 0);
        return;
    }
    const u32 sources = active & kIntSourceMask;
    if (sources == 0) {
        arm.interrupt_change(active, 0);
        return;
    }
    arm.interrupt_change(active, level_of(static_cast<u32>(__builtin_ctz(sources))));
}

// Interrupt 33 is a level: it follows MCIEB AND MCIPD.
void Aica::update_sh4_interrupts() {
    const bool want = (reg16(kMcieb) & reg16(kMcipd)) != 0;
    const bool up = intc.raised(holly::Irq::Aica);
    if (want && !up) {
        intc.raise(holly::Irq::Aica);
        sh4_irq_raises += 1;
    } else if (!want && up) {
        intc.clear(holly::Irq::Aica);
    }
}

void Aica::sample_tick() {
    sample_ticks += 1;
    arm.run(kArmCyclesPerSample);
    step_timers();
    set16(kScipd, reg16(kScipd) | kIntSample);
    set16(kMcipd, reg16(kMcipd) | kIntSample);
    mixer.sample(out_left, out_right);
    if (sample_out) sample_out(out_left, out_right);
    // The timers' overflows of this sample reach the core here, so it sees
    // them in the next sample's slice.
    update_arm_interrupts();
    update_sh4_interrupts();
}

}  // namespace orvik::aica

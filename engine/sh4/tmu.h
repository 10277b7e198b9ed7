#pragma once
// The SH-4's three-channel timer unit. Channels count down in guest time and
// raise an underflow interrupt; the counter is not stored but derived from the
// scheduler's time, so a running channel costs nothing until its underflow
// event fires. Registered in the P4 list, so it receives full addresses.

#include <array>

#include "base/types.h"
#include "mem/mmio.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace orvik::sh4 {

class Tmu : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFD80000;
    static constexpr u32 kEnd = 0xFFD80030;
    static constexpr u32 kTocr = 0xFFD80000;
    static constexpr u32 kTstr = 0xFFD80004;
    static constexpr u32 kTcor0 = 0xFFD80008;  // + 12n: TCOR, TCNT, TCR of channel n
    static constexpr u32 kChannelStride = 12;
    static constexpr u32 kChannels = 3;

    static constexpr u16 kTcrUnf = 1u << 8;
    static constexpr u16 kTcrUnie = 1u << 5;
    static constexpr u16 kTcrTpsc = 7;
    // Channel 2 also has ICPE (bits 6-7) and ICPF (bit 9) writable.
    static constexpr u16 kTcrWriteMask[kChannels] = {0xFF, 0xFF, 0x2FF};

    // The longest delay the underflow event is armed for: one second of guest
    // time. A far-off underflow re-arms until it is within reach.
    static constexpr u64 kMaxDelay = 200000000;

    sched::Scheduler& scheduler;
    Intc& intc;
    std::array<int, kChannels> events{};
    std::array<u32, kChannels> tcor{};
    std::array<u32, kChannels> last_tpsc{};  // the prescaler code last applied
    std::array<u16, kChannels> tcr{};
    u8 tstr = 0;
    u8 tocr = 0;
    std::array<u32, kChannels> shift{};  // log2 of SH-4 cycles per count
    std::array<u8, kChannels> running{};
    // Running: count = base - (now >> shift). Stopped: count = base.
    std::array<s64, kChannels> base{};

    Tmu(sched::Scheduler& scheduler, Intc& intc);
    ~Tmu() override;
    Tmu(const Tmu&) = delete;
    Tmu& operator=(const Tmu&) = delete;

    void reset();
    // After a TCR write: the interrupt follows UNF && UNIE; a new prescaler
    // keeps the count.
    void update_mode(u32 n);
    void set_counter(u32 n, u32 value);
    // The current count; negative once the underflow tick has passed and the
    // underflow has not been carried out yet.
    s64 counter(u32 n) const;
    // Arms channel n's event for the tick that takes its count below 0.
    void schedule(u32 n);
    // Carries out an underflow of a count below 0 (-1 on the tick itself).
    void reload(u32 n, s64 count);
    void update_irq(u32 n);
    // A TCNT read: never negative, a due underflow is carried out first.
    u32 tcnt(u32 n);
    void on_event(u32 n);

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

private:
    static u32 shift_for(u32 tpsc);
    void write_tstr(u32 value);
};

}  // namespace orvik::sh4

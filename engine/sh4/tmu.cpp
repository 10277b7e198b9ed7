#include "sh4/tmu.h"

#include <string>

namespace orvik::sh4 {

namespace {

constexpr Irq kUnderflowIrq[Tmu::kChannels] = {Irq::Tmu0, Irq::Tmu1, Irq::Tmu2};

}  // namespace

Tmu::Tmu(sched::Scheduler& s, Intc& i) : scheduler(s), intc(i) {
    for (u32 n = 0; n < kChannels; ++n) {
        events[n] = scheduler.add("tmu" + std::to_string(n), [this, n](u64, u64) { on_event(n); });
    }
    reset();
}

Tmu::~Tmu() {
    for (int id : events) scheduler.request(id, sched::kDisarmed);
}

u32 Tmu::shift_for(u32 tpsc) {
    // The peripheral clock is a quarter of the 200 MHz core clock and the
    // prescaler divides it by 4, 16, 64, 256 or 1024: 16 to 4096 SH-4 cycles
    // per count. Codes 5-7 (RTC and external clocks) count as code 0.
    return tpsc <= 4 ? 2 * tpsc + 4 : 4;
}

void Tmu::reset() {
    for (u32 n = 0; n < kChannels; ++n) {
        tcor[n] = 0xFFFFFFFF;
        base[n] = 0xFFFFFFFF;  // TCNT
        tcr[n] = 0;
        running[n] = 0;
        shift[n] = 4;
        last_tpsc[n] = 0xFFFF;
        intc.set_pending(kUnderflowIrq[n], false);
        update_mode(n);
        scheduler.request(events[n], sched::kDisarmed);
    }
    tstr = 0;
    tocr = 0;
}

s64 Tmu::counter(u32 n) const {
    if (running[n] == 0) return base[n];
    return base[n] - static_cast<s64>(scheduler.now >> shift[n]);
}

void Tmu::schedule(u32 n) {
    if (running[n] == 0) {
        scheduler.request(events[n], sched::kDisarmed);
        return;
    }
    s64 c = counter(n);
    if (c < -1) c = -1;
    // Counts drop on absolute multiples of 2^shift cycles; the event falls on
    // the tick that takes the count below 0. Signed, because a count already
    // at -1 between ticks gives a negative distance: that underflow is due
    // now, not after the one-second cap.
    const s64 phase = static_cast<s64>(scheduler.now & ((u64{1} << shift[n]) - 1));
    s64 delay = ((c + 1) << shift[n]) - phase;
    if (delay < 0) delay = 0;
    const u64 d = static_cast<u64>(delay);
    scheduler.request(events[n], d < kMaxDelay ? d : kMaxDelay);
}

void Tmu::set_counter(u32 n, u32 value) {
    if (running[n] != 0) {
        base[n] = static_cast<s64>(value) + static_cast<s64>(scheduler.now >> shift[n]);
    } else {
        base[n] = value;
    }
    schedule(n);
}

void Tmu::reload(u32 n, s64 count) {
    tcr[n] |= kTcrUnf;
    intc.set_pending(kUnderflowIrq[n], (tcr[n] & kTcrUnie) != 0);
    // More than one period late still counts as a single underflow.
    s64 next = static_cast<s64>(tcor[n]) + count + 1;
    if (next < 0) next = 0;
    set_counter(n, static_cast<u32>(next));
}

void Tmu::update_irq(u32 n) {
    intc.set_pending(kUnderflowIrq[n], (tcr[n] & kTcrUnf) != 0 && (tcr[n] & kTcrUnie) != 0);
}

void Tmu::update_mode(u32 n) {
    update_irq(n);
    const u32 tpsc = tcr[n] & kTcrTpsc;
    if (tpsc == last_tpsc[n]) return;
    last_tpsc[n] = tpsc;
    const u32 old_shift = shift[n];
    shift[n] = shift_for(tpsc);
    if (running[n] != 0) {
        const u64 now = scheduler.now;
        base[n] += static_cast<s64>(now >> shift[n]) - static_cast<s64>(now >> old_shift);
        schedule(n);
    } else {
        scheduler.request(events[n], sched::kDisarmed);
    }
}

u32 Tmu::tcnt(u32 n) {
    s64 c = counter(n);
    if (c < 0) {
        reload(n, c);
        c = counter(n);
    }
    return static_cast<u32>(c);
}

void Tmu::on_event(u32 n) {
    if (running[n] == 0) return;
    const s64 c = counter(n);
    if (c < 0) {
        reload(n, c);
    } else {
        schedule(n);  // the one-second cap came first
    }
}

void Tmu::write_tstr(u32 value) {
    const u8 next = static_cast<u8>(value & 7);
    for (u32 n = 0; n < kChannels; ++n) {
        const u8 bit = static_cast<u8>(1u << n);
        if (((next ^ tstr) & bit) == 0) continue;
        const s64 count = counter(n);
        if ((next & bit) != 0) {
            running[n] = 1;
            base[n] = count + static_cast<s64>(scheduler.now >> shift[n]);
        } else {
            running[n] = 0;
            base[n] = count;
        }
        schedule(n);
    }
    tstr = next;
}

u32 Tmu::read(u32 addr, u32) {
    if (addr == kTocr) return tocr;
    if (addr == kTstr) return tstr;
    if (addr < kTcor0 || addr >= kTcor0 + kChannels * kChannelStride) return 0;
    const u32 n = (addr - kTcor0) / kChannelStride;
    switch ((addr - kTcor0) % kChannelStride) {
    case 0: return tcor[n];
    case 4: return tcnt(n);
    case 8: return tcr[n];
    default: return 0;
    }
}

void Tmu::write(u32 addr, u32 value, u32) {
    if (addr == kTocr) {
        tocr = static_cast<u8>(value & 1);
        return;
    }
    if (addr == kTstr) {
        write_tstr(value);
        return;
    }
    if (addr < kTcor0 || addr >= kTcor0 + kChannels * kChannelStride) return;
    const u32 n = (addr - kTcor0) / kChannelStride;
    switch ((addr - kTcor0) % kChannelStride) {
    case 0: tcor[n] = value; break;
    case 4: set_counter(n, value); break;
    case 8:
        // UNF can be cleared by writing 0 but never set by the guest.
        tcr[n] = static_cast<u16>((tcr[n] & value & kTcrUnf) | (value & kTcrWriteMask[n]));
        update_mode(n);
        break;
    default: break;
    }
}

}  // namespace orvik::sh4

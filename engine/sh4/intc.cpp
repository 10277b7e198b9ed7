/*
 * Keeps requested interrupt sources as bits of one pending word and picks from them the one to
 * take. Devices raise and drop their bits through set_pending, and guest writes to the priority
 * registers change how the bits are ranked. Both can zero the CPU's poll deadline through wake,
 * after which select weighs the pending bits against SR. Selecting leaves the bit set, so a source
 * is offered again until it is dropped.
 */
#include "sh4/intc.h"

namespace orvik::sh4 {

namespace {

constexpr u32 kIntevt[kIrqCount] = {
    0x320, 0x360, 0x3A0,                // IRL levels 6, 4, 2
    0x400, 0x420, 0x440,                // TMU0-2 TUNI
    0x640, 0x660, 0x680, 0x6A0, 0x6C0,  // DMTE0-3, DMAE
    0x700, 0x720, 0x740, 0x760,         // SCI ERI, RXI, BRI, TXI
};

constexpr u32 kSrBl = 1u << 28;

}  // namespace

// Only a change from clear to set touches the deadline; raising a source again does not.
void Intc::set_pending(Irq irq, bool on) {
    // The mask keeps the shift defined for any number.
    const u32 bit = 1u << (static_cast<u32>(irq) & 31);
    if (on && (pending & bit) == 0 && wake != nullptr) *wake = 0;
    pending = on ? (pending | bit) : (pending & ~bit);
}

u32 Intc::intevt(Irq irq) {
    const u32 n = static_cast<u32>(irq);
    return n < kIrqCount ? kIntevt[n] : 0;
}

u32 Intc::priority(Irq irq) const {
    switch (irq) {
    // The IRL inputs carry their level as their priority.
    case Irq::Level6: return 6;
    case Irq::Level4: return 4;
    case Irq::Level2: return 2;
    // Each source group owns four bits: ipra = 0x1230 gives the timers 1, 2 and 3.
    case Irq::Tmu0: return (ipra >> 12) & 15;
    case Irq::Tmu1: return (ipra >> 8) & 15;
    case Irq::Tmu2: return (ipra >> 4) & 15;
    case Irq::Dmac0:
    case Irq::Dmac1:
    case Irq::Dmac2:
    case Irq::Dmac3:
    case Irq::DmacAddressError: return (iprc >> 8) & 15;
    case Irq::SciEri:
    case Irq::SciRxi:
    case Irq::SciBri:
    case Irq::SciTxi: return (iprc >> 4) & 15;
    }
    return 0;
}

std::optional<Selected> Intc::select(u32 sr) const {
    if ((sr & kSrBl) != 0 || pending == 0) return std::nullopt;
    const u32 imask = (sr >> 4) & 15;
    std::optional<Selected> best;
    for (u32 n = 0; n < kIrqCount; ++n) {
        if ((pending & (1u << n)) == 0) continue;
        const Irq irq = static_cast<Irq>(n);
        const u32 p = priority(irq);
        if (p == 0 || p <= imask) continue;
        // The strict comparison keeps the earlier source on a tie.
        if (!best || p > best->priority) best = Selected{irq, kIntevt[n], p};
    }
    return best;
}

u32 Intc::read(u32 addr, u32) {
    switch (addr) {
    case kIcr: return icr;
    case kIpra: return ipra;
    case kIprb: return iprb;
    case kIprc: return iprc;
    default: return 0;
    }
}

void Intc::write(u32 addr, u32 value, u32) {
    switch (addr) {
    case kIcr: icr = static_cast<u16>(value & kIcrWriteMask); break;
    case kIpra: ipra = static_cast<u16>(value); break;
    case kIprb: iprb = static_cast<u16>(value & kIprbWriteMask); break;
    case kIprc: iprc = static_cast<u16>(value); break;
    // Returns so that an unmatched address cannot reach the wake below.
    default: return;
    }
    // A raised priority can make a pending source acceptable.
    if (addr != kIcr && pending != 0 && wake != nullptr) *wake = 0;
}

}  // namespace orvik::sh4

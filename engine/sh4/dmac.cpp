#include "sh4/dmac.h"

#include <algorithm>

namespace orvik::sh4 {

namespace {

// The aligned block of size bytes (a power of two) that holds p.
GuestArea block_of(u32 p, u32 size) { return {p & ~(size - 1), (p & ~(size - 1)) + size}; }

// Units that fit from addr on when each unit moves by step bytes (+unit,
// -unit or 0), before the unit would leave the area. A fixed address still
// passes no more bytes than its area holds.
u64 units_within(GuestArea area, u32 addr, u32 unit, s32 step) {
    const u32 p = addr & 0x1FFFFFFF;
    if (p < area.lo || u64{p} + unit > area.hi) return 0;
    if (step > 0) return (u64{area.hi} - p) / unit;
    if (step < 0) return (u64{p} - area.lo) / unit + 1;
    return (u64{area.hi} - area.lo) / unit;
}

}  // namespace

std::optional<GuestArea> dma_area(u32 addr) {
    // The DMA controller sees physical addresses; P4 is not on its bus.
    if ((addr >> 29) == 7) return std::nullopt;
    // On-chip RAM answers only below P4 at 0x7C000000-0x7FFFFFFF, two 4 KiB
    // halves chosen by bit 13: each half is an area.
    if ((addr >> 26) == 0x1F) return block_of(addr & 0x1FFFFFFF, 0x1000);
    const u32 p = addr & 0x1FFFFFFF;
    switch (p >> 26) {
    case 0:
        if (p < 0x00200000) return GuestArea{0, 0x00200000};               // boot ROM
        if (p < 0x00400000) return block_of(p, 0x20000);                   // flash and its mirrors
        if ((p & 0x03800000) == 0x00800000) return block_of(p, 0x200000);  // sound RAM and mirrors
        return std::nullopt;
    case 1: return block_of(p, 0x800000);   // video memory, 64- and 32-bit paths and mirrors
    case 3: return block_of(p, 0x1000000);  // main RAM and mirrors
    case 4:
        // The graphics chip's input windows: TA FIFO, YUV converter, direct
        // texture path.
        if (p < 0x10800000) return GuestArea{0x10000000, 0x10800000};
        if (p < 0x11000000) return GuestArea{0x10800000, 0x11000000};
        if (p < 0x12000000) return GuestArea{0x11000000, 0x12000000};
        return std::nullopt;
    default: return std::nullopt;
    }
}

Dmac::Dmac(Memory& m) : memory(m) { reset(); }

void Dmac::reset() {
    for (Channel& c : channels) c = Channel{};
    dmaor = 0;
}

void Dmac::finish(u32 n) {
    channels[n].dmatcr = 0;
    channels[n].chcr |= kChcrTe;
    if ((channels[n].chcr & kChcrIe) != 0 && end_hook) end_hook(n);
}

void Dmac::complete(u32 n) { finish(n); }

void Dmac::manual_dma(u32 n) {
    Channel& ch = channels[n];
    const u32 ts = (ch.chcr >> kChcrTsShift) & 7;
    if (ts > 4) return;
    const u32 unit = kSizes[ts];
    auto step_of = [unit](u32 mode) -> s32 {
        if (mode == 1) return static_cast<s32>(unit);
        if (mode == 2) return -static_cast<s32>(unit);
        return 0;
    };
    const s32 src_step = step_of((ch.chcr >> kChcrSmShift) & 3);
    const s32 dst_step = step_of((ch.chcr >> kChcrDmShift) & 3);

    // A transfer never leaves the areas it starts in: a count of 0 asks for
    // 2^24 units (512 MiB of 32-byte units), which would run through mirrors,
    // device windows and unmapped space and hold the guest thread for
    // seconds. An address in no area is an address error.
    const std::optional<GuestArea> src_area = dma_area(ch.sar);
    const std::optional<GuestArea> dst_area = dma_area(ch.dar);
    if (!src_area || !dst_area) {
        dmaor |= kDmaorAe;
        return;
    }
    u64 count = ch.dmatcr != 0 ? ch.dmatcr : kMaxTransfers;
    count = std::min({count, units_within(*src_area, ch.sar, unit, src_step),
                      units_within(*dst_area, ch.dar, unit, dst_step)});

    for (u64 i = 0; i < count; ++i) {
        switch (ts) {
        case 1: memory.write8(ch.dar, memory.read8(ch.sar)); break;
        case 2: memory.write16(ch.dar, memory.read16(ch.sar)); break;
        default:
            for (u32 off = 0; off < unit; off += 4) memory.write32(ch.dar + off, memory.read32(ch.sar + off));
            break;
        }
        ch.sar += static_cast<u32>(src_step);
        ch.dar += static_cast<u32>(dst_step);
    }
    transfers += 1;
    finish(n);
}

void Dmac::write_chcr(u32 n, u32 value) {
    Channel& ch = channels[n];
    // TE can only be cleared (written 0 over 1).
    ch.chcr = (value & ch.chcr & kChcrTe) | (value & kChcrWriteMask[n]);
    if ((value & kChcrDe) != 0 && (ch.chcr & kChcrTe) == 0 && ((ch.chcr >> kChcrRsShift) & 15) == kRsAutoRequest &&
        (dmaor & kDmaorDme) != 0) {
        manual_dma(n);
    }
}

u32 Dmac::read(u32 addr, u32) {
    if (addr == kDmaor) return dmaor;
    if (addr < kBase || addr >= kDmaor) return 0;
    const Channel& ch = channels[(addr - kBase) / kChannelStride];
    switch ((addr - kBase) % kChannelStride) {
    case 0: return ch.sar;
    case 4: return ch.dar;
    case 8: return ch.dmatcr;
    default: return ch.chcr;
    }
}

void Dmac::write(u32 addr, u32 value, u32) {
    if (addr == kDmaor) {
        // NMIF and AE are cleared by writing 0 over 1 and never set by the guest.
        dmaor = (value & kDmaorWriteMask) | (value & dmaor & (kDmaorNmif | kDmaorAe));
        return;
    }
    if (addr < kBase || addr >= kDmaor) return;
    const u32 n = (addr - kBase) / kChannelStride;
    Channel& ch = channels[n];
    switch ((addr - kBase) % kChannelStride) {
    case 0: ch.sar = value; break;
    case 4: ch.dar = value; break;
    case 8: ch.dmatcr = value & kDmatcrMask; break;
    default: write_chcr(n, value); break;
    }
}

}  // namespace orvik::sh4

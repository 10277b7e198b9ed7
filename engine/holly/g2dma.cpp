#include "holly/g2dma.h"

#include <algorithm>

#include "holly/dma_room.h"
#include "mem/map.h"

namespace orvik::holly {

G2Dma::G2Dma(sched::Scheduler& s, Intc& i, mem::DcMemory& m) : scheduler(s), intc(i), memory(m) {
    regs.fill(0);
    regs[kIdOffset >> 2] = kId;
    for (u32 n = 0; n < kChannels; ++n) {
        reg(n, kSusp) = kSuspDone;
        events[n] = scheduler.add("g2dma", [this, n](u64, u64) { finish(n); });
    }
}

G2Dma::~G2Dma() {
    for (const int id : events) scheduler.request(id, sched::kDisarmed);
}

u32 G2Dma::room(u32 addr) const {
    if (const u32 r = memory_room(addr); r != 0) return r;
    // The G2 devices (sound registers, the expansion devices): up to the end
    // of the device range that holds the address.
    const u32 p = addr & mem::kPhysMask;
    const mem::DcMemory::Range* range = mem::DcMemory::find(memory.mmio, p);
    return range != nullptr ? range->hi - p : 0;
}

void G2Dma::start(u32 n) {
    if ((reg(n, kEn) & 1) == 0) return;
    const u32 stag = reg(n, kStag);
    const u32 star = reg(n, kStar);
    const u32 count = reg(n, kLen) & kLenCount;
    const u32 g2_area = mem::area_of(stag);
    // The system side must be video memory or main RAM (areas 1 and 3), the
    // G2 side area 0 or 3.
    if ((star & 0x14000000) != 0x04000000 || (g2_area != 0 && g2_area != 3) || count == 0) {
        refused += 1;
        reg(n, kEn) = 0;
        reg(n, kSt) = 0;
        intc.raise(Irq::G2DmaSetupError);
        return;
    }
    const bool to_system = (reg(n, kDir) & 1) != 0;
    const u32 from = to_system ? stag : star;
    const u32 to = to_system ? star : stag;
    // LEN allows up to 512 MiB: the copy stops at the end of either side's
    // block. Rooms are multiples of 32, so a last partial word stays inside.
    const u32 moved = std::min({count, room(from), room(to)});
    for (u32 off = 0; off < moved; off += 4) memory.write32(to + off, memory.read32(from + off));
    clipped_bytes += count - moved;

    transfers += 1;
    bytes += moved;
    if ((to & 0x1F800000) == mem::kAramSelect) sound_bytes += moved;
    reg(n, kSt) = 1;
    reg(n, kSusp) &= ~kSuspDone;
    if (moved > kImmediateBytes) {
        scheduler.request(events[n], u64{moved} * kCyclesPerByte);
    } else {
        finish(n);
    }
}

void G2Dma::finish(u32 n) {
    const u32 len = reg(n, kLen);
    if ((len & kLenDisable) != 0) reg(n, kEn) = 0;
    reg(n, kStag) += len & kLenCount;
    reg(n, kStar) += len & kLenCount;
    reg(n, kLen) = 0;
    reg(n, kSt) = 0;
    reg(n, kSusp) |= kSuspDone;
    intc.raise(kDoneIrq[n]);
}

u32 G2Dma::read(u32 addr, u32) { return regs[(addr & 0xFC) >> 2]; }

void G2Dma::write(u32 addr, u32 value, u32) {
    if (addr - kBase >= kEnd - kBase) return;
    const u32 off = addr & 0xFC;
    if (off == kIdOffset) return;
    u32& r = regs[off >> 2];
    if (off >= kChannels * kChannelStride) {
        r = value;
        return;
    }
    const u32 n = off / kChannelStride;
    switch ((off >> 2) & 7) {
    case kStag:
    case kStar: r = value & kAddrMask; return;
    case kLen: r = value & kLenMask; return;
    case kDir:
    case kTsel:
    case kEn: r = value & 1; return;
    case kSt:
        // ST is set by the transfer, not by the write.
        if ((value & 1) != 0 && (r & 1) == 0) start(n);
        return;
    case kSusp: r = (r & kSuspDone) | (value & 1); return;
    default: return;
    }
}

}  // namespace orvik::holly

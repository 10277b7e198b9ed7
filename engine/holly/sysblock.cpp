/*
 * Keeps the system block's registers and carries out the channel 2 DMA from main RAM to texture
 * memory or to the core's burst input. The guest programs address and length through write, and
 * setting bit 0 of the start register runs ch2_dma to its end within that same write. The source
 * address and the ready state come from the SH-4's DMA controller, so the guest must set that up
 * first. A refused start moves no data and is recorded.
 */
#include "holly/sysblock.h"

#include <algorithm>

#include "holly/dma_room.h"
#include "pvr/regs.h"

namespace orvik::holly {

namespace {

constexpr u32 kSourceMask = 0x1FFFFFE0;
constexpr u32 kVram32 = 0x05000000;

}  // namespace

SysBlock::SysBlock(sh4::Dmac& d, Intc& i, mem::DcMemory& m, pvr::Core& c) : dmac(d), intc(i), memory(m), core(c) {
    reset();
}

void SysBlock::reset() {
    regs.fill(0);
    regs[kC2dstat >> 2] = 0x10000000;
    regs[kSdstaw >> 2] = 0x08000000;
    regs[kSdbaaw >> 2] = 0x08000000;
    regs[kTfrem >> 2] = 8;
    regs[kSbrev >> 2] = 0x0B;
}

u32 SysBlock::read(u32 addr, u32) {
    const u32 off = addr - kBase;
    if (off >= kEnd - kBase || off == kSfres) return 0;
    return regs[off >> 2];
}

void SysBlock::write(u32 addr, u32 value, u32) {
    const u32 off = addr - kBase;
    if (off >= kEnd - kBase) return;
    u32& r = regs[off >> 2];
    switch (off) {
    // Forces the address into 0x10000000-0x13FFFFE0 on a 32-byte boundary: 0x11000010 is kept as
    // 0x11000000.
    case kC2dstat: r = (value & 0x3FFFFE0) + 0x10000000; return;
    case kC2dlen: r = value & 0xFFFFE0; return;
    case kC2dst:
        if ((value & 1) != 0) ch2_dma();
        return;
    case kSdstaw:
    case kSdbaaw: r = (value & 0x7FFFFE0) + 0x8000000; return;
    case kSdwlt:
    case kSdlas: r = value & 1; return;
    case kSdst:
        // Sort DMA is not carried out.
        if ((value & 1) != 0) sort_starts += 1;
        return;
    case kDbreqm: r = value & 1; return;
    case kBavlwc: r = value & 0x1F; return;
    case kC2dpryc: r = value & 0xF; return;
    case kC2dmaxl: r = value & 3; return;
    case kReadOnly60:
    case kTfrem:
    case kReadOnly8c:
    case kSbrev: return;
    case kLmmode0:
    case kLmmode1: r = value & 1; return;
    case kSfres:
        // Only the exact key triggers the hook, and nothing is stored.
        if (value == kSfresKey && soft_reset_hook) soft_reset_hook();
        return;
    case kRbsplt: r = value & 0x80000000; return;
    default: r = value; return;
    }
}

// Keeps the first and the latest refusal; refused is tested before it is counted up, which is what
// picks out the first.
void SysBlock::refuse() {
    const Refused rec{dmac.dmaor, dmac.channels[2].sar, reg(kC2dstat), reg(kC2dlen)};
    if (refused == 0) first_refused = rec;
    last_refused = rec;
    refused += 1;
}

void SysBlock::ch2_dma() {
    const u32 sar2 = dmac.channels[2].sar;
    const u32 stat = reg(kC2dstat);
    const u32 len = reg(kC2dlen);
    // A controller that is not ready gets no interrupt and no error flag; a bad source, below,
    // gets both.
    if ((dmac.dmaor & kDmaorCheckMask) != kDmaorReady) {
        refuse();
        return;
    }
    const u32 from = sar2 & kSourceMask;
    if (mem::in_p4(sar2) || mem::area_of(from) != 3) {
        refuse();
        dmac.dmaor |= sh4::Dmac::kDmaorAe;
        intc.raise(Irq::Ch2DmaEnd);
        return;
    }
    // Bounded by the end of the main-RAM block the source starts in (and, for
    // texture memory, of the video-memory block the destination starts in):
    // SB_C2DLEN allows up to 16 MiB from any offset.
    u32 moved = std::min(len, memory_room(from));

    if ((stat & kC2dstatTexture) != 0) {
        const u32 lmmode = (stat & kC2dstatLmmode1) != 0 ? reg(kLmmode1) : reg(kLmmode0);
        const u32 to = (lmmode == 1 ? kVram32 : pvr::kVram64) + (stat & 0xFFFFE0);
        moved = std::min(moved, memory_room(to));
        // Through the guest accessors, so the chosen video path decides the
        // layout and dirty pages are marked.
        for (u32 off = 0; off < moved; off += 4) memory.write32(to + off, memory.read32(from + off));
        // The address advances by the full length even if the copy was clipped: 0x11000000 with
        // 0x1000 bytes becomes 0x11001000.
        regs[kC2dstat >> 2] = (((stat & 0x1FFFFE0) + len) & 0x3FFFFE0) | 0x10000000;
        texture_bytes += moved;
    } else {
        // Every block goes to the same address; a part block is not sent.
        const u32 target = (stat & 0x1FFFFE0) | pvr::kTaFifo;
        u32 words[8];
        for (u32 k = 0; k < moved / 32; ++k) {
            for (u32 i = 0; i < 8; ++i) words[i] = memory.read32(from + 32 * k + 4 * i);
            core.write_burst(target, words);
        }
        ta_bytes += moved;
        if ((stat & kC2dstatYuv) != 0) {
            yuv_transfers += 1;
            intc.raise(Irq::YuvEnd);
        }
    }
    clipped_bytes += len - moved;
    dmac.complete(2);
    // The length is used up, so a second start without a new one moves nothing, yet still
    // completes and raises the interrupt.
    regs[kC2dlen >> 2] = 0;
    transfers += 1;
    intc.raise(Irq::Ch2DmaEnd);
}

}  // namespace orvik::holly

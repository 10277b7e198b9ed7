#pragma once
// The Holly system block: its channel-2 DMA moves display lists and textures
// from main RAM into the PowerVR core (the tile-accelerator FIFO, the YUV
// converter or texture memory), driven by the SH-4 DMA controller's channel 2.
// Sort DMA is only counted. Mapped below P4, so it receives 29-bit addresses.

#include <array>
#include <functional>

#include "base/types.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "mem/mmio.h"
#include "pvr/core.h"
#include "sh4/dmac.h"

namespace orvik::holly {

class SysBlock : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0x005F6800;
    static constexpr u32 kEnd = 0x005F6900;
    static constexpr u32 kWords = (kEnd - kBase) / 4;  // 64

    // Offsets from kBase.
    static constexpr u32 kC2dstat = 0x00;
    static constexpr u32 kC2dlen = 0x04;
    static constexpr u32 kC2dst = 0x08;
    static constexpr u32 kSdstaw = 0x10;
    static constexpr u32 kSdbaaw = 0x14;
    static constexpr u32 kSdwlt = 0x18;
    static constexpr u32 kSdlas = 0x1C;
    static constexpr u32 kSdst = 0x20;
    static constexpr u32 kDbreqm = 0x40;
    static constexpr u32 kBavlwc = 0x44;
    static constexpr u32 kC2dpryc = 0x48;
    static constexpr u32 kC2dmaxl = 0x4C;
    static constexpr u32 kReadOnly60 = 0x60;
    static constexpr u32 kTfrem = 0x80;
    static constexpr u32 kLmmode0 = 0x84;
    static constexpr u32 kLmmode1 = 0x88;
    static constexpr u32 kReadOnly8c = 0x8C;
    static constexpr u32 kSfres = 0x90;
    static constexpr u32 kSbrev = 0x9C;
    static constexpr u32 kRbsplt = 0xA0;

    static constexpr u32 kSfresKey = 0x7611;
    static constexpr u32 kC2dstatTexture = 1u << 24;  // destination is texture memory
    static constexpr u32 kC2dstatLmmode1 = 1u << 25;  // ... with SB_LMMODE1 choosing the path
    static constexpr u32 kC2dstatYuv = 1u << 23;      // the YUV converter's window
    // DMAOR as channel 2 needs it: DME, DDT and bit 9 set, the upper half clear.
    static constexpr u32 kDmaorCheckMask = 0xFFFF8201;
    static constexpr u32 kDmaorReady = 0x8201;

    struct Refused {
        u32 dmaor = 0;
        u32 sar2 = 0;
        u32 c2dstat = 0;
        u32 c2dlen = 0;
    };

    std::function<void()> soft_reset_hook;
    u64 yuv_transfers = 0;
    u64 transfers = 0;      // channel-2 transfers carried out
    u64 ta_bytes = 0;       // sent to the tile-accelerator side (FIFO or YUV converter)
    u64 texture_bytes = 0;  // sent to texture memory
    u64 refused = 0;
    u64 sort_starts = 0;
    Refused first_refused;
    Refused last_refused;
    sh4::Dmac& dmac;
    Intc& intc;
    mem::DcMemory& memory;
    pvr::Core& core;
    std::array<u32, kWords> regs{};
    u64 clipped_bytes = 0;  // asked for beyond the end of a transfer's areas, not moved

    SysBlock(sh4::Dmac& dmac, Intc& intc, mem::DcMemory& memory, pvr::Core& core);

    // The registers' power-on values; the counters stay.
    void reset();
    void ch2_dma();

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

    u32 reg(u32 offset) const { return regs[offset >> 2]; }

private:
    void refuse();
};

}  // namespace orvik::holly

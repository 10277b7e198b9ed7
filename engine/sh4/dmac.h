#pragma once
// The SH-4's four-channel DMA controller. Auto-request transfers run at once,
// through the guest-memory accessors, when the guest sets CHCR.DE; channel 2
// is otherwise driven by the Holly system block, which reports its ends with
// complete(2). Registered in the P4 list, so it receives full addresses.

#include <array>
#include <functional>
#include <optional>

#include "base/types.h"
#include "mem/memory.h"
#include "mem/mmio.h"

namespace orvik::sh4 {

// A window of the guest's physical map whose addresses all reach distinct
// storage of one backing, without wrapping (a memory buffer or a mirror of
// it, or one of the graphics chip's input windows): [lo, hi), 29-bit
// addresses.
struct GuestArea {
    u32 lo;
    u32 hi;
};

// The area that holds a DMA address, or none (device registers, P4,
// unmapped space). Mirrors are areas of their own: a transfer that ran off
// the end of main RAM into its mirror would overwrite its own beginning.
std::optional<GuestArea> dma_area(u32 addr);

class Dmac : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFA00000;
    static constexpr u32 kEnd = 0xFFA00044;
    static constexpr u32 kDmaor = 0xFFA00040;
    static constexpr u32 kChannelStride = 16;  // SAR, DAR, DMATCR, CHCR
    static constexpr u32 kChannels = 4;

    static constexpr u32 kChcrDe = 1u << 0;
    static constexpr u32 kChcrTe = 1u << 1;
    static constexpr u32 kChcrIe = 1u << 2;
    static constexpr u32 kChcrTsShift = 4;
    static constexpr u32 kChcrRsShift = 8;
    static constexpr u32 kChcrSmShift = 12;
    static constexpr u32 kChcrDmShift = 14;
    static constexpr u32 kRsAutoRequest = 4;
    static constexpr u32 kChcrWriteMask[kChannels] = {0xFF0FFFF5, 0xFF0FFFF5, 0xFF0AFFF5, 0xFF0AFFF5};
    static constexpr u32 kDmaorDme = 1u << 0;
    static constexpr u32 kDmaorNmif = 1u << 1;
    static constexpr u32 kDmaorAe = 1u << 2;
    static constexpr u32 kDmaorWriteMask = 0xFFFF8201;
    static constexpr u32 kDmatcrMask = 0x00FFFFFF;
    // A DMATCR of 0 means 2^24 transfers.
    static constexpr u32 kMaxTransfers = 0x1000000;

    // The transfer unit in bytes for CHCR.TS 0-4.
    static constexpr u32 kSizes[5] = {8, 1, 2, 4, 32};

    struct Channel {
        u32 sar = 0;
        u32 dar = 0;
        u32 dmatcr = 0;
        u32 chcr = 0;
    };

    // Called with the channel number at the end of a transfer with CHCR.IE set.
    std::function<void(u32)> end_hook;
    u64 transfers = 0;  // auto-request transfers carried out
    Memory& memory;
    std::array<Channel, kChannels> channels{};
    u32 dmaor = 0;

    explicit Dmac(Memory& memory);

    void reset();
    // The end of a transfer that another block carried out.
    void complete(u32 n);
    void manual_dma(u32 n);

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

private:
    void write_chcr(u32 n, u32 value);
    void finish(u32 n);
};

}  // namespace orvik::sh4

#pragma once
// The G2 bus DMA: four channels between system memory (main RAM or video
// memory) and the G2 side (sound RAM and the G2 devices). Data moves at once
// when a channel starts; a transfer above 128 bytes completes, with its
// channel's interrupt, 4 cycles per byte later. Mapped below P4, so it
// receives 29-bit addresses.

#include <array>

#include "base/types.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "mem/mmio.h"
#include "sched/scheduler.h"

namespace orvik::holly {

class G2Dma : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0x005F7800;
    static constexpr u32 kEnd = 0x005F7900;
    static constexpr u32 kWords = (kEnd - kBase) / 4;  // 64
    static constexpr u32 kChannels = 4;
    static constexpr u32 kChannelStride = 32;
    // Word offsets inside a channel's eight words.
    static constexpr u32 kStag = 0;  // G2-side address
    static constexpr u32 kStar = 1;  // system-side address
    static constexpr u32 kLen = 2;   // bit 31: disable the channel at the end
    static constexpr u32 kDir = 3;   // 1: G2 side to system side
    static constexpr u32 kTsel = 4;
    static constexpr u32 kEn = 5;
    static constexpr u32 kSt = 6;
    static constexpr u32 kSusp = 7;
    static constexpr u32 kIdOffset = 0x80;  // the G2 identification word, read-only
    static constexpr u32 kId = 0x12;

    static constexpr u32 kAddrMask = 0x1FFFFFE0;
    static constexpr u32 kLenMask = 0x9FFFFFFF;
    static constexpr u32 kLenDisable = 1u << 31;
    static constexpr u32 kLenCount = 0x7FFFFFFF;
    static constexpr u32 kSuspDone = 0x10;  // set while the channel is idle
    static constexpr u32 kImmediateBytes = 128;
    static constexpr u64 kCyclesPerByte = 4;
    static constexpr Irq kDoneIrq[kChannels] = {Irq::G2Dma0End, Irq::G2Dma1End, Irq::G2Dma2End, Irq::G2Dma3End};

    u64 transfers = 0;
    u64 bytes = 0;
    u64 refused = 0;
    u64 sound_bytes = 0;  // bytes that went to sound RAM
    sched::Scheduler& scheduler;
    Intc& intc;
    mem::DcMemory& memory;
    std::array<u32, kWords> regs{};
    std::array<int, kChannels> events{};  // "g2dma"
    u64 clipped_bytes = 0;  // asked for beyond the end of a transfer's areas, not moved

    G2Dma(sched::Scheduler& scheduler, Intc& intc, mem::DcMemory& memory);
    ~G2Dma() override;
    G2Dma(const G2Dma&) = delete;
    G2Dma& operator=(const G2Dma&) = delete;

    void start(u32 n);
    void finish(u32 n);

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

    u32& reg(u32 n, u32 word) { return regs[n * 8 + word]; }
    u32 reg(u32 n, u32 word) const { return regs[n * 8 + word]; }

private:
    // Bytes from addr to the end of the memory block or device range that holds it.
    u32 room(u32 addr) const;
};

}  // namespace orvik::holly

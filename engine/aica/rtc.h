#pragma once
// The console's battery clock beside the sound chip: a 32-bit count of
// seconds since 1950-01-01 00:00 in three 32-bit register slots. The guest
// sets it by writing 1 to the write enable, then the low half, then the high
// half, which also locks it again. Mapped below P4 (29-bit addresses).
//
// The clock does not count by itself: its owner adds one second per second
// of guest time (tick, every kSecondCycles), so a paused or slowed guest
// slows the clock too.

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::aica {

class Rtc : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0x00710000;
    static constexpr u32 kEnd = 0x00710100;
    static constexpr u32 kHigh = 0x00;         // bits 31-16 of the count
    static constexpr u32 kLow = 0x04;          // bits 15-0
    static constexpr u32 kWriteEnable = 0x08;  // bit 0
    static constexpr u32 kOffsetMask = 0xFF;
    // Seconds from 1950-01-01 to 1970-01-01.
    static constexpr u32 kEpochOffset = 631152000;
    // One second of guest time in SH-4 cycles.
    static constexpr u64 kSecondCycles = 200000000;

    u32 seconds = 0;       // since 1950-01-01 00:00
    u32 write_enable = 0;  // 0 or 1

    // The count to start from: seed seconds since 1970 (the host's current
    // time when seed is 0), moved to the clock's epoch, modulo 2^32.
    static u32 start_seconds(u64 seed, u64 host_seconds);

    // One second passed; the count wraps modulo 2^32.
    void tick() { seconds += 1; }

    // By the address's low byte; the access size does not matter.
    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;
};

}  // namespace orvik::aica

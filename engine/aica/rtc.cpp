/*
 * Computes the clock's starting count and serves its three register slots, where the write enable
 * decides whether writes to either half land.
 */
#include "aica/rtc.h"

namespace orvik::aica {

u32 Rtc::start_seconds(u64 seed, u64 host_seconds) {
    const u64 since_1970 = seed != 0 ? seed : host_seconds;
    // For example, 1000000000 seconds since 1970 become 1631152000.
    return static_cast<u32>(since_1970 + kEpochOffset);
}

u32 Rtc::read(u32 addr, u32) {
    switch (addr & kOffsetMask) {
    case kHigh: return seconds >> 16;
    case kLow: return seconds & 0xFFFF;
    case kWriteEnable: return write_enable;
    // Offsets match exactly, so 0x02, inside the high slot, also reads 0.
    default: return 0;
    }
}

void Rtc::write(u32 addr, u32 value, u32) {
    switch (addr & kOffsetMask) {
    case kHigh:
        if (write_enable == 0) return;
        seconds = (seconds & 0xFFFF) | ((value & 0xFFFF) << 16);
        // The high half ends the sequence: the clock is locked again.
        write_enable = 0;
        return;
    case kLow:
        // A low half written after the high one is dropped here, as that write locked the clock.
        if (write_enable == 0) return;
        seconds = (seconds & 0xFFFF0000u) | (value & 0xFFFF);
        return;
    case kWriteEnable: write_enable = value & 1; return;
    default: return;
    }
}

}  // namespace orvik::aica

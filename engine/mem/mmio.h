#pragma once
// The device-register interface every device implements. The memory map hands
// a device the accesses of the ranges it registered: the 29-bit address below
// the P4 area, the full address inside it.

#include "base/types.h"

namespace orvik::mem {

class MmioHandler {
public:
    virtual ~MmioHandler() = default;
    // size is 1, 2 or 4; slow reads keep only the low 8 or 16 bits.
    virtual u32 read(u32 addr, u32 size) = 0;
    virtual void write(u32 addr, u32 value, u32 size) = 0;
    // A 32-byte store-queue burst. The default makes eight word writes in order.
    virtual void write_burst(u32 addr, const u32* words) {
        for (u32 i = 0; i < 8; ++i) write(addr + 4 * i, words[i], 4);
    }
};

}  // namespace orvik::mem

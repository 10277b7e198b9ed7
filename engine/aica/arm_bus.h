#pragma once
// The sound chip's bus as its ARM7 sees it: sound RAM, and the chip's
// register block at every address with bit 23 set.

#include "base/types.h"

namespace orvik::aica {

class ArmBus {
public:
    virtual ~ArmBus() = default;
    // The 2 MiB of sound RAM.
    virtual u8* aram() = 0;
    // offset 0 to 0x7FFF; size 1, 2 or 4.
    virtual u32 arm_reg_read(u32 offset, u32 size) = 0;
    virtual void arm_reg_write(u32 offset, u32 value, u32 size) = 0;
};

}  // namespace orvik::aica

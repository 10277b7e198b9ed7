// Register reads and writes of the sound chip, from both sides.

#include "aica/aica.h"

namespace orvik::aica {

namespace {

constexpr u16 kEnableWriteMask = 0x07FF;  // SCIEB/MCIEB keep bits 0-10

constexpr u32 timer_index(u32 slot) { return (slot - kTimerA) / 4; }

}  // namespace

u16 Aica::reg16(u32 offset) const {
    offset &= kHalfMask;
    return static_cast<u16>(regs[offset] | (regs[offset + 1] << 8));
}

void Aica::set16(u32 offset, u16 value) {
    offset &= kHalfMask;
    regs[offset] = static_cast<u8>(value);
    regs[offset + 1] = static_cast<u8>(value >> 8);
}

void Aica::store(u32 offset, u32 value, u32 size) {
    offset &= kRegMask;
    if (size == 1) {
        regs[offset] = static_cast<u8>(value);
    } else {
        set16(offset, static_cast<u16>(value));
    }
}

u32 Aica::read(u32 addr, u32 size) { return reg_read(addr & kRegMask, size); }

// The block is 32 KiB long and mapped on a 32 KiB boundary, so the offset is
// the address's low 15 bits.
void Aica::write(u32 addr, u32 value, u32 size) {
    sh4_reg_writes += 1;
    reg_write(addr & kRegMask, value, size);
}

u32 Aica::arm_reg_read(u32 offset, u32 size) {
    switch (offset & kSlotMask) {
    case kArmIntAck: return 0;
    case kArmIntLevel: return arm.latched_level;
    default: return reg_read(offset, size);
    }
}

void Aica::arm_reg_write(u32 offset, u32 value, u32 size) {
    switch (offset & kSlotMask) {
    case kArmIntLevel: return;
    case kArmIntAck:
        if ((value & 1) != 0) arm.accept_interrupt();
        return;
    default:
        arm_reg_writes += 1;
        reg_write(offset & kRegMask, value, size);
        return;
    }
}

u32 Aica::reg_read(u32 offset, u32 size) {
    offset &= kRegMask;
    if (offset >= kMidiStatus && offset < kStatusEnd) {
        mixer.common_reg_read(offset, size == 1);
    } else if (offset >= kDspTemp && offset < kDspWorkEnd) {
        if ((offset & 2) != 0) return 0;
        return mixer.dsp_state_read(offset, size);
    }
    if (size == 1) return regs[offset];
    return reg16(offset);
}

void Aica::write_enable(u32 slot, u32 value) {
    set16(slot, static_cast<u16>(value & kEnableWriteMask));
}

void Aica::write_arm_reset(u32 offset, u32 value, u32 size) {
    if (size == 1) {
        regs[offset] = static_cast<u8>(value);
        regs[kArmReset] &= 1;
    } else {
        regs[kArmReset + 1] = static_cast<u8>(value >> 8);
        regs[kArmReset] = static_cast<u8>(value & 1);
    }
    // ARMRST set holds the core; clearing it releases (and resets) it.
    arm.set_enabled((regs[kArmReset] & 1) == 0);
}

void Aica::reg_write(u32 offset, u32 value, u32 size) {
    offset &= kRegMask;
    // A 32-bit access reaches one 16-bit register; a byte carries 8 bits.
    if (size == 4) size = 2;
    value &= size == 1 ? 0xFFu : 0xFFFFu;

    if (offset < kChannelRegsEnd) {
        store(offset, value, size);
        channel_writes += 1;
        mixer.channel_reg_written(offset / kChannelStride, offset & kChannelRegMask, size);
        return;
    }

    if (offset < kCommonEnd) {
        const u32 slot = offset & kSlotMask;
        if (slot == kRingBuffer) {
            store(offset, value, size);
            mixer.ring_buffer_written();
            return;
        }
        // Side effects belong to a slot's first byte (ARMRST excepted): a
        // write elsewhere in the slot only lands in the image.
        if (offset != slot && slot != kArmReset) {
            store(offset, value, size);
            return;
        }
        switch (slot) {
        case kDmaControl:
            store(offset, value, size);
            // No transfer is made: the request is only counted.
            if ((value & 1) != 0) dma_requests += 1;
            return;
        case kTimerA:
        case kTimerB:
        case kTimerC:
            store(offset, value, size);
            timer_written(timer_index(slot));
            return;
        case kScieb:
            write_enable(slot, value);
            update_arm_interrupts();
            return;
        case kScipd:
            // Only the software request can be set from outside.
            if ((value & kIntSoftware) == 0) return;
            set16(kScipd, reg16(kScipd) | kIntSoftware);
            scpu_sh4_to_arm += 1;
            update_arm_interrupts();
            return;
        case kScire:
            set16(kScipd, static_cast<u16>(reg16(kScipd) & (~value | kIntKeepMask)));
            update_arm_interrupts();
            return;
        case kMcieb:
            write_enable(slot, value);
            update_sh4_interrupts();
            return;
        case kMcipd:
            if ((value & kIntSoftware) == 0) return;
            set16(kMcipd, reg16(kMcipd) | kIntSoftware);
            scpu_arm_to_sh4 += 1;
            update_sh4_interrupts();
            return;
        case kMcire:
            set16(kMcipd, static_cast<u16>(reg16(kMcipd) & (~value | kIntKeepMask)));
            update_sh4_interrupts();
            return;
        case kArmReset: write_arm_reset(offset, value, size); return;
        default: store(offset, value, size); return;
        }
    }

    // The DSP's memories hold one 16-bit value per 32-bit slot: the upper
    // halfword does not exist.
    if ((offset & 2) != 0) return;
    if (offset >= kDspTemp && offset < kDspWorkEnd) {
        mixer.dsp_state_write(offset, value, size);
        return;
    }
    dsp_writes += 1;
    store(offset, value, size);
    if (offset >= kDspMpro && offset < kDspMproEnd) mixer.dsp_program_written();
}

}  // namespace orvik::aica

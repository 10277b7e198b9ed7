#pragma once
// The sound chip's own ARM7 core. It reaches memory and the chip registers
// only through its ArmBus, runs in slices of cycles that the chip hands it
// once per output sample, and has one interrupt input, wired to FIQ: the
// chip's ARM-side interrupt controller drives it and the core acknowledges
// at register 0x2D04.
//
// Instructions are not interpreted yet: a released core keeps its reset
// state and executes nothing, so its pc stays where reset put it.

#include <array>

#include "aica/arm_bus.h"
#include "base/types.h"

namespace orvik::aica {

class Arm7 {
public:
    static constexpr u32 kModeUser = 0x10;
    static constexpr u32 kModeFiq = 0x11;
    static constexpr u32 kModeIrq = 0x12;
    static constexpr u32 kModeSupervisor = 0x13;
    static constexpr u32 kModeAbort = 0x17;
    static constexpr u32 kModeUndefined = 0x1B;
    static constexpr u32 kModeSystem = 0x1F;

    // r13, r14 and the SPSR of one banked mode.
    struct Bank {
        u32 r13 = 0;
        u32 r14 = 0;
        u32 spsr = 0;
    };

    u64 instructions = 0;
    u64 fiqs = 0;
    u64 swis = 0;
    u64 undefineds = 0;
    std::array<u64, 8> fiqs_by_level{};  // FIQ entries by latched level
    ArmBus& bus;
    std::array<u32, 16> r{};  // the current mode's registers; r15 = instruction + 8
    u32 cpsr = 0;
    u32 spsr = 0;
    Bank irq_bank;
    Bank user_bank;  // r13, r14 of user and system mode (spsr unused)
    Bank supervisor_bank;
    Bank abort_bank;
    Bank undefined_bank;
    std::array<u32, 5> fiq_exchange{};  // whichever set of r8-r12 is not current
    Bank fiq_bank;
    u32 pc = 0;        // the next instruction
    u32 fiq_take = 0;  // nonzero: take the FIQ before the next instruction
    u8 n = 0;
    u8 z = 0;
    u8 c = 0;
    u8 v = 0;
    u8 irq_enabled = 1;  // CPSR bit 7 clear
    u8 fiq_enabled = 0;  // CPSR bit 6 clear
    u8 enabled = 0;      // the core runs
    u32 mode = kModeSupervisor;
    s32 budget = 0;  // negative: cycles still owed to the core
    // Interrupt input.
    u8 irq_line = 0;      // some enabled source is pending
    u8 irq_latched = 0;   // an interrupt waits for its acknowledge
    u32 pending_level = 0;  // the level of the newest change
    u32 latched_level = 0;  // what the ARM reads at 0x2D00

    explicit Arm7(ArmBus& bus);
    Arm7(const Arm7&) = delete;
    Arm7& operator=(const Arm7&) = delete;

    // The reset state; also holds the core. Counters are kept.
    void reset();
    // Releasing a held core applies the reset state first; holding keeps
    // every register as it is.
    void set_enabled(bool on);
    // One slice of the given number of cycles.
    void run(int cycles);

    // The chip's ARM-side controller changed: active is SCIEB AND SCIPD, level
    // the level of its lowest source. A latched interrupt stays latched.
    void interrupt_change(u32 active, u32 level);
    // The ARM acknowledged (bit 0 written at 0x2D04): the latch takes the
    // pending source, if any is still active.
    void accept_interrupt();
    // fiq_take from the latch and the F mask.
    void update_intc();
};

}  // namespace orvik::aica

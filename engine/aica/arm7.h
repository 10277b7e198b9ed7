#pragma once
// The sound chip's own ARM7 core: an interpreter of the 32-bit ARM
// instruction set as ARM architecture version 4 defines it, in ARM state
// only (no Thumb, no BX, no coprocessors, no unsigned halfword transfers),
// running the guest's sound driver out of sound RAM. It reaches memory and
// the chip registers only through its ArmBus, runs in slices of cycles that
// the chip hands it once per output sample, and has one interrupt input,
// wired to FIQ: the chip's ARM-side interrupt controller drives it and the
// core acknowledges at register 0x2D04. There are no aborts: every address
// lands in sound RAM or, with bit 23 set, in the chip registers.
//
// Decoding is one lookup of a 12-bit index (instruction bits 27-20, then
// bits 7-4) in a table of 4096 handlers; the CPSR lives as separate flag
// bytes, rebuilt into a word only when it is read or the mode changes.

#include <array>
#include <bit>
#include <cstring>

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

    // Exception vectors.
    static constexpr u32 kVectorUndefined = 0x04;
    static constexpr u32 kVectorSwi = 0x08;
    static constexpr u32 kVectorFiq = 0x1C;

    // Bit 23 of an address selects the chip registers; below it, sound RAM
    // repeats every 2 MiB.
    static constexpr u32 kRegisterSpace = 0x00800000;
    static constexpr u32 kRegisterMask = 0x7FFF;
    static constexpr u32 kRamMask = 0x1FFFFF;

    // Cycles of every instruction before its own extra: the fetch and a
    // failed condition cost this much.
    static constexpr int kBaseCycles = 6;

    // r13, r14 and the SPSR of one banked mode.
    struct Bank {
        u32 r13 = 0;
        u32 r14 = 0;
        u32 spsr = 0;
    };

    using Handler = void (*)(Arm7&, u32 word);

    u64 instructions = 0;
    u64 fiqs = 0;
    u64 swis = 0;
    u64 undefineds = 0;
    std::array<u64, 8> fiqs_by_level{};  // FIQ entries by latched level
    ArmBus& bus;
    std::array<u32, 16> r{};  // the current mode's registers; r15 = instruction + 8
    u32 cpsr = 0;             // the CPSR word as last stored; current_cpsr() rebuilds it
    u32 spsr = 0;             // the SPSR of the current mode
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
    // One slice of the given number of cycles; cycles an instruction ran
    // past the end of a slice are paid off from the next one.
    void run(int cycles);
    // One instruction at pc. r15 must already hold pc + 8 (run sets it).
    void step();

    // The chip's ARM-side controller changed: active is SCIEB AND SCIPD, level
    // the level of its lowest source. A latched interrupt stays latched.
    void interrupt_change(u32 active, u32 level);
    // The ARM acknowledged (bit 0 written at 0x2D04): the latch takes the
    // pending source, if any is still active.
    void accept_interrupt();
    // fiq_take from the latch and the F mask.
    void update_intc();

    // Exception entries.
    void fiq();
    void swi();
    void undefined();
    // Leaves the current mode and enters another, exchanging the banked
    // registers. Entering (an exception) keeps the flags; otherwise the
    // flags and masks come from the SPSR of the mode that was left. An
    // undefined mode value stops the core.
    void switch_mode(u32 new_mode, bool entering);

    // cpsr rebuilt from the flag bytes and the mode.
    void update_cpsr();
    // update_cpsr, then the word.
    u32 current_cpsr();
    // The flag bytes from the cpsr word (the mode is switch_mode's).
    void update_flags();

    // The word of sound RAM an instruction fetch at address reads.
    u32 fetch(u32 address) {
        u32 w;
        std::memcpy(&w, ram() + (address & kRamMask & ~3u), 4);
        return w;
    }

    // Data accesses. Bit 23 set: the chip registers, offset = address AND
    // 0x7FFF, the result cut to the access width. Otherwise sound RAM. A word
    // read from an address with low bits k is the aligned word rotated right
    // by 8 k bits; a word write stores the aligned word. There is no 16-bit
    // write.
    template <typename T>
    T read(u32 address) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
        if ((address & kRegisterSpace) != 0) [[unlikely]] {
            const u32 value = bus.arm_reg_read(address & kRegisterMask, sizeof(T));
            if constexpr (sizeof(T) == 4) return std::rotr(value, static_cast<int>((address & 3) * 8));
            return static_cast<T>(value);
        }
        if constexpr (sizeof(T) == 1) {
            return ram()[address & kRamMask];
        } else if constexpr (sizeof(T) == 2) {
            u16 h;
            std::memcpy(&h, ram() + (address & kRamMask & ~1u), 2);
            return h;
        } else {
            u32 w;
            std::memcpy(&w, ram() + (address & kRamMask & ~3u), 4);
            return std::rotr(w, static_cast<int>((address & 3) * 8));
        }
    }

    template <typename T>
    void write(u32 address, T value) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 4, "the core has no 16-bit write");
        if ((address & kRegisterSpace) != 0) [[unlikely]] {
            bus.arm_reg_write(address & kRegisterMask, value, sizeof(T));
            return;
        }
        if constexpr (sizeof(T) == 1) {
            ram()[address & kRamMask] = value;
        } else {
            std::memcpy(ram() + (address & kRamMask & ~3u), &value, 4);
        }
    }

    // The handler table, indexed by instruction bits 27-20 and 7-4.
    static const std::array<Handler, 4096> kHandlers;

private:
    // The bus's sound RAM, asked for once per slice (and per lone step): the
    // bus may hand it over only once it is fully built.
    u8* ram_ = nullptr;
    u8* ram() {
        if (ram_ == nullptr) [[unlikely]] ram_ = bus.aram();
        return ram_;
    }

    void step_in_slice();
    void trace(u32 address);
};

}  // namespace orvik::aica

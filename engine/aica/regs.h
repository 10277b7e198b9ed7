#pragma once
// The sound chip's register block as constants. Offsets are the address with
// its top 17 bits cleared; both the SH-4 and the ARM7 see the same layout.
// Every register is 16 bits, little-endian, at an even offset; most sit in
// 32-bit slots whose upper halfword carries nothing.

#include "base/types.h"

namespace orvik::aica {

// Where the SH-4 sees the block (29-bit addresses, end exclusive).
inline constexpr u32 kAicaBase = 0x00700000;
inline constexpr u32 kAicaEnd = 0x00708000;

inline constexpr u32 kRegsSize = 0x8000;
inline constexpr u32 kRegMask = 0x7FFF;
inline constexpr u32 kSlotMask = 0x7FFC;  // the 32-bit slot of an offset
inline constexpr u32 kHalfMask = 0x7FFE;  // the 16-bit register of an offset

// 64 channels of 0x80 bytes.
inline constexpr u32 kChannels = 64;
inline constexpr u32 kChannelStride = 0x80;
inline constexpr u32 kChannelRegsEnd = 0x2000;
inline constexpr u32 kChannelRegMask = 0x7F;

// Common registers.
inline constexpr u32 kEffectOutputs = 0x2000;  // EFSDL bits 8-11, EFPAN bits 0-4, 16 slots
inline constexpr u32 kMasterVolume = 0x2800;   // MVOL bits 0-3, DAC18B bit 8, MONO bit 15
inline constexpr u32 kRingBuffer = 0x2804;     // RBP bits 0-9, RBL bits 13-14
inline constexpr u32 kMidiStatus = 0x2808;
inline constexpr u32 kMonitorSelect = 0x280C;  // MSLC bits 8-13: the channel the status shows
inline constexpr u32 kEnvelopeStatus = 0x2810; // LP bit 15, SGC bits 13-14, EG bits 0-12
inline constexpr u32 kPlayPosition = 0x2814;   // CA
inline constexpr u32 kStatusEnd = 0x2818;
inline constexpr u32 kDmaControl = 0x288C;
inline constexpr u32 kTimerA = 0x2890;  // TIMA, TIMB, TIMC 4 bytes apart:
inline constexpr u32 kTimerB = 0x2894;  // count bits 0-7, prescaler bits 8-10
inline constexpr u32 kTimerC = 0x2898;
inline constexpr u32 kScieb = 0x289C;  // interrupts toward the ARM7: enable,
inline constexpr u32 kScipd = 0x28A0;  // pending,
inline constexpr u32 kScire = 0x28A4;  // reset (write-only),
inline constexpr u32 kScilv0 = 0x28A8; // and three level bit planes
inline constexpr u32 kScilv1 = 0x28AC;
inline constexpr u32 kScilv2 = 0x28B0;
inline constexpr u32 kMcieb = 0x28B4;  // interrupts toward the SH-4: enable,
inline constexpr u32 kMcipd = 0x28B8;  // pending,
inline constexpr u32 kMcire = 0x28BC;  // reset (write-only)
inline constexpr u32 kArmReset = 0x2C00;  // ARMRST bit 0: 1 holds the ARM7
inline constexpr u32 kArmIntLevel = 0x2D00;  // ARM side only: the latched level
inline constexpr u32 kArmIntAck = 0x2D04;    // ARM side only: bit 0 acknowledges
inline constexpr u32 kCommonEnd = 0x3000;

// Effect DSP: program memories, then the work registers it runs on.
inline constexpr u32 kDspCoef = 0x3000;     // 128 coefficients
inline constexpr u32 kDspMadrs = 0x3200;    // 64 address offsets
inline constexpr u32 kDspMpro = 0x3400;     // 128 steps of four words
inline constexpr u32 kDspMproEnd = 0x3C00;
inline constexpr u32 kDspTemp = 0x4000;     // work registers, two halves per entry, 8 bytes apart
inline constexpr u32 kDspMems = 0x4400;
inline constexpr u32 kDspMixs = 0x4500;
inline constexpr u32 kDspWorkEnd = 0x4580;
inline constexpr u32 kDspEfreg = 0x4580;    // 16 effect outputs
inline constexpr u32 kDspExts0 = 0x45C0;    // external inputs
inline constexpr u32 kDspExts1 = 0x45C4;

// Interrupt source bits, the same in both controllers.
inline constexpr u16 kIntSoftware = 1u << 5;   // a write of SCIPD/MCIPD with bit 5
inline constexpr u16 kIntTimerA = 1u << 6;     // timer overflows: A, B, C
inline constexpr u16 kIntSample = 1u << 10;    // one sample period passed
inline constexpr u16 kIntSourceMask = 0x07FF;  // bits 0-10 are sources
inline constexpr u16 kIntKeepMask = 0xF800;    // a reset never clears bits 11-15
inline constexpr u32 kLevelSourceCap = 7;      // sources 7-10 share bit 7 of the level planes

inline constexpr u32 kTimers = 3;
inline constexpr u32 kTimerPrescalerShift = 8;
inline constexpr u32 kTimerPrescalerMask = 7;

// One output sample every 4535 SH-4 cycles (200 MHz / 4535, about 44101 Hz);
// the ARM7 gets 512 cycles of it.
inline constexpr u64 kSampleCycles = 4535;
inline constexpr int kArmCyclesPerSample = 512;

}  // namespace orvik::aica

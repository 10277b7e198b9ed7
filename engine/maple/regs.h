#pragma once
// The Maple bus's register window in the Holly register area, and the bit
// fields of its DMA descriptors and frames in guest memory.

#include "base/types.h"

namespace orvik::maple {

// The window the run driver maps: 0x005F6C00 up to 0x005F6D00.
inline constexpr u32 kRegBase = 0x005F6C00;
inline constexpr u32 kRegEnd = 0x005F6D00;

inline constexpr u32 kMdstar = 0x005F6C04;  // descriptor list start
inline constexpr u32 kMdtsel = 0x005F6C10;  // trigger: 0 register, 1 vertical blank
inline constexpr u32 kMden = 0x005F6C14;    // DMA enable
inline constexpr u32 kMdst = 0x005F6C18;    // DMA start / in flight
inline constexpr u32 kMsys = 0x005F6C80;    // system control
inline constexpr u32 kMshtcl = 0x005F6C88;  // bit 0 clears the vblank latch
inline constexpr u32 kMdapro = 0x005F6C8C;  // address protection
inline constexpr u32 kMmsel = 0x005F6CE8;   // 0: frames travel byte-swapped

inline constexpr u32 kMdstarMask = 0x1FFFFFE0;  // 32-byte aligned, 29-bit
inline constexpr u32 kMdaproKey = 0x6155;       // top half that unlocks a write
inline constexpr u32 kMdaproMask = 0x7F7F;
inline constexpr u32 kMsysVblankOnce = 1u << 12;  // one vblank start until MSHTCL

inline constexpr u32 kMsysReset = 0x3A980000;
inline constexpr u32 kMdaproReset = 0x00007F00;
inline constexpr u32 kMmselReset = 1;

// Descriptor instruction word.
inline constexpr u32 kInsnLengthMask = 0xFF;  // data words after the header
inline constexpr u32 kInsnPatternShift = 8;
inline constexpr u32 kInsnPatternMask = 7;
inline constexpr u32 kInsnPortShift = 16;
inline constexpr u32 kInsnLast = 1u << 31;
inline constexpr u32 kReplyAddressMask = 0x1FFFFFE0;

// Recipient byte: bit 5 the main device, bits 0-4 expansion slots 0-4.
inline constexpr u8 kMainDevice = 0x20;
inline constexpr u32 kSlots = 5;
inline constexpr u32 kPorts = 4;

// What an empty port answers in place of a reply frame.
inline constexpr u32 kNoDevice = 0xFFFFFFFF;

// A list without its end flag stops here.
inline constexpr u32 kMaxDescriptors = 1024;

// Wire time: commands at 2 Mbit/s, replies at 740 kbit/s, on a 200 MHz clock.
inline constexpr u64 kCpuHz = 200000000;
inline constexpr u64 kSendBitsPerSecond = 2000000;
inline constexpr u64 kReplyBitsPerSecond = 740000;

}  // namespace orvik::maple

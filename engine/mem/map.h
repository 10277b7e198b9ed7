#pragma once
// The console's address map as constants: every base, size and mask that the
// memory map decodes, so no magic address appears twice.
//
// Below the P4 area (0xE0000000) the top three bits only pick a segment
// (P0-P3 and their caching modes) and the 29-bit physical address decides;
// bits 26-28 of it are the area. The P4 area is decoded with all 32 bits.

#include "base/types.h"

namespace orvik::mem {

// Buffer sizes.
inline constexpr u32 kRamSize = 0x1000000;    // main RAM, 16 MiB
inline constexpr u32 kVramSize = 0x800000;    // video memory, 8 MiB
inline constexpr u32 kAramSize = 0x200000;    // sound RAM, 2 MiB
inline constexpr u32 kBiosSize = 0x200000;    // boot ROM area, 2 MiB
inline constexpr u32 kFlashSize = 0x20000;    // flash, 128 KiB
inline constexpr u32 kOcramSize = 0x2000;     // on-chip RAM, two 4 KiB halves
inline constexpr u32 kOcramHalf = 0x1000;

// Video memory is tracked in 4 KiB pages.
inline constexpr u32 kVramPageShift = 12;
inline constexpr u32 kVramPages = kVramSize >> kVramPageShift;  // 2048

inline constexpr u32 kPhysMask = 0x1FFFFFFF;  // the 29-bit physical address

inline constexpr u32 area_of(u32 addr) { return (addr >> 26) & 7; }
inline constexpr bool in_p4(u32 addr) { return (addr >> 29) >= 7; }

// On-chip RAM: 0x7C000000-0x7FFFFFFF, reachable only with those exact top
// bits (not through P1-P3). Bit 13 selects the 4 KiB half; bit 12 is ignored.
inline constexpr bool in_ocram(u32 addr) { return (addr >> 26) == 0x1F; }
inline constexpr u32 ocram_offset(u32 addr) { return (addr & 0xFFF) + ((addr >> 1) & 0x1000); }

// Area 1: video memory, the 64-bit path with bit 24 clear, the 32-bit path with it set.
inline constexpr u32 kVramMask = 0x7FFFFF;
inline constexpr bool vram_32bit_path(u32 addr) { return (addr & 0x01000000) != 0; }

// The 32-bit video path as a whole address test. A 64-bit access there is two
// 32-bit accesses: the two words of one 8-byte step lie 4 MiB apart in the
// 64-bit layout.
inline constexpr bool in_vram32(u32 addr) {
    return !in_p4(addr) && !in_ocram(addr) && area_of(addr) == 1 && vram_32bit_path(addr);
}

// Area 0: boot ROM area, flash and sound RAM.
inline constexpr u32 kArea0Mask = 0x3FFFFFF;
inline constexpr u32 kFlashBase = 0x200000;
inline constexpr u32 kFlashEnd = 0x400000;
inline constexpr u32 kFlashMask = 0x1FFFF;
inline constexpr u32 kAramSelectMask = 0x3800000;  // offsets 0x800000-0xFFFFFF
inline constexpr u32 kAramSelect = 0x800000;
inline constexpr u32 kAramMask = 0x1FFFFF;

// Store queues: 0xE0000000-0xE3FFFFFF, the 64 bytes of the two queues
// repeated; queue q is words 8q to 8q+7.
inline constexpr u32 kSqTop = 0x38;  // addr >> 26
inline constexpr bool in_sq_area(u32 addr) { return (addr >> 26) == kSqTop; }
inline constexpr u32 kSqBytes = 64;
inline constexpr u32 kSqTargetMask = 0x03FFFFE0;  // bits 5-25 of a flush target

// CCN registers at 0xFF000000-0xFF00003F, served by the map itself for 32-bit accesses.
inline constexpr u32 kCcnTop = 0x3FC0000;  // addr >> 6
inline constexpr u32 kTra = 0xFF000020;
inline constexpr u32 kExpevt = 0xFF000024;
inline constexpr u32 kIntevt = 0xFF000028;
inline constexpr u32 kQacr0 = 0xFF000038;
inline constexpr u32 kQacr1 = 0xFF00003C;
inline constexpr u32 kTraMask = 0x3FC;
inline constexpr u32 kEventMask = 0xFFF;
inline constexpr u32 kQacrMask = 0x1C;  // QACR bits 2-4 give the target's area

}  // namespace orvik::mem

#pragma once
// One voice's 128-byte register block: byte offsets of its 16-bit registers
// and the fields they carry (shift and mask of each, after the register is
// read as 16 bits).

#include "base/types.h"

namespace orvik::aica::ch {

struct Field {
    u32 shift;
    u32 mask;
    constexpr u32 of(u16 reg) const { return (reg >> shift) & mask; }
};

// 0x00: key and source.
inline constexpr u32 kPlayControl = 0x00;
inline constexpr u16 kKyonex = 1u << 15;  // key-on execute: applies every voice's KYONB
inline constexpr u16 kKyonb = 1u << 14;
inline constexpr Field kSsctl{10, 1};  // 1: noise instead of sound RAM
inline constexpr Field kLpctl{9, 1};   // loop
inline constexpr Field kPcms{7, 3};    // 0 16-bit, 1 8-bit, 2 ADPCM, 3 ADPCM stream
inline constexpr Field kSaHigh{0, 0x7F};  // start address bits 22-16

inline constexpr u32 kSaLow = 0x04;  // start address bits 15-0
inline constexpr u32 kLsa = 0x08;    // loop start, samples
inline constexpr u32 kLea = 0x0C;    // loop end, samples

inline constexpr u32 kEnvelope1 = 0x10;
inline constexpr Field kD2r{11, 0x1F};
inline constexpr Field kD1r{6, 0x1F};
inline constexpr Field kAr{0, 0x1F};

inline constexpr u32 kEnvelope2 = 0x14;
inline constexpr Field kLpslnk{14, 1};  // the attack holds until the loop start
inline constexpr Field kKrs{10, 0xF};   // key scaling; 15 is off
inline constexpr Field kDl{5, 0x1F};
inline constexpr Field kRr{0, 0x1F};

inline constexpr u32 kPitch = 0x18;
inline constexpr Field kOct{11, 0xF};  // signed, -8 to 7
inline constexpr Field kFns{0, 0x7FF};

inline constexpr u32 kLfoControl = 0x1C;
inline constexpr Field kLfore{15, 1};  // resets the phase when written
inline constexpr Field kLfof{10, 0x1F};
inline constexpr Field kPlfows{8, 3};
inline constexpr Field kPlfos{5, 7};
inline constexpr Field kAlfows{3, 3};
inline constexpr Field kAlfos{0, 7};

inline constexpr u32 kDspSend = 0x20;
inline constexpr Field kImxl{4, 0xF};
inline constexpr Field kIsel{0, 0xF};

inline constexpr u32 kDirect = 0x24;
inline constexpr Field kDisdl{8, 0xF};
inline constexpr Field kDipan{0, 0x1F};  // bit 4 chooses the side the low bits attenuate

inline constexpr u32 kLevel = 0x28;
inline constexpr Field kTl{8, 0xFF};
inline constexpr Field kVoff{6, 1};   // TL, the envelope and the level LFO off
inline constexpr Field kLpoff{5, 1};  // filter off
inline constexpr Field kQ{0, 0x1F};

inline constexpr u32 kFlv0 = 0x2C;  // FLV0 to FLV4, 4 bytes apart, 13 bits each
inline constexpr u32 kFlvCount = 5;
inline constexpr u32 kFlvMask = 0x1FFF;

inline constexpr u32 kFilterEnvelope1 = 0x40;
inline constexpr Field kFar{8, 0x1F};
inline constexpr Field kFd1r{0, 0x1F};
inline constexpr u32 kFilterEnvelope2 = 0x44;
inline constexpr Field kFd2r{8, 0x1F};
inline constexpr Field kFrr{0, 0x1F};

}  // namespace orvik::aica::ch

#pragma once
// The effect DSP's constants: the fields of a program step's four words,
// the flags a decoded step keeps, and the 16-bit float format in which the
// DSP reads and writes its delay ring in sound RAM.

#include <algorithm>
#include <array>

#include "base/types.h"

namespace orvik::aica::dsp {

inline constexpr u32 kSteps = 128;
inline constexpr u32 kTempMask = 0x7F;  // TEMP is a 128-entry ring
inline constexpr u32 kStepBytes = 16;   // four words, one per 32-bit slot

// Flags of a decoded step.
inline constexpr u16 kZeroStep = 1u << 0;  // all four words 0
inline constexpr u16 kTwt = 1u << 1;
inline constexpr u16 kXsel = 1u << 2;
inline constexpr u16 kIwt = 1u << 3;
inline constexpr u16 kEwt = 1u << 4;
inline constexpr u16 kAdrl = 1u << 5;
inline constexpr u16 kFrcl = 1u << 6;
inline constexpr u16 kYrl = 1u << 7;
inline constexpr u16 kNegb = 1u << 8;
inline constexpr u16 kZero = 1u << 9;
inline constexpr u16 kBsel = 1u << 10;
inline constexpr u16 kMwt = 1u << 11;
inline constexpr u16 kMrd = 1u << 12;
inline constexpr u16 kTable = 1u << 13;
inline constexpr u16 kAdreb = 1u << 14;
inline constexpr u16 kNxadr = 1u << 15;

// Input selector ranges: MEMS 0-31, MIXS 32-47, EXTS 48-49, nothing above.
inline constexpr u32 kIraMixs = 32;
inline constexpr u32 kIraExts = 48;
inline constexpr u32 kIraNone = 50;

// The 24-bit data range that SHIFT 0 and 1 clamp to.
inline constexpr s32 kDataMin = -0x800000;
inline constexpr s32 kDataMax = 0x7FFFFF;

// A ring word to a 24-bit value: sign bit 15, exponent bits 14-11, mantissa
// bits 10-0. Below exponent 12 the mantissa carries a hidden bit, the
// inverse of the sign, above its top; exponents 12 to 15 have none and all
// shift by 11.
//
// The word is built as the sign twice (bits 31 and 30) over the mantissa
// (bits 29-19), then shifted down by 8 and by the exponent. kExponentForms
// holds per exponent the hidden bit to toggle (bit 30) and the whole shift
// (bits 0-4, below what the shift drops).
inline constexpr std::array<u32, 16> kExponentForms = [] {
    std::array<u32, 16> t{};
    for (u32 e = 0; e < 16; ++e) t[e] = (e <= 11 ? 1u << 30 : 0) | (8 + std::min<u32>(e, 11));
    return t;
}();

constexpr s32 float_to_int(u16 h) {
    const u32 sign = static_cast<u32>(static_cast<s32>(static_cast<s16>(h))) & 0xC0000000u;
    const u32 form = kExponentForms[(h >> 11) & 0xF];
    const u32 w = (sign | ((h & 0x7FFu) << 19)) ^ form;
    return static_cast<s32>(w) >> (form & 31);
}

// A 24-bit value (the bits above 23 are ignored) to a ring word: the
// exponent counts the bits below the sign that repeat it, at most 12;
// exponent 12 stands for values whose top twelve bits all equal the sign.
constexpr u16 int_to_float(s32 value) {
    const u32 x = static_cast<u32>(value);
    // Bit 31 - k of t is set where bits 23 - k and 22 - k of x differ; the
    // exponent is the count of clear bits above the first set one, and bit
    // 19 (k = 12) is forced so that the count stops at 12.
    const u32 t = ((x << 8) ^ (x << 9)) | (1u << 19);
    const u32 e = static_cast<u32>(__builtin_clz(t));
    const u32 m = ((x << std::min<u32>(e, 11)) >> 11) & 0x7FF;
    return static_cast<u16>(((x >> 8) & 0x8000) | (e << 11) | m);
}

}  // namespace orvik::aica::dsp

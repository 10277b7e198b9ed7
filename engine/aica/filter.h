#pragma once
// The voice's resonant low-pass filter: a two-pole recurrence whose
// coefficients come from the filter envelope's level (a 4-bit exponent and
// a 9-bit mantissa) and the resonance Q, worked on 64 bits. Inline: it runs
// for every filtered voice in every sample.

#include <algorithm>

#include "aica/mixer.h"

namespace orvik::aica {

namespace filter {
inline constexpr s64 kOne = s64{1} << 30;
inline constexpr s32 kOutMin = -0x80000;  // the voice's 20-bit scale
inline constexpr s32 kOutMax = 0x7FFFF;
}  // namespace filter

// The coefficients of the current level and resonance: from the level's
// exponent e and mantissa c, d and g, then k1 = 2^31 - d - g, k2 = g - 2^30.
// Kept while the level's whole part stands still.
inline void Mixer::Channel::filter_coefficients() {
    const u32 x = feg_value;
    const s64 c = (x >> 16) & 0x1FF;
    const u32 e = (x >> 25) & 0xF;
    const s64 m = 0x200 | c;
    const s64 d = ((m << (2 * e)) * ((c + 511) >> 3)) >> 17;
    s64 g = m << (e + 5);
    g += (g * q_factor) / 4096;
    flt_coefs.level = x;
    flt_coefs.d = d;
    flt_coefs.k1 = 2 * filter::kOne - d - g;
    flt_coefs.k2 = g - filter::kOne;
    flt_coefs.residual = e != 0;
}

// y = (k1 y1 + k2 y2 + d v) / 2^30: at a steady input y1 = y2 = y, so
// y (2^30 - k1 - k2) = y d = d v, and a constant passes at unity gain. The
// bits the shift drops are fed back into the next sample (above the lowest
// octave of the level), so the rounding error does not pile up into an
// offset.
inline s32 Mixer::Channel::filter(s32 v) {
    // The coefficients follow the level's 13 top bits, not its fraction: a
    // moving filter envelope changes them every few samples, not every one.
    if (((feg_value ^ flt_coefs.level) >> 16) != 0) filter_coefficients();
    const FilterCoefs& k = flt_coefs;
    const s64 r = k.residual ? flt_residual : 0;
    const s64 acc = k.k1 * flt_y1 + k.k2 * flt_y2 + k.d * v - r;
    flt_residual = -static_cast<s32>(acc & (filter::kOne - 1));
    flt_y2 = flt_y1;
    const s32 y = static_cast<s32>(std::clamp<s64>(acc >> 30, filter::kOutMin, filter::kOutMax));
    flt_y1 = y;
    return y;
}

}  // namespace orvik::aica

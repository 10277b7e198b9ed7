// The voice's resonant low-pass filter: a two-pole recurrence whose
// coefficients come from the filter envelope's level (a 4-bit exponent and
// a 9-bit mantissa) and the resonance Q, worked on 64 bits.

#include <algorithm>

#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace {

constexpr u32 kFlvOpen = 0x1FF8;  // bits 3-12 set: the filter is fully open
constexpr s64 kOne = s64{1} << 30;
constexpr s32 kOutMin = -0x80000;  // the voice's 20-bit scale
constexpr s32 kOutMax = 0x7FFFF;

}  // namespace

// The filter is bypassed when LPOFF is set, or when every level is fully
// open with neutral resonance; then nothing else is recomputed.
void Mixer::Channel::update_feg() {
    const u16 level = reg(ch::kLevel);
    if (ch::kLpoff.of(level) != 0) {
        filter_on = 0;
        return;
    }
    const u32 q = ch::kQ.of(level);
    bool open = true;
    for (u32 i = 0; i < ch::kFlvCount; ++i) {
        if ((reg(ch::kFlv0 + 4 * i) & kFlvOpen) != kFlvOpen) open = false;
    }
    if (open && q == kNeutralQ) {
        filter_on = 0;
        return;
    }
    filter_on = 1;
    q_factor = kQTable[q];
    const u16 f1 = reg(ch::kFilterEnvelope1);
    const u16 f2 = reg(ch::kFilterEnvelope2);
    far_inc = kAegDsrSps[ks(ch::kFar.of(f1))];
    fd1r_inc = kAegDsrSps[ks(ch::kFd1r.of(f1))];
    fd2r_inc = kAegDsrSps[ks(ch::kFd2r.of(f2))];
    frr_inc = kAegDsrSps[ks(ch::kFrr.of(f2))];
}

// y = (k1 y1 + k2 y2 + d v) / 2^30 with k1 = 2^31 - d - g, k2 = g - 2^30:
// at a steady input y1 = y2 = y, so y (2^30 - k1 - k2) = y d = d v, and a
// constant passes at unity gain. The bits the shift drops are fed back into
// the next sample (above the lowest octave of the level), so the rounding
// error does not pile up into an offset.
s32 Mixer::Channel::filter(s32 v) {
    const u32 x = feg_value;
    const s64 c = (x >> 16) & 0x1FF;
    const u32 e = (x >> 25) & 0xF;
    const s64 m = 0x200 | c;
    const s64 d = ((m << (2 * e)) * ((c + 511) >> 3)) >> 17;
    s64 g = m << (e + 5);
    g += (g * q_factor) / 4096;
    const s64 k1 = 2 * kOne - d - g;
    const s64 k2 = g - kOne;
    const s64 r = e != 0 ? flt_residual : 0;
    const s64 acc = k1 * flt_y1 + k2 * flt_y2 + d * v - r;
    flt_residual = -static_cast<s32>(acc & (kOne - 1));
    flt_y2 = flt_y1;
    const s32 y = static_cast<s32>(std::clamp<s64>(acc >> 30, kOutMin, kOutMax));
    flt_y1 = y;
    return y;
}

}  // namespace orvik::aica

#pragma once
// The chip's 4-bit ADPCM: each nibble moves the predictor by a difference
// scaled from the current step (bit 3 the sign, bits 0-2 the size) and then
// scales the step. Two nibbles per byte, the low nibble first. The looped
// kind keeps the decoder state at the loop start from the first pass and
// restores it at every return, so each pass decodes the same samples.
// Inline: a playing ADPCM voice decodes in every sample.

#include <algorithm>
#include <array>
#include <cstring>

#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace adpcm {

inline constexpr u32 kAramWrap = 0x1FFFFF;

// What a nibble does, by the whole nibble: one multiplier that gives both
// products of the step at once (the difference's scale in the low 32 bits,
// the step's factor in the high 32; step * 15 and step * 614 stay well
// inside their halves), and the difference's sign (bit 3) as a mask.
inline constexpr std::array<u64, 16> kNibbleFactors = [] {
    std::array<u64, 16> t{};
    for (u32 n = 0; n < 16; ++n) t[n] = (u64{kAdpcmQs[n & 7]} << 32) | kAdpcmScale[n & 7];
    return t;
}();

inline constexpr std::array<u32, 16> kNibbleSigns = [] {
    std::array<u32, 16> t{};
    for (u32 n = 0; n < 16; ++n) t[n] = (n & 8) != 0 ? ~0u : 0u;
    return t;
}();

// The predictor after one nibble, from the step's two products. The
// difference is clamped to 0x7FFF before it is applied, the sum to the
// 16-bit range after. Every clamp is a select: on real audio each goes
// either way from one nibble to the next.
[[gnu::always_inline]] inline s32 predict_from(s32 x, u64 products, u32 nibble) {
    const u32 diff = std::min(static_cast<u32>(products) >> 3, kAdpcmDiffMax);
    const u32 sign = kNibbleSigns[nibble];
    const s32 sum = x + static_cast<s32>((diff ^ sign) - sign);
    return std::min(std::max(sum, -32768), 32767);
}

// The step after one nibble: its factor's product over 256, clamped.
[[gnu::always_inline]] inline u32 next_step_from(u64 products) {
    return std::min(std::max(static_cast<u32>(products >> 40), kAdpcmStepMin), kAdpcmStepMax);
}

[[gnu::always_inline]] inline s32 predict(s32 x, u32 q, u32 nibble) {
    return predict_from(x, q * kNibbleFactors[nibble], nibble);
}

[[gnu::always_inline]] inline u32 next_step(u32 q, u32 nibble) { return next_step_from(q * kNibbleFactors[nibble]); }

// One nibble committed: the predictor, then the step.
[[gnu::always_inline]] inline void advance(s32& x, u32& q, u32 nibble) {
    const u64 products = q * kNibbleFactors[nibble];
    x = predict_from(x, products, nibble);
    q = next_step_from(products);
}

// The tables and limits of advance, for a run of nibbles: held in registers
// (the empty asm hides their values), where the compiler would otherwise
// load every table address and clamp limit again at every nibble.
struct RunLimits {
    const u64* factors = kNibbleFactors.data();
    u32 max = 32767;  // both the difference's limit and the predictor's
    s32 min = -32768;
    u32 step_min = kAdpcmStepMin;
    u32 step_max = kAdpcmStepMax;

    [[gnu::always_inline]] RunLimits() {
        asm("" : "+r"(factors), "+r"(max), "+r"(min), "+r"(step_min), "+r"(step_max));
    }
};

// The lowest nibble of a load committed, and shifted out.
[[gnu::always_inline]] inline void advance_next(s32& x, u32& q, u64& nibbles, const RunLimits& k) {
    const u32 nibble = static_cast<u32>(nibbles) & 0xF;
    nibbles >>= 4;
    const u64 products = q * k.factors[nibble];
    const u32 diff = std::min(static_cast<u32>(products) >> 3, k.max);
    const u32 sign = static_cast<u32>(static_cast<s32>(nibble << 28) >> 31);  // bit 3
    const s32 sum = x + static_cast<s32>((diff ^ sign) - sign);
    x = std::min(std::max(sum, k.min), static_cast<s32>(k.max));
    q = std::min(std::max(static_cast<u32>(products >> 40), k.step_min), k.step_max);
}

// The stream kind ends on a whole group of four nibbles.
constexpr u32 end_of(Mixer::PcmsType kind, u32 lea) {
    return kind == Mixer::PcmsType::AdpcmStream ? (lea + 3) & ~3u : lea;
}

}  // namespace adpcm

inline u32 Mixer::Channel::nibble_at(u32 position) const {
    const u8 byte = aram[(sa + position / 2) & adpcm::kAramWrap];
    return (position & 1) != 0 ? byte >> 4 : byte & 0xF;
}

template <Mixer::PcmsType Kind>
inline void Mixer::Channel::decode_nibble(u32 position) {
    s32 x = s0;
    u32 q = adpcm_step;
    if constexpr (Kind == PcmsType::Adpcm) {
        if (position == lsa) {
            if (loop_saved != 0) {
                x = loop_sample;
                q = loop_step;
            } else {
                loop_saved = 1;
                loop_step = q;
                loop_sample = x;
            }
        }
    }
    adpcm::advance(x, q, nibble_at(position));
    s0 = x;
    adpcm_step = q;
}

// The look-ahead into s1 leaves the committed step alone; across the loop
// end it starts from the state saved at the loop start.
template <Mixer::PcmsType Kind>
inline void Mixer::Channel::step_decode_sample(u32 position) {
    decode_nibble<Kind>(position);
    const u32 end = adpcm::end_of(Kind, lea);
    const u32 next = (position + 1 >= end && lsa < end) ? lsa : position + 1;
    s32 x = s0;
    u32 q = adpcm_step;
    if constexpr (Kind == PcmsType::Adpcm) {
        if (next == lsa && loop_saved != 0) {
            x = loop_sample;
            q = loop_step;
        }
    }
    s1 = adpcm::predict(x, q, nibble_at(next));
}

// The common step of a playing voice: a few whole samples and the
// look-ahead after them, none of them at the loop end or (looped kind) the
// loop start, so that the nibbles come out of one 8-byte load of sound RAM
// and decode straight on. False when the step is not of that kind (it is
// then stepped one sample at a time); up to 14 nibbles, the first at an odd
// position, and the look-ahead fit in the load.
template <Mixer::PcmsType Kind, bool Lpslnk>
[[gnu::always_inline]] inline bool Mixer::Channel::adpcm_run(u32 whole) {
    constexpr u32 kMaxRun = 14;
    constexpr u32 kLoad = 8;
    const u32 first = ca + 1;
    if (whole > kMaxRun || first + whole >= adpcm::end_of(Kind, lea)) return false;
    if constexpr (Kind == PcmsType::Adpcm) {
        if (lsa - first <= whole) return false;
    }
    const u32 at = (sa + first / 2) & adpcm::kAramWrap;
    if (at > adpcm::kAramWrap + 1 - kLoad) return false;
    u64 nibbles;
    std::memcpy(&nibbles, aram + at, kLoad);
    nibbles >>= 4 * (first & 1);
    s32 x = s0;
    u32 q = adpcm_step;
    const adpcm::RunLimits limits;
    // The first nibble is the one the last look-ahead decoded, mostly from
    // the same state: then its result is known.
    const u32 first_nibble = static_cast<u32>(nibbles) & 0xF;
    if (((static_cast<u32>(x) ^ ahead_from_sample) | (q ^ ahead_from_step) | (first_nibble ^ ahead_nibble)) == 0) {
        x = ahead_sample;
        q = ahead_step;
        nibbles >>= 4;
    } else {
        adpcm::advance_next(x, q, nibbles, limits);
    }
    // Straight-line code entered at the count rather than a loop: in a loop
    // the compiler turns the clamps' selects into branches, which random
    // nibbles mispredict.
    switch (whole - 1) {
    case 13: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 12: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 11: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 10: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 9: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 8: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 7: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 6: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 5: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 4: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 3: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 2: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    case 1: adpcm::advance_next(x, q, nibbles, limits); [[fallthrough]];
    default: break;
    }
    ca += whole;
    s0 = x;
    adpcm_step = q;
    if constexpr (Lpslnk) {
        if (aeg_state == kStateAttack && ca >= lsa) aeg_state = kStateDecay1;
    }
    const u32 nibble = static_cast<u32>(nibbles) & 0xF;
    ahead_from_sample = static_cast<u32>(x);
    ahead_from_step = q;
    ahead_nibble = nibble;
    adpcm::advance_next(x, q, nibbles, limits);
    s1 = x;
    ahead_sample = x;
    ahead_step = q;
    return true;
}

}  // namespace orvik::aica

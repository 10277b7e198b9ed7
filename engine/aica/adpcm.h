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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Left as constants, for code that runs out of registers.
    struct Constants {};
    explicit constexpr RunLimits(Constants) {}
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

// One nibble more for each of the lanes from `First` on, side by side.
template <u32 First>
[[gnu::always_inline]] inline void advance_lanes(std::array<s32, 4>& x, std::array<u32, 4>& q,
                                                 std::array<u64, 4>& n, const RunLimits& k) {
    for (u32 i = First; i < 4; ++i) advance_next(x[i], q[i], n[i], k);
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
// The common step of a playing voice: a few whole samples and the
// look-ahead after them, none of them at the loop end or (looped kind) the
// loop start, so that the nibbles come out of one 8-byte load of sound RAM
// and decode straight on. False when the step is not of that kind (it is
// then stepped one sample at a time); up to 14 nibbles, the first at an odd
// position, and the look-ahead fit in the load.
//
// Each nibble waits on the one before it, so a voice's run is one long
// chain of dependent steps. In the mixing pass (defer_adpcm) the rest of
// the run waits in adpcm_runs until every voice has had its sample, and
// the runs are then decoded two at a time, each pair's chains side by side
// (decode_adpcm_runs). Nothing reads s0, s1 or the step before that.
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
    ca += whole;
    if constexpr (Lpslnk) {
        if (aeg_state == kStateAttack && ca >= lsa) aeg_state = kStateDecay1;
    }
    s32 x = s0;
    u32 q = adpcm_step;
    // The first nibble is the one the last look-ahead decoded, mostly from
    // the same state: then its result is known.
    const u32 first_nibble = static_cast<u32>(nibbles) & 0xF;
    if (((static_cast<u32>(x) ^ ahead_from_sample) | (q ^ ahead_from_step) | (first_nibble ^ ahead_nibble)) == 0) {
        x = ahead_sample;
        q = ahead_step;
        nibbles >>= 4;
    } else {
        adpcm::advance_next(x, q, nibbles, adpcm::RunLimits{});
    }
    if (owner->defer_adpcm) {
        owner->adpcm_runs[owner->adpcm_run_count++] = {this, nibbles, x, q, whole - 1};
        return true;
    }
    finish_run(x, q, nibbles, whole - 1);
    return true;
}

// The rest of a run: `count` more nibbles committed, then the look-ahead.
// Straight-line code entered at the count rather than a loop: in a loop
// the compiler turns the clamps' selects into branches, which random
// nibbles mispredict.
[[gnu::noinline]] inline void Mixer::Channel::finish_run(s32 x, u32 q, u64 nibbles, u32 count) {
    const adpcm::RunLimits k;
    switch (count) {
    case 13: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 12: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 11: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 10: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 9: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 8: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 7: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 6: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 5: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 4: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 3: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 2: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    case 1: adpcm::advance_next(x, q, nibbles, k); [[fallthrough]];
    default: break;
    }
    commit_run(x, q, nibbles, k);
}

// A run's state committed and its look-ahead decoded from it.
[[gnu::always_inline]] inline void Mixer::Channel::commit_run(s32 x, u32 q, u64 nibbles,
                                                              const adpcm::RunLimits& k) {
    s0 = x;
    adpcm_step = q;
    ahead_from_sample = static_cast<u32>(x);
    ahead_from_step = q;
    ahead_nibble = static_cast<u32>(nibbles) & 0xF;
    adpcm::advance_next(x, q, nibbles, k);
    s1 = x;
    ahead_sample = x;
    ahead_step = q;
}

// Two runs side by side as far as both go (a the longer), then the rest of a.
inline void Mixer::decode_adpcm_pair(const AdpcmRun& a, const AdpcmRun& b) {
    const adpcm::RunLimits k;
    s32 xa = a.x, xb = b.x;
    u32 qa = a.q, qb = b.q;
    u64 na = a.nibbles, nb = b.nibbles;
    switch (b.count) {
    case 13: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 12: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 11: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 10: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 9: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 8: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 7: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 6: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 5: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 4: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 3: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 2: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    case 1: adpcm::advance_next(xa, qa, na, k); adpcm::advance_next(xb, qb, nb, k); [[fallthrough]];
    default: break;
    }
    if (a.count != b.count) {
        switch (a.count - b.count) {
        case 13: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 12: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 11: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 10: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 9: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 8: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 7: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 6: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 5: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 4: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 3: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 2: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        case 1: adpcm::advance_next(xa, qa, na, k); [[fallthrough]];
        default: break;
        }
    }
    a.channel->commit_run(xa, qa, na, k);
    b.channel->commit_run(xb, qb, nb, k);
}

// Four runs side by side (their counts ascending): all four as far as the
// shortest goes, then the other three, and so on.
inline void Mixer::decode_adpcm_quad(const AdpcmRun* const* r) {
    const adpcm::RunLimits k{adpcm::RunLimits::Constants{}};
    std::array<s32, 4> x;
    std::array<u32, 4> q;
    std::array<u64, 4> n;
    for (u32 i = 0; i < 4; ++i) {
        x[i] = r[i]->x;
        q[i] = r[i]->q;
        n[i] = r[i]->nibbles;
    }
    switch (r[0]->count) {
        case 13: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 12: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 11: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 10: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 9: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 8: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 7: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 6: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 5: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 4: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 3: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 2: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
        case 1: adpcm::advance_lanes<0>(x, q, n, k); [[fallthrough]];
    default: break;
    }
    if (r[1]->count != r[0]->count) {
        switch (r[1]->count - r[0]->count) {
        case 13: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 12: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 11: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 10: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 9: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 8: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 7: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 6: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 5: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 4: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 3: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 2: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        case 1: adpcm::advance_lanes<1>(x, q, n, k); [[fallthrough]];
        default: break;
        }
    }
    if (r[2]->count != r[1]->count) {
        switch (r[2]->count - r[1]->count) {
        case 13: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 12: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 11: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 10: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 9: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 8: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 7: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 6: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 5: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 4: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 3: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 2: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        case 1: adpcm::advance_lanes<2>(x, q, n, k); [[fallthrough]];
        default: break;
        }
    }
    if (r[3]->count != r[2]->count) {
        switch (r[3]->count - r[2]->count) {
        case 13: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 12: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 11: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 10: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 9: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 8: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 7: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 6: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 5: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 4: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 3: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 2: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        case 1: adpcm::advance_lanes<3>(x, q, n, k); [[fallthrough]];
        default: break;
        }
    }
    for (u32 i = 0; i < 4; ++i) r[i]->channel->commit_run(x[i], q[i], n[i], k);
}

#if defined(__SSE2__)
namespace adpcm {

// One nibble for eight runs at once, in the 16-bit lanes of SSE2, where the
// lanes of `active` are set. The predictor and the step fit 16 bits, and the
// products come out of their low and high halves: step * factor is below
// 2^24, step * scale below 2^19. The saturating add is the predictor's
// clamp; the unsigned saturating subtractions give the other minimums.
[[gnu::always_inline]] inline void step_eight(__m128i& x, __m128i& q, __m128i nibbles, __m128i active) {
    const __m128i magnitude = _mm_and_si128(nibbles, _mm_set1_epi16(7));
    const __m128i negative = _mm_cmpgt_epi16(nibbles, _mm_set1_epi16(7));
    const __m128i scale = _mm_or_si128(_mm_add_epi16(magnitude, magnitude), _mm_set1_epi16(1));
    // The factor: 230 below magnitude 4, then 307, 409, 512 and 614
    // (307 + 102 (m - 4), one more from magnitude 6 on).
    const __m128i big = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(3));
    const __m128i top = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(5));
    __m128i factor = _mm_add_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(magnitude, _mm_set1_epi16(4)), _mm_set1_epi16(102)), _mm_set1_epi16(307));
    factor = _mm_sub_epi16(factor, top);
    factor = _mm_or_si128(_mm_and_si128(big, factor), _mm_andnot_si128(big, _mm_set1_epi16(230)));
    __m128i step = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(q, factor), 8),
                                _mm_srli_epi16(_mm_mullo_epi16(q, factor), 8));
    step = _mm_sub_epi16(step, _mm_subs_epu16(step, _mm_set1_epi16(static_cast<s16>(kAdpcmStepMax))));
    step = _mm_max_epi16(step, _mm_set1_epi16(static_cast<s16>(kAdpcmStepMin)));
    __m128i diff = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(q, scale), 13),
                                _mm_srli_epi16(_mm_mullo_epi16(q, scale), 3));
    diff = _mm_sub_epi16(diff, _mm_subs_epu16(diff, _mm_set1_epi16(static_cast<s16>(kAdpcmDiffMax))));
    diff = _mm_sub_epi16(_mm_xor_si128(diff, negative), negative);
    const __m128i sum = _mm_adds_epi16(x, diff);
    x = _mm_or_si128(_mm_and_si128(active, sum), _mm_andnot_si128(active, x));
    q = _mm_or_si128(_mm_and_si128(active, step), _mm_andnot_si128(active, q));
}

}  // namespace adpcm

// Eight runs side by side (their counts ascending): every lane steps as
// long as the longest, each keeping only its own count of nibbles.
inline void Mixer::decode_adpcm_eight(const AdpcmRun* const* r) {
    alignas(16) std::array<std::array<u16, 8>, 4> words;  // the lanes' nibbles, 4 at a time
    alignas(16) std::array<u16, 8> x, q, count, ahead;
    for (u32 i = 0; i < 8; ++i) {
        const AdpcmRun& run = *r[i];
        x[i] = static_cast<u16>(run.x);
        q[i] = static_cast<u16>(run.q);
        count[i] = static_cast<u16>(run.count);
        ahead[i] = static_cast<u16>((run.nibbles >> (4 * run.count)) & 0xF);
        for (u32 w = 0; w < 4; ++w) words[w][i] = static_cast<u16>(run.nibbles >> (16 * w));
    }
    const auto load = [](const std::array<u16, 8>& a) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
    };
    __m128i vx = load(x);
    __m128i vq = load(q);
    const __m128i vcount = load(count);
    const __m128i mask = _mm_set1_epi16(0xF);
    const u32 longest = r[7]->count;
    __m128i index = _mm_setzero_si128();
    for (u32 i = 0; i < longest; ++i) {
        const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(4 * (i & 3)));
        const __m128i nibbles = _mm_and_si128(_mm_srl_epi16(load(words[i >> 2]), shift), mask);
        adpcm::step_eight(vx, vq, nibbles, _mm_cmpgt_epi16(vcount, index));
        index = _mm_add_epi16(index, _mm_set1_epi16(1));
    }
    alignas(16) std::array<u16, 8> x1, q1;
    _mm_store_si128(reinterpret_cast<__m128i*>(x.data()), vx);
    _mm_store_si128(reinterpret_cast<__m128i*>(q.data()), vq);
    adpcm::step_eight(vx, vq, load(ahead), _mm_set1_epi16(-1));
    _mm_store_si128(reinterpret_cast<__m128i*>(x1.data()), vx);
    _mm_store_si128(reinterpret_cast<__m128i*>(q1.data()), vq);
    for (u32 i = 0; i < 8; ++i) {
        Channel& ch = *r[i]->channel;
        const s32 committed = static_cast<s16>(x[i]);
        ch.s0 = committed;
        ch.adpcm_step = q[i];
        ch.ahead_from_sample = static_cast<u32>(committed);
        ch.ahead_from_step = q[i];
        ch.ahead_nibble = ahead[i];
        ch.s1 = static_cast<s16>(x1[i]);
        ch.ahead_sample = ch.s1;
        ch.ahead_step = q1[i];
    }
}
#endif

// The deferred runs, by their counts (a counting sort: runs of like length
// keep all their chains busy), eight at a time where SSE2 is there, then
// four, two and one.
inline void Mixer::decode_adpcm_runs() {
    const u32 n = adpcm_run_count;
    adpcm_run_count = 0;
    if (n == 0) return;
    std::array<u8, kMaxAdpcmCount + 2> start{};
    for (u32 i = 0; i < n; ++i) start[adpcm_runs[i].count + 1] += 1;
    for (u32 c = 1; c < start.size(); ++c) start[c] = static_cast<u8>(start[c] + start[c - 1]);
    std::array<const AdpcmRun*, kChannels> order;
    for (u32 i = 0; i < n; ++i) order[start[adpcm_runs[i].count]++] = &adpcm_runs[i];
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 7 < n; i += 8) decode_adpcm_eight(&order[i]);
#endif
    for (; i + 3 < n; i += 4) decode_adpcm_quad(&order[i]);
    if (i + 1 < n) {
        decode_adpcm_pair(*order[i + 1], *order[i]);
        i += 2;
    }
    if (i < n) order[i]->channel->finish_run(order[i]->x, order[i]->q, order[i]->nibbles, order[i]->count);
}

}  // namespace orvik::aica

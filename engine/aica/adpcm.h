#pragma once
// The chip's 4-bit ADPCM: each nibble moves the predictor by a difference
// scaled from the current step (bit 3 the sign, bits 0-2 the size) and then
// scales the step. Two nibbles per byte, the low nibble first. The looped
// kind keeps the decoder state at the loop start from the first pass and
// restores it at every return, so each pass decodes the same samples.
// Inline: a playing ADPCM voice decodes in every sample.

#include <algorithm>

#include "aica/mixer.h"

namespace orvik::aica {

namespace adpcm {

inline constexpr u32 kAramWrap = 0x1FFFFF;

// The predictor after one nibble. The difference is clamped to 0x7FFF before
// it is applied, the sum to the 16-bit range after.
inline s32 predict(s32 x, u32 q, u32 nibble) {
    const s32 diff = static_cast<s32>(std::min((q * kAdpcmScale[nibble & 7]) >> 3, kAdpcmDiffMax));
    x = (nibble & 8) != 0 ? x - diff : x + diff;
    return std::clamp(x, -32768, 32767);
}

inline u32 next_step(u32 q, u32 nibble) {
    return std::clamp((q * kAdpcmQs[nibble & 7]) >> 8, kAdpcmStepMin, kAdpcmStepMax);
}

// The stream kind ends on a whole group of four nibbles.
constexpr u32 end_of(Mixer::PcmsType kind, u32 lea) {
    return kind == Mixer::PcmsType::AdpcmStream ? (lea + 3) & ~3u : lea;
}

}  // namespace adpcm

inline u32 Mixer::Channel::nibble_at(u32 position) const {
    const u8 byte = owner->aram[(sa + position / 2) & adpcm::kAramWrap];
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
    const u32 nibble = nibble_at(position);
    s0 = adpcm::predict(x, q, nibble);
    adpcm_step = adpcm::next_step(q, nibble);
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

}  // namespace orvik::aica

#pragma once
// The voice's LFO: an 8-bit phase stepped every `period` samples, read
// through one waveform for the level (ALFO, an added attenuation) and one
// for the pitch (PLFO, a multiplier of the step). Inline: the phase moves
// for every voice in every sample.

#include "aica/mixer.h"

namespace orvik::aica {

namespace lfo_wave {

inline constexpr u32 kSaw = 0;
inline constexpr u32 kSquare = 1;
inline constexpr u32 kTriangle = 2;
inline constexpr u32 kNoise = 3;

constexpr u32 value(u32 wave, u32 c) {
    switch (wave) {
    case kSaw: return c;
    case kSquare: return c >= 128 ? 255 : 0;
    case kTriangle: return (((c & 0x7F) ^ (c >= 128 ? 0x7F : 0)) * 2) & 0xFF;
    default: return (c * 109 + 57) & 0xFF;
    }
}

}  // namespace lfo_wave

inline void Mixer::Channel::Lfo::recompute() {
    alfo = static_cast<u8>(lfo_wave::value(alfo_wave, counter) >> alfo_shift);
    plfo = plfo_row[lfo_wave::value(plfo_wave, counter)];
}

inline void Mixer::Channel::Lfo::step_lfo() {
    if (--countdown == 0) {
        counter = (counter + 1) & 0xFF;
        countdown = period;
        recompute();
    } else if (noise != 0) {
        // The noise wave is re-read every sample, not only on a phase step.
        recompute();
    }
}

}  // namespace orvik::aica

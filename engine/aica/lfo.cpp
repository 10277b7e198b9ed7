// The voice's LFO: an 8-bit phase stepped every `period` samples, read
// through one waveform for the level (ALFO, an added attenuation) and one
// for the pitch (PLFO, a multiplier of the step).

#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace {

constexpr u32 kWaveSaw = 0;
constexpr u32 kWaveSquare = 1;
constexpr u32 kWaveTriangle = 2;
constexpr u32 kWaveNoise = 3;

constexpr u32 wave_value(u32 wave, u32 c) {
    switch (wave) {
    case kWaveSaw: return c;
    case kWaveSquare: return c >= 128 ? 255 : 0;
    case kWaveTriangle: return (((c & 0x7F) ^ (c >= 128 ? 0x7F : 0)) * 2) & 0xFF;
    default: return (c * 109 + 57) & 0xFF;
    }
}

}  // namespace

void Mixer::Channel::Lfo::recompute() {
    alfo = static_cast<u8>(wave_value(alfo_wave, counter) >> alfo_shift);
    plfo = plfo_row[wave_value(plfo_wave, counter)];
}

void Mixer::Channel::Lfo::step_lfo() {
    if (--countdown == 0) {
        counter = (counter + 1) & 0xFF;
        countdown = period;
        recompute();
    } else if (alfo_wave == kWaveNoise || plfo_wave == kWaveNoise) {
        // The noise wave is re-read every sample, not only on a phase step.
        recompute();
    }
}

// keep_phase leaves the running phase and countdown alone (register writes
// always pass false).
void Mixer::Channel::update_lfo(bool keep_phase) {
    const u16 r = reg(ch::kLfoControl);
    lfo.alfo_wave = ch::kAlfows.of(r);
    lfo.plfo_wave = ch::kPlfows.of(r);
    if (lfo.alfo_wave == kWaveNoise && lfo.plfo_wave == kWaveNoise) {
        // Two noise waves step every sample whatever LFOF says.
        lfo.period = 1;
        lfo.countdown = 1;
    } else {
        // LFOF: bits 2-4 an octave, bits 0-1 four steps within it; 0 gives
        // 1020 samples per phase step, 31 gives 1.
        const u32 f = ch::kLfof.of(r);
        const u32 octave = f >> 2;
        lfo.period = ((4 - (f & 3)) << (7 - octave)) + 4 * (128u >> octave) - 4;
        if (!keep_phase) lfo.countdown = lfo.period;
    }
    lfo.alfo_shift = static_cast<u8>(8 - ch::kAlfos.of(r));
    lfo.plfo_row = kPlfoScales[ch::kPlfos.of(r)].data();
    if (ch::kLfore.of(r) != 0 && !keep_phase) {
        lfo.counter = 0;
        lfo.countdown = lfo.period;
    }
    lfo.recompute();
}

}  // namespace orvik::aica

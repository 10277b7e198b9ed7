// The voice's LFO settings from its register. The phase and the waveforms
// are in lfo.h.

#include "aica/channel_regs.h"
#include "aica/lfo.h"

namespace orvik::aica {

// keep_phase leaves the running phase and countdown alone (register writes
// always pass false).
void Mixer::Channel::update_lfo(bool keep_phase) {
    const u16 r = reg(ch::kLfoControl);
    lfo.alfo_wave = ch::kAlfows.of(r);
    lfo.plfo_wave = ch::kPlfows.of(r);
    lfo.noise = lfo.alfo_wave == lfo_wave::kNoise || lfo.plfo_wave == lfo_wave::kNoise ? 1 : 0;
    if (lfo.alfo_wave == lfo_wave::kNoise && lfo.plfo_wave == lfo_wave::kNoise) {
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

// One output sample of a voice: interpolation between its two samples, the
// filter, the three attenuations, then the envelopes, the position and the
// LFO move on for the next sample.

#include <algorithm>

#include "aica/adpcm.h"
#include "aica/channel_regs.h"
#include "aica/envelope.h"
#include "aica/filter.h"
#include "aica/lfo.h"
#include "aica/mixer.h"
#include "aica/regs.h"

namespace orvik::aica {

namespace {

constexpr u32 kMaxIndex = 255;

}  // namespace

// The body of step_channel for a playing voice, inlined into both callers.
[[gnu::always_inline]] inline void Mixer::Channel::voice_sample(int& left, int& right, int& dsp) {
    const s32 f = static_cast<s32>(fp);
    s32 v = (((1024 - f) * s0) >> 10) + ((f * s1) >> 10);
    v *= 16;  // the voice's 20-bit scale
    if (filter_on != 0) v = filter(v);

    // Envelope and level LFO attenuate everything the voice sends; with VOFF
    // only the direct and send levels remain.
    u32 a = 0;
    if (voff == 0) a = std::min(lfo.alfo + (aeg_level >> 18), kMaxIndex);
    const u32 room = kMaxIndex - a;
    const s64 sv = v;
    left = static_cast<int>((kTlLut[a + std::min(room, att_left)] * sv) >> 19);
    right = static_cast<int>((kTlLut[a + std::min(room, att_right)] * sv) >> 19);
    dsp = static_cast<int>((kTlLut[a + std::min(room, att_dsp)] * sv) >> 15);

    aeg_step();
    if (active == 0) return;
    if (filter_on != 0) feg_step();
    // The new position and samples are heard from the next output sample on.
    (this->*stream)();
    lfo.step_lfo();
}

void Mixer::Channel::step_channel(int& left, int& right, int& dsp) {
    if (active == 0) {
        left = right = dsp = 0;
        return;
    }
    voice_sample(left, right, dsp);
}

[[gnu::always_inline]] void Mixer::Channel::step_mix(int& left, int& right) {
    int l = 0;
    int r = 0;
    int d = 0;
    voice_sample(l, r, d);
    left += l;
    right += r;
    *mixs_target += d;
}

// step_mix over the playing voices in channel order, inlined: the work of
// 64 voices runs without a call per voice. The ADPCM runs it puts off are
// decoded after it (adpcm.h).
void Mixer::mix_voices(int& left, int& right) {
    Channel* const end = channels.get() + kChannels;
    defer_adpcm = true;
    for (Channel* c = channels.get(); c != end; ++c) {
        if (c->active != 0) c->step_mix(left, right);
    }
    defer_adpcm = false;
    decode_adpcm_runs();
}

}  // namespace orvik::aica

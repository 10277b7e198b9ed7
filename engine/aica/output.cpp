// The mixer's output stage: the voices' dry sum, the effect DSP's outputs
// panned back into it, the master volume (with MONO and DAC18B), the soft
// clip when the player asked for it, and saturation to 16 bits.

#include <algorithm>
#include <cmath>

#include "aica/mixer.h"
#include "aica/probe.h"
#include "aica/regs.h"

namespace orvik::aica {

namespace {

// Gain of a 4-bit level in 3 dB steps, 32768 = unity, 0 mutes.
constexpr std::array<s32, 16> kVolumeLut = {0,    256,  362,  512,  724,   1024,  1448,  2048,
                                            2896, 4096, 5792, 8192, 11585, 16384, 23170, 32768};

constexpr u32 kEffectOutputCount = 16;
constexpr u16 kMono = 1u << 15;
constexpr u16 kDac18b = 1u << 8;

// Above the knee the curve bends toward 24576 + 8191 = 32767 without
// reaching it; below it the sample passes unchanged.
constexpr float kKnee = 24576.0f;
constexpr float kHeadroom = 8191.0f;

s32 soft_clip_value(s32 v) {
    const float a = std::fabs(static_cast<float>(v));
    if (!(a > kKnee)) return v;
    const float bent = kKnee + kHeadroom * std::tanh((a - kKnee) / kHeadroom);
    return static_cast<s32>(v < 0 ? -bent : bent);
}

}  // namespace

// Pan bit 4 clear attenuates the left side, as the voices' direct pan does.
void Mixer::effect_return(int& left, int& right) const {
    for (u32 i = 0; i < kEffectOutputCount; ++i) {
        const s32 e = static_cast<s16>(reg16(kDspEfreg + 4 * i));
        const u16 w = reg16(kEffectOutputs + 4 * i);
        const s32 v = (e * kVolumeLut[(w >> 8) & 0xF]) >> 15;
        const s32 p = (v * kVolumeLut[15 - (w & 0xF)]) >> 15;
        if ((w & 0x10) == 0) {
            left += p;
            right += v;
        } else {
            left += v;
            right += p;
        }
    }
}

void Mixer::sample(s16& left, s16& right) {
    const u64 index = samples;
    samples += 1;
    Probe* const probe = probe_state == ProbeState::Off ? nullptr : probe_at(index);
    if (probe != nullptr) probe->register_changes(regs);

    int l = 0;
    int r = 0;
    mixs.fill(0);
    if (probe != nullptr) {
        mix_voices_probed(*probe, l, r);
    } else {
        mix_voices(l, r);
    }
    // No external input reaches the DSP.
    set16(kDspExts0, 0);
    set16(kDspExts1, 0);
    dsp_step();
    int el = 0;
    int er = 0;
    if (dsp_idle == 0) effect_return(el, er);
    if (probe != nullptr) {
        probe->line("sample %llu dry %d %d dsp %d %d\n", static_cast<unsigned long long>(index), l, r, el, er);
        probe->flush();
    }
    l += el;
    r += er;

    const u16 master = reg16(kMasterVolume);
    if ((master & kMono) != 0) l = r = (l + r) >> 1;
    const s64 gain = kVolumeLut[master & 0xF];
    l = static_cast<int>((l * gain) >> 15);
    r = static_cast<int>((r * gain) >> 15);
    if ((master & kDac18b) != 0) {
        l >>= 2;
        r >>= 2;
    }
    if (soft_clip != nullptr && *soft_clip) {
        l = soft_clip_value(l);
        r = soft_clip_value(r);
    }
    l = std::clamp(l, -32768, 32767);
    r = std::clamp(r, -32768, 32767);
    if (l != 0 || r != 0) nonzero_samples += 1;
    left = static_cast<s16>(l);
    right = static_cast<s16>(r);
}

}  // namespace orvik::aica

// A voice's playing position: stepping by the pitch, the loop and its end,
// the loop link into decay 1, and the fetch of the two samples the voice
// interpolates between (PCM and noise here, ADPCM in adpcm.h).
//
// The source kind, the loop switch and the loop link are template arguments
// of stream_step: the 20 instances are chosen once per register write, so
// the per-sample path carries no format branches.

#include <array>
#include <cstring>

#include "aica/adpcm.h"
#include "aica/channel_regs.h"
#include "aica/mixer.h"

namespace orvik::aica {

namespace {

// All sample addresses wrap within the 2 MiB of sound RAM.
constexpr u32 kAramWrap = 0x1FFFFF;
constexpr u32 kAramWrap16 = 0x1FFFFE;

constexpr u32 kFractionBits = 10;
constexpr u32 kFractionMask = (1u << kFractionBits) - 1;

}  // namespace

// Sound RAM is little-endian, as the host.
s32 Mixer::Channel::pcm16_at(u32 position) const {
    s16 v;
    std::memcpy(&v, aram + ((sa + 2 * position) & kAramWrap16), 2);
    return v;
}

s32 Mixer::Channel::pcm8_at(u32 position) const {
    return static_cast<s8>(aram[(sa + position) & kAramWrap]) * 256;
}

// A linear congruential generator; a draw is the seed's top 16 bits, signed.
s32 Mixer::Channel::noise_draw() {
    noise_seed = noise_seed * 1103515245u + 12345u;
    return static_cast<s32>(noise_seed) >> 16;
}

template <Mixer::PcmsType Kind>
constexpr bool kIsAdpcm = Kind == Mixer::PcmsType::Adpcm || Kind == Mixer::PcmsType::AdpcmStream;

// A sample passed over within one output sample still moves the ADPCM
// predictor; the stream kind also drops its look-ahead.
template <Mixer::PcmsType Kind>
inline void Mixer::Channel::skip_sample() {
    if constexpr (Kind == PcmsType::Adpcm) {
        decode_nibble<Kind>(ca);
    } else if constexpr (Kind == PcmsType::AdpcmStream) {
        decode_nibble<Kind>(ca);
        s1 = 0;
    }
}

template <Mixer::PcmsType Kind, bool Lpctl, bool Lpslnk>
void Mixer::Channel::stream_step() {
    // The pitch LFO scales the step; the product is taken on 32 unsigned bits.
    const u32 n = fp + ((static_cast<u32>(lfo.plfo) * step) >> kFractionBits);
    fp = n & kFractionMask;
    const u32 whole = n >> kFractionBits;
    // Most output samples of a low voice stay within one sample: that path
    // stays apart from the stepping's registers.
    if (whole == 0) return;
    // An ADPCM voice's common step is tried here (it only reads until it
    // succeeds), the rest again in stream_advance.
    if constexpr (kIsAdpcm<Kind>) {
        if (adpcm_run<Kind, Lpslnk>(whole)) return;
    }
    stream_advance<Kind, Lpctl, Lpslnk>(whole);
}

template <Mixer::PcmsType Kind, bool Lpctl, bool Lpslnk>
[[gnu::noinline]] void Mixer::Channel::stream_advance(u32 whole) {
    const u32 end = adpcm::end_of(Kind, lea);
    if (ca + whole < end) {
        // No loop end within this step: the position only moves on, and the
        // loop link needs only the last position, as positions only grow.
        if constexpr (kIsAdpcm<Kind>) {
            for (; whole > 1; --whole) {
                ca += 1;
                skip_sample<Kind>();
            }
        }
        ca += whole;
        if constexpr (Lpslnk) {
            if (aeg_state == kStateAttack && ca >= lsa) aeg_state = kStateDecay1;
        }
    } else {
        for (;;) {
            ca += 1;
            if constexpr (Lpslnk) {
                // The loop link: the attack gives way to decay 1 at the loop start.
                if (aeg_state == kStateAttack && ca >= lsa) aeg_state = kStateDecay1;
            }
            if (ca >= end) {
                if constexpr (Lpctl) {
                    if (lsa <= end) {
                        lp = 1;
                        ca = lsa;
                    } else if (ca >= lsa) {
                        // A loop end before the start: play on to the start, then stop.
                        lp = 1;
                        stop();
                        return;
                    }
                } else if (lsa <= end || ca >= lsa) {
                    lp = 1;
                    stop();
                    return;
                }
            }
            if (--whole == 0) break;
            skip_sample<Kind>();
        }
    }
    if constexpr (kIsAdpcm<Kind>) {
        step_decode_sample<Kind>(ca);
    } else if constexpr (Kind == PcmsType::Noise) {
        s0 = noise_draw();
        s1 = noise_draw();
    } else {
        const u32 next = (ca + 1 >= lea && lea > lsa) ? lsa : ca + 1;
        if constexpr (Kind == PcmsType::Pcm16) {
            s0 = pcm16_at(ca);
            s1 = pcm16_at(next);
        } else {
            s0 = pcm8_at(ca);
            s1 = pcm8_at(next);
        }
    }
}

template <Mixer::PcmsType Kind>
void Mixer::Channel::step_decode_initial() {
    if constexpr (Kind == PcmsType::Adpcm) {
        step_decode_sample<Kind>(0);
    } else if constexpr (Kind == PcmsType::AdpcmStream) {
        adpcm_stream_initial();
    } else if constexpr (Kind == PcmsType::Noise) {
        s0 = noise_draw();
        s1 = noise_draw();
    } else {
        const u32 next = (1 >= lea && lea > lsa) ? lsa : 1;
        if constexpr (Kind == PcmsType::Pcm16) {
            s0 = pcm16_at(0);
            s1 = pcm16_at(next);
        } else {
            s0 = pcm8_at(0);
            s1 = pcm8_at(next);
        }
    }
}

namespace {

using StreamFn = Mixer::Channel::StreamFn;
using Kind = Mixer::PcmsType;

template <Kind K>
constexpr std::array<StreamFn, 4> stream_row() {
    return {&Mixer::Channel::stream_step<K, false, false>, &Mixer::Channel::stream_step<K, false, true>,
            &Mixer::Channel::stream_step<K, true, false>, &Mixer::Channel::stream_step<K, true, true>};
}

// By kind, then LPCTL * 2 + LPSLNK.
constexpr std::array<std::array<StreamFn, 4>, 5> kStreamSteps = {
    stream_row<Kind::Pcm16>(), stream_row<Kind::Pcm8>(), stream_row<Kind::Adpcm>(),
    stream_row<Kind::AdpcmStream>(), stream_row<Kind::Noise>()};

constexpr std::array<StreamFn, 5> kDecodeInitial = {
    &Mixer::Channel::step_decode_initial<Kind::Pcm16>, &Mixer::Channel::step_decode_initial<Kind::Pcm8>,
    &Mixer::Channel::step_decode_initial<Kind::Adpcm>, &Mixer::Channel::step_decode_initial<Kind::AdpcmStream>,
    &Mixer::Channel::step_decode_initial<Kind::Noise>};

}  // namespace

// SSCTL plays noise whatever PCMS says.
void Mixer::Channel::update_source() {
    const u16 control = reg(ch::kPlayControl);
    const u32 kind = ch::kSsctl.of(control) != 0 ? static_cast<u32>(PcmsType::Noise) : ch::kPcms.of(control);
    const u32 variant = ch::kLpctl.of(control) * 2 + ch::kLpslnk.of(reg(ch::kEnvelope2));
    stream = kStreamSteps[kind][variant];
    decode_initial = kDecodeInitial[kind];
}

}  // namespace orvik::aica

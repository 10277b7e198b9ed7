// The voice's LFO: the period LFOF gives, the four waveforms on both the
// level and the pitch side, the phase reset by LFORE (and not by key-on),
// two noise waves stepping every sample, and the level LFO heard in the
// output.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

u16 lfo_reg(bool lfore, u32 lfof, u32 plfows, u32 plfos, u32 alfows, u32 alfos) {
    return static_cast<u16>((u32{lfore} << 15) | (lfof << 10) | (plfows << 8) | (plfos << 5) | (alfows << 3) | alfos);
}

// The waveforms of the 8-bit phase c.
u32 wave(u32 w, u32 c) {
    switch (w) {
    case 0: return c;                        // saw
    case 1: return c >= 128 ? 255 : 0;       // square
    case 2: return c < 128 ? 2 * c : 2 * (255 - c);  // triangle: up over the first half, down over the second
    default: return (c * 109 + 57) & 0xFF;   // noise
    }
}

// The pitch multiplier: 1024 * 2^(cents / 1200) over +-231 / 2^(7 - PLFOS)
// cents, rounded down; the chip's table has 1035 where the formula gives
// 1034 (row 4, column 210).
s32 plfo_scale(u32 plfos, u32 column) {
    if (plfos == 0) return 1024;
    if (plfos == 4 && column == 210) return 1035;
    const double depth = 231.0 / std::exp2(7.0 - plfos);
    return static_cast<s32>(std::floor(1024.0 * std::exp2(depth * (column - 128.0) / (128.0 * 1200.0))));
}

// A playing voice with the LFO register given; the LFO steps only while the
// voice plays.
Chip& voice_with_lfo(Chip& c, u16 lfo) {
    VoiceSpec v;
    v.lpctl = true;
    v.lea = 64;
    v.lfo = lfo;
    testing::program(c, v);
    testing::key_on(c, 0);
    return c;
}

// The samples between phase steps.
std::vector<u32> phase_steps(Chip& c, u32 samples) {
    const Mixer::Channel::Lfo& lfo = c.aica->mixer.channels[0].lfo;
    std::vector<u32> at;
    u32 last = lfo.counter;
    for (u32 i = 1; i <= samples; ++i) {
        c.samples(1);
        if (lfo.counter != last) at.push_back(i);
        last = lfo.counter;
    }
    std::vector<u32> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    return gaps;
}

TEST(AicaLfo, PeriodFromLfof) {
    // LFOF's top three bits halve the period per octave, its low two bits
    // take four steps within one.
    struct Case {
        u32 lfof, period;
    };
    const Case cases[] = {{0, 1020}, {1, 892}, {3, 636}, {4, 508}, {10, 188}, {17, 52}, {27, 6}, {31, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lfof);
        Chip c;
        voice_with_lfo(c, lfo_reg(true, k.lfof, 0, 0, 0, 0));
        EXPECT_EQ(c.aica->mixer.channels[0].lfo.period, k.period);
        const std::vector<u32> gaps = phase_steps(c, k.period * 4 + 2);
        ASSERT_GE(gaps.size(), 2u);
        for (u32 g : gaps) EXPECT_EQ(g, k.period);
    }
}

TEST(AicaLfo, BothNoiseWavesStepEverySample) {
    Chip c;
    voice_with_lfo(c, lfo_reg(true, 0, 3, 7, 3, 7));
    EXPECT_EQ(c.aica->mixer.channels[0].lfo.period, 1u);
    for (u32 g : phase_steps(c, 50)) EXPECT_EQ(g, 1u);
    // One noise wave alone keeps LFOF's period.
    Chip d;
    voice_with_lfo(d, lfo_reg(true, 0, 0, 7, 3, 7));
    EXPECT_EQ(d.aica->mixer.channels[0].lfo.period, 1020u);
}

// Over one turn of the phase, both sides read their waveform: the level
// side shifted down by 8 - ALFOS, the pitch side through PLFOS's row.
TEST(AicaLfo, WaveformsOnBothSides) {
    for (u32 w = 0; w < 4; ++w) {
        for (u32 depth : {1u, 4u, 7u}) {
            SCOPED_TRACE(::testing::Message() << "wave " << w << " depth " << depth);
            Chip c;
            // Both sides read the same wave, one phase step per sample.
            voice_with_lfo(c, lfo_reg(true, 31, w, depth, w == 3 ? 3 : w, depth));
            const Mixer::Channel::Lfo& lfo = c.aica->mixer.channels[0].lfo;
            for (u32 i = 0; i < 300; ++i) {
                const u32 phase = i & 0xFF;
                ASSERT_EQ(lfo.counter, phase);
                ASSERT_EQ(lfo.alfo, wave(w, phase) >> (8 - depth)) << "phase " << phase;
                ASSERT_EQ(lfo.plfo, plfo_scale(depth, wave(w, phase))) << "phase " << phase;
                c.samples(1);
            }
        }
    }
    // ALFOS 0 and PLFOS 0: no modulation at all.
    Chip c;
    voice_with_lfo(c, lfo_reg(true, 31, 0, 0, 0, 0));
    for (u32 i = 0; i < 256; ++i) {
        ASSERT_EQ(c.aica->mixer.channels[0].lfo.alfo, 0);
        ASSERT_EQ(c.aica->mixer.channels[0].lfo.plfo, 1024);
        c.samples(1);
    }
}

// LFORE resets the phase on its write; a write without it, and key-on,
// leave the phase running.
TEST(AicaLfo, PhaseResetsOnlyByLfore) {
    Chip c;
    voice_with_lfo(c, lfo_reg(true, 31, 0, 0, 0, 7));
    const Mixer::Channel::Lfo& lfo = c.aica->mixer.channels[0].lfo;
    c.samples(40);
    EXPECT_EQ(lfo.counter, 40u);
    testing::write_channel(c, 0, ch::kLfoControl, lfo_reg(false, 31, 0, 0, 1, 7));
    EXPECT_EQ(lfo.counter, 40u);
    EXPECT_EQ(lfo.alfo, 0);  // square, first half
    testing::key_off(c, 0);
    testing::key_on(c, 0);
    c.samples(100);
    EXPECT_EQ(lfo.counter, 140u);
    EXPECT_EQ(lfo.alfo, 127);
    testing::write_channel(c, 0, ch::kLfoControl, lfo_reg(true, 31, 0, 0, 3, 7));
    EXPECT_EQ(lfo.counter, 0u);
    EXPECT_EQ(lfo.alfo, 57 >> 1);  // noise at phase 0
}

// The level LFO adds its value to the envelope's attenuation: a square at
// ALFOS 7 drops the level by 127 units (47.6 dB) for half of each turn.
TEST(AicaLfo, LevelLfoIsHeard) {
    Chip c;
    for (u32 p = 0; p < 64; ++p) testing::put16(c, 2 * p, 0x4000);
    voice_with_lfo(c, lfo_reg(true, 31, 0, 0, 1, 7));
    const testing::Output out = testing::play(c, 512);
    const s64 full = 0x4000;
    const s64 low = (testing::tl_gain(127) * 0x40000) >> 19;
    for (u32 i = 1; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], (i & 0xFF) >= 128 ? low : full) << i;
    }
}

}  // namespace
}  // namespace orvik::aica

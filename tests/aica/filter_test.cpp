// The voice's resonant low-pass against its recurrence computed here: noise
// through fixed and moving cut-offs at several resonances, a constant
// passing at unity gain (not inverted), and the bypass rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// The two-pole recurrence on the 20-bit scale, in 128-bit arithmetic: y =
// (k1 y1 + k2 y2 + d v - r) / 2^30 with d and g from the level's exponent e
// and mantissa c, k1 = 2^31 - d - g, k2 = g - 2^30; r carries the bits the
// last shift dropped, except in the lowest octave.
struct RefFilter {
    s64 y1 = 0, y2 = 0, residual = 0;

    s32 step(s32 v, u32 level, s32 q_factor) {
        const s64 c = (level >> 16) & 0x1FF;
        const s64 e = level >> 25;
        const s64 m = 0x200 | c;
        const s64 d = (m * (s64{1} << (2 * e)) * ((c + 511) >> 3)) >> 17;
        s64 g = m * (s64{1} << (e + 5));
        g += (g * q_factor) / 4096;
        const __int128 k1 = (s64{1} << 31) - d - g;
        const __int128 k2 = g - (s64{1} << 30);
        const __int128 acc = k1 * y1 + k2 * y2 + static_cast<__int128>(d) * v - (e != 0 ? residual : 0);
        residual = -static_cast<s64>(acc & 0x3FFFFFFF);
        y2 = y1;
        y1 = static_cast<s64>(std::clamp<__int128>(acc >> 30, -0x80000, 0x7FFFF));
        return static_cast<s32>(y1);
    }
};

struct NoiseCase {
    const char* name;
    u32 flv0, flv1;  // the cut-off moves from FLV0 toward FLV1 (all others FLV1)
    u32 far;         // FAR register, 0 for a fixed cut-off
    u32 far_rate;    // its rate per sample
    u32 q;
    s32 q_factor;
};

TEST(AicaFilter, NoiseAgainstTheRecurrence) {
    const NoiseCase cases[] = {
        {"lowest octave, no residual", 0x0123, 0x0123, 0, 0, 8, -1024},
        {"mid cut-off", 0x0A80, 0x0A80, 0, 0, 4, 0},
        {"open, strongest resonance", 0x1FFF, 0x1FFF, 0, 0, 31, -3776},
        {"weakest resonance", 0x1200, 0x1200, 0, 0, 0, 2048},
        {"moving cut-off", 0x0400, 0x1C00, 28, 138340, 12, -2048},
        // Less than one whole level per sample: the coefficients stand for a
        // few samples at a time, then the level holds at FLV1.
        {"slowly moving cut-off", 0x0400, 0x0480, 23, 26697, 12, -2048},
    };
    for (const NoiseCase& k : cases) {
        SCOPED_TRACE(k.name);
        Chip c;
        VoiceSpec v;
        v.ssctl = true;
        v.lpoff = false;
        v.q = k.q;
        v.flv = {k.flv0, k.flv1, k.flv1, k.flv1, k.flv1};
        v.far = k.far;
        testing::program(c, v);
        testing::key_on(c, 0);
        ASSERT_EQ(c.aica->mixer.channels[0].filter_on, 1);
        constexpr u32 kN = 2000;
        const testing::Output out = testing::play(c, kN);
        testing::Lcg noise;
        RefFilter f;
        u32 level = k.flv0 << 16;
        for (u32 i = 0; i < kN; ++i) {
            const s32 in = noise.draw() * 16;  // s0 of this sample, on the 20-bit scale
            noise.draw();
            const s32 y = f.step(in, level, k.q_factor);
            if (i > 0) ASSERT_EQ(out.left[i], y >> 4) << "sample " << i;
            level += std::min((k.flv1 << 16) - level, k.far_rate);
        }
    }
}

// A resonance written while the voice plays takes effect from the next
// sample, at an unchanged cut-off level.
TEST(AicaFilter, ResonanceChangesWhileTheLevelHolds) {
    Chip c;
    VoiceSpec v;
    v.ssctl = true;
    v.lpoff = false;
    v.q = 6;
    v.flv = {0x0C40, 0x0C40, 0x0C40, 0x0C40, 0x0C40};
    testing::program(c, v);
    testing::key_on(c, 0);
    testing::Output out = testing::play(c, 300);
    testing::write_channel(c, 0, ch::kLevel, 20);  // Q 20
    const testing::Output more = testing::play(c, 300);
    out.left.insert(out.left.end(), more.left.begin(), more.left.end());
    testing::Lcg noise;
    RefFilter f;
    for (u32 i = 0; i < out.left.size(); ++i) {
        const s32 in = noise.draw() * 16;
        noise.draw();
        const s32 y = f.step(in, 0x0C40u << 16, i < 300 ? -512 : -3072);
        if (i > 0) ASSERT_EQ(out.left[i], y >> 4) << "sample " << i;
    }
}

// A steady input comes out at the same sign and size once the filter has
// settled, wherever the cut-off and resonance stand.
TEST(AicaFilter, ConstantPassesAtUnityGain) {
    struct Case {
        u32 flv, q;
    };
    for (const Case k : {Case{0x1800, 4}, Case{0x1000, 10}, Case{0x0E00, 0}, Case{0x1FFF, 20}}) {
        for (s16 level : {s16{0x2000}, s16{-0x3000}}) {
            SCOPED_TRACE(::testing::Message() << "FLV " << k.flv << " Q " << k.q << " input " << level);
            Chip c;
            for (u32 p = 0; p < 16; ++p) testing::put16(c, 2 * p, level);
            VoiceSpec v;
            v.lpctl = true;
            v.lea = 16;
            v.lpoff = false;
            v.q = k.q;
            v.flv = {k.flv, k.flv, k.flv, k.flv, k.flv};
            testing::program(c, v);
            testing::key_on(c, 0);
            const testing::Output out = testing::play(c, 20000);
            for (size_t i = out.left.size() - 100; i < out.left.size(); ++i) {
                ASSERT_NEAR(out.left[i], level, 1) << i;
            }
        }
    }
}

// Off with LPOFF, or with every level fully open (bits 3-12 set) and the
// neutral resonance Q 4; any other setting filters.
TEST(AicaFilter, BypassRule) {
    struct Case {
        std::array<u32, 5> flv;
        u32 q;
        bool lpoff, on;
    };
    const Case cases[] = {
        {{0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF}, 4, false, false},
        {{0x1FF8, 0x1FF8, 0x1FF8, 0x1FF8, 0x1FF8}, 4, false, false},
        {{0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF}, 5, false, true},
        {{0x1FFF, 0x1FFF, 0x1FFF, 0x1FFF, 0x1FF7}, 4, false, true},
        {{0x0000, 0x0000, 0x0000, 0x0000, 0x0000}, 4, false, true},
        {{0x0000, 0x0000, 0x0000, 0x0000, 0x0000}, 5, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "FLV4 " << k.flv[4] << " Q " << k.q << " LPOFF " << k.lpoff);
        Chip c;
        std::vector<s16> raw;
        for (u32 p = 0; p < 64; ++p) {
            raw.push_back(static_cast<s16>(static_cast<s32>((p * 7919) & 0x7FFF) - 0x4000));
            testing::put16(c, 2 * p, raw.back());
        }
        VoiceSpec v;
        v.lpctl = true;
        v.lea = 64;
        v.lpoff = k.lpoff;
        v.q = k.q;
        v.flv = k.flv;
        testing::program(c, v);
        EXPECT_EQ(c.aica->mixer.channels[0].filter_on, k.on ? 1 : 0);
        testing::key_on(c, 0);
        const testing::Output out = testing::play(c, 64);
        const bool unfiltered = std::equal(out.left.begin() + 1, out.left.end(), raw.begin() + 1);
        EXPECT_EQ(unfiltered, !k.on);
    }
    // Turning the filter on by Q alone, while the voice plays.
    Chip c;
    VoiceSpec v;
    v.lpoff = false;
    testing::program(c, v);
    EXPECT_EQ(c.aica->mixer.channels[0].filter_on, 0);
    testing::write_channel(c, 0, ch::kLevel, 5);
    EXPECT_EQ(c.aica->mixer.channels[0].filter_on, 1);
}

}  // namespace
}  // namespace orvik::aica

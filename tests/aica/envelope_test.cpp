// The two envelopes against level sequences computed here from their rules
// and the chip's rate figures: the amplitude envelope read back through the
// EG status register every sample, the filter envelope through the voice.
// Also key scaling, the slowest and the missing attack, the fade of a zero
// decay rate under key scaling, and the attack's division done by a
// multiplier.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "aica/envelope.h"
#include "aica/tables.h"
#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// A looping voice that never ends by itself.
VoiceSpec looping_voice() {
    VoiceSpec v;
    v.lpctl = true;
    v.lsa = 0;
    v.lea = 64;
    return v;
}

// The amplitude envelope from its rules: attenuation in 16.16 on a 10-bit
// scale, an exponential attack by a divisor, linear decays and release.
struct AegModel {
    u32 attack_div, d1r, d2r, rr, dl;
    u32 level = 0x2800000;
    u32 state = 0;
    bool active = true;

    void step() {
        switch (state) {
        case 0:
            if (attack_div == 0) return;
            level = static_cast<u32>(level - (u64{level} * 65536 / attack_div) - 1);
            if (static_cast<s32>(level) < 0x10000) {
                level = 0;
                state = 1;
            }
            return;
        case 1:
            level += d1r;
            if ((level >> 16) >= dl) state = 2;
            return;
        case 2:
            level += d2r;
            if (level > 0x3FEFFFF) {
                level = 0x3FF0000;
                state = 3;
            }
            return;
        default:
            level += rr;
            if (level > 0x3FEFFFF) {
                level = 0x3FF0000;
                active = false;
            }
            return;
        }
    }
    // What EG shows: the attenuation, or 0x1FFF above 0x3BF, and the state.
    u32 eg() const {
        const u32 a = level >> 16;
        return (a > 0x3BF ? 0x1FFF : a) | (state << 13);
    }
};

TEST(AicaEnvelope, AmplitudeEnvelopeThroughTheStatusRegister) {
    struct Case {
        const char* name;
        u32 ar, d1r, dl, d2r, rr, krs;
        s32 oct;
        u32 fns;
        // The chip's figures for the effective rates these give.
        u32 attack_div, d1r_inc, d2r_inc, rr_inc;
        u32 key_off_at;
    };
    const Case cases[] = {
        // KRS 15: effective rate 2 R.
        {"plain", 20, 20, 3, 16, 24, 15, 0, 0, 5400291, 8951, 2205, 35389, 2000},
        // KRS 6, OCT 3 and FNS bit 9: 2 R + 2 (11 + 6) - 16 + 1 = 2 R + 19.
        {"key scaled", 10, 8, 5, 5, 12, 6, 3, 0x200, 5847574, 3902, 1383, 15528, 3000},
        // Key-off during the attack: the release starts from where it stood.
        {"early release", 16, 20, 3, 16, 28, 15, 0, 0, 21055324, 8951, 2205, 138340, 300},
        // A decay 2 that reaches silence before key-off.
        {"decay to silence", 31, 31, 1, 28, 0, 15, 0, 0, 65536, 422706, 138340, 0, 6000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chip c;
        VoiceSpec v = looping_voice();
        v.ar = k.ar;
        v.d1r = k.d1r;
        v.dl = k.dl;
        v.d2r = k.d2r;
        v.rr = k.rr;
        v.krs = k.krs;
        v.oct = k.oct;
        v.fns = k.fns;
        testing::program(c, v);
        testing::monitor(c, 0);
        testing::key_on(c, 0);
        AegModel m{k.attack_div, k.d1r_inc, k.d2r_inc, k.rr_inc, k.dl * 32};
        ASSERT_EQ(c.r(kEnvelopeStatus), m.eg());
        bool stopped = false;
        for (u32 i = 1; i < 8000 && !stopped; ++i) {
            if (i == k.key_off_at) {
                testing::key_off(c, 0);
                if (m.state != 3) m.state = 3;
            }
            testing::play(c, 1);
            m.step();
            ASSERT_EQ(c.r(kEnvelopeStatus) & 0x7FFF, m.eg()) << "after sample " << i;
            ASSERT_EQ(c.aica->mixer.channels[0].active, m.active ? 1 : 0) << "after sample " << i;
            stopped = !m.active;
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(c.image(0) & ch::kKyonb, 0u);
    }
}

// AR 0 without key scaling never attacks: the voice stays at key-on's
// attenuation until key-off. AR 1 is the slowest attack.
TEST(AicaEnvelope, MissingAndSlowestAttack) {
    for (u32 ar : {0u, 1u}) {
        SCOPED_TRACE(ar);
        Chip c;
        VoiceSpec v = looping_voice();
        v.ar = ar;
        testing::program(c, v);
        testing::monitor(c, 0);
        testing::key_on(c, 0);
        AegModel m{ar == 0 ? 0u : 3623066098u, 0, 0, 0, 0};
        for (u32 i = 0; i < 2000; ++i) m.step();
        testing::play(c, 2000);
        EXPECT_EQ(c.aica->mixer.channels[0].aeg_level, m.level);
        EXPECT_EQ(c.r(kEnvelopeStatus) & 0x7FFF, m.eg());
        if (ar == 0) EXPECT_EQ(m.level, 0x2800000u);
        else EXPECT_LT(m.level, 0x2800000u);
    }
}

// D2R 0 with KRS 4 at octave 5 is not a hold: key scaling lifts the rate to
// index 18 (206 per sample) and the note fades out in about 7.4 s.
TEST(AicaEnvelope, ZeroDecayRateFadesUnderKeyScaling) {
    Chip c;
    VoiceSpec v = looping_voice();
    v.krs = 4;
    v.oct = 5;
    testing::program(c, v);
    const Mixer::Channel& ch = c.aica->mixer.channels[0];
    EXPECT_EQ(ch.d2r_inc, 206u);
    EXPECT_EQ(ch.ar_div, 65536u);
    testing::key_on(c, 0);
    // Sample 1 ends the attack, 2 runs decay 1 once (DL 0), then decay 2
    // adds 206 per sample until the level passes 0x3FEFFFF; the release
    // stops the voice one sample later.
    const u64 decay2_end = 1 + (0x3FEFFFFu / 206 + 1);
    c.samples(decay2_end - 1);
    EXPECT_EQ(ch.aeg_state, Mixer::kStateDecay2);
    c.samples(1);
    EXPECT_EQ(ch.aeg_state, Mixer::kStateRelease);
    EXPECT_EQ(ch.active, 1);
    c.samples(1);
    EXPECT_EQ(ch.active, 0);
    const double seconds = static_cast<double>(decay2_end + 1) / 44100.0;
    EXPECT_GT(seconds, 7.3);
    EXPECT_LT(seconds, 7.5);
}

// The filter envelope: FLV0 at key-on, then toward FLV1, FLV2 and FLV3 at
// FAR, FD1R and FD2R, moving on when it arrives (except at FLV3); key-off
// aims at FLV4 at FRR; a level written meanwhile is aimed at from then on.
TEST(AicaEnvelope, FilterEnvelopeThroughItsLevels) {
    Chip c;
    VoiceSpec v = looping_voice();
    v.lpoff = false;
    v.flv = {0x0100, 0x1800, 0x0800, 0x0C00, 0x0040};
    v.far = 28;   // index 56: 138340 per sample
    v.fd1r = 26;  // 52: 69170
    v.fd2r = 24;  // 48: 35389
    v.frr = 30;   // 60: 281804
    testing::program(c, v);
    testing::key_on(c, 0);
    const Mixer::Channel& ch = c.aica->mixer.channels[0];
    ASSERT_EQ(ch.filter_on, 1);
    const u32 rates[4] = {138340, 69170, 35389, 281804};
    u32 value = v.flv[0] << 16;
    u32 state = 0;
    EXPECT_EQ(ch.feg_value, value);
    std::vector<u32> arrivals;
    for (u32 i = 1; i < 11000; ++i) {
        if (i == 9500) {
            testing::key_off(c, 0);
            state = 3;
        }
        // Levels written while the envelope heads for them, or for the
        // one before: it aims at the new value from that sample on.
        if (i == 5000 || i == 8000) {
            const u32 level = i == 5000 ? 2 : 3;
            v.flv[level] = i == 5000 ? 0x0900 : 0x0A00;
            testing::write_channel(c, 0, ch::kFlv0 + 4 * level, v.flv[level]);
        }
        testing::play(c, 1);
        const u32 target = v.flv[state + 1] << 16;
        if (value < target) {
            value += std::min(target - value, rates[state]);
        } else if (value > target) {
            value -= std::min(value - target, rates[state]);
        } else if (state <= 1) {
            state += 1;
            arrivals.push_back(i);
        }
        ASSERT_EQ(ch.feg_value, value) << "after sample " << i;
        ASSERT_EQ(ch.feg_state, state) << "after sample " << i;
    }
    EXPECT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(value, v.flv[4] << 16);
}

// Key scaling reads KRS, OCT and FNS, so a later write of either register
// moves the rates of both envelopes: the result does not depend on the
// order in which the guest wrote them.
TEST(AicaEnvelope, RatesFollowLaterPitchAndKeyScalingWrites) {
    VoiceSpec v = looping_voice();
    v.lpoff = false;
    v.flv = {0x0100, 0x1800, 0x0800, 0x0C00, 0x0040};
    v.ar = 9;
    v.d1r = 7;
    v.d2r = 5;
    v.rr = 11;
    v.far = 9;
    v.fd1r = 7;
    v.fd2r = 5;
    v.frr = 11;
    v.krs = 3;
    v.oct = 6;
    Chip direct;
    testing::program(direct, v);
    Chip later;
    VoiceSpec first = v;
    first.krs = 15;
    first.oct = -2;
    testing::program(later, first);
    testing::write_channel(later, 0, ch::kPitch, (6u << 11));
    testing::write_channel(later, 0, ch::kEnvelope2, (3u << 10) | 11);
    const Mixer::Channel& a = direct.aica->mixer.channels[0];
    const Mixer::Channel& b = later.aica->mixer.channels[0];
    EXPECT_EQ(a.ar_div, b.ar_div);
    EXPECT_EQ(a.d1r_inc, b.d1r_inc);
    EXPECT_EQ(a.d2r_inc, b.d2r_inc);
    EXPECT_EQ(a.rr_inc, b.rr_inc);
    EXPECT_EQ(a.far_inc, b.far_inc);
    EXPECT_EQ(a.fd1r_inc, b.fd1r_inc);
    EXPECT_EQ(a.fd2r_inc, b.fd2r_inc);
    EXPECT_EQ(a.frr_inc, b.frr_inc);
    // FRR 11: 2 * 11 + 2 ((6 XOR 8) + 3) - 16 = 22 + 34 - 16, index 40.
    EXPECT_EQ(b.frr_inc, 8951u);
}

}  // namespace
}  // namespace orvik::aica

namespace orvik::aica {
namespace {

// The attack step's quotient, level * 65536 / divisor, comes from a
// multiplier: for every divisor of the rate table it must equal the
// division at the levels where the quotient steps (each multiple of the
// divisor and the level below it), at the ends of the 32-bit range and at
// random levels.
TEST(AicaEnvelope, AttackQuotientEqualsTheDivision) {
    std::mt19937 rng(7);
    for (u32 divisor : kAegAttackSps) {
        if (divisor == 0) continue;
        Mixer::Channel ch;
        ch.ar_div = divisor;
        ch.set_attack_reciprocal();
        const auto check = [&](u32 level) {
            ASSERT_EQ(ch.attack_quotient(level), static_cast<u32>(u64{level} * 65536 / divisor))
                << "divisor " << divisor << " level " << level;
        };
        for (u32 level : {0u, 1u, 0xFFFFu, 0x10000u, 0x2800000u, 0x3FEFFFFu, 0x3FF0000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
            check(level);
        }
        for (u32 i = 0; i < 20000; ++i) {
            check(static_cast<u32>(rng()));
            // The least level whose quotient reaches k, and the one below it.
            const u64 k = rng() % (u64{0xFFFFFFFF} * 65536 / divisor + 1);
            const u64 level = (k * divisor + 65535) / 65536;
            if (level <= 0xFFFFFFFF) check(static_cast<u32>(level));
            if (level >= 1 && level - 1 <= 0xFFFFFFFF) check(static_cast<u32>(level - 1));
        }
    }
}

}  // namespace
}  // namespace orvik::aica

// ADPCM voices against a model of the chip's rules, one nibble at a time:
// 64 voices of both ADPCM kinds over random nibbles, with random loop
// points, pitches from 1/256 to over 250 samples per output sample, the
// pitch LFO, key-on and key-off, register writes while they play and sound
// RAM rewritten just ahead of the play position (as a streaming driver
// does). After every output sample each voice's output and its whole
// playing state (position, predictor, look-ahead, step, loop-start state,
// loop flag) must equal the model's.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "aica/channel_regs.h"
#include "aica/mixer.h"
#include "aica/regs.h"
#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

constexpr int kScale[8] = {1, 3, 5, 7, 9, 11, 13, 15};
constexpr int kQs[8] = {230, 230, 230, 230, 307, 409, 512, 614};
constexpr u32 kAramMask = 0x1FFFFF;

struct ModelVoice {
    u32 ca = 0;
    u32 fp = 0;
    s32 s0 = 0;
    s32 s1 = 0;
    u32 q = 127;
    u32 loop_step = 0;
    s32 loop_sample = 0;
    bool loop_saved = false;
    bool lp = false;
    bool active = false;
    u32 aeg_state = Mixer::kStateRelease;
};

// The voices' playing rules, read from the register image at every use.
// The envelope is an instant attack held at full volume that never ends
// (AR 31, D1R, D2R, DL and RR 0, KRS 15), so only its states matter here.
struct Model {
    const u8* regs;
    const u8* aram;
    std::array<ModelVoice, kChannels> v{};
    // What the run went through: samples passed, returns to the loop start,
    // voices stopped at their end.
    u64 passed = 0;
    u64 wraps = 0;
    u64 stops = 0;

    u16 reg(u32 c, u32 r) const {
        const u32 at = c * kChannelStride + r;
        return static_cast<u16>(regs[at] | (regs[at + 1] << 8));
    }
    u32 kind(u32 c) const { return (reg(c, 0) >> 7) & 3; }
    u32 lsa(u32 c) const { return reg(c, 0x08); }
    u32 lea(u32 c) const { return reg(c, 0x0C); }
    // The stream kind plays on to a whole group of four nibbles.
    u32 end(u32 c) const { return kind(c) == 3 ? (lea(c) + 3) & ~3u : lea(c); }
    u32 step(u32 c) const {
        const u32 p = reg(c, 0x18);
        const u32 f = 0x400 | (p & 0x7FF);
        const int oct = static_cast<int>((p >> 11) & 0xF) - (((p >> 14) & 1) != 0 ? 16 : 0);
        return oct >= 0 ? f << oct : f >> -oct;
    }
    int nibble(u32 c, u32 p) const {
        const u32 sa = ((reg(c, 0) & 0x7Fu) << 16) | reg(c, 4);
        const u8 byte = aram[(sa + p / 2) & kAramMask];
        return (p & 1) != 0 ? byte >> 4 : byte & 0xF;
    }
    static int predict(int x, int q, int n) {
        const int diff = std::min((q * kScale[n & 7]) >> 3, 0x7FFF);
        return std::clamp((n & 8) != 0 ? x - diff : x + diff, -32768, 32767);
    }
    static int next_q(int q, int n) { return std::clamp((q * kQs[n & 7]) >> 8, 127, 0x6000); }

    // The nibble at p into s0, committing the step; the looped kind saves
    // its state at the loop start on the first pass and restores it after.
    void decode(u32 c, u32 p) {
        ModelVoice& m = v[c];
        int x = m.s0;
        int q = static_cast<int>(m.q);
        if (kind(c) == 2 && p == lsa(c)) {
            if (m.loop_saved) {
                x = m.loop_sample;
                q = static_cast<int>(m.loop_step);
            } else {
                m.loop_saved = true;
                m.loop_step = static_cast<u32>(q);
                m.loop_sample = x;
            }
        }
        const int n = nibble(c, p);
        m.s0 = predict(x, q, n);
        m.q = static_cast<u32>(next_q(q, n));
    }

    // decode, then the sample after p into s1 without committing it.
    void decode_sample(u32 c, u32 p) {
        decode(c, p);
        ModelVoice& m = v[c];
        const u32 e = end(c);
        const u32 next = (p + 1 >= e && lsa(c) < e) ? lsa(c) : p + 1;
        int x = m.s0;
        int q = static_cast<int>(m.q);
        if (kind(c) == 2 && next == lsa(c) && m.loop_saved) {
            x = m.loop_sample;
            q = static_cast<int>(m.loop_step);
        }
        m.s1 = predict(x, q, nibble(c, next));
    }

    void key_on(u32 c) {
        ModelVoice& m = v[c];
        m = ModelVoice{};
        m.active = true;
        m.aeg_state = Mixer::kStateAttack;
        if (kind(c) == 2) {
            decode_sample(c, 0);
        } else {
            // The stream kind starts on the byte at SA, both its nibbles.
            decode(c, 0);
            m.s1 = predict(m.s0, static_cast<int>(m.q), nibble(c, 1));
        }
    }

    // After KYONEX: every voice by its own KYONB.
    void key_scan() {
        for (u32 c = 0; c < kChannels; ++c) {
            const bool kyonb = (reg(c, 0) & ch::kKyonb) != 0;
            if (kyonb && v[c].aeg_state == Mixer::kStateRelease) {
                key_on(c);
            } else if (!kyonb && v[c].aeg_state != Mixer::kStateRelease) {
                v[c].aeg_state = Mixer::kStateRelease;
            }
        }
    }

    void stop(u32 c) {
        ModelVoice& m = v[c];
        m.lp = true;
        m.active = false;
        m.aeg_state = Mixer::kStateRelease;
        m.ca = 0;
        stops += 1;
    }

    // One output sample of voice c, with the pitch LFO's multiplier as it
    // stood before the sample.
    void sample(u32 c, s32 plfo) {
        ModelVoice& m = v[c];
        if (!m.active) return;
        const bool lpslnk = ((reg(c, 0x14) >> 14) & 1) != 0;
        const bool lpctl = ((reg(c, 0) >> 9) & 1) != 0;
        if (m.aeg_state == Mixer::kStateAttack) {
            if (!lpslnk) m.aeg_state = Mixer::kStateDecay1;
        } else if (m.aeg_state == Mixer::kStateDecay1) {
            m.aeg_state = Mixer::kStateDecay2;
        }
        const u32 n = m.fp + ((static_cast<u32>(plfo) * step(c)) >> 10);
        m.fp = n & 0x3FF;
        const u32 whole = n >> 10;
        if (whole == 0) return;
        const u32 e = end(c);
        const u32 ls = lsa(c);
        for (u32 i = 1; i <= whole; ++i) {
            m.ca += 1;
            passed += 1;
            if (lpslnk && m.aeg_state == Mixer::kStateAttack && m.ca >= ls) m.aeg_state = Mixer::kStateDecay1;
            if (m.ca >= e) {
                if (lpctl && ls <= e) {
                    m.lp = true;
                    m.ca = ls;
                    wraps += 1;
                } else if (ls <= e || m.ca >= ls) {
                    stop(c);
                    return;
                }
            }
            if (i < whole) {
                decode(c, m.ca);
                if (kind(c) == 3) m.s1 = 0;
            }
        }
        decode_sample(c, m.ca);
    }
};

struct Rig {
    std::array<u8, kRegsSize> regs{};
    std::vector<u8> aram = std::vector<u8>(0x200000);
    Mixer mixer{regs.data(), aram.data()};
    Model model{regs.data(), aram.data()};
    std::mt19937 rng;

    explicit Rig(u32 seed) : rng(seed) {
        // Random bytes drive the step to its clamps; stretches of small
        // magnitudes keep it low and the predictor off its clamps.
        for (u32 i = 0; i < aram.size(); i += 4) {
            const u32 r = rng();
            for (u32 b = 0; b < 4; ++b) aram[i + b] = static_cast<u8>(r >> (8 * b));
        }
        for (u32 i = 0; i < aram.size(); i += 0x1000) {
            if ((i >> 12) % 3 == 0) {
                for (u32 b = i; b < i + 0x1000; ++b) aram[b] &= 0xBB;
            }
        }
    }

    u32 pick(u32 n) { return rng() % n; }

    void set(u32 c, u32 r, u32 value) {
        const u32 at = c * kChannelStride + r;
        regs[at] = static_cast<u8>(value);
        regs[at + 1] = static_cast<u8>(value >> 8);
        mixer.channel_reg_written(c, r, 2);
    }
    u16 reg(u32 c, u32 r) const { return model.reg(c, r); }

    // Loop points: mostly a loop after its start, sometimes an end before
    // the start, on it, or at the top of the range.
    void loop_points(u32 c) {
        const u32 lsa = pick(4) == 0 ? 0 : pick(700);
        u32 lea = lsa + 1 + pick(1500);
        switch (pick(10)) {
        case 0: lea = lsa == 0 ? 0 : pick(lsa); break;
        case 1: lea = lsa; break;
        case 2: lea = 0xFFFF; break;
        default: break;
        }
        set(c, ch::kLsa, lsa);
        set(c, ch::kLea, lea);
    }

    // Pitches over the whole range of octaves, and often between one and
    // sixteen samples per output sample, where most voices play.
    void pitch(u32 c) {
        const u32 oct = pick(3) == 0 ? pick(16) : (15 + pick(5)) & 0xF;  // any, or -1 to 3
        set(c, ch::kPitch, (oct << 11) | pick(0x800));
    }

    // Start addresses anywhere in the 23 bits, some just below the 2 MiB
    // wrap; the kind and the loop switch along with them.
    void source(u32 c) {
        u32 sa = rng() & 0x7FFFFF;
        if (pick(4) == 0) sa = (sa & 0x600000) | 0x1FFF00 | (sa & 0xFF);
        set(c, ch::kSaLow, sa & 0xFFFF);
        control(c, sa >> 16);
    }
    void control(u32 c, u32 sa_high) {
        const u32 keep = reg(c, ch::kPlayControl) & ch::kKyonb;
        set(c, ch::kPlayControl, keep | (pick(2) << 9) | ((2 + pick(2)) << 7) | (sa_high & 0x7F));
    }

    void lfo(u32 c) {
        // Any LFO frequency and pitch waveform and depth; no level LFO.
        const u32 v = (pick(2) << 15) | (pick(32) << 10) | (pick(4) << 8) | (pick(8) << 5);
        set(c, ch::kLfoControl, v);
    }

    void setup() {
        for (u32 c = 0; c < kChannels; ++c) {
            source(c);
            loop_points(c);
            pitch(c);
            lfo(c);
            set(c, ch::kEnvelope1, 31);                                 // AR 31, no decay
            set(c, ch::kEnvelope2, (pick(3) == 0 ? 1u << 14 : 0) | (15u << 10));  // KRS 15, maybe LPSLNK
            set(c, ch::kDirect, 15u << 8);                              // DISDL 15, centre
            set(c, ch::kLevel, 1u << 5);                                // TL 0, LPOFF
            set(c, ch::kPlayControl, reg(c, ch::kPlayControl) | ch::kKyonb);
        }
        key_execute();
    }

    void key_execute() {
        set(0, ch::kPlayControl, reg(0, ch::kPlayControl) | ch::kKyonex);
        model.key_scan();
    }

    // Random changes between two output samples.
    void events() {
        const u32 c = pick(kChannels);
        const u32 e = pick(400);
        if (e < 10) {
            pitch(c);
        } else if (e < 16) {
            loop_points(c);
        } else if (e < 19) {
            source(c);
        } else if (e < 23) {
            control(c, reg(c, ch::kPlayControl));
        } else if (e < 25) {
            set(c, ch::kEnvelope2, reg(c, ch::kEnvelope2) ^ (1u << 14));
        } else if (e < 27) {
            lfo(c);
        } else if (e < 45) {
            // Some voices keyed on, some off, at once.
            for (u32 k = 1 + pick(12); k > 0; --k) {
                const u32 t = pick(kChannels);
                const u32 r = reg(t, ch::kPlayControl);
                set(t, ch::kPlayControl, pick(3) != 0 ? r | ch::kKyonb : r & ~ch::kKyonb);
            }
            key_execute();
        }
        // Sound RAM rewritten at or just past a voice's play position.
        if (pick(3) == 0) {
            const u32 t = pick(kChannels);
            const u32 sa = ((reg(t, 0) & 0x7Fu) << 16) | reg(t, 4);
            aram[(sa + mixer.channels[t].ca / 2 + pick(10)) & kAramMask] = static_cast<u8>(rng());
        }
    }
};

// The whole playing state of a voice; true when it equals the model's.
::testing::AssertionResult same(const Mixer::Channel& ch, const ModelVoice& m) {
    const auto differ = [](const char* what, s64 got, s64 want) {
        return ::testing::AssertionFailure() << what << " " << got << ", model " << want;
    };
    if ((ch.active != 0) != m.active) return differ("active", ch.active, m.active);
    if (ch.ca != m.ca) return differ("ca", ch.ca, m.ca);
    if (ch.fp != m.fp) return differ("fp", ch.fp, m.fp);
    if (ch.s0 != m.s0) return differ("s0", ch.s0, m.s0);
    if (ch.s1 != m.s1) return differ("s1", ch.s1, m.s1);
    if (ch.adpcm_step != m.q) return differ("adpcm_step", ch.adpcm_step, m.q);
    if ((ch.loop_saved != 0) != m.loop_saved) return differ("loop_saved", ch.loop_saved, m.loop_saved);
    if (ch.loop_step != m.loop_step) return differ("loop_step", ch.loop_step, m.loop_step);
    if (ch.loop_sample != m.loop_sample) return differ("loop_sample", ch.loop_sample, m.loop_sample);
    if ((ch.lp != 0) != m.lp) return differ("lp", ch.lp, m.lp);
    if (ch.aeg_state != m.aeg_state) return differ("aeg_state", ch.aeg_state, m.aeg_state);
    return ::testing::AssertionSuccess();
}

// What a voice outputs: the model's two samples interpolated, at the
// envelope's gain (the direct level and pan are unity).
s64 expected_output(const Mixer::Channel& ch, const ModelVoice& m) {
    if (!m.active) return 0;
    const s32 f = static_cast<s32>(m.fp);
    const s32 v = ((((1024 - f) * m.s0) >> 10) + ((f * m.s1) >> 10)) * 16;
    return (testing::tl_gain(std::min(ch.aeg_level >> 18, 255u)) * v) >> 19;
}

// Each voice stepped on its own, then the mixing pass over all 64 (which
// puts the nibble runs off until every voice has had its sample and
// decodes them several at a time).
TEST(AicaAdpcm, VoicesFollowTheNibbleRulesSampleForSample) {
    constexpr u32 kSamples = 3000;
    for (bool mixing_pass : {false, true}) {
        for (u32 seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(::testing::Message() << (mixing_pass ? "mixing pass" : "one voice at a time") << ", seed "
                                              << seed);
            Rig rig(seed);
            rig.setup();
            std::array<s32, kChannels> plfo{};
            for (u32 i = 0; i < kSamples; ++i) {
                rig.events();
                if (mixing_pass) {
                    s64 want = 0;
                    for (u32 c = 0; c < kChannels; ++c) {
                        const Mixer::Channel& ch = rig.mixer.channels[c];
                        want += expected_output(ch, rig.model.v[c]);
                        plfo[c] = ch.lfo.plfo;
                    }
                    int left = 0;
                    int right = 0;
                    rig.mixer.mix_voices(left, right);
                    ASSERT_EQ(left, want) << "sample " << i;
                    ASSERT_EQ(right, want) << "sample " << i;
                    for (u32 c = 0; c < kChannels; ++c) {
                        rig.model.sample(c, plfo[c]);
                        ASSERT_TRUE(same(rig.mixer.channels[c], rig.model.v[c])) << "channel " << c << ", sample " << i;
                    }
                    continue;
                }
                for (u32 c = 0; c < kChannels; ++c) {
                    Mixer::Channel& ch = rig.mixer.channels[c];
                    const ModelVoice& m = rig.model.v[c];
                    const s64 want = expected_output(ch, m);
                    const s32 p = ch.lfo.plfo;
                    int left = 0;
                    int right = 0;
                    int dsp = 0;
                    ch.step_channel(left, right, dsp);
                    ASSERT_EQ(left, want) << "channel " << c << ", sample " << i;
                    ASSERT_EQ(right, want) << "channel " << c << ", sample " << i;
                    rig.model.sample(c, p);
                    ASSERT_TRUE(same(ch, m)) << "channel " << c << ", sample " << i;
                }
            }
            // The run reached what it is for: many samples per output
            // sample, loop ends passed, voices started and stopped.
            EXPECT_GT(rig.model.passed, 2 * u64{kSamples} * kChannels);
            EXPECT_GT(rig.model.wraps, 5000u);
            EXPECT_GT(rig.model.stops, 50u);
            EXPECT_GT(rig.mixer.key_ons, 150u);
        }
    }
}

}  // namespace
}  // namespace orvik::aica

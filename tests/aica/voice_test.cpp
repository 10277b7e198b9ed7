// The voices through the chip's registers: key-on and key-off across all 64
// channels, pitch, loops and their ends, sample addresses, the loop link,
// levels and the DSP send, noise, the status registers on live voices, the
// register pass at reset, and a random register stress for the sanitizers.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// 16-bit PCM whose sample at position p is p * scale: the output names the
// position played.
void put_ramp(Chip& c, u32 sa, u32 count, s32 scale = 1) {
    for (u32 p = 0; p < count; ++p) testing::put16(c, sa + 2 * p, static_cast<s16>(static_cast<s32>(p) * scale));
}

Mixer::Channel& channel(Chip& c, u32 i) { return c.aica->mixer.channels[i]; }

TEST(AicaVoice, KeyOnExecuteAppliesEveryChannelsKeyBit) {
    Chip c;
    for (u32 ch : {0u, 5u, 7u, 10u, 63u}) {
        VoiceSpec v;
        v.channel = ch;
        testing::program(c, v);
    }
    testing::key_on(c, 10);
    EXPECT_EQ(c.aica->mixer.active_channels(), 1u);
    // KYONB alone changes nothing until a key-on execute.
    testing::set_kyonb(c, 0, true);
    testing::set_kyonb(c, 7, true);
    testing::set_kyonb(c, 63, true);
    testing::set_kyonb(c, 10, false);
    EXPECT_EQ(c.aica->mixer.active_channels(), 1u);
    EXPECT_NE(channel(c, 10).aeg_state, Mixer::kStateRelease);
    // 0xC000 on channel 5: KYONEX with its own KYONB.
    testing::write_channel(c, 5, ch::kPlayControl, 0xC000);
    for (u32 ch : {0u, 5u, 7u, 63u}) {
        EXPECT_EQ(channel(c, ch).active, 1) << ch;
        EXPECT_EQ(channel(c, ch).aeg_state, Mixer::kStateAttack) << ch;
    }
    EXPECT_EQ(channel(c, 10).aeg_state, Mixer::kStateRelease);
    EXPECT_EQ(c.aica->mixer.key_ons, 5u);
    EXPECT_EQ(c.aica->mixer.key_offs, 1u);
    EXPECT_EQ(c.image(testing::channel_base(5)), 0x4000u);  // KYONEX cleared, KYONB kept
    for (u32 ch : {1u, 2u, 62u}) EXPECT_EQ(channel(c, ch).active, 0) << ch;
}

TEST(AicaVoice, KeyOnDoesNotRetriggerAPlayingVoice) {
    Chip c;
    VoiceSpec v;
    testing::program(c, v);
    testing::monitor(c, 0);
    testing::key_on(c, 0);
    testing::play(c, 50);
    EXPECT_EQ(c.r(kPlayPosition), 50u);
    testing::key_on(c, 0);  // KYONB still set: no restart
    testing::play(c, 1);
    EXPECT_EQ(c.r(kPlayPosition), 51u);
    EXPECT_EQ(c.aica->mixer.key_ons, 1u);
    // A key-off, even one with no sample between, lets the next key-on restart.
    testing::key_off(c, 0);
    EXPECT_EQ(c.image(testing::channel_base(0)) & ch::kKyonb, 0u);
    testing::key_on(c, 0);
    EXPECT_EQ(c.r(kPlayPosition), 0u);
    EXPECT_EQ(c.aica->mixer.key_ons, 2u);
    EXPECT_EQ(c.aica->mixer.key_offs, 1u);
}

// Only a write that reaches byte 0x01 executes a key-on; a byte at 0x00
// does not, even with KYONEX standing in the image.
TEST(AicaVoice, ByteWriteAtRegisterZeroNeverKeysOn) {
    Chip c;
    VoiceSpec v;
    testing::program(c, v);
    c.aica->regs[1] = 0xC0;
    c.w(0x00, 0x00, 1);
    EXPECT_EQ(channel(c, 0).active, 0);
    EXPECT_EQ(c.aica->regs[1], 0xC0);
    c.w(0x01, 0xC0, 1);
    EXPECT_EQ(channel(c, 0).active, 1);
    EXPECT_EQ(c.aica->regs[1], 0x40);
}

TEST(AicaVoice, PitchFromOctaveAndFns) {
    struct Case {
        s32 oct;
        u32 fns;
        u32 samples;
    };
    const Case cases[] = {{0, 0, 100},    {-1, 0, 100},    {1, 0, 100},    {0, 0x200, 100},
                          {-8, 0, 1000},  {-3, 0x155, 300}, {7, 0x7FF, 60}, {4, 0x3FF, 200}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "OCT " << k.oct << " FNS " << k.fns);
        Chip c;
        VoiceSpec v;
        v.oct = k.oct;
        v.fns = k.fns;
        testing::program(c, v);
        testing::key_on(c, 0);
        testing::play(c, k.samples);
        // (0x400 | FNS) / 1024 samples, times 2^OCT, per output sample: FNS
        // bit 10 coincides with the implied leading bit.
        const double per_sample = std::floor(std::ldexp(static_cast<double>(0x400 | k.fns), k.oct));
        const double total = per_sample * k.samples;
        EXPECT_EQ(channel(c, 0).ca, static_cast<u32>(total / 1024));
        EXPECT_EQ(channel(c, 0).fp, static_cast<u32>(std::fmod(total, 1024.0)));
    }
}

// The pitch LFO multiplies the step by its row of the table, here a saw
// through row 7 (+-231 cents) that moves one column per output sample.
TEST(AicaVoice, PitchLfoModulatesTheStep) {
    Chip c;
    VoiceSpec v;
    v.oct = 2;
    v.fns = 0x123;
    v.lfo = (1u << 15) | (31u << 10) | (0u << 8) | (7u << 5);  // LFORE, LFOF 31, saw, PLFOS 7
    testing::program(c, v);
    testing::key_on(c, 0);
    constexpr u32 kSamples = 600;
    testing::play(c, kSamples);
    const u32 step = 0x523u << 2;
    u64 pos = 0;  // in 1/1024 samples
    u32 fp = 0;
    for (u32 k = 0; k < kSamples; ++k) {
        const double column = k % 256;
        const u32 plfo = static_cast<u32>(std::floor(1024.0 * std::exp2(231.0 * (column - 128.0) / (128.0 * 1200.0))));
        const u32 n = fp + ((plfo * step) >> 10);
        fp = n & 0x3FF;
        pos += n >> 10;
    }
    EXPECT_EQ(channel(c, 0).ca, pos);
    EXPECT_EQ(channel(c, 0).fp, fp);
}

struct LoopCase {
    bool lpctl;
    u32 lsa, lea;
    s32 oct;  // 2^oct samples per output sample
};

// The positions each output sample plays, -1 once the voice has stopped:
// one whole sample at a time, a passed loop end returns to the start when
// looping with the start at or before the end; otherwise the voice stops at
// the end, or, with the end before the start, once it reaches the start.
std::vector<s32> loop_positions(const LoopCase& k, u32 n) {
    std::vector<s32> out;
    s64 ca = 0;
    bool stopped = false;
    for (u32 i = 0; i < n; ++i) {
        out.push_back(stopped ? -1 : static_cast<s32>(ca));
        for (u32 s = 0; s < (1u << k.oct) && !stopped; ++s) {
            ca += 1;
            if (ca < k.lea) continue;
            if (k.lpctl && k.lsa <= k.lea) {
                ca = k.lsa;
            } else if (k.lsa <= k.lea || ca >= k.lsa) {
                stopped = true;
            }
        }
    }
    return out;
}

TEST(AicaVoice, LoopsAndTheirEnds) {
    const LoopCase cases[] = {
        {false, 0, 100, 0}, {true, 20, 30, 0}, {true, 40, 10, 0}, {false, 40, 10, 0},
        {true, 30, 30, 0},  {true, 4, 21, 3},  {false, 0, 50, 2}, {true, 0, 7, 4},
    };
    for (const LoopCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "LPCTL " << k.lpctl << " LSA " << k.lsa << " LEA " << k.lea << " OCT "
                                          << k.oct);
        Chip c;
        put_ramp(c, 0x4000, 200);
        VoiceSpec v;
        v.sa = 0x4000;
        v.lpctl = k.lpctl;
        v.lsa = k.lsa;
        v.lea = k.lea;
        v.oct = k.oct;
        testing::program(c, v);
        testing::key_on(c, 0);
        constexpr u32 kN = 150;
        const testing::Output out = testing::play(c, kN);
        const std::vector<s32> want = loop_positions(k, kN);
        for (u32 i = 1; i < kN; ++i) ASSERT_EQ(out.left[i], want[i] < 0 ? 0 : want[i]) << "output " << i;
        EXPECT_EQ(channel(c, 0).lp, 1);
        EXPECT_EQ(channel(c, 0).active, want.back() >= 0 ? 1 : 0);
        if (want.back() < 0) {
            EXPECT_EQ(channel(c, 0).aeg_state, Mixer::kStateRelease);
            EXPECT_EQ(channel(c, 0).aeg_level, Mixer::kSilentLevel);
            EXPECT_EQ(c.image(0) & ch::kKyonb, 0u);
        }
    }
}

// Between two samples the voice interpolates linearly; at the last sample
// before a loop end the next sample is the loop start's.
TEST(AicaVoice, InterpolationAcrossTheLoopEnd) {
    Chip c;
    put_ramp(c, 0x4000, 64, 100);
    VoiceSpec v;
    v.sa = 0x4000;
    v.lpctl = true;
    v.lsa = 20;
    v.lea = 30;
    v.oct = -2;  // a quarter sample per output sample
    testing::program(c, v);
    testing::key_on(c, 0);
    const testing::Output out = testing::play(c, 200);
    u32 ca = 0;
    u32 fp = 0;
    for (u32 i = 0; i < out.left.size(); ++i) {
        const s32 s0 = static_cast<s32>(ca) * 100;
        const s32 s1 = static_cast<s32>(ca + 1 >= 30 ? 20 : ca + 1) * 100;
        const s32 want = ((static_cast<s32>(1024 - fp) * s0) >> 10) + ((static_cast<s32>(fp) * s1) >> 10);
        if (i > 0) ASSERT_EQ(out.left[i], want) << i;
        fp += 256;
        if (fp >= 1024) {
            fp -= 1024;
            ca = ca + 1 >= 30 ? 20 : ca + 1;
        }
    }
}

TEST(AicaVoice, SampleAddressesWrapAt2MiB) {
    {
        SCOPED_TRACE("16-bit from SA 0x7FFFFD");
        Chip c;
        // The top bits of SA and its bit 0 (16-bit samples start even) drop.
        const s16 values[] = {111, -222, 333, -444, 555};
        const u32 addrs[] = {0x1FFFFC, 0x1FFFFE, 0x000000, 0x000002, 0x000004};
        for (int i = 0; i < 5; ++i) testing::put16(c, addrs[i], values[i]);
        VoiceSpec v;
        v.sa = 0x7FFFFD;
        testing::program(c, v);
        EXPECT_EQ(channel(c, 0).sa, 0x7FFFFCu);
        testing::key_on(c, 0);
        const testing::Output out = testing::play(c, 5);
        for (int i = 1; i < 5; ++i) EXPECT_EQ(out.left[i], values[i]) << i;
    }
    {
        SCOPED_TRACE("8-bit from SA 0x1FFFFE");
        Chip c;
        c.mem.aram[0x1FFFFE] = 0x7F;
        c.mem.aram[0x1FFFFF] = 0x80;  // -128: -32768
        c.mem.aram[0x000000] = 0x01;
        c.mem.aram[0x000001] = 0xFF;
        VoiceSpec v;
        v.pcms = 1;
        v.sa = 0x1FFFFE;
        testing::program(c, v);
        EXPECT_EQ(channel(c, 0).sa, 0x1FFFFEu);
        testing::key_on(c, 0);
        const testing::Output out = testing::play(c, 4);
        EXPECT_EQ(out.left[1], -32768);
        EXPECT_EQ(out.left[2], 256);
        EXPECT_EQ(out.left[3], -256);
    }
}

// With LPSLNK the attack gives way to decay 1 only when the stream reaches
// the loop start, whether or not the attack has finished.
TEST(AicaVoice, LoopLinkMovesTheAttackOnAtTheLoopStart) {
    struct Case {
        u32 ar;
        bool lpslnk;
        u32 switch_at;  // output sample whose EG first shows decay 1
    };
    for (const Case k : {Case{31, true, 50}, Case{8, true, 50}, Case{31, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << "AR " << k.ar << " LPSLNK " << k.lpslnk);
        Chip c;
        VoiceSpec v;
        v.ar = k.ar;
        v.lpslnk = k.lpslnk;
        v.lpctl = true;
        v.lsa = 50;
        v.lea = 100;
        v.dl = 31;  // decay 1 stays, D1R 0 holds the level
        testing::program(c, v);
        testing::monitor(c, 0);
        testing::key_on(c, 0);
        u32 level_before = 0;
        for (u32 i = 1; i <= 60; ++i) {
            testing::play(c, 1);
            const u32 eg = c.r(kEnvelopeStatus);
            ASSERT_EQ(testing::eg_state(eg), i < k.switch_at ? 0u : 1u) << "after sample " << i;
            if (i == k.switch_at) {
                // The level carries over: a finished attack at 0, a slow one
                // where it stood.
                if (k.ar == 31) EXPECT_EQ(testing::eg_level(eg), 0u);
                else EXPECT_GT(testing::eg_level(eg), 0u);
                if (k.ar != 31) EXPECT_LE(testing::eg_level(eg), level_before);
            }
            level_before = testing::eg_level(eg);
        }
    }
}

TEST(AicaVoice, DirectLevelsAndPan) {
    struct Case {
        u32 tl, disdl, dipan;
        bool voff;
        u32 left, right;  // expected attenuation, 0.375 dB units (255 and above: silent)
    };
    // A level L of 1 to 15 attenuates by (15 - L) * 8 units, level 0 mutes;
    // pan bit 4 clear attenuates the left side by the low bits' level.
    const Case cases[] = {
        {0, 15, 0x00, false, 0, 0},      {0, 15, 0x04, false, 32, 0},   {0, 15, 0x14, false, 0, 32},
        {0, 15, 0x0F, false, 255, 0},    {0, 13, 0x00, false, 16, 16},  {0, 0, 0x00, false, 255, 255},
        {40, 15, 0x12, false, 40, 56},   {200, 15, 0x00, true, 0, 0},   {255, 0, 0x00, false, 255, 255},
        {16, 14, 0x1D, true, 8, 112},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "TL " << k.tl << " DISDL " << k.disdl << " DIPAN " << k.dipan
                                          << " VOFF " << k.voff);
        Chip c;
        for (u32 p = 0; p < 16; ++p) testing::put16(c, 0x100 + 2 * p, 0x4000);
        VoiceSpec v;
        v.sa = 0x100;
        v.lpctl = true;
        v.lea = 16;
        v.tl = k.tl;
        v.disdl = k.disdl;
        v.dipan = k.dipan;
        v.voff = k.voff;
        testing::program(c, v);
        testing::key_on(c, 0);
        const testing::Output out = testing::play(c, 3);
        const auto level = [](u32 att) { return att >= 255 ? 0 : (testing::tl_gain(att) * 0x40000) >> 19; };
        EXPECT_EQ(out.left[2], level(k.left));
        EXPECT_EQ(out.right[2], level(k.right));
        // VOFF also takes the envelope away: key-on's attenuation 0x280 is
        // not heard in the first sample.
        if (k.voff) EXPECT_EQ(out.left[0], level(k.left));
        else if (k.left < 255) EXPECT_LT(out.left[0], level(k.left));
    }
}

// Each voice's send lands in the DSP input sum ISEL names, at IMXL's level,
// on the 20-bit scale; TL and the envelope attenuate it too.
TEST(AicaVoice, DspSendFeedsTheSelectedInput) {
    Chip c;
    for (u32 p = 0; p < 16; ++p) testing::put16(c, 0x100 + 2 * p, 0x1000);
    struct Send {
        u32 channel, imxl, isel, tl;
    };
    const Send sends[] = {{0, 15, 3, 0}, {1, 13, 3, 0}, {2, 15, 9, 16}, {3, 0, 5, 0}};
    for (const Send& s : sends) {
        VoiceSpec v;
        v.channel = s.channel;
        v.sa = 0x100;
        v.lpctl = true;
        v.lea = 16;
        v.imxl = s.imxl;
        v.isel = s.isel;
        v.tl = s.tl;
        testing::program(c, v);
        testing::set_kyonb(c, s.channel, true);
    }
    testing::key_execute(c, 0);
    testing::play(c, 3);
    const s64 v = 0x1000 * 16;
    const auto send = [&](u32 att) { return static_cast<s32>((testing::tl_gain(att) * v) >> 15); };
    const std::array<s32, 16>& mixs = c.aica->mixer.mixs;
    EXPECT_EQ(mixs[3], send(0) + send(16));
    EXPECT_EQ(mixs[9], send(16));
    EXPECT_EQ(mixs[5], 0);
    for (u32 i : {0u, 1u, 2u, 4u, 15u}) EXPECT_EQ(mixs[i], 0) << i;
    // ISEL written on its own byte, and by a halfword write at the odd byte.
    c.w(testing::channel_base(2) + ch::kDspSend, 0xF4, 1);
    EXPECT_EQ(channel(c, 2).mixs_target, &c.aica->mixer.mixs[4]);
    c.aica->arm_reg_write(testing::channel_base(2) + ch::kDspSend + 1, 0x00F6, 2);
    EXPECT_EQ(c.image(testing::channel_base(2) + ch::kDspSend), 0xF6u);
    EXPECT_EQ(channel(c, 2).mixs_target, &c.aica->mixer.mixs[6]);
}

// Noise draws two values of the chip's generator per sample passed; the
// generator starts at 0 with the chip and key-on does not reset it.
TEST(AicaVoice, NoiseDrawsTwiceAndKeepsItsSeedAcrossKeyOn) {
    Chip c;
    VoiceSpec v;
    v.ssctl = true;
    v.pcms = 2;  // SSCTL plays noise whatever PCMS says
    testing::program(c, v);
    testing::Lcg lcg;
    testing::key_on(c, 0);
    lcg.draw();  // the key-on pair: s0 and s1
    lcg.draw();
    testing::Output out = testing::play(c, 40);
    for (u32 i = 1; i < 40; ++i) {
        const s32 s0 = lcg.draw();
        lcg.draw();
        ASSERT_EQ(out.left[i], s0) << i;
    }
    testing::key_off(c, 0);
    testing::key_on(c, 0);
    for (int i = 0; i < 4; ++i) lcg.draw();  // the step after the last sample, then the key-on pair
    out = testing::play(c, 20);
    for (u32 i = 1; i < 20; ++i) {
        const s32 s0 = lcg.draw();
        lcg.draw();
        ASSERT_EQ(out.left[i], s0) << i;
    }
}

TEST(AicaVoice, StatusRegistersFollowALiveVoice) {
    Chip c;
    put_ramp(c, 0x4000, 64);
    VoiceSpec v;
    v.sa = 0x4000;
    v.lpctl = true;
    v.lsa = 10;
    v.lea = 50;
    testing::program(c, v);
    testing::monitor(c, 0);
    testing::key_on(c, 0);
    EXPECT_EQ(testing::eg_level(c.r(kEnvelopeStatus)), 0x280u);
    testing::play(c, 20);
    EXPECT_EQ(c.r(kPlayPosition), 20u);
    testing::play(c, 29);
    EXPECT_EQ(channel(c, 0).ca, 49u);
    EXPECT_EQ(c.r(kPlayPosition), 47u);  // three short of the loop end
    EXPECT_EQ(c.r(kEnvelopeStatus) & 0x8000, 0u);
    testing::play(c, 1);  // the loop end passes
    EXPECT_EQ(c.r(kPlayPosition), 10u);
    EXPECT_EQ(c.r(kEnvelopeStatus), 0x8000u | (2u << 13));  // LP, decay 2 at full volume
    EXPECT_EQ(c.r(kEnvelopeStatus), 2u << 13);               // read, LP cleared
    testing::play(c, 40);
    EXPECT_EQ(c.r(kEnvelopeStatus) & 0x8000, 0x8000u);  // the next pass
    // Another channel reads as silent.
    testing::monitor(c, 1);
    EXPECT_EQ(c.r(kEnvelopeStatus), 0x7FFFu);
}

// Two full-scale voices: the dry sum saturates at 16 bits.
TEST(AicaVoice, DrySumOfVoicesSaturates) {
    Chip c;
    for (u32 p = 0; p < 4; ++p) {
        testing::put16(c, 0x100 + 2 * p, 0x7000);
        testing::put16(c, 0x200 + 2 * p, -0x7000);
    }
    for (u32 ch : {0u, 1u}) {
        VoiceSpec v;
        v.channel = ch;
        v.sa = 0x100;
        v.lpctl = true;
        v.lea = 4;
        v.dipan = ch == 0 ? 0x00 : 0x1F;  // the second voice left only
        testing::program(c, v);
        testing::set_kyonb(c, ch, true);
    }
    testing::key_execute(c, 0);
    testing::Output out = testing::play(c, 3);
    EXPECT_EQ(out.left[2], 32767);
    EXPECT_EQ(out.right[2], 0x7000);
    testing::write_channel(c, 1, ch::kSaLow, 0x200);
    out = testing::play(c, 3);
    EXPECT_EQ(out.left[2], 0);
    EXPECT_EQ(c.aica->mixer.nonzero_samples, 6u);
}

// Reset applies every register of the image once: derived values follow
// what stands there, and every voice is silent with its KYONB cleared.
TEST(AicaVoice, ResetAppliesEveryRegisterOfTheImage) {
    std::array<u8, kRegsSize> regs{};
    std::vector<u8> aram(0x200000);
    const auto set = [&](u32 ch, u32 reg, u16 v) {
        regs[ch * kChannelStride + reg] = static_cast<u8>(v);
        regs[ch * kChannelStride + reg + 1] = static_cast<u8>(v >> 8);
    };
    for (u32 ch = 0; ch < kChannels; ++ch) set(ch, ch::kPlayControl, 0xC000 | (1u << 7) | 0x12);  // 8-bit, SA high 0x12
    set(9, ch::kSaLow, 0x3457);
    set(9, ch::kLsa, 12);
    set(9, ch::kLea, 34);
    set(9, ch::kPitch, (0xFu << 11) | 0x200);  // OCT -1
    set(9, ch::kLfoControl, (31u << 10) | (3u << 8) | (3u << 3) | 2);
    set(9, ch::kDspSend, 0xF7);
    set(9, ch::kDirect, 0x0F04);
    set(9, ch::kLevel, (16u << 8) | 5);  // Q 5: the filter is on
    Mixer m(regs.data(), aram.data());
    const Mixer::Channel& c9 = m.channels[9];
    EXPECT_EQ(c9.sa, 0x123457u);
    EXPECT_EQ(c9.lsa, 12u);
    EXPECT_EQ(c9.lea, 34u);
    EXPECT_EQ(c9.step, 0x600u >> 1);
    EXPECT_EQ(c9.lfo.period, 1u);
    EXPECT_EQ(c9.lfo.alfo_shift, 6);
    EXPECT_EQ(c9.mixs_target, &m.mixs[7]);
    EXPECT_EQ(c9.att_left, 16u + 32u);
    EXPECT_EQ(c9.att_right, 16u);
    EXPECT_EQ(c9.filter_on, 1);
    EXPECT_NE(c9.stream, nullptr);
    EXPECT_EQ(m.active_channels(), 0u);
    EXPECT_EQ(m.key_ons, 0u);
    for (u32 ch = 0; ch < kChannels; ++ch) {
        EXPECT_EQ(m.channels[ch].aeg_state, Mixer::kStateRelease);
        EXPECT_EQ(m.channels[ch].aeg_level, Mixer::kSilentLevel);
        EXPECT_EQ(m.channels[ch].adpcm_step, 127u);
        EXPECT_EQ(regs[ch * kChannelStride + 1] & 0xC0, 0);
    }
}

// Random register values of every size, key-ons among them, and samples in
// between: the sanitizers see every path the guest can reach.
TEST(AicaVoice, RandomRegisterStress) {
    Chip c;
    std::mt19937 rng(3504);
    for (u32 i = 0; i < 0x200000; i += 4) {
        const u32 r = rng();
        std::memcpy(c.mem.aram + i, &r, 4);
    }
    u64 key_ons = 0;
    for (u32 round = 0; round < 3000; ++round) {
        const u32 ch = rng() & 63;
        const u32 reg = rng() & 0x7F;
        const u32 size = (rng() & 1) != 0 ? 2 : 1;
        u32 value = rng();
        if (reg < 2 && (rng() & 3) == 0) value |= 0xC000;
        c.w(testing::channel_base(ch) + (size == 2 ? reg & ~1u : reg), value, size);
        if ((round & 15) == 0) {
            const testing::Output out = testing::play(c, 1 + (rng() & 31));
            ASSERT_EQ(out.left.size(), out.right.size());
        }
        key_ons = c.aica->mixer.key_ons;
    }
    testing::play(c, 2000);
    EXPECT_GT(key_ons, 0u);
    for (u32 ch = 0; ch < kChannels; ++ch) {
        const Mixer::Channel& v = c.aica->mixer.channels[ch];
        EXPECT_LT(v.fp, 1024u);
        EXPECT_GE(v.adpcm_step, 127u);
        EXPECT_LE(v.adpcm_step, 0x6000u);
        EXPECT_LE(v.feg_value, 0x1FFF0000u);
    }
}

}  // namespace
}  // namespace orvik::aica

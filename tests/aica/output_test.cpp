// The mixer's output stage: master volume (its curve, MONO, DAC18B), the
// soft clip and saturation, the effect return with its level and pan, and
// MVOL 14's halving of the power measured by sox.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/aica/voice.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// A looping voice whose every sample is `value`, at full volume: from the
// second output sample on (key-on starts at attenuation 0x280) it adds
// `value` to both sides, or to one side only with a pan of 0x0F (right) or
// 0x1F (left).
void constant_voice(Chip& c, u32 channel, s16 value, u32 dipan = 0) {
    const u32 sa = 0x1000 + 0x100 * channel;
    for (u32 p = 0; p < 8; ++p) testing::put16(c, sa + 2 * p, value);
    VoiceSpec v;
    v.channel = channel;
    v.sa = sa;
    v.lpctl = true;
    v.lea = 8;
    v.dipan = dipan;
    testing::program(c, v);
    testing::key_on(c, channel);
}

// The last of n output samples.
std::pair<s16, s16> settle(Chip& c, size_t n = 3) {
    const testing::Output out = testing::play(c, n);
    return {out.left.back(), out.right.back()};
}

// One step that is not zero but does nothing: the DSP runs and its outputs
// are added to the mix.
void do_nothing_program(Chip& c) { c.w(kDspMpro + 12, 0x8000); }  // NOFL alone

TEST(AicaOutput, SilentChipStaysSilent) {
    Chip c;
    c.w(kMasterVolume, 15);
    const testing::Output out = testing::play(c, 100);
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0) << i;
        ASSERT_EQ(out.right[i], 0) << i;
    }
    EXPECT_EQ(c.aica->mixer.nonzero_samples, 0u);
    EXPECT_EQ(c.aica->mixer.samples, 100u);
}

// MVOL i scales by the largest integer not above 32768 * 2^((i - 15) / 2),
// in 32768ths; 0 mutes.
TEST(AicaOutput, MasterVolumeCurve) {
    Chip c;
    constant_voice(c, 0, 20000, 0x0F);  // right only
    constant_voice(c, 1, -12345, 0x1F);  // left only
    for (u32 mvol = 0; mvol < 16; ++mvol) {
        SCOPED_TRACE(mvol);
        c.w(kMasterVolume, mvol);
        const s64 gain = mvol == 0 ? 0 : static_cast<s64>(std::floor(32768.0 * std::exp2((mvol - 15.0) / 2.0)));
        const auto [l, r] = settle(c);
        EXPECT_EQ(l, static_cast<s16>((-12345 * gain) >> 15));
        EXPECT_EQ(r, static_cast<s16>((20000 * gain) >> 15));
    }
    c.w(kMasterVolume, 15);
    EXPECT_EQ(settle(c), std::make_pair(s16{-12345}, s16{20000}));  // unity
    c.w(kMasterVolume, 14);
    EXPECT_EQ(settle(c).second, (20000 * 23170) >> 15);
}

TEST(AicaOutput, MonoAndDac18b) {
    struct Case {
        u16 master;
        s16 left, right;
    };
    // Left -12345, right 20001 before the master stage; shifts are arithmetic.
    const Case cases[] = {
        {0x000F, -12345, 20001},
        {0x800F, 3828, 3828},          // (L + R) >> 1 on both sides
        {0x010F, -3087, 5000},         // a further shift by 2
        {0x810F, 957, 957},
        {0x800E, (3828 * 23170) >> 15, (3828 * 23170) >> 15},
        {0x8000, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.master);
        Chip c;
        constant_voice(c, 0, 20001, 0x0F);
        constant_voice(c, 1, -12345, 0x1F);
        c.w(kMasterVolume, k.master);
        EXPECT_EQ(settle(c), std::make_pair(k.left, k.right));
    }
    // An odd negative sum rounds toward minus infinity.
    Chip c;
    constant_voice(c, 0, -3, 0x1F);
    c.w(kMasterVolume, 0x800F);
    EXPECT_EQ(settle(c), std::make_pair(s16{-2}, s16{-2}));
}

TEST(AicaOutput, SoftClipAndSaturation) {
    // The curve above 24576, truncated toward zero.
    const auto bent = [](double a) { return static_cast<s16>(24576.0 + 8191.0 * std::tanh((a - 24576.0) / 8191.0)); };
    struct Case {
        s16 a, b;  // two voices on both sides
        bool soft;
        s16 want;
    };
    const Case cases[] = {
        {30000, 0, true, 29325},
        {-30000, 0, true, -29325},
        {20000, 0, true, 20000},
        {24576, 0, true, 24576},
        {24577, 0, true, 24577},
        {20000, 20000, true, bent(40000)},
        {-20000, -20000, true, static_cast<s16>(-bent(40000))},
        {32767, 32767, true, bent(65534)},
        {20000, 20000, false, 32767},
        {-20000, -20000, false, -32768},
        {30000, 0, false, 30000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.a << " + " << k.b << (k.soft ? " soft" : " hard"));
        Chip c;
        bool soft = k.soft;
        c.aica->mixer.soft_clip = &soft;
        constant_voice(c, 0, k.a);
        if (k.b != 0) constant_voice(c, 1, k.b);
        EXPECT_EQ(settle(c), std::make_pair(k.want, k.want));
    }
    EXPECT_EQ(bent(40000), 32396);
    EXPECT_LT(bent(65534), 32767);
    // The flag is read every sample; without a flag there is no soft clip.
    Chip c;
    constant_voice(c, 0, 30000);
    EXPECT_EQ(settle(c).first, 30000);
    bool soft = true;
    c.aica->mixer.soft_clip = &soft;
    EXPECT_EQ(settle(c, 1).first, 29325);
    soft = false;
    EXPECT_EQ(settle(c, 1).first, 30000);
}

// EFREG i, scaled by EFSDL (the output's 3 dB level) and panned by EFPAN
// (bit 4 clear attenuates the left side by the low bits' level), joins the
// mix while a program runs.
TEST(AicaOutput, EffectReturnLevelAndPan) {
    struct Case {
        u32 output;
        u16 efreg;
        u32 efsdl, efpan;
        s16 left, right;
    };
    const Case cases[] = {
        {0, 0x1000, 15, 0x00, 0x1000, 0x1000},
        {3, 0x1000, 15, 0x0F, 0, 0x1000},                      // far left muted
        {15, 0x1000, 15, 0x1F, 0x1000, 0},                     // far right muted
        {7, 0x1000, 15, 0x01, (0x1000 * 23170) >> 15, 0x1000},  // 3 dB off the left
        {8, 0x1000, 15, 0x12, 0x1000, 0x1000 / 2},              // 6 dB off the right
        {9, 0x8000, 13, 0x00, -0x8000 / 2, -0x8000 / 2},
        {1, 0x7FFF, 0, 0x00, 0, 0},                             // EFSDL 0 mutes
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.output);
        Chip c;
        do_nothing_program(c);
        c.w(kDspEfreg + 4 * k.output, k.efreg);
        c.w(kEffectOutputs + 4 * k.output, (k.efsdl << 8) | k.efpan);
        EXPECT_EQ(settle(c, 1), std::make_pair(k.left, k.right));
    }
    // All sixteen add up, with the dry voices.
    Chip c;
    do_nothing_program(c);
    for (u32 i = 0; i < 16; ++i) {
        c.w(kDspEfreg + 4 * i, 100 * (i + 1));
        c.w(kEffectOutputs + 4 * i, 15u << 8);
    }
    constant_voice(c, 0, 1000);
    EXPECT_EQ(settle(c), std::make_pair(s16{1000 + 13600}, s16{1000 + 13600}));
    // With no program the outputs are not heard, whatever EFREG holds.
    c.w(kDspMpro + 12, 0);
    EXPECT_EQ(settle(c, 1), std::make_pair(s16{1000}, s16{1000}));
    EXPECT_EQ(c.aica->mixer.dsp_idle, 1);
}

// The RMS level of a mono 16-bit file as sox's "stat" reports it.
double sox_rms(const std::string& raw) {
    std::string out;
    const int status =
        test::run_command("sox -t raw -r 44100 -e signed-integer -b 16 -c 1 -L " + test::shell_quote(raw) + " -n stat 2>&1", &out);
    EXPECT_EQ(status, 0) << out;
    const size_t at = out.find("RMS     amplitude:");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no RMS in sox's output:\n" << out;
        return 0;
    }
    return std::stod(out.substr(at + 18));
}

void write_samples(const std::string& path, const std::vector<s16>& samples) {
    std::vector<u8> bytes;
    for (s16 s : samples) {
        bytes.push_back(static_cast<u8>(s));
        bytes.push_back(static_cast<u8>(static_cast<u16>(s) >> 8));
    }
    test::write_file(path, bytes);
}

// MVOL 14 is 3 dB down: the power halves, the RMS falls by 1/sqrt(2).
TEST(AicaOutput, MasterVolume14HalvesThePowerPerSox) {
    test::TempDir dir("aica-mvol");
    const std::string source = dir / "noise.raw";
    std::string out;
    ASSERT_EQ(test::run_command("sox -R -D -n -r 44100 -c 1 -b 16 -e signed-integer -L -t raw " +
                                    test::shell_quote(source) + " synth 0.5 pinknoise synth 0.5 sine mix 700 gain -n -3 2>&1",
                                &out),
              0)
        << out;
    const std::vector<u8> pcm = test::read_file(source);
    ASSERT_EQ(pcm.size(), 44100u);
    double rms[2] = {};
    for (u32 mvol : {15u, 14u}) {
        Chip c;
        testing::put_bytes(c, 0x10000, pcm.data(), pcm.size());
        VoiceSpec v;
        v.sa = 0x10000;
        v.lea = static_cast<u32>(pcm.size() / 2);
        testing::program(c, v);
        c.w(kMasterVolume, mvol);
        testing::key_on(c, 0);
        testing::Output played = testing::play(c, pcm.size() / 2);
        played.left.erase(played.left.begin());  // the key-on sample is attenuated
        const std::string path = dir / ("mvol" + std::to_string(mvol) + ".raw");
        write_samples(path, played.left);
        rms[mvol - 14] = sox_rms(path);
    }
    ASSERT_GT(rms[1], 0.05);
    EXPECT_NEAR(rms[0] / rms[1], 0.7071, 0.0005);
}

}  // namespace
}  // namespace orvik::aica

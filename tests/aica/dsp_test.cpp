// The effect DSP through the chip's registers: programs written into MPRO,
// fed by a voice's send, heard through the effect return. A delay line, an
// echo, the empty program, zero and trailing steps, the read pipeline, ring
// and table addressing, MDEC_CT, EXTS, and the 32-bit wrap of its sums.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "aica/dsp.h"
#include "tests/aica/voice.h"

namespace orvik::aica {
namespace {

using Chip = testing::VoiceChip;
using testing::VoiceSpec;

// One program step by its fields, in the order of the four words.
struct Step {
    u32 tra = 0;
    bool twt = false;
    u32 twa = 0;
    bool xsel = false;
    u32 ysel = 0;
    u32 ira = 0;
    bool iwt = false;
    u32 iwa = 0;
    bool table = false, mwt = false, mrd = false, ewt = false;
    u32 ewa = 0;
    bool adrl = false, frcl = false;
    u32 shift = 0;
    bool yrl = false, negb = false, zero = false, bsel = false;
    bool nofl = false;
    u32 masa = 0;
    bool adreb = false, nxadr = false;
};

void put_step(Chip& c, u32 i, const Step& s) {
    const u32 w0 = (s.tra << 9) | (u32{s.twt} << 8) | (s.twa << 1);
    const u32 w1 = (u32{s.xsel} << 15) | (s.ysel << 13) | (s.ira << 7) | (u32{s.iwt} << 6) | (s.iwa << 1);
    const u32 w2 = (u32{s.table} << 15) | (u32{s.mwt} << 14) | (u32{s.mrd} << 13) | (u32{s.ewt} << 12) |
                   (s.ewa << 8) | (u32{s.adrl} << 7) | (u32{s.frcl} << 6) | (s.shift << 4) | (u32{s.yrl} << 3) |
                   (u32{s.negb} << 2) | (u32{s.zero} << 1) | u32{s.bsel};
    const u32 w3 = (u32{s.nofl} << 15) | (s.masa << 9) | (u32{s.adreb} << 8) | (u32{s.nxadr} << 7);
    const u32 base = kDspMpro + 16 * i;
    c.w(base, w0);
    c.w(base + 4, w1);
    c.w(base + 8, w2);
    c.w(base + 12, w3);
}

// A coefficient as the DSP reads it: a signed 13-bit value in bits 15-3.
void put_coef(Chip& c, u32 i, s32 value) { c.w(kDspCoef + 4 * i, (static_cast<u32>(value) << 3) & 0xFFFF); }
void put_madrs(Chip& c, u32 i, u32 value) { c.w(kDspMadrs + 4 * i, value); }

constexpr u32 kIraMixs0 = 32;
constexpr s32 kHalf = 2048;  // a coefficient of one half
constexpr u32 kVoiceData = 0x100000;

// Channel 0 plays the given 16-bit samples once at one sample per output
// sample, heard only through its send into MIXS 0 (DISDL 0 mutes the dry
// path): from the second output sample on MIXS 0 is sample * 16, and an
// input step reads it as sample * 256.
void send_voice(Chip& c, const std::vector<s16>& samples) {
    for (u32 p = 0; p < samples.size(); ++p) testing::put16(c, kVoiceData + 2 * p, samples[p]);
    VoiceSpec v;
    v.sa = kVoiceData;
    v.lea = static_cast<u32>(samples.size());
    v.imxl = 15;
    v.isel = 0;
    v.disdl = 0;
    testing::program(c, v);
    testing::key_on(c, 0);
}

// Effect output 0 at full level in the middle.
void hear_output0(Chip& c) { c.w(kEffectOutputs, 15u << 8); }

// The ring's words set to the float format's zero (0x6000). A word never
// written (0x0000: exponent 0, mantissa 0 under the hidden bit) reads as
// 0x400000, half of full scale, so a guest clears its ring before use.
void clear_ring(Chip& c, u16 ring) {
    const u32 base = (ring & 0x3FFu) * 2048;
    const u32 words = 0x2000u << ((ring >> 13) & 3);
    for (u32 i = 0; i < words; ++i) testing::put16(c, base + 2 * i, 0x6000);
}

std::vector<s16> impulse(u32 length, u32 at, s16 value) {
    std::vector<s16> v(length, 0);
    v[at] = value;
    return v;
}

// Writes the input into the ring at MADRS 0 and reads it back from MADRS 1
// = D words further on: as the ring moves one word per sample, the word
// read is the one written D samples earlier. EFREG 0 takes what was read.
void delay_program(Chip& c, u32 d) {
    put_coef(c, 0, kHalf);
    put_step(c, 0, {.xsel = true, .ysel = 1, .ira = kIraMixs0, .zero = true});  // ACC = in / 2
    put_step(c, 1, {.mwt = true, .shift = 1, .masa = 0});                        // ring = ACC * 2
    put_step(c, 3, {.mrd = true, .masa = 1});                                     // read, two steps to MEMS
    put_step(c, 5, {.iwt = true, .iwa = 0});
    put_coef(c, 6, kHalf);
    put_step(c, 6, {.xsel = true, .ysel = 1, .ira = 0, .zero = true});  // ACC = MEMS 0 / 2
    put_step(c, 7, {.ewt = true, .ewa = 0, .shift = 1});                 // EFREG 0 = ACC * 2
    put_madrs(c, 0, 0);
    put_madrs(c, 1, d);
    hear_output0(c);
}

TEST(AicaDsp, DelayMovesAnImpulseExactlyDSamples) {
    struct Case {
        u32 d;
        u16 ring;  // RBP/RBL
    };
    // The longest delay of a ring is its length less one word.
    const Case cases[] = {{0, 0}, {1, 0}, {7, 0}, {300, 0}, {8191, 0x0000}, {1000, 0x6000 | 5}};
    constexpr u32 kAt = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "D " << k.d << " ring " << std::hex << k.ring);
        Chip c;
        c.w(kRingBuffer, k.ring);
        clear_ring(c, k.ring);
        delay_program(c, k.d);
        send_voice(c, impulse(kAt + 1, kAt, 0x1000));
        const testing::Output out = testing::play(c, kAt + k.d + 20);
        for (size_t i = 0; i < out.left.size(); ++i) {
            const s16 want = i == kAt + k.d ? 0x1000 : 0;
            ASSERT_EQ(out.left[i], want) << "sample " << i;
            ASSERT_EQ(out.right[i], want) << "sample " << i;
        }
    }
}

// The ring word gets y = in + c * (y of D samples ago): an impulse comes
// back every D samples, each time scaled by c / 4096 (up to the float
// format's 12 significant bits and EFREG's truncation).
TEST(AicaDsp, EchoDecaysByItsCoefficient) {
    constexpr u32 kD = 50;
    constexpr u32 kAt = 5;
    constexpr s32 kC = 2867;  // 0.7
    Chip c;
    c.w(kRingBuffer, 0);
    clear_ring(c, 0);
    put_step(c, 1, {.mrd = true, .masa = 1});
    put_step(c, 3, {.iwt = true, .iwa = 0});
    put_coef(c, 4, kC);
    put_step(c, 4, {.xsel = true, .ysel = 1, .ira = 0, .zero = true});  // ACC = c * delayed
    put_coef(c, 5, kHalf);
    put_coef(c, 6, kHalf);
    put_step(c, 5, {.xsel = true, .ysel = 1, .ira = kIraMixs0, .bsel = true});  // + in / 2
    put_step(c, 6, {.xsel = true, .ysel = 1, .ira = kIraMixs0, .bsel = true});  // + in / 2
    put_step(c, 7, {.mwt = true, .ewt = true, .ewa = 0, .masa = 0});          // ring and EFREG 0
    put_madrs(c, 1, kD);
    hear_output0(c);
    send_voice(c, impulse(kAt + 1, kAt, 0x1000));
    const testing::Output out = testing::play(c, kAt + 12 * kD);
    double previous = 0;
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], out.right[i]);
        if (i < kAt || (i - kAt) % kD != 0) {
            ASSERT_EQ(out.left[i], 0) << "sample " << i;
            continue;
        }
        const double echo = out.left[i];
        if (i == kAt) {
            EXPECT_EQ(echo, 0x1000);
        } else {
            const double want = previous * kC / 4096.0;
            EXPECT_NEAR(echo, want, 1.0 + want / 1024.0) << "echo " << (i - kAt) / kD;
            EXPECT_GT(echo, 0) << "echo " << (i - kAt) / kD;
        }
        previous = echo;
    }
    EXPECT_LT(previous, 0x1000 * 0.03);
}

// Without a nonzero step the DSP is idle: the ring does not move, EFREG is
// not heard, and the mix is the dry sum alone.
TEST(AicaDsp, EmptyProgramAddsNothing) {
    const auto run = [](bool with_program) {
        Chip c;
        if (with_program) {
            put_step(c, 3, {.ewt = true, .ewa = 0, .masa = 5});
            put_step(c, 3, {});  // written back to zero
        }
        c.w(kDspEfreg, 0x1234);
        hear_output0(c);
        std::vector<s16> samples(64);
        for (u32 i = 0; i < samples.size(); ++i) samples[i] = static_cast<s16>(i * 311 - 9000);
        for (u32 p = 0; p < samples.size(); ++p) testing::put16(c, kVoiceData + 2 * p, samples[p]);
        VoiceSpec v;
        v.sa = kVoiceData;
        v.lea = 64;
        v.imxl = 15;
        testing::program(c, v);
        testing::key_on(c, 0);
        testing::Output out = testing::play(c, 64);
        EXPECT_EQ(c.aica->mixer.dsp_idle, 1);
        EXPECT_EQ(c.aica->mixer.mdec_ct, 1u);
        EXPECT_EQ(c.aica->mixer.program_length, 0u);
        return out.left;
    };
    const std::vector<s16> emptied = run(true);
    const std::vector<s16> never = run(false);
    EXPECT_EQ(emptied, never);
    ASSERT_EQ(never.size(), 64u);
    for (u32 i = 1; i < 64; ++i) EXPECT_EQ(never[i], static_cast<s16>(i * 311 - 9000)) << i;
}

// The DSP's result in EFREG 0 (the image), after one sample.
u16 efreg0_after_one_sample(Chip& c) {
    c.samples(1);
    return c.image(kDspEfreg);
}

// A TEMP entry set through the guest's window: the high half takes bits
// 8-23, the low half bits 0-7.
void put_temp(Chip& c, u32 entry, s32 value) {
    c.w(kDspTemp + 8 * entry + 4, (static_cast<u32>(value) >> 8) & 0xFFFF);
    c.w(kDspTemp + 8 * entry, static_cast<u32>(value) & 0xFF);
}

// Steps before the last nonzero one run as zero steps: ACC = T + T * FRC_REG
// / 4096 with T the TEMP entry at MDEC_CT; steps after it are not run.
TEST(AicaDsp, ZeroStepsAndTrailingSteps) {
    // MDEC_CT is 1 in the first run after reset, so T is TEMP 1.
    constexpr s32 kT = 0x012800;
    {
        Chip c;
        put_temp(c, 1, kT);
        put_step(c, 5, {.ewt = true, .ewa = 0});  // SHIFT 0: EFREG = ACC >> 8
        EXPECT_EQ(efreg0_after_one_sample(c), kT >> 8);
        EXPECT_EQ(c.aica->mixer.program_length, 6u);
    }
    {
        // Step 1 loads FRC_REG with the low 12 bits of ACC (SHIFT 3); the
        // zero steps 2 to 4 then give T + T * 0x800 / 4096.
        Chip c;
        put_temp(c, 1, kT);
        put_step(c, 1, {.frcl = true, .shift = 3});
        put_step(c, 5, {.ewt = true, .ewa = 0});
        EXPECT_EQ(efreg0_after_one_sample(c), (kT + kT / 2) >> 8);
    }
    {
        // A step after the last nonzero one would have written EFREG 1.
        Chip c;
        put_temp(c, 1, kT);
        put_step(c, 5, {.ewt = true, .ewa = 0});
        put_step(c, 127, {.ewt = true, .ewa = 1});
        c.samples(1);
        EXPECT_EQ(c.aica->mixer.program_length, 128u);
        EXPECT_EQ(c.image(kDspEfreg + 4), kT >> 8);
        put_step(c, 127, {});
        c.samples(1);
        EXPECT_EQ(c.aica->mixer.program_length, 6u);
    }
}

// A word read on an odd step lands in the pipeline entry that IWT reads two
// steps later; even steps never reach sound RAM.
TEST(AicaDsp, ReadPipelineAndOddSteps) {
    Chip c;
    Mixer& m = c.aica->mixer;
    // MDEC_CT is 1 in the first run: MADRS 2 at ring word 2 + 1.
    put_madrs(c, 2, 2);
    testing::put16(c, 2 * 3, static_cast<s16>(0x1234));  // exponent 2
    const s32 word = dsp::float_to_int(0x1234);
    put_madrs(c, 4, 40);
    put_step(c, 0, {.mwt = true, .shift = 0, .masa = 4});   // even: no write
    put_step(c, 1, {.mrd = true, .masa = 2});
    put_step(c, 2, {.iwt = true, .iwa = 1, .mrd = true, .masa = 2});  // too early, and an even read
    put_step(c, 3, {.iwt = true, .iwa = 2});                // two steps after the read
    put_step(c, 4, {.iwt = true, .iwa = 3});
    put_step(c, 5, {.iwt = true, .iwa = 4});                // the pipeline entry step 3 did not fill
    for (u32 i = 1; i <= 4; ++i) m.mems[i] = 0x5555;
    put_temp(c, 1, 0x333300);  // what step 0 would have written
    c.samples(1);
    EXPECT_EQ(m.mems[1], 0);
    EXPECT_EQ(m.mems[2], word);
    EXPECT_EQ(m.mems[3], 0);
    EXPECT_EQ(m.mems[4], 0);
    EXPECT_EQ(c.mem.aram[2 * 41], 0);
    EXPECT_EQ(c.mem.aram[2 * 41 + 1], 0);
    // The same write on step 1 lands.
    put_step(c, 1, {.mwt = true, .masa = 4});
    put_temp(c, 0, 0x333300);  // MDEC_CT is now 0x8000: T is TEMP 0
    const u32 ct = m.mdec_ct;
    c.samples(1);
    const u32 at = 2 * ((40 + ct) & 0x7FFF);
    // Step 0 read TEMP 0 as B: ACC = T, written on step 1 as SHIFTED.
    EXPECT_EQ(c.mem.aram[at] | (c.mem.aram[at + 1] << 8), dsp::int_to_float(0x333300));
}

// Ring addresses move down one word per sample and wrap by the ring's
// length; TABLE addresses stand still and wrap at 64 Ki words; both wrap
// within sound RAM. ADREB adds ADRS_REG's low 12 bits, NXADR one.
TEST(AicaDsp, RingAndTableAddressing) {
    struct Case {
        const char* what;
        u16 ring;  // RBP/RBL
        u32 madrs;
        bool table, adreb, nxadr;
        s32 temp;  // the value written; with ADREB also the source of ADRS_REG
    };
    const Case cases[] = {
        {"ring", 0x0001, 0x10, false, false, false, 0x100000},
        {"ring, next", 0x0001, 0x1FFF, false, false, true, 0x100000},
        {"ring at the top of sound RAM", 0x03FF, 0x7F0, false, false, false, 0x100000},
        {"table", 0x0001, 0x10, true, false, false, 0x100000},
        {"table, wrap at 64 Ki", 0x0002, 0xFFFF, true, false, true, 0x100000},
        {"table with ADRS_REG", 0x0000, 0x10, true, true, false, 0x123000},
        {"ring with ADRS_REG", 0x6000, 0x10, false, true, true, 0x7FF000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chip c;
        Mixer& m = c.aica->mixer;
        c.w(kRingBuffer, k.ring);
        put_madrs(c, 0, k.madrs);
        // Every step leaves ACC = T, the TEMP entry at MDEC_CT. Step 1 sets
        // ADRS_REG = T >> 12 (SHIFT 3); step 3 writes T to the ring.
        put_step(c, 0, {.nofl = true});
        put_step(c, 1, {.adrl = true, .shift = 3});
        put_step(c, 3, {.table = k.table, .mwt = true, .shift = 3, .masa = 0, .adreb = k.adreb, .nxadr = k.nxadr});
        for (u32 n = 0; n < 3; ++n) {
            const u32 ct = m.mdec_ct;
            put_temp(c, ct & 0x7F, k.temp);
            std::fill(c.mem.aram, c.mem.aram + 0x200000, 0);
            c.samples(1);
            u32 a = k.madrs + (k.adreb ? (static_cast<u32>(k.temp >> 12) & 0xFFF) : 0) + (k.nxadr ? 1 : 0);
            a = k.table ? (a & 0xFFFF) : ((a + ct) & m.ring_mask);
            const u32 byte = ((k.ring & 0x3FF) * 2048 + 2 * a) & 0x1FFFFE;
            const u16 want = dsp::int_to_float(k.temp);
            ASSERT_EQ(c.mem.aram[byte] | (c.mem.aram[byte + 1] << 8), want) << "sample " << n;
            // Nothing else was written.
            u32 written = 0;
            for (u32 i = 0; i < 0x200000; ++i) written += c.mem.aram[i] != 0;
            ASSERT_EQ(written, static_cast<u32>((want & 0xFF) != 0) + ((want >> 8) != 0)) << "sample " << n;
        }
    }
}

TEST(AicaDsp, MdecCtCountsDownAndWraps) {
    Chip c;
    Mixer& m = c.aica->mixer;
    put_step(c, 0, {.nofl = true});
    EXPECT_EQ(m.mdec_ct, 1u);
    c.samples(1);
    EXPECT_EQ(m.mdec_ct, 0x8000u);  // before any write of the ring register: 32768 words
    c.samples(0x7FFF);
    EXPECT_EQ(m.mdec_ct, 1u);
    c.samples(1);
    EXPECT_EQ(m.mdec_ct, 0x8000u);
    // RBL 0: 8192 words. The count runs on from where it stands.
    c.w(kRingBuffer, 0);
    c.samples(0x7FFF);
    EXPECT_EQ(m.mdec_ct, 1u);
    c.samples(1);
    EXPECT_EQ(m.mdec_ct, 0x2000u);
    c.samples(0x2000);
    EXPECT_EQ(m.mdec_ct, 0x2000u);
}

// The external inputs read 0 whatever the guest wrote, as do selectors 50
// to 63; MIXS reads sixteen times its sum.
TEST(AicaDsp, InputSelectors) {
    struct Case {
        u32 ira;
        s32 want;  // in EFREG units
    };
    const Case cases[] = {{48, 0}, {49, 0}, {50, 0}, {63, 0}, {kIraMixs0 + 3, 0x123}, {5, 0x4567}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ira);
        Chip c;
        c.w(kDspExts0, 0x7FFF);
        c.w(kDspExts1, 0x7FFF);
        c.aica->mixer.mems[5] = 0x456700;
        // MIXS 3 from a voice: a constant 0x123 * 16 send gives 0x1230 * 16
        // at the input; shown as EFREG units (>> 8) that is 0x123.
        std::vector<s16> samples(8, 0x123);
        for (u32 p = 0; p < samples.size(); ++p) testing::put16(c, kVoiceData + 2 * p, samples[p]);
        VoiceSpec v;
        v.sa = kVoiceData;
        v.lpctl = true;
        v.lea = 8;
        v.imxl = 15;
        v.isel = 3;
        v.disdl = 0;
        testing::program(c, v);
        testing::key_on(c, 0);
        put_coef(c, 0, kHalf);
        put_step(c, 0, {.xsel = true, .ysel = 1, .ira = k.ira, .zero = true});
        put_step(c, 1, {.ewt = true, .ewa = 0, .shift = 1});
        c.samples(3);
        EXPECT_EQ(c.image(kDspEfreg), static_cast<u16>(k.want));
        EXPECT_EQ(c.image(kDspExts0), 0u);
    }
}

// The DSP's sums wrap modulo 2^32: SHIFT 2 doubles without a clamp, NEGB of
// the most negative value is itself, and B + X * Y wraps.
TEST(AicaDsp, SumsWrapAt32Bits) {
    Chip c;
    Mixer& m = c.aica->mixer;
    // Every step of 0-18: B = TEMP at MDEC_CT (read before the write),
    // TEMP = SHIFTED = ACC * 2, X * Y = 0. ACC after step 2k is T0 * 2^k.
    constexpr s32 kT0 = 0x400000;
    for (u32 i = 0; i <= 18; ++i) put_step(c, i, {.twt = true, .ysel = 1, .shift = 2});
    // Step 19: SHIFTED = 2^32 (0), B = -ACC = -(-2^31), itself.
    put_step(c, 19, {.twt = true, .ysel = 1, .shift = 2, .negb = true, .bsel = true});
    // Step 20: TEMP 6 = SHIFTED = ACC (SHIFT 3, no clamp); EFREG 0 = its bits
    // 8-23; ACC kept.
    put_step(c, 20, {.twt = true, .twa = 5, .ysel = 1, .ewt = true, .ewa = 0, .shift = 3, .bsel = true});
    // Step 21: SHIFT 0 clamps to -0x800000 into EFREG 1; ACC = ACC + TEMP 6 * -4096 / 4096 = 0.
    put_coef(c, 21, -4096);
    put_step(c, 21, {.tra = 5, .ysel = 1, .ewt = true, .ewa = 1, .bsel = true});
    // Step 22: TEMP 8 = ACC.
    put_step(c, 22, {.twt = true, .twa = 7, .ysel = 1, .shift = 3});
    put_temp(c, 1, kT0);
    m.temp[8] = 0x1111;
    c.samples(1);
    EXPECT_EQ(m.temp[1], 0);  // 2^32 wrapped
    EXPECT_EQ(m.temp[6], INT_MIN);
    EXPECT_EQ(c.image(kDspEfreg), 0x0000u);
    EXPECT_EQ(c.image(kDspEfreg + 4), 0x8000u);
    EXPECT_EQ(m.temp[8], 0);
}

// A program is decoded again after any write to it; coefficients and
// addresses are read as they stand at every run.
TEST(AicaDsp, ProgramChangesTakeEffectAtTheNextSample) {
    Chip c;
    put_temp(c, 1, 0x100000);
    put_coef(c, 0, kHalf);
    put_step(c, 0, {.ysel = 1, .zero = true});  // ACC = TEMP * coefficient
    put_step(c, 1, {.ewt = true, .ewa = 0});
    EXPECT_EQ(efreg0_after_one_sample(c), 0x800);
    put_temp(c, 0, 0x100000);  // MDEC_CT is now 0x8000
    put_coef(c, 0, -kHalf);
    EXPECT_EQ(efreg0_after_one_sample(c), 0xF800);
    put_temp(c, 0x7F, 0x100000);
    put_step(c, 1, {.ewt = true, .ewa = 2});
    c.samples(1);
    EXPECT_EQ(c.image(kDspEfreg + 8), 0xF800u);
}

// Random programs, coefficients, addresses, rings and work registers with
// voices sending into them, for the sanitizers: every address stays inside
// sound RAM and the register image, every sum wraps rather than overflows,
// and the output stays a 16-bit sample. MDEC_CT stays within its ring.
TEST(AicaDsp, RandomProgramsStress) {
    std::mt19937 rng(3706);
    for (u32 round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        Chip c;
        for (u32 i = 0; i < 0x200000; i += 4) {
            const u32 r = rng();
            std::memcpy(c.mem.aram + i, &r, 4);
        }
        for (u32 i = 0; i < 4; ++i) {
            VoiceSpec v;
            v.channel = i;
            v.sa = rng() & 0x1FFFFE;
            v.lpctl = true;
            v.lea = 1000 + (rng() & 0xFFF);
            v.imxl = 15;
            v.isel = rng() & 15;
            testing::program(c, v);
            testing::set_kyonb(c, i, true);
        }
        testing::key_execute(c, 0);
        c.w(kRingBuffer, rng() & 0xFFFF);
        for (u32 i = 0; i < 16; ++i) c.w(kEffectOutputs + 4 * i, rng() & 0x0F1F);
        const u32 steps = 1 + rng() % 128;
        for (u32 i = 0; i < steps; ++i) {
            for (u32 w = 0; w < 4; ++w) c.w(kDspMpro + 16 * i + 4 * w, rng() & 0xFFFF);
            c.w(kDspCoef + 4 * i, rng() & 0xFFFF);
        }
        for (u32 i = 0; i < 64; ++i) c.w(kDspMadrs + 4 * i, rng() & 0xFFFF);
        for (u32 i = 0; i < 128; ++i) c.w(kDspTemp + 8 * i + 4, rng() & 0xFFFF);
        for (u32 i = 0; i < 32; ++i) c.w(kDspMems + 8 * i + 4, rng() & 0xFFFF);
        bool soft = (round & 1) != 0;
        c.aica->mixer.soft_clip = &soft;
        for (u32 n = 0; n < 300; ++n) {
            if ((n & 63) == 0) c.w(kDspMpro + 16 * (rng() % steps) + 8, rng() & 0xFFFF);
            c.samples(1);
            const Mixer& m = c.aica->mixer;
            ASSERT_GE(m.mdec_ct, 1u);
            ASSERT_LE(m.mdec_ct, m.ring_mask + 1);
        }
        EXPECT_EQ(c.aica->mixer.dsp_idle, 0);
    }
}

}  // namespace
}  // namespace orvik::aica

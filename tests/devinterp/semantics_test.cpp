// Instruction semantics that the differential run against qemu cannot check
// (its user mode has no privileged state, and its FSCA, FSRRA, FIPR, FTRV and
// saturating MAC.W differ from the console), checked against tables computed
// from the instruction definitions.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "devinterp/devinterp.h"
#include "fenv/fenv.h"
#include "sh4/ctx.h"
#include "tests/devinterp/guest.h"

namespace orvik::devinterp {
namespace {

using test::Guest;

constexpr u16 kNop = 0x0009;
constexpr u16 kRts = 0x000B;

u32 bits(float f) { return std::bit_cast<u32>(f); }

// Runs one instruction word followed by rts / nop.
void run_one(Guest& g, u16 word) {
    g.load({word, kRts, kNop});
    ASSERT_EQ(g.run(), 0);
}

TEST(Fsca, TableLookupIntoThePair) {
    struct Case {
        u32 fpul;
        u32 sin, cos;
    };
    const Case cases[] = {
        {0x0000, 0x00000000, 0x3F800000},      // sin 0, cos 1
        {0x4000, 0x3F800000, 0x80000000},      // a quarter turn: 1, -0
        {0x8000, 0x80000000, 0xBF800000},      // half: -0, -1
        {0x12344000, 0x3F800000, 0x80000000},  // only the low 16 bits count
        {0xC000, 0xBF800000, 0x00000000},      // three quarters: -1, cos = sin[0] = +0
    };
    for (const Case& c : cases) {
        Guest g;
        g.ctx.fpul = c.fpul;
        g.ctx.fr[4] = 99.0f;
        run_one(g, 0xF2FD);  // fsca fpul,dr2
        EXPECT_EQ(bits(g.ctx.fr[2]), c.sin) << std::hex << c.fpul;
        EXPECT_EQ(bits(g.ctx.fr[3]), c.cos) << std::hex << c.fpul;
        EXPECT_EQ(g.ctx.fr[4], 99.0f) << "nothing else written";
    }
    // Every index agrees with the shared table, cosine a quarter turn on.
    const sh4::detail::SinCos* table = sh4::detail::fsca_table();
    for (u32 i = 0; i < 65536; i += 97) {
        Guest g;
        g.ctx.fpul = i;
        run_one(g, 0xFEFD);  // fsca fpul,dr14
        EXPECT_EQ(bits(g.ctx.fr[14]), bits(table[i].sin));
        EXPECT_EQ(bits(g.ctx.fr[15]), bits(table[(i + 0x4000) & 0xFFFF].sin));
    }
}

TEST(Fsrra, SingleRootThenSingleDivision) {
    fenv::reset_host();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        u32 expect;
    } cases[] = {
        {4.0f, 0x3F000000},                   // 0.5
        {0.25f, 0x40000000},                  // 2
        {16.0f, 0x3E800000},                  // 0.25
        {inf, 0x00000000},                    // +0
        {0.0f, 0x7F800000},                   // +inf
        {-0.0f, 0xFF800000},                  // 1 / -0 = -inf
    };
    for (const auto& c : cases) {
        Guest g;
        g.ctx.fr[3] = c.x;
        run_one(g, 0xF37D);  // fsrra fr3
        EXPECT_EQ(bits(g.ctx.fr[3]), c.expect) << c.x;
    }
    Guest g;
    g.ctx.fr[3] = -4.0f;
    run_one(g, 0xF37D);
    EXPECT_TRUE(std::isnan(g.ctx.fr[3]));
}

// The definitions, independent of the interpreter's code.
float fipr_reference(const float* a, const float* b) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum = sum + static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return static_cast<float>(sum);
}

TEST(Fipr, ProductsAndSumInDoubleRoundedOnce) {
    fenv::reset_host();
    struct Case {
        float a[4], b[4];
        float expect;
    };
    const Case cases[] = {
        // In single, 1e8 + 1 is 1e8 and the sum cancels to 0; in double it is 1.
        {{1e8f, 1, -1e8f, 0}, {1, 1, 1, 0}, 1.0f},
        // A product below single precision survives the sum.
        {{1 + 0x1p-20f, 0, 0, -1}, {1 + 0x1p-20f, 0, 0, 1}, 0x1p-19f + 0x1p-40f},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 70.0f},
    };
    for (const Case& c : cases) {
        Guest g;
        for (int i = 0; i < 4; ++i) {
            g.ctx.fr[4 + i] = c.a[i];  // fv4
            g.ctx.fr[8 + i] = c.b[i];  // fv8
        }
        run_one(g, 0xF9ED);  // fipr fv4,fv8
        EXPECT_EQ(g.ctx.fr[11], c.expect);
        EXPECT_EQ(g.ctx.fr[8], c.b[0]) << "only FR(n+3) is written";
        EXPECT_EQ(g.ctx.fr[7], c.a[3]);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> v(-1000.0f, 1000.0f);
    for (int k = 0; k < 500; ++k) {
        Guest g;
        for (float& f : g.ctx.fr) f = v(rng);
        float a[4], b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = g.ctx.fr[i];
            b[i] = g.ctx.fr[12 + i];
        }
        run_one(g, 0xFCED);  // fipr fv0,fv12
        EXPECT_EQ(bits(g.ctx.fr[15]), bits(fipr_reference(a, b)));
    }
}

TEST(Ftrv, ColumnMajorMatrixInDoubleReadBeforeWritten) {
    fenv::reset_host();
    Guest g;
    // XMTRX element (row i, column j) is XF(i + 4j): fill it with 10 * i + j.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) g.ctx.xf[i + 4 * j] = static_cast<float>(10 * i + j);
    }
    const float v[4] = {1, 2, 3, 4};
    for (int j = 0; j < 4; ++j) g.ctx.fr[4 + j] = v[j];
    run_one(g, 0xF5FD);  // ftrv xmtrx,fv4
    for (int i = 0; i < 4; ++i) {
        float expect = 0;
        for (int j = 0; j < 4; ++j) expect += static_cast<float>(10 * i + j) * v[j];
        EXPECT_EQ(g.ctx.fr[4 + i], expect) << "row " << i;
    }
    // The same cancellation as FIPR: rows summed in double.
    Guest h;
    const float row0[4] = {1e8f, 1, -1e8f, 0};
    for (int j = 0; j < 4; ++j) h.ctx.xf[4 * j] = row0[j];
    for (int j = 0; j < 4; ++j) h.ctx.fr[j] = 1;
    run_one(h, 0xF1FD);  // ftrv xmtrx,fv0
    EXPECT_EQ(h.ctx.fr[0], 1.0f);
    EXPECT_EQ(h.ctx.fr[1], 0.0f);
}

TEST(Ftrc, SaturatesAndMapsNanToTheMostNegative) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x;
        u32 expect;
    } singles[] = {
        {inf, 0x7FFFFFFF}, {-inf, 0x80000000}, {nan, 0x80000000},       {2147483648.0f, 0x7FFFFFFF},
        {-2147483648.0f, 0x80000000}, {1.9f, 1}, {-1.9f, 0xFFFFFFFF}, {-0.5f, 0},
    };
    for (const auto& c : singles) {
        Guest g;
        g.ctx.fr[5] = c.x;
        run_one(g, 0xF53D);  // ftrc fr5,fpul
        EXPECT_EQ(g.ctx.fpul, c.expect) << c.x;
    }
    const struct {
        double x;
        u32 expect;
    } doubles[] = {{2147483647.9, 0x7FFFFFFF}, {-2147483648.9, 0x80000000}, {-2147483647.5, 0x80000001},
                   {std::numeric_limits<double>::quiet_NaN(), 0x80000000}};
    for (const auto& c : doubles) {
        Guest g;
        sh4::write_fpscr(g.ctx, sh4::kFpscrPr);
        const u64 b = std::bit_cast<u64>(c.x);
        sh4::set_fr_bits(g.ctx, 4, static_cast<u32>(b >> 32));
        sh4::set_fr_bits(g.ctx, 5, static_cast<u32>(b));
        run_one(g, 0xF43D);  // ftrc dr4,fpul
        EXPECT_EQ(g.ctx.fpul, c.expect) << c.x;
    }
    fenv::reset_host();
}

TEST(Fmov, PairsWithSzSet) {
    // Register moves: even numbers are DR (FR pair), odd numbers XD (XF pair).
    Guest g;
    for (int i = 0; i < 16; ++i) {
        g.ctx.fr[i] = static_cast<float>(i);
        g.ctx.xf[i] = static_cast<float>(100 + i);
    }
    const sh4::Ctx base = g.ctx;
    struct Move {
        u16 word;
        bool dst_xf;
        int dst;
        bool src_xf;
        int src;
    };
    const Move moves[] = {
        {0xF42C, false, 4, false, 2},  // fmov dr2,dr4
        {0xF53C, true, 4, true, 2},    // fmov xd2,xd4
        {0xF43C, false, 4, true, 2},   // fmov xd2,dr4
        {0xF52C, true, 4, false, 2},   // fmov dr2,xd4
    };
    for (const Move& mv : moves) {
        Guest h;
        h.ctx = base;
        h.ctx.pc = Guest::kBase;
        h.ctx.fpscr = sh4::kFpscrSz;
        run_one(h, mv.word);
        const float* dst = mv.dst_xf ? h.ctx.xf : h.ctx.fr;
        const float* src = mv.src_xf ? base.xf : base.fr;
        EXPECT_EQ(dst[mv.dst], src[mv.src]) << std::hex << mv.word;
        EXPECT_EQ(dst[mv.dst + 1], src[mv.src + 1]) << std::hex << mv.word;
    }
    // With SZ clear the same word moves one register.
    Guest s;
    s.ctx.fr[3] = 3.0f;
    run_one(s, 0xF53C);  // fmov fr3,fr5
    EXPECT_EQ(s.ctx.fr[5], 3.0f);
    EXPECT_EQ(s.ctx.fr[4], 0.0f);
    EXPECT_EQ(s.ctx.xf[4], 0.0f);
}

TEST(Fmov, MemoryPairsWithSzSetAndSingleWithout) {
    constexpr u32 kData = 0x8C020000;
    struct Case {
        const char* name;
        u16 word;
        u32 fpscr;
        u32 r1_after;
    };
    const Case cases[] = {
        {"fmov @r1,xd2", 0xF318, sh4::kFpscrSz, kData},
        {"fmov @r1+,xd2", 0xF319, sh4::kFpscrSz, kData + 8},
        {"fmov.s @r1+,fr3", 0xF319, 0, kData + 4},
        {"fmov @r1,dr2", 0xF218, sh4::kFpscrSz, kData},
    };
    for (const Case& c : cases) {
        Guest g;
        g.mem.poke32(kData, 0x11111111);
        g.mem.poke32(kData + 4, 0x22222222);
        g.ctx.fpscr = c.fpscr;
        g.ctx.r[1] = kData;
        run_one(g, c.word);
        EXPECT_EQ(g.ctx.r[1], c.r1_after) << c.name;
        if (c.fpscr == 0) {
            EXPECT_EQ(sh4::fr_bits(g.ctx, 3), 0x11111111u) << c.name;
        } else {
            const bool xd = (c.word >> 8 & 1) != 0;
            const float* bank = xd ? g.ctx.xf : g.ctx.fr;
            EXPECT_EQ(std::bit_cast<u32>(bank[2]), 0x11111111u) << c.name << ": the first word is the high half";
            EXPECT_EQ(std::bit_cast<u32>(bank[3]), 0x22222222u) << c.name;
        }
    }
    // Stores: XD2 to memory, pre-decrement by 8.
    Guest g;
    g.ctx.fpscr = sh4::kFpscrSz;
    g.ctx.xf[2] = std::bit_cast<float>(0xAAAAAAAAu);
    g.ctx.xf[3] = std::bit_cast<float>(0xBBBBBBBBu);
    g.ctx.r[1] = kData + 8;
    run_one(g, 0xF13B);  // fmov xd2,@-r1
    EXPECT_EQ(g.ctx.r[1], kData);
    EXPECT_EQ(g.mem.peek32(kData), 0xAAAAAAAAu);
    EXPECT_EQ(g.mem.peek32(kData + 4), 0xBBBBBBBBu);
}

TEST(PostIncrement, BaseEqualsDestinationOrBothOperands) {
    constexpr u32 kData = 0x8C020000;
    struct Case {
        const char* name;
        u16 word;
        u32 r1_after;
    };
    const Case loads[] = {
        {"mov.b @r1+,r1", 0x6114, 0xFFFFFF81},  // loaded, sign-extended, not advanced
        {"mov.w @r1+,r1", 0x6115, 0xFFFF8281},
        {"mov.l @r1+,r1", 0x6116, 0x84838281},
    };
    for (const Case& c : loads) {
        Guest g;
        g.mem.poke32(kData, 0x84838281);
        g.ctx.r[1] = kData;
        run_one(g, c.word);
        EXPECT_EQ(g.ctx.r[1], c.r1_after) << c.name;
    }
    {
        // mac.l @r1+,@r1+: the second operand comes from the advanced address.
        Guest g;
        g.mem.poke32(kData, 3);
        g.mem.poke32(kData + 4, static_cast<u32>(-5));
        g.ctx.r[1] = kData;
        run_one(g, 0x011F);
        EXPECT_EQ(g.ctx.r[1], kData + 8);
        EXPECT_EQ(sh4::mac64(g.ctx), static_cast<u64>(-15));
    }
    {
        Guest g;
        g.mem.poke32(kData, 0xFFFE0007);  // halfwords 7, then -2
        g.ctx.r[1] = kData;
        run_one(g, 0x411F);  // mac.w @r1+,@r1+
        EXPECT_EQ(g.ctx.r[1], kData + 4);
        EXPECT_EQ(sh4::mac64(g.ctx), static_cast<u64>(-14));
    }
    {
        // mov.l r1,@-r1 stores the value from before the decrement.
        Guest g;
        g.ctx.r[1] = kData + 4;
        run_one(g, 0x2116);
        EXPECT_EQ(g.ctx.r[1], kData);
        EXPECT_EQ(g.mem.peek32(kData), kData + 4);
    }
}

TEST(Mac, SaturationWithS) {
    constexpr u32 kData = 0x8C020000;
    struct Case {
        const char* name;
        u16 word;  // mac.w @r2+,@r1+ or mac.l @r2+,@r1+
        u32 a, b;  // the operands in memory (words or halfwords)
        u32 mach, macl;
        u32 s;
        u32 want_mach, want_macl;
    };
    const Case cases[] = {
        {"mac.w positive overflow", 0x412F, 0x7FFF, 0x7FFF, 0x00000010, 0x7FFFFFFF, 1, 0x00000011, 0x7FFFFFFF},
        {"mac.w negative overflow", 0x412F, 0x8000, 0x7FFF, 0x00000000, 0x80000000, 1, 0x00000001, 0x80000000},
        {"mac.w in range keeps MACH", 0x412F, 2, 3, 0x12345678, 10, 1, 0x12345678, 16},
        {"mac.w without S is 64-bit", 0x412F, 0x7FFF, 0x7FFF, 0x00000000, 0x7FFFFFFF, 0, 0x00000000, 0xBFFF0000},
        {"mac.l clamps to 48 bits", 0x012F, 0x7FFFFFFF, 0x7FFFFFFF, 0x00007FFF, 0xFFFFFFFF, 1, 0x00007FFF, 0xFFFFFFFF},
        {"mac.l negative clamp", 0x012F, 0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0x00000000, 1, 0xFFFF8000, 0x00000000},
        {"mac.l without S wraps", 0x012F, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x3FFFFFFF, 0x00000000},
    };
    for (const Case& c : cases) {
        Guest g;
        const bool word = c.word == 0x412F;
        if (word) {
            g.mem.poke16(kData, static_cast<u16>(c.a));
            g.mem.poke16(kData + 0x100, static_cast<u16>(c.b));
        } else {
            g.mem.poke32(kData, c.a);
            g.mem.poke32(kData + 0x100, c.b);
        }
        g.ctx.r[1] = kData;
        g.ctx.r[2] = kData + 0x100;
        g.ctx.mach = c.mach;
        g.ctx.macl = c.macl;
        g.ctx.sr |= c.s != 0 ? sh4::kSrS : 0;
        run_one(g, c.word);
        EXPECT_EQ(g.ctx.mach, c.want_mach) << c.name;
        EXPECT_EQ(g.ctx.macl, c.want_macl) << c.name;
        EXPECT_EQ(g.ctx.r[1], kData + (word ? 2 : 4)) << c.name;
        EXPECT_EQ(g.ctx.r[2], kData + 0x100 + (word ? 2 : 4)) << c.name;
    }
}

TEST(SystemState, StatusRegisterAndBanks) {
    {
        // ldc r0,sr with RB changed exchanges r0-r7 with the bank; stc merges T.
        Guest g;
        for (int i = 0; i < 8; ++i) {
            g.ctx.r[i] = i;
            g.ctx.bank[i] = 100 + i;
        }
        g.ctx.r[0] = 0x400000F1;  // MD, IMASK 15, T; RB and BL cleared
        g.ctx.t = 0;
        g.load({0x400E, 0x0802, 0x0018, 0x0902, 0x0AB2, 0x43BE, kRts, kNop});
        // ldc r0,sr / stc sr,r8 / sett / stc sr,r9 / stc r3_bank,r10 / ldc r3,r3_bank
        ASSERT_EQ(g.run(), 0);
        EXPECT_EQ(g.ctx.r[1], 101u) << "the other bank is current";
        EXPECT_EQ(g.ctx.bank[1], 1u);
        EXPECT_EQ(g.ctx.r[8], 0x400000F1u);
        EXPECT_EQ(g.ctx.r[9], 0x400000F1u);
        EXPECT_EQ(g.ctx.r[10], 3u) << "the banked register is the one not current";
        EXPECT_EQ(g.ctx.bank[3], 103u);
        EXPECT_EQ(g.ctx.sr & ~1u, 0x400000F0u);
        EXPECT_EQ(g.ctx.deadline, 0u) << "BL changed: the next poll point re-examines";
    }
    {
        // ldc.l @r15+,sr advances r15 (not banked); stc.l sr,@-r15 stores with T.
        Guest g;
        g.mem.poke32(Guest::kStack, 0x70000003);  // S and T
        g.load({0x4F07, 0x4F03, kRts, kNop});
        ASSERT_EQ(g.run(), 0);
        EXPECT_EQ(g.ctx.t, 1u);
        EXPECT_EQ(g.ctx.sr & sh4::kSrS, sh4::kSrS);
        EXPECT_EQ(g.ctx.r[15], Guest::kStack);
        EXPECT_EQ(g.mem.peek32(Guest::kStack), 0x70000003u);
    }
    {
        // div0u clears Q, M and T; div0s sets them from the signs.
        Guest g;
        g.ctx.sr |= sh4::kSrQ | sh4::kSrM;
        g.ctx.t = 1;
        run_one(g, 0x0019);
        EXPECT_EQ(g.ctx.sr & (sh4::kSrQ | sh4::kSrM), 0u);
        EXPECT_EQ(g.ctx.t, 0u);
        Guest h;
        h.ctx.r[1] = 0x80000000;  // Rm negative, Rn positive
        run_one(h, 0x2217);       // div0s r1,r2
        EXPECT_EQ(h.ctx.sr & (sh4::kSrQ | sh4::kSrM), sh4::kSrM);
        EXPECT_EQ(h.ctx.t, 1u);
    }
}

TEST(SystemState, FpuStatusAndBanks) {
    Guest g;
    for (int i = 0; i < 16; ++i) {
        g.ctx.fr[i] = static_cast<float>(i);
        g.ctx.xf[i] = static_cast<float>(-i);
    }
    g.ctx.r[0] = sh4::kFpscrFr | sh4::kFpscrSz | 0x00C00000;  // bits above 21 dropped
    // lds r0,fpscr / sts fpscr,r2 / fschg / sts fpscr,r3 / frchg / sts fpscr,r4
    g.load({0x406A, 0x026A, 0xF3FD, 0x036A, 0xFBFD, 0x046A, kRts, kNop});
    ASSERT_EQ(g.run(), 0);
    fenv::reset_host();
    EXPECT_EQ(g.ctx.r[2], sh4::kFpscrFr | sh4::kFpscrSz);
    EXPECT_EQ(g.ctx.r[3], sh4::kFpscrFr) << "fschg flips SZ only";
    EXPECT_EQ(g.ctx.r[4], 0u) << "frchg flips FR";
    EXPECT_EQ(g.ctx.fr[5], 5.0f) << "two bank exchanges restore the first arrangement";
    EXPECT_EQ(g.ctx.xf[5], -5.0f);
}

TEST(Memory, ReadModifyWriteForms) {
    constexpr u32 kData = 0x8C020000;
    Guest g;
    g.mem.poke32(kData, 0x000000F0);
    g.ctx.gbr = kData - 4;
    g.ctx.r[0] = 4;
    g.ctx.r[1] = kData + 8;
    // and.b #0x3c,@(r0,gbr) / or.b #1,@(r0,gbr) / xor.b #0x80,@(r0,gbr) / tst.b #0x40,@(r0,gbr)
    // tas.b @r1 (a zero byte) / movca.l r0,@r1 / ocbi @r1
    g.load({0xCD3C, 0xCF01, 0xCE80, 0xCC40, 0x411B, 0x01C3, 0x0193, kRts, kNop});
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.mem.peek32(kData) & 0xFF, ((0xF0u & 0x3C) | 1) ^ 0x80);
    EXPECT_EQ(g.mem.peek32(kData + 8), 4u) << "movca.l is a plain store (after tas set bit 7 of the byte)";
    EXPECT_EQ(g.ctx.t, 1u) << "tas.b of a zero byte";
}

TEST(Memory, TasSetsBitSevenOfTheByte) {
    constexpr u32 kData = 0x8C020000;
    Guest g;
    g.mem.poke32(kData, 0x11223300);
    g.ctx.r[1] = kData + 1;
    run_one(g, 0x411B);  // tas.b @r1
    EXPECT_EQ(g.mem.peek32(kData), 0x1122B300u);
    EXPECT_EQ(g.ctx.t, 0u);
}

}  // namespace
}  // namespace orvik::devinterp

// The register context and its instruction routines.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "sh4/ctx.h"
#include "tests/support/test_memory.h"

namespace orvik::sh4 {
namespace {

// All steps run on one context, so each outcome depends on the SR value left by the step before.
// With RB set the visible r[0] is 0 and bank[0] holds 10; a swap happens just when RB changes,
// which is why the second and third rows see 10 and then 0.
TEST(WriteSr, BanksDeadlineAndMask) {
    Ctx ctx{};
    for (int i = 0; i < 8; ++i) {
        ctx.r[i] = i;
        ctx.bank[i] = 10 + i;
    }
    // SR is assigned directly, since going through write_sr from a zeroed SR would set RB and
    // exchange the banks before the first step.
    ctx.sr = kSrMd | kSrRb | kSrBl | kSrImask;
    struct Step {
        u32 value;
        u32 r0_after;
        bool deadline_zeroed;
    };
    const Step steps[] = {
        {kSrMd | kSrRb | kSrBl | kSrImask | kSrS, 0, false},  // only S: no swap, deadline kept
        {kSrMd | kSrBl | kSrImask, 10, false},                 // RB cleared: swap
        {kSrMd | kSrRb | kSrBl | kSrImask, 0, false},          // RB set again: first arrangement
        {kSrMd | kSrRb | kSrImask, 0, true},                   // BL cleared
        {kSrMd | kSrRb | 0x30, 0, true},                       // IMASK lowered
        {kSrMd | kSrRb | 0x30 | 0x80000000u | 1, 0, false},    // bit 31 dropped, T set
    };
    for (const Step& s : steps) {
        // Set to a nonzero value before each write, so that a zero afterwards can come only from
        // this step.
        ctx.deadline = 1234;
        write_sr(ctx, s.value);
        EXPECT_EQ(ctx.r[0], s.r0_after) << std::hex << s.value;
        EXPECT_EQ(ctx.deadline == 0, s.deadline_zeroed) << std::hex << s.value;
        EXPECT_EQ(ctx.sr, s.value & kSrMask);
        EXPECT_EQ(ctx.t, s.value & 1);
    }
}

TEST(WriteFpscr, BankSwapAndMask) {
    Ctx ctx{};
    ctx.fr[0] = 1.0f;
    ctx.xf[0] = 2.0f;
    // FR goes from 0 to 1, which exchanges fr and xf.
    write_fpscr(ctx, kFpscrFr);
    EXPECT_EQ(ctx.fr[0], 2.0f);
    write_fpscr(ctx, kFpscrFr | 0xFFC00000u);  // same FR: no swap; high bits dropped
    EXPECT_EQ(ctx.fr[0], 2.0f);
    EXPECT_EQ(ctx.fpscr, kFpscrFr);
    // Toggles FR and exchanges the banks together, so fr[0] is 1.0 again and the FR bit is clear.
    frchg(ctx);
    EXPECT_EQ(ctx.fr[0], 1.0f);
    EXPECT_EQ(ctx.fpscr, 0u);
    write_fpscr(ctx, 0x00040001);
    EXPECT_EQ(fenv::current(), fenv::kTowardZero | fenv::kFlush);
    // Besides checking the way back, this leaves the host in its default mode; the test has no
    // fixture whose teardown would do it.
    write_fpscr(ctx, 0);
    EXPECT_EQ(fenv::current(), 0u);
}

// Rotates left through T: the old T enters at bit 0 and the old bit 31 becomes T. The top bit must
// be saved before the shift loses it. With r = 0x80000000 and T = 1, the result is r = 1 and T =
// 1.
void rotcl(Ctx& ctx, u32& r) {
    const u32 out = r >> 31;
    r = (r << 1) | ctx.t;
    ctx.t = out;
}

// Unsigned 64/32 division as SH-4 code does it: DIV0U, then 32 rounds of
// ROTCL and DIV1, then a last ROTCL.
u32 divide_unsigned(u32 hi, u32 lo, u32 divisor) {
    // Needs hi < divisor; otherwise the quotient takes more than 32 bits and does not fit in lo.
    Ctx ctx{};
    ctx.sr &= ~(kSrM | kSrQ);  // DIV0U
    ctx.t = 0;
    for (int i = 0; i < 32; ++i) {
        // lo serves two purposes: its top bit leaves through T as the next dividend bit for div1,
        // while the quotient bit that the previous round left in T enters at the bottom.
        rotcl(ctx, lo);
        hi = div1(ctx, hi, divisor);
    }
    // The last quotient bit is still in T. This rotation brings it in and pushes out the initial T
    // of 0, which entered in the first round.
    rotcl(ctx, lo);
    return lo;
}

// Signed 32/32 division: sign-extend to 64 bits, one's complement a negative
// dividend, DIV0S, 32 rounds, and the correction of a negative quotient.
s32 divide_signed(s32 dividend, s32 divisor) {
    Ctx ctx{};
    u32 r0 = static_cast<u32>(divisor);
    u32 r2 = static_cast<u32>(dividend);
    u32 r3 = r2;
    rotcl(ctx, r3);                 // T = sign of the dividend
    // Gives 0 or 0xFFFFFFFF, the high word of the sign-extended dividend.
    u32 r1 = 0u - ctx.t;            // SUBC R1,R1 (T unchanged)
    r3 = 0;                         // XOR R3,R3
    {                               // SUBC R3,R2
        const u32 t = ctx.t;
        // Since r3 is 0, this subtracts 1 from a negative dividend and leaves others alone: -7
        // goes from 0xFFFFFFF9 to 0xFFFFFFF8. No borrow arises, because T is 1 only when r2 is at
        // least 0x80000000.
        const u32 res = r2 - r3 - t;
        ctx.t = (r2 < r3 + t) ? 1 : 0;
        r2 = res;
    }
    {                               // DIV0S R0,R1
        const u32 q = r1 >> 31, m = r0 >> 31;
        ctx.sr = (ctx.sr & ~(kSrM | kSrQ)) | (q << 8) | (m << 9);
        // T is 1 when the signs differ. It enters r2 in the first round and comes back out in the
        // final rotation.
        ctx.t = q ^ m;
    }
    for (int i = 0; i < 32; ++i) {
        rotcl(ctx, r2);
        r1 = div1(ctx, r1, r0);
    }
    rotcl(ctx, r2);
    // T again tells whether the signs differ, and adding it turns a one's complement quotient into
    // two's complement. For -7 / 2, r2 is 0xFFFFFFFC here and becomes 0xFFFFFFFD, which is -3.
    r2 += r3 + ctx.t;               // ADDC R3,R2
    return static_cast<s32>(r2);
}

TEST(Div1, ChainsAgreeWithReferenceDivision) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        u32 divisor = static_cast<u32>(rng());
        // Shifts some divisors down so that small ones occur too; the shift can reach 0, which the
        // next line replaces.
        if (i % 3 == 0) divisor >>= rng() % 32;
        if (divisor == 0) divisor = 1;
        const u32 hi = static_cast<u32>(rng()) % divisor;  // no overflow
        const u32 lo = static_cast<u32>(rng());
        const u64 dividend = (u64{hi} << 32) | lo;
        ASSERT_EQ(divide_unsigned(hi, lo, divisor), static_cast<u32>(dividend / divisor))
            << std::hex << dividend << " / " << divisor;
    }
    for (int i = 0; i < 20000; ++i) {
        s32 a = static_cast<s32>(rng());
        s32 b = static_cast<s32>(rng());
        if (i % 2 == 0) b >>= rng() % 31;
        if (i % 5 == 0) a >>= rng() % 31;
        // The reference a / b is undefined in C++ for both of these operand pairs.
        if (b == 0 || (a == INT32_MIN && b == -1)) continue;
        ASSERT_EQ(divide_signed(a, b), a / b) << a << " / " << b;
    }
}

TEST(Mac, SaturationWithS) {
    struct Case {
        bool s;
        u32 mach, macl;
        s16 a, b;
        u32 mach_out, macl_out;
    };
    // With S clear the product is added to MACH:MACL as one 64-bit value. With S set only MACL
    // accumulates and clamps: 0x7FFFFFFF + 6 stays 0x7FFFFFFF, and MACH goes from 0x10 to 0x11.
    const Case w[] = {
        {false, 0, 0xFFFFFFFF, 1, 1, 1, 0},                      // 64-bit carry
        {false, 0, 0, -2, 3, 0xFFFFFFFF, 0xFFFFFFFA},            // sign-extended product
        {true, 0x10, 0x7FFFFFFF, 2, 3, 0x11, 0x7FFFFFFF},        // positive overflow sets MACH bit 0
        {true, 0x10, 0x80000000, -2, 3, 0x11, 0x80000000},       // negative overflow
        {true, 0x10, 5, -2, 3, 0x10, 0xFFFFFFFF},                // in range: MACH unchanged
    };
    for (const Case& c : w) {
        Ctx ctx{};
        ctx.sr = c.s ? kSrS : 0;
        ctx.mach = c.mach;
        ctx.macl = c.macl;
        mac_w(ctx, c.a, c.b);
        EXPECT_EQ(ctx.mach, c.mach_out);
        EXPECT_EQ(ctx.macl, c.macl_out);
    }
    struct CaseL {
        bool s;
        u64 acc;
        s32 a, b;
        u64 out;
    };
    // INT32_MIN squared is 2^62, which fits with S clear but clamps to 2^47 - 1 with S set.
    const CaseL l[] = {
        {false, 0xFFFFFFFFFFFFFFFFull, 1, 1, 0},
        {false, 0, INT32_MIN, INT32_MIN, 0x4000000000000000ull},
        {true, 0x00007FFFFFFFFFF0ull, 1, 0x100, 0x00007FFFFFFFFFFFull},  // clamps at 2^47 - 1
        {true, 0x0000800000000000ull, -1, 1, 0xFFFF800000000000ull},    // bit 47 sign-extends, clamps at -2^47
        {true, 0, INT32_MIN, INT32_MIN, 0x00007FFFFFFFFFFFull},
        {true, 0, -3, 5, 0xFFFFFFFFFFFFFFF1ull},
    };
    for (const CaseL& c : l) {
        Ctx ctx{};
        ctx.sr = c.s ? kSrS : 0;
        set_mac64(ctx, c.acc);
        mac_l(ctx, c.a, c.b);
        EXPECT_EQ(mac64(ctx), c.out) << std::hex << c.acc << " " << c.a << "*" << c.b;
    }
}

TEST(Shifts, ShldAndShadAroundThirtyTwo) {
    struct Case {
        u32 rn;
        s32 rm;
        u32 shld_out, shad_out;
    };
    // The sign of rm picks the direction. A negative rm shifts right by 32 - (rm AND 31): -31
    // gives 32 - 1 = 31, leaving 1 for the logical shift and all ones for the arithmetic one.
    const Case cases[] = {
        {0x80000001, 0, 0x80000001, 0x80000001},
        {0x80000001, 1, 0x00000002, 0x00000002},
        {0x80000001, 31, 0x80000000, 0x80000000},
        {0x80000001, 32, 0x80000001, 0x80000001},    // count AND 31 = 0
        {0x80000001, 33, 0x00000002, 0x00000002},
        {0x80000001, -1, 0x40000000, 0xC0000000},
        {0x80000001, -31, 0x00000001, 0xFFFFFFFF},
        {0x80000001, -32, 0x00000000, 0xFFFFFFFF},   // negative with count AND 31 = 0
        {0x7FFFFFFF, -32, 0x00000000, 0x00000000},
        {0x80000001, -33, 0x40000000, 0xC0000000},   // -33 AND 31 = 31: shift right by 1
        {0x80000001, -64, 0x00000000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shld(c.rn, static_cast<u32>(c.rm)), c.shld_out) << c.rm;
        EXPECT_EQ(shad(c.rn, static_cast<u32>(c.rm)), c.shad_out) << c.rm;
    }
}

TEST(Helpers, NegcAndCmpStr) {
    struct Case {
        u32 rm, t, result, t_out;
    };
    // The result is 0 - rm - T, and T becomes the borrow. In the last row 0 - 0x80000000 - 1 wraps
    // to 0x7FFFFFFF with a borrow.
    const Case cases[] = {{0, 0, 0, 0}, {0, 1, 0xFFFFFFFF, 1}, {1, 0, 0xFFFFFFFF, 1}, {0x80000000, 1, 0x7FFFFFFF, 1}};
    for (const Case& c : cases) {
        Ctx ctx{};
        ctx.t = c.t;
        EXPECT_EQ(negc(ctx, c.rm), c.result);
        EXPECT_EQ(ctx.t, c.t_out);
    }
    EXPECT_TRUE(cmp_str(0x12345678, 0xFF34FFFF));
    EXPECT_TRUE(cmp_str(0x12345678, 0xFFFFFF78));
    // A match needs an equal byte in the same position; here only the nibbles are swapped, so no
    // byte agrees.
    EXPECT_FALSE(cmp_str(0x12345678, 0x21436587));
}

TEST(Pairs, HalvesTakeTheirOwnPaths) {
    test::TestMemory memory;
    memory.poke32(0x0CFFFFFC, 0x11223344);
    write_pair(memory, 0x0C000010, 0xAABBCCDD00112233ull);
    EXPECT_EQ(memory.peek32(0x0C000010), 0xAABBCCDDu);  // high word first
    EXPECT_EQ(memory.peek32(0x0C000014), 0x00112233u);
    EXPECT_TRUE(memory.slow.empty());
    // First word at the end of the last RAM mirror, second beyond the area.
    EXPECT_EQ(read_pair(memory, 0x0FFFFFFC) >> 32, 0x11223344u);
    // Only the second word left RAM, so the pair cannot be handled as a single 8-byte access
    // chosen by its first address.
    ASSERT_EQ(memory.slow.size(), 1u);
    EXPECT_EQ(memory.slow[0].addr, 0x10000000u);
    u32 sq[16] = {};
    memory.sq = sq;
    write_pair(memory, 0xE0000008, 0x0000000100000002ull);
    // Byte offset 8 is word index 2, and the high word again goes first.
    EXPECT_EQ(sq[2], 1u);
    EXPECT_EQ(sq[3], 2u);
}

TEST(Fsca, TableShapeAndKnownValues) {
    const detail::SinCos* t = detail::fsca_table();
    // Compares bit patterns, because -0.0 == 0.0 would hide a wrong sign of zero.
    auto bits = [](float f) { return std::bit_cast<u32>(f); };
    EXPECT_EQ(bits(t[0].sin), 0u);
    EXPECT_EQ(t[0].cos, 1.0f);
    // The index counts 1/65536 of a turn, so 0x4000 is a quarter turn and 8192 an eighth.
    EXPECT_EQ(t[0x4000].sin, 1.0f);
    EXPECT_EQ(bits(t[0x4000].cos), 0x80000000u);  // -0.0
    EXPECT_EQ(bits(t[0x8000].sin), 0x80000000u);
    EXPECT_EQ(bits(t[8192].sin), 0x3F3504F3u);
    EXPECT_EQ(bits(t[32767].sin), 0x38C90800u);
    for (u32 i = 0; i < 65536; ++i) {
        const double exact = std::sin(i * (2.0 * M_PI / 65536.0));
        ASSERT_NEAR(t[i].sin, exact, 1.2e-7) << i;
        // The factor is 2^30; scaling a double by a power of two is exact here, so the floor
        // comparison needs no tolerance.
        const double scaled = static_cast<double>(t[i].sin) * 1073741824.0;
        ASSERT_EQ(scaled, std::floor(scaled)) << i;  // a multiple of 2^-30
        // Cosine is the sine a quarter turn ahead, and the mask wraps the index: 0xC000 reads
        // entry 0.
        ASSERT_EQ(bits(t[i].cos), bits(t[(i + 0x4000) & 0xFFFF].sin));
    }
    // The second half mirrors the first with the sign inverted.
    for (u32 i = 0; i < 0x8000; ++i) ASSERT_EQ(bits(t[i + 0x8000].sin), bits(t[i].sin) ^ 0x80000000u);
    // FSCA itself.
    Ctx ctx{};
    // The upper half is set to show that only the low 16 bits select the entry, here 0x4000.
    ctx.fpul = 0x12340000 | 0x4000;
    // Operand 1 names a register pair: the sine goes to fr[2] and the cosine to fr[3].
    fsca(ctx, 1);
    EXPECT_EQ(ctx.fr[2], 1.0f);
    EXPECT_EQ(bits(ctx.fr[3]), 0x80000000u);
}

}  // namespace
}  // namespace orvik::sh4

// Spot checks of the voices' tables against the figures they are defined by.

#include <gtest/gtest.h>

#include <cmath>

#include "aica/tables.h"

namespace orvik::aica {
namespace {

// Compares table entries with literal figures and checks the order of neighbouring entries, so a
// slip between the sampled points can also show up. The level curve halves every 16 steps and is
// rounded down, which gives 1 at index 240 and 0 beyond. Send level 0 stands outside the linear
// rule that the other fifteen follow.
TEST(AicaTables, LevelCurve) {
    EXPECT_EQ(kTlLut[0], 32768u);
    EXPECT_EQ(kTlLut[1], 31378u);
    EXPECT_EQ(kTlLut[2], 30048u);
    EXPECT_EQ(kTlLut[16], 16384u);  // 6 dB
    EXPECT_EQ(kTlLut[32], 8192u);
    EXPECT_EQ(kTlLut[240], 1u);
    for (u32 i = 241; i < 256; ++i) EXPECT_EQ(kTlLut[i], 0u) << i;
    for (u32 i = 1; i < 256; ++i) EXPECT_LE(kTlLut[i], kTlLut[i - 1]) << i;
    EXPECT_EQ(kSendLevel[0], 255u);
    for (u32 l = 1; l < 16; ++l) EXPECT_EQ(kSendLevel[l], (15 - l) * 8) << l;
}

TEST(AicaTables, PitchLfoRows) {
    for (u32 i = 0; i < 256; ++i) EXPECT_EQ(kPlfoScales[0][i], 1024) << i;
    // Row 7 spans 231 cents around index 128, where the factor is 1024. Index 0 gives 1024 *
    // 2^(-231/1200), about 896.09, stored as 896.
    const PlfoRow& r7 = kPlfoScales[7];
    EXPECT_EQ(r7[0], 896);
    EXPECT_EQ(r7[1], 897);
    EXPECT_EQ(r7[2], 897);
    EXPECT_EQ(r7[3], 898);
    EXPECT_EQ(r7[253], 1166);
    EXPECT_EQ(r7[254], 1167);
    EXPECT_EQ(r7[255], 1168);
    for (u32 p = 0; p < 8; ++p) {
        EXPECT_EQ(kPlfoScales[p][128], 1024) << p;
        for (u32 i = 1; i < 256; ++i) EXPECT_LE(kPlfoScales[p][i - 1], kPlfoScales[p][i]) << p << " " << i;
    }
    // The one figure that is not the formula's in double precision.
    const double x = (231.0 / 8.0) * (210.0 - 128.0) / (128.0 * 1200.0);
    // The double result falls just short of 1035, so regenerating the table this way would change
    // entry 210.
    EXPECT_EQ(std::floor(1024.0 * std::exp2(x)), 1034.0);
    EXPECT_EQ(kPlfoScales[4][210], 1035);
    EXPECT_EQ(kPlfoScales[4][209], 1034);
    EXPECT_EQ(kPlfoScales[4][211], 1035);
}

TEST(AicaTables, EnvelopeAndFilterFigures) {
    EXPECT_EQ(kAegAttackSps[0], 0u);
    EXPECT_EQ(kAegAttackSps[1], 0u);
    EXPECT_EQ(kAegAttackSps[2], 3623066098u);
    EXPECT_EQ(kAegAttackSps[40], 5400291u);
    EXPECT_EQ(kAegAttackSps[61], 191598u);
    EXPECT_EQ(kAegAttackSps[62], 65536u);
    EXPECT_EQ(kAegAttackSps[63], 65536u);
    EXPECT_EQ(kAegDsrSps[2], 13u);
    EXPECT_EQ(kAegDsrSps[18], 206u);
    EXPECT_EQ(kAegDsrSps[40], 8951u);
    EXPECT_EQ(kAegDsrSps[63], 490885u);
    // Starts at 3 because attack entries 0 and 1 are zero and would break the falling order.
    // Attack entries 62 and 63 are equal, hence the guard.
    for (u32 i = 3; i < 64; ++i) {
        EXPECT_GT(kAegDsrSps[i], kAegDsrSps[i - 1]) << i;
        if (i < 63) EXPECT_LT(kAegAttackSps[i], kAegAttackSps[i - 1]) << i;
    }
    EXPECT_EQ(kQTable[0], 2048);
    EXPECT_EQ(kQTable[kNeutralQ], 0);
    // Not a straight line: 4096 is lost over the first 12 steps, but only 1728 over the next 19.
    EXPECT_EQ(kQTable[12], -2048);
    EXPECT_EQ(kQTable[31], -3776);
}

}  // namespace
}  // namespace orvik::aica

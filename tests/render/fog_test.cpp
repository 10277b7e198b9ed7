// Fog: the settings read from the registers and the fog-table lookup, with
// positions worked by hand from the table's pseudo-logarithm.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pvr/regs.h"
#include "render/fog.h"

namespace orvik::render {
namespace {

struct Regs {
    std::vector<u32> words = std::vector<u32>(pvr::kRegWords, 0);
    u32& operator[](u32 addr) { return words[pvr::reg_index(addr)]; }
    const u32* data() const { return words.data(); }
};

TEST(Fog, SettingsFromTheRegisters) {
    struct Case {
        u32 density_reg;
        f32 density;
    };
    // Mantissa / 128 x 2^(signed exponent).
    for (const Case c : {Case{0x8000, 1.0f}, Case{0x80FF, 0.5f}, Case{0xC002, 6.0f}, Case{0x0100, 1.0f / 128},
                         Case{0xFF7F, 255.0f / 128 * std::ldexp(1.0f, 127)}, Case{0x4080, std::ldexp(0.5f, -128)}}) {
        Regs regs;
        regs[pvr::kFogDensity] = c.density_reg;
        FogSettings s;
        describe_fog(regs.data(), s);
        EXPECT_EQ(s.density, c.density) << std::hex << c.density_reg;
    }

    Regs regs;
    regs[pvr::kFogColRam] = 0x00112233;  // red 0x11, green 0x22, blue 0x33
    regs[pvr::kFogColVert] = 0xAA445566;
    for (u32 i = 0; i < kFogEntries; ++i) regs[pvr::kFogTable + 4 * i] = 0xFFFF0000u | (i << 8) | (255 - i);
    FogSettings s;
    describe_fog(regs.data(), s);
    EXPECT_EQ(s.table_colour, 0xFF332211u);
    EXPECT_EQ(s.vertex_colour, 0xFF665544u);
    EXPECT_EQ(s.table[0], 0);
    EXPECT_EQ(s.table[127], 127);
    EXPECT_EQ(s.table[128], 255);
    EXPECT_EQ(s.table[255], 128);
    EXPECT_TRUE(s.clamp);  // FOG_CLAMP_MAX 0 is not all ones: a clamp at the bottom
    EXPECT_EQ(s.clamp_max, 0u);

    regs[pvr::kFogClampMax] = 0xFFFFFFFF;
    describe_fog(regs.data(), s);
    EXPECT_FALSE(s.clamp);
    regs[pvr::kFogClampMin] = 0x01000000;
    describe_fog(regs.data(), s);
    EXPECT_TRUE(s.clamp);
    EXPECT_EQ(s.clamp_min, 0x01000000u);

    describe_fog(nullptr, s);
    EXPECT_EQ(s.density, 1.0f);
    EXPECT_EQ(s.table_colour, 0u);
    EXPECT_EQ(s.table[128], 0);
    EXPECT_EQ(s.clamp_max, 0xFFFFFFFFu);
}

TEST(Fog, TableIndexAndValue) {
    // Entry i starts at 2i and ends at 2i + 1.
    FogSettings s;
    for (u32 i = 0; i < kFogEntries; ++i) {
        s.table[i] = static_cast<u8>(2 * i);
        s.table[kFogEntries + i] = static_cast<u8>(2 * i + 1);
    }
    struct Case {
        f32 depth, density;
        f32 index;
        f32 value;  // x 255
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    const Case cases[] = {
        // c below 1 clamps to 1: entry 0, fraction 0.
        {0.5f, 1.0f, 0, 0},
        {1.0f, 1.0f, 0, 0},
        // c = 1.03125: f = 0.5, halfway through entry 0.
        {1.03125f, 1.0f, 0, 0.5f},
        // c = 2.25: e = 1, f = 2: entry 18.
        {2.25f, 1.0f, 18, 36},
        // c = 3: e = 1, f = 8: entry 24; c = 3.5 entry 28 (density 0.5 of 7).
        {3.0f, 1.0f, 24, 48},
        {7.0f, 0.5f, 28, 56},
        // c = 100: e = 6, f = 16 x 100 / 64 - 16 = 9: entry 105.
        {100.0f, 1.0f, 105, 210},
        // 255.9999 and above: entry 127, almost all the way to its end.
        {255.9999f, 1.0f, 127, 254 + 0.9993f},
        {1e30f, 1.0f, 127, 254 + 0.9993f},
        {inf, 1.0f, 127, 254 + 0.9993f},
        // A NaN depth (or density) and depths behind the eye take the low end.
        {nan, 1.0f, 0, 0},
        {1.0f, nan, 0, 0},
        {-inf, 1.0f, 0, 0},
        {-3.0f, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " x " + std::to_string(c.density));
        EXPECT_EQ(fog_table_index(c.depth, c.density), c.index);
        s.density = c.density;
        EXPECT_NEAR(fog_table_value(s, c.depth) * 255.0f, c.value, 0.001f);
    }
}

}  // namespace
}  // namespace orvik::render

// Fog settings from the registers and the fog-table lookup.

#include "render/fog.h"

#include <algorithm>
#include <cmath>

#include "pvr/regs.h"

namespace orvik::render {

namespace {

constexpr f32 kLow = 1.0f;
constexpr f32 kHigh = 255.9999f;

u32 reg(const u32* regs, u32 addr) { return regs[pvr::reg_index(addr)]; }

// FOG_COL_* hold red in bits 16-23 and blue in 0-7: swapped into a texel.
constexpr u32 texel_of(u32 colour) {
    return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16) | 0xFF000000u;
}

struct Position {
    s32 entry;   // floor(f) + 16 e
    f32 frac;    // f - floor(f)
};

Position position(f32 depth, f32 density) {
    f32 c = density * depth;
    // A NaN depth or density would index outside the table: take the low
    // end, as for a depth at or behind the eye.
    c = std::isnan(c) ? kLow : std::clamp(c, kLow, kHigh);
    // c = m x 2^k with m in [0.5, 1): e = k - 1 exactly, where log2 would
    // round 255.9999 up to 8.
    int k = 0;
    const f32 m = std::frexp(c, &k);
    const s32 e = k - 1;
    const f32 f = 32.0f * m - 16.0f;  // 16 c / 2^e - 16, in [0, 16)
    const f32 whole = std::floor(f);
    return {static_cast<s32>(whole) + 16 * e, f - whole};
}

}  // namespace

void describe_fog(const u32* regs, FogSettings& settings) {
    settings = FogSettings{};
    if (regs == nullptr) return;
    // FOG_DENSITY: an 8-bit mantissa over 128 (bits 8-15) times 2 to a
    // signed 8-bit exponent (bits 0-7).
    const u32 density = reg(regs, pvr::kFogDensity);
    const int exponent = static_cast<s8>(density & 0xFF);
    settings.density = std::ldexp(static_cast<f32>((density >> 8) & 0xFF) / 128.0f, exponent);
    settings.table_colour = texel_of(reg(regs, pvr::kFogColRam));
    settings.vertex_colour = texel_of(reg(regs, pvr::kFogColVert));
    settings.clamp_min = reg(regs, pvr::kFogClampMin);
    settings.clamp_max = reg(regs, pvr::kFogClampMax);
    settings.clamp = settings.clamp_min != 0 || settings.clamp_max != 0xFFFFFFFFu;
    for (u32 i = 0; i < kFogEntries; ++i) {
        const u32 w = regs[pvr::reg_index(pvr::kFogTable) + i];
        settings.table[i] = static_cast<u8>(w >> 8);
        settings.table[kFogEntries + i] = static_cast<u8>(w);
    }
}

f32 fog_table_index(f32 depth, f32 density) { return static_cast<f32>(position(depth, density).entry); }

f32 fog_table_value(const FogSettings& settings, f32 depth) {
    const Position p = position(depth, settings.density);
    const u32 i = static_cast<u32>(std::clamp<s32>(p.entry, 0, kFogEntries - 1));
    const f32 start = settings.table[i];
    const f32 end = settings.table[kFogEntries + i];
    return (start + (end - start) * p.frac) / 255.0f;
}

}  // namespace orvik::render

#pragma once
// Fog: the fog registers as settings for the renderer, and the lookup of the
// 128-entry fog table that its shaders replicate. Table fog indexes the
// table by a pseudo-logarithm of density x depth: 16 entries per power of
// two from 1 to 256, each interpolated between its start and end value.

#include <array>

#include "base/types.h"

namespace orvik::render {

struct FogSettings {
    f32 density = 1.0f;
    u32 table_colour = 0;   // FOG_COL_RAM as an RGBA texel (red in bits 0-7), alpha 255
    u32 vertex_colour = 0;  // FOG_COL_VERT likewise
    // The start values of the 128 entries (FOG_TABLE bits 8-15), then their
    // end values (bits 0-7).
    std::array<u8, 256> table{};
    u8 clamp = 0;  // FOG_CLAMP_MIN is not 0 or FOG_CLAMP_MAX is not 0xFFFFFFFF
    u32 clamp_min = 0;
    u32 clamp_max = 0xFFFFFFFF;
};

inline constexpr u32 kFogEntries = 128;

// Fills the settings from the PowerVR register image; with no register
// block (null) they stay at their defaults.
void describe_fog(const u32* regs, FogSettings& settings);

// The table position of a depth: with c = density x depth clamped to
// 1 .. 255.9999 (a NaN product counts as the low end), e = floor(log2 c)
// and f = 16 c / 2^e - 16, it is floor(f) + 16 e, in 0 .. 127.
f32 fog_table_index(f32 depth, f32 density);

// The fog value at a depth, 0 to 1: the entry at fog_table_index, its
// start and end blended by the fraction of f.
f32 fog_table_value(const FogSettings& settings, f32 depth);

}  // namespace orvik::render

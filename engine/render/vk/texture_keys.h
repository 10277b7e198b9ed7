#pragma once
// The texture cache's pure parts: the keys it files textures under, the
// palette hashes that make a palettised texture's key follow its palette,
// the sampler a texture's TSP word asks for, and the shapes of its uploads.
// Nothing here touches a device, so all of it is tested and measured
// without one.

#include <vulkan/vulkan.h>

#include <array>
#include <string>

#include "base/types.h"

namespace orvik::render::vk {

// TSP fields the cache reads.
inline constexpr u32 kTspSizeMask = 0x3F;          // bits 0-5: V size (0-2), U size (3-5)
inline constexpr u32 kTspTextureBits = 0x7FF00;    // bits 8-18: D adjust, super-sample, filter, clamp, flip
inline constexpr u32 kTspTrilinear = 1u << 14;     // filter modes 2 and 3
inline constexpr u32 kTcwStride = 1u << 25;
inline constexpr u32 kTcwVq = 1u << 30;
inline constexpr u32 kTcwMipmapped = 1u << 31;

// Key bits 0-5 the TSP size, bit 6 the repeat flag, bits 7-17 TSP bits 8-18,
// bits 32-63 the TCW. Bits 18-22 hold the stride register's pitch for a
// stride texture (stride_texture), whose rows it places. TSP bits 19-31
// (blending, fog, alpha) never reach the key: polygons differing only there
// share a texture.
inline constexpr u64 kKeyRepeat = 1u << 6;
inline constexpr u32 kKeyPitchShift = 18;
// The palette hash leaves bits 0-6 alone, so the size and repeat flag stay
// readable in every key.
inline constexpr u64 kPaletteHashMask = ~u64{0x7F};

// Whether describe_texture gives the texture a pitch from TEXT_CONTROL: a
// linear, unmipmapped texture with TCW bit 25 set. Palettised and VQ
// textures are twiddled (bit 25 is part of their palette selector), except
// that YUV422 is linear whatever else the word says.
constexpr bool stride_texture(u32 tcw) {
    const u32 format = (tcw >> 27) & 7;
    const bool twiddled_anyway = format != 3 && ((tcw & kTcwVq) != 0 || format == 5 || format == 6);
    return (tcw & kTcwStride) != 0 && (tcw & kTcwMipmapped) == 0 && !twiddled_anyway;
}

// The key before palette hashing. text_control is the TEXT_CONTROL register;
// only its pitch bits (0-4) count, and only for a stride texture.
constexpr u64 texture_key(u32 tcw, u32 tsp, bool repeat, u32 text_control) {
    u64 key = u64{tcw} << 32 | ((tsp & kTspTextureBits) >> 1) | (repeat ? kKeyRepeat : 0) | (tsp & kTspSizeMask);
    if (stride_texture(tcw)) key |= u64{text_control & 0x1F} << kKeyPitchShift;
    return key;
}

// The palette entries a texture reads, as describe_texture finds them:
// pal4 16 entries from TCW bits 21-26 x 16, pal8 256 from bits 25-26 x 256.
// entries 0 for a texture that is not palettised.
struct PaletteUse {
    u32 base = 0;
    u32 entries = 0;
};
constexpr PaletteUse palette_use(u32 tcw) {
    switch ((tcw >> 27) & 7) {
    case 5:
        return {((tcw >> 21) & 63) * 16, 16};
    case 6:
        return {((tcw >> 25) & 3) * 256, 256};
    default:
        return {};
    }
}

// The palette is hashed in 64 banks of 16 converted entries.
inline constexpr u32 kPaletteBanks = 64;
inline constexpr u32 kBankEntries = 16;
inline constexpr u64 kFnvBasis = 0xCBF29CE484222325ull;
inline constexpr u64 kFnvPrime = 0x100000001B3ull;
inline constexpr u64 kPaletteSeed = 0x9E3779B97F4A7C15ull;

// FNV-1a over the 16 converted entries of bank b, each a whole u32.
constexpr u64 bank_hash(const u32* palette, u32 bank) {
    u64 h = kFnvBasis;
    for (u32 i = 0; i < kBankEntries; ++i) h = (h ^ palette[bank * kBankEntries + i]) * kFnvPrime;
    return h;
}

// What a palettised texture's key is XORed with: its banks' hashes chained,
// low 7 bits cleared. A palette change re-keys only the textures whose
// banks it touched; their old entries wait to be evicted.
constexpr u64 palette_hash(const std::array<u64, kPaletteBanks>& banks, PaletteUse use) {
    u64 h = kPaletteSeed;
    const u32 end = (use.base + use.entries) / kBankEntries;
    for (u32 b = use.base / kBankEntries; b < end && b < kPaletteBanks; ++b) h = (h ^ banks[b]) * kFnvPrime;
    return h & kPaletteHashMask;
}

// The sampler key: bits 0-5 TSP bits 13-18 (filter mode, clamp V and U, flip
// V and U), bit 6 the repeat flag, bits 7-10 TSP bits 8-11 (D adjust).
constexpr u32 sampler_key(u32 tsp, bool repeat) {
    return ((tsp >> 13) & 0x3F) | (repeat ? 0x40u : 0u) | (((tsp >> 8) & 0xF) << 7);
}

// The sampler a key stands for: linear filtering for filter modes 1-3,
// linear between levels for the trilinear modes (2, 3); a repeating texture
// repeats (mirrored when flipped) on each axis whose clamp bit is clear, and
// a texture that does not repeat is clamped whatever its bits say; the D
// adjust biases the level of detail.
VkSamplerCreateInfo sampler_create_info(u32 key);

// The LOD bias of TSP bits 8-11 (mipmap D adjust).
constexpr f32 lod_bias(u32 d_adjust) {
    switch (d_adjust & 0xF) {
    case 1:
        return -4.0f;
    case 2:
        return -2.0f;
    case 3:
        return -1.0f;
    default:
        return 0.0f;
    }
}

// The sizes a mipmapped texture of the given width is uploaded with, from
// the largest down to 8 x 8 and never smaller (the smallest levels are
// blurred beyond use and cost a decode each): 8 gives one level, 64 four.
inline constexpr u32 kSmallestMip = 8;
constexpr u32 mip_levels(u32 width) {
    u32 levels = 1;
    for (u32 size = width; size >= 2 * kSmallestMip; size /= 2) ++levels;
    return levels;
}

// Staging memory: each level's texels start at a 16-byte boundary.
constexpr u64 align16(u64 n) { return (n + 15) & ~u64{15}; }
constexpr u32 level_side(u32 side, u32 level) { return side >> level != 0 ? side >> level : 1; }
constexpr u64 level_bytes(u32 width, u32 height, u32 level) {
    return u64{level_side(width, level)} * level_side(height, level) * 4;
}
// Bytes of staging memory for levels 0 .. levels - 1.
constexpr u64 staging_bytes(u32 width, u32 height, u32 levels) {
    u64 total = 0;
    for (u32 i = 0; i < levels; ++i) total = align16(total) + level_bytes(width, height, i);
    return total;
}

// ORVIK_TEX_SLOW: the report threshold in milliseconds, from the value's
// leading decimal number ("2.5ms" is 2.5; a text that does not begin with a
// number is 0); unset or empty: -1, no report.
f64 slow_decode_threshold(const char* value);

// The file a mip-level dump writes for a texture at address: level 0 is
// named by the texture's width, each further level by its own size.
std::string mip_dump_name(u32 address, size_t level, u32 size);

}  // namespace orvik::render::vk

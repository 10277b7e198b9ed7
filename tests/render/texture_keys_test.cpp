// The texture cache's pure parts: what goes into a texture's key and what
// stays out, the palette hashes that re-key palettised textures, the sampler
// each TSP word asks for, the upload's levels and staging layout, and the
// readings of its switches.

#include <gtest/gtest.h>

#include <set>

#include "render/texture.h"
#include "render/vk/texture_keys.h"

namespace orvik::render::vk {
namespace {

constexpr u32 kFormatShift = 27;

TEST(TextureKeys, WhatTheKeyHoldsAndWhatItLeavesOut) {
    const u32 tcw = 1u << kFormatShift | 0x1234;  // 565 at 0x91a0
    const u32 tsp = 0x2B;                           // 64 x 8
    const u64 key = texture_key(tcw, tsp, false, 0);
    EXPECT_EQ(key >> 32, tcw);
    EXPECT_EQ(key & 0x3F, 0x2Bu);
    EXPECT_EQ(key & kKeyRepeat, 0u);
    EXPECT_EQ(texture_key(tcw, tsp, true, 0), key | kKeyRepeat);

    // Each TSP bit 8-18 moves the key on its own; bits 19-31 (blending, fog,
    // alpha control) and 6-7 (shading) never do.
    std::set<u64> keys{key};
    for (u32 bit = 0; bit < 32; ++bit) {
        const u64 other = texture_key(tcw, tsp ^ (1u << bit), false, 0);
        const bool counts = bit <= 5 || (bit >= 8 && bit <= 18);
        EXPECT_EQ(other != key, counts) << "TSP bit " << bit;
        if (counts) EXPECT_TRUE(keys.insert(other).second) << "TSP bit " << bit << " lands on another's key bit";
    }
    // TEXT_CONTROL counts only for stride textures, and only its pitch bits.
    EXPECT_EQ(texture_key(tcw, tsp, false, 0x1F), key);
    const u32 stride = tcw | kTcwStride;
    EXPECT_NE(texture_key(stride, tsp, false, 5), texture_key(stride, tsp, false, 6));
    EXPECT_EQ(texture_key(stride, tsp, false, 5), texture_key(stride, tsp, false, 5 | 0xFFFFFFE0));
}

TEST(TextureKeys, StrideAndPaletteUseAgreeWithTheDescription) {
    // Every combination of the TCW's upper bits (format, VQ, mipmap, stride,
    // scan order, palette selector), with a pitch given.
    for (u32 high = 0; high < 2048; ++high) {
        const u32 tcw = high << 21 | 0x100;
        for (const u32 tsp : {0x00u, 0x3Fu, 0x1Au}) {
            TextureInfo info;
            const bool ok = describe_texture(tcw, tsp, 96, info);
            SCOPED_TRACE(testing::Message() << std::hex << "tcw " << tcw << " tsp " << tsp);
            EXPECT_EQ(stride_texture(tcw), info.pitch != 0);
            const PaletteUse use = palette_use(tcw);
            const bool palettised = ok && (info.format == 5 || info.format == 6);
            EXPECT_EQ(use.entries != 0, palettised);
            if (palettised) {
                EXPECT_EQ(use.base, info.palette_base);
                EXPECT_EQ(use.entries, info.format == 5 ? 16u : 256u);
            }
        }
    }
}

TEST(TextureKeys, APaletteChangeReKeysOnlyTheTexturesOfItsBanks) {
    std::array<u32, kPaletteSize> palette{};
    for (u32 i = 0; i < kPaletteSize; ++i) palette[i] = i * 0x01010101u;
    auto banks_of = [](const std::array<u32, kPaletteSize>& p) {
        std::array<u64, kPaletteBanks> banks{};
        for (u32 b = 0; b < kPaletteBanks; ++b) banks[b] = bank_hash(p.data(), b);
        return banks;
    };
    const auto before = banks_of(palette);
    palette[3 * 16 + 7] ^= 0x00FF0000;  // one entry of bank 3
    const auto after = banks_of(palette);
    for (u32 b = 0; b < kPaletteBanks; ++b) EXPECT_EQ(before[b] != after[b], b == 3) << "bank " << b;

    for (u32 sel = 0; sel < 64; ++sel) {
        const PaletteUse use = palette_use(5u << kFormatShift | sel << 21);
        const u64 h = palette_hash(before, use);
        EXPECT_EQ(h & 0x7F, 0u) << "the size and repeat bits stay readable";
        EXPECT_EQ(h != palette_hash(after, use), sel == 3) << "pal4 bank " << sel;
    }
    for (u32 sel = 0; sel < 4; ++sel) {
        const PaletteUse use = palette_use(6u << kFormatShift | sel << 25);
        EXPECT_EQ(palette_hash(before, use) != palette_hash(after, use), sel == 0) << "pal8 banks from " << 16 * sel;
    }
    // The bank hash is FNV-1a over whole entries: 16 zero entries.
    std::array<u32, kPaletteSize> zero{};
    u64 h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 16; ++i) h *= 0x100000001B3ull;
    EXPECT_EQ(bank_hash(zero.data(), 5), h);
    // Banks chain in order: swapping two banks' contents changes the hash.
    std::array<u64, kPaletteBanks> swapped = before;
    std::swap(swapped[0], swapped[1]);
    EXPECT_NE(palette_hash(before, {0, 256}), palette_hash(swapped, {0, 256}));
}

TEST(TextureKeys, TheSamplerEachTspWordAsksFor) {
    constexpr u32 kBilinear = 1u << 13;
    constexpr u32 kTrilinearA = 2u << 13;
    constexpr u32 kTrilinearB = 3u << 13;
    constexpr u32 kClampV = 1u << 15;
    constexpr u32 kClampU = 1u << 16;
    constexpr u32 kFlipV = 1u << 17;
    constexpr u32 kFlipU = 1u << 18;
    constexpr auto R = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    constexpr auto M = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    constexpr auto C = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    constexpr auto N = VK_FILTER_NEAREST;
    constexpr auto L = VK_FILTER_LINEAR;
    struct Case {
        u32 tsp;
        bool repeat;
        VkFilter filter;
        VkSamplerMipmapMode mip;
        VkSamplerAddressMode u, v;
        f32 bias;
    };
    const Case cases[] = {
        {0, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, 0.0f},
        {kBilinear, true, L, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, 0.0f},
        {kTrilinearA, true, L, VK_SAMPLER_MIPMAP_MODE_LINEAR, R, R, 0.0f},
        {kTrilinearB, true, L, VK_SAMPLER_MIPMAP_MODE_LINEAR, R, R, 0.0f},
        {kFlipU, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, M, R, 0.0f},
        {kFlipV, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, M, 0.0f},
        {kClampU | kFlipV, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, C, M, 0.0f},
        {kClampV | kFlipV | kFlipU, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, M, C, 0.0f},
        // A texture that does not repeat is clamped whatever its bits say.
        {kFlipU | kFlipV, false, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, C, C, 0.0f},
        {0, false, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, C, C, 0.0f},
        // The D adjust: 1, 2, 3 sharpen; 4 (one) and above do not.
        {1u << 8, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, -4.0f},
        {2u << 8, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, -2.0f},
        {3u << 8, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, -1.0f},
        {4u << 8, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, 0.0f},
        {15u << 8, true, N, VK_SAMPLER_MIPMAP_MODE_NEAREST, R, R, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "tsp " << c.tsp << " repeat " << c.repeat);
        const VkSamplerCreateInfo s = sampler_create_info(sampler_key(c.tsp, c.repeat));
        EXPECT_EQ(s.magFilter, c.filter);
        EXPECT_EQ(s.minFilter, c.filter);
        EXPECT_EQ(s.mipmapMode, c.mip);
        EXPECT_EQ(s.addressModeU, c.u);
        EXPECT_EQ(s.addressModeV, c.v);
        EXPECT_EQ(s.addressModeW, C);
        EXPECT_EQ(s.mipLodBias, c.bias);
        EXPECT_EQ(s.minLod, 0.0f);
        EXPECT_EQ(s.maxLod, 1000.0f);
        EXPECT_EQ(s.anisotropyEnable, VK_FALSE);
        EXPECT_EQ(s.compareEnable, VK_FALSE);
        EXPECT_EQ(s.unnormalizedCoordinates, VK_FALSE);
    }
    // Only the sampler's own bits reach its key: size, shading, super-sampling
    // and the blending word share samplers.
    EXPECT_EQ(sampler_key(0xFFF800FF | 1u << 12, true), sampler_key(0xFFF80000, true));
    EXPECT_NE(sampler_key(0, true), sampler_key(0, false));
}

TEST(TextureKeys, LevelsAndTheirStagingLayout) {
    // Down to 8 x 8, never smaller.
    const std::pair<u32, u32> levels[] = {{8, 1}, {16, 2}, {32, 3}, {64, 4}, {256, 6}, {1024, 8}};
    for (const auto& [width, count] : levels) EXPECT_EQ(mip_levels(width), count) << width;
    // 64 x 64 with its levels: 16384 + 4096 + 1024 + 256 bytes, each at a
    // 16-byte boundary already.
    EXPECT_EQ(staging_bytes(64, 64, 4), 21760u);
    // Levels of a 4 x 1 image: 16, 8, 4 bytes; the 4-byte one starts at 32.
    EXPECT_EQ(staging_bytes(4, 1, 3), 36u);
    EXPECT_EQ(level_side(4, 3), 1u);
    EXPECT_EQ(level_bytes(8, 2, 2), 8u);  // 2 x 1
    EXPECT_EQ(staging_bytes(1, 1, 1), 4u);
}

TEST(TextureKeys, SwitchReadings) {
    struct Case {
        const char* value;
        f64 threshold;
    };
    const Case cases[] = {
        {nullptr, -1.0}, {"", -1.0},  {"0", 0.0},     {"2.5", 2.5},   {"2.5ms", 2.5}, {"+3", 3.0},
        {"-1", -1.0},    {"-0.5", -0.5}, {".25", 0.25}, {"5.", 5.0},    {"abc", 0.0},   {" 4", 0.0},
        {"-", 0.0},      {".", 0.0},   {"0x10", 0.0},  {"inf", 0.0},   {"1e3", 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slow_decode_threshold(c.value), c.threshold) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(mip_dump_name(0x1234, 0, 64), "001234_l0_64.png");
    EXPECT_EQ(mip_dump_name(0x200000, 3, 8), "200000_l3_8.png");
}

}  // namespace
}  // namespace orvik::render::vk

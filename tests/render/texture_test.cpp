// Guest textures: descriptions from the control words, sizes and names,
// twiddling (against a naive bit loop and the CPU's bit deposit), texel and
// palette conversions worked by hand from the hardware description, every
// format in its twiddled, linear, VQ, mipmapped and stride forms, and reads
// at the end of video memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/texture.h"
#include "tests/support/texture_reference.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvik::render {
namespace {

constexpr u32 tcw_of(u32 format, u32 address, u32 extra = 0) { return (format << 27) | (address / 8) | extra; }
constexpr u32 kVq = 1u << 30;
constexpr u32 kMip = 1u << 31;
constexpr u32 kStride = 1u << 25;
constexpr u32 kLinear = 1u << 26;
constexpr u32 tsp_of(u32 w, u32 h) { return ((std::countr_zero(w) - 3) << 3) | (std::countr_zero(h) - 3); }

constexpr u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

struct Vram {
    std::vector<u8> bytes;
    explicit Vram(size_t size = 1u << 20) : bytes(size) {}
    void put16(u32 at, u16 v) { std::memcpy(bytes.data() + at, &v, 2); }
    void put32(u32 at, u32 v) { std::memcpy(bytes.data() + at, &v, 4); }
    void noise(u32 seed) {
        std::mt19937 rng(seed);
        for (u8& b : bytes) b = static_cast<u8>(rng());
    }
};

TextureInfo describe(u32 tcw, u32 tsp, u32 pitch = 0) {
    TextureInfo info;
    describe_texture(tcw, tsp, pitch, info);
    return info;
}

std::vector<u32> grey_ramp_palette() {
    std::vector<u32> p(kPaletteSize);
    for (u32 i = 0; i < kPaletteSize; ++i) p[i] = 0xFF000000u | i;  // entry i is recognisable by its low bits
    return p;
}

TEST(TextureDescribe, FieldsFromTheControlWords) {
    struct Case {
        const char* name;
        u32 tcw, tsp, pitch;
        bool ok;
        TextureInfo want;
    };
    const Case cases[] = {
        {"size bits 0 give 8 x 8", tcw_of(1, 0x1000), 0x00, 0, true, {0x1000, 8, 8, 1, 1, 0, 0, 0, 0, 0}},
        {"size bits 7 give 1024 x 1024", tcw_of(0, 0), 0x3F, 0, true, {0, 1024, 1024, 0, 1, 0, 0, 0, 0, 0}},
        {"width from bits 3-5, height from 0-2", tcw_of(2, 0x800), tsp_of(64, 16), 0, true,
         {0x800, 64, 16, 2, 1, 0, 0, 0, 0, 0}},
        {"address is bits 0-20 in 8-byte units", 0x1FFFFF | (1u << 27), 0, 0, true,
         {0xFFFFF8, 8, 8, 1, 1, 0, 0, 0, 0, 0}},
        {"a mipmapped 256 x 64 becomes square", tcw_of(1, 0, kMip), tsp_of(256, 64), 0, true,
         {0, 256, 256, 1, 1, 0, 1, 0, 0, 0}},
        {"scan-order bit: linear", tcw_of(1, 0, kLinear), tsp_of(32, 32), 0, true, {0, 32, 32, 1, 0, 0, 0, 0, 0, 0}},
        {"YUV422 with bit 26 clear is still linear", tcw_of(3, 0), tsp_of(32, 32), 0, true,
         {0, 32, 32, 3, 0, 0, 0, 0, 0, 0}},
        {"VQ is twiddled whatever bits 25-26 say", tcw_of(1, 0, kVq | kLinear | kStride), tsp_of(32, 32), 0, true,
         {0, 32, 32, 1, 1, 1, 0, 1, 0, 0}},
        {"pal4 selector bits 21-26 = 63: entries 1008-1023", tcw_of(5, 0, 63u << 21), tsp_of(8, 8), 640, true,
         {0, 8, 8, 5, 1, 0, 0, 1, 1008, 0}},
        {"pal8 selector bits 25-26 = 3: entries 768-1023", tcw_of(6, 0, 3u << 25), tsp_of(8, 8), 640, true,
         {0, 8, 8, 6, 1, 0, 0, 1, 768, 0}},
        {"bump", tcw_of(4, 0), 0, 0, true, {0, 8, 8, 4, 1, 0, 0, 0, 0, 0}},
        {"format 7 is refused", tcw_of(7, 0x100), 0, 0, false, {0x100, 8, 8, 7, 1, 0, 0, 0, 0, 0}},
        // A stride texture keeps its TSP size and takes the pitch for its rows.
        {"stride texture with a pitch", tcw_of(1, 0x2000, kStride), tsp_of(1024, 512), 640, true,
         {0x2000, 1024, 512, 1, 0, 0, 0, 1, 0, 640}},
        {"stride texture without a pitch", tcw_of(1, 0x2000, kStride), tsp_of(1024, 512), 0, true,
         {0x2000, 1024, 512, 1, 0, 0, 0, 1, 0, 0}},
        {"stride YUV422", tcw_of(3, 0, kStride | kLinear), tsp_of(512, 256), 320, true,
         {0, 512, 256, 3, 0, 0, 0, 1, 0, 320}},
        {"a mip chain has no stride", tcw_of(1, 0, kStride | kMip), tsp_of(64, 64), 640, true,
         {0, 64, 64, 1, 0, 0, 1, 1, 0, 0}},
        {"a pitch above 1024 is refused", tcw_of(1, 0, kStride), tsp_of(64, 64), 1056, false,
         {0, 64, 64, 1, 0, 0, 0, 1, 0, 1056}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureInfo info;
        info.address = 0xDEAD;  // every field is filled
        EXPECT_EQ(describe_texture(c.tcw, c.tsp, c.pitch, info), c.ok);
        EXPECT_EQ(info.address, c.want.address);
        EXPECT_EQ(info.width, c.want.width);
        EXPECT_EQ(info.height, c.want.height);
        EXPECT_EQ(info.format, c.want.format);
        EXPECT_EQ(info.twiddled, c.want.twiddled);
        EXPECT_EQ(info.vq, c.want.vq);
        EXPECT_EQ(info.mipmapped, c.want.mipmapped);
        EXPECT_EQ(info.stride, c.want.stride);
        EXPECT_EQ(info.palette_base, c.want.palette_base);
        EXPECT_EQ(info.pitch, c.want.pitch);
    }
}

TEST(TextureDescribe, SizesMipOffsetsAndNames) {
    struct Case {
        const char* name;
        TextureInfo info;
        u32 size;
        u32 skip;
        const char* text;
    };
    const Case cases[] = {
        // The largest level begins (1+4+16+64+256+1024+3) x 2 = 2736 bytes in
        // and the chain ends with it, 8192 bytes later (not at
        // 2 x (4096 + 1365 + 1) = 10924, which leaves its last two texels out).
        {"64 x 64 mipmapped 16-bit", describe(tcw_of(1, 0x4000, kMip), tsp_of(64, 64)), 2736 + 8192, 2736,
         "64x64 565 twiddled mipmapped at 0x004000"},
        // 2048 + 4096 / 4; mipmapped, its indices 1365 / 4 + 1 into the index area.
        {"64 x 64 VQ", describe(tcw_of(0, 0x10, kVq), tsp_of(64, 64)), 3072, 0, "64x64 1555 twiddled vq at 0x000010"},
        {"64 x 64 VQ mipmapped", describe(tcw_of(0, 0, kVq | kMip), tsp_of(64, 64)), 2048 + 342 + 1024, 342,
         "64x64 1555 twiddled vq mipmapped at 0x000000"},
        // pal4 and pal8: ((1365 + 3) x bits) / 8 bytes of smaller levels.
        {"64 x 64 pal4 mipmapped", describe(tcw_of(5, 0, kMip), tsp_of(64, 64)), 684 + 2048, 684,
         "64x64 pal4 twiddled mipmapped at 0x000000"},
        {"64 x 64 pal8 mipmapped", describe(tcw_of(6, 0, kMip), tsp_of(64, 64)), 1368 + 4096, 1368,
         "64x64 pal8 twiddled mipmapped at 0x000000"},
        {"8 x 8 mipmapped 16-bit: levels 1, 2, 4", describe(tcw_of(2, 0, kMip), tsp_of(8, 8)), 48 + 128,
         (1 + 4 + 16 + 3) * 2, "8x8 4444 twiddled mipmapped at 0x000000"},
        {"64 x 64 pal4 VQ: a quarter byte per texel all the same", describe(tcw_of(5, 0, kVq), tsp_of(64, 64)), 3072,
         0, "64x64 pal4 twiddled vq at 0x000000"},
        {"linear 16-bit", describe(tcw_of(3, 0x123450), tsp_of(512, 256)), 512 * 256 * 2, 0,
         "512x256 yuv422 linear at 0x123450"},
        // The last row ends after the width; the rows before it are 640 apart.
        {"stride texture: rows at the pitch", describe(tcw_of(1, 0, kStride), tsp_of(512, 256), 640),
         2 * (640 * 255 + 512), 0, "512x256 565 linear at 0x000000"},
        {"format 7", describe(tcw_of(7, 0), 0), 0, 0, "8x8 reserved twiddled at 0x000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.size_bytes(), c.size);
        EXPECT_EQ(mip_skip(c.info), c.skip);
        EXPECT_EQ(c.info.describe(), c.text);
    }
}

// The interleave as the hardware description states it, one bit at a time.
u32 naive_twiddle(u32 x, u32 y, u32 w, u32 h) {
    u32 out = 0, pos = 0;
    for (u32 bit = 0; w > 1 || h > 1; ++bit) {
        if (h > 1) {
            out |= ((y >> bit) & 1) << pos++;
            h /= 2;
        }
        if (w > 1) {
            out |= ((x >> bit) & 1) << pos++;
            w /= 2;
        }
    }
    return out;
}

TEST(Twiddle, WorkedPositions) {
    struct Case {
        u32 x, y, w, h, want;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0},    {0, 1, 8, 8, 1},     {1, 0, 8, 8, 2},    {1, 1, 8, 8, 3},
        {2, 0, 8, 8, 8},    {0, 2, 8, 8, 4},     {3, 5, 8, 8, 27},   {7, 7, 8, 8, 63},
        // 8 x 32: y's upper two bits above the six interleaved bits.
        {0, 8, 8, 32, 64},  {0, 16, 8, 32, 128}, {7, 31, 8, 32, 255}, {1, 8, 8, 32, 66},
        // 32 x 8: x's upper two bits likewise.
        {8, 0, 32, 8, 64},  {16, 0, 32, 8, 128}, {31, 7, 32, 8, 255}, {8, 1, 32, 8, 65},
        // One dimension of 1: the other's bits one after another.
        {0, 3, 1, 4, 3},    {3, 0, 4, 1, 3},     {2, 1, 4, 2, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(twiddle_index(c.x, c.y, c.w, c.h), c.want) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    }
}

TEST(Twiddle, EveryShapeMatchesTheNaiveBitLoop) {
    std::mt19937 rng(7);
    for (u32 wn = 0; wn <= 10; ++wn) {
        for (u32 hn = 0; hn <= 10; ++hn) {
            const u32 w = 1u << wn, h = 1u << hn;
            for (u32 i = 0; i < 4096; ++i) {
                // Every texel of the small shapes, a sample of the large ones.
                const u32 x = w * h <= 4096 ? i % w : rng() % w;
                const u32 y = w * h <= 4096 ? (i / w) % h : rng() % h;
                ASSERT_EQ(twiddle_index(x, y, w, h), naive_twiddle(x, y, w, h)) << x << "," << y << " " << w << "x" << h;
            }
        }
    }
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) u32 pdep_twiddle(u32 x, u32 y) {
    return _pdep_u32(x, 0xAAAAAAAAu) | _pdep_u32(y, 0x55555555u);
}
#endif

TEST(Twiddle, SquareShapesMatchTheCpusBitDeposit) {
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("bmi2")) GTEST_SKIP() << "this CPU has no PDEP";
    for (u32 n = 0; n <= 10; ++n) {
        const u32 side = 1u << n;
        for (u32 y = 0; y < side; y += (side > 256 ? 3 : 1)) {
            for (u32 x = 0; x < side; ++x) ASSERT_EQ(twiddle_index(x, y, side, side), pdep_twiddle(x, y)) << side;
        }
    }
#else
    GTEST_SKIP() << "PDEP is an x86-64 instruction";
#endif
}

// One 8 x 8 texture whose single texel word is the given value, decoded.
u32 decode_one(u32 format, u16 word) {
    Vram vram(128);
    vram.put16(0, word);
    std::vector<u32> out;
    EXPECT_TRUE(decode_texture(describe(tcw_of(format, 0), 0), vram.bytes.data(), vram.bytes.size(), nullptr, out));
    return out.at(0);
}

TEST(TextureTexels, SixteenBitFormatsWorkedByHand) {
    struct Case {
        u32 format;
        u16 word;
        u32 want;
    };
    const Case cases[] = {
        // ARGB1555: 5-bit channels widen as (c << 3) | (c >> 2); bit 15 is alpha.
        {0, 0x8000, rgba(0, 0, 0, 255)},
        {0, 0x7FFF, rgba(255, 255, 255, 0)},
        {0, 0x7C00, rgba(255, 0, 0, 0)},
        {0, 0x03E0, rgba(0, 255, 0, 0)},
        {0, 0x801F, rgba(0, 0, 255, 255)},
        {0, 0x8421, rgba(8, 8, 8, 255)},
        {0, 0x4210, rgba(132, 132, 132, 0)},
        // RGB565: green has six bits, (c << 2) | (c >> 4); always opaque.
        {1, 0xF800, rgba(255, 0, 0, 255)},
        {1, 0x07E0, rgba(0, 255, 0, 255)},
        {1, 0x001F, rgba(0, 0, 255, 255)},
        {1, 0x0020, rgba(0, 4, 0, 255)},
        {1, 0x0841, rgba(8, 8, 8, 255)},
        {1, 0x8410, rgba(132, 130, 132, 255)},
        // ARGB4444: each nibble times 17.
        {2, 0xF000, rgba(0, 0, 0, 255)},
        {2, 0x1234, rgba(34, 51, 68, 17)},
        {2, 0x0FFF, rgba(255, 255, 255, 0)},
        // Bump maps are flat whatever they hold.
        {4, 0x0000, rgba(128, 128, 255, 255)},
        {4, 0x1234, rgba(128, 128, 255, 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_one(c.format, c.word), c.want) << "format " << c.format << " word " << std::hex << c.word;
    }
}

TEST(TextureTexels, YuvPairsWorkedByHand) {
    // Word 0: U low, Y0 high; word 1: V low, Y1 high. Both texels share U, V.
    // R = Y + trunc(11 (V-128) / 8), G = Y - trunc((11 (U-128) + 22 (V-128)) / 32),
    // B = Y + trunc(110 (U-128) / 64), clamped.
    struct Case {
        u32 u, y0, v, y1;
        u32 want0, want1;
    };
    const Case cases[] = {
        {128, 100, 128, 30, rgba(100, 100, 100, 255), rgba(30, 30, 30, 255)},
        // rd 174, gd 43, bd -220: red and blue clamp.
        {0, 128, 255, 0, rgba(255, 85, 0, 255), rgba(174, 0, 0, 255)},
        // rd 99, gd 39 (39.875), bd -48 (not -49: truncation toward zero).
        {100, 50, 200, 200, rgba(149, 11, 2, 255), rgba(255, 161, 152, 255)},
        // rd -38 (-38.5), gd -11 (-11.6875), bd 37.
        {150, 60, 100, 255, rgba(22, 71, 97, 255), rgba(217, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        // Eight pairs in a row, so the vector path and the tail both see the case.
        Vram vram(2 * 24 * 8);
        for (u32 k = 0; k < 12 * 8; ++k) {
            vram.put16(4 * k, static_cast<u16>(c.u | (c.y0 << 8)));
            vram.put16(4 * k + 2, static_cast<u16>(c.v | (c.y1 << 8)));
        }
        TextureInfo info = describe(tcw_of(3, 0), tsp_of(8, 8));
        info.width = 24;  // sixteen texels for the vector path, eight for the tail
        std::vector<u32> out;
        ASSERT_TRUE(decode_texture(info, vram.bytes.data(), vram.bytes.size(), nullptr, out));
        for (u32 x = 0; x < 24; x += 2) {
            EXPECT_EQ(out[x], c.want0) << x;
            EXPECT_EQ(out[x + 1], c.want1) << x;
        }
    }
}

TEST(TextureTexels, OddYuvRowLeavesItsLastTexelZero) {
    Vram vram(2 * 9 * 8);
    for (u32 i = 0; i < 9 * 8; ++i) vram.put16(2 * i, 0x8080);
    TextureInfo info = describe(tcw_of(3, 0), tsp_of(8, 8));
    info.width = 9;
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(info, vram.bytes.data(), vram.bytes.size(), nullptr, out));
    EXPECT_EQ(out[7], rgba(128, 128, 128, 255));
    EXPECT_EQ(out[8], 0u);
    // Rows are 9 texels: the second row starts with word 9, a V word, as its U.
    EXPECT_EQ(out[9], rgba(128, 128, 128, 255));
}

TEST(TexturePalette, EveryRamFormatAndTheRedBlueOrder) {
    std::vector<u32> ram(kPaletteSize, 0);
    ram[0] = 0xFFFF801F;  // high bits are not part of a 16-bit entry
    ram[1] = 0x11223344;
    ram[2] = 0x00001234;
    std::vector<u32> out(kPaletteSize);
    unpack_palette(ram.data(), 0, out.data());
    EXPECT_EQ(out[0], rgba(0, 0, 255, 255));
    unpack_palette(ram.data(), 1, out.data());
    EXPECT_EQ(out[0], rgba(132, 0, 255, 255));
    unpack_palette(ram.data(), 2, out.data());
    EXPECT_EQ(out[2], rgba(34, 51, 68, 17));
    // ARGB8888: A 0x11, R 0x22, G 0x33, B 0x44 -> red in the low byte.
    unpack_palette(ram.data(), 3, out.data());
    EXPECT_EQ(out[1], rgba(0x22, 0x33, 0x44, 0x11));
    EXPECT_EQ(out[0], rgba(0xFF, 0x80, 0x1F, 0xFF));
}

TEST(TextureDecode, TwiddledPositionsAndNonSquareShapes) {
    // Word i of the texture is i: a decoded texel names the index it came from.
    struct Case {
        u32 w, h;
        u32 x, y, index;
    };
    const Case cases[] = {
        {8, 8, 1, 0, 2},   {8, 8, 0, 1, 1},   {8, 8, 3, 5, 27},   {8, 8, 7, 7, 63},
        {8, 32, 0, 8, 64}, {8, 32, 7, 31, 255}, {32, 8, 8, 0, 64}, {32, 8, 31, 7, 255},
        {64, 8, 63, 7, 511}, {8, 64, 0, 63, 469},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Vram vram(2 * c.w * c.h);
        for (u32 i = 0; i < c.w * c.h; ++i) vram.put16(2 * i, static_cast<u16>(i & 0x7FFF));
        std::vector<u32> out;
        ASSERT_TRUE(decode_texture(describe(tcw_of(0, 0), tsp_of(c.w, c.h)), vram.bytes.data(), vram.bytes.size(),
                                   nullptr, out));
        u16 word = static_cast<u16>(c.index);
        EXPECT_EQ(out[c.y * c.w + c.x], test::ref_texel16(0, word));
    }
}

TEST(TextureDecode, LinearAndStrideRows) {
    // A 16 x 8 565 texture; with a pitch of 32 its rows lie 64 bytes apart.
    Vram vram(4096);
    for (u32 i = 0; i < 2048; ++i) vram.put16(2 * i, static_cast<u16>(i));
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(describe(tcw_of(1, 0, kLinear), tsp_of(16, 8)), vram.bytes.data(), 4096, nullptr, out));
    EXPECT_EQ(out[1 * 16 + 3], test::ref_texel16(1, 16 + 3));
    const TextureInfo stride = describe(tcw_of(1, 64, kStride), tsp_of(16, 8), 32);
    ASSERT_EQ(stride.width, 16u);
    ASSERT_TRUE(decode_texture(stride, vram.bytes.data(), 4096, nullptr, out));
    ASSERT_EQ(out.size(), 16u * 8);
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            ASSERT_EQ(out[y * 16 + x], test::ref_texel16(1, static_cast<u16>(32 + y * 32 + x))) << x << "," << y;
        }
    }
}

TEST(TextureDecode, MipChainsStartAtTheirLargestLevel) {
    std::vector<u32> pal = grey_ramp_palette();
    struct Case {
        const char* name;
        u32 tcw;
        u32 marker_at;  // where texel (0, 0) of the largest level is read
        u32 marker;
        u32 want;
    };
    // A 64 x 64 chain at 0x1000: 16-bit texels after 2736 bytes, pal8 after
    // 1368, pal4 after 684 (its low nibble); VQ indices 342 into the index area.
    const Case cases[] = {
        {"16-bit", tcw_of(1, 0x1000, kMip), 0x1000 + 2736, 0x07E0, rgba(0, 255, 0, 255)},
        {"pal8", tcw_of(6, 0x1000, kMip), 0x1000 + 1368, 0x55, 0xFF000055},
        {"pal4", tcw_of(5, 0x1000, kMip | (2u << 21)), 0x1000 + 684, 0x0C, 0xFF000000 | 0x2C},
        {"VQ", tcw_of(1, 0x1000, kMip | kVq), 0x1000 + 2048 + 342, 0x03, rgba(0, 0, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vram vram(0x10000);
        vram.bytes[c.marker_at] = static_cast<u8>(c.marker);
        vram.bytes[c.marker_at + 1] = static_cast<u8>(c.marker >> 8);
        vram.put16(0x1000 + 3 * 8, 0x001F);  // VQ codebook entry 3, texel 0
        std::vector<u32> out;
        ASSERT_TRUE(decode_texture(describe(c.tcw, tsp_of(64, 64)), vram.bytes.data(), vram.bytes.size(), pal.data(),
                                   out));
        EXPECT_EQ(out[0], c.want);
    }
}

TEST(TextureDecode, PalettisedNibblesAndVq) {
    std::vector<u32> pal = grey_ramp_palette();
    Vram vram(0x2000);
    std::vector<u32> out;
    // pal4: the low nibble is the even texel, the high nibble the odd one;
    // twiddled index 1 is (0, 1).
    vram.bytes[0] = 0x21;
    ASSERT_TRUE(decode_texture(describe(tcw_of(5, 0, 1u << 21), 0), vram.bytes.data(), 0x2000, pal.data(), out));
    EXPECT_EQ(out[0], 0xFF000000u | (16 + 1));
    EXPECT_EQ(out[8], 0xFF000000u | (16 + 2));
    // pal8: one byte per texel, palette bank from bits 25-26.
    vram.bytes[2] = 0x7F;
    ASSERT_TRUE(decode_texture(describe(tcw_of(6, 0, 2u << 25), 0), vram.bytes.data(), 0x2000, pal.data(), out));
    EXPECT_EQ(out[1], 0xFF000000u | (512 + 0x7F));  // (1, 0) is twiddled index 2

    // VQ pal8: an index byte covers 8 texels (t & 7 picks the entry's byte);
    // VQ pal4: 16 texels, entry byte (t & 15) >> 1, low nibble for even t.
    vram.bytes.assign(0x2000, 0);
    for (u32 b = 0; b < 8; ++b) vram.bytes[5 * 8 + b] = static_cast<u8>(0x10 * b + 0x0F - b);
    vram.bytes[2048 + 1] = 5;  // the index byte of texels 8-15 (pal8) or 16-31 (pal4)
    ASSERT_TRUE(decode_texture(describe(tcw_of(6, 0, kVq), 0), vram.bytes.data(), 0x2000, pal.data(), out));
    // t = 8 is (2, 0): byte 0 of entry 5; t = 11 is (3, 1): byte 3.
    EXPECT_EQ(out[0 * 8 + 2], 0xFF000000u | 0x0F);
    EXPECT_EQ(out[1 * 8 + 3], 0xFF000000u | 0x3C);
    ASSERT_TRUE(decode_texture(describe(tcw_of(5, 0, kVq), 0), vram.bytes.data(), 0x2000, pal.data(), out));
    // t = 16 is (0, 4): byte 0's low nibble; t = 19 is (1, 5): byte 1's high nibble.
    EXPECT_EQ(out[4 * 8 + 0], 0xFF000000u | 0x0F);
    EXPECT_EQ(out[5 * 8 + 1], 0xFF000000u | 0x01);
}

TEST(TextureDecode, VqSixteenBitBlocks) {
    // Entry e holds four texels: (0,0), (0,1), (1,0), (1,1) of its 2 x 2 block.
    Vram vram(0x1000);
    const u16 e7[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (u32 i = 0; i < 4; ++i) vram.put16(7 * 8 + 2 * i, e7[i]);
    vram.bytes[2048 + 3] = 7;  // twiddled block 3: texels 12-15, (2, 2) to (3, 3)
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(describe(tcw_of(1, 0, kVq), 0), vram.bytes.data(), vram.bytes.size(), nullptr, out));
    EXPECT_EQ(out[2 * 8 + 2], rgba(255, 0, 0, 255));
    EXPECT_EQ(out[3 * 8 + 2], rgba(0, 255, 0, 255));
    EXPECT_EQ(out[2 * 8 + 3], rgba(0, 0, 255, 255));
    EXPECT_EQ(out[3 * 8 + 3], rgba(255, 255, 255, 255));
}

// Every format in every form, against the plain decoder, over noise.
TEST(TextureDecode, EveryFormAgreesWithThePlainDecoder) {
    Vram vram(1u << 21);
    vram.noise(42);
    std::vector<u32> pal(kPaletteSize);
    for (u32 i = 0; i < kPaletteSize; ++i) pal[i] = i * 0x9E3779B1u;
    const u32 forms[] = {0, kLinear, kStride, kVq, kMip, kMip | kVq, kMip | kLinear};
    const u32 sizes[][2] = {{8, 8}, {64, 64}, {8, 128}, {256, 16}, {32, 1024}, {512, 8}};
    std::vector<u32> got, want;
    for (u32 format = 0; format < 7; ++format) {
        for (const u32 form : forms) {
            for (const auto& s : sizes) {
                for (const u32 pitch : {0u, 96u}) {
                    const TextureInfo info = describe(tcw_of(format, 0x1F8, form | (9u << 21)), tsp_of(s[0], s[1]), pitch);
                    SCOPED_TRACE(info.describe() + " pitch " + std::to_string(info.pitch));
                    const bool ok = decode_texture(info, vram.bytes.data(), vram.bytes.size(), pal.data(), got);
                    const bool ref = test::reference_decode(info, vram.bytes.data(), vram.bytes.size(), pal.data(), want);
                    ASSERT_EQ(ok, ref);
                    ASSERT_TRUE(ok);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

TEST(TextureDecode, ReadsAtTheEndOfVideoMemoryAreBounded) {
    // Each texture placed so that it ends exactly at the end of a buffer of
    // its own size: it decodes; one byte less and it is refused with zeros.
    std::vector<u32> pal = grey_ramp_palette();
    struct Case {
        const char* name;
        u32 tcw;
        u32 tsp;
        u32 pitch;
        u32 bytes;  // what the texture reads, from address 0
    };
    const Case cases[] = {
        {"twiddled 16-bit", tcw_of(1, 0), tsp_of(32, 16), 0, 32 * 16 * 2},
        {"linear 16-bit", tcw_of(0, 0, kLinear), tsp_of(32, 16), 0, 32 * 16 * 2},
        {"stride 16-bit", tcw_of(2, 0, kStride), tsp_of(32, 16), 64, (64 * 15 + 32) * 2},
        {"YUV422", tcw_of(3, 0), tsp_of(16, 8), 0, 16 * 8 * 2},
        {"bump", tcw_of(4, 0), tsp_of(16, 8), 0, 16 * 8 * 2},
        {"pal4", tcw_of(5, 0), tsp_of(16, 8), 0, 16 * 8 / 2},
        {"pal8", tcw_of(6, 0), tsp_of(16, 8), 0, 16 * 8},
        {"VQ 16-bit", tcw_of(1, 0, kVq), tsp_of(16, 16), 0, 2048 + 64},
        {"VQ pal8", tcw_of(6, 0, kVq), tsp_of(16, 16), 0, 2048 + 32},
        {"VQ pal4", tcw_of(5, 0, kVq), tsp_of(16, 16), 0, 2048 + 16},
        {"mipmapped 16-bit", tcw_of(1, 0, kMip), tsp_of(16, 16), 0, (1 + 4 + 16 + 64 + 3) * 2 + 512},
        {"mipmapped VQ", tcw_of(1, 0, kMip | kVq), tsp_of(16, 16), 0, 2048 + (1 + 4 + 16 + 64) / 4 + 1 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextureInfo info = describe(c.tcw, c.tsp, c.pitch);
        EXPECT_LE(c.bytes, info.size_bytes());
        std::vector<u32> out;
        {
            std::vector<u8> exact(c.bytes, 0x5A);  // exact size: a read past it is caught by the address checker
            EXPECT_TRUE(decode_texture(info, exact.data(), exact.size(), pal.data(), out));
            EXPECT_EQ(out.size(), size_t{info.width} * info.height);
        }
        std::vector<u8> short_by_one(c.bytes - 1, 0x5A);
        EXPECT_FALSE(decode_texture(info, short_by_one.data(), short_by_one.size(), pal.data(), out));
        ASSERT_EQ(out.size(), size_t{info.width} * info.height);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0u), static_cast<long>(out.size()));
    }
}

TEST(TextureDecode, RefusalsLeaveZeros) {
    Vram vram(0x10000);
    vram.noise(3);
    std::vector<u32> pal = grey_ramp_palette();
    std::vector<u32> out(5, 0xFFFFFFFF);
    // Format 7.
    EXPECT_FALSE(decode_texture(describe(tcw_of(7, 0), 0), vram.bytes.data(), vram.bytes.size(), pal.data(), out));
    EXPECT_EQ(out, std::vector<u32>(64, 0));
    // Past the end of video memory: the address alone is beyond it.
    out.assign(64, 7);
    EXPECT_FALSE(decode_texture(describe(tcw_of(1, 0x10000), 0), vram.bytes.data(), vram.bytes.size(), nullptr, out));
    EXPECT_EQ(out, std::vector<u32>(64, 0));
    // Palettised without a palette, or with entries beyond it.
    EXPECT_FALSE(decode_texture(describe(tcw_of(6, 0), 0), vram.bytes.data(), vram.bytes.size(), nullptr, out));
    TextureInfo beyond = describe(tcw_of(5, 0), 0);
    beyond.palette_base = 1009;
    EXPECT_FALSE(decode_texture(beyond, vram.bytes.data(), vram.bytes.size(), pal.data(), out));
    // No video memory.
    EXPECT_FALSE(decode_texture(describe(tcw_of(1, 0), 0), nullptr, 0, nullptr, out));
    // A size describe_texture never makes: nothing is allocated.
    TextureInfo huge = describe(tcw_of(1, 0), 0);
    huge.width = 4096;
    EXPECT_FALSE(decode_texture(huge, vram.bytes.data(), vram.bytes.size(), nullptr, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace orvik::render

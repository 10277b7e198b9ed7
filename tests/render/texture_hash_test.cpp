// XXH64 against the published implementation (libxxhash, linked, and the
// xxhsum tool, run), the texture hash record, and the pack file names.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/xxh64.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::render {
namespace {

std::vector<u8> random_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> b(n);
    for (u8& x : b) x = static_cast<u8>(rng());
    return b;
}

TEST(Xxh64, EqualsLibxxhashOnEveryLengthUpTo10000) {
    // Seven bytes of slack before the data: the same lengths from unaligned
    // starts too.
    const std::vector<u8> bytes = random_bytes(10000 + 8, 64);
    for (size_t n = 0; n <= 10000; ++n) {
        ASSERT_EQ(xxh64(bytes.data(), n, 0), XXH64(bytes.data(), n, 0)) << n << " bytes";
    }
    for (const u64 seed : {u64{1}, u64{0x9E3779B185EBCA87}, ~u64{0}}) {
        for (size_t start = 1; start < 8; ++start) {
            for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{31},
                                   size_t{32}, size_t{33}, size_t{63}, size_t{64}, size_t{100}, size_t{9999}}) {
                ASSERT_EQ(xxh64(bytes.data() + start, n, seed), XXH64(bytes.data() + start, n, seed))
                    << n << " bytes from " << start << ", seed " << seed;
            }
        }
    }
    EXPECT_EQ(xxh64(nullptr, 0, 0), 0xEF46DB3751D8E999ull);  // the published hash of nothing
}

TEST(Xxh64, EqualsXxhsumOnFiles) {
    // Every length to 128 (the tails and the first stripes), then a spread to
    // 10000 bytes; one xxhsum run over all the files.
    test::TempDir dir("xxh64_files");
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 128; ++n) lengths.push_back(n);
    for (size_t n = 131; n < 10000; n += 97) lengths.push_back(n);
    lengths.push_back(10000);
    std::vector<std::string> files;
    std::map<std::string, u64> ours;
    for (const size_t n : lengths) {
        const std::vector<u8> b = random_bytes(n, static_cast<u32>(n) + 7);
        const std::string path = dir / ("f" + std::to_string(n));
        test::write_file(path, b);
        files.push_back(path);
        ours[path] = xxh64(b.data(), b.size(), 0);
    }
    std::vector<std::string> args = {"-H64"};
    args.insert(args.end(), files.begin(), files.end());
    const test::ProgramRun run = test::run_program(dir, "/usr/bin/xxhsum", args);
    ASSERT_EQ(run.status, 0) << "xxhsum (xxhash, tools/setup): " << run.err;
    size_t checked = 0;
    std::istringstream lines(run.out);
    for (std::string hash, path; lines >> hash >> path; ++checked) {
        ASSERT_EQ(ours.count(path), 1u) << path;
        char ours_text[17];
        std::snprintf(ours_text, sizeof ours_text, "%016llx", static_cast<unsigned long long>(ours[path]));
        EXPECT_EQ(hash, ours_text) << path;
    }
    EXPECT_EQ(checked, files.size());
}

// --- The hash record ---

constexpr u32 kVq = 1u << 30;
constexpr u32 kMipmapped = 1u << 31;
constexpr u32 kStride = 1u << 25;
constexpr u32 kLinear = 1u << 26;
constexpr u32 tcw_of(u32 format, u32 address) { return format << 27 | address / 8; }
constexpr u32 tsp_size(u32 wn, u32 hn) { return wn << 3 | hn; }  // sides 8 << wn by 8 << hn

struct Memory {
    std::vector<u8> vram = random_bytes(1u << 20, 5);
    std::vector<u32> palette = [] {
        std::vector<u32> p(kPaletteSize);
        for (u32 i = 0; i < kPaletteSize; ++i) p[i] = 0xA5000000u ^ (i * 0x010203u);
        return p;
    }();
};

TextureInfo describe(u32 tcw, u32 tsp, u32 pitch = 0) {
    TextureInfo info;
    describe_texture(tcw, tsp, pitch, info);
    return info;
}

std::vector<u8> record(const Memory& m, const TextureInfo& info) {
    return texture_hash_input(info, m.vram.data(), m.vram.size(), m.palette.data());
}

u64 hash(const Memory& m, const TextureInfo& info) {
    u64 h = 0;
    EXPECT_TRUE(texture_hash(info, m.vram.data(), m.vram.size(), m.palette.data(), h)) << info.describe();
    return h;
}

u32 word_at(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(TextureHashRecord, LaysOutHeaderBytesAndPalette) {
    Memory m;
    // A twiddled 16 x 8 565 texture: the header, then its 256 bytes.
    const TextureInfo t565 = describe(tcw_of(1, 0x1000), tsp_size(1, 0));
    std::vector<u8> r = record(m, t565);
    ASSERT_EQ(r.size(), 20u + 16 * 8 * 2);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "DCTX");
    EXPECT_EQ(word_at(r, 4), 1u);
    EXPECT_EQ(word_at(r, 8), 16u);
    EXPECT_EQ(word_at(r, 12), 8u);
    EXPECT_EQ(word_at(r, 16), 1u | 1u << 3);  // 565, twiddled
    EXPECT_EQ(std::memcmp(r.data() + 20, m.vram.data() + 0x1000, 256), 0);
    EXPECT_EQ(xxh64(r.data(), r.size(), 0), hash(m, t565));

    // Flags of a linear stride texture, a VQ one and a mipmapped one.
    EXPECT_EQ(word_at(record(m, describe(tcw_of(0, 0x1000) | kStride | kLinear, tsp_size(2, 2))), 16), 0u | 1u << 6);
    EXPECT_EQ(word_at(record(m, describe(tcw_of(2, 0x1000) | kVq, tsp_size(2, 2))), 16), 2u | 1u << 3 | 1u << 4);
    EXPECT_EQ(word_at(record(m, describe(tcw_of(1, 0x1000) | kMipmapped, tsp_size(2, 2))), 16),
              1u | 1u << 3 | 1u << 5);

    // A 4-bit texture using only indices 0 and 15 gets those two entries of
    // its palette bank (TCW bits 21-26 = 3: entries 48-63).
    Memory p;
    const TextureInfo pal4 = describe(tcw_of(5, 0x2000) | 3u << 21, tsp_size(0, 0));
    ASSERT_EQ(pal4.palette_base, 48u);
    for (u32 i = 0; i < 32; ++i) p.vram[0x2000 + i] = i % 3 == 0 ? 0xF0 : i % 3 == 1 ? 0x00 : 0x0F;
    r = record(p, pal4);
    ASSERT_EQ(r.size(), 20u + 32 + 8);
    EXPECT_EQ(word_at(r, 52), p.palette[48]);
    EXPECT_EQ(word_at(r, 56), p.palette[63]);
    const u64 before = hash(p, pal4);
    p.palette[50] ^= 0xFFFF;  // an entry it does not use
    EXPECT_EQ(hash(p, pal4), before);
    p.palette[63] ^= 0xFFFF;
    EXPECT_NE(hash(p, pal4), before);

    // An 8-bit texture lists every byte value it holds, once, in order.
    const TextureInfo pal8 = describe(tcw_of(6, 0x3000) | 1u << 25, tsp_size(0, 0));
    ASSERT_EQ(pal8.palette_base, 256u);
    for (u32 i = 0; i < 64; ++i) p.vram[0x3000 + i] = static_cast<u8>(200 - i % 5 * 50);  // 200, 150, ..., 0
    r = record(p, pal8);
    ASSERT_EQ(r.size(), 20u + 64 + 5 * 4);
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(word_at(r, 84 + 4 * k), p.palette[256 + 50 * k]) << k;
}

TEST(TextureHashRecord, SameTextureSameHashWhereverItLies) {
    Memory m;
    std::memcpy(m.vram.data() + 0x40000, m.vram.data() + 0x8000, 64 * 64 * 2);
    const u32 tsp = tsp_size(3, 3);
    EXPECT_EQ(hash(m, describe(tcw_of(1, 0x8000), tsp)), hash(m, describe(tcw_of(1, 0x40000), tsp)));
    // The same bytes as 565 and as 1555, or twiddled and linear, are other textures.
    EXPECT_NE(hash(m, describe(tcw_of(1, 0x8000), tsp)), hash(m, describe(tcw_of(0, 0x8000), tsp)));
    EXPECT_NE(hash(m, describe(tcw_of(1, 0x8000), tsp)), hash(m, describe(tcw_of(1, 0x8000) | kLinear, tsp)));
    // A stride texture's pitch is not in the record: its rows are hashed as
    // if they were `width` texels apart.
    const u32 stride = tcw_of(1, 0x8000) | kStride | kLinear;
    EXPECT_EQ(describe(stride, tsp, 320).pitch, 320u);
    EXPECT_EQ(hash(m, describe(stride, tsp, 320)), hash(m, describe(stride, tsp, 0)));
}

TEST(TextureHashRecord, AMipmappedTextureHashesItsLargestLevel) {
    // 32 x 32 565: the levels 1, 2, 4, 8 and 16 (341 texels) and three
    // texels of padding precede the largest, 688 bytes in.
    Memory m;
    const TextureInfo info = describe(tcw_of(1, 0x10000) | kMipmapped, tsp_size(2, 2));
    const std::vector<u8> r = record(m, info);
    ASSERT_EQ(r.size(), 20u + 32 * 32 * 2);
    EXPECT_EQ(std::memcmp(r.data() + 20, m.vram.data() + 0x10000 + 688, 32 * 32 * 2), 0);
    const u64 before = hash(m, info);
    m.vram[0x10000 + 100] ^= 1;  // in a smaller level
    EXPECT_EQ(hash(m, info), before);
    m.vram[0x10000 + 688 + 2047] ^= 1;  // the last byte of the largest
    EXPECT_NE(hash(m, info), before);
}

TEST(TextureHashRecord, VqHashesCodebookAndAQuarterOfTheTexels) {
    Memory m;
    // Mipmapped 64 x 64 VQ: the indices of the largest level begin
    // 1365 / 4 + 1 = 342 bytes into the index area.
    const TextureInfo info = describe(tcw_of(1, 0x20000) | kVq | kMipmapped, tsp_size(3, 3));
    std::vector<u8> r = record(m, info);
    ASSERT_EQ(r.size(), 20u + 2048 + 32 * 32);
    EXPECT_EQ(std::memcmp(r.data() + 20, m.vram.data() + 0x20000, 2048), 0);
    EXPECT_EQ(std::memcmp(r.data() + 20 + 2048, m.vram.data() + 0x20000 + 2048 + 342, 1024), 0);

    // Palettised VQ: the same (w/2) x (h/2) index bytes, though its own
    // indices are a half (pal8) or a quarter (pal4) of that, and no palette.
    for (const u32 format : {5u, 6u}) {
        SCOPED_TRACE(format);
        const TextureInfo pal = describe(tcw_of(format, 0x20000) | kVq, tsp_size(3, 3));
        r = record(m, pal);
        ASSERT_EQ(r.size(), 20u + 2048 + 32 * 32);
        const u64 before = hash(m, pal);
        m.palette[pal.palette_base + 1] ^= 0xFF;
        EXPECT_EQ(hash(m, pal), before);
        // The span is bounded by video memory: ending at its very end is
        // hashed, one byte more is not, although the texture's own indices
        // would still fit.
        const size_t end_of_span = 0x20000 + 2048 + 1024;
        EXPECT_FALSE(texture_hash_input(pal, m.vram.data(), end_of_span, m.palette.data()).empty());
        EXPECT_TRUE(texture_hash_input(pal, m.vram.data(), end_of_span - 1, m.palette.data()).empty());
    }
}

TEST(TextureHashRecord, TexturesWithoutAHash) {
    Memory m;
    const TextureInfo ok = describe(tcw_of(1, 0x1000), tsp_size(0, 0));
    EXPECT_TRUE(texture_hash_input(ok, nullptr, m.vram.size(), m.palette.data()).empty()) << "no video memory";
    EXPECT_FALSE(texture_hash_input(ok, m.vram.data(), m.vram.size(), nullptr).empty()) << "565 needs no palette";
    EXPECT_TRUE(record(m, describe(tcw_of(7, 0x1000), tsp_size(0, 0))).empty()) << "format 7";
    for (const u32 format : {5u, 6u}) {
        EXPECT_TRUE(texture_hash_input(describe(tcw_of(format, 0), tsp_size(0, 0)), m.vram.data(), m.vram.size(),
                                       nullptr)
                        .empty())
            << "palettised without a palette";
    }
    // Texture bytes that end exactly at the end of video memory hash; one
    // byte further does not (and is not read: the copy is exact-size).
    const TextureInfo last = describe(tcw_of(1, 0x1000), tsp_size(0, 0));
    const std::vector<u8> exact(m.vram.begin(), m.vram.begin() + 0x1000 + 128);
    u64 h = 0;
    EXPECT_TRUE(texture_hash(last, exact.data(), exact.size(), nullptr, h));
    const std::vector<u8> short_by_one(m.vram.begin(), m.vram.begin() + 0x1000 + 127);
    EXPECT_FALSE(texture_hash(last, short_by_one.data(), short_by_one.size(), nullptr, h));
    // An address past the end in 32 bits: no wrap-around.
    TextureInfo far = last;
    far.address = 0xFFFFFFF8u;
    EXPECT_TRUE(record(m, far).empty());

    // A palette index past the 1024 entries gives 0 instead of a read past
    // the palette.
    TextureInfo high = describe(tcw_of(6, 0x4000), tsp_size(0, 0));
    high.palette_base = 1020;
    for (u32 i = 0; i < 64; ++i) m.vram[0x4000 + i] = static_cast<u8>(i % 8);
    const std::vector<u8> r = record(m, high);
    ASSERT_EQ(r.size(), 20u + 64 + 8 * 4);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(word_at(r, 84 + 4 * k), k < 4 ? m.palette[1020 + k] : 0u) << k;
}

// --- File names ---

TEST(TextureFileName, FormatNamesAndFileNames) {
    struct Case {
        u32 tcw, tsp;
        const char* format;
        const char* file;
    };
    const Case cases[] = {
        {tcw_of(1, 0) | kVq | kMipmapped, tsp_size(5, 5), "vq565mm", "256x256_vq565mm_00c0ffee12345678.png"},
        {tcw_of(6, 0), tsp_size(3, 1), "pal8", "64x16_pal8_00c0ffee12345678.png"},
        {tcw_of(5, 0) | kVq, tsp_size(0, 0), "vqpal4", "8x8_vqpal4_00c0ffee12345678.png"},
        {tcw_of(3, 0), tsp_size(7, 0), "yuv422", "1024x8_yuv422_00c0ffee12345678.png"},
        {tcw_of(0, 0), tsp_size(0, 0), "1555", "8x8_1555_00c0ffee12345678.png"},
        {tcw_of(2, 0) | kMipmapped, tsp_size(0, 0), "4444mm", "8x8_4444mm_00c0ffee12345678.png"},
        {tcw_of(4, 0), tsp_size(0, 0), "bump", "8x8_bump_00c0ffee12345678.png"},
        {tcw_of(7, 0), tsp_size(0, 0), "reserved", "8x8_reserved_00c0ffee12345678.png"},
    };
    for (const Case& c : cases) {
        const TextureInfo info = describe(c.tcw, c.tsp);
        EXPECT_EQ(texture_format_name(info), c.format);
        EXPECT_EQ(texture_file_name(info, 0x00C0FFEE12345678ull), c.file);
        u64 back = 0;
        EXPECT_TRUE(parse_texture_file_name(c.file, back));
        EXPECT_EQ(back, 0x00C0FFEE12345678ull);
    }
    EXPECT_EQ(texture_file_name(describe(tcw_of(1, 0), 0), ~u64{0}), "8x8_565_ffffffffffffffff.png");
}

TEST(TextureFileName, ParsesOnlyAHashAtTheEnd) {
    struct Case {
        const char* name;
        bool ok;
        u64 hash;
    };
    const Case cases[] = {
        {"pic_0123456789ABCDEF.PNG", true, 0x0123456789ABCDEFull},
        {"pic0123456789ABCDEF.PNG", false, 0},
        {"pic_0123456789ABCDEG.PNG", false, 0},
        {"_fedcba9876543210.png", true, 0xFEDCBA9876543210ull},   // the shortest name: 21 characters
        {"fedcba9876543210.png", false, 0},                       // 20
        {"my_pack/x_y_00000000000000ff.Png", true, 0xFF},          // only the tail is looked at
        {"a b_0000000000000001.pNg", true, 1},
        {"x_0123456789abcdef.png.tmp1234-0", false, 0},            // a write cut short
        {"x_0123456789abcdef.jpg", false, 0},
        {"x_0123456789abcdef_png", false, 0},
        {"x_0123456789abcde.png", false, 0},                       // 15 digits
        {"x__0123456789abcdef0.png", false, 0},                    // 17 digits: the "_" is not 21 from the end
        {"x_ 123456789abcdef.png", false, 0},
        {"x_-123456789abcdef.png", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        u64 h = 0x5555;
        EXPECT_EQ(parse_texture_file_name(c.name, h), c.ok) << c.name;
        EXPECT_EQ(h, c.ok ? c.hash : 0x5555u) << c.name;
    }
}

}  // namespace
}  // namespace orvik::render

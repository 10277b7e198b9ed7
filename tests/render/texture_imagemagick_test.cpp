// The 16-bit texel conversions against an outside decoder: ImageMagick
// reads the same 65536 texel values as a bitfield BMP (masks 565 and 1555).
// Its widening of 5- and 6-bit channels repeats their top bits as the
// hardware does; its 1-bit alpha is not 0/255 and its 4-bit channels are
// shifted rather than repeated, so ARGB1555 alpha and ARGB4444 are held to
// the tables worked by hand instead (texture_test).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/texture.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::render {
namespace {

constexpr const char* kConvert = "/usr/bin/convert";

void put32(std::vector<u8>& b, u32 v) {
    for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
void put16(std::vector<u8>& b, u32 v) {
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}

// A 256 x 256 top-down 16-bit BMP with a version 4 header, pixel n = n.
std::vector<u8> bitfield_bmp(u32 red, u32 green, u32 blue, u32 alpha) {
    std::vector<u8> header;
    put32(header, 108);
    put32(header, 256);
    put32(header, static_cast<u32>(-256));  // top-down
    put16(header, 1);
    put16(header, 16);
    put32(header, 3);  // bitfields
    put32(header, 65536 * 2);
    put32(header, 2835);
    put32(header, 2835);
    put32(header, 0);
    put32(header, 0);
    for (const u32 m : {red, green, blue, alpha}) put32(header, m);
    put32(header, 0x73524742);  // sRGB
    header.resize(108, 0);
    std::vector<u8> file = {'B', 'M'};
    put32(file, 14 + 108 + 65536 * 2);
    put32(file, 0);
    put32(file, 14 + 108);
    file.insert(file.end(), header.begin(), header.end());
    for (u32 n = 0; n < 65536; ++n) put16(file, n);
    return file;
}

TEST(TextureImageMagick, SixteenBitChannelsMatchAnOutsideDecoder) {
    struct Case {
        const char* name;
        u32 format;
        u32 red, green, blue, alpha;
        u32 compare_mask;  // the bytes of each RGBA texel to compare
    };
    const Case cases[] = {
        {"565", 1, 0xF800, 0x07E0, 0x001F, 0, 0xFFFFFFFF},
        {"1555", 0, 0x7C00, 0x03E0, 0x001F, 0x8000, 0x00FFFFFF},
    };
    test::TempDir dir("texture_imagemagick");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = dir / (std::string(c.name) + ".bmp");
        const std::string raw = dir / (std::string(c.name) + ".rgba");
        test::write_file(bmp, bitfield_bmp(c.red, c.green, c.blue, c.alpha));
        const test::ProgramRun run = test::run_program(dir, kConvert, {bmp, "-depth", "8", "rgba:" + raw});
        ASSERT_EQ(run.status, 0) << kConvert << " (imagemagick, tools/setup): " << run.err;
        const std::vector<u8> theirs = test::read_file(raw);
        ASSERT_EQ(theirs.size(), 65536u * 4);

        // The same values as a linear 256 x 256 texture.
        std::vector<u8> vram(65536 * 2);
        for (u32 n = 0; n < 65536; ++n) {
            vram[2 * n] = static_cast<u8>(n);
            vram[2 * n + 1] = static_cast<u8>(n >> 8);
        }
        TextureInfo info;
        ASSERT_TRUE(describe_texture((c.format << 27) | (1u << 26), (5u << 3) | 5u, 0, info));
        std::vector<u32> ours;
        ASSERT_TRUE(decode_texture(info, vram.data(), vram.size(), nullptr, ours));
        for (u32 n = 0; n < 65536; ++n) {
            u32 t;
            std::memcpy(&t, theirs.data() + 4 * n, 4);
            ASSERT_EQ(ours[n] & c.compare_mask, t & c.compare_mask) << std::hex << "texel 0x" << n;
        }
    }
}

}  // namespace
}  // namespace orvik::render

// Rectangles and bitmap text: placement, clipping, blending, and the font
// itself, drawn into a PNG that is kept for a person to look at.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "render/font.h"
#include "render/png/png.h"
#include "render/text.h"

namespace orvik::render {
namespace {

struct Buffer {
    u32 width, height, stride;
    std::vector<u32> pixels;
    Buffer(u32 w, u32 h, u32 fill, u32 s = 0) : width(w), height(h), stride(s ? s : w), pixels(size_t{stride} * h, fill) {}
    u32 at(u32 x, u32 y) const { return pixels[size_t{y} * stride + x]; }
    void text(s32 x, s32 y, const std::string& t, const TextStyle& style) {
        draw_text(pixels.data(), stride, width, height, x, y, t, style);
    }
    void rect(s32 x, s32 y, s32 w, s32 h, u32 colour) {
        fill_rect(pixels.data(), stride, width, height, x, y, w, h, colour);
    }
};

TEST(BitmapText, Sizes) {
    EXPECT_EQ(text_width("HELLO", 2), 60u);
    EXPECT_EQ(text_height(2), 16u);
    EXPECT_EQ(text_width("", 3), 0u);
    EXPECT_EQ(text_width("A", 1), 6u);
    EXPECT_EQ(text_height(1), 8u);
    EXPECT_EQ(text_width("ABC", 0), 0u);
    EXPECT_EQ(text_width("ABC", -2), 0u) << "not a wrapped-around width";
    EXPECT_EQ(text_height(-1), 0u);
    EXPECT_EQ(text_width(std::string(1000, 'A'), INT_MAX), 0xFFFFFFFFu) << "saturates";
}

TEST(BitmapText, TheFontHoldsTheListedCharactersEachItsOwnShape) {
    const std::string listed = " !%()+,-./0123456789:<=>ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::set<std::vector<u8>> shapes;
    for (u32 code = 0; code < 256; ++code) {
        const bool has = listed.find(static_cast<char>(code)) != std::string::npos && code != 0;
        ASSERT_EQ(glyph_bits(static_cast<u8>(code)) != nullptr, has) << code;
        if (!has) continue;
        const std::array<u8, kGlyphRows>& rows = *glyph_bits(static_cast<u8>(code));
        u32 set = 0;
        for (const u8 r : rows) set += static_cast<u32>(__builtin_popcount(r));
        EXPECT_EQ(set == 0, code == ' ') << static_cast<char>(code);
        EXPECT_TRUE(shapes.insert(std::vector<u8>(rows.begin(), rows.end())).second)
            << static_cast<char>(code) << " looks like another glyph";
    }
    EXPECT_EQ(font_glyphs().size(), listed.size());
}

// Every glyph, at scale 3, in rows of the capitals, the digits and the
// punctuation; written as a PNG beside the build's tests and compared cell
// by cell, font pixel by font pixel, with the font's written-down rows.
TEST(BitmapText, DrawsTheFontIntoAPictureThatReadsBack) {
    const std::vector<std::string> lines = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789", "! % ( ) + , - . / : < = >",
                                            "the quick brown fox: 100% (ok)"};
    constexpr s32 kScale = 3;
    constexpr s32 kMargin = 6;
    Buffer b(2 * kMargin + text_width(lines.back(), kScale), 2 * kMargin + 12 * kScale * 5, 0xFF000000u);
    const TextStyle style{0xFFFFFFFFu, 0xFF603010u, kScale};
    for (size_t i = 0; i < lines.size(); ++i) b.text(kMargin, kMargin + static_cast<s32>(i) * 12 * kScale, lines[i], style);

    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const std::filesystem::path out = std::filesystem::path(bin && *bin ? bin : ".") / "tests/render/bitmap_text.png";
    std::filesystem::create_directories(out.parent_path());
    ASSERT_TRUE(png::write_file(out, b.pixels.data(), b.width, b.height));
    png::Image image;
    std::string error;
    ASSERT_TRUE(png::read_file(out, image, &error)) << error;
    ASSERT_EQ(image.pixels, b.pixels);

    const auto pixel = [&](s32 x, s32 y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; };
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t n = 0; n < lines[i].size(); ++n) {
            char c = lines[i][n];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            const Glyph* glyph = nullptr;
            for (const Glyph& g : font_glyphs()) glyph = g.code == c ? &g : glyph;
            ASSERT_NE(glyph, nullptr) << c;
            // The whole 6 x 8 cell: the glyph, then its empty column and row.
            for (s32 row = 0; row < 8; ++row) {
                for (s32 col = 0; col < 6; ++col) {
                    const bool on = row < 7 && col < 5 && glyph->rows[row][col] == '#';
                    const u32 want = on ? style.colour : style.background;
                    for (s32 dy = 0; dy < kScale; ++dy) {
                        for (s32 dx = 0; dx < kScale; ++dx) {
                            const s32 x = kMargin + (static_cast<s32>(n) * 6 + col) * kScale + dx;
                            const s32 y = kMargin + static_cast<s32>(i) * 12 * kScale + row * kScale + dy;
                            ASSERT_EQ(pixel(x, y), want) << "'" << c << "' row " << row << " column " << col;
                        }
                    }
                }
            }
        }
    }
}

TEST(BitmapText, LowerCaseUnknownCharactersAndTheBox) {
    const TextStyle white{0xFFFFFFFFu, 0, 2};
    Buffer lower(100, 30, 0xFF000000u), upper(100, 30, 0xFF000000u);
    lower.text(4, 4, "abc xyz", white);
    upper.text(4, 4, "ABC XYZ", white);
    EXPECT_EQ(lower.pixels, upper.pixels);

    // "?" and the other characters without a glyph take a cell, draw nothing.
    Buffer a(200, 20, 0xFF000000u), b(200, 20, 0xFF000000u);
    a.text(0, 0, "A?B\"#$&'*;@\x7F\xC3\xA9Z", white);
    b.text(0, 0, "A", white);
    b.text(12 * 2, 0, "B", white);
    b.text(6 * 2 * 14, 0, "Z", white);
    EXPECT_EQ(a.pixels, b.pixels);

    // A colour with alpha 0 draws only the box: (x - s, y - s), (6n + 1)s
    // by 9s.
    Buffer box(60, 40, 0xFF000000u);
    box.text(10, 12, "HI!", TextStyle{0x00FFFFFFu, 0xFF0000FFu, 2});
    for (u32 y = 0; y < box.height; ++y) {
        for (u32 x = 0; x < box.width; ++x) {
            const bool inside = x >= 8 && x < 8 + 19 * 2 && y >= 10 && y < 10 + 18;
            ASSERT_EQ(box.at(x, y), inside ? 0xFF0000FFu : 0xFF000000u) << x << "," << y;
        }
    }
    // Nothing at all for a scale of 0 or less, empty text, or no buffer.
    Buffer none(40, 20, 0xFF000000u);
    for (const s32 scale : {0, -1, INT_MIN}) none.text(2, 2, "A", TextStyle{0xFFFFFFFFu, 0xFFFFFFFFu, scale});
    none.text(2, 2, "", TextStyle{0xFFFFFFFFu, 0xFFFFFFFFu, 1});
    EXPECT_EQ(none.pixels, std::vector<u32>(40 * 20, 0xFF000000u));
    draw_text(nullptr, 40, 40, 20, 0, 0, "A", white);
    fill_rect(nullptr, 40, 40, 20, 0, 0, 4, 4, 0xFFFFFFFFu);
}

TEST(BitmapText, ColoursBlendAndTheBufferStaysOpaque) {
    struct Case {
        u32 colour, dest, want;
    };
    const Case cases[] = {
        {0x80000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},  // black at 128 over white: grey 127
        {0xFF123456u, 0x00ABCDEFu, 0xFF123456u},  // alpha 255: stored as it is
        {0x7F123456u, 0x7F123456u, 0xFF123456u},  // over itself: unchanged but opaque
        {0x00FFFFFFu, 0x12345678u, 0x12345678u},  // alpha 0: nothing written
        {0x01FFFFFFu, 0xFF000000u, 0xFF010101u},  // (255 + 127) / 255 = 1
        {0xFE000000u, 0xFFFFFFFFu, 0xFF010101u},  // (255 * 1 + 127) / 255 = 1
        {0x80C864FFu, 0xFF6432C8u, 0xFF964BE4u},  // per channel: 150, 75, 228
    };
    for (const Case& c : cases) {
        Buffer b(3, 3, c.dest);
        b.rect(1, 1, 1, 1, c.colour);
        EXPECT_EQ(b.at(1, 1), c.want) << std::hex << c.colour << " over " << c.dest;
        EXPECT_EQ(b.at(0, 0), c.dest);
        EXPECT_EQ(b.at(2, 2), c.dest);
    }
    // Text blends the same way.
    Buffer t(8, 8, 0xFFFFFFFFu);
    t.text(0, 0, "-", TextStyle{0x80000000u, 0, 1});
    EXPECT_EQ(t.at(0, 3), 0xFF7F7F7Fu);
    EXPECT_EQ(t.at(0, 2), 0xFFFFFFFFu);
}

// Drawn into a small buffer, anything partly outside it is what a large
// buffer around it holds inside the small one's window: clipped pixel by
// pixel, never wrapped into the next row, never written past the stride's
// width.
TEST(BitmapText, ClipsAtEveryEdge) {
    constexpr u32 kW = 37, kH = 23, kStride = 41, kPad = 64;
    const TextStyle style{0xC0FF8040u, 0x80204060u, 3};
    const s32 positions[] = {-70, -40, -17, -3, -1, 0, 1, 5, 20, 30, 36, 37, 50};
    for (const s32 x : positions) {
        for (const s32 y : positions) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            Buffer small(kW, kH, 0xFF102030u, kStride);
            Buffer large(kW + 2 * kPad, kH + 2 * kPad, 0xFF102030u);
            small.text(x, y, "W+8", style);
            large.text(x + kPad, y + kPad, "W+8", style);
            small.rect(x, y, 11, 7, 0x40FFFFFFu);
            large.rect(x + kPad, y + kPad, 11, 7, 0x40FFFFFFu);
            for (u32 py = 0; py < kH; ++py) {
                for (u32 px = 0; px < kStride; ++px) {
                    const u32 want = px < kW ? large.at(px + kPad, py + kPad) : 0xFF102030u;
                    ASSERT_EQ(small.at(px, py), want) << px << "," << py;
                }
            }
        }
    }
    // Extreme rectangles and scales neither overflow nor write outside.
    Buffer b(16, 16, 0u);
    b.rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFFFFFFu);
    EXPECT_EQ(b.at(0, 0), 0u);
    b.rect(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0xFFFFFFFFu);
    b.rect(4, 4, 0, 5, 0xFFFFFFFFu);
    b.rect(4, 4, 5, -5, 0xFFFFFFFFu);
    EXPECT_EQ(b.pixels, std::vector<u32>(256, 0u));
    b.rect(-5, -5, INT_MAX, INT_MAX, 0xFFFFFFFFu);
    EXPECT_EQ(b.pixels, std::vector<u32>(256, 0xFFFFFFFFu));
    Buffer big(16, 16, 0u);
    big.text(INT_MIN, INT_MIN, std::string(100000, 'M'), TextStyle{0xFFFFFFFFu, 0xFF00FF00u, INT_MAX});
    big.text(INT_MAX, INT_MAX, "M", TextStyle{0xFFFFFFFFu, 0xFF00FF00u, INT_MAX});
    // A long text half outside: (0, 0) is the first M's column 1 of row 1.
    Buffer edge(16, 16, 0u);
    edge.text(-1, -1, std::string(1u << 20, 'M'), TextStyle{0xFFFFFFFFu, 0, 1});
    EXPECT_EQ(edge.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(edge.at(1, 0), 0u);
}

}  // namespace
}  // namespace orvik::render

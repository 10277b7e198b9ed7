#include "render/text.h"

#include <algorithm>
#include <limits>

#include "render/font.h"

namespace orvik::render {

namespace {

constexpr s64 kCellWidth = 6;
constexpr s64 kCellHeight = 8;

u32 saturate(u64 v) { return v > std::numeric_limits<u32>::max() ? std::numeric_limits<u32>::max() : static_cast<u32>(v); }

inline u32 blend_channel(u32 c, u32 d, u32 a) { return (c * a + d * (255 - a) + 127) / 255; }

inline u32 blend(u32 colour, u32 dest, u32 a) {
    u32 out = 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        out |= blend_channel((colour >> shift) & 0xFF, (dest >> shift) & 0xFF, a) << shift;
    }
    return out;
}

// Fills [x0, x1) x [y0, y1), in 64 bits so that no scale or position can
// overflow, clipped to the buffer.
void fill_span(u32* pixels, u32 stride, u32 width, u32 height, s64 x0, s64 y0, s64 x1, s64 y1, u32 colour) {
    const u32 a = colour >> 24;
    if (pixels == nullptr || a == 0) return;
    x0 = std::max<s64>(x0, 0);
    y0 = std::max<s64>(y0, 0);
    x1 = std::min<s64>(x1, width);
    y1 = std::min<s64>(y1, height);
    if (x0 >= x1 || y0 >= y1) return;  // wholly outside
    for (s64 y = y0; y < y1; ++y) {
        u32* row = pixels + static_cast<size_t>(y) * stride;
        if (a == 255) {
            std::fill(row + x0, row + x1, colour);
        } else {
            for (s64 x = x0; x < x1; ++x) row[x] = blend(colour, row[x], a);
        }
    }
}

}  // namespace

u32 text_width(std::string_view text, s32 scale) {
    return scale <= 0 ? 0 : saturate(u64{text.size()} * static_cast<u64>(scale) * kCellWidth);
}

u32 text_height(s32 scale) { return scale <= 0 ? 0 : saturate(static_cast<u64>(scale) * kCellHeight); }

void fill_rect(u32* pixels, u32 stride, u32 width, u32 height, s32 x, s32 y, s32 w, s32 h, u32 colour) {
    if (w <= 0 || h <= 0) return;
    fill_span(pixels, stride, width, height, x, y, s64{x} + w, s64{y} + h, colour);
}

void draw_text(u32* pixels, u32 stride, u32 width, u32 height, s32 x, s32 y, std::string_view text,
               const TextStyle& style) {
    const s64 s = style.scale;
    if (pixels == nullptr || s <= 0 || text.empty()) return;
    // Cells from the one that reaches the right edge on cannot show: leaving
    // them out keeps every position below 2^36, whatever the text's length.
    const s64 reach = std::max<s64>((s64{width} - x + s) / (kCellWidth * s) + 2, 1);
    const s64 n = static_cast<s64>(std::min<u64>(text.size(), static_cast<u64>(reach)));
    if (style.background != 0) {
        // One font pixel of margin on every side: the cells' empty last
        // column and row make the right and bottom margins.
        fill_span(pixels, stride, width, height, x - s, y - s, x - s + (kCellWidth * n + 1) * s,
                  y - s + 9 * s, style.background);
    }
    // Likewise the cells wholly left of the buffer are passed over at once.
    for (s64 i = x < 0 ? std::max<s64>(0, -s64{x} / (kCellWidth * s) - 1) : 0; i < n; ++i) {
        const s64 cell_x = x + kCellWidth * i * s;
        if (cell_x >= s64{width}) break;
        char c = text[static_cast<size_t>(i)];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const std::array<u8, kGlyphRows>* rows = glyph_bits(static_cast<u8>(c));
        if (rows == nullptr) continue;
        for (u32 j = 0; j < kGlyphRows; ++j) {
            const s64 py = y + s64{j} * s;
            for (u32 k = 0; k < kGlyphColumns; ++k) {
                if (((*rows)[j] >> (kGlyphColumns - 1 - k) & 1) == 0) continue;
                const s64 px = cell_x + s64{k} * s;
                fill_span(pixels, stride, width, height, px, py, px + s, py + s, style.colour);
            }
        }
    }
}

}  // namespace orvik::render

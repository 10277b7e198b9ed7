// Rasterising glyphs with FreeType into the atlas.

#include <algorithm>
#include <cmath>

#include "rml/font_engine.h"

namespace Rml::Detail {

namespace {

// The face's missing-glyph glyph has no outline: a hollow box in its place,
// about as tall as a capital, so a character no face has is never lost.
void missing_box(const FaceSize& size, GlyphBitmap& out) {
    const float px = float(size.size64) / 64.0f;
    const int w = std::max(3, int(std::lround(px * 0.5f)));
    const int h = std::max(4, int(std::lround(px * 0.7f)));
    const int line = std::max(1, int(std::lround(px / 14.0f)));
    out.width = w;
    out.height = h;
    out.left = std::max(0, int(std::lround(px * 0.05f)));
    out.top = h;
    out.coverage.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < line || y < line || x >= w - line || y >= h - line) out.coverage[size_t(y) * w + x] = 255;
}

// Copies FreeType's bitmap, grey or one bit per pixel.
bool copy_bitmap(const FT_Bitmap& bitmap, GlyphBitmap& out) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    out.width = int(bitmap.width);
    out.height = int(bitmap.rows);
    if (out.width == 0 || out.height == 0 || !bitmap.buffer) {
        out.width = out.height = 0;
        out.coverage.clear();
        return true;
    }
    out.coverage.assign(size_t(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        byte* dst = &out.coverage[size_t(y) * out.width];
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (int x = 0; x < out.width; ++x) dst[x] = byte(levels == 255 ? row[x] : row[x] * 255 / levels);
        } else {
            for (int x = 0; x < out.width; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    return true;
}

bool rasterise(FaceSize& size, std::uint32_t glyph, int subpixel, GlyphBitmap& out) {
    FontFace& face = *size.face;
    if (glyph == 0 && face.empty_notdef) {
        missing_box(size, out);
        return true;
    }
    FT_Activate_Size(size.ft_size);
    // Light hinting: vertical only, so the shapes sit on the pixel grid
    // without changing the advances shaping gave.
    if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0 &&
        FT_Load_Glyph(face.ft, glyph, FT_LOAD_TARGET_LIGHT) != 0)
        return false;
    FT_GlyphSlot slot = face.ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Translate(&slot->outline, FT_Pos(subpixel * 64 / kSubpixelSteps), 0);
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Refuse before rendering: FreeType would allocate the whole bitmap.
        const long w = (box.xMax - box.xMin) / 64 + 2;
        const long h = (box.yMax - box.yMin) / 64 + 2;
        if (w > kMaxPageSize || h > kMaxPageSize) {
            Log::Message(Log::LT_WARNING, "glyph %u of %s at %.1f px is too large to draw", glyph,
                         face.source.c_str(), double(size.size64) / 64.0);
            return false;
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    } else if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
        return false;
    }
    if (int(slot->bitmap.width) > kMaxPageSize || int(slot->bitmap.rows) > kMaxPageSize) return false;
    if (!copy_bitmap(slot->bitmap, out)) return false;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    return true;
}

}  // namespace

AtlasSlot* glyph_slot(FaceSize& size, std::uint32_t glyph, int subpixel) {
    FontEngine& engine = *font_engine();
    static_assert(kSubpixelSteps == 4, "the key holds the step in two bits");
    const std::uint64_t key =
        (std::uint64_t(size.id) << 34) | (std::uint64_t(glyph) << 2) | std::uint64_t(subpixel & 3);
    if (AtlasSlot* slot = engine.atlas.find(key)) return slot;
    GlyphBitmap bitmap;
    // A glyph that cannot be rasterised is kept as an empty one, so it is
    // not tried again on every frame.
    if (!size.ft_size || !rasterise(size, glyph, subpixel, bitmap)) bitmap = GlyphBitmap{};
    return engine.atlas.add(key, bitmap);
}

}  // namespace Rml::Detail

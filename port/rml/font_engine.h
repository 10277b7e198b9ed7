#pragma once
// The font engine's state: loaded faces (FreeType for outlines, HarfBuzz for
// shaping), the fonts made of them at each size, and the glyph atlas. Not for
// users of the engine; layout and painting use text.h.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "rml/glyph_atlas.h"
#include "rml/style.h"
#include "rml/text.h"

namespace Rml::Detail {

// Font files are refused above this size (the largest families that cover
// whole scripts stay well below it).
constexpr size_t kMaxFontFileSize = 64u << 20;
// Font sizes are clamped to this many pixels; a glyph that would not fit an
// atlas page is not drawn.
constexpr float kMaxFontSize = 2048.0f;
// Glyphs are placed at this fraction of a pixel across.
constexpr int kSubpixelSteps = 4;

// One face of a font file.
struct FontFace {
    String source;      // the path it was loaded from
    String family;      // as given (or as the file names it)
    String family_key;  // lower case, for matching
    Style::FontStyle style = Style::FontStyle::Normal;
    int weight = 400;
    bool fallback = false;

    std::vector<byte> data;  // the file; FreeType and HarfBuzz read it in place
    FT_Face ft = nullptr;
    hb_face_t* hb_face = nullptr;
    // Scaled to font units: shaping is done once for every size, and
    // positions are exact before they are scaled to pixels.
    hb_font_t* hb_font = nullptr;
    int units_per_em = 0;
    // Vertical metrics in font units (descender positive, below the
    // baseline).
    float ascender = 0, descender = 0, line_gap = 0, x_height = 0;
    // The missing-glyph glyph has no outline: a box is drawn in its place.
    bool empty_notdef = false;

    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();
};

// A face at a pixel size, for rasterising.
struct FaceSize {
    std::uint32_t id = 0;  // the engine's index of this record
    FontFace* face = nullptr;
    std::int32_t size64 = 0;  // size in 1/64 pixels
    FT_Size ft_size = nullptr;
};

struct FontInstance {
    std::uint16_t face = 0;  // the chosen face
    std::int32_t size64 = 0;
    float size = 0;
    FontMetrics metrics;
    // Per face index, the face at this size; made when first needed.
    mutable std::vector<FaceSize*> sizes;
};

// A shaped glyph in its face's units (y up), before it is scaled to a size.
struct UnitGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;
    std::uint16_t face = 0;
    std::int32_t advance = 0;
    std::int32_t offset_x = 0, offset_y = 0;
};

struct FontEngine {
    FT_Library library = nullptr;
    std::uint64_t session = 0;
    std::vector<std::unique_ptr<FontFace>> faces;
    std::vector<std::uint16_t> fallbacks;  // face indices, load order
    std::vector<std::unique_ptr<FaceSize>> face_sizes;
    std::map<std::pair<std::uint16_t, std::int32_t>, FaceSize*> face_size_index;
    std::map<std::pair<std::uint16_t, std::int32_t>, std::unique_ptr<FontInstance>> fonts;
    GlyphAtlas atlas;
    hb_buffer_t* buffer = nullptr;
    // Shaped runs by face and text (the face index's two bytes, then the
    // text); emptied when a face is loaded, since a new fallback face changes
    // what shaping gives.
    std::unordered_map<std::string, std::vector<UnitGlyph>> shape_cache;
    std::vector<UnitGlyph> shaped;  // a run too long to keep
    // Warnings given once: families asked for and not loaded, characters no
    // face has (bounded, so a long run of odd text cannot grow them).
    std::set<String> unknown_families;
    std::set<std::pair<std::uint16_t, std::uint32_t>> missing_characters;

    ~FontEngine();
};

// The engine's font state; null when no face was loaded since the last
// Shutdown.
FontEngine* font_engine();

// Loads a face from bytes in memory; source names it in messages.
bool load_font_data(std::vector<byte> data, const String& source, const String& family, Style::FontStyle style,
                    Style::FontWeight weight, bool fallback_face, int face_index);

// The face at a font's size, made when first needed.
FaceSize& face_size(const FontInstance& font, std::uint16_t face);

// The glyph's atlas slot at the given subpixel step, rasterised and packed
// when the atlas lacks it; null when it cannot be drawn.
AtlasSlot* glyph_slot(FaceSize& size, std::uint32_t glyph, int subpixel);

}  // namespace Rml::Detail

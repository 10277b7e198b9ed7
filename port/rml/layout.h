#pragma once
// What layout keeps for each element between passes and what painting draws
// from: a text run's shaped text and the pieces of it on each line, an
// image's texture, and the compiled geometry of the background and borders.
// Not for users of the engine.

#include <cstdint>
#include <memory>
#include <vector>

#include "rml/interfaces.h"
#include "rml/text.h"

namespace Rml::Detail {

// What a background and border geometry shows: its size, border widths,
// colours, and an image's place and texture.
struct DecorationKey {
    float values[32] = {};
    size_t count = 0;
    std::vector<float> extra;  // a wrapped inline box's pieces
    void push_back(float v) {
        if (count < 32) values[count++] = v;
    }
    void clear() {
        count = 0;
        extra.clear();
    }
    bool operator==(const DecorationKey& o) const {
        if (count != o.count || extra != o.extra) return false;
        for (size_t i = 0; i < count; ++i)
            if (values[i] != o.values[i]) return false;
        return true;
    }
};

struct LayoutData {
    LayoutData() = default;
    ~LayoutData();
    LayoutData(const LayoutData&) = delete;
    LayoutData& operator=(const LayoutData&) = delete;

    // --- Text elements ------------------------------------------------------
    // The run shaped in its font, kept while the text and the font stay.
    ShapedText shaped;
    std::uint64_t shaped_session = 0;
    // One piece per line the run reaches: bytes begin to end, with the
    // baseline's left end relative to the element's border box.
    struct Piece {
        size_t begin;
        size_t end;
        Vector2f origin;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    TextGeometry text;
    bool text_dirty = true;
    ColourbPremultiplied text_colour;  // what text was made with
    Vector2f text_fraction;

    // --- Inline boxes ---------------------------------------------------------
    // The border box of each line's piece of an inline box that spans more
    // than one line, from the element's border box corner; empty otherwise.
    std::vector<Rectanglef> fragments;

    // --- Images -------------------------------------------------------------
    String texture_source;
    RenderInterface* texture_owner = nullptr;
    TextureHandle texture = 0;
    Vector2i texture_size;
    bool texture_tried = false;

    // --- Background and borders ---------------------------------------------
    // Drawn at the border box's corner, rounded to a whole pixel; made again
    // when anything it shows changes.
    RenderInterface* decoration_owner = nullptr;
    CompiledGeometryHandle decoration = 0;
    CompiledGeometryHandle image_geometry = 0;  // an image's quad, drawn with its texture
    DecorationKey decoration_key;

    // --- The last pass (documents) -------------------------------------------
    std::uint64_t formatted_generation = 0;
    Vector2f formatted_viewport{-1, -1};
    size_t formatted_faces = 0;

    void release_decoration();
    void release_texture();
};

// Counts style computations; a document is laid out again when the count
// moved since its last pass, or the viewport or the loaded faces changed.
std::uint64_t& style_generation();

// The element's layout record, made when first asked for.
LayoutData& layout_data(Element& element);

// Every element's box size from the last pass with the offsets, for tests:
// the border box in context pixels (scrolling included).
Rectanglef border_rect(const Element& element);

}  // namespace Rml::Detail

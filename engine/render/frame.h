#pragma once
// One frame of PowerVR geometry as the parser leaves it and every later stage
// (extensions, interpolation, the renderer) reads it. Colours are packed ARGB
// (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7); the guest's
// instruction and texture words are kept untouched in each polygon.

#include <array>
#include <cstddef>
#include <vector>

#include "base/types.h"

namespace orvik::render {

// The tile accelerator's list types; None means that no list is open.
enum class ListType : u32 {
    Opaque = 0,
    OpaqueModifier = 1,
    Translucent = 2,
    TranslucentModifier = 3,
    PunchThrough = 4,
    None = 5,
};

inline constexpr u32 kListCount = 5;
inline constexpr u32 kNoList = static_cast<u32>(ListType::None);

struct Vertex {
    f32 x = 0;  // screen position as the guest gave it (pixels)
    f32 y = 0;
    f32 z = 0;  // the guest's depth value
    f32 u = 0;  // texture coordinates; 0 for untextured vertices
    f32 v = 0;
    u32 base = 0;    // ARGB
    u32 offset = 0;  // ARGB specular colour; 0 without one
};

// A user tile clip rectangle in pixels, end exclusive.
struct Clip {
    u16 x0 = 0;
    u16 y0 = 0;
    u16 x1 = 0;
    u16 y1 = 0;
};

struct Polygon {
    u32 first = 0;  // index of the first vertex in Frame::vertices
    u32 count = 0;  // a triangle strip of count vertices; 4 for a sprite
    u32 pcw = 0;    // parameter control word of the header
    u32 isp = 0;    // ISP/TSP instruction word (sprites: bit 27 inverted)
    u32 tsp = 0;    // TSP word, volume 0
    u32 tcw = 0;    // texture control word, volume 0
    u32 tsp1 = ~0u;  // volume 1 of a two-volume header; all ones otherwise
    u32 tcw1 = ~0u;
    u32 clip_mode = 0;  // PCW bits 16-17: 0 off, 2 inside, 3 outside
    Clip clip;
};

// One triangle of a modifier volume, stored by coordinate.
struct ModifierTriangle {
    f32 x[3] = {};
    f32 y[3] = {};
    f32 z[3] = {};
    u32 isp = 0;     // bits 29-31 the volume instruction, 27-28 the culling mode
    u32 volume = 0;  // running number of its header; equal numbers form one volume
    u8 volume_bit = 0;
    u8 translucent = 0;  // 1: from the translucent modifier-volume list
};

// A value type: it copies deeply, and clear() keeps every vector's capacity
// so a steady stream of frames allocates nothing.
struct Frame {
    std::vector<Vertex> vertices;
    // Indexed by list type. The two modifier-volume lists stay empty: their
    // vertices become modifier triangles.
    std::array<std::vector<Polygon>, kListCount> lists;
    std::vector<ModifierTriangle> modifiers;
    f32 z_min = 0;
    f32 z_max = 0;
    u32 strips = 0;           // strips that became polygons
    u32 sprites = 0;          // sprite parameters taken
    u32 orphan_vertices = 0;  // vertices with no open header, dropped
    u32 skipped_params = 0;   // reserved parameter types; headers with a list type above 4

    void clear();
    size_t polygon_count() const;
};

// True when a vertex of the polygon has u or v outside [-1/64, 1 + 1/64]:
// the texture repeats across it. Indices past the vertex array are ignored.
bool polygon_tiles(const Frame& frame, const Polygon& polygon);

}  // namespace orvik::render

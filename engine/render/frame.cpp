/*
 * Empties a frame for reuse, totals its polygons across the lists, and tests a polygon's texture
 * coordinates against the unit square.
 */
#include "render/frame.h"

#include <algorithm>

namespace orvik::render {

void Frame::clear() {
    vertices.clear();
    for (auto& list : lists) list.clear();
    modifiers.clear();
    z_min = 0;
    z_max = 0;
    strips = 0;
    sprites = 0;
    orphan_vertices = 0;
    skipped_params = 0;
}

size_t Frame::polygon_count() const {
    size_t n = 0;
    for (const auto& list : lists) n += list.size();
    return n;
}

bool polygon_tiles(const Frame& frame, const Polygon& polygon) {
    constexpr f32 kLow = -0.015625f;
    constexpr f32 kHigh = 1.015625f;
    // Summed in 64 bits, so a huge first plus count cannot wrap; a first past the array leaves the
    // loop empty.
    const u64 end = std::min<u64>(u64{polygon.first} + polygon.count, frame.vertices.size());
    for (u64 i = polygon.first; i < end; ++i) {
        const Vertex& v = frame.vertices[i];
        // NaN fails all four comparisons, so it never counts as tiling; 1.01 is within the margin,
        // 1.02 is not.
        if (v.u < kLow || v.u > kHigh || v.v < kLow || v.v > kHigh) return true;
    }
    return false;
}

}  // namespace orvik::render

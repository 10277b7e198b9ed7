#pragma once
// Frames built by hand for the HUD correction and the sharpening: sprites
// and polygons of four vertices at given corners, as the display-list
// parser leaves them (a quad's vertices in strip order: top left, top right,
// bottom left, bottom right).

#include <utility>
#include <vector>

#include "render/frame.h"

namespace brisandle::test {

using orvik::f32;
using orvik::u32;
using orvik::render::Frame;
using orvik::render::Polygon;
using orvik::render::Vertex;

inline constexpr u32 kSprite = 5u << 29;
inline constexpr u32 kPolygon = 4u << 29;
inline constexpr u32 kTextured = 1u << 3;

struct Quad {
    f32 x0, y0, x1, y1;
    f32 z = 1;
    u32 pcw = kSprite;
    u32 tcw = 0;
    u32 list = 0;  // opaque
};

// Appends the quad; returns its index in its list.
inline size_t add_quad(Frame& frame, const Quad& q) {
    Polygon p;
    p.first = static_cast<u32>(frame.vertices.size());
    p.count = 4;
    p.pcw = q.pcw;
    p.tcw = q.tcw;
    const std::pair<f32, f32> corners[] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
    for (const auto& [x, y] : corners) {
        Vertex v;
        v.x = x;
        v.y = y;
        v.z = q.z;
        frame.vertices.push_back(v);
    }
    frame.lists[q.list].push_back(p);
    return frame.lists[q.list].size() - 1;
}

// The x coordinates of a polygon's vertices.
inline std::vector<f32> xs_of(const Frame& frame, const Polygon& p) {
    std::vector<f32> out;
    for (u32 i = 0; i < p.count; ++i) out.push_back(frame.vertices[p.first + i].x);
    return out;
}

}  // namespace brisandle::test

#include "port/sharpen.h"

#include <algorithm>
#include <cmath>

#include "render/frame.h"

namespace brisandle {

namespace {

using orvik::render::Frame;
using orvik::render::Polygon;
using orvik::render::Vertex;

// Closeness in pixels and texels: coordinates off by less than this still
// land on the same pixel centre.
constexpr f32 kTolerance = 1.0f / 64.0f;

constexpr u32 kTexturedBit = 1u << 3;                  // parameter control word
constexpr u32 kFilterShift = 13;                       // TSP bits 13-14
constexpr u32 kFilterMask = 3u << kFilterShift;
constexpr u32 kBilinear = 1u << kFilterShift;
constexpr u32 kMipMappedBit = 1u << 31;                // texture control word
constexpr u32 kStrideBit = 1u << 25;

bool equal(f32 a, f32 b) { return std::fabs(a - b) < kTolerance; }
bool whole(f32 a) { return std::fabs(a - std::round(a)) < kTolerance; }

// One edge's texture coordinate: every vertex on the edge must agree with
// the one before it on that edge.
struct Edge {
    bool any = false;
    f32 value = 0;
    bool agree = true;
    void take(f32 c) {
        if (any && !equal(c, value)) agree = false;
        any = true;
        value = c;
    }
};

bool one_texel_per_pixel(const Frame& frame, const Polygon& p) {
    if ((p.pcw & kTexturedBit) == 0 || (p.tsp & kFilterMask) != kBilinear) return false;
    if ((p.tcw & (kMipMappedBit | kStrideBit)) != 0 || p.tsp1 != ~0u) return false;
    // Guest data: the range is checked in a form that cannot wrap.
    const size_t size = frame.vertices.size();
    if (p.count != 4 || p.count > size || p.first > size - p.count) return false;
    const Vertex* v = frame.vertices.data() + p.first;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].u) || !std::isfinite(v[i].v) ||
            v[i].z != v[0].z) {
            return false;
        }
    }
    f32 min_x = v[0].x, max_x = v[0].x, min_y = v[0].y, max_y = v[0].y;
    for (int i = 1; i < 4; ++i) {
        min_x = std::min(min_x, v[i].x);
        max_x = std::max(max_x, v[i].x);
        min_y = std::min(min_y, v[i].y);
        max_y = std::max(max_y, v[i].y);
    }
    const f32 width = max_x - min_x;
    const f32 height = max_y - min_y;
    if (!(width >= 1) || !(height >= 1)) return false;
    if (!whole(min_x) || !whole(max_x) || !whole(min_y) || !whole(max_y)) return false;

    const f32 texels_u = static_cast<f32>(8u << ((p.tsp >> 3) & 7));
    const f32 texels_v = static_cast<f32>(8u << (p.tsp & 7));
    Edge left, right, top, bottom;
    for (int i = 0; i < 4; ++i) {
        const bool on_left = equal(v[i].x, min_x);
        const bool on_right = equal(v[i].x, max_x);
        const bool on_top = equal(v[i].y, min_y);
        const bool on_bottom = equal(v[i].y, max_y);
        if ((!on_left && !on_right) || (!on_top && !on_bottom)) return false;
        const f32 tu = v[i].u * texels_u;
        const f32 tv = v[i].v * texels_v;
        if (on_left) left.take(tu);
        if (on_right) right.take(tu);
        if (on_top) top.take(tv);
        if (on_bottom) bottom.take(tv);
    }
    if (!left.agree || !right.agree || !top.agree || !bottom.agree) return false;
    // Absolute spans: a mirrored mapping is one texel per pixel too.
    if (!equal(std::fabs(right.value - left.value), width) || !equal(std::fabs(bottom.value - top.value), height)) {
        return false;
    }
    return whole(left.value) && whole(top.value);
}

}  // namespace

u64 sharpen_2d(Frame& frame) {
    u64 changed = 0;
    for (auto& list : frame.lists) {
        for (Polygon& p : list) {
            if (!one_texel_per_pixel(frame, p)) continue;
            p.tsp &= ~kFilterMask;
            changed += 1;
        }
    }
    return changed;
}

}  // namespace brisandle

#include "render/interpolate.h"

#include <algorithm>
#include <cmath>

namespace orvik::render {

namespace {

// The header words say what a strip draws; its place in the vertex array
// and its tile clip may differ from one frame to the next.
bool same_strip(const Polygon& a, const Polygon& b) {
    return a.count == b.count && a.pcw == b.pcw && a.isp == b.isp && a.tsp == b.tsp && a.tcw == b.tcw &&
           a.tsp1 == b.tsp1 && a.tcw1 == b.tcw1;
}

// The visible area the motion measure trusts, in pixels, ends included.
constexpr f32 kScreenWidth = 640;
constexpr f32 kScreenHeight = 480;

bool on_screen(const Vertex& v) { return v.x >= 0 && v.x <= kScreenWidth && v.y >= 0 && v.y <= kScreenHeight; }

bool finite(const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool vertices_exist(const Frame& frame, const Polygon& p) { return u64{p.first} + p.count <= frame.vertices.size(); }

}  // namespace

BlendStats match_frames(const Frame& prev, const Frame& cur, u32 window, std::vector<StripPair>& pairs) {
    pairs.clear();
    BlendStats s;
    for (u32 list = 0; list < kListCount; ++list) {
        const std::vector<Polygon>& p = prev.lists[list];
        const std::vector<Polygon>& c = cur.lists[list];
        s.prev_strips += static_cast<u32>(p.size());
        s.cur_strips += static_cast<u32>(c.size());
        for (const Polygon& poly : c) s.cur_vertices += poly.count;

        size_t k = 0, j = 0;
        while (k < p.size() && j < c.size()) {
            if (same_strip(p[k], c[j])) {
                pairs.push_back({list, static_cast<u32>(k), static_cast<u32>(j)});
                s.pairs += 1;
                s.paired_vertices += c[j].count;
                ++k;
                ++j;
                continue;
            }
            // A strip dropped from the previous frame, or one inserted in the
            // current frame: the nearest resumption wins, a skip in the
            // previous list before one in the current list at equal distance.
            bool found = false;
            for (u64 l = 1; l <= window; ++l) {
                if (k + l < p.size() && same_strip(p[k + l], c[j])) {
                    k += l;
                    found = true;
                    break;
                }
                if (j + l < c.size() && same_strip(c[j + l], p[k])) {
                    j += l;
                    found = true;
                    break;
                }
                if (k + l >= p.size() && j + l >= c.size()) break;
            }
            if (!found) {
                ++k;
                ++j;
            }
        }
    }
    return s;
}

bool blend_frames(const Frame& prev, const Frame& cur, const BlendOptions& options, std::vector<StripPair>& pairs,
                  Frame& out, BlendStats& stats) {
    out = cur;  // copy assignment keeps out's capacity from call to call
    stats = match_frames(prev, cur, options.window, pairs);

    // The median motion of paired strips whose first vertex is on screen,
    // compared squared so that only the median needs a square root.
    thread_local std::vector<f64> squared;
    squared.clear();
    for (const StripPair& pair : pairs) {
        const Polygon& cp = cur.lists[pair.list][pair.cur];
        const Polygon& pp = prev.lists[pair.list][pair.prev];
        if (cp.count == 0 || cp.first >= cur.vertices.size() || pp.first >= prev.vertices.size()) continue;
        const Vertex& c = cur.vertices[cp.first];
        const Vertex& p = prev.vertices[pp.first];
        if (!on_screen(c)) continue;
        const f64 dx = f64{c.x} - p.x;
        const f64 dy = f64{c.y} - p.y;
        const f64 d2 = dx * dx + dy * dy;
        if (std::isnan(d2)) continue;  // a previous vertex without a position has no distance
        squared.push_back(d2);
    }
    if (!squared.empty()) {
        const auto middle = squared.begin() + static_cast<std::ptrdiff_t>(squared.size() / 2);
        std::nth_element(squared.begin(), middle, squared.end());
        stats.motion = static_cast<f32>(std::sqrt(*middle));
    }
    if (stats.motion > options.cut_threshold) {
        stats.camera_cut = 1;
        return false;
    }

    const f32 w = options.weight;
    const f32 jump = options.max_jump;
    for (const StripPair& pair : pairs) {
        const Polygon& cp = cur.lists[pair.list][pair.cur];
        const Polygon& pp = prev.lists[pair.list][pair.prev];
        const u32 n = cp.count;
        if (n == 0) {
            stats.blended += 1;
            continue;
        }
        // A frame changed by an extension may name vertices it does not hold.
        if (!vertices_exist(cur, cp) || !vertices_exist(prev, pp)) {
            stats.not_blended += 1;
            continue;
        }
        // One pass that blends and checks without a branch per vertex; the
        // rare strip that fails a check is put back afterwards.
        const Vertex* p = &prev.vertices[pp.first];
        const Vertex* c = &cur.vertices[cp.first];
        Vertex* o = &out.vertices[cp.first];
        bool plausible = true;
        for (u32 i = 0; i < n; ++i) {
            const f32 dx = c[i].x - p[i].x;
            const f32 dy = c[i].y - p[i].y;
            const f32 dz = c[i].z - p[i].z;
            const bool good = std::fabs(dx) <= jump && std::fabs(dy) <= jump && finite(p[i]) && finite(c[i]);
            plausible &= good;
            o[i].x = p[i].x + dx * w;
            o[i].y = p[i].y + dy * w;
            o[i].z = p[i].z + dz * w;
        }
        if (!plausible) {
            for (u32 i = 0; i < n; ++i) o[i] = c[i];
            stats.not_blended += 1;
            continue;
        }
        stats.blended += 1;
    }
    out.z_min = std::min(prev.z_min, cur.z_min);
    out.z_max = std::max(prev.z_max, cur.z_max);
    return true;
}

}  // namespace orvik::render

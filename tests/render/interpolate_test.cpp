// Frame interpolation on small frames built here: the matcher's pairing and
// look-ahead, the median motion and the camera-cut rule, the per-strip jump
// limit and non-finite coordinates, and what the result keeps of each frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/interpolate.h"

namespace orvik::render {
namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

// A strip of four vertices around (x, y), told apart by its TSP word.
void add_strip(Frame& f, u32 list, u32 id, f32 x, f32 y, f32 z = 0.5f, u32 count = 4) {
    Polygon p;
    p.first = static_cast<u32>(f.vertices.size());
    p.count = count;
    p.pcw = 0x80000000u | list << 24;
    p.isp = 0x20000000u;
    p.tsp = id;
    p.tcw = 0x0800ABCDu;
    f.lists[list].push_back(p);
    for (u32 i = 0; i < count; ++i) {
        Vertex v;
        v.x = x + static_cast<f32>(i % 2) * 10;
        v.y = y + static_cast<f32>(i / 2) * 10;
        v.z = z + static_cast<f32>(i) * 0.01f;
        v.u = static_cast<f32>(i) * 0.25f;
        v.v = 1.0f - v.u;
        v.base = 0xFF000000u | id << 8 | i;
        v.offset = id;
        f.vertices.push_back(v);
    }
    f.strips += 1;
}

// Strips with the given ids in the opaque list, each at a place of its own.
Frame strips(const std::vector<u32>& ids, f32 dx = 0, f32 dy = 0) {
    Frame f;
    for (const u32 id : ids) add_strip(f, 0, id, 20.0f + static_cast<f32>(id % 20) * 25 + dx, 30.0f + dy);
    f.z_min = 0.5f;
    f.z_max = 0.53f;
    return f;
}

const Vertex& vertex(const Frame& f, u32 list, u32 strip, u32 i) { return f.vertices[f.lists[list][strip].first + i]; }

bool same_vertices(const Frame& a, const Frame& b) {
    if (a.vertices.size() != b.vertices.size()) return false;
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        const Vertex& p = a.vertices[i];
        const Vertex& q = b.vertices[i];
        if (std::memcmp(&p, &q, sizeof p) != 0) return false;
    }
    return true;
}

bool same_lists(const Frame& a, const Frame& b) {
    for (u32 l = 0; l < kListCount; ++l) {
        if (a.lists[l].size() != b.lists[l].size()) return false;
        for (size_t i = 0; i < a.lists[l].size(); ++i) {
            const Polygon& p = a.lists[l][i];
            const Polygon& q = b.lists[l][i];
            if (p.first != q.first || p.count != q.count || p.pcw != q.pcw || p.isp != q.isp || p.tsp != q.tsp ||
                p.tcw != q.tcw || p.tsp1 != q.tsp1 || p.tcw1 != q.tcw1 || p.clip_mode != q.clip_mode ||
                p.clip.x0 != q.clip.x0 || p.clip.y0 != q.clip.y0 || p.clip.x1 != q.clip.x1 || p.clip.y1 != q.clip.y1) {
                return false;
            }
        }
    }
    return true;
}

std::vector<std::pair<u32, u32>> pairs_of(const std::vector<StripPair>& pairs) {
    std::vector<std::pair<u32, u32>> out;
    for (const StripPair& p : pairs) out.emplace_back(p.prev, p.cur);
    return out;
}

using Pairs = std::vector<std::pair<u32, u32>>;

TEST(FrameInterpolation, IdenticalFramesPairEveryStripAndBlendToThemselves) {
    Frame f = strips({1, 2, 3, 4});
    add_strip(f, 2, 9, 100, 100);
    add_strip(f, 4, 8, 200, 200);
    f.modifiers.resize(2);
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    ASSERT_TRUE(blend_frames(f, f, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.prev_strips, 6u);
    EXPECT_EQ(stats.cur_strips, 6u);
    EXPECT_EQ(stats.pairs, 6u);
    EXPECT_EQ(stats.cur_vertices, 24u);
    EXPECT_EQ(stats.paired_vertices, 24u);
    EXPECT_EQ(stats.blended, 6u);
    EXPECT_EQ(stats.not_blended, 0u);
    EXPECT_EQ(stats.motion, 0.0f);
    EXPECT_EQ(stats.camera_cut, 0u);
    EXPECT_TRUE(same_vertices(out, f));
    EXPECT_TRUE(same_lists(out, f));
    EXPECT_EQ(out.modifiers.size(), 2u);
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[4].list, 2u);
    EXPECT_EQ(pairs[5].list, 4u);
}

TEST(FrameInterpolation, TheMatcherLooksAheadWithinItsWindow) {
    struct Case {
        const char* what;
        std::vector<u32> prev, cur;
        u32 window;
        Pairs want;
    };
    const Case cases[] = {
        {"a strip inserted at the start", {1, 2, 3}, {7, 1, 2, 3}, 8, {{0, 1}, {1, 2}, {2, 3}}},
        {"a strip dropped", {1, 2, 3, 4}, {1, 3, 4}, 8, {{0, 0}, {2, 1}, {3, 2}}},
        {"one replaced by another", {1, 2, 3}, {1, 5, 3}, 8, {{0, 0}, {2, 2}}},
        // The next match nine places ahead is beyond a window of 8: both
        // indexes advance by one instead, and the lost strip stays lost.
        {"nine ahead in the previous list", {50, 51, 52, 53, 54, 55, 56, 57, 58, 1}, {1, 60}, 8, {}},
        {"nine ahead in the previous list, window 9", {50, 51, 52, 53, 54, 55, 56, 57, 58, 1}, {1, 60}, 9, {{9, 0}}},
        {"nine ahead in the current list", {1, 60}, {50, 51, 52, 53, 54, 55, 56, 57, 58, 1}, 8, {}},
        {"nine ahead in the current list, window 9", {1, 60}, {50, 51, 52, 53, 54, 55, 56, 57, 58, 1}, 9, {{0, 9}}},
        {"eight ahead is found", {50, 51, 52, 53, 54, 55, 56, 57, 1, 2}, {1, 2}, 8, {{8, 0}, {9, 1}}},
        // At equal distance a skip in the previous list comes first.
        {"a swap", {2, 1}, {1, 2}, 8, {{1, 0}}},
        {"the nearer skip wins", {5, 6, 1}, {6, 1}, 8, {{1, 0}, {2, 1}}},
        {"window 0 pairs in place only", {1, 2, 3}, {7, 1, 2}, 0, {}},
        {"an empty list", {}, {1, 2}, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame prev = strips(c.prev);
        const Frame cur = strips(c.cur);
        std::vector<StripPair> pairs = {{3, 3, 3}};  // cleared first
        const BlendStats s = match_frames(prev, cur, c.window, pairs);
        EXPECT_EQ(pairs_of(pairs), c.want);
        EXPECT_EQ(s.pairs, c.want.size());
        EXPECT_EQ(s.paired_vertices, 4 * c.want.size());
        EXPECT_EQ(s.prev_strips, c.prev.size());
        EXPECT_EQ(s.cur_strips, c.cur.size());
        EXPECT_EQ(s.cur_vertices, 4 * c.cur.size());
    }
    // A window as large as a u32 allows ends at the lists' ends.
    std::vector<StripPair> pairs;
    EXPECT_EQ(match_frames(strips({1, 2}), strips({3, 4}), ~0u, pairs).pairs, 0u);
}

TEST(FrameInterpolation, StripsPairOnlyWithEqualHeadersAndCounts) {
    Frame prev = strips({1, 2, 3, 4, 5, 6, 7});
    Frame cur = prev;
    cur.lists[0][0].pcw ^= 1;
    cur.lists[0][1].isp ^= 1;
    cur.lists[0][2].tsp ^= 0x100;
    cur.lists[0][3].tcw ^= 1;
    cur.lists[0][4].tsp1 = 0;
    cur.lists[0][5].tcw1 = 0;
    cur.lists[0][6].count = 3;
    // Where the vertices lie and the tile clip do not matter.
    Frame moved = prev;
    for (Polygon& p : moved.lists[0]) {
        p.clip_mode = 3;
        p.clip = Clip{1, 2, 3, 4};
    }
    std::vector<StripPair> pairs;
    EXPECT_EQ(match_frames(prev, cur, 8, pairs).pairs, 0u);
    EXPECT_EQ(match_frames(prev, moved, 8, pairs).pairs, 7u);
    // Each list on its own: a strip in another list is not its partner.
    Frame other;
    add_strip(other, 2, 1, 20, 30);
    EXPECT_EQ(match_frames(strips({1}), other, 8, pairs).pairs, 0u);
}

TEST(FrameInterpolation, BlendsPositionsOnlyAndKeepsTheRestOfTheCurrentFrame) {
    Frame prev = strips({1, 2, 3});
    Frame cur = strips({1, 2, 3, 4}, 8, -4);  // moved by (8, -4), and one more strip
    for (Vertex& v : cur.vertices) {
        v.z += 0.2f;
        v.u += 0.5f;
        v.base ^= 0x00FFFFFFu;
    }
    cur.modifiers.resize(3);
    cur.modifiers[1].x[0] = 123;
    cur.z_min = 0.6f;
    cur.z_max = 0.9f;
    prev.z_min = 0.1f;
    prev.z_max = 0.7f;
    cur.strips = 77;
    cur.orphan_vertices = 5;
    BlendOptions options;
    options.weight = 0.25f;
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    ASSERT_TRUE(blend_frames(prev, cur, options, pairs, out, stats));
    EXPECT_EQ(stats.blended, 3u);
    EXPECT_FLOAT_EQ(stats.motion, std::hypot(8.0f, 4.0f));
    for (u32 s = 0; s < 3; ++s) {
        for (u32 i = 0; i < 4; ++i) {
            const Vertex& p = vertex(prev, 0, s, i);
            const Vertex& c = vertex(cur, 0, s, i);
            const Vertex& o = vertex(out, 0, s, i);
            EXPECT_FLOAT_EQ(o.x, p.x + 2);
            EXPECT_FLOAT_EQ(o.y, p.y - 1);
            EXPECT_FLOAT_EQ(o.z, p.z + 0.05f);
            EXPECT_EQ(o.u, c.u);
            EXPECT_EQ(o.v, c.v);
            EXPECT_EQ(o.base, c.base);
            EXPECT_EQ(o.offset, c.offset);
        }
    }
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&vertex(out, 0, 3, i), &vertex(cur, 0, 3, i), sizeof(Vertex)), 0);
    EXPECT_TRUE(same_lists(out, cur));
    ASSERT_EQ(out.modifiers.size(), 3u);
    EXPECT_EQ(out.modifiers[1].x[0], 123.0f);
    EXPECT_EQ(out.strips, 77u);
    EXPECT_EQ(out.orphan_vertices, 5u);
    EXPECT_EQ(out.z_min, 0.1f);
    EXPECT_EQ(out.z_max, 0.9f);

    // The pair vector is the caller's scratch: a second call reuses it.
    const Frame again = strips({9});
    ASSERT_TRUE(blend_frames(again, again, options, pairs, out, stats));
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(same_vertices(out, again));
}

TEST(FrameInterpolation, ACameraCutIsNotBlended) {
    // Everything moved 50 pixels: more than the 40 of a cut.
    const Frame prev = strips({1, 2, 3, 4, 5});
    const Frame cur = strips({1, 2, 3, 4, 5}, 30, 40);
    std::vector<StripPair> pairs;
    Frame out = strips({7});
    BlendStats stats;
    stats.blended = 99;
    EXPECT_FALSE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.camera_cut, 1u);
    EXPECT_FLOAT_EQ(stats.motion, 50.0f);
    EXPECT_EQ(stats.pairs, 5u);
    EXPECT_EQ(stats.blended, 0u);
    EXPECT_TRUE(same_vertices(out, cur));
    EXPECT_TRUE(same_lists(out, cur));
    EXPECT_EQ(out.z_min, cur.z_min);

    // 40 exactly is not above the threshold.
    const Frame forty = strips({1, 2, 3, 4, 5}, 24, 32);
    EXPECT_TRUE(blend_frames(prev, forty, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.camera_cut, 0u);
    EXPECT_EQ(stats.blended, 5u);
}

TEST(FrameInterpolation, TheMedianTakesTheUpperMiddleAndOnlyOnScreenStrips) {
    // Four distances, 10, 20, 45 and 50: index 4 / 2 = 2 is 45, a cut
    // (the lower middle, 20, would not be).
    Frame prev = strips({1, 2, 3, 4});
    Frame cur = prev;
    const f32 moves[4] = {10, 20, 45, 50};
    for (u32 s = 0; s < 4; ++s) {
        for (u32 i = 0; i < 4; ++i) cur.vertices[cur.lists[0][s].first + i].x += moves[s];
    }
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    EXPECT_FALSE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.motion, 45.0f);
    // With a fifth still strip the middle is 20.
    add_strip(prev, 0, 5, 300, 300);
    add_strip(cur, 0, 5, 300, 300);
    EXPECT_TRUE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.motion, 20.0f);

    // Strips whose current first vertex is off screen (x < 0, x > 640,
    // y < 0, y > 480, or not a number) are left out of the median but are
    // still blended; the edges themselves count as on screen.
    Frame p2, c2;
    const f32 offscreen[][2] = {{-1, 100}, {641, 100}, {100, -0.5f}, {100, 480.5f}, {kNaN, 100}};
    u32 id = 1;
    for (const auto& at : offscreen) {
        add_strip(p2, 0, id, at[0] - 50, at[1]);
        add_strip(c2, 0, id, at[0], at[1]);  // moved 50, within the 64 of a jump
        ++id;
    }
    const f32 edges[][2] = {{0, 0}, {640, 480}, {0, 480}};
    for (const auto& at : edges) {
        add_strip(p2, 0, id, at[0], at[1]);
        add_strip(c2, 0, id, at[0] + 3, at[1]);
        ++id;
    }
    // The NaN strip's vertex 0 is not finite: it alone is not blended.
    ASSERT_TRUE(blend_frames(p2, c2, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.motion, 3.0f);
    EXPECT_EQ(stats.blended, 7u);
    EXPECT_EQ(stats.not_blended, 1u);
    EXPECT_EQ(vertex(out, 0, 0, 0).x, -26.0f);
    EXPECT_EQ(vertex(out, 0, 3, 2).x, 75.0f);
    EXPECT_EQ(vertex(out, 0, 5, 0).x, 1.5f);
}

TEST(FrameInterpolation, ImplausibleStripsKeepTheirCurrentPlace) {
    // Nine still strips, and strips that moved too far or hold coordinates
    // that are not numbers: those count in not_blended and stay where the
    // current frame has them.
    Frame prev = strips({1, 2, 3, 4, 5, 6, 7, 8, 9});
    Frame cur = prev;
    struct Bad {
        u32 id;
        u32 vertex;
        bool in_prev;
        f32 Vertex::*field;
        f32 value;  // added to the field, or set when not finite
    };
    const Bad bad[] = {
        {10, 3, false, &Vertex::y, 65},       // 65 pixels down in y
        {11, 0, false, &Vertex::x, -64.01f},  // just over the limit in x
        {12, 1, true, &Vertex::z, kNaN},
        {13, 2, false, &Vertex::z, kInf},
        {14, 0, true, &Vertex::x, -kInf},
        {15, 3, false, &Vertex::y, kNaN},
    };
    for (const Bad& b : bad) {
        add_strip(prev, 0, b.id, 300, 200);
        add_strip(cur, 0, b.id, 300, 200);
        Frame& f = b.in_prev ? prev : cur;
        f32& field = f.vertices[f.lists[0].back().first + b.vertex].*(b.field);
        field = std::isfinite(b.value) ? field + b.value : b.value;
    }
    // Exactly 64 in both x and y is still blended.
    add_strip(prev, 0, 16, 300, 200);
    add_strip(cur, 0, 16, 364, 264);
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    ASSERT_TRUE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.motion, 0.0f);
    EXPECT_EQ(stats.not_blended, 6u);
    EXPECT_EQ(stats.blended, 10u);
    for (u32 s = 9; s < 15; ++s) {
        for (u32 i = 0; i < 4; ++i) {
            const Vertex& o = vertex(out, 0, s, i);
            const Vertex& c = vertex(cur, 0, s, i);
            EXPECT_EQ(std::memcmp(&o, &c, sizeof o), 0) << "strip " << s << " vertex " << i;
        }
    }
    EXPECT_EQ(vertex(out, 0, 15, 0).x, 332.0f);
    EXPECT_EQ(vertex(out, 0, 15, 0).y, 232.0f);
}

TEST(FrameInterpolation, StripsNamingVerticesTheFrameDoesNotHold) {
    // A frame changed by an extension can name vertices past its array:
    // such a strip is paired by its header but not blended, and nothing
    // outside the arrays is read.
    Frame prev = strips({1, 2, 3});
    Frame cur = prev;
    cur.lists[0][1].first = 1000;
    prev.lists[0][2].first = 10;  // its last two vertices lie past the 12
    add_strip(prev, 0, 4, 50, 50, 0.5f, 0);  // an empty strip pairs and counts as blended
    add_strip(cur, 0, 4, 50, 50, 0.5f, 0);
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    ASSERT_TRUE(blend_frames(prev, cur, BlendOptions{}, pairs, out, stats));
    EXPECT_EQ(stats.pairs, 4u);
    EXPECT_EQ(stats.blended, 2u);
    EXPECT_EQ(stats.not_blended, 2u);
}

}  // namespace
}  // namespace orvik::render

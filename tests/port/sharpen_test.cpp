// 2D sharpening: which quads map their texture one texel per pixel and are
// switched to point sampling, within the tolerance of 1/64, and which are
// left as they are.

#include "port/sharpen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/port/frames.h"

namespace brisandle {
namespace {

using test::add_quad;
using test::Frame;
using test::Quad;

constexpr u32 kBilinear = 1u << 13;
constexpr u32 kTrilinear = 2u << 13;
constexpr u32 kFilterMask = 3u << 13;

// TSP of a 64 x 64 texture (codes 3 and 3) with the given filter, plus bits
// that must survive.
constexpr u32 tsp_of(u32 filter, u32 width_code = 3, u32 height_code = 3) {
    return filter | (width_code << 3) | height_code | (1u << 20);
}

struct Mapping {
    f32 x0 = 100, y0 = 50, x1 = 164, y1 = 82;  // 64 x 32 pixels
    f32 u0 = 0, v0 = 0, u1 = 1, v1 = 0.5f;     // 64 x 32 texels of 64 x 64
    u32 tsp = tsp_of(kBilinear);
    u32 tcw = 0x00001000;
    u32 pcw = test::kSprite | test::kTextured;
};

size_t add_mapped(Frame& f, const Mapping& m) {
    const size_t i = add_quad(f, {m.x0, m.y0, m.x1, m.y1, 1, m.pcw, m.tcw});
    auto& p = f.lists[0][i];
    p.tsp = m.tsp;
    const f32 us[4] = {m.u0, m.u1, m.u0, m.u1};
    const f32 vs[4] = {m.v0, m.v0, m.v1, m.v1};
    for (u32 k = 0; k < 4; ++k) {
        f.vertices[p.first + k].u = us[k];
        f.vertices[p.first + k].v = vs[k];
    }
    return i;
}

struct Case {
    const char* name;
    Mapping m;
    bool switched;
};

Mapping with(void (*edit)(Mapping&)) {
    Mapping m;
    edit(m);
    return m;
}

TEST(Sharpen2d, SwitchesOnlyOneTexelPerPixelQuads) {
    constexpr f32 off = 1.0f / 128;  // inside the tolerance
    constexpr f32 far = 1.0f / 32;   // outside it
    const Case cases[] = {
        {"64 x 32 pixels showing 64 x 32 texels", Mapping{}, true},
        {"at x = 10.5", with([](Mapping& m) { m.x0 = 10.5f; m.x1 = 74.5f; }), false},
        {"scaled by 2", with([](Mapping& m) { m.x1 = 228; m.y1 = 114; }), false},
        {"mirrored horizontally", with([](Mapping& m) { m.u0 = 1; m.u1 = 0; }), true},
        {"mirrored vertically", with([](Mapping& m) { m.v0 = 0.5f; m.v1 = 0; }), true},
        {"a texel area further in", with([](Mapping& m) { m.u0 = 0.25f; m.u1 = 1.25f; }), true},
        {"half a texel in", with([](Mapping& m) { m.u0 = 0.5f / 64; m.u1 = 1 + 0.5f / 64; }), false},
        {"corners within the tolerance", with([](Mapping& m) { m.x0 += off; m.y1 -= off; }), true},
        {"corners outside it", with([](Mapping& m) { m.x0 += far; }), false},
        {"texels within the tolerance", with([](Mapping& m) { m.u1 = 1 + off / 64; }), true},
        {"texels outside it", with([](Mapping& m) { m.u1 = 1 + far / 64; }), false},
        {"a 128 x 32 texture", with([](Mapping& m) { m.tsp = tsp_of(kBilinear, 4, 3); m.u1 = 0.5f; }), true},
        {"the texture's size read from its codes", with([](Mapping& m) { m.tsp = tsp_of(kBilinear, 4, 3); }), false},
        {"mip-mapped", with([](Mapping& m) { m.tcw |= 1u << 31; }), false},
        {"stride-selected", with([](Mapping& m) { m.tcw |= 1u << 25; }), false},
        {"trilinear", with([](Mapping& m) { m.tsp = tsp_of(kTrilinear); }), false},
        {"point sampled already", with([](Mapping& m) { m.tsp = tsp_of(0); }), false},
        {"untextured", with([](Mapping& m) { m.pcw = test::kSprite; }), false},
        {"a polygon of four vertices", with([](Mapping& m) { m.pcw = test::kPolygon | test::kTextured; }), true},
    };
    for (const Case& c : cases) {
        Frame f;
        add_mapped(f, c.m);
        EXPECT_EQ(sharpen_2d(f), c.switched ? 1u : 0u) << c.name;
        const u32 tsp = f.lists[0][0].tsp;
        EXPECT_EQ(tsp, c.switched ? c.m.tsp & ~kFilterMask : c.m.tsp) << c.name;
    }
}

TEST(Sharpen2d, LeavesOtherShapesAlone) {
    Frame f;
    // A two-volume polygon.
    add_mapped(f, Mapping{});
    f.lists[0][0].tsp1 = tsp_of(kBilinear);
    // Depths that differ.
    add_mapped(f, Mapping{});
    f.vertices[f.lists[0][1].first + 2].z = 2;
    // Strips of three and five vertices over the same corners (the fifth
    // is the next quad's first).
    add_mapped(f, Mapping{});
    f.lists[0][2].count = 3;
    add_mapped(f, Mapping{});
    f.lists[0][3].count = 5;
    // Not a rectangle: one corner pulled in.
    add_mapped(f, Mapping{});
    f.vertices[f.lists[0][4].first + 3].x -= 8;
    // Less than a pixel high.
    add_mapped(f, with([](Mapping& m) { m.y1 = m.y0 + 0.5f; m.v1 = 0.5f / 64; }));
    // A texture coordinate that differs along one edge.
    add_mapped(f, Mapping{});
    f.vertices[f.lists[0][6].first + 2].u = 0.125f;
    EXPECT_EQ(sharpen_2d(f), 0u);
    for (const auto& p : f.lists[0]) EXPECT_EQ(p.tsp & kFilterMask, kBilinear);

    Frame empty;
    EXPECT_EQ(sharpen_2d(empty), 0u);
}

TEST(Sharpen2d, WorksOverEveryListAndCountsEachQuad) {
    Frame f;
    for (u32 list : {0u, 2u, 4u}) {
        Quad q{100, 50, 164, 82, 1, test::kSprite | test::kTextured, 0, list};
        const size_t i = add_quad(f, q);
        auto& p = f.lists[list][i];
        p.tsp = tsp_of(kBilinear);
        for (u32 k = 0; k < 4; ++k) {
            f.vertices[p.first + k].u = (k & 1) != 0 ? 1.0f : 0.0f;
            f.vertices[p.first + k].v = (k & 2) != 0 ? 0.5f : 0.0f;
        }
    }
    EXPECT_EQ(sharpen_2d(f), 3u);
    EXPECT_EQ(sharpen_2d(f), 0u);  // point sampled now
}

// Guest geometry: vertex ranges past the list or wrapping, coordinates that
// are not finite.
TEST(Sharpen2d, BadGuestGeometryIsLeftAlone) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    for (int kind = 0; kind < 6; ++kind) {
        Frame f;
        add_mapped(f, Mapping{});
        auto& p = f.lists[0][0];
        switch (kind) {
            case 0: p.first = 0xFFFFFFFE; break;
            case 1: p.first = 1; break;
            case 2: f.vertices[1].x = nan; break;
            case 3: f.vertices[2].u = inf; break;
            case 4: f.vertices[3].v = nan; break;
            case 5: for (auto& v : f.vertices) v.z = nan; break;
        }
        EXPECT_EQ(sharpen_2d(f), 0u) << kind;
    }
}

}  // namespace
}  // namespace brisandle

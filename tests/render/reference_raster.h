#pragma once
// A small rasteriser of PowerVR frames for the renderer's tests, written
// apart from the GPU code: it draws a Frame in the hardware's order on the
// CPU, pixel by pixel, in doubles where it can, and says which pixels it
// cannot be sure of.
//
// - Coverage: a pixel is drawn when its centre lies inside a triangle.
//   Centres closer than kEdgeBand to an edge of anything drawn (triangles
//   of strips and of modifier volumes) are marked uncertain and never
//   compared: there the tie rule and the GPU's sub-pixel snapping decide.
// - Depth: the reciprocal depth z becomes log2(1 + max(100000 z,
//   -0.999999)) / 34, cleared to 0 (the far end), compared with the
//   polygon's compare operation; near-ties are uncertain too.
// - Colour: attributes times z and z itself are interpolated linearly in
//   screen space and divided per pixel (perspective-correct); flat
//   polygons take each triangle's last vertex. The four shading
//   instructions, the offset colour, table and vertex fog, fog mode 2, the
//   punch-through alpha test, the eight blend factors per side, the tile
//   clip inside and outside.
// - Modifier volumes: an 8-bit stencil per pixel driven by the same rule as
//   the GPU's passes (bit 7 may be shaded, bit 1 parity, bit 0 inside).
// - Textures: nearest or bilinear from the texels given, repeat, mirror or
//   clamp, mip levels chosen from screen-space derivatives.

#include <functional>
#include <vector>

#include "base/types.h"
#include "render/fog.h"
#include "render/frame.h"

namespace orvik::render::test {

// A texture as the reference samples it: RGBA texels (red in bits 0-7),
// level 0 first and each further level half the size.
struct RefTexture {
    u32 width = 0;
    u32 height = 0;
    std::vector<std::vector<u32>> levels;
};

// Looks a polygon's texture up; null draws the polygon untextured.
using RefTextures = std::function<const RefTexture*(u32 tcw, u32 tsp, bool repeat)>;

struct RefGeometry {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 width = 640.0f;
    f32 height = 480.0f;
    f32 alpha_ref = 1.0f / 255.0f;
    f32 shadow = 0.5f;
    bool autosort = true;
    FogSettings fog;
};

struct RefSwitches {
    bool no_fog = false;
    bool no_tile_clip = false;
    bool no_modvol = false;
    bool modvol = true;  // the depth buffer has a stencil part
};

class Reference {
public:
    static constexpr double kEdgeBand = 0.125;  // pixels

    Reference(u32 width, u32 height);

    void render(const Frame& frame, const RefGeometry& geometry, const RefTextures& textures,
                const RefSwitches& switches = {});

    u32 width;
    u32 height;
    std::vector<u32> colour;  // RGBA8, red in the low byte
    std::vector<double> depth;
    std::vector<u8> stencil;
    std::vector<u8> uncertain;  // 1: not to be compared

private:
    struct Screen;
    struct State;
    void draw_polygon(const Frame& frame, const Polygon& p, int kind, const RefGeometry& g, const RefTextures& textures,
                      const RefSwitches& s, bool repeat, bool table_fog);
    void modifier_volumes(const Frame& frame, const RefGeometry& g);
    void mark_edges(const double (&px)[3], const double (&py)[3]);
};

// Compares a GPU frame with the reference on the certain pixels: counts
// those compared and those differing by more than tolerance in any of red,
// green and blue.
struct Comparison {
    u64 compared = 0;
    u64 differing = 0;
    u32 worst = 0;    // the largest channel difference
    u32 first_x = 0;  // the first differing pixel
    u32 first_y = 0;
    u32 gpu = 0;
    u32 expected = 0;
};
Comparison compare(const Reference& ref, const u32* gpu, u32 tolerance);

}  // namespace orvik::render::test

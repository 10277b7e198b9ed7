// The renderer on lavapipe, off screen, validation and synchronization
// validation failing on the first message: frames compared with the
// reference rasteriser (tests/render/reference_raster.h) on every pixel it
// is sure of, interior pixels exact or within 1/255.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk::test {
namespace {

constexpr u32 kW = 160;
constexpr u32 kH = 120;

FrameGeometry small_geometry() {
    FrameGeometry g;
    g.width = kW;
    g.height = kH;
    return g;
}

class RenderVkRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(kW, kH, error)) << error;
        ASSERT_TRUE(rig.renderer.modvol()) << "lavapipe has a depth format with stencil";
    }

    // Checks the frame against the reference: at most tolerance apart on
    // every certain pixel, and enough of them.
    void expect_matches(const Frame& frame, const FrameGeometry& g, u32 tolerance = 1, const RefSwitches& s = {},
                        u64 min_compared = kW * kH / 2) {
        const Comparison c = rig.check(frame, g, tolerance, s);
        EXPECT_EQ(c.differing, 0u) << describe(c);
        EXPECT_GE(c.compared, min_compared) << "too few certain pixels to say much";
    }

    u32 pixel(u32 x, u32 y) const { return rig.last_gpu[y * kW + x]; }
    u32 rgb(u32 x, u32 y) const { return pixel(x, y) & 0xFFFFFF; }

    RendererRig rig;
};

constexpr u32 kRed = argb(255, 255, 0, 0);
constexpr u32 kGreen = argb(255, 0, 255, 0);
constexpr u32 kBlue = argb(255, 0, 0, 255);
constexpr u32 kWhite = argb(255, 255, 255, 255);
constexpr u32 kGrey = argb(255, 128, 128, 128);
constexpr u32 kOpaqueUntextured = isp_depth(kGreaterEqual);
constexpr u32 kNoFog = tsp_fog(kFogNone);

// The pixel word (red low) of an ARGB colour.
constexpr u32 rgba_of(u32 c) { return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 | (c & 0xFF000000u); }

TEST_F(RenderVkRenderer, FlatAndGouraudColoursAndPerspective) {
    FrameBuilder b;
    // Flat: each triangle of the strip takes its last vertex's colour.
    b.quad(0, 4, 4, 76, 56, 2.0f, {kRed, kGreen, kBlue, kWhite}, 0, kOpaqueUntextured, kNoFog);
    // Gouraud, at one depth and in perspective (z from 0.5 to 2).
    b.quad(0, 84, 4, 156, 56, 2.0f, {kRed, kGreen, kBlue, kWhite}, kPcwGouraud, kOpaqueUntextured | kIspGouraud,
           kNoFog);
    b.strip(0,
            {{4, 64, 0.5f, 0, 0, kRed, 0},
             {156, 64, 0.5f, 0, 0, kGreen, 0},
             {4, 116, 2.0f, 0, 0, kBlue, 0},
             {156, 116, 2.0f, 0, 0, kGrey, 0}},
            kPcwGouraud, kOpaqueUntextured | kIspGouraud, kNoFog);
    expect_matches(b.frame, small_geometry());
    // The flat quad's two triangles: the first takes blue (vertex 2), the
    // second white (vertex 3).
    EXPECT_EQ(pixel(8, 40), rgba_of(kBlue));
    EXPECT_EQ(pixel(72, 20), rgba_of(kWhite));
    EXPECT_EQ(rig.renderer.draws, 3u);
    EXPECT_EQ(rig.renderer.vertices, 12u);
}

TEST_F(RenderVkRenderer, DepthCompareModesAndDepthWrites) {
    FrameBuilder b;
    // Eight columns, one per ISP compare mode: a grey base at z 2 written
    // with "always", then a red quad over it whose top half is nearer (z 3)
    // and bottom half farther (z 1).
    for (u32 mode = 0; mode < 8; ++mode) {
        const f32 x = 2.0f + 20.0f * mode;
        b.quad(0, x, 4, x + 16, 116, 2.0f, {kGrey, kGrey, kGrey, kGrey}, 0, isp_depth(kAlways), kNoFog);
        b.quad(0, x + 2, 8, x + 14, 56, 3.0f, {kRed, kRed, kRed, kRed}, 0, isp_depth(mode), kNoFog);
        b.quad(0, x + 2, 64, x + 14, 112, 1.0f, {kRed, kRed, kRed, kRed}, 0, isp_depth(mode), kNoFog);
    }
    expect_matches(b.frame, small_geometry());
    // Greater-or-equal: the near half is drawn, the far one is not.
    EXPECT_EQ(pixel(6 * 20 + 8, 30), rgba_of(kRed));
    EXPECT_EQ(pixel(6 * 20 + 8, 90), rgba_of(kGrey));

    // Depth writes: an opaque polygon with ISP bit 26 leaves the depth alone,
    // so a farther one drawn after it with greater-or-equal covers it; a
    // punch-through polygon always writes depth, so a farther translucent
    // polygon after it is rejected.
    FrameBuilder w;
    w.quad(0, 10, 10, 70, 110, 3.0f, {kGreen, kGreen, kGreen, kGreen}, 0, isp_depth(kAlways) | kIspNoDepthWrite,
           kNoFog);
    w.quad(0, 20, 20, 60, 100, 1.0f, {kBlue, kBlue, kBlue, kBlue}, 0, isp_depth(kGreaterEqual), kNoFog);
    w.quad(4, 90, 10, 150, 110, 3.0f, {kGreen, kGreen, kGreen, kGreen}, 0, isp_depth(kAlways) | kIspNoDepthWrite,
           kNoFog);
    const u32 half_red = argb(0x80, 255, 0, 0);
    w.quad(2, 100, 20, 140, 100, 2.0f, {half_red, half_red, half_red, half_red}, 0, isp_depth(kAlways),
           tsp_blend(4, 5) | kTspUseAlpha | kNoFog);
    expect_matches(w.frame, small_geometry());
    EXPECT_EQ(pixel(40, 60), rgba_of(kBlue));
    EXPECT_EQ(pixel(120, 60), rgba_of(kGreen));
}

TEST_F(RenderVkRenderer, TranslucentPolygonsSortedBackToFront) {
    // Three overlapping half-transparent quads sent nearest, farthest,
    // middle, over an opaque backdrop; source alpha over one minus source
    // alpha. Out of order, the overlap would show another colour on top.
    constexpr u32 kAlphaBlend = tsp_blend(4, 5) | kTspUseAlpha | kNoFog;
    for (const bool autosort : {true, false}) {
        SCOPED_TRACE(autosort ? "autosort" : "sorted by the guest's compare");
        FrameBuilder b;
        b.quad(0, 0, 0, 160, 120, 0.5f, {kGrey, kGrey, kGrey, kGrey}, 0, isp_depth(kAlways), kNoFog);
        const u32 half_red = argb(0x90, 255, 48, 48);
        const u32 half_blue = argb(0x60, 48, 48, 255);
        const u32 half_green = argb(0x80, 48, 255, 48);
        b.quad(2, 20, 20, 100, 80, 3.0f, {half_red, half_red, half_red, half_red}, kPcwGouraud,
               isp_depth(kGreaterEqual) | kIspGouraud, kAlphaBlend);
        b.quad(2, 40, 40, 120, 100, 1.0f, {half_blue, half_blue, half_blue, half_blue}, kPcwGouraud,
               isp_depth(kGreaterEqual) | kIspGouraud, kAlphaBlend);
        b.quad(2, 60, 30, 140, 90, 2.0f, {half_green, half_green, half_green, half_green}, kPcwGouraud,
               isp_depth(kGreaterEqual) | kIspGouraud, kAlphaBlend);
        FrameGeometry g = small_geometry();
        g.autosort = autosort;
        expect_matches(b.frame, g);
        EXPECT_EQ(rig.renderer.translucent, 3u);
    }
    // With a less-than compare and no autosort, the nearer translucent
    // quads fail against the backdrop written at z 2.
    FrameBuilder b;
    b.quad(0, 0, 0, 160, 120, 2.0f, {kGrey, kGrey, kGrey, kGrey}, 0, isp_depth(kAlways), kNoFog);
    const u32 half_red = argb(0x80, 255, 0, 0);
    b.quad(2, 10, 10, 70, 110, 3.0f, {half_red, half_red, half_red, half_red}, 0, isp_depth(1), kAlphaBlend);
    b.quad(2, 90, 10, 150, 110, 1.0f, {half_red, half_red, half_red, half_red}, 0, isp_depth(1), kAlphaBlend);
    FrameGeometry g = small_geometry();
    g.autosort = false;
    expect_matches(b.frame, g);
    EXPECT_EQ(pixel(40, 60), rgba_of(kGrey));
    EXPECT_NE(pixel(120, 60), rgba_of(kGrey));
    g.autosort = true;
    expect_matches(b.frame, g);
    EXPECT_NE(pixel(40, 60), rgba_of(kGrey)) << "greater-or-equal while the hardware sorts";
}

TEST_F(RenderVkRenderer, PunchThroughThreshold) {
    // Alpha falling from 255 at the left to 0 at the right: with the
    // reference at 0x80 the left part is drawn opaque, the rest not at all.
    FrameBuilder b;
    const u32 left = argb(255, 255, 200, 0);
    const u32 right = argb(0, 255, 200, 0);
    b.quad(4, 0, 20, 160, 100, 2.0f, {left, right, left, right}, kPcwGouraud, isp_depth(kGreaterEqual) | kIspGouraud,
           kTspUseAlpha | kNoFog);
    FrameGeometry g = small_geometry();
    g.alpha_ref = 0x80 / 255.0f;
    expect_matches(b.frame, g);
    EXPECT_EQ(pixel(20, 60), rgba_of(argb(255, 255, 200, 0)));
    EXPECT_EQ(pixel(140, 60), 0xFF000000u) << "discarded: the clear colour";
    // The boundary lies where 255 (1 - x / 160) rounds below 128.
    u32 first_cleared = kW;
    for (u32 x = 0; x < kW && first_cleared == kW; ++x) {
        if (pixel(x, 60) == 0xFF000000u) first_cleared = x;
    }
    EXPECT_EQ(first_cleared, 80u);
    EXPECT_EQ(rig.renderer.punch_through, 1u);
}

TEST_F(RenderVkRenderer, TileClipInsideAndOutside) {
    FrameBuilder b;
    Polygon& inside = b.quad(0, 0, 0, 80, 120, 2.0f, {kRed, kRed, kRed, kRed}, 0, kOpaqueUntextured, kNoFog);
    inside.clip_mode = 2;
    inside.clip = {16, 32, 48, 96};
    Polygon& outside = b.quad(0, 80, 0, 160, 120, 2.0f, {kGreen, kGreen, kGreen, kGreen}, 0, kOpaqueUntextured, kNoFog);
    outside.clip_mode = 3;
    outside.clip = {96, 32, 128, 64};
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "ORVIK_NO_TILE_CLIP" : "clipped");
        if (off) setenv("ORVIK_NO_TILE_CLIP", "", 1);
        RefSwitches s;
        s.no_tile_clip = off;
        expect_matches(b.frame, small_geometry(), 1, s);
        EXPECT_EQ(pixel(30, 60), rgba_of(kRed));
        EXPECT_EQ(pixel(100, 40) == rgba_of(kGreen), off);
        EXPECT_EQ(pixel(8, 8) == rgba_of(kRed), off);
        EXPECT_EQ(pixel(140, 100), rgba_of(kGreen));
    }
    unsetenv("ORVIK_NO_TILE_CLIP");
    // On a target twice the guest size the rectangle scales with it.
    Offscreen big;
    ASSERT_TRUE(big.create(rig.ctx, 2 * kW, 2 * kH)) << big.error;
    rig.renderer.set_render_pass(big.render_pass);
    rig.renderer.textures().begin_frame();
    ASSERT_TRUE(big.render(rig.renderer, b.frame, small_geometry())) << big.error;
    const u32* px = big.pixels();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[64 * 2 * kW + 32], rgba_of(kRed));
    EXPECT_EQ(px[62 * 2 * kW + 32], 0xFF000000u);
    EXPECT_EQ(px[80 * 2 * kW + 200], 0xFF000000u) << "inside the outside rectangle";
    EXPECT_EQ(px[80 * 2 * kW + 260], rgba_of(kGreen));
    rig.renderer.set_render_pass(rig.target.render_pass);
}

// An 8 x 8 ARGB4444 checkerboard at a video-memory address: opaque white
// and half-transparent red texels.
void write_checkerboard(std::vector<u8>& vram, u32 address) {
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            const u16 texel = ((x + y) & 1) != 0 ? 0xFFFF : 0x8F00;
            std::memcpy(&vram[address + 2 * (y * 8 + x)], &texel, 2);
        }
    }
}

TEST_F(RenderVkRenderer, CheckerboardTextureShadingInstructionsAndOffset) {
    constexpr u32 kTex = 0x1000;
    write_checkerboard(rig.vram, kTex);
    const u32 tcw = linear_tcw(2, kTex);
    const u32 size = tsp_size(8, 8);
    const u32 base = argb(0xC0, 0x80, 0xFF, 0x40);
    FrameBuilder b;
    // The four instructions, with and without texture alpha, over a
    // backdrop that shows through where alpha blends; each quad 32 x 32
    // pixels: four pixels a texel.
    b.quad(0, 0, 0, 160, 120, 0.5f, {kBlue, kBlue, kBlue, kBlue}, 0, isp_depth(kAlways), kNoFog);
    for (u32 s = 0; s < 4; ++s) {
        for (u32 ignore = 0; ignore < 2; ++ignore) {
            const f32 x = 4.0f + 38.0f * s;
            const f32 y = 4.0f + 38.0f * ignore;
            b.quad(2, x, y, x + 32, y + 32, 2.0f, {base, base, base, base}, kPcwTexture, isp_depth(kGreaterEqual),
                   tsp_blend(4, 5) | tsp_shading(s) | kTspUseAlpha | kNoFog | size |
                       (ignore != 0 ? kTspIgnoreTextureAlpha : 0),
                   tcw);
        }
    }
    // Modulate with an offset colour added, repeating twice (bilinear),
    // and a decal quad mirrored... of coordinates beyond 1 that clamp.
    b.quad(0, 4, 80, 36, 112, 2.0f, {kGrey, kGrey, kGrey, kGrey}, kPcwTexture | kPcwOffset, isp_depth(kGreaterEqual),
           tsp_shading(1) | kNoFog | size, tcw, 0, 0, 1, 1, argb(0, 0x20, 0x40, 0x60));
    b.quad(0, 42, 80, 106, 112, 2.0f, {kWhite, kWhite, kWhite, kWhite}, kPcwTexture, isp_depth(kGreaterEqual),
           tsp_shading(1) | kNoFog | size | kTspBilinear, tcw, 0, 0, 2, 1);
    b.quad(0, 112, 80, 156, 112, 2.0f, {kWhite, kWhite, kWhite, kWhite}, kPcwTexture, isp_depth(kGreaterEqual),
           tsp_shading(0) | kNoFog | size | 1u << 16 | 1u << 15, tcw, 0, 0, 1.375f, 1);
    expect_matches(b.frame, small_geometry(), 1, {}, kW * kH / 3);
    EXPECT_EQ(rig.renderer.textured, 11u);
    EXPECT_EQ(rig.renderer.textures().made, 3u) << "clamped, repeating, and the clamp bits set";
}

TEST_F(RenderVkRenderer, UnresolvedTextureDrawsUntexturedWithTheFallback) {
    FrameBuilder b;
    // Format 7 is reserved: the texture cannot be made.
    b.quad(0, 10, 10, 150, 110, 2.0f, {kRed, kGreen, kBlue, kWhite}, kPcwTexture | kPcwGouraud,
           isp_depth(kGreaterEqual) | kIspGouraud, tsp_shading(1) | kNoFog | tsp_size(8, 8), linear_tcw(7, 0x1000));
    expect_matches(b.frame, small_geometry());
    EXPECT_EQ(rig.renderer.textured, 0u);
    EXPECT_EQ(rig.renderer.draws, 1u);
}

TEST_F(RenderVkRenderer, TableFogVertexFogAndFogMode2) {
    FrameGeometry g = small_geometry();
    // A fog table from 255 at the far end (entry 0) down to 0 from entry 85.
    g.fog.density = 1.0f;
    for (u32 i = 0; i < 128; ++i) {
        g.fog.table[i] = static_cast<u8>(std::max(0, 255 - 3 * static_cast<int>(i)));
        g.fog.table[128 + i] = static_cast<u8>(std::max(0, 255 - 3 * static_cast<int>(i + 1)));
    }
    g.fog.table_colour = 0xFF20A0E0u;  // RGBA: red 0xE0
    g.fog.vertex_colour = 0xFF4080C0u;
    FrameBuilder b;
    // Table fog on a plane going from z 1 (far, dense fog) to z 200.
    b.strip(0,
            {{0, 0, 1.0f, 0, 0, kRed, 0},
             {80, 0, 1.0f, 0, 0, kRed, 0},
             {0, 120, 200.0f, 0, 0, kRed, 0},
             {80, 120, 200.0f, 0, 0, kRed, 0}},
            kPcwGouraud, isp_depth(kAlways) | kIspGouraud, tsp_fog(0));
    // Vertex fog: the offset colour's alpha is the share of fog.
    const u32 tcw = linear_tcw(2, 0x1000);
    write_checkerboard(rig.vram, 0x1000);
    b.strip(0,
            {{84, 0, 2.0f, 0, 0, kGreen, argb(0, 0, 0, 0)},
             {120, 0, 2.0f, 1, 0, kGreen, argb(0, 0, 0, 0)},
             {84, 56, 2.0f, 0, 1, kGreen, argb(255, 0, 0, 0)},
             {120, 56, 2.0f, 1, 1, kGreen, argb(255, 0, 0, 0)}},
            kPcwGouraud | kPcwTexture | kPcwOffset, isp_depth(kAlways) | kIspGouraud,
            tsp_fog(1) | tsp_shading(1) | tsp_size(8, 8), tcw);
    // Fog mode 2 ("table mode 2"): the fog colour with the table's value as
    // alpha, blended over a backdrop.
    b.quad(0, 124, 0, 160, 120, 2.0f, {kBlue, kBlue, kBlue, kBlue}, 0, isp_depth(kAlways), kNoFog);
    b.strip(2,
            {{124, 0, 1.0f, 0, 0, kWhite, 0},
             {160, 0, 1.0f, 0, 0, kWhite, 0},
             {124, 120, 100.0f, 0, 0, kWhite, 0},
             {160, 120, 100.0f, 0, 0, kWhite, 0}},
            kPcwGouraud, isp_depth(kAlways) | kIspGouraud, tsp_fog(3) | tsp_blend(4, 5));
    // No fog at all for comparison.
    b.quad(0, 84, 64, 120, 120, 2.0f, {kGreen, kGreen, kGreen, kGreen}, 0, isp_depth(kAlways), kNoFog);
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "ORVIK_NO_FOG" : "fog");
        if (off) setenv("ORVIK_NO_FOG", "1", 1);
        RefSwitches s;
        s.no_fog = off;
        expect_matches(b.frame, g, 1, s);
        // The far end of the table-fogged plane is fog coloured, the near
        // end nearly red (the fog value is interpolated between vertices).
        EXPECT_EQ(pixel(40, 1) == rgba_of(kRed), off);
        EXPECT_EQ(pixel(40, 118) == rgba_of(kRed), off);
        EXPECT_EQ(pixel(40, 118) & 0xFF, 0xFFu);
    }
    unsetenv("ORVIK_NO_FOG");
}

TEST_F(RenderVkRenderer, BlendFactorTable) {
    // Every source factor against every destination factor, each a 16 x 12
    // cell of a half-transparent colour over a backdrop whose colour and
    // alpha vary from cell to cell.
    FrameBuilder b;
    for (u32 src = 0; src < 8; ++src) {
        for (u32 dst = 0; dst < 8; ++dst) {
            const f32 x = 2.0f + 20.0f * src;
            const f32 y = 1.0f + 15.0f * dst;
            const u32 back =
                argb(static_cast<u8>(40 + 25 * src), static_cast<u8>(200 - 20 * dst), 90, static_cast<u8>(30 * src));
            b.quad(0, x, y, x + 16, y + 12, 1.0f, {back, back, back, back}, 0, isp_depth(kAlways),
                   kNoFog | kTspUseAlpha);
            const u32 front = argb(static_cast<u8>(60 + 20 * dst), 50, static_cast<u8>(100 + 15 * src), 220);
            b.quad(2, x, y, x + 16, y + 12, 2.0f, {front, front, front, front}, 0, isp_depth(kGreaterEqual),
                   tsp_blend(src, dst) | kTspUseAlpha | kNoFog);
        }
    }
    expect_matches(b.frame, small_geometry(), 1, {}, 64 * 100);
    EXPECT_GE(rig.renderer.pipelines, 65u) << "a pipeline per factor pair, one opaque";
}

TEST_F(RenderVkRenderer, CullingModes) {
    // A clockwise and a counter-clockwise triangle (on screen) per culling
    // mode; mode 2 culls the front (counter-clockwise) faces, mode 3 the
    // back ones.
    FrameBuilder b;
    for (u32 mode = 0; mode < 4; ++mode) {
        const f32 x = 4.0f + 40.0f * mode;
        b.strip(0, {{x, 4, 2, 0, 0, kRed, 0}, {x, 56, 2, 0, 0, kRed, 0}, {x + 32, 4, 2, 0, 0, kRed, 0}}, 0,
                kOpaqueUntextured | isp_cull(mode), kNoFog);
        b.strip(0, {{x, 64, 2, 0, 0, kGreen, 0}, {x + 32, 64, 2, 0, 0, kGreen, 0}, {x, 116, 2, 0, 0, kGreen, 0}}, 0,
                kOpaqueUntextured | isp_cull(mode), kNoFog);
    }
    expect_matches(b.frame, small_geometry());
    EXPECT_EQ(pixel(2 * 40 + 10, 20), 0xFF000000u) << "counter-clockwise culled in mode 2";
    EXPECT_EQ(pixel(2 * 40 + 10, 75), rgba_of(kGreen));
    EXPECT_EQ(pixel(3 * 40 + 10, 20), rgba_of(kRed));
    EXPECT_EQ(pixel(3 * 40 + 10, 75), 0xFF000000u) << "clockwise culled in mode 3";
}

// Modifier volumes over a scene of polygons that may be shaded (left half)
// and ones that may not (right half).
class RenderVkModifierVolumes : public RenderVkRenderer {
protected:
    FrameBuilder scene() {
        FrameBuilder b;
        b.quad(0, 0, 0, 80, 120, 2.0f, {kGrey, kGrey, kGrey, kGrey}, kPcwShadow, kOpaqueUntextured, kNoFog);
        b.quad(0, 80, 0, 160, 120, 2.0f, {kWhite, kWhite, kWhite, kWhite}, 0, kOpaqueUntextured, kNoFog);
        // A translucent polygon after the volumes is never shaded.
        const u32 half = argb(0x80, 0, 0, 255);
        b.quad(2, 60, 100, 100, 118, 3.0f, {half, half, half, half}, 0, isp_depth(kGreaterEqual),
               tsp_blend(4, 5) | kTspUseAlpha | kNoFog);
        return b;
    }
    FrameGeometry geometry() {
        FrameGeometry g = small_geometry();
        g.shadow = 0x80 / 256.0f;
        return g;
    }
    static constexpr u32 kShadedGrey = 0x404040u;  // red, green, blue: alpha changes too
    static constexpr u32 kGreyRgb = 0x808080u;
};

TEST_F(RenderVkModifierVolumes, InclusionVolumeShadesMarkedPolygonsInside) {
    FrameBuilder b = scene();
    b.volume_box(20, 20, 140, 80, 10.0f, 0.5f, 1, 10, 6);
    expect_matches(b.frame, geometry());
    EXPECT_EQ(rgb(40, 50), kShadedGrey);
    EXPECT_EQ(rgb(40, 100), kGreyRgb) << "outside the volume";
    EXPECT_EQ(rgb(120, 50), 0xFFFFFFu) << "not marked for shading";
    EXPECT_EQ(rig.renderer.modifier_triangles, 12u);

    // A volume entirely behind the scene encloses nothing.
    FrameBuilder behind = scene();
    behind.volume_box(20, 20, 140, 80, 1.5f, 0.5f, 1, 10, 6);
    expect_matches(behind.frame, geometry());
    EXPECT_EQ(rgb(40, 50), kGreyRgb);

    // The translucent modifier-volume list is not drawn; ORVIK_NO_MODVOL
    // switches them off.
    for (ModifierTriangle& t : b.frame.modifiers) t.translucent = 1;
    expect_matches(b.frame, geometry());
    EXPECT_EQ(rgb(40, 50), kGreyRgb);
    for (ModifierTriangle& t : b.frame.modifiers) t.translucent = 0;
    setenv("ORVIK_NO_MODVOL", "", 1);
    RefSwitches s;
    s.no_modvol = true;
    expect_matches(b.frame, geometry(), 1, s);
    EXPECT_EQ(rgb(40, 50), kGreyRgb);
    EXPECT_EQ(rig.renderer.modifier_triangles, 0u);
    unsetenv("ORVIK_NO_MODVOL");
}

TEST_F(RenderVkModifierVolumes, TwoInclusionVolumesAndAnExclusion) {
    FrameBuilder b = scene();
    b.volume_box(5, 5, 45, 60, 10.0f, 0.5f, 1, 10, 6);
    b.volume_box(30, 40, 70, 110, 10.0f, 0.5f, 1, 20, 6);
    // The exclusion comes last: it takes its own inside out of the union.
    b.volume_box(10, 30, 60, 70, 10.0f, 0.5f, 2, 30, 6);
    expect_matches(b.frame, geometry());
    EXPECT_EQ(rgb(20, 15), kShadedGrey) << "first volume only";
    EXPECT_EQ(rgb(50, 90), kShadedGrey) << "second volume only";
    EXPECT_EQ(rgb(35, 50), kGreyRgb) << "inside both and the exclusion";
    EXPECT_EQ(rgb(78, 20), kGreyRgb) << "in no volume";
}

TEST_F(RenderVkModifierVolumes, ExclusionVolumeAlone) {
    // As the passes are built, an exclusion volume can only clear what
    // earlier inclusion volumes set: alone it shades nothing, neither
    // inside nor outside.
    FrameBuilder b = scene();
    b.volume_box(20, 20, 140, 80, 10.0f, 0.5f, 2, 10, 6);
    expect_matches(b.frame, geometry());
    EXPECT_EQ(rgb(40, 50), kGreyRgb);
    EXPECT_EQ(rgb(40, 100), kGreyRgb);
    EXPECT_EQ(rig.renderer.modifier_triangles, 12u);
}

TEST_F(RenderVkRenderer, PushConstantsAndSetsRecordedOnlyWhenTheyChange) {
    constexpr u32 kTex = 0x1000;
    write_checkerboard(rig.vram, kTex);
    write_checkerboard(rig.vram, kTex + 0x200);
    FrameBuilder b;
    for (u32 i = 0; i < 16; ++i) {
        const f32 x = 10.0f * i;
        b.quad(0, x, 0, x + 10, 60, 2.0f, {kWhite, kWhite, kWhite, kWhite}, kPcwTexture, isp_depth(kGreaterEqual),
               tsp_shading(1) | kNoFog | tsp_size(8, 8), linear_tcw(2, i < 8 ? kTex : kTex + 0x200));
    }
    rig.draw(b.frame, small_geometry());
    EXPECT_EQ(rig.renderer.draws, 16u);
    EXPECT_EQ(rig.renderer.textured, 16u);
    EXPECT_EQ(rig.renderer.set_binds, 2u) << "one set per texture";
    EXPECT_EQ(rig.renderer.pushes, 1u) << "the same constants for every strip";
    EXPECT_EQ(rig.renderer.pipelines, 1u);
}

}  // namespace
}  // namespace orvik::render::vk::test

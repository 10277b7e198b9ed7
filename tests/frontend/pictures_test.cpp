// Pictures to look at: an interface-like scene drawn by the software
// renderer and the same composited over a game picture, written as PNGs
// into the build folder (tests/frontend/pictures). The test checks what can
// be checked by numbers: translucent quads show no seam on their diagonal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "render/png/png.h"
#include "tests/frontend/soft_fixture.h"

namespace brisandle::frontend {
namespace {

using namespace test;

std::filesystem::path picture_dir() {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "tests" / "frontend" / "pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

// A glyph-like atlas: 8 soft rings and discs of 16 x 16 texels with
// anti-aliased edges, white, premultiplied.
std::vector<u32> atlas(int& w, int& h) {
    w = 128;
    h = 16;
    std::vector<u32> px(size_t(w) * h);
    for (int g = 0; g < 8; ++g) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const float dx = float(x) + 0.5f - 8, dy = float(y) + 0.5f - 8;
                const float r = std::sqrt(dx * dx + dy * dy);
                float cover = std::clamp(7.0f - r, 0.0f, 1.0f);
                if (g % 2) cover *= std::clamp(r - 3.0f - float(g) * 0.3f, 0.0f, 1.0f);
                const u32 a = u32(cover * 255 + 0.5f);
                px[size_t(y) * w + g * 16 + x] = pack(a, a, a, a);
            }
        }
    }
    return px;
}

u32 checker(int x, int y) { return ((x / 8 + y / 8) % 2) ? pack(200, 200, 200, 255) : pack(90, 90, 90, 255); }

Rml::TextureHandle make_texture(SoftRenderer& r, const std::vector<u32>& texels, int w, int h) {
    std::vector<Rml::byte> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    return r.GenerateTexture(bytes, {w, h});
}

TEST(FrontendSoftPictures, AnInterfaceSceneAndItsComposite) {
    constexpr int kW = 320, kH = 200;
    SoftRenderer r;
    r.begin(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) r.pixels[size_t(y) * kW + x] = checker(x, y);

    // A translucent image: every pixel of the quad is blended once, so its
    // diagonal shows no seam.
    const std::vector<u32> tint(8 * 8, pack(100, 50, 0, 160));
    const Rml::TextureHandle image = make_texture(r, tint, 8, 8);
    draw(r, quad(16, 16, 112, 112), image);
    for (int y = 16; y < 112; ++y)
        for (int x = 16; x < 112; ++x)
            ASSERT_EQ(r.pixels[size_t(y) * kW + x], over(pack(100, 50, 0, 160), checker(x, y))) << x << ", " << y;

    // A translucent panel, a gradient bar, glyph quads in a clipped row, a
    // rotated textured quad.
    draw(r, quad(128, 16, 304, 184, rgba(10, 20, 40, 200)));
    Quad bar = quad(140, 28, 292, 44, rgba(0, 80, 160, 255));
    bar.vertices[1].colour = bar.vertices[2].colour = rgba(160, 40, 0, 255);
    draw(r, bar);
    int aw, ah;
    const Rml::TextureHandle glyphs = make_texture(r, atlas(aw, ah), aw, ah);
    r.SetScissorRegion(Rml::Rectanglei::FromCorners({140, 56}, {292, 176}));
    r.EnableScissorRegion(true);
    for (int line = 0; line < 8; ++line) {
        for (int i = 0; i < 12; ++i) {
            const int g = (i + line) % 8;
            Quad q = quad(0, 0, 16, 16, line % 2 ? rgba(255, 220, 120, 255) : rgba(128, 128, 128, 128));
            for (int k = 0; k < 4; ++k) {
                Rml::Vertex& v = q.vertices[size_t(k)];
                v.tex_coord.x = (float(g) + v.tex_coord.x) / 8.0f;
            }
            draw(r, q, glyphs, {140.0f + float(i) * 14.0f + float(line) * 3.0f, 58.0f + float(line) * 15.0f});
        }
    }
    r.EnableScissorRegion(false);
    Quad spun = quad(-28, -28, 28, 28);
    for (Rml::Vertex& v : spun.vertices) {
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        v.position = {v.position.x * c - v.position.y * s, v.position.x * s + v.position.y * c};
        v.colour = rgba(200, 200, 200, 200);
    }
    const std::vector<u32> art = [] {
        std::vector<u32> px(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px[size_t(y) * 16 + x] = ((x ^ y) & 4) ? pack(255, 0, 0, 255) : pack(0, 0, 255, 255);
        return px;
    }();
    const Rml::TextureHandle art_texture = make_texture(r, art, 16, 16);
    draw(r, spun, art_texture, {64, 150});
    r.ReleaseTexture(art_texture);
    r.ReleaseTexture(glyphs);
    r.ReleaseTexture(image);

    const std::filesystem::path dir = picture_dir();
    ASSERT_TRUE(orvik::render::png::write_file(dir / "scene.png", r.pixels.data(), kW, kH));

    // The scene's right half composited over a game picture, reaching past
    // its right and bottom edges.
    constexpr u32 kGw = 400, kGh = 240;
    std::vector<u32> game(size_t(kGw) * kGh);
    for (u32 y = 0; y < kGh; ++y)
        for (u32 x = 0; x < kGw; ++x) game[size_t(y) * kGw + x] = pack(x * 255 / kGw, y * 255 / kGh, 128, 255);
    std::vector<u32> overlay(size_t(kW) * kH, 0);
    // Only the panel and what is on it: a transparent overlay around it.
    SoftRenderer o;
    o.begin(kW, kH);
    draw(o, quad(128, 16, 304, 184, rgba(10, 20, 40, 200)));
    draw(o, bar);
    composite(game.data(), kGw, kGh, o.pixels.data(), kW, kH, 200, 80);
    EXPECT_EQ(game[size_t(239) * kGw + 399] >> 24, 255u);
    ASSERT_TRUE(orvik::render::png::write_file(dir / "composite.png", game.data(), kGw, kGh));
}

}  // namespace
}  // namespace brisandle::frontend

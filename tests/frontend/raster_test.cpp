// Triangles as the render interface draws them: coverage rules, shading,
// texturing, the scissor, composite, and values no layout should produce.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "port/frontend/soft_kernels.h"
#include "tests/frontend/soft_fixture.h"

namespace brisandle::frontend {
namespace {

using namespace test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

size_t nonzero(const std::vector<u32>& px) {
    size_t n = 0;
    for (u32 p : px) n += p != 0;
    return n;
}

Rml::TextureHandle make_texture(SoftRenderer& r, const std::vector<u32>& texels, int w, int h) {
    std::vector<Rml::byte> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    return r.GenerateTexture(bytes, {w, h});
}

// How a triangle is drawn: its path and what it needs.
enum class Path { flat, shaded, textured };

const char* name(Path p) { return p == Path::flat ? "flat" : p == Path::shaded ? "shaded" : "textured"; }

// Draws triangles that each add 1 to the red channel of what they cover,
// on whichever path: colour (1, 0, 0, 1) over a pixel whose red is n < 128
// gives n + 1. The shaded form varies green between 0 and 1; the textured
// one multiplies a white texel by the colour.
class Counter {
public:
    Counter(SoftRenderer& r, Path path) : r_(r), path_(path) {
        if (path == Path::textured) white_ = make_texture(r, {0xFFFFFFFFu}, 1, 1);
    }
    ~Counter() { r_.ReleaseTexture(white_); }

    void triangle(float x0, float y0, float x1, float y1, float x2, float y2, Rml::Vector2f translation = {0, 0}) {
        const Rml::ColourbPremultiplied c = rgba(1, 0, 0, 1);
        const Rml::ColourbPremultiplied other = path_ == Path::shaded ? rgba(1, 1, 0, 1) : c;
        r_.triangle(vertex(x0, y0, c), vertex(x1, y1, other), vertex(x2, y2, c), translation,
                    reinterpret_cast<const SoftRenderer::Texture*>(white_));
    }

private:
    SoftRenderer& r_;
    Path path_;
    Rml::TextureHandle white_ = 0;
};

constexpr Path kPaths[] = {Path::flat, Path::shaded, Path::textured};

TEST(FrontendSoftRaster, DegenerateTrianglesDrawNothing) {
    struct Case {
        const char* what;
        float x[3], y[3];
    };
    const Case cases[] = {
        {"three points on a line", {0, 4, 8}, {0, 4, 8}},
        {"a repeated corner", {1, 1, 9}, {1, 1, 9}},
        {"doubled area 1e-8", {0, 1e-4f, 0}, {0, 0, 1e-4f}},
        {"points a grid step apart on a line", {2, 10, 18}, {2, 2 + 1 / 256.0f, 2 + 2 / 256.0f}},
    };
    SoftRenderer r;
    for (Path path : kPaths) {
        for (const Case& c : cases) {
            r.begin(16, 16);
            Counter(r, path).triangle(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2]);
            EXPECT_EQ(nonzero(r.pixels), 0u) << c.what << ", " << name(path);
        }
    }
}

TEST(FrontendSoftRaster, TrianglesSharingAnEdgeDrawItsPixelsOnce) {
    // Centres on the shared edge belong to one triangle on every path, so a
    // translucent quad has no seam (a textured one is every glyph and image).
    SoftRenderer r;
    for (Path path : kPaths) {
        SCOPED_TRACE(name(path));
        // The 4 x 4 square at the origin, split along its diagonal, which
        // runs through four pixel centres; both windings.
        r.begin(6, 6);
        {
            Counter c(r, path);
            c.triangle(0, 0, 4, 0, 4, 4);
            c.triangle(0, 0, 0, 4, 4, 4);
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(channel(r.pixels[y * 6 + x], 0), x < 4 && y < 4 ? 1u : 0u) << x << ", " << y;

        // A fan of 16 triangles around a vertex on a pixel centre, and a
        // mesh of jittered grid points (some on centres) over the whole
        // buffer: every pixel drawn exactly once.
        r.begin(64, 64);
        {
            Counter c(r, path);
            const float cx = 20.5f, cy = 20.5f;
            for (int i = 0; i < 16; ++i) {
                const float a0 = float(i) * 0.3926991f, a1 = float(i + 1) * 0.3926991f;
                // Outer points on the grid, each shared by neighbours.
                auto gx = [](float v) { return std::round(v * 256.0f) / 256.0f; };
                c.triangle(cx, cy, gx(cx + 12 * std::cos(a0)), gx(cy + 12 * std::sin(a0)),
                           gx(cx + 12 * std::cos(a1)), gx(cy + 12 * std::sin(a1)));
            }
        }
        EXPECT_EQ(channel(r.pixels[20 * 64 + 20], 0), 1u) << "the fan's centre";
        for (u32 p : r.pixels) ASSERT_LE(channel(p, 0), 1u);

        r.begin(64, 64);
        {
            Counter c(r, path);
            std::mt19937 rng(7);
            constexpr int kN = 9;  // grid points per side, 8 cells of 8 pixels
            float gx[kN][kN], gy[kN][kN];
            for (int j = 0; j < kN; ++j) {
                for (int i = 0; i < kN; ++i) {
                    gx[j][i] = float(i * 8);
                    gy[j][i] = float(j * 8);
                    // Moved by less than a quarter of a cell, so every cell
                    // stays convex and its two triangles do not overlap.
                    if (i > 0 && i < kN - 1 && j > 0 && j < kN - 1) {
                        const bool centre = rng() % 3 == 0;
                        gx[j][i] += centre ? float(int(rng() % 2)) - 0.5f : float(int(rng() % 897) - 448) / 256.0f;
                        gy[j][i] += centre ? float(int(rng() % 2)) - 0.5f : float(int(rng() % 897) - 448) / 256.0f;
                    }
                }
            }
            for (int j = 0; j + 1 < kN; ++j) {
                for (int i = 0; i + 1 < kN; ++i) {
                    c.triangle(gx[j][i], gy[j][i], gx[j][i + 1], gy[j][i + 1], gx[j + 1][i + 1], gy[j + 1][i + 1]);
                    c.triangle(gx[j][i], gy[j][i], gx[j + 1][i + 1], gy[j + 1][i + 1], gx[j + 1][i], gy[j + 1][i]);
                }
            }
        }
        for (size_t i = 0; i < r.pixels.size(); ++i)
            ASSERT_EQ(channel(r.pixels[i], 0), 1u) << "pixel " << i % 64 << ", " << i / 64;
    }
}

TEST(FrontendSoftRaster, FlatColoursAndTheirAlpha) {
    SoftRenderer r;
    r.begin(8, 8);
    // All four bytes zero: nothing is written, not even over colour.
    std::fill(r.pixels.begin(), r.pixels.end(), pack(10, 20, 30, 40));
    draw(r, quad(0, 0, 8, 8, rgba(0, 0, 0, 0)));
    for (u32 p : r.pixels) ASSERT_EQ(p, pack(10, 20, 30, 40));

    // Translucent over transparent black leaves exactly its colour.
    r.begin(8, 8);
    draw(r, quad(2, 2, 6, 6, rgba(60, 10, 90, 100)));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(r.pixels[y * 8 + x], x >= 2 && x < 6 && y >= 2 && y < 6 ? pack(60, 10, 90, 100) : 0u);

    // Opaque overwrites; translucent blends over what is there.
    draw(r, quad(0, 0, 4, 4, rgba(255, 0, 0, 255)));
    EXPECT_EQ(r.pixels[3 * 8 + 3], pack(255, 0, 0, 255));
    draw(r, quad(0, 0, 4, 4, rgba(0, 0, 128, 128)));
    EXPECT_EQ(r.pixels[3 * 8 + 3], over(pack(0, 0, 128, 128), pack(255, 0, 0, 255)));
}

TEST(FrontendSoftRaster, ShadedColoursInterpolate) {
    // Left edge black, right edge opaque white, over 256 pixels: pixel x
    // has about x + 0.5 in each channel.
    SoftRenderer r;
    r.begin(256, 2);
    Quad q = quad(0, 0, 256, 2, rgba(0, 0, 0, 255));
    q.vertices[1].colour = q.vertices[2].colour = rgba(255, 255, 255, 255);
    draw(r, q);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 256; ++x) {
            const u32 p = r.pixels[size_t(y) * 256 + x];
            const int want = int(std::floor((x + 0.5) * 255.0 / 256.0 + 0.5));
            EXPECT_NEAR(int(channel(p, 0)), want, 1) << x;
            EXPECT_EQ(channel(p, 0), channel(p, 2));
            EXPECT_EQ(channel(p, 3), 255u);
        }
    }
}

TEST(FrontendSoftRaster, TextureCoordinatesClampToTheEdgeTexels) {
    SoftRenderer r;
    const std::vector<u32> texels = {pack(255, 0, 0, 255), pack(0, 255, 0, 255), pack(0, 0, 255, 255),
                                     pack(255, 255, 255, 255)};
    const Rml::TextureHandle t = make_texture(r, texels, 4, 1);
    struct Case {
        float u, v;
        u32 want;
    };
    const Case cases[] = {
        {1.0f, 0.0f, texels[3]},  {1.0f, 1.0f, texels[3]}, {-0.5f, 0.0f, texels[0]},  {-1e30f, 0.5f, texels[0]},
        {0.49f, 0.5f, texels[1]}, {0.5f, 0.5f, texels[2]}, {1e30f, 1e30f, texels[3]}, {kNaN, kNaN, texels[0]},
    };
    for (const Case& c : cases) {
        r.begin(4, 4);
        Quad q = quad(0, 0, 4, 4);
        for (Rml::Vertex& v : q.vertices) v.tex_coord = {c.u, c.v};
        draw(r, q, t);
        for (u32 p : r.pixels) ASSERT_EQ(p, c.want) << "u " << c.u << " v " << c.v;
    }
    // Infinite coordinates interpolate to infinity or, where a weight is 0,
    // to NaN: some texel of the texture either way.
    for (const float u : {kInf, -kInf}) {
        r.begin(4, 4);
        Quad q = quad(0, 0, 4, 4);
        for (Rml::Vertex& v : q.vertices) v.tex_coord = {u, -u};
        draw(r, q, t);
        for (u32 p : r.pixels) ASSERT_NE(std::find(texels.begin(), texels.end(), p), texels.end()) << u;
    }
    // A texture of no area is ignored: the colour alone.
    const Rml::TextureHandle empty = r.GenerateTexture({}, {0, 3});
    r.begin(4, 4);
    draw(r, quad(0, 0, 4, 4, rgba(10, 20, 30, 40)), empty);
    for (u32 p : r.pixels) ASSERT_EQ(p, pack(10, 20, 30, 40));
    r.ReleaseTexture(empty);
    r.ReleaseTexture(t);
}

TEST(FrontendSoftRaster, TheScissorLimitsLaterTriangles) {
    struct Case {
        const char* what;
        bool enabled;
        Rml::Rectanglei rect;
        int x0, y0, x1, y1;  // the pixels expected drawn
    };
    const Case cases[] = {
        {"outside the buffer", true, Rml::Rectanglei::FromCorners({20, 20}, {30, 30}), 0, 0, 0, 0},
        {"left of and above it", true, Rml::Rectanglei::FromCorners({-30, -30}, {-1, -1}), 0, 0, 0, 0},
        {"disabled", false, Rml::Rectanglei::FromCorners({2, 2}, {3, 3}), 0, 0, 10, 10},
        {"inside", true, Rml::Rectanglei::FromCorners({2, 3}, {7, 9}), 2, 3, 7, 9},
        {"reaching past every edge", true, Rml::Rectanglei::FromCorners({-5, 4}, {50, 50}), 0, 4, 10, 10},
        {"empty", true, Rml::Rectanglei::FromCorners({5, 5}, {5, 9}), 0, 0, 0, 0},
        {"inverted", true, Rml::Rectanglei::FromCorners({7, 7}, {2, 2}), 0, 0, 0, 0},
    };
    for (Path path : kPaths) {
        for (const Case& c : cases) {
            SoftRenderer r;
            r.begin(10, 10);
            r.SetScissorRegion(c.rect);
            r.EnableScissorRegion(c.enabled);
            {
                Counter k(r, path);
                k.triangle(-1, -1, 11, -1, 11, 11);
                k.triangle(-1, -1, 11, 11, -1, 11);
            }
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    ASSERT_EQ(channel(r.pixels[y * 10 + x], 0), x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1)
                        << c.what << ", " << name(path) << " at " << x << ", " << y;
        }
    }
}

TEST(FrontendSoftRaster, ValuesNoLayoutProducesAreSafe) {
    // Not finite, or beyond any screen by far: dropped, never converted.
    struct Case {
        const char* what;
        float x, y;
        Rml::Vector2f translation;
    };
    const Case dropped[] = {
        {"NaN x", kNaN, 1, {0, 0}},
        {"infinite y", 1, kInf, {0, 0}},
        {"minus infinity", -kInf, 1, {0, 0}},
        {"1e30", 1e30f, 1, {0, 0}},
        {"beyond the limit", 2.0f * SoftRenderer::kMaxCoordinate, 1, {0, 0}},
        {"a NaN translation", 1, 1, {kNaN, 0}},
        {"a translation to infinity", 1, 1, {0, -kInf}},
        {"a sum past float", 3e38f, 1, {3e38f, 0}},
    };
    for (Path path : kPaths) {
        for (const Case& c : dropped) {
            SoftRenderer r;
            r.begin(16, 16);
            Counter(r, path).triangle(c.x, c.y, 16, 0, 0, 16, c.translation);
            EXPECT_EQ(nonzero(r.pixels), 0u) << c.what << ", " << name(path);
        }
        // Huge but within the limit: exact arithmetic still covers the buffer
        // exactly once with two triangles meeting on its diagonal.
        SoftRenderer r;
        r.begin(16, 16);
        {
            Counter k(r, path);
            const float m = SoftRenderer::kMaxCoordinate;
            k.triangle(-m, -m, m, -m, m, m);
            k.triangle(-m, -m, m, m, -m, m);
        }
        for (u32 p : r.pixels) ASSERT_EQ(channel(p, 0), 1u) << name(path);
    }
    // Shaded colours far outside 0..255 where a vertex lies far away clamp.
    SoftRenderer r;
    r.begin(4, 4);
    r.triangle(vertex(0, 0, rgba(255, 0, 0, 255)), vertex(1e9f, 0, rgba(0, 255, 0, 255)),
               vertex(0, 4, rgba(0, 0, 255, 255)), {0, 0}, nullptr);
    EXPECT_GT(nonzero(r.pixels), 0u);
}

TEST(FrontendSoftRaster, RenderGeometryDrawsWholeGroupsOfThree) {
    SoftRenderer r;
    const std::vector<Rml::Vertex> v = {vertex(0, 0, rgba(1, 0, 0, 1)), vertex(4, 0, rgba(1, 0, 0, 1)),
                                        vertex(4, 4, rgba(1, 0, 0, 1)), vertex(0, 4, rgba(1, 0, 0, 1))};
    // Before the first begin: nothing, and no buffer.
    const std::vector<int> square = {0, 1, 2, 0, 2, 3};
    Rml::CompiledGeometryHandle g = r.CompileGeometry(v, square);
    r.RenderGeometry(g, {0, 0}, 0);
    EXPECT_TRUE(r.pixels.empty());
    r.ReleaseGeometry(g);
    r.ReleaseGeometry(0);
    r.ReleaseTexture(0);

    struct Case {
        const char* what;
        std::vector<int> indices;
        Rml::Vector2f translation;
        int x0, y0;
        int count;  // pixels drawn, each once
    };
    const std::vector<Case> cases = {
        {"two triangles", square, {0, 0}, 0, 0, 16},
        {"a trailing pair ignored", {0, 1, 2, 0, 2, 3, 0, 1}, {0, 0}, 0, 0, 16},
        {"moved", square, {3, 2}, 3, 2, 16},
        {"moved half off the buffer", square, {-2, 0}, -2, 0, 8},
        {"an index past the vertices skips its triangle", {0, 1, 2, 0, 2, 4}, {0, 0}, 0, 0, 10},
        {"a negative index too", {0, 1, -1, 0, 2, 3}, {0, 0}, 0, 0, 6},
        {"no whole group", {0, 1}, {0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        r.begin(8, 8);
        g = r.CompileGeometry(v, c.indices);
        r.RenderGeometry(g, c.translation, 0);
        r.RenderGeometry(0, c.translation, 0);  // a zero handle draws nothing
        r.ReleaseGeometry(g);
        int drawn = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const u32 n = channel(r.pixels[y * 8 + x], 0);
                ASSERT_LE(n, 1u) << c.what;
                if (n) {
                    ++drawn;
                    EXPECT_TRUE(x >= c.x0 && x < c.x0 + 4 && y >= c.y0 && y < c.y0 + 4) << c.what;
                }
            }
        }
        EXPECT_EQ(drawn, c.count) << c.what;
    }
    // begin clears and resizes; a zero size draws nothing.
    r.begin(3, 2);
    EXPECT_EQ(r.pixels, std::vector<u32>(6, 0));
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    r.begin(0, 0);
    g = r.CompileGeometry(v, square);
    r.RenderGeometry(g, {0, 0}, 0);
    r.ReleaseGeometry(g);
    EXPECT_TRUE(r.pixels.empty());
}

TEST(FrontendSoftRaster, EveryCpuPathDrawsTheSamePicture) {
    // Random shaded and textured triangles, translucent and opaque, some
    // with far vertices or odd texture coordinates: the same pixels from
    // every set of loops.
    const auto sets = soft::available_kernels();
    std::mt19937 rng(3);
    std::vector<u32> texels(37 * 23);
    for (u32& t : texels) t = random_premultiplied(rng);
    std::uniform_real_distribution<float> pos(-20, 140), uv(-0.2f, 1.2f);
    struct Tri {
        Rml::Vertex v[3];
        bool textured;
    };
    std::vector<Tri> tris;
    for (int i = 0; i < 400; ++i) {
        Tri t;
        for (Rml::Vertex& v : t.v) {
            const u32 c = random_premultiplied(rng);
            v = vertex(pos(rng), pos(rng), rgba(channel(c, 0), channel(c, 1), channel(c, 2), channel(c, 3)), uv(rng),
                       uv(rng));
        }
        if (i % 50 == 0) t.v[1].position.x = 1e7f;
        t.textured = i % 3 != 0;
        tris.push_back(t);
    }
    std::vector<u32> first;
    for (const soft::Kernels* k : sets) {
        SoftRenderer r;
        r.set_kernels(*k);
        const Rml::TextureHandle tex = make_texture(r, texels, 37, 23);
        r.begin(123, 117);
        for (const Tri& t : tris)
            r.triangle(t.v[0], t.v[1], t.v[2], {0.25f, -0.5f},
                       t.textured ? reinterpret_cast<const SoftRenderer::Texture*>(tex) : nullptr);
        r.ReleaseTexture(tex);
        if (first.empty()) {
            first = r.pixels;
            EXPECT_GT(nonzero(first), first.size() / 2);
        } else {
            EXPECT_EQ(r.pixels, first) << k->name << " differs from " << sets[0]->name;
        }
    }
}

TEST(FrontendSoftRaster, CompositeIsClippedAtTheDestinationEdges) {
    // A guard of known pixels after the destination catches any write past it.
    constexpr u32 kW = 8, kH = 6, kGuard = 64;
    const u32 canary = 0x12345678u;
    std::vector<u32> src(5 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = pack(u32(i), 0, 0, 255);
    struct Case {
        const char* what;
        u32 x, y;
        u32 cols, rows;  // drawn
    };
    const Case cases[] = {
        {"inside", 1, 1, 5, 4},
        {"past the right and bottom edges", 5, 4, 3, 2},
        {"on the last pixel", 7, 5, 1, 1},
        {"at the right edge", 8, 0, 0, 0},
        {"below the bottom edge", 0, 9, 0, 0},
        {"far beyond", 0xFFFFFFF0u, 0xFFFFFFF0u, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<u32> dst(kW * kH + kGuard, canary);
        std::fill(dst.begin(), dst.begin() + kW * kH, pack(1, 2, 3, 0));
        composite(dst.data(), kW, kH, src.data(), 5, 4, c.x, c.y);
        for (u32 y = 0; y < kH; ++y) {
            for (u32 x = 0; x < kW; ++x) {
                const bool in = x >= c.x && x < c.x + c.cols && y >= c.y && y < c.y + c.rows;
                const u32 want = in ? src[(y - c.y) * 5 + (x - c.x)] : pack(1, 2, 3, 0);
                ASSERT_EQ(dst[y * kW + x], want) << c.what << " at " << x << ", " << y;
            }
        }
        for (u32 i = kW * kH; i < dst.size(); ++i) ASSERT_EQ(dst[i], canary) << c.what;
    }

    // A transparent source keeps the colours and makes them opaque; a
    // translucent one blends.
    std::vector<u32> dst(4, pack(50, 60, 70, 80));
    const std::vector<u32> clear(4, 0);
    composite(dst.data(), 2, 2, clear.data(), 2, 2, 0, 0);
    EXPECT_EQ(dst, std::vector<u32>(4, pack(50, 60, 70, 255)));
    const u32 half = pack(64, 0, 128, 128);
    const std::vector<u32> translucent(4, half);
    composite(dst.data(), 2, 2, translucent.data(), 2, 2, 0, 0);
    EXPECT_EQ(dst[0], over(half, pack(50, 60, 70, 255)));
}

}  // namespace
}  // namespace brisandle::frontend

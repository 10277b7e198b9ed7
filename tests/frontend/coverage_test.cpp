// Which pixels a triangle covers, compared with a GPU's answer: lavapipe
// draws the same triangles, vertices on the 1/256-pixel grid it snaps to,
// and every pixel must agree, through the span fill and the per-pixel path.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "port/frontend/soft_renderer.h"
#include "tests/frontend/gpu_coverage.h"
#include "tests/support/gpu_test.h"

namespace brisandle::frontend {
namespace {

using test::GpuTriangle;

// Tiles of 32 x 32 pixels, each triangle alone in one, with room around for
// vertices that reach past the tile: its scissor cuts them off, as the
// software renderer's buffer edge does.
constexpr int kTile = 32;
constexpr int kPitch = 48;
constexpr int kMargin = 8;
constexpr int kImage = 1024;
constexpr int kTilesPerRow = (kImage - kMargin) / kPitch;

struct LocalTriangle {
    float x[3];
    float y[3];
};

// Coordinates in [-8, 40) pixels on the grid, drawn so that many lie on
// pixel centres, on half and quarter pixels, or share an x or a y with
// another vertex (edges through centres, horizontal and vertical edges).
std::vector<LocalTriangle> make_triangles(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> units(-8 * 256, 40 * 256 - 1);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> small(-3 * 256, 3 * 256);
    std::vector<LocalTriangle> out;
    while (int(out.size()) < count) {
        const int k = kind(rng);
        int ux[3], uy[3];
        for (int i = 0; i < 3; ++i) {
            ux[i] = units(rng);
            uy[i] = units(rng);
            if (k == 1) {  // on pixel centres and corners
                ux[i] = ux[i] / 128 * 128;
                uy[i] = uy[i] / 128 * 128;
            } else if (k == 2) {  // on quarter pixels
                ux[i] = ux[i] / 64 * 64;
                uy[i] = uy[i] / 64 * 64;
            }
        }
        if (k == 3) {  // right angle with axis-aligned edges through centres
            ux[0] = ux[0] / 128 * 128;
            uy[0] = uy[0] / 128 * 128;
            ux[1] = ux[0];
            uy[2] = uy[0];
        } else if (k == 4) {  // a sliver
            ux[2] = ux[0] + small(rng);
            uy[2] = uy[1] + small(rng);
        } else if (k == 5) {  // small, near one centre
            for (int i = 1; i < 3; ++i) {
                ux[i] = ux[0] + small(rng) / 2;
                uy[i] = uy[0] + small(rng) / 2;
            }
        }
        const long long d = (long long)(ux[1] - ux[0]) * (uy[2] - uy[0]) - (long long)(ux[2] - ux[0]) * (uy[1] - uy[0]);
        if (d == 0) continue;
        LocalTriangle t;
        for (int i = 0; i < 3; ++i) {
            t.x[i] = float(ux[i]) / 256.0f;
            t.y[i] = float(uy[i]) / 256.0f;
        }
        out.push_back(t);
    }
    return out;
}

Rml::Vertex vertex(float x, float y, Rml::ColourbPremultiplied c) {
    Rml::Vertex v;
    v.position = {x, y};
    v.colour = c;
    v.tex_coord = {0.5f, 0.5f};
    return v;
}

std::string describe(const LocalTriangle& t) {
    std::ostringstream s;
    s.precision(10);
    for (int i = 0; i < 3; ++i) s << "(" << t.x[i] << ", " << t.y[i] << ") ";
    return s.str();
}

TEST(FrontendSoftCoverage, EveryPixelAsTheGpuCoversIt) {
    test::GpuCoverage gpu;
    ASSERT_TRUE(gpu.create(kImage, kImage)) << gpu.error;
    // The grid the triangles are on is the GPU's own.
    ASSERT_EQ(gpu.subpixel_bits(), 8u);

    std::mt19937 rng(46);
    const int per_image = kTilesPerRow * kTilesPerRow;
    SoftRenderer renderer;
    const Rml::TextureHandle white = [&] {
        const Rml::byte px[4] = {255, 255, 255, 255};
        return renderer.GenerateTexture({px, 4}, {1, 1});
    }();
    const auto* white_texture = reinterpret_cast<const SoftRenderer::Texture*>(white);
    int covered = 0, compared = 0;
    for (int round = 0; round < 4; ++round) {
        const std::vector<LocalTriangle> local = make_triangles(rng, per_image);
        std::vector<GpuTriangle> placed;
        for (int i = 0; i < per_image; ++i) {
            const int ox = kMargin + (i % kTilesPerRow) * kPitch;
            const int oy = kMargin + (i / kTilesPerRow) * kPitch;
            GpuTriangle g;
            for (int v = 0; v < 3; ++v) {
                g.x[v] = local[i].x[v] + float(ox);
                g.y[v] = local[i].y[v] + float(oy);
            }
            g.scissor[0] = ox;
            g.scissor[1] = oy;
            g.scissor[2] = ox + kTile;
            g.scissor[3] = oy + kTile;
            placed.push_back(g);
        }
        std::vector<u32> image;
        ASSERT_TRUE(gpu.draw(placed, image)) << gpu.error;

        for (int i = 0; i < per_image; ++i) {
            const int ox = kMargin + (i % kTilesPerRow) * kPitch;
            const int oy = kMargin + (i / kTilesPerRow) * kPitch;
            const LocalTriangle& t = local[i];
            // The span fill (one opaque colour), then the per-pixel path
            // (shaded colours, textured): the same coverage.
            for (int path = 0; path < 2; ++path) {
                renderer.begin(kTile, kTile);
                const Rml::ColourbPremultiplied c0{255, 255, 255, 255};
                const Rml::ColourbPremultiplied c1 = path ? Rml::ColourbPremultiplied{254, 255, 255, 255} : c0;
                renderer.triangle(vertex(t.x[0], t.y[0], c0), vertex(t.x[1], t.y[1], c1), vertex(t.x[2], t.y[2], c0),
                                  {0, 0}, path ? white_texture : nullptr);
                for (int y = 0; y < kTile; ++y) {
                    for (int x = 0; x < kTile; ++x) {
                        const bool ours = renderer.pixels[size_t(y) * kTile + x] != 0;
                        const bool theirs = image[size_t(oy + y) * kImage + ox + x] != 0;
                        ++compared;
                        covered += theirs;
                        ASSERT_EQ(ours, theirs) << "pixel (" << x << ", " << y << ") of " << describe(t)
                                                << (path ? "per pixel" : "span fill");
                    }
                }
            }
        }
    }
    // The triangles are mostly small: a fair share of pixels is covered.
    EXPECT_GT(covered, compared / 20);
    renderer.ReleaseTexture(white);
}

}  // namespace
}  // namespace brisandle::frontend

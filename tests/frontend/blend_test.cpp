// Blending, compositing and premultiplying, through every set of loops this
// CPU runs: against pixman's premultiplied OVER on random pixels, and
// against the arithmetic as written for every channel value.

#include <gtest/gtest.h>
#include <pixman.h>

#include "port/frontend/soft_kernels.h"
#include "tests/frontend/soft_fixture.h"

namespace brisandle::frontend {
namespace {

using namespace test;

// pixman's "over" of src onto dst, both width x height, in place.
void pixman_over(const std::vector<u32>& src, std::vector<u32>& dst, int width, int height) {
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, const_cast<u32*>(src.data()),
                                                 width * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, dst.data(), width * 4);
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, width, height);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// pixman's "over" of one colour onto n pixels.
void pixman_over_solid(u32 colour, u32* dst, int n) {
    pixman_color_t c;
    c.red = uint16_t(channel(colour, 0) * 257);
    c.green = uint16_t(channel(colour, 1) * 257);
    c.blue = uint16_t(channel(colour, 2) * 257);
    c.alpha = uint16_t(channel(colour, 3) * 257);
    pixman_image_t* s = pixman_image_create_solid_fill(&c);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8b8g8r8, n, 1, dst, n * 4);
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, n, 1);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

TEST(FrontendSoftBlend, MatchesPixmanOverOnRandomPremultipliedPixels) {
    std::mt19937 rng(1);
    constexpr int kW = 173, kH = 61;  // rows that end between vector widths
    for (const soft::Kernels* k : soft::available_kernels()) {
        SCOPED_TRACE(k->name);
        const std::vector<u32> src = random_pixels(rng, kW * kH);
        const std::vector<u32> dst = random_pixels(rng, kW * kH);

        // composite: "over" in red, green and blue, alpha made opaque.
        std::vector<u32> expected = dst;
        pixman_over(src, expected, kW, kH);
        std::vector<u32> got = dst;
        for (int y = 0; y < kH; ++y) k->composite_row(&got[size_t(y) * kW], &src[size_t(y) * kW], kW);
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], expected[i] | 0xFF000000u) << "pixel " << i << " src " << std::hex << src[i] << " dst "
                                                         << dst[i];
        }

        // The span fill's blend of one colour, runs of every length up to 40.
        got = dst;
        expected = dst;
        size_t at = 0;
        for (int n = 0; at + size_t(n) <= dst.size(); n = (n + 1) % 41) {
            const u32 colour = random_premultiplied(rng);
            k->blend_span(&got[at], size_t(n), colour);
            if (n) pixman_over_solid(colour, &expected[at], n);
            at += size_t(n);
        }
        ASSERT_EQ(got, expected);

        // The per-pixel path: a texture drawn one texel per pixel over the
        // buffer, vertex colours white.
        SoftRenderer r;
        r.set_kernels(*k);
        r.begin(kW, kH);
        r.pixels = dst;
        std::vector<Rml::byte> bytes(src.size() * 4);
        std::memcpy(bytes.data(), src.data(), bytes.size());
        const Rml::TextureHandle t = r.GenerateTexture(bytes, {kW, kH});
        draw(r, quad(0, 0, kW, kH), t);
        r.ReleaseTexture(t);
        expected = dst;
        pixman_over(src, expected, kW, kH);
        ASSERT_EQ(r.pixels, expected);
    }

    // The free function, with the loops this CPU gets.
    const std::vector<u32> src = random_pixels(rng, 64 * 64);
    std::vector<u32> dst = random_pixels(rng, 64 * 64);
    std::vector<u32> expected = dst;
    pixman_over(src, expected, 64, 64);
    composite(dst.data(), 64, 64, src.data(), 64, 64, 0, 0);
    for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], expected[i] | 0xFF000000u) << i;
}

TEST(FrontendSoftBlend, EveryChannelValueAsWritten) {
    // Every source channel against every alpha (channels above alpha too,
    // which clamp at 255), over every destination value.
    std::vector<u32> row(256);
    for (const soft::Kernels* k : soft::available_kernels()) {
        SCOPED_TRACE(k->name);
        for (u32 sa = 0; sa < 256; ++sa) {
            for (u32 s = 0; s < 256; ++s) {
                const u32 colour = pack(s, 255 - s, s ^ 0x5A, sa);
                for (u32 d = 0; d < 256; ++d) row[d] = pack(d, d ^ 0xA5, 255 - d, d);
                k->blend_span(row.data(), row.size(), colour);
                for (u32 d = 0; d < 256; ++d) {
                    const u32 want = over(colour, pack(d, d ^ 0xA5, 255 - d, d));
                    if (row[d] != want) {
                        FAIL() << std::hex << "colour " << colour << " over " << d << ": " << row[d] << " not "
                               << want;
                    }
                }
            }
        }

        // Premultiplying: (channel * alpha + 127) / 255, alpha kept.
        std::vector<u32> px;
        for (u32 a = 0; a < 256; ++a)
            for (u32 c = 0; c < 256; ++c) px.push_back(pack(c, 255 - c, c ^ 0x3C, a));
        std::vector<u32> got = px;
        k->premultiply(got.data(), got.size());
        for (size_t i = 0; i < px.size(); ++i) {
            const u32 a = px[i] >> 24;
            u32 want = a << 24;
            for (int ch = 0; ch < 3; ++ch) want |= ((channel(px[i], ch) * a + 127) / 255) << (8 * ch);
            ASSERT_EQ(got[i], want) << std::hex << px[i];
        }
    }
}

TEST(FrontendSoftBlend, TexelTimesColourAsWritten) {
    // Row v draws the texel values 0..255 across, times the vertex colour
    // (v, 255 - v, v ^ 0x5A, v): every pair of a texel value and a colour
    // channel value appears.
    std::vector<u32> texels(256 * 256);
    for (u32 v = 0; v < 256; ++v)
        for (u32 u = 0; u < 256; ++u) texels[v * 256 + u] = pack(u, u, u, u);
    std::vector<Rml::byte> bytes(texels.size() * 4);
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    for (const soft::Kernels* k : soft::available_kernels()) {
        SCOPED_TRACE(k->name);
        SoftRenderer r;
        r.set_kernels(*k);
        const Rml::TextureHandle t = r.GenerateTexture(bytes, {256, 256});
        r.begin(256, 256);
        for (u32 v = 0; v < 256; ++v) {
            const Rml::ColourbPremultiplied c = rgba(v, 255 - v, v ^ 0x5A, v);
            Quad q = quad(0, float(v), 256, float(v + 1), c);
            for (Rml::Vertex& vx : q.vertices) vx.tex_coord.y = (float(v) + 0.5f) / 256.0f;
            draw(r, q, t);
        }
        r.ReleaseTexture(t);
        for (u32 v = 0; v < 256; ++v) {
            const u32 c = pack(v, 255 - v, v ^ 0x5A, v);
            for (u32 u = 0; u < 256; ++u) {
                u32 want = 0;
                for (int ch = 0; ch < 4; ++ch) want |= ((u * channel(c, ch) + 127) / 255) << (8 * ch);
                // Drawn over transparent black: the product itself.
                ASSERT_EQ(r.pixels[v * 256 + u], want) << "texel " << u << " colour " << std::hex << c;
            }
        }
    }
}

}  // namespace
}  // namespace brisandle::frontend

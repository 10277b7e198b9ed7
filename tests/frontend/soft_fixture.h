#pragma once
// Small helpers of the software renderer's tests: vertices, quads, random
// premultiplied pixels, and channel access.

#include <cstring>
#include <random>
#include <vector>

#include "port/frontend/soft_renderer.h"

namespace brisandle::frontend::test {

inline Rml::ColourbPremultiplied rgba(u32 r, u32 g, u32 b, u32 a) {
    return {Rml::byte(r), Rml::byte(g), Rml::byte(b), Rml::byte(a)};
}

inline u32 pack(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

inline u32 channel(u32 p, int i) { return (p >> (8 * i)) & 0xFF; }

inline Rml::Vertex vertex(float x, float y, Rml::ColourbPremultiplied c = {255, 255, 255, 255}, float u = 0,
                          float v = 0) {
    Rml::Vertex out;
    out.position = {x, y};
    out.colour = c;
    out.tex_coord = {u, v};
    return out;
}

// An axis-aligned quad as two triangles split along the diagonal from its
// top-left to its bottom-right corner, texture coordinates 0..1 across it.
struct Quad {
    std::vector<Rml::Vertex> vertices;
    std::vector<int> indices{0, 1, 2, 0, 2, 3};
};

inline Quad quad(float x0, float y0, float x1, float y1, Rml::ColourbPremultiplied c = {255, 255, 255, 255}) {
    Quad q;
    q.vertices = {vertex(x0, y0, c, 0, 0), vertex(x1, y0, c, 1, 0), vertex(x1, y1, c, 1, 1), vertex(x0, y1, c, 0, 1)};
    return q;
}

// Draws the quad through the render interface as the engine would.
inline void draw(SoftRenderer& r, const Quad& q, Rml::TextureHandle texture = 0, Rml::Vector2f at = {0, 0}) {
    const Rml::CompiledGeometryHandle g = r.CompileGeometry(q.vertices, q.indices);
    r.RenderGeometry(g, at, texture);
    r.ReleaseGeometry(g);
}

// A premultiplied pixel; alpha 0 and 255 come often, as in real art.
inline u32 random_premultiplied(std::mt19937& rng) {
    const u32 kind = rng() % 8;
    const u32 a = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
    u32 p = a << 24;
    for (int i = 0; i < 3; ++i) p |= (a ? rng() % (a + 1) : 0) << (8 * i);
    return p;
}

inline std::vector<u32> random_pixels(std::mt19937& rng, size_t n) {
    std::vector<u32> out(n);
    for (u32& p : out) p = random_premultiplied(rng);
    return out;
}

// Premultiplied "over", one channel at a time, as written down.
inline u32 over(u32 s, u32 d) {
    const u32 sa = s >> 24;
    u32 out = 0;
    for (int i = 0; i < 4; ++i) {
        const u32 v = channel(s, i) + (channel(d, i) * (255 - sa) + 127) / 255;
        out |= (v < 255 ? v : 255) << (8 * i);
    }
    return out;
}

}  // namespace brisandle::frontend::test

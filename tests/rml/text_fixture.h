#pragma once
// Fonts from the system's font folders, a render interface that records what
// it is given (and can paint it into pixels), and hb-shape as the reference
// for shaped widths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rml/detail.h"
#include "rml/rml.h"
#include "rml/text.h"
#include "rml_fixture.h"

namespace rml_test {

inline const std::string kInterDir = "/usr/share/fonts/opentype/inter/";
inline const std::string kInterRegular = kInterDir + "Inter-Regular.otf";
inline const std::string kInterSemiBold = kInterDir + "Inter-SemiBold.otf";
inline const std::string kInterBold = kInterDir + "Inter-Bold.otf";
inline const std::string kInterItalic = kInterDir + "Inter-Italic.otf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Keeps every texture and geometry it makes, counts the live ones, and lists
// the draws of the current frame.
class RecordingRender : public Rml::RenderInterface {
public:
    struct Texture {
        int width = 0, height = 0;
        std::vector<Rml::byte> bytes;
    };
    struct Geometry {
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
    };
    struct Draw {
        Rml::CompiledGeometryHandle geometry;
        Rml::Vector2f translation;
        Rml::TextureHandle texture;
    };

    std::map<Rml::TextureHandle, Texture> textures;
    std::map<Rml::CompiledGeometryHandle, Geometry> geometries;
    std::vector<Draw> draws;
    long textures_generated = 0;
    long geometries_compiled = 0;

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> i) override {
        geometries[++next_] = Geometry{{v.begin(), v.end()}, {i.begin(), i.end()}};
        ++geometries_compiled;
        return next_;
    }
    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override {
        EXPECT_TRUE(geometries.count(g)) << "drawing released geometry";
        EXPECT_TRUE(tex == 0 || textures.count(tex)) << "drawing with a released texture";
        draws.push_back(Draw{g, t, tex});
    }
    void ReleaseGeometry(Rml::CompiledGeometryHandle g) override {
        EXPECT_EQ(geometries.erase(g), 1u) << "geometry released twice";
    }
    Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> bytes, Rml::Vector2i size) override {
        EXPECT_EQ(bytes.size(), size_t(size.x) * size_t(size.y) * 4);
        textures[++next_] = Texture{size.x, size.y, {bytes.begin(), bytes.end()}};
        ++textures_generated;
        return next_;
    }
    void ReleaseTexture(Rml::TextureHandle t) override { EXPECT_EQ(textures.erase(t), 1u) << "texture released twice"; }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(Rml::Rectanglei) override {}

    // Paints the recorded draws over pixels (RGBA bytes in a u32, premultiplied),
    // nearest texel, source over: enough for axis-aligned glyph quads.
    void paint(std::vector<uint32_t>& pixels, int width, int height) const {
        for (const Draw& d : draws) {
            const Geometry& g = geometries.at(d.geometry);
            const Texture* tex = d.texture ? &textures.at(d.texture) : nullptr;
            for (size_t k = 0; k + 2 < g.indices.size(); k += 3) {
                const Rml::Vertex& a = g.vertices[size_t(g.indices[k])];
                const Rml::Vertex& c = g.vertices[size_t(g.indices[k + 2])];
                const Rml::Vertex& b = g.vertices[size_t(g.indices[k + 1])];
                triangle(pixels, width, height, a, b, c, d.translation, tex);
            }
        }
    }

private:
    static void triangle(std::vector<uint32_t>& px, int w, int h, const Rml::Vertex& a, const Rml::Vertex& b,
                         const Rml::Vertex& c, Rml::Vector2f t, const Texture* tex) {
        const float ax = a.position.x + t.x, ay = a.position.y + t.y;
        const float bx = b.position.x + t.x, by = b.position.y + t.y;
        const float cx = c.position.x + t.x, cy = c.position.y + t.y;
        const float area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
        if (std::fabs(area) < 1e-6f) return;
        const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx}))));
        const int x1 = std::min(w, int(std::ceil(std::max({ax, bx, cx}))));
        const int y0 = std::max(0, int(std::floor(std::min({ay, by, cy}))));
        const int y1 = std::min(h, int(std::ceil(std::max({ay, by, cy}))));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float px_ = float(x) + 0.5f, py_ = float(y) + 0.5f;
                const float wa = ((bx - px_) * (cy - py_) - (cx - px_) * (by - py_)) / area;
                const float wb = ((cx - px_) * (ay - py_) - (ax - px_) * (cy - py_)) / area;
                const float wc = 1 - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                uint32_t src[4] = {a.colour.red, a.colour.green, a.colour.blue, a.colour.alpha};
                if (tex) {
                    const float u = wa * a.tex_coord.x + wb * b.tex_coord.x + wc * c.tex_coord.x;
                    const float v = wa * a.tex_coord.y + wb * b.tex_coord.y + wc * c.tex_coord.y;
                    const int tx = std::clamp(int(u * float(tex->width)), 0, tex->width - 1);
                    const int ty = std::clamp(int(v * float(tex->height)), 0, tex->height - 1);
                    const Rml::byte* texel = &tex->bytes[(size_t(ty) * size_t(tex->width) + size_t(tx)) * 4];
                    for (int k = 0; k < 4; ++k) src[k] = (texel[k] * src[k] + 127) / 255;
                }
                uint32_t& dst = px[size_t(y) * size_t(w) + size_t(x)];
                uint32_t out = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t dv = (dst >> (8 * k)) & 0xFF;
                    out |= std::min(255u, src[k] + (dv * (255 - src[3]) + 127) / 255) << (8 * k);
                }
                dst = out;
            }
        }
    }

    Rml::TextureHandle next_ = 0;
};

// hb-shape's advances of text in font units: glyph index and advance per
// glyph. The font's default features, its own font functions.
struct HbGlyph {
    unsigned glyph;
    unsigned cluster;
    int advance;
};
inline std::vector<HbGlyph> hb_shape(const std::string& font, const std::string& text) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const std::string path = std::string(bin ? bin : "/tmp") + "/hb_text." + std::to_string(::getpid()) + ".txt";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const std::string command = "hb-shape --no-glyph-names --utf8-clusters --font-funcs=ot --language=en "
                                "--text-file='" + path + "' '" + font + "'";
    std::vector<HbGlyph> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) s.append(buf, n);
    pclose(pipe);
    std::remove(path.c_str());
    // [g=c+a|g=c@dx,dy+a|...]
    for (size_t i = s.find('['); i != std::string::npos && i + 1 < s.size();) {
        HbGlyph g{};
        const char* p = s.c_str() + i + 1;
        char* end = nullptr;
        g.glyph = unsigned(std::strtoul(p, &end, 10));
        if (*end != '=') break;
        g.cluster = unsigned(std::strtoul(end + 1, &end, 10));
        if (*end == '@') {
            std::strtol(end + 1, &end, 10);
            std::strtol(end + 1, &end, 10);
        }
        if (*end != '+') break;
        g.advance = int(std::strtol(end + 1, &end, 10));
        out.push_back(g);
        i = size_t(end - s.c_str());
        if (*end != '|') break;
    }
    return out;
}

// The font's units per em, read from its head table (an sfnt file: the
// table directory after a 12-byte header, 16 bytes per table).
inline int units_per_em(const std::string& font) {
    FILE* f = std::fopen(font.c_str(), "rb");
    if (!f) return 0;
    std::vector<unsigned char> d(4 << 20);
    d.resize(std::fread(d.data(), 1, d.size(), f));
    std::fclose(f);
    auto u16 = [&](size_t at) { return at + 2 <= d.size() ? unsigned(d[at] << 8 | d[at + 1]) : 0u; };
    auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
    for (unsigned t = 0, n = u16(4); t < n; ++t) {
        const size_t entry = 12 + 16 * size_t(t);
        if (std::memcmp(&d[entry], "head", 4) == 0) return int(u16(u32(entry + 8) + 18));
    }
    return 0;
}

// Width in pixels at size px of hb-shape's shaping of text.
inline double hb_width(const std::string& font, const std::string& text, double px) {
    long units = 0;
    for (const HbGlyph& g : hb_shape(font, text)) units += g.advance;
    return double(units) * px / units_per_em(font);
}

// An engine started with the system's font files and a recording renderer.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        ASSERT_TRUE(Rml::Initialise());
    }
    void TearDown() override {
        Rml::Shutdown();
        EXPECT_TRUE(render.textures.empty()) << "textures left after Shutdown";
        EXPECT_TRUE(render.geometries.empty()) << "geometry left after Shutdown";
    }

    // The faces the front end loads: Inter at three weights, upright, no
    // fallback, face 0.
    void load_inter() {
        using Rml::Style::FontStyle;
        using Rml::Style::FontWeight;
        ASSERT_TRUE(Rml::LoadFontFace(kInterRegular, "Inter", FontStyle::Normal, FontWeight(400), false, 0));
        ASSERT_TRUE(Rml::LoadFontFace(kInterSemiBold, "Inter", FontStyle::Normal, FontWeight(600), false, 0));
        ASSERT_TRUE(Rml::LoadFontFace(kInterBold, "Inter", FontStyle::Normal, FontWeight(700), false, 0));
    }
    void load_fallback() {
        ASSERT_TRUE(Rml::LoadFontFace(kDejaVuSans, "DejaVu Sans", Rml::Style::FontStyle::Normal,
                                      Rml::Style::FontWeight::Auto, true));
    }
    static Rml::Detail::FontHandle inter(float size, int weight = 400) {
        return Rml::Detail::get_font("Inter", Rml::Style::FontStyle::Normal, weight, size);
    }

    RecordingSystem system;
    RecordingRender render;
};

}  // namespace rml_test

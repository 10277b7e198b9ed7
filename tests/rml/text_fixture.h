#pragma once
// Fonts from the system's font folders, the software renderer with a record
// of what it is given, and hb-shape as the reference for shaped widths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "port/frontend/soft_renderer.h"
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

// The software renderer, with a record of what it is given: every live
// texture and geometry (copies, to look into), counts of what was made, and
// the draws of the current frame, which paint replays into pixels.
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
        const Rml::CompiledGeometryHandle h = soft_.CompileGeometry(v, i);
        geometries[h] = Geometry{{v.begin(), v.end()}, {i.begin(), i.end()}};
        ++geometries_compiled;
        return h;
    }
    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override {
        EXPECT_TRUE(geometries.count(g)) << "drawing released geometry";
        EXPECT_TRUE(tex == 0 || textures.count(tex)) << "drawing with a released texture";
        draws.push_back(Draw{g, t, tex});
    }
    void ReleaseGeometry(Rml::CompiledGeometryHandle g) override {
        EXPECT_EQ(geometries.erase(g), 1u) << "geometry released twice";
        soft_.ReleaseGeometry(g);
    }
    Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> bytes, Rml::Vector2i size) override {
        EXPECT_EQ(bytes.size(), size_t(size.x) * size_t(size.y) * 4);
        const Rml::TextureHandle h = soft_.GenerateTexture(bytes, size);
        textures[h] = Texture{size.x, size.y, {bytes.begin(), bytes.end()}};
        ++textures_generated;
        return h;
    }
    void ReleaseTexture(Rml::TextureHandle t) override {
        EXPECT_EQ(textures.erase(t), 1u) << "texture released twice";
        soft_.ReleaseTexture(t);
    }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(Rml::Rectanglei) override {}

    // Draws the frame's draws over pixels (width x height interface pixels)
    // with the software renderer.
    void paint(std::vector<uint32_t>& pixels, int width, int height) {
        soft_.begin(uint32_t(width), uint32_t(height));
        soft_.pixels = pixels;
        for (const Draw& d : draws) soft_.RenderGeometry(d.geometry, d.translation, d.texture);
        pixels = soft_.pixels;
    }

private:
    brisandle::frontend::SoftRenderer soft_;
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

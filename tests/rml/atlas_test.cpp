// Text geometry and the glyph atlas: colours and coordinates, textures made
// once and kept across frames, pages that grow, the atlas bounded over a long
// run of changing text, and a sheet of the pages' glyphs painted into a PNG.

#include <unistd.h>

#include <filesystem>
#include <random>

#include "render/png/png.h"
#include "rml/font_engine.h"
#include "rml/utf8.h"
#include "text_fixture.h"

namespace rml_test {
namespace {

using Rml::Detail::FontHandle;
using Rml::Detail::ShapedText;
using Rml::Detail::TextGeometry;

constexpr Rml::ColourbPremultiplied kWhite{255, 255, 255, 255};

// Paints what was drawn since the last clear of the draw list.
std::vector<uint32_t> painted(RecordingRender& render, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    render.paint(pixels, w, h);
    return pixels;
}

std::string utf8(uint32_t cp) {
    std::string s;
    Rml::Detail::append_utf8(s, char32_t(cp));
    return s;
}

using AtlasTest = TextTest;

TEST_F(AtlasTest, GlyphQuadsCarryTheColourAndLieOnTheirPage) {
    load_inter();
    ShapedText text(inter(15), "Graphics \u2713");
    TextGeometry geometry;
    const Rml::ColourbPremultiplied colour{40, 80, 120, 160};
    geometry.Add(text, {10, 30}, colour);
    geometry.Render(render, {5, 7});
    ASSERT_EQ(render.draws.size(), 1u);
    EXPECT_EQ(render.draws[0].translation, Rml::Vector2f(5, 7));
    const auto& g = render.geometries.at(render.draws[0].geometry);
    // One quad per visible glyph: eight letters and the check mark.
    EXPECT_EQ(g.vertices.size(), 9u * 4);
    EXPECT_EQ(g.indices.size(), 9u * 6);
    const auto& tex = render.textures.at(render.draws[0].texture);
    for (const auto& v : g.vertices) {
        EXPECT_EQ(v.colour, colour);
        EXPECT_GE(v.tex_coord.x, 0);
        EXPECT_LE(v.tex_coord.x, 1);
        EXPECT_GE(v.tex_coord.y, 0);
        EXPECT_LE(v.tex_coord.y, 1);
        // Whole pixels, and a texel per pixel.
        EXPECT_EQ(v.position.x, std::floor(v.position.x));
        EXPECT_EQ(v.position.y, std::floor(v.position.y));
    }
    for (size_t q = 0; q < g.vertices.size(); q += 4) {
        const auto& a = g.vertices[q];
        const auto& c = g.vertices[q + 2];
        EXPECT_NEAR((c.tex_coord.x - a.tex_coord.x) * float(tex.width), c.position.x - a.position.x, 1e-3);
        EXPECT_NEAR((c.tex_coord.y - a.tex_coord.y) * float(tex.height), c.position.y - a.position.y, 1e-3);
    }
    // The texture is premultiplied white: every texel has four equal bytes.
    for (size_t i = 0; i < tex.bytes.size(); i += 4) {
        ASSERT_EQ(tex.bytes[i], tex.bytes[i + 3]);
        ASSERT_EQ(tex.bytes[i + 1], tex.bytes[i + 3]);
    }
    // Text starts at its origin: the G's ink begins within a pixel or two of
    // x = 10, and sits on the baseline at y = 30.
    EXPECT_NEAR(g.vertices[0].position.x, 10, 2);
    EXPECT_NEAR(g.vertices[2].position.y, 30, 1.5);
}

TEST_F(AtlasTest, PiecesOfARunDrawWhereTheLineBreaksPutThem) {
    load_inter();
    FontHandle font = inter(15);
    const std::string s = "Load the game";
    ShapedText text(font, s);
    // The piece "game" drawn at the start of a second line looks like "game"
    // shaped alone.
    TextGeometry piece, alone;
    piece.Add(text, 9, 13, {4, 40}, kWhite);
    piece.Render(render, {});
    const auto a = painted(render, 80, 50);
    render.draws.clear();
    ShapedText game(font, "game");
    alone.Add(game, {4, 40}, kWhite);
    alone.Render(render, {});
    EXPECT_EQ(painted(render, 80, 50), a);
}

TEST_F(AtlasTest, TexturesAreMadeOnceAndKeptAcrossFrames) {
    load_inter();
    ShapedText text(inter(15), "Start game");
    TextGeometry geometry;
    geometry.Add(text, {0, 20}, kWhite);
    for (int frame = 0; frame < 5; ++frame) {
        Rml::Detail::begin_text_frame();
        render.draws.clear();
        geometry.Render(render, {});
        ASSERT_EQ(render.draws.size(), 1u);
    }
    EXPECT_EQ(render.textures_generated, 1);
    EXPECT_EQ(render.geometries_compiled, 1);
    // New glyphs on the page: it is made again and the old one released.
    ShapedText more(inter(15), "Quit");
    TextGeometry other;
    other.Add(more, {0, 40}, kWhite);
    Rml::Detail::begin_text_frame();
    geometry.Render(render, {});
    other.Render(render, {});
    EXPECT_EQ(render.textures_generated, 2);
    EXPECT_EQ(render.textures.size(), 1u);
    EXPECT_EQ(render.geometries_compiled, 2);
}

TEST_F(AtlasTest, APageGrowsAndTextOnItIsCompiledAgain) {
    load_inter();
    ShapedText first(inter(15), "Settings");
    TextGeometry geometry;
    geometry.Add(first, {2, 20}, kWhite);
    geometry.Render(render, {});
    const auto before = painted(render, 90, 30);
    const auto stats = Rml::Detail::atlas_stats();
    ASSERT_EQ(stats.pages, 1);
    ASSERT_EQ(stats.pixels, long(Rml::Detail::kFirstPageSize) * Rml::Detail::kFirstPageSize);

    // Large glyphs fill the first page past its size.
    std::string many;
    for (char c = 'A'; c <= 'Z'; ++c) many += c;
    for (char c = 'a'; c <= 'z'; ++c) many += c;
    ShapedText big(inter(70), many);
    TextGeometry filler;
    filler.Add(big, {0, 100}, kWhite);
    const auto grown = Rml::Detail::atlas_stats();
    EXPECT_EQ(grown.pages, 1);
    EXPECT_GT(grown.pixels, stats.pixels);
    EXPECT_NE(grown.epoch, stats.epoch);

    Rml::Detail::begin_text_frame();
    render.draws.clear();
    const long compiled = render.geometries_compiled;
    geometry.Render(render, {});
    EXPECT_EQ(render.geometries_compiled, compiled + 1);
    EXPECT_EQ(painted(render, 90, 30), before);
    EXPECT_EQ(render.textures.size(), 1u);
}

TEST_F(AtlasTest, StaysBoundedOverALongRunOfChangingText) {
    load_inter();
    load_fallback();
    // A label that stays on screen throughout, and one that changes every
    // frame: new characters of DejaVu Sans's wide repertoire at changing
    // sizes, as a long session of odd names and numbers would bring.
    ShapedText steady_text(inter(15), "Resolution scale 2\u00D7  \u2014  1280\u00D7960");
    TextGeometry steady;
    steady.Add(steady_text, {2, 20}, kWhite);
    steady.Render(render, {});
    const auto first_look = painted(render, 320, 30);

    std::mt19937 rng(47);
    long peak = 0;
    int peak_pages = 0;
    for (int frame = 0; frame < 500; ++frame) {
        Rml::Detail::begin_text_frame();
        const auto s = Rml::Detail::atlas_stats();
        peak = std::max(peak, s.pixels);
        peak_pages = std::max(peak_pages, s.pages);
        // Every texture the atlas made is still one it owns.
        ASSERT_EQ(long(render.textures.size()), s.textures);
        std::string label;
        for (int i = 0; i < 12; ++i) label += utf8(0x0370 + rng() % 0x1C0);  // Greek and Cyrillic
        ShapedText changing(Rml::Detail::get_font("Inter", Rml::Style::FontStyle::Normal, 400,
                                                  float(16 + (frame * 7) % 64)),
                            label);
        TextGeometry g;
        g.Add(changing, {0, 100}, kWhite);
        render.draws.clear();
        steady.Render(render, {});
        g.Render(render, {});
    }
    const auto end = Rml::Detail::atlas_stats();
    EXPECT_GT(end.compactions, 2);
    EXPECT_LE(peak, Rml::Detail::kBudgetPixels + long(Rml::Detail::kMaxPageSize) * Rml::Detail::kMaxPageSize);
    EXPECT_LE(peak_pages, Rml::Detail::kMaxPages);
    EXPECT_LT(end.glyphs, 20000);
    // The label on screen all along looks as it did.
    render.draws.clear();
    steady.Render(render, {});
    EXPECT_EQ(painted(render, 320, 30), first_look);
}

TEST_F(AtlasTest, AGlyphTooLargeForAPageIsLeftOutWithAWarning) {
    load_inter();
    ShapedText huge(inter(1500), "W");
    TextGeometry g;
    g.Add(huge, {0, 1500}, kWhite);
    g.Render(render, {});
    EXPECT_TRUE(render.draws.empty());
    EXPECT_TRUE(system.logged("too large to draw")) << join(system.log);
}

// The glyphs the pages show: letters, figures, punctuation and the marks, in
// the three weights, at the menus' sizes, then characters from the fallback
// face and a missing one, painted white on dark blue by the software
// renderer. Written to rml_text_glyphs.png in the build folder for a
// look.
TEST_F(AtlasTest, GlyphSheetPaintsEveryCharacter) {
    load_inter();
    load_fallback();
    const char* const lines[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "abcdefghijklmnopqrstuvwxyz 0123456789",
        ".,:;!?'\"()[]{}<>/\\|@#$%&*+-=_~^`",
        "\u2713 \u2717 \u25CF \u25B2 \u25BC \u00D7 \u2014 \u00B7 \u2026 [\u00A0]",
        "2\u00D7  \u2014  1280\u00D7960 \u00B7 Disc verified \u2713",
    };
    const int width = 820, height = 720;
    std::vector<uint32_t> pixels(size_t(width) * height, 0xFF402010u);
    std::vector<TextGeometry> geometries;
    float y = 0;
    struct Style {
        float size;
        int weight;
    };
    for (const Style& st : {Style{15, 400}, Style{15, 600}, Style{15, 700}, Style{22.5f, 400}, Style{36, 700}}) {
        FontHandle font = inter(st.size, st.weight);
        const auto& m = Rml::Detail::font_metrics(font);
        for (const char* line : lines) {
            y += std::round(m.line_height);
            ShapedText text(font, line);
            for (const auto& g : text.glyphs()) EXPECT_NE(g.glyph, 0u) << line;
            if (st.size > 30 && std::strlen(line) > 40) continue;
            geometries.emplace_back();
            geometries.back().Add(text, {8, std::round(y - m.descent)}, kWhite);
            // Every character but the spaces has a quad of its own.
            size_t inked = 0;
            for (const char* p = line; *p; ++p) inked += *p != ' ' && (*p & 0xC0) != 0x80;
            inked -= std::string(line).find("\u00A0") != std::string::npos;  // the no-break space
            render.draws.clear();
            geometries.back().Render(render, {});
            ASSERT_EQ(render.draws.size(), 1u);
            EXPECT_EQ(render.geometries.at(render.draws[0].geometry).vertices.size(), inked * 4) << line;
            render.paint(pixels, width, height);
        }
        y += 6;
    }
    // Last, arrows from the fallback face and a character no face has.
    FontHandle font = inter(22.5f);
    y += std::round(Rml::Detail::font_metrics(font).line_height);
    ShapedText fallback(font, "fallback \u21A7 \u21C0 \u21BC, missing \u242E");
    geometries.emplace_back();
    geometries.back().Add(fallback, {8, std::round(y)}, kWhite);
    render.draws.clear();
    geometries.back().Render(render, {});
    render.paint(pixels, width, height);
    ASSERT_LE(y, height);
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const auto out = std::filesystem::path(bin ? bin : "/tmp") / "rml_text_glyphs.png";
    ASSERT_TRUE(orvik::render::png::write_file(out, pixels.data(), width, height));
}

}  // namespace
}  // namespace rml_test

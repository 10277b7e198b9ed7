// Font faces, font choice, metrics, shaped widths against hb-shape, line
// breaking and fallback faces.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rml/font_engine.h"
#include "text_fixture.h"

namespace rml_test {
namespace {

using Rml::Detail::FontHandle;
using Rml::Detail::ShapedText;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

std::string source_of(FontHandle font) {
    return font ? Rml::Detail::font_engine()->faces[font->face]->source : "none";
}

std::filesystem::path scratch() {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    auto dir = std::filesystem::path(bin ? bin : "/tmp") / ("rml_text." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::string write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using LoadFontTest = TextTest;

TEST_F(LoadFontTest, FrontEndFacesLoad) {
    load_inter();
    ASSERT_TRUE(Rml::LoadFontFace(kDejaVuSans, "promptfont", FontStyle::Normal, FontWeight(400), false, 0));
    const auto& faces = Rml::Detail::font_engine()->faces;
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[1]->family, "Inter");
    EXPECT_EQ(faces[1]->weight, 600);
    EXPECT_EQ(faces[3]->family, "promptfont");
    EXPECT_TRUE(system.log.empty()) << join(system.log);
}

TEST_F(LoadFontTest, AutoWeightAndFamilyComeFromTheFile) {
    ASSERT_TRUE(Rml::LoadFontFace(kInterSemiBold, "", FontStyle::Normal));
    ASSERT_TRUE(Rml::LoadFontFace(kDejaVuSans, "", FontStyle::Normal));
    const auto& faces = Rml::Detail::font_engine()->faces;
    EXPECT_EQ(faces[0]->family, "Inter");
    EXPECT_EQ(faces[0]->weight, 600);
    EXPECT_EQ(faces[1]->family, "DejaVu Sans");
    EXPECT_EQ(faces[1]->weight, 400);
}

TEST_F(LoadFontTest, BadFilesAreRefusedWithTheirName) {
    const auto dir = scratch();
    const std::string inter = read(kInterRegular);
    struct Case {
        std::string path;
        int face;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "missing.otf").string(), 0, "the file cannot be opened"},
        {write(dir / "empty.otf", ""), 0, "the file is empty"},
        {write(dir / "text.otf", "this is not a font\n"), 0, "not a font file that can be read"},
        {write(dir / "cut.otf", inter.substr(0, 600)), 0, "not a font file that can be read"},
        {kInterRegular, 3, "the file holds 1 face, not face 3"},
        {kInterRegular, -1, "face -1 does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        system.log.clear();
        EXPECT_FALSE(Rml::LoadFontFace(c.path, "Inter", FontStyle::Normal, FontWeight::Auto, false, c.face));
        ASSERT_EQ(system.log.size(), 1u) << join(system.log);
        EXPECT_EQ(system.log[0], "cannot load font face " + c.path + ": " + c.message);
    }
    EXPECT_EQ(Rml::Detail::get_font("Inter", FontStyle::Normal, 400, 15), nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(LoadFontTest, RefusedBeforeInitialise) {
    Rml::Shutdown();
    Rml::SetSystemInterface(&system);
    EXPECT_FALSE(Rml::LoadFontFace(kInterRegular, "Inter", FontStyle::Normal));
    EXPECT_TRUE(system.logged("cannot load font face " + kInterRegular + ": the engine is not initialised"));
    Rml::SetRenderInterface(&render);
    ASSERT_TRUE(Rml::Initialise());
}

TEST_F(LoadFontTest, ShutdownForgetsFacesAndStartsAgain) {
    load_inter();
    FontHandle before = inter(15);
    ASSERT_NE(before, nullptr);
    ShapedText text(before, "Start");
    Rml::Shutdown();
    EXPECT_EQ(Rml::Detail::font_engine(), nullptr);
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    ASSERT_TRUE(Rml::Initialise());
    EXPECT_EQ(inter(15), nullptr);
    load_inter();
    // Text shaped before the restart draws nothing instead of reaching into
    // freed faces.
    Rml::Detail::TextGeometry geometry;
    geometry.Add(text, {0, 20}, {255, 255, 255, 255});
    geometry.Render(render, {});
    EXPECT_TRUE(render.draws.empty());
}

TEST_F(TextTest, FontChoiceByFamilyStyleAndWeight) {
    load_inter();
    ASSERT_TRUE(Rml::LoadFontFace(kInterItalic, "Inter", FontStyle::Italic, FontWeight(400)));
    load_fallback();
    struct Case {
        const char* family;
        FontStyle style;
        int weight;
        std::string face;
    };
    const Case cases[] = {
        {"Inter", FontStyle::Normal, 400, kInterRegular},
        {"inter", FontStyle::Normal, 400, kInterRegular},
        {" INTER ", FontStyle::Normal, 400, kInterRegular},
        {"Inter", FontStyle::Normal, 600, kInterSemiBold},
        {"Inter", FontStyle::Normal, 700, kInterBold},
        // The order CSS tries weights in: 500 falls to 400 before going up;
        // lighter ones go down first, heavier ones up first.
        {"Inter", FontStyle::Normal, 500, kInterRegular},
        {"Inter", FontStyle::Normal, 300, kInterRegular},
        {"Inter", FontStyle::Normal, 100, kInterRegular},
        {"Inter", FontStyle::Normal, 800, kInterBold},
        {"Inter", FontStyle::Normal, 900, kInterBold},
        {"Inter", FontStyle::Normal, 0, kInterRegular},
        // Style before weight.
        {"Inter", FontStyle::Italic, 400, kInterItalic},
        {"Inter", FontStyle::Italic, 700, kInterItalic},
        // A fallback face is a family of its own too.
        {"DejaVu Sans", FontStyle::Normal, 400, kDejaVuSans},
        {"DejaVu Sans", FontStyle::Italic, 700, kDejaVuSans},
        // No family, or one not loaded: the first face's family.
        {"", FontStyle::Normal, 700, kInterBold},
        {"Missing Sans", FontStyle::Normal, 400, kInterRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight));
        EXPECT_EQ(source_of(Rml::Detail::get_font(c.family, c.style, c.weight, 15)), c.face);
    }
    EXPECT_EQ(join(system.log), "font family 'Missing Sans' is not loaded; text in it uses 'inter'");
    // The same choice at the same size is the same font.
    EXPECT_EQ(inter(15), inter(15.0f));
    EXPECT_NE(inter(15), inter(16));

    Rml::ComputedValues values;
    values.font_family = "Inter";
    values.font_weight = 600;
    values.font_size = 13;
    FontHandle f = Rml::Detail::get_font(values);
    EXPECT_EQ(source_of(f), kInterSemiBold);
    EXPECT_FLOAT_EQ(Rml::Detail::font_metrics(f).size, 13);
}

TEST_F(TextTest, MetricsComeFromTheFontsHeader) {
    load_inter();
    load_fallback();
    // Inter's horizontal header: ascender 2728, descender -680, no line gap,
    // on 2816 units; DejaVu Sans: 1901, -483, 0 on 2048.
    const auto& m = Rml::Detail::font_metrics(inter(15));
    EXPECT_NEAR(m.ascent, 2728.0 * 15 / 2816, 1e-4);
    EXPECT_NEAR(m.descent, 680.0 * 15 / 2816, 1e-4);
    EXPECT_NEAR(m.line_height, 3408.0 * 15 / 2816, 1e-4);
    EXPECT_GT(m.x_height, 7.0f);
    EXPECT_LT(m.x_height, 9.0f);
    const auto& d = Rml::Detail::font_metrics(Rml::Detail::get_font("DejaVu Sans", FontStyle::Normal, 400, 20));
    EXPECT_NEAR(d.ascent, 1901.0 * 20 / 2048, 1e-4);
    EXPECT_NEAR(d.descent, 483.0 * 20 / 2048, 1e-4);
    // Half the leading above the ascent.
    EXPECT_NEAR(m.baseline(20), (20 - m.ascent - m.descent) / 2 + m.ascent, 1e-5);
    // Sizes that are no size give an empty font, not a fault.
    for (float size : {0.0f, -3.0f, std::nanf("")}) {
        FontHandle f = inter(size);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Rml::Detail::font_metrics(f).line_height, 0);
        EXPECT_EQ(Rml::Detail::string_width(f, "Start"), 0);
    }
    EXPECT_EQ(Rml::Detail::font_metrics(inter(1e9f)).size, Rml::Detail::kMaxFontSize);
}

// Samples from the pages: kerned capitals, the scale label's marks, a
// sentence, figures.
const char* const kSamples[] = {
    "AVATAR Toy Wave, LT-Type",
    "The quick brown fox jumps over the lazy dog",
    "Wrong release or revision",
    "2\u00D7  \u2014  1280\u00D7960",
    "Disc verified \u2713 \u00B7 refused \u2717 \u25CF \u25B2 \u25BC \u2026",
    "1,234.56 kB/s (60 fps) \u201Cquoted\u201D",
};

TEST_F(TextTest, AdvancesMatchHbShapeAtEverySize) {
    load_inter();
    for (const auto& [file, weight] : {std::pair{kInterRegular, 400}, {kInterSemiBold, 600}, {kInterBold, 700}}) {
        const int upem = units_per_em(file);
        ASSERT_EQ(upem, 2816);
        for (const char* sample : kSamples) {
            const std::vector<HbGlyph> ref = hb_shape(file, sample);
            ASSERT_FALSE(ref.empty()) << "hb-shape gave nothing for " << sample;
            for (float size : {11.0f, 13.0f, 15.0f, 22.5f, 40.0f}) {
                SCOPED_TRACE(file + " " + sample + " at " + std::to_string(size));
                ShapedText text(inter(size, weight), sample);
                ASSERT_EQ(text.glyphs().size(), ref.size());
                double total = 0;
                for (size_t i = 0; i < ref.size(); ++i) {
                    const double px = double(ref[i].advance) * size / upem;
                    EXPECT_EQ(text.glyphs()[i].glyph, ref[i].glyph) << i;
                    EXPECT_EQ(text.glyphs()[i].cluster, ref[i].cluster) << i;
                    EXPECT_NEAR(text.glyphs()[i].advance, px, 1e-4) << i;
                    total += px;
                }
                EXPECT_NEAR(text.width(), total, 2e-3);
            }
        }
    }
}

TEST_F(TextTest, KerningNarrowsWhatNominalAdvancesWouldGive) {
    load_inter();
    // A 40-character line at 15 px: the shaped width against the sum of the
    // glyphs' own advances (hb-shape with kerning off and no contextual
    // forms).
    const std::string line = "AVATAR Toy Wave: VALVE LT-Type, yaw/pitch";
    ASSERT_EQ(line.size(), 41u);
    const double kerned = hb_width(kInterRegular, line, 15);
    long units = 0;
    const std::string command = "hb-shape --no-glyph-names --language=en --features=-kern,-calt '" +
                                kInterRegular + "' '" + line + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[8192] = {};
    buf[std::fread(buf, 1, sizeof buf - 1, pipe)] = 0;
    pclose(pipe);
    for (const char* p = std::strchr(buf, '+'); p; p = std::strchr(p + 1, '+'))
        units += std::strtol(p + 1, nullptr, 10);
    const double plain = double(units) * 15 / 2816;
    const float ours = Rml::Detail::string_width(inter(15), line);
    EXPECT_NEAR(ours, kerned, 2e-3);
    EXPECT_LT(ours, plain - 4.0) << "kerning should take several pixels off";
}

TEST_F(TextTest, LineWidthsMatchHbShape) {
    load_inter();
    const std::string paragraph =
        "This port runs the title's own processor code, translated ahead of time, while the engine "
        "emulates the console's graphics and sound. You need your own disc: no game data is included, "
        "and the image is verified against the exact release before it starts.";
    for (float size : {13.0f, 15.0f, 22.5f}) {
        for (float max_width : {180.0f, 300.0f, 460.0f}) {
            SCOPED_TRACE(std::to_string(size) + " px in " + std::to_string(max_width));
            ShapedText text(inter(size), paragraph);
            const auto lines = text.break_lines(max_width);
            ASSERT_GT(lines.size(), 1u);
            std::string joined;
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto& l = lines[i];
                const std::string piece = paragraph.substr(l.begin, l.end - l.begin);
                joined += (i ? " " : "") + piece;
                EXPECT_LE(l.width, max_width);
                EXPECT_NEAR(l.width, hb_width(kInterRegular, piece, size), 0.01) << piece;
                // Greedy: the next word would not have fitted.
                if (i + 1 < lines.size()) {
                    const size_t next_end = paragraph.find(' ', lines[i + 1].begin);
                    const size_t stop = next_end == std::string::npos ? paragraph.size() : next_end;
                    const std::string longer = paragraph.substr(l.begin, stop - l.begin);
                    EXPECT_GT(hb_width(kInterRegular, longer, size), max_width) << longer;
                }
            }
            EXPECT_EQ(joined, paragraph);
        }
    }
}

TEST_F(TextTest, WrappingTable) {
    load_inter();
    FontHandle font = inter(15);
    // The width allowed is that of the "within" text; lines split at "|".
    struct Case {
        const char* text;
        const char* within;
        const char* lines;
    };
    const Case cases[] = {
        {"Load the game", "Load the game", "Load the game"},
        {"Load the game", "Load the gam", "Load the|game"},
        {"Load the game", "Lo", "Load|the|game"},
        // Spaces at a line's start go, spaces at its end hang.
        {"  Load   the game  ", "Load", "Load|the|game"},
        {"", "x", ""},
        {"   ", "x", ""},
        // No-break spaces hold their neighbours together and keep their width.
        {"disc\u00A0\u00A0e3b0c442 expected\u00A0\u00A0da39a3ee", "disc\u00A0\u00A0e3b0c442 expec",
         "disc\u00A0\u00A0e3b0c442|expected\u00A0\u00A0da39a3ee"},
        {"a\u00A0b\u00A0c\u00A0d", "a", "a\u00A0b\u00A0c\u00A0d"},
        // After a hyphen, but not before a figure, nor after a space.
        {"a well-known title", "a well-known", "a well-known|title"},
        {"a well-known title", "a well-kno", "a well-|known|title"},
        {"range 10-15 items", "range 10-1", "range|10-15|items"},
        {"from -5 to 5", "from -", "from|-5 to|5"},
        {"co\u2010op mode", "co\u2010o", "co\u2010|op|mode"},
        {"pre\u2013post", "pre\u2013p", "pre\u2013|post"},
        {"a--b", "a-", "a--|b"},
        // An em dash stands between spaces on the pages and breaks there.
        {"2\u00D7  \u2014  1280\u00D7960", "2\u00D7  \u2014  12", "2\u00D7  \u2014|1280\u00D7960"},
        // A word wider than the line stands alone.
        {"Supercalifragilistic word", "Super", "Supercalifragilistic|word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShapedText text(font, c.text);
        const float width = Rml::Detail::string_width(font, c.within);
        std::string lines;
        const auto broken = text.break_lines(width);
        for (size_t i = 0; i < broken.size(); ++i)
            lines += (i ? "|" : "") + std::string(c.text).substr(broken[i].begin, broken[i].end - broken[i].begin);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(TextTest, FittingOntoALineThatHoldsSomething) {
    load_inter();
    FontHandle font = inter(15);
    ShapedText text(font, "world peace");
    const float world = Rml::Detail::string_width(font, "world");
    const float space = Rml::Detail::string_width(font, " ");

    // Nothing fits: nothing is taken from a line with something on it...
    auto f = text.fit(0, world - 1, false);
    EXPECT_EQ(f.end, 0u);
    EXPECT_FALSE(f.complete);
    // ...while an empty line takes the word regardless.
    f = text.fit(0, world - 1, true);
    EXPECT_EQ(f.visible_end, 5u);
    EXPECT_EQ(f.end, 6u);
    EXPECT_NEAR(f.width, world, 1e-4);
    EXPECT_NEAR(f.trailing, space, 1e-4);
    // The rest from where that stopped.
    f = text.fit(f.end, 1000, false);
    EXPECT_EQ(f.begin, 6u);
    EXPECT_EQ(f.end, 11u);
    EXPECT_TRUE(f.complete);

    // A run that starts with a space can hang it on a full line.
    ShapedText spaced(font, " next");
    EXPECT_TRUE(spaced.can_break_before());
    f = spaced.fit(0, 0, false);
    EXPECT_EQ(f.end, 1u);
    EXPECT_EQ(f.width, 0);
    EXPECT_NEAR(f.trailing, space, 1e-4);

    EXPECT_TRUE(ShapedText(font, "well-").can_break_after());
    EXPECT_TRUE(ShapedText(font, "word ").can_break_after());
    EXPECT_FALSE(ShapedText(font, "word").can_break_after());
    EXPECT_FALSE(ShapedText(font, "word\u00A0").can_break_after());

    // Offsets inside a character count from its start.
    ShapedText marks(font, "\u2713\u2717");
    EXPECT_EQ(marks.width(0, 1), 0);
    EXPECT_NEAR(marks.width(0, 4), marks.width(0, 3), 1e-6);
    EXPECT_NEAR(marks.width(0, 3) + marks.width(3, 6), marks.width(), 1e-4);
}

TEST_F(TextTest, MissingCharactersComeFromTheFallbackFace) {
    load_inter();
    // U+21A7 is in DejaVu Sans, not in Inter; the combining acute after it
    // stays with its base. Shaped before the fallback face is there, and
    // again after (what was shaped before is not reused).
    const std::string text = "Press \u21A7\u0301 to select";
    EXPECT_EQ(ShapedText(inter(15), text).glyphs()[6].glyph, 0u);
    load_fallback();
    system.log.clear();
    const uint16_t dejavu = 3;
    ASSERT_EQ(Rml::Detail::font_engine()->faces[dejavu]->source, kDejaVuSans);
    ShapedText shaped(inter(15), text);
    const auto ref = hb_shape(kDejaVuSans, "\u21A7\u0301");
    ASSERT_FALSE(ref.empty());
    bool seen = false;
    for (const auto& g : shaped.glyphs()) {
        EXPECT_NE(g.glyph, 0u);
        const bool arrow = g.cluster >= 6 && g.cluster < 11;
        EXPECT_EQ(g.face, arrow ? dejavu : 0) << g.cluster;
        if (g.cluster == 6 && !seen) {
            EXPECT_EQ(g.glyph, ref[0].glyph);
            EXPECT_NEAR(g.advance, ref[0].advance * 15.0 / 2048, 1e-4);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    // The Inter runs around it are shaped as they would be alone.
    EXPECT_NEAR(shaped.width(0, 6), hb_width(kInterRegular, "Press ", 15), 2e-3);
    EXPECT_TRUE(system.log.empty()) << join(system.log);
}

TEST_F(TextTest, CharactersNoFaceHasAreTheMissingGlyphBox) {
    load_inter();
    // Without a fallback face U+21A7 is missing too; with one, U+242E still is.
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        if (fallback) load_fallback();
        system.log.clear();
        const std::string text = fallback ? "a\u242Eb" : "a\u21A7b";
        ShapedText shaped(inter(15), text);
        ASSERT_EQ(shaped.glyphs().size(), 3u);
        const auto& box = shaped.glyphs()[1];
        EXPECT_EQ(box.glyph, 0u);
        EXPECT_EQ(box.face, 0);
        // Inter's missing glyph is 2800 units wide.
        EXPECT_NEAR(box.advance, 2800 * 15.0 / 2816, 1e-4);
        EXPECT_EQ(join(system.log), std::string("no font face has U+") + (fallback ? "242E" : "21A7") +
                                        "; drawn as the missing glyph of " + kInterRegular);
        // It is drawn: a quad with ink, not skipped.
        Rml::Detail::TextGeometry geometry;
        geometry.Add(shaped, 1, 4, {0, 20}, {255, 255, 255, 255});
        render.draws.clear();
        geometry.Render(render, {});
        ASSERT_EQ(render.draws.size(), 1u);
        std::vector<uint32_t> pixels(40 * 30, 0);
        render.paint(pixels, 40, 30);
        long ink = 0;
        for (uint32_t p : pixels) ink += p >> 24;
        EXPECT_GT(ink, 255 * 20);
    }
    // Reported once per character.
    system.log.clear();
    ShapedText again(inter(15), "\u242E\u242E");
    EXPECT_TRUE(system.log.empty()) << join(system.log);
}

// A font whose missing glyph is empty (made here with fontTools: a square
// "A", a space, and an outline-less .notdef of no width).
const char* const kBlankNotdefFont = R"(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
a = TTGlyphPen(None)
a.moveTo((100, 0)); a.lineTo((100, 700)); a.lineTo((500, 700)); a.lineTo((500, 0)); a.closePath()
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "A", "space"])
fb.setupCharacterMap({0x41: "A", 0x20: "space"})
fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": a.glyph(), "space": TTGlyphPen(None).glyph()})
fb.setupHorizontalMetrics({".notdef": (0, 0), "A": (600, 100), "space": (250, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Blank", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
fb.setupPost()
fb.save(sys.argv[1])
)";

TEST_F(TextTest, AnEmptyMissingGlyphIsDrawnAsABox) {
    const auto dir = scratch();
    const std::string script = write(dir / "blank.py", kBlankNotdefFont);
    const std::string font_path = (dir / "blank.ttf").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + font_path + "'").c_str()), 0);
    ASSERT_TRUE(Rml::LoadFontFace(font_path, "Blank", FontStyle::Normal));
    FontHandle font = Rml::Detail::get_font("Blank", FontStyle::Normal, 400, 20);
    ShapedText text(font, "A\u242EA");
    ASSERT_EQ(text.glyphs().size(), 3u);
    EXPECT_EQ(text.glyphs()[1].glyph, 0u);
    // Room for the box, though the font gives its missing glyph none.
    EXPECT_NEAR(text.glyphs()[1].advance, 12, 1e-4);
    EXPECT_NEAR(text.width(), 12 + 2 * 12, 1e-3);
    Rml::Detail::TextGeometry geometry;
    geometry.Add(text, 1, 4, {0, 20}, {255, 255, 255, 255});
    geometry.Render(render, {});
    std::vector<uint32_t> pixels(20 * 24, 0);
    render.paint(pixels, 20, 24);
    // A hollow box: ink around, none in the middle.
    int ink_rows = 0;
    for (int y = 0; y < 24; ++y) {
        int ink = 0;
        for (int x = 0; x < 20; ++x) ink += (pixels[size_t(y) * 20 + x] >> 24) > 128;
        ink_rows += ink > 0;
    }
    EXPECT_GE(ink_rows, 12);
    EXPECT_EQ(pixels[size_t(12) * 20 + 6] >> 24, 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rml_test

// Text for 1,000 short labels, as a menu page holds them: shaped with
// HarfBuzz, broken into lines and turned into glyph quads, beside the same
// labels' glyph lookups alone (character to glyph, nominal advance, atlas
// slot), which is what text costs without shaping and breaking. Shaping is
// measured cold and from the engine's cache of shaped runs.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rml/font_engine.h"
#include "rml/rml.h"
#include "rml/text.h"

namespace {

// Times three levels of text work over the same 1,000 generated labels: shaping with line breaking
// and quad building, shaping alone, and bare per-character glyph lookups. One lazily built fixture
// registers stub system and render interfaces, loads a single face and fills the glyph atlas
// before any timing starts. The benchmarks share that fixture and the engine's global state, so
// each one that needs cold shaping empties the shape cache itself, inside the timed loop.
class QuietSystem : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

class NullRender final : public Rml::RenderInterface {
public:
    // The draw and release calls ignore handles, so one constant nonzero value can stand for every
    // compiled geometry.
    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override {
        return 1;
    }
    void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
    void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
    Rml::TextureHandle LoadTexture(Rml::Vector2i&, const Rml::String&) override { return 0; }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return 1; }
    void ReleaseTexture(Rml::TextureHandle) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(Rml::Rectanglei) override {}
};

const char* const kWords[] = {
    "Resolution", "scale", "Internal", "Frame", "rate", "Letterbox", "Crop", "Stretch", "Controller",
    "Keyboard", "Vibration", "Master", "volume", "Music", "Effects", "Texture", "pack", "Sharpen", "2D",
    "art", "Widescreen", "HUD", "editor", "Load", "state", "Save", "Start", "game", "Quit", "Settings",
    "Disc", "verified", "\u2713", "Player", "\u00D7", "\u2014", "Aspect", "16:9", "Auto", "60", "fps",
};

// The engine is given pointers to system and render, so both must outlive its use; setup() keeps
// them in a static object.
struct Setup {
    QuietSystem system;
    NullRender render;
    Rml::Detail::FontHandle font = nullptr;
    std::vector<std::string> labels;

    Setup() {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf", "Inter", Rml::Style::FontStyle::Normal,
                          Rml::Style::FontWeight(400), false, 0);
        font = Rml::Detail::get_font("Inter", Rml::Style::FontStyle::Normal, 400, 15);
        // There are 41 words, and both indices repeat with that period. Label 0 is "Resolution
        // Frame 0" and label 1 is "scale Vibration"; label 83 repeats label 1, because only
        // multiples of three carry a number.
        const size_t n = std::size(kWords);
        for (size_t i = 0; i < 1000; ++i) {
            std::string label = kWords[i % n];
            label += ' ';
            label += kWords[(i * 7 + 3) % n];
            if (i % 3 == 0) label += " " + std::to_string(i);
            labels.push_back(label);
        }
        // Warm the atlas: both benchmarks find their glyphs there.
        for (const auto& l : labels) {
            Rml::Detail::ShapedText t(font, l);
            Rml::Detail::TextGeometry g;
            g.Add(t, {0, 20}, {255, 255, 255, 255});
        }
    }
};

// Built on the first call, so engine start-up and atlas warming stay outside every timed loop.
Setup& setup() {
    static Setup s;
    return s;
}

// Arg 0: every label shaped afresh (a page seen for the first time); arg 1:
// shaped runs found in the engine's cache (the page built again after a
// change).
void BM_ShapeAndLayOut1000Labels(benchmark::State& state) {
    Setup& s = setup();
    Rml::Detail::TextGeometry geometry;
    const bool cached = state.range(0) != 0;
    for (auto _ : state) {
        // Clearing comes before shaping, so a cold run still leaves the cache filled when it ends.
        if (!cached) Rml::Detail::font_engine()->shape_cache.clear();
        float y = 0;
        // Without this, quads would pile up from one iteration to the next.
        geometry.Clear();
        for (const auto& label : s.labels) {
            Rml::Detail::ShapedText text(s.font, label);
            for (const auto& line : text.break_lines(120)) {
                // Advancing before placing puts the first line at y 18 and the next at 36; a label
                // that wraps at width 120 takes several steps.
                y += 18;
                geometry.Add(text, line.begin, line.end, {0, y}, {255, 255, 255, 255});
            }
        }
        benchmark::DoNotOptimize(geometry.empty());
    }
    // Items are labels, not lines or glyphs, so the rates of the three benchmarks compare
    // directly.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ShapeAndLayOut1000Labels)->Arg(0)->Arg(1);

void BM_Shape1000Labels(benchmark::State& state) {
    Setup& s = setup();
    const bool cached = state.range(0) != 0;
    for (auto _ : state) {
        if (!cached) Rml::Detail::font_engine()->shape_cache.clear();
        float w = 0;
        // Summing the widths gives the loop a result to keep, with no line breaking or quads.
        for (const auto& label : s.labels) w += Rml::Detail::ShapedText(s.font, label).width();
        benchmark::DoNotOptimize(w);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Shape1000Labels)->Arg(0)->Arg(1);

void BM_GlyphLookups1000Labels(benchmark::State& state) {
    Setup& s = setup();
    Rml::Detail::FontEngine& engine = *Rml::Detail::font_engine();
    const Rml::Detail::FontFace& face = *engine.faces[s.font->face];
    Rml::Detail::FaceSize& size = Rml::Detail::face_size(*s.font, s.font->face);
    // Converts advances from font units to pixels: at size 15 with 1000 units per em, an advance
    // of 600 becomes 9.
    const float scale = s.font->size / float(face.units_per_em);
    for (auto _ : state) {
        float w = 0;
        for (const auto& label : s.labels) {
            hb_buffer_t* b = engine.buffer;
            // The engine's buffer is reused, and adding text appends, so the previous label must
            // go first.
            hb_buffer_clear_contents(b);
            hb_buffer_add_utf8(b, label.data(), int(label.size()), 0, int(label.size()));
            unsigned n = 0;
            // No shaping has run, so each info still holds a Unicode character, not a glyph index.
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
            for (unsigned i = 0; i < n; ++i) {
                // A character the face lacks stays at glyph 0, the missing-glyph shape, and is
                // still measured and looked up.
                hb_codepoint_t glyph = 0;
                hb_font_get_nominal_glyph(face.hb_font, info[i].codepoint, &glyph);
                w += float(hb_font_get_glyph_h_advance(face.hb_font, glyph)) * scale;
                benchmark::DoNotOptimize(Rml::Detail::glyph_slot(size, glyph, 0));
            }
        }
        benchmark::DoNotOptimize(w);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GlyphLookups1000Labels);

}  // namespace

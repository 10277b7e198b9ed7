// A 200-element menu page (40 setting rows in flex rows, a scrolling list,
// a panel with borders and a translucent background, text throughout) at
// 1280x720, per frame:
// - Layout+Paint: laid out again from its computed style, its geometry
//   brought up to date and drawn by the software renderer;
// - Layout: the layout pass alone;
// - Paint: the same page already laid out, drawn through Context::Render
//   (what a frame costs when nothing changed);
// - Replay: the same frame's geometry drawn straight into the software
//   renderer, without the engine: the reference for what drawing alone costs.
//
// Figures (clang-14 -O2, a shared and loaded 15-core x86-64, medians of 9):
// Layout 90-120 us; Layout+Paint 650-950 us, Paint 590-970 us beside Replay
// 600-870 us in the same runs. A profile of Paint puts the engine's own walk
// (painting order, keys, text checks) at about 7% of the frame; the rest is
// rasterising and clearing, which Replay does too.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "port/frontend/soft_renderer.h"
#include "rml/detail.h"
#include "rml/layout.h"
#include "rml/rml.h"

namespace {

class QuietSystem : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// The software renderer, keeping the draws of the last frame to replay.
class RecordingSoft : public brisandle::frontend::SoftRenderer {
public:
    struct Draw {
        Rml::CompiledGeometryHandle geometry;
        Rml::Vector2f translation;
        Rml::TextureHandle texture;
        bool scissor;
        Rml::Rectanglei region;
    };
    std::vector<Draw> draws;
    bool recording = false;

    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override {
        if (recording) draws.push_back(Draw{g, t, tex, scissor_enabled, scissor});
        SoftRenderer::RenderGeometry(g, t, tex);
    }
    void replay() {
        for (const Draw& d : draws) {
            SoftRenderer::EnableScissorRegion(d.scissor);
            if (d.scissor) SoftRenderer::SetScissorRegion(d.region);
            SoftRenderer::RenderGeometry(d.geometry, d.translation, d.texture);
        }
        SoftRenderer::EnableScissorRegion(false);
    }
};

const char* kStyle =
    "body { width: 1280px; height: 720px; font-family: Inter; font-size: 15px; line-height: 20px; color: #e8ecf4; }"
    "#panel { position: absolute; left: 60px; top: 40px; width: 720px; height: 640px; padding: 12px 16px;"
    " border-width: 2px; border-color: #4a5878; background-color: #1c2230e8; overflow-y: auto; }"
    "h { display: block; font-size: 22px; line-height: 30px; font-weight: 700; color: #ffd84a; }"
    ".row { display: flex; height: 26px; margin-top: 2px; background-color: #232a3a; }"
    ".lbl { width: 360px; font-size: 13px; line-height: 26px; }"
    ".sw { width: 10px; height: 10px; margin: 8px 6px; background-color: #4aa3ff; }"
    ".val { width: 200px; line-height: 26px; text-align: right; color: #9fd0ff; }"
    ".help { margin-top: 6px; }";

std::string page() {
    std::string body = "<div id='panel'><h>Settings</h>";
    const char* labels[] = {"Internal resolution", "Frame timing", "Widescreen", "Texture filtering", "Vibration"};
    const char* values[] = {"3\xC3\x97 native", "Match display", "On", "Linear", "Strong"};
    // 49 rows of 4 elements (and 2 texts), the panel, a heading and help
    // text with a bold word: 200 elements.
    for (int i = 0; i < 49; ++i)
        body += std::string("<div class='row'><div class='lbl'>") + labels[i % 5] + " " + std::to_string(i) +
                "</div><div class='sw'></div><div class='val'>" + values[i % 5] + "</div></div>";
    body += "<p class='help'>Changes apply at once; <b>Esc</b> closes the menu and the game goes on where it was.</p>";
    body += "</div>";
    return "<rml><head><style>" + std::string(kStyle) + "</style></head><body>" + body + "</body></rml>";
}

struct Setup {
    QuietSystem system;
    RecordingSoft render;
    Rml::Context* context = nullptr;
    long elements = 0, texts = 0;

    Setup() {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        const std::string inter = "/usr/share/fonts/opentype/inter/";
        for (auto [file, weight] : {std::pair{"Inter-Regular.otf", 400}, {"Inter-Bold.otf", 700}})
            Rml::LoadFontFace(inter + file, "Inter", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight(weight));
        context = Rml::CreateContext("bench", Rml::Vector2i(1280, 720));
        Rml::ElementDocument* d = context->LoadDocumentFromMemory(page(), "/bench/page.rml");
        d->Show();
        std::vector<Rml::Element*> stack{d};
        while (!stack.empty()) {
            Rml::Element* e = stack.back();
            stack.pop_back();
            if (e != d) ++(Rml::Detail::ElementAccess::is_text(*e) ? texts : elements);
            for (int i = 0; i < e->GetNumChildren(); ++i) stack.push_back(e->GetChild(i));
        }
        context->Update();
        frame();
    }
    ~Setup() { Rml::Shutdown(); }
    void frame() {
        render.begin(1280, 720);
        context->Render();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_LayoutAndPaint(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // A new style generation: the next Update lays the page out again.
        ++Rml::Detail::style_generation();
        s.context->Update();
        s.frame();
        benchmark::DoNotOptimize(s.render.pixels.data());
    }
    state.counters["elements"] = double(s.elements);
    state.counters["texts"] = double(s.texts);
}
BENCHMARK(BM_LayoutAndPaint)->Unit(benchmark::kMicrosecond);

void BM_Layout(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        ++Rml::Detail::style_generation();
        s.context->Update();
    }
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond);

void BM_Paint(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.context->Update();
        s.frame();
        benchmark::DoNotOptimize(s.render.pixels.data());
    }
}
BENCHMARK(BM_Paint)->Unit(benchmark::kMicrosecond);

void BM_Replay(benchmark::State& state) {
    Setup& s = setup();
    s.render.draws.clear();
    s.render.recording = true;
    s.frame();
    s.render.recording = false;
    for (auto _ : state) {
        s.render.begin(1280, 720);
        s.render.replay();
        benchmark::DoNotOptimize(s.render.pixels.data());
    }
    state.counters["draws"] = double(s.render.draws.size());
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMicrosecond);

}  // namespace

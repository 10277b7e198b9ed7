/*
 * Starts the engine afresh for each test with a recording system and a call-counting renderer,
 * then turns markup into geometry or pixels that a test can compare. A fixture's file is split
 * into style and body and goes through the same show as markup written in a test, which puts the
 * common sheet first and updates the context, so boxes can be read on return. Tests then look
 * elements up by id, read their rectangles or paint. The system and renderer belong to the fixture
 * and must outlive the engine's shutdown.
 */
#pragma once
// Documents laid out with Inter and drawn by the software renderer: the
// layout fixtures of tests/rml/layout (each with the boxes a browser gave
// its elements, measured by tools/rml-layout-reference) and documents
// written in the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "port/frontend/soft_renderer.h"
#include "rml/detail.h"
#include "rml/layout.h"
#include "rml/rml.h"
#include "rml_fixture.h"

namespace rml_test {

// Without the variable the path is relative, so layout_dir gives ./tests/rml/layout/ and the test
// must run from the source root.
inline std::string source_dir() {
    const char* s = std::getenv("ORVIK_SOURCE_DIR");
    return s ? s : ".";
}
inline std::string layout_dir() { return source_dir() + "/tests/rml/layout/"; }

// A file that cannot be opened gives an empty string and no failure, so callers must notice
// emptiness themselves.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The software renderer, counting what it is asked to do.
class CountingRender : public brisandle::frontend::SoftRenderer {
public:
    // Totals run from construction and nothing here resets them; to count one frame, compare
    // values before and after it. Loads and generations are counted when asked for, even if they
    // fail.
    long compiled = 0, drawn = 0, released = 0, loaded = 0, scissors = 0, textures_released = 0, generated = 0;
    std::vector<Rml::Rectanglei> scissor_regions;

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> i) override {
        ++compiled;
        return SoftRenderer::CompileGeometry(v, i);
    }
    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle tex) override {
        ++drawn;
        SoftRenderer::RenderGeometry(g, t, tex);
    }
    void ReleaseGeometry(Rml::CompiledGeometryHandle g) override {
        ++released;
        SoftRenderer::ReleaseGeometry(g);
    }
    Rml::TextureHandle LoadTexture(Rml::Vector2i& size, const Rml::String& source) override {
        ++loaded;
        return SoftRenderer::LoadTexture(size, source);
    }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> bytes, Rml::Vector2i size) override {
        ++generated;
        return SoftRenderer::GenerateTexture(bytes, size);
    }
    void ReleaseTexture(Rml::TextureHandle t) override {
        ++textures_released;
        SoftRenderer::ReleaseTexture(t);
    }
    void SetScissorRegion(Rml::Rectanglei r) override {
        ++scissors;
        scissor_regions.push_back(r);
        SoftRenderer::SetScissorRegion(r);
    }
};

class LayoutTest : public ::testing::Test {
protected:
    // The interfaces go in before Initialise, so the engine starts with them.
    void SetUp() override {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        ASSERT_TRUE(Rml::Initialise());
        const std::string inter = "/usr/share/fonts/opentype/inter/";
        using Rml::Style::FontStyle;
        using Rml::Style::FontWeight;
        ASSERT_TRUE(Rml::LoadFontFace(inter + "Inter-Regular.otf", "Inter", FontStyle::Normal, FontWeight(400)));
        ASSERT_TRUE(Rml::LoadFontFace(inter + "Inter-SemiBold.otf", "Inter", FontStyle::Normal, FontWeight(600)));
        ASSERT_TRUE(Rml::LoadFontFace(inter + "Inter-Bold.otf", "Inter", FontStyle::Normal, FontWeight(700)));
        context = Rml::CreateContext("layout", Rml::Vector2i(800, 600));
        ASSERT_NE(context, nullptr);
    }
    // Shutdown comes before the count, so an element still alive afterwards was kept by something
    // outside the engine's own teardown.
    void TearDown() override {
        Rml::Shutdown();
        EXPECT_EQ(Rml::Detail::live_elements(), 0);
    }

    // A shown, laid-out document of a body's markup under a style sheet,
    // with the fixtures' common sheet first.
    Rml::ElementDocument* show(const std::string& body, const std::string& style,
                               const std::string& url = layout_dir() + "test.rml") {
        // The test's style follows the common sheet, so at equal specificity it wins.
        const std::string rml = "<rml><head><style>" + read_text(layout_dir() + "common.rcss") + style +
                                "</style></head><body>" + body + "</body></rml>";
        Rml::ElementDocument* d = context->LoadDocumentFromMemory(rml, url);
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        d->Show();
        context->Update();
        return d;
    }

    // A fixture of tests/rml/layout by name, at its density ratio.
    Rml::ElementDocument* show_fixture(const std::string& name) {
        const std::string text = read_text(layout_dir() + name + ".rml");
        std::smatch m;
        // A comment such as <!-- dp-ratio: 1.5 --> sets 1.5 before the document loads; without one
        // the context keeps its ratio.
        if (std::regex_search(text, m, std::regex("<!--\\s*dp-ratio:\\s*([0-9.]+)\\s*-->")))
            context->SetDensityIndependentPixelRatio(std::stof(m[1]));
        // The 7 and 8 are the tag lengths: in <style>p{}</style><p/> close is 10, the style is the
        // 3 characters from 7, and the body starts at 18. Without a style block the whole text is
        // the body.
        const size_t open = text.find("<style>"), close = text.find("</style>");
        const std::string style = open == std::string::npos ? "" : text.substr(open + 7, close - open - 7);
        const std::string body = close == std::string::npos ? text : text.substr(close + 8);
        return show(body, style, layout_dir() + name + ".rml");
    }

    // Documents are searched in context order and the first match wins, so an id repeated in a
    // later document is not reached.
    Rml::Element* by_id(const std::string& id) {
        for (int i = 0; i < context->GetNumDocuments(); ++i)
            if (Rml::Element* e = context->GetDocument(i)->GetElementById(id)) return e;
        ADD_FAILURE() << "no element " << id;
        return nullptr;
    }

    // Border box in context pixels.
    Rml::Rectanglef rect(const std::string& id) {
        Rml::Element* e = by_id(id);
        return e ? Rml::Detail::border_rect(*e) : Rml::Rectanglef();
    }

    // Paints the context into pixels.
    std::vector<uint32_t> paint() {
        // The size must match the context made in SetUp. No update runs here.
        render.begin(800, 600);
        context->Render();
        return render.pixels;
    }

    RecordingSystem system;
    CountingRender render;
    Rml::Context* context = nullptr;
};

}  // namespace rml_test

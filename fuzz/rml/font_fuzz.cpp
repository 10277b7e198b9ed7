// Font files: a face loaded from the input, text shaped in it at a few sizes
// (with the face also standing in as its own fallback), broken into lines and
// rasterised into the atlas through a render interface that keeps nothing.

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "rml/font_engine.h"
#include "rml/text.h"

namespace {

class NullRender final : public Rml::RenderInterface {
public:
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rml_fuzz::QuietSystem quiet;
    static NullRender render;
    Rml::SetSystemInterface(&quiet);
    std::vector<Rml::byte> bytes(data, data + size);
    if (Rml::Detail::load_font_data(bytes, "fuzz.otf", "Fuzz", Rml::Style::FontStyle::Normal,
                                    Rml::Style::FontWeight::Auto, false, 0)) {
        Rml::Detail::load_font_data(std::move(bytes), "fuzz.otf", "Fuzz", Rml::Style::FontStyle::Normal,
                                    Rml::Style::FontWeight::Bold, true, 0);
        for (float px : {9.0f, 15.0f, 61.5f}) {
            Rml::Detail::FontHandle font = Rml::Detail::get_font("Fuzz", Rml::Style::FontStyle::Normal, 400, px);
            Rml::Detail::ShapedText text(font, "AVaT fi-1 \u2713\u00A0\u21A7\u0301 x\xff");
            text.break_lines(px * 3);
            Rml::Detail::TextGeometry geometry;
            geometry.Add(text, {0, px}, {255, 255, 255, 255});
            geometry.Render(render, {});
        }
    }
    Rml::Detail::shutdown_fonts();
    return 0;
}

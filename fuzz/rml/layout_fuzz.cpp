// Layout and painting of any document: the input is a style sheet and body
// markup (split at the first "</style>"), laid out with Inter at two
// viewport sizes and density ratios, painted through a render interface
// that checks what it is given, scrolled and hit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_support.h"

namespace {

// Each input is wrapped into one document, laid out, painted, scrolled and hovered, then torn
// down, and a broken promise by the library ends in abort. Geometry is followed through its whole
// life: compiling issues a handle, rendering and releasing demand a live one, and after shutdown
// none may remain. The renderer is static, so its handle set and counter carry over from one input
// to the next.
class CheckingRender : public Rml::RenderInterface {
public:
    // Handles issued and not yet released. A second release or a draw after release finds its
    // handle gone and aborts.
    std::set<Rml::CompiledGeometryHandle> live;
    // Starts at 1 because the library takes a zero handle as failed compilation, and is not reset
    // between inputs, so a stale handle cannot match newer geometry.
    Rml::CompiledGeometryHandle next = 1;

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> v, Rml::Span<const int> idx) override {
        // With 4 vertices, indices 0 to 3 pass, and 4 or -1 aborts.
        for (int i : idx)
            if (i < 0 || size_t(i) >= v.size()) std::abort();
        for (const Rml::Vertex& x : v)
            if (!std::isfinite(x.position.x) || !std::isfinite(x.position.y)) std::abort();
        live.insert(next);
        return next++;
    }
    void RenderGeometry(Rml::CompiledGeometryHandle g, Rml::Vector2f t, Rml::TextureHandle) override {
        if (!live.count(g) || !std::isfinite(t.x) || !std::isfinite(t.y)) std::abort();
    }
    void ReleaseGeometry(Rml::CompiledGeometryHandle g) override {
        if (!live.erase(g)) std::abort();
    }
    Rml::TextureHandle LoadTexture(Rml::Vector2i& size, const Rml::String& source) override {
        if (source.find("missing") != std::string::npos) return 0;
        // The width follows the name's length: 70 characters give 6, and 64 give 0, a zero-width
        // image.
        size = Rml::Vector2i(int(source.size() % 64), 17);
        return 1;
    }
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte>, Rml::Vector2i) override { return 2; }
    void ReleaseTexture(Rml::TextureHandle) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(Rml::Rectanglei r) override {
        // An empty region, with equal corners, is accepted; only an inverted one aborts.
        if (r.p1.x < r.p0.x || r.p1.y < r.p0.y) std::abort();
    }
};

void frame(Rml::Context* context) {
    context->Update();
    context->Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rml_fuzz::QuietSystem system;
    static rml_fuzz::OneFile files;
    static CheckingRender render;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("</style>");
    const std::string style = cut == std::string::npos ? "" : input.substr(0, cut);
    // Skips the 8 characters of the tag: for "p{}</style>x" the cut is 3 and the body starts at
    // 11.
    const std::string body = cut == std::string::npos ? input : input.substr(cut + 8);

    Rml::SetSystemInterface(&system);
    Rml::SetFileInterface(&files);
    Rml::SetRenderInterface(&render);
    Rml::Initialise();
    Rml::LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf", "Inter", Rml::Style::FontStyle::Normal,
                      Rml::Style::FontWeight(400));
    Rml::Context* context = Rml::CreateContext("fuzz", Rml::Vector2i(640, 480));
    if (Rml::ElementDocument* d = context->LoadDocumentFromMemory(
            "<rml><head><style>body { font-family: Inter; }" + style + "</style></head><body>" + body + "</body></rml>",
            "/fuzz/doc.rml")) {
        d->Show();
        frame(context);
        Rml::ElementList all;
        d->QuerySelectorAll(all, "*");
        for (size_t i = 0; i < all.size() && i < 64; ++i) {
            all[i]->SetScrollTop(1e6f);
            all[i]->ScrollIntoView(Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest));
        }
        context->ProcessMouseMove(100, 100, 0);
        context->ProcessMouseWheel(3.0f, 0);
        frame(context);
        // Size and ratio change before the same update. At 2.5 pixels per dp, 37 pixels leave only
        // 14.8dp of width.
        context->SetDimensions(Rml::Vector2i(37, 2000));
        context->SetDensityIndependentPixelRatio(2.5f);
        frame(context);
        context->ProcessMouseMove(10, 500, 0);
        frame(context);
    }
    Rml::Shutdown();
    // Must follow Shutdown, which destroys the documents still holding geometry.
    if (!render.live.empty()) std::abort();
    return 0;
}

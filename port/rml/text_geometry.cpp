// Geometry of laid-out text: one textured quad per glyph, one compiled
// geometry per atlas page, drawn in the pieces' colours.

#include <algorithm>
#include <cmath>
#include <utility>

#include "rml/font_engine.h"

namespace Rml::Detail {

namespace {

// A pen position in quarter pixels: the whole pixel and the quarter.
struct Snapped {
    int x;
    int step;
};

// Rounds to the nearest step, then splits with a floor division, because plain integer division
// would round negatives towards zero and give a negative step. At four steps, x = -0.3 gives q =
// -1, whole = -1 and step = 3, which is pixel -1 plus three quarters.
Snapped snap_x(float x) {
    const long q = std::lround(double(x) * kSubpixelSteps);
    const long whole = q >= 0 ? q / kSubpixelSteps : -((-q + kSubpixelSteps - 1) / kSubpixelSteps);
    return Snapped{int(whole), int(q - whole * kSubpixelSteps)};
}

// The bound of 1e7 matters as much as the NaN test: it keeps the rounded and scaled positions
// within the range of the integer casts in snap_x.
bool finite(Vector2f v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::abs(v.x) < 1e7f && std::abs(v.y) < 1e7f;
}

}  // namespace

TextGeometry::~TextGeometry() { release(); }

TextGeometry::TextGeometry(TextGeometry&& other) noexcept { *this = std::move(other); }

// The compiled handles must have one owner. The target first gives back its own, and the source
// then loses compiled_for_, so its destructor releases nothing. The source vectors are cleared
// explicitly because a move leaves their contents unspecified.
TextGeometry& TextGeometry::operator=(TextGeometry&& other) noexcept {
    if (this == &other) return *this;
    release();
    quads_ = std::move(other.quads_);
    used_ = std::move(other.used_);
    session_ = other.session_;
    compiled_for_ = other.compiled_for_;
    compiled_epoch_ = other.compiled_epoch_;
    dirty_ = other.dirty_;
    batches_ = std::move(other.batches_);
    other.quads_.clear();
    other.used_.clear();
    other.batches_.clear();
    other.compiled_for_ = nullptr;
    other.dirty_ = true;
    return *this;
}

// Handles go back to the interface that compiled them, so that interface must still exist here.
// The quads stay, which lets the next Render rebuild from them.
void TextGeometry::release() {
    if (compiled_for_)
        for (const Batch& b : batches_) compiled_for_->ReleaseGeometry(b.geometry);
    batches_.clear();
    used_.clear();
    compiled_for_ = nullptr;
    dirty_ = true;
}

void TextGeometry::Clear() {
    quads_.clear();
    release();
}

// Appends the glyphs whose cluster lies in [begin, end), placed so that the slice starts at
// origin. Text shaped in another engine session is refused.
void TextGeometry::Add(const ShapedText& text, size_t begin, size_t end, Vector2f origin,
                       ColourbPremultiplied colour) {
    FontEngine* engine = font_engine();
    FontHandle font = text.font();
    if (!engine || !font || text.session_ != engine->session || !finite(origin)) return;
    // Quads from an earlier session must go before session_ is overwritten, or their old fonts
    // would pass the session check in Render.
    if (!quads_.empty() && session_ != engine->session) Clear();
    session_ = engine->session;
    end = std::min(end, text.text().size());
    // The width before the slice is subtracted from each glyph position: with origin.x 100, base
    // 30 and g.x 42 the pen lands at 112.
    const float base = text.width(0, begin);
    for (const ShapedGlyph& g : text.glyphs()) {
        if (g.cluster < begin || g.cluster >= end) continue;
        const Vector2f pen(origin.x + g.x - base + g.offset_x, origin.y + g.offset_y);
        // Rasterised now, so the frame's new glyphs reach the atlas before
        // anything is drawn; glyphs without pixels (spaces) need no quad.
        if (const AtlasSlot* slot = glyph_slot(face_size(*font, g.face), g.glyph, snap_x(pen.x).step))
            if (slot->page < 0) continue;
        // A lookup that returned null still gets its quad, since compile looks the glyph up again.
        quads_.push_back(Quad{font, g.glyph, g.face, pen, colour});
    }
    dirty_ = true;
}

// Needs a live engine, which Render has checked. Turns the quads into one vertex and index list
// per atlas page and leaves the object marked as current.
void TextGeometry::compile(RenderInterface& render_interface) {
    release();
    FontEngine& engine = *font_engine();
    GlyphAtlas& atlas = engine.atlas;
    // First every glyph into the atlas (a page may grow meanwhile), then the
    // vertices against the pages' final sizes.
    std::vector<AtlasSlot*> slots(quads_.size());
    for (size_t i = 0; i < quads_.size(); ++i) {
        const Quad& q = quads_[i];
        slots[i] = glyph_slot(face_size(*q.font, q.face), q.glyph, snap_x(q.pen.x).step);
    }
    struct PageGeometry {
        std::vector<Vertex> vertices;
        std::vector<int> indices;
    };
    // Sized after the lookups above, so pages they added are counted.
    std::vector<PageGeometry> pages(size_t(atlas.pages()));
    for (size_t i = 0; i < quads_.size(); ++i) {
        const AtlasSlot* s = slots[i];
        if (!s || s->page < 0) continue;
        used_.push_back(slots[i]);
        const Quad& q = quads_[i];
        const float size = float(atlas.page_size(s->page));
        // The glyph image already contains the quarter-pixel shift, so the quad itself sits on
        // whole pixels. A pen at 10.3 snaps to pixel 10, step 1, and with left = 2 the quad starts
        // at 12. Vertically there are no steps, just rounding.
        const float x0 = float(snap_x(q.pen.x).x + s->left);
        const float y0 = float(std::lround(q.pen.y) - s->top);
        const float x1 = x0 + float(s->width), y1 = y0 + float(s->height);
        // Slot pixels become fractions of the page: x = 64 and width 8 on a page of 256 give 0.25
        // to 0.28125.
        const float u0 = float(s->x) / size, v0 = float(s->y) / size;
        const float u1 = float(s->x + s->width) / size, v1 = float(s->y + s->height) / size;
        PageGeometry& pg = pages[size_t(s->page)];
        const int first = int(pg.vertices.size());
        pg.vertices.push_back(Vertex{{x0, y0}, q.colour, {u0, v0}});
        pg.vertices.push_back(Vertex{{x1, y0}, q.colour, {u1, v0}});
        pg.vertices.push_back(Vertex{{x1, y1}, q.colour, {u1, v1}});
        pg.vertices.push_back(Vertex{{x0, y1}, q.colour, {u0, v1}});
        // Two triangles share the diagonal from corner 0 to corner 2. The second quad of a page
        // has first = 4 and yields 4, 5, 6, 4, 6, 7.
        for (int k : {0, 1, 2, 0, 2, 3}) pg.indices.push_back(first + k);
    }
    // A letter that occurs repeatedly yields the same slot each time; one entry per slot is enough
    // for the touching in Render.
    std::sort(used_.begin(), used_.end());
    used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    compiled_for_ = &render_interface;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (pages[p].indices.empty()) continue;
        const CompiledGeometryHandle handle = render_interface.CompileGeometry(pages[p].vertices, pages[p].indices);
        if (handle) batches_.push_back(Batch{int(p), handle});
    }
    // Read after the lookups, so an epoch change during them does not by itself force another
    // compile.
    compiled_epoch_ = atlas.epoch();
    dirty_ = false;
}

// Compiled batches are reused until the quads, the render interface or the atlas epoch changes;
// each of these makes the stored handles or texture coordinates outdated.
void TextGeometry::Render(RenderInterface& render_interface, Vector2f translation) {
    FontEngine* engine = font_engine();
    if (!engine || session_ != engine->session) {
        // Shaped before the engine was shut down: nothing of it is left.
        Clear();
        return;
    }
    if (quads_.empty()) return;
    GlyphAtlas& atlas = engine->atlas;
    if (dirty_ || compiled_for_ != &render_interface || compiled_epoch_ != atlas.epoch()) {
        compile(render_interface);
    } else {
        // This path does no glyph lookups, so it has to report its slots to the atlas itself.
        for (AtlasSlot* s : used_) atlas.touch(*s);
    }
    for (const Batch& b : batches_) {
        // Without its texture the quads would draw as solid boxes.
        if (b.page >= atlas.pages()) continue;
        if (const TextureHandle texture = atlas.texture(b.page, render_interface))
            render_interface.RenderGeometry(b.geometry, translation, texture);
    }
}

void begin_text_frame() {
    if (FontEngine* engine = font_engine()) engine->atlas.begin_frame();
}

// Without an engine the result is a default AtlasStats.
AtlasStats atlas_stats() {
    AtlasStats s;
    if (FontEngine* engine = font_engine()) {
        s.pages = engine->atlas.pages();
        s.pixels = engine->atlas.pixels();
        s.glyphs = engine->atlas.glyphs();
        s.textures = engine->atlas.textures();
        s.epoch = engine->atlas.epoch();
        s.compactions = engine->atlas.compactions();
    }
    return s;
}

}  // namespace Rml::Detail

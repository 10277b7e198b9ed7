// Painting of a laid-out document through the render interface.
//
// Each element draws, in this order: its background over the border box,
// its borders (solid, each side a trapezoid, so corners where two colours
// meet are split along the diagonal), an image's picture over its content
// box, a text run's glyphs; then its children in painting order (as
// hit-testing orders them, hit_test.cpp). An element with overflow other
// than visible clips its children to its padding box, through the scissor
// region, within any clip around it.
//
// Boxes are drawn on whole pixels: each edge is rounded to the nearest one,
// and border widths to whole pixels (at least one). Geometry is made in the
// element's own coordinates and compiled once; it is drawn at the element's
// place every frame, so scrolling and moving compile nothing, and it is made
// again only when what it shows changes.

#include <algorithm>
#include <cmath>
#include <optional>

#include "rml/detail.h"
#include "rml/layout.h"

namespace Rml::Detail {

namespace {

using Style::Display;
using Style::Overflow;

float snap(float v) { return std::round(v); }

// A clip edge in whole pixels, within what an int holds.
int clip_edge(float v) {
    constexpr float kLimit = float(1 << 28);
    return int(std::clamp(std::isnan(v) ? 0.0f : std::round(v), -kLimit, kLimit));
}

float border_px(float width) {
    if (!(width > 0)) return 0;
    return std::max(1.0f, std::floor(width + 0.001f));
}

void push_quad(std::vector<Vertex>& vertices, std::vector<int>& indices, Vector2f a, Vector2f b, Vector2f c, Vector2f d,
               ColourbPremultiplied colour, Vector2f ta = {}, Vector2f tb = {}, Vector2f tc = {}, Vector2f td = {}) {
    const int first = int(vertices.size());
    vertices.push_back(Vertex{a, colour, ta});
    vertices.push_back(Vertex{b, colour, tb});
    vertices.push_back(Vertex{c, colour, tc});
    vertices.push_back(Vertex{d, colour, td});
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(first + k);
}

void push_colour(DecorationKey& key, Colourb c) {
    key.push_back(float(c.red));
    key.push_back(float(c.green));
    key.push_back(float(c.blue));
    key.push_back(float(c.alpha));
}

// The painting order lists, one per nesting level, reused by every render
// (documents render on the thread of their context, one at a time).
std::vector<std::vector<Element*>>& paint_orders() {
    thread_local std::vector<std::vector<Element*>> orders;
    return orders;
}

// A box's background and solid borders, each border a trapezoid.
void box_geometry(std::vector<Vertex>& vertices, std::vector<int>& indices, const Rectanglef& r, float bt, float br,
                  float bb, float bl, const ComputedValues& v) {
    const float x0 = r.p0.x, y0 = r.p0.y, x1 = r.p1.x, y1 = r.p1.y;
    if (x1 <= x0 || y1 <= y0) return;
    if (v.background_color.alpha)
        push_quad(vertices, indices, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, v.background_color.ToPremultiplied());
    const float il = std::min(x0 + bl, x1), ir = std::max(x1 - br, il);
    const float it = std::min(y0 + bt, y1), ib = std::max(y1 - bb, it);
    if (bt > 0 && v.border_top_color.alpha)
        push_quad(vertices, indices, {x0, y0}, {x1, y0}, {ir, it}, {il, it}, v.border_top_color.ToPremultiplied());
    if (br > 0 && v.border_right_color.alpha)
        push_quad(vertices, indices, {x1, y0}, {x1, y1}, {ir, ib}, {ir, it}, v.border_right_color.ToPremultiplied());
    if (bb > 0 && v.border_bottom_color.alpha)
        push_quad(vertices, indices, {x1, y1}, {x0, y1}, {il, ib}, {ir, ib}, v.border_bottom_color.ToPremultiplied());
    if (bl > 0 && v.border_left_color.alpha)
        push_quad(vertices, indices, {x0, y1}, {x0, y0}, {il, it}, {il, ib}, v.border_left_color.ToPremultiplied());
}

class Painter {
public:
    explicit Painter(RenderInterface& ri) : ri_(ri) {}
    ~Painter() {
        if (scissor_on_) ri_.EnableScissorRegion(false);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void paint(Element& e) {
        if (ElementAccess::is_text(e)) {
            paint_text(e);
            return;
        }
        const ComputedValues& v = ElementAccess::computed(e);
        if (v.display == Display::None) return;
        decorate(e, v);

        if (ElementAccess::children(e).empty()) return;
        // One list per nesting level, kept from frame to frame.
        if (depth_ >= orders_.size()) orders_.resize(depth_ + 1);
        std::vector<Element*>& order = orders_[depth_];
        children_in_paint_order(e, order);
        const std::optional<Rectanglei> saved = clip_;
        if (v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible) {
            const Vector2f p = e.GetAbsoluteOffset(BoxArea::Padding);
            Rectanglei r = clip_ ? *clip_ : Rectanglei::FromCorners({-(1 << 28), -(1 << 28)}, {1 << 28, 1 << 28});
            if (v.overflow_x != Overflow::Visible) {
                r.p0.x = std::max(r.p0.x, clip_edge(p.x));
                r.p1.x = std::min(r.p1.x, clip_edge(p.x + e.GetClientWidth()));
            }
            if (v.overflow_y != Overflow::Visible) {
                r.p0.y = std::max(r.p0.y, clip_edge(p.y));
                r.p1.y = std::min(r.p1.y, clip_edge(p.y + e.GetClientHeight()));
            }
            r.p1.x = std::max(r.p1.x, r.p0.x);
            r.p1.y = std::max(r.p1.y, r.p0.y);
            set_clip(r);
        }
        // An empty clip shows nothing.
        if (!clip_ || (clip_->Width() > 0 && clip_->Height() > 0)) {
            ++depth_;
            for (size_t i = 0; i < orders_[depth_ - 1].size(); ++i) paint(*orders_[depth_ - 1][i]);
            --depth_;
        }
        set_clip(saved);
    }

private:
    void set_clip(const std::optional<Rectanglei>& clip) {
        if (clip == clip_ && (scissor_on_ == clip.has_value())) return;
        clip_ = clip;
        if (clip) {
            if (!scissor_on_) ri_.EnableScissorRegion(true);
            scissor_on_ = true;
            ri_.SetScissorRegion(*clip);
        } else if (scissor_on_) {
            ri_.EnableScissorRegion(false);
            scissor_on_ = false;
        }
    }

    void decorate(Element& e, const ComputedValues& v) {
        const Box& box = e.GetBox();
        const Vector2f at = e.GetAbsoluteOffset(BoxArea::Border);
        const Vector2f size = box.GetSize(BoxArea::Border);
        const float x0 = snap(at.x), y0 = snap(at.y);
        const float w = snap(at.x + size.x) - x0, h = snap(at.y + size.y) - y0;
        const float bt = border_px(v.border_top_width), br = border_px(v.border_right_width);
        const float bb = border_px(v.border_bottom_width), bl = border_px(v.border_left_width);
        LayoutData* d = ElementAccess::layout(e).get();
        const bool image = d && d->texture && dynamic_cast<ElementImage*>(&e);
        if (v.background_color.alpha == 0 && !image &&
            !((bt > 0 && v.border_top_color.alpha) || (br > 0 && v.border_right_color.alpha) ||
              (bb > 0 && v.border_bottom_color.alpha) || (bl > 0 && v.border_left_color.alpha)))
            return;
        if (w <= 0 || h <= 0) return;
        if (!d) d = &layout_data(e);

        DecorationKey key;
        key.push_back(w);
        key.push_back(h);
        key.push_back(bt);
        key.push_back(br);
        key.push_back(bb);
        key.push_back(bl);
        push_colour(key, v.background_color);
        push_colour(key, v.border_top_color);
        push_colour(key, v.border_right_color);
        push_colour(key, v.border_bottom_color);
        push_colour(key, v.border_left_color);
        Rectanglef picture;
        if (image) {
            const Vector2f c = box.GetPosition(BoxArea::Content) + (at - Vector2f(x0, y0));
            const Vector2f cs = box.GetSize(BoxArea::Content);
            picture =
                Rectanglef::FromCorners(Vector2f(snap(c.x), snap(c.y)), Vector2f(snap(c.x + cs.x), snap(c.y + cs.y)));
            for (float f : {picture.p0.x, picture.p0.y, picture.p1.x, picture.p1.y, float(d->texture)})
                key.push_back(f);
        }
        // A wrapped inline box is drawn line by line: each piece with its
        // background, top and bottom borders, the left border on the first
        // and the right one on the last.
        std::vector<Rectanglef> pieces;
        for (const Rectanglef& f : d->fragments) {
            const Rectanglef r = Rectanglef::FromCorners(Vector2f(snap(at.x + f.p0.x) - x0, snap(at.y + f.p0.y) - y0),
                                                         Vector2f(snap(at.x + f.p1.x) - x0, snap(at.y + f.p1.y) - y0));
            pieces.push_back(r);
            for (float c : {r.p0.x, r.p0.y, r.p1.x, r.p1.y}) key.extra.push_back(c);
        }
        if (pieces.empty()) pieces.push_back(Rectanglef::FromSize(Vector2f(w, h)));
        if (d->decoration_owner != &ri_ || d->decoration_key != key) {
            d->release_decoration();
            d->decoration_key = key;
            d->decoration_owner = &ri_;
            std::vector<Vertex> vertices;
            std::vector<int> indices;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const Rectanglef& r = pieces[i];
                const float l = i == 0 ? bl : 0, rr = i + 1 == pieces.size() ? br : 0;
                box_geometry(vertices, indices, r, bt, rr, bb, l, v);
            }
            if (!indices.empty()) d->decoration = ri_.CompileGeometry(vertices, indices);
            if (image && picture.Width() > 0 && picture.Height() > 0) {
                vertices.clear();
                indices.clear();
                const ColourbPremultiplied white{255, 255, 255, 255};
                push_quad(vertices, indices, picture.p0, {picture.p1.x, picture.p0.y}, picture.p1,
                          {picture.p0.x, picture.p1.y}, white, {0, 0}, {1, 0}, {1, 1}, {0, 1});
                d->image_geometry = ri_.CompileGeometry(vertices, indices);
            }
        }
        if (d->decoration) ri_.RenderGeometry(d->decoration, Vector2f(x0, y0), 0);
        if (d->image_geometry) ri_.RenderGeometry(d->image_geometry, Vector2f(x0, y0), d->texture);
    }

    void paint_text(Element& e) {
        LayoutData* d = ElementAccess::layout(e).get();
        if (!d || d->pieces.empty()) return;
        const Vector2f at = e.GetAbsoluteOffset(BoxArea::Border);
        const Vector2f whole(snap(at.x), snap(at.y));
        // Glyphs are placed within the pixel; the translation stays whole.
        const Vector2f fraction = at - whole;
        const ColourbPremultiplied colour = ElementAccess::computed(e).color.ToPremultiplied();
        if (d->text_dirty || !(d->text_colour == colour) || !(d->text_fraction == fraction)) {
            d->text.Clear();
            for (const LayoutData::Piece& p : d->pieces)
                d->text.Add(d->shaped, p.begin, p.end, p.origin + fraction, colour);
            d->text_dirty = false;
            d->text_colour = colour;
            d->text_fraction = fraction;
        }
        d->text.Render(ri_, whole);
    }

    RenderInterface& ri_;
    std::optional<Rectanglei> clip_;
    bool scissor_on_ = false;
    size_t depth_ = 0;
    std::vector<std::vector<Element*>>& orders_ = paint_orders();
};

}  // namespace

void render_document(ElementDocument& document, RenderInterface& render_interface) {
    Painter painter(render_interface);
    painter.paint(document);
}

}  // namespace Rml::Detail

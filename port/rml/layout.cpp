// Layout of a shown document: every element's box, offset and scroll size
// from its computed values, the way a browser lays out the same markup.
//
// - Block boxes (display block, flex) stack downwards in their parent's
//   content box, filling its width unless given one; vertical margins of
//   neighbouring blocks collapse, and so do a block's and its first or last
//   child's when nothing (border, padding, a scrolling box) stands between.
// - Inline content (text, inline elements, inline-blocks, images, br) flows
//   into line boxes the width of the container: text breaks where its
//   shaping allows (text.h), an inline-block or an image goes whole to the
//   next line when it does not fit. A line is as tall as its contents'
//   line heights need: each inline box's line height splits its leading
//   evenly above and below its font's ascent and descent, around the common
//   baseline, with the container's own font as the line's strut. Lines are
//   aligned by text-align (justify is laid out as left).
// - Inline-blocks and absolutely positioned boxes without a width shrink to
//   fit their content: as wide as it wants, at most the room there is, at
//   least its widest word.
// - A flex container lays its children out in one row, each as wide as its
//   width or its content asks, shrunk in proportion to that when the row is
//   too narrow (down to its min-width, which is 0 unless given), and
//   stretched to the row's height unless given one. Growing, wrapping,
//   other directions and alignments are not supported.
// - Absolutely positioned boxes are placed against the padding box of their
//   nearest positioned block ancestor, or the viewport; an offset left auto
//   keeps the place the box would have had in the flow. Relative
//   positioning moves a box (and its content) by its offsets after layout.
// - Percentages of widths, margins and padding are of the containing
//   block's width; of heights, of its height when that is known, else they
//   count as auto.
//
// An element's offset is relative to its parent's border box (for an
// absolutely positioned one, its containing block's), so scrolling a box
// moves everything inside it. Scroll sizes cover the content and the
// padding after it.

#include "rml/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "rml/detail.h"
#include "rml/font_engine.h"

namespace Rml::Detail {

LayoutData::~LayoutData() {
    release_decoration();
    release_texture();
}

void LayoutData::release_decoration() {
    if (decoration_owner) {
        if (decoration) decoration_owner->ReleaseGeometry(decoration);
        if (image_geometry) decoration_owner->ReleaseGeometry(image_geometry);
    }
    decoration = image_geometry = 0;
    decoration_owner = nullptr;
    decoration_key.clear();
}

void LayoutData::release_texture() {
    if (texture_owner && texture) texture_owner->ReleaseTexture(texture);
    texture = 0;
    texture_owner = nullptr;
    texture_size = {};
    texture_tried = false;
    texture_source.clear();
}

std::uint64_t& style_generation() {
    static std::uint64_t generation = 1;
    return generation;
}

LayoutData& layout_data(Element& element) {
    std::unique_ptr<LayoutData>& d = ElementAccess::layout(element);
    if (!d) d = std::make_unique<LayoutData>();
    return *d;
}

Rectanglef border_rect(const Element& element) {
    return Rectanglef::FromPositionSize(element.GetAbsoluteOffset(BoxArea::Border),
                                        element.GetBox().GetSize(BoxArea::Border));
}

namespace {

using Style::Display;
using Style::Overflow;
using Style::Position;

constexpr float kInfinite = 1e9f;
// Widths summed from shaped advances may exceed a width computed from the
// same advances by a rounding error.
constexpr float kSlack = 0.01f;

const ComputedValues& cv(Element& e) { return ElementAccess::computed(e); }
bool is_text(const Element& e) { return ElementAccess::is_text(e); }
ElementImage* as_image(Element& e) { return dynamic_cast<ElementImage*>(&e); }
bool is_break(const Element& e) { return !is_text(e) && e.GetTagName() == "br"; }

// Lengths are kept within this many pixels: percentages of percentages
// nested deep could otherwise overflow, and what the render interface gets
// stays finite.
constexpr float kMaxExtent = 1e8f;
float bounded(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -kMaxExtent, kMaxExtent); }

float pct(float value, float base) { return base > 0 ? bounded(value * base / 100.0f) : 0.0f; }
float resolve(Style::LengthPercentage v, float base) {
    return v.type == Style::LengthPercentage::Percentage ? pct(v.value, base) : v.value;
}
// An auto length or one that cannot be resolved (a percentage of an
// unknown size) is nullopt.
std::optional<float> resolve(Style::LengthPercentageAuto v, float base) {
    switch (v.type) {
    case Style::LengthPercentageAuto::Auto: return std::nullopt;
    case Style::LengthPercentageAuto::Length: return v.value;
    case Style::LengthPercentageAuto::Percentage:
        if (base < 0) return std::nullopt;
        return pct(v.value, base);
    }
    return std::nullopt;
}
float resolve_max(Style::LengthPercentageNone v, float base) {
    switch (v.type) {
    case Style::LengthPercentageNone::None: return kInfinite;
    case Style::LengthPercentageNone::Length: return v.value;
    case Style::LengthPercentageNone::Percentage: return base < 0 ? kInfinite : pct(v.value, base);
    }
    return kInfinite;
}

bool positioned(const ComputedValues& v) { return v.position != Position::Static; }
bool absolute(Element& e) { return !is_text(e) && cv(e).position == Position::Absolute; }
bool displayed(Element& e) { return is_text(e) || cv(e).display != Display::None; }
bool inline_level(Element& e) {
    if (is_text(e)) return true;
    const Display d = cv(e).display;
    return d == Display::Inline || d == Display::InlineBlock;
}
bool scrolls(const ComputedValues& v) {
    return v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible;
}
bool blank_text(Element& e) {
    if (!is_text(e)) return false;
    for (char c : static_cast<ElementText&>(e).GetText())
        if (c != ' ') return false;
    return true;
}

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    float h() const { return left + right; }
    float v() const { return top + bottom; }
};

// An element's margins, borders and padding, resolved against the
// containing block's width; auto margins count as 0 here.
struct Frame {
    Edges margin, border, padding;
    bool margin_left_auto = false, margin_right_auto = false;
    float h_inner() const { return border.h() + padding.h(); }
    float v_inner() const { return border.v() + padding.v(); }
};

Frame frame_of(const ComputedValues& v, float cb_w) {
    Frame f;
    auto m = [&](Style::LengthPercentageAuto x) { return resolve(x, std::max(cb_w, 0.0f)).value_or(0.0f); };
    f.margin = {m(v.margin_top), m(v.margin_right), m(v.margin_bottom), m(v.margin_left)};
    f.margin_left_auto = v.margin_left.type == Style::LengthPercentageAuto::Auto;
    f.margin_right_auto = v.margin_right.type == Style::LengthPercentageAuto::Auto;
    f.border = {v.border_top_width, v.border_right_width, v.border_bottom_width, v.border_left_width};
    f.padding = {resolve(v.padding_top, cb_w), resolve(v.padding_right, cb_w), resolve(v.padding_bottom, cb_w),
                 resolve(v.padding_left, cb_w)};
    return f;
}

void set_box(Element& e, const Frame& f, Vector2f content) {
    Box b(Vector2f(std::max(bounded(content.x), 0.0f), std::max(bounded(content.y), 0.0f)));
    const Edges* edges[3] = {&f.margin, &f.border, &f.padding};
    const BoxArea areas[3] = {BoxArea::Margin, BoxArea::Border, BoxArea::Padding};
    for (int i = 0; i < 3; ++i) {
        b.SetEdge(areas[i], BoxEdge::Top, edges[i]->top);
        b.SetEdge(areas[i], BoxEdge::Right, edges[i]->right);
        b.SetEdge(areas[i], BoxEdge::Bottom, edges[i]->bottom);
        b.SetEdge(areas[i], BoxEdge::Left, edges[i]->left);
    }
    e.SetBox(b);
}

// The shift a relatively positioned box gets.
Vector2f relative_shift(const ComputedValues& v, float cb_w, float cb_h) {
    if (v.position != Position::Relative) return {};
    Vector2f s;
    if (auto l = resolve(v.left, cb_w)) {
        s.x = *l;
    } else if (auto r = resolve(v.right, cb_w)) {
        s.x = -*r;
    }
    if (auto t = resolve(v.top, cb_h)) {
        s.y = *t;
    } else if (auto b = resolve(v.bottom, cb_h)) {
        s.y = -*b;
    }
    return s;
}

float clamp_size(float size, float min, float max) { return bounded(std::max(std::min(size, max), min)); }

// Collapsible margins: the largest positive and the most negative meet.
struct Margin {
    float pos = 0, neg = 0;
    void add(float m) {
        if (m > 0) {
            pos = std::max(pos, m);
        } else {
            neg = std::min(neg, m);
        }
    }
    void add(const Margin& o) {
        pos = std::max(pos, o.pos);
        neg = std::min(neg, o.neg);
    }
    float value() const { return pos + neg; }
};

// The vertical extent a font and a line height give an inline box around
// the baseline. Ascent and descent are rounded to whole pixels and the
// leading's upper half to the pixel below, as browsers lay lines out, so
// baselines land where theirs do.
struct Strut {
    float above = 0, below = 0;   // the line height's share
    float ascent = 0, descent = 0;  // the font's content area
};

Strut strut_of(const ComputedValues& v) {
    const FontMetrics& m = font_metrics(get_font(v));
    Strut s;
    s.ascent = std::round(m.ascent);
    s.descent = std::round(m.descent);
    const float line = v.line_height_px();
    const float half = std::floor((line - (s.ascent + s.descent)) * 0.5f);
    s.above = s.ascent + half;
    s.below = line - s.above;
    return s;
}

enum class Mode { Layout, MinContent, MaxContent };

struct Pending {
    Element* element;
    Element* parent;       // the element the static position is relative to
    Vector2f static_pos;   // where it would stand in the flow, in parent's border box
};

struct Result {
    Margin top, bottom;          // margins that collapse through the box's edges
    std::optional<float> baseline;  // its last line's, from its border box's top
};

struct FlowResult {
    float height = 0;
    Margin first_top, last_bottom;
    bool escaped_top = false, escaped_bottom = false;
    std::optional<float> baseline;  // from the border box's top
};

class Pass {
public:
    Pass(ElementDocument& document, RenderInterface* render, Vector2f viewport)
        : document_(document), render_(render), viewport_(viewport) {}

    void run() {
        Element& d = document_;
        const Frame f = frame_of(cv(d), viewport_.x);
        layout_box(d, viewport_.x, viewport_.y, std::nullopt, std::nullopt, true);
        d.SetOffset(Vector2f(f.margin.left, f.margin.top) + relative_shift(cv(d), viewport_.x, viewport_.y), nullptr);
        layout_absolutes(d);
        // Boxes whose containing block never came (it is not displayed).
        for (auto& [cb, list] : absolutes_)
            for (Pending& p : list) p.element->SetBox(Box());
        absolutes_.clear();
        finish_scroll_size(d);
    }

private:
    // --- Boxes ------------------------------------------------------------------

    // Lays out a block-level or atomic box: its box, and its content relative
    // to it. width and height, when given, are its content size as decided
    // by the caller (shrink-to-fit, flex); cb_h < 0 is an unknown height.
    Result layout_box(Element& e, float cb_w, float cb_h, std::optional<float> width,
                      std::optional<float> height, bool bfc_root) {
        const ComputedValues& v = cv(e);
        Frame f = frame_of(v, cb_w);
        const float min_w = resolve(v.min_width, cb_w), max_w = resolve_max(v.max_width, cb_w);
        const float min_h = resolve(v.min_height, cb_h), max_h = resolve_max(v.max_height, cb_h);
        ElementImage* image = as_image(e);

        float w;
        const std::optional<float> specified_w = resolve(v.width, cb_w);
        if (width) {
            w = *width;
        } else if (specified_w) {
            w = clamp_size(*specified_w, min_w, max_w);
        } else if (image) {
            w = clamp_size(image_size(*image, cb_w, cb_h).x, min_w, max_w);
        } else {
            w = clamp_size(cb_w - f.margin.h() - f.h_inner(), min_w, max_w);
        }
        // Auto margins centre a block narrower than its container.
        if (!width && (f.margin_left_auto || f.margin_right_auto)) {
            const float room = cb_w - w - f.h_inner() - (f.margin_left_auto ? 0 : f.margin.left) -
                               (f.margin_right_auto ? 0 : f.margin.right);
            if (room > 0) {
                if (f.margin_left_auto && f.margin_right_auto) {
                    f.margin.left = f.margin.right = room * 0.5f;
                } else if (f.margin_left_auto) {
                    f.margin.left = room;
                } else {
                    f.margin.right = room;
                }
            }
        }

        std::optional<float> h = height;
        if (!h) {
            if (auto s = resolve(v.height, cb_h)) {
                h = clamp_size(*s, min_h, max_h);
            } else if (image) {
                h = clamp_size(image_size(*image, cb_w, cb_h, w).y, min_h, max_h);
            }
        }

        bfc_root = bfc_root || scrolls(v) || v.display == Display::Flex || v.position == Position::Absolute ||
                   ElementAccess::is_document(e);
        const bool collapse_top = !bfc_root && f.border.top == 0 && f.padding.top == 0;
        const bool collapse_bottom = !bfc_root && f.border.bottom == 0 && f.padding.bottom == 0 && !h && min_h <= 0;

        FlowResult flow;
        if (image) {
            // Replaced: no children are laid out.
        } else if (v.display == Display::Flex) {
            flow.height = layout_flex(e, f, w, h ? *h : -1.0f);
        } else {
            flow = layout_flow(e, f, w, h ? *h : -1.0f, collapse_top, collapse_bottom);
        }
        const float content_h = h ? *h : clamp_size(flow.height, min_h, max_h);
        set_box(e, f, Vector2f(w, content_h));
        if (auto& d = ElementAccess::layout(e)) d->fragments.clear();

        if (positioned(v) && !ElementAccess::is_document(e)) layout_absolutes(e);
        finish_scroll_size(e, flow.height);

        Result r;
        r.top.add(f.margin.top);
        if (flow.escaped_top) r.top.add(flow.first_top);
        r.bottom.add(f.margin.bottom);
        if (flow.escaped_bottom) r.bottom.add(flow.last_bottom);
        if (flow.baseline && !scrolls(v)) r.baseline = flow.baseline;
        return r;
    }

    // The image's size: its texture's, or as its width or height asks with
    // the texture's proportions.
    Vector2f image_size(ElementImage& img, float cb_w, float cb_h, std::optional<float> width = std::nullopt) {
        LayoutData& d = layout_data(img);
        const String& source = img.GetSource();
        if (d.texture_source != source || d.texture_owner != render_) {
            d.release_texture();
            d.texture_source = source;
        }
        if (!d.texture_tried && render_ && !source.empty()) {
            d.texture_tried = true;
            Vector2i size;
            d.texture = render_->LoadTexture(size, source);
            if (d.texture) {
                d.texture_owner = render_;
                d.texture_size = Vector2i(std::max(size.x, 0), std::max(size.y, 0));
            } else {
                Log::Message(Log::LT_WARNING, "image '%s' could not be loaded", source.c_str());
            }
        }
        const float tw = float(d.texture_size.x), th = float(d.texture_size.y);
        const ComputedValues& v = cv(img);
        std::optional<float> w = width ? width : resolve(v.width, cb_w);
        std::optional<float> h = resolve(v.height, cb_h);
        if (w && h) return {*w, *h};
        if (w) return {*w, tw > 0 ? *w * th / tw : 0};
        if (h) return {th > 0 ? *h * tw / th : 0, *h};
        return {tw, th};
    }

    // Sets the scroll size: the children's boxes and the content's height
    // with the padding after them, at least the client area.
    void finish_scroll_size(Element& e, float flow_height = 0) {
        const Box& b = e.GetBox();
        const float bl = b.GetEdge(BoxArea::Border, BoxEdge::Left), bt = b.GetEdge(BoxArea::Border, BoxEdge::Top);
        float right = 0, bottom = b.GetEdge(BoxArea::Padding, BoxEdge::Top) + flow_height;
        for (auto& child : ElementAccess::children(e)) {
            if (!displayed(*child)) continue;
            const Vector2f size = child->GetBox().GetSize(BoxArea::Border);
            if (size.x <= 0 && size.y <= 0) continue;
            right = std::max(right, child->GetOffsetLeft() - bl + size.x);
            bottom = std::max(bottom, child->GetOffsetTop() - bt + size.y);
        }
        right += b.GetEdge(BoxArea::Padding, BoxEdge::Right);
        bottom += b.GetEdge(BoxArea::Padding, BoxEdge::Bottom);
        e.SetScrollSize(Vector2f(right, bottom));
    }

    // --- Block flow ---------------------------------------------------------------

    FlowResult layout_flow(Element& e, const Frame& f, float w, float h, bool collapse_top, bool collapse_bottom) {
        FlowResult out;
        auto& children = ElementAccess::children(e);
        const Vector2f content(f.border.left + f.padding.left, f.border.top + f.padding.top);
        float y = 0;
        Margin pending;
        bool first = true;
        for (size_t i = 0; i < children.size();) {
            Element& c = *children[i];
            if (!displayed(c)) {
                hide(c);
                ++i;
                continue;
            }
            if (absolute(c)) {
                add_absolute(c, e, content + Vector2f(0, y + pending.value()));
                ++i;
                continue;
            }
            if (inline_level(c) || is_break(c)) {
                size_t j = i;
                bool blank = true;
                while (j < children.size() &&
                       (inline_level(*children[j]) || is_break(*children[j]) || absolute(*children[j]) ||
                        !displayed(*children[j]))) {
                    blank = blank && (blank_text(*children[j]) || absolute(*children[j]) ||
                                      !displayed(*children[j]));
                    ++j;
                }
                if (blank) {
                    // Blanks between blocks make no line.
                    for (size_t k = i; k < j; ++k) {
                        Element& b = *children[k];
                        if (absolute(b)) {
                            add_absolute(b, e, content + Vector2f(0, y + pending.value()));
                        } else {
                            hide(b);
                        }
                    }
                    i = j;
                    continue;
                }
                y += pending.value();
                pending = {};
                first = false;
                const InlineResult r = layout_inline(e, i, j, w, h, Vector2f(content.x, content.y + y), Mode::Layout);
                if (r.last_baseline) out.baseline = content.y + y + *r.last_baseline;
                y += r.height;
                i = j;
                continue;
            }
            // A block-level child.
            const Result r = layout_box(c, w, h, std::nullopt, std::nullopt, false);
            if (first && collapse_top) {
                out.first_top = r.top;
                out.escaped_top = true;
            } else {
                pending.add(r.top);
                y += pending.value();
            }
            pending = {};
            const Box& b = c.GetBox();
            const Vector2f pos(content.x + b.GetEdge(BoxArea::Margin, BoxEdge::Left), content.y + y);
            c.SetOffset(pos + relative_shift(cv(c), w, h), &e);
            if (r.baseline) out.baseline = pos.y + *r.baseline;
            y += b.GetSize(BoxArea::Border).y;
            pending = r.bottom;
            first = false;
            ++i;
        }
        if (collapse_bottom && !first) {
            out.last_bottom = pending;
            out.escaped_bottom = true;
        } else {
            y += pending.value();
        }
        out.height = y;
        return out;
    }

    // An element that is not displayed, and everything inside it: no box,
    // at the context's corner, no text.
    void hide(Element& root) {
        std::vector<Element*> stack{&root};
        while (!stack.empty()) {
            Element& e = *stack.back();
            stack.pop_back();
            e.SetBox(Box());
            e.SetOffset(Vector2f(), nullptr);
            e.SetScrollSize(Vector2f());
            if (auto& d = ElementAccess::layout(e)) {
                d->fragments.clear();
                if (!d->pieces.empty()) {
                    d->pieces.clear();
                    d->text_dirty = true;
                }
            }
            for (auto& child : ElementAccess::children(e)) stack.push_back(child.get());
        }
    }

    void add_absolute(Element& e, Element& parent, Vector2f static_pos) {
        // The containing block: the nearest positioned block ancestor, else
        // the document (standing for the viewport).
        Element* cb = &parent;
        while (!ElementAccess::is_document(*cb) &&
               !(positioned(cv(*cb)) && cv(*cb).display != Display::Inline))
            cb = cb->GetParentNode();
        absolutes_[cb].push_back(Pending{&e, &parent, static_pos});
    }

    // Lays out the absolutely positioned boxes waiting for cb, whose box is
    // final.
    void layout_absolutes(Element& cb) {
        for (;;) {
            auto it = absolutes_.find(&cb);
            if (it == absolutes_.end()) return;
            std::vector<Pending> list = std::move(it->second);
            absolutes_.erase(it);
            for (const Pending& p : list) place_absolute(cb, p);
        }
    }

    void place_absolute(Element& cb, const Pending& p) {
        Element& e = *p.element;
        const Box& cbb = cb.GetBox();
        // The containing rectangle in cb's border box.
        Vector2f origin(cbb.GetEdge(BoxArea::Border, BoxEdge::Left), cbb.GetEdge(BoxArea::Border, BoxEdge::Top));
        Vector2f size = cbb.GetSize(BoxArea::Padding);
        if (ElementAccess::is_document(cb) && !positioned(cv(cb))) {
            origin = Vector2f() - cb.GetRelativeOffset(BoxArea::Border);
            size = viewport_;
        }
        // The static position, moved into cb's border box.
        Vector2f stat = p.static_pos;
        for (Element* a = p.parent; a && a != &cb; a = a->GetOffsetParent()) stat += a->GetRelativeOffset();

        const ComputedValues& v = cv(e);
        const Frame f = frame_of(v, size.x);
        const std::optional<float> left = resolve(v.left, size.x), right = resolve(v.right, size.x);
        const std::optional<float> top = resolve(v.top, size.y), bottom = resolve(v.bottom, size.y);
        const float min_w = resolve(v.min_width, size.x), max_w = resolve_max(v.max_width, size.x);
        const float min_h = resolve(v.min_height, size.y), max_h = resolve_max(v.max_height, size.y);

        std::optional<float> w = resolve(v.width, size.x);
        const float room_w = size.x - left.value_or(0) - right.value_or(0) - f.margin.h() - f.h_inner();
        if (!w) {
            if (left && right && !as_image(e)) {
                w = room_w;
            } else if (!as_image(e)) {
                w = shrink_to_fit(e, std::max(room_w, 0.0f), size.x);
            }
        }
        if (w) w = clamp_size(*w, min_w, max_w);
        std::optional<float> h = resolve(v.height, size.y);
        if (!h && top && bottom && !as_image(e)) h = size.y - *top - *bottom - f.margin.v() - f.v_inner();
        if (h) h = clamp_size(*h, min_h, max_h);
        layout_box(e, size.x, size.y, w, h, true);

        const Vector2f border = e.GetBox().GetSize(BoxArea::Border);
        Vector2f pos;
        if (left) {
            pos.x = origin.x + *left + f.margin.left;
        } else if (right) {
            pos.x = origin.x + size.x - *right - f.margin.right - border.x;
        } else {
            pos.x = stat.x + f.margin.left;
        }
        if (top) {
            pos.y = origin.y + *top + f.margin.top;
        } else if (bottom) {
            pos.y = origin.y + size.y - *bottom - f.margin.bottom - border.y;
        } else {
            pos.y = stat.y + f.margin.top;
        }
        e.SetOffset(pos, &cb);
    }

    // --- Intrinsic widths -----------------------------------------------------------

    // The content-box width the box takes with room avail: its width, or
    // shrunk to fit its content.
    float shrink_to_fit(Element& e, float avail, float cb_w) {
        const ComputedValues& v = cv(e);
        if (auto w = resolve(v.width, cb_w)) return *w;
        const float mn = intrinsic(e, Mode::MinContent), mx = intrinsic(e, Mode::MaxContent);
        return std::min(std::max(mn, avail), mx);
    }

    // The width the box's margin box wants in its container.
    float contribution(Element& e, Mode mode) {
        const ComputedValues& v = cv(e);
        const Frame f = frame_of(v, -1);
        float w;
        if (auto s = resolve(v.width, -1)) {
            w = *s;
        } else if (ElementImage* img = as_image(e)) {
            w = image_size(*img, -1, -1).x;
        } else {
            w = intrinsic(e, mode);
        }
        w = clamp_size(w, resolve(v.min_width, -1), resolve_max(v.max_width, -1));
        return w + f.h_inner() + f.margin.h();
    }

    // The content-box width of a box's content laid out without breaking
    // lines (MaxContent) or breaking at every chance (MinContent).
    float intrinsic(Element& e, Mode mode) {
        // Kept for the pass: boxes nested in shrinking boxes ask again at
        // every level.
        auto& memo = mode == Mode::MaxContent ? max_content_ : min_content_;
        if (auto it = memo.find(&e); it != memo.end()) return it->second;
        const float w = measure_intrinsic(e, mode);
        memo.emplace(&e, w);
        return w;
    }

    float measure_intrinsic(Element& e, Mode mode) {
        if (ElementImage* img = as_image(e)) return image_size(*img, -1, -1).x;
        auto& children = ElementAccess::children(e);
        const bool flex = cv(e).display == Display::Flex;
        float out = 0;
        for (size_t i = 0; i < children.size();) {
            Element& c = *children[i];
            if (!displayed(c) || absolute(c)) {
                ++i;
                continue;
            }
            if (!flex && (inline_level(c) || is_break(c))) {
                size_t j = i;
                while (j < children.size() && (inline_level(*children[j]) || is_break(*children[j]) ||
                                               absolute(*children[j]) || !displayed(*children[j])))
                    ++j;
                out = std::max(out, layout_inline(e, i, j, mode == Mode::MaxContent ? kInfinite : 0, -1,
                                                  Vector2f(), mode)
                                        .max_width);
                i = j;
                continue;
            }
            if (flex && is_text(c)) {
                if (!blank_text(c)) {
                    const float t = layout_inline(e, i, i + 1, mode == Mode::MaxContent ? kInfinite : 0, -1,
                                                  Vector2f(), mode)
                                        .max_width;
                    out = flex ? out + t : std::max(out, t);
                }
                ++i;
                continue;
            }
            const float c_w = contribution(c, mode);
            out = flex ? out + c_w : std::max(out, c_w);
            ++i;
        }
        return out;
    }

    // --- Inline flow ------------------------------------------------------------------

    struct InlineResult {
        float height = 0;
        float max_width = 0;
        std::optional<float> last_baseline;  // from the top of the first line
    };

    struct Item {
        enum Kind { Open, Close, Text, Atomic, Break, Absolute } kind;
        Element* e;
        float edge = 0;    // Open: left margin, border, padding; Close: right ones; Atomic: margin box width
    };

    // Flattens inline content into items, in order.
    void flatten(Element& e, std::vector<Item>& items, Mode mode, float cb_w, float cb_h) {
        if (!displayed(e)) {
            if (mode == Mode::Layout) hide(e);
            return;
        }
        if (absolute(e)) {
            items.push_back(Item{Item::Absolute, &e});
            return;
        }
        if (is_text(e)) {
            items.push_back(Item{Item::Text, &e});
            return;
        }
        if (is_break(e)) {
            items.push_back(Item{Item::Break, &e});
            return;
        }
        const ComputedValues& v = cv(e);
        if (v.display != Display::Inline || as_image(e)) {
            float width;
            if (mode == Mode::Layout) {
                const Frame f = frame_of(v, cb_w);
                std::optional<float> w;
                if (!as_image(e)) w = shrink_to_fit(e, std::max(cb_w - f.margin.h() - f.h_inner(), 0.0f), cb_w);
                atomic_results_[&e] = layout_box(e, cb_w, cb_h, w, std::nullopt, true);
                width = e.GetBox().GetSize(BoxArea::Margin).x;
            } else {
                width = contribution(e, mode);
            }
            items.push_back(Item{Item::Atomic, &e, width});
            return;
        }
        const Frame f = frame_of(v, cb_w);
        items.push_back(Item{Item::Open, &e, f.margin.left + f.border.left + f.padding.left});
        for (auto& child : ElementAccess::children(e)) flatten(*child, items, mode, cb_w, cb_h);
        items.push_back(Item{Item::Close, &e, f.margin.right + f.border.right + f.padding.right});
    }

    ShapedText& shaped(Element& text) {
        LayoutData& d = layout_data(text);
        const String& s = static_cast<ElementText&>(text).GetText();
        FontHandle font = get_font(cv(text));
        FontEngine* engine = font_engine();
        const std::uint64_t session = engine ? engine->session : 0;
        if (d.shaped.font() != font || d.shaped.text() != s || d.shaped_session != session) {
            d.shaped = ShapedText(font, s);
            d.shaped_session = session;
            d.text_dirty = true;
        }
        return d.shaped;
    }

    struct Placed {
        const Item* item;
        float x;
        float width = 0;
        size_t begin = 0, end = 0;
    };
    struct Line {
        std::vector<Placed> placed;
        std::vector<Element*> open;  // inline elements open where the line starts
        float width = 0;
        bool content = false;  // text, an atomic box or a break
    };
    struct InlineBox {
        Rectanglef rect{{kInfinite, kInfinite}, {-kInfinite, -kInfinite}};
        std::vector<Rectanglef> fragments;  // an inline box's piece on each line
        void add(Rectanglef r) {
            rect.p0.x = std::min(rect.p0.x, r.p0.x);
            rect.p0.y = std::min(rect.p0.y, r.p0.y);
            rect.p1.x = std::max(rect.p1.x, r.p1.x);
            rect.p1.y = std::max(rect.p1.y, r.p1.y);
        }
        bool empty() const { return rect.p0.x > rect.p1.x; }
    };

    // Lays the children [begin, end) of root out in lines width w wide, the
    // first line's top at origin (in root's border box). Measuring modes
    // only find the widest line.
    InlineResult layout_inline(Element& root, size_t begin, size_t end, float w, float cb_h, Vector2f origin,
                               Mode mode) {
        std::vector<Item> items;
        auto& children = ElementAccess::children(root);
        for (size_t i = begin; i < end; ++i) flatten(*children[i], items, mode, w, cb_h);

        std::vector<Line> lines(1);
        std::vector<Element*> open;
        float x = 0, trailing = 0;
        bool line_empty = true, after_space = true;
        auto new_line = [&] {
            // Inline boxes opened after the line's last content start on the
            // next line with what follows them.
            std::vector<Placed> moved;
            Line& last = lines.back();
            while (!last.placed.empty() && last.placed.back().item->kind == Item::Open) {
                moved.insert(moved.begin(), last.placed.back());
                x -= last.placed.back().item->edge;
                last.placed.pop_back();
            }
            last.width = x - trailing;
            lines.emplace_back();
            Line& next = lines.back();
            next.open = open;
            x = trailing = 0;
            for (Placed& p : moved) {
                std::erase(next.open, p.item->e);
                p.x = x;
                x += p.item->edge;
                next.placed.push_back(p);
            }
            line_empty = after_space = true;
        };
        for (const Item& item : items) {
            switch (item.kind) {
            case Item::Open:
                lines.back().placed.push_back(Placed{&item, x});
                x += item.edge;
                open.push_back(item.e);
                break;
            case Item::Close:
                lines.back().placed.push_back(Placed{&item, x});
                x += item.edge;
                if (!open.empty()) open.pop_back();
                break;
            case Item::Absolute: lines.back().placed.push_back(Placed{&item, x}); break;
            case Item::Break:
                lines.back().placed.push_back(Placed{&item, x});
                lines.back().content = true;
                new_line();
                break;
            case Item::Atomic:
                if (!line_empty && x + item.edge > w + kSlack) new_line();
                lines.back().placed.push_back(Placed{&item, x, item.edge});
                lines.back().content = true;
                x += item.edge;
                trailing = 0;
                line_empty = after_space = false;
                break;
            case Item::Text: {
                const ShapedText& st = shaped(*item.e);
                const String& s = st.text();
                size_t pos = 0;
                // A space right after another (or at a line's start) collapses.
                if (!s.empty() && s[0] == ' ' && after_space) pos = 1;
                while (pos < s.size()) {
                    const LineFit fit = st.fit(pos, w - x, line_empty);
                    if (fit.end == pos && !fit.complete && !line_empty) {
                        new_line();
                        continue;
                    }
                    if (fit.visible_end > fit.begin) {
                        lines.back().placed.push_back(Placed{&item, x, fit.width, fit.begin, fit.visible_end});
                        lines.back().content = true;
                        x += fit.width;
                        trailing = 0;
                        line_empty = false;
                    }
                    if (fit.trailing > 0) {
                        x += fit.trailing;
                        trailing += fit.trailing;
                    }
                    if (fit.end > fit.begin) after_space = fit.end > fit.visible_end || fit.visible_end == fit.begin;
                    if (fit.complete || fit.end <= pos) break;
                    pos = fit.end;
                    new_line();
                }
                break;
            }
            }
        }
        lines.back().width = x - trailing;

        InlineResult out;
        for (const Line& l : lines) out.max_width = std::max(out.max_width, l.width);
        if (mode != Mode::Layout) return out;

        const ComputedValues& rv = cv(root);
        const Strut root_strut = strut_of(rv);
        const float align = rv.text_align == Style::TextAlign::Right    ? 1.0f
                            : rv.text_align == Style::TextAlign::Center ? 0.5f
                                                                        : 0.0f;
        std::unordered_map<Element*, InlineBox> boxes;       // inline elements and text, in root's box
        std::unordered_map<Element*, Strut> struts;
        auto strut = [&](Element& e) -> const Strut& {
            auto it = struts.find(&e);
            if (it == struts.end()) it = struts.emplace(&e, strut_of(cv(e))).first;
            return it->second;
        };
        std::vector<std::pair<Element*, Vector2f>> atomics;  // border box corners in root's box
        std::vector<std::pair<Element*, Vector2f>> statics;
        std::unordered_map<Element*, std::vector<LayoutData::Piece>> pieces;

        float y = origin.y;
        for (Line& line : lines) {
            bool edges = false;
            for (const Placed& p : line.placed)
                edges = edges || ((p.item->kind == Item::Open || p.item->kind == Item::Close) && p.item->edge > 0);
            if (!line.content && !edges) {
                for (const Placed& p : line.placed)
                    if (p.item->kind == Item::Absolute) statics.emplace_back(p.item->e, Vector2f(origin.x + p.x, y));
                continue;
            }
            // The line's extent above and below the baseline.
            float above = root_strut.above, below = root_strut.below;
            auto grow = [&](const Strut& s) {
                above = std::max(above, s.above);
                below = std::max(below, s.below);
            };
            for (Element* e : line.open) grow(strut(*e));
            for (const Placed& p : line.placed) {
                switch (p.item->kind) {
                case Item::Open: grow(strut(*p.item->e)); break;
                case Item::Text: grow(strut(*p.item->e)); break;
                case Item::Atomic: {
                    Element& a = *p.item->e;
                    const Box& b = a.GetBox();
                    const float mh = b.GetSize(BoxArea::Margin).y;
                    float up = mh;
                    const Result& r = atomic_results_[&a];
                    if (r.baseline)
                        up = b.GetEdge(BoxArea::Margin, BoxEdge::Top) + *r.baseline;
                    above = std::max(above, up);
                    below = std::max(below, mh - up);
                    break;
                }
                default: break;
                }
            }
            const float baseline = above;
            const float shift = w < kInfinite ? std::max(w - line.width, 0.0f) * align : 0.0f;
            const float x0 = origin.x + shift;

            std::unordered_map<Element*, float> started;  // where each inline box starts on this line
            for (Element* e : line.open) started[e] = x0;
            for (const Placed& p : line.placed) {
                Element& e = *p.item->e;
                switch (p.item->kind) {
                case Item::Open: {
                    const Frame f = frame_of(cv(e), w);
                    started[&e] = x0 + p.x + f.margin.left;
                    break;
                }
                case Item::Close: {
                    const Frame f = frame_of(cv(e), w);
                    auto it = started.find(&e);
                    const float from = it == started.end() ? x0 : it->second;
                    add_inline_fragment(boxes[&e], strut(e), f, from, x0 + p.x + f.border.right + f.padding.right,
                                        y + baseline);
                    started.erase(&e);
                    break;
                }
                case Item::Text: {
                    const Strut& s = strut(e);
                    const Vector2f at(x0 + p.x, y + baseline);
                    pieces[&e].push_back(LayoutData::Piece{p.begin, p.end, at});
                    boxes[&e].add(Rectanglef::FromCorners(Vector2f(at.x, at.y - s.ascent),
                                                          Vector2f(at.x + p.width, at.y + s.descent)));
                    break;
                }
                case Item::Atomic: {
                    const Box& b = e.GetBox();
                    const Result& r = atomic_results_[&e];
                    const float mh = b.GetSize(BoxArea::Margin).y;
                    const float up = r.baseline ? b.GetEdge(BoxArea::Margin, BoxEdge::Top) + *r.baseline : mh;
                    atomics.emplace_back(&e, Vector2f(x0 + p.x + b.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                                      y + baseline - up + b.GetEdge(BoxArea::Margin, BoxEdge::Top)));
                    break;
                }
                case Item::Absolute: statics.emplace_back(&e, Vector2f(x0 + p.x, y)); break;
                case Item::Break: {
                    const Strut& s = strut(e);
                    boxes[&e].add(Rectanglef::FromCorners(Vector2f(x0 + p.x, y + baseline - s.ascent),
                                                          Vector2f(x0 + p.x, y + baseline + s.descent)));
                    break;
                }
                }
            }
            // Inline boxes still open at the line's end continue on the next.
            for (auto& [e, from] : started) {
                Frame none = frame_of(cv(*e), w);
                none.border.right = none.padding.right = 0;
                add_inline_fragment(boxes[e], strut(*e), none, from, x0 + line.width, y + baseline);
            }
            out.last_baseline = y - origin.y + baseline;
            y += above + below;
        }
        out.height = y - origin.y;

        // Each element's box and offset: relative to its parent, whose box in
        // root's coordinates is known (root's is the origin).
        auto corner = [&](Element* e) -> Vector2f {
            if (e == &root) return Vector2f();
            auto it = boxes.find(e);
            if (it != boxes.end() && !it->second.empty()) return it->second.rect.p0;
            for (auto& [a, at] : atomics)
                if (a == e) return at;
            return Vector2f();
        };
        for (auto& [e, box] : boxes) {
            if (box.empty()) box.add(Rectanglef::FromPosition(origin));
            const Vector2f size = box.rect.Size();
            if (is_text(*e) || is_break(*e)) {
                set_box(*e, Frame{}, size);
            } else {
                const Frame f = frame_of(cv(*e), w);
                Frame inline_frame = f;
                inline_frame.margin.top = inline_frame.margin.bottom = 0;
                set_box(*e, inline_frame, Vector2f(size.x - f.h_inner(), size.y - f.v_inner()));
            }
        }
        // Parents before children: offsets of the inline boxes, in tree order.
        std::vector<Element*> order;
        for (const Item& item : items)
            if (item.kind == Item::Open || item.kind == Item::Text || item.kind == Item::Break) order.push_back(item.e);
        for (Element* e : order) {
            auto it = boxes.find(e);
            if (it == boxes.end()) {
                // Never placed (collapsed away): an empty box at its parent's.
                e->SetBox(Box());
                e->SetOffset(Vector2f(), e->GetParentNode());
                if (is_text(*e)) {
                    layout_data(*e).pieces.clear();
                    layout_data(*e).text_dirty = true;
                }
                continue;
            }
            Element* parent = e->GetParentNode();
            Vector2f pos = it->second.rect.p0 - corner(parent);
            if (!is_text(*e)) pos += relative_shift(cv(*e), w, cb_h);
            e->SetOffset(pos, parent);
            if (!is_text(*e) && !is_break(*e)) {
                // Its pieces on each line, from its own corner, for painting
                // and hit-testing a box that wraps.
                LayoutData& d = layout_data(*e);
                d.fragments.clear();
                if (it->second.fragments.size() > 1)
                    for (Rectanglef r : it->second.fragments)
                        d.fragments.push_back(Rectanglef::FromCorners(r.p0 - it->second.rect.p0, r.p1 - it->second.rect.p0));
            }
            if (is_text(*e)) {
                LayoutData& d = layout_data(*e);
                std::vector<LayoutData::Piece>& mine = pieces[e];
                for (LayoutData::Piece& piece : mine) piece.origin -= it->second.rect.p0;
                // Text laid out as before keeps its geometry.
                if (mine != d.pieces) {
                    d.pieces = std::move(mine);
                    d.text_dirty = true;
                }
            }
        }
        for (auto& [e, at] : atomics)
            e->SetOffset(at - corner(e->GetParentNode()) + relative_shift(cv(*e), w, cb_h), e->GetParentNode());
        for (auto& [e, at] : statics) add_absolute(*e, *e->GetParentNode(), at - corner(e->GetParentNode()));
        return out;
    }

    // One line's piece of an inline box, from its left border edge to its
    // right one, around the baseline.
    static void add_inline_fragment(InlineBox& box, const Strut& s, const Frame& f, float from, float to,
                                    float baseline) {
        box.fragments.push_back(Rectanglef::FromCorners(
            Vector2f(from, baseline - s.ascent - f.padding.top - f.border.top),
            Vector2f(std::max(to, from), baseline + s.descent + f.padding.bottom + f.border.bottom)));
        box.add(Rectanglef::FromCorners(
            Vector2f(from, baseline - s.ascent - f.padding.top - f.border.top),
            Vector2f(std::max(to, from), baseline + s.descent + f.padding.bottom + f.border.bottom)));
    }

    // --- Flex row ---------------------------------------------------------------------

    float layout_flex(Element& e, const Frame& f, float w, float h) {
        struct FlexItem {
            Element* e;     // an element, or the first of a run of text
            bool text;
            float base, min, max, target;
            float outer;    // margins, borders and padding
        };
        std::vector<FlexItem> items;
        auto& children = ElementAccess::children(e);
        const Vector2f content(f.border.left + f.padding.left, f.border.top + f.padding.top);
        for (size_t i = 0; i < children.size(); ++i) {
            Element& c = *children[i];
            if (!displayed(c)) {
                hide(c);
                continue;
            }
            if (absolute(c)) {
                add_absolute(c, e, content);
                continue;
            }
            if (is_text(c)) {
                if (blank_text(c)) {
                    hide(c);
                    continue;
                }
                const float mx = layout_inline(e, i, i + 1, kInfinite, -1, Vector2f(), Mode::MaxContent).max_width;
                const float mn = layout_inline(e, i, i + 1, 0, -1, Vector2f(), Mode::MinContent).max_width;
                items.push_back(FlexItem{&c, true, mx, mn, kInfinite, mx, 0});
                continue;
            }
            const ComputedValues& v = cv(c);
            const Frame cf = frame_of(v, w);
            FlexItem item{&c, false, 0, 0, kInfinite, 0, cf.margin.h() + cf.h_inner()};
            const std::optional<float> sw = resolve(v.width, w);
            item.base = sw ? *sw : as_image(c) ? image_size(*as_image(c), w, h).x : intrinsic(c, Mode::MaxContent);
            item.max = resolve_max(v.max_width, w);
            // min-width has no automatic value here: an item shrinks below
            // its content unless given a minimum.
            item.min = resolve(v.min_width, w);
            item.target = clamp_size(item.base, item.min, item.max);
            items.push_back(item);
        }

        // Shrinking, by each item's base size, with items that reach their
        // minimum frozen there.
        float used = 0;
        for (const FlexItem& it : items) used += it.target + it.outer;
        if (used > w + kSlack) {
            std::vector<bool> frozen(items.size(), false);
            for (size_t round = 0; round <= items.size(); ++round) {
                float fixed = 0, scaled = 0;
                for (size_t i = 0; i < items.size(); ++i) {
                    fixed += items[i].outer + (frozen[i] ? items[i].target : items[i].base);
                    if (!frozen[i]) scaled += items[i].base;
                }
                const float overflow = fixed - w;
                bool violated = false;
                for (size_t i = 0; i < items.size(); ++i) {
                    if (frozen[i]) continue;
                    float t = items[i].base - (scaled > 0 ? overflow * items[i].base / scaled : 0);
                    if (t < items[i].min) {
                        t = items[i].min;
                        frozen[i] = true;
                        violated = true;
                    }
                    items[i].target = std::min(t, items[i].max);
                }
                if (!violated) break;
            }
        }

        // Main axis placement, then the row's height and stretching.
        float cross = h >= 0 ? h : 0;
        std::vector<float> heights(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            FlexItem& it = items[i];
            if (it.text) {
                size_t index = 0;
                while (children[index].get() != it.e) ++index;
                heights[i] = layout_inline(e, index, index + 1, it.target + kSlack, h, content, Mode::Layout).height;
            } else {
                // With the row's height known, a stretched item is laid out
                // once, at its final height.
                std::optional<float> stretched;
                const ComputedValues& v = cv(*it.e);
                if (h >= 0 && !resolve(v.height, h)) {
                    const Frame cf = frame_of(v, w);
                    stretched = std::max(clamp_size(h - cf.margin.v() - cf.v_inner(), resolve(v.min_height, h),
                                                    resolve_max(v.max_height, h)),
                                         0.0f);
                }
                layout_box(*it.e, w, h, it.target, stretched, true);
                heights[i] = it.e->GetBox().GetSize(BoxArea::Margin).y;
            }
            if (h < 0) cross = std::max(cross, heights[i]);
        }
        float x = content.x;
        for (size_t i = 0; i < items.size(); ++i) {
            FlexItem& it = items[i];
            if (it.text) {
                size_t index = 0;
                while (children[index].get() != it.e) ++index;
                layout_inline(e, index, index + 1, it.target + kSlack, h, Vector2f(x, content.y), Mode::Layout);
                x += it.target;
                continue;
            }
            Element& c = *it.e;
            const ComputedValues& v = cv(c);
            const Frame cf = frame_of(v, w);
            if (!resolve(v.height, h >= 0 ? h : -1)) {
                // Stretched to the row's height.
                const float stretched = clamp_size(cross - cf.margin.v() - cf.v_inner(), resolve(v.min_height, h),
                                                   resolve_max(v.max_height, h));
                if (std::abs(stretched - c.GetBox().GetSize().y) > 0.001f)
                    layout_box(c, w, h, it.target, std::max(stretched, 0.0f), true);
            }
            const Vector2f pos(x + cf.margin.left, content.y + cf.margin.top);
            c.SetOffset(pos + relative_shift(v, w, h), &e);
            x += it.target + it.outer;
        }
        return cross;
    }

    ElementDocument& document_;
    RenderInterface* render_;
    Vector2f viewport_;
    std::unordered_map<Element*, std::vector<Pending>> absolutes_;
    std::unordered_map<Element*, Result> atomic_results_;
    std::unordered_map<Element*, float> min_content_, max_content_;
};

}  // namespace

void format_document(ElementDocument& document, Vector2f viewport) {
    LayoutData& d = layout_data(document);
    FontEngine* engine = font_engine();
    const size_t faces = engine ? engine->faces.size() : 0;
    if (d.formatted_generation == style_generation() && d.formatted_viewport == viewport && d.formatted_faces == faces)
        return;
    Context* context = document.GetContext();
    Pass(document, context ? context->GetRenderInterface() : nullptr, viewport).run();
    d.formatted_generation = style_generation();
    d.formatted_viewport = viewport;
    d.formatted_faces = faces;
}

}  // namespace Rml::Detail

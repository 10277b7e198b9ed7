#pragma once
// The layout pass: its helpers and the class that lays a document out,
// shared by layout.cpp (blocks, positioned boxes, intrinsic widths),
// layout_inline.cpp (lines) and layout_flex.cpp (flex rows). Not for users
// of the engine.

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "rml/detail.h"
#include "rml/font_engine.h"
#include "rml/layout.h"

namespace Rml::Detail::flow {

using Style::Display;
using Style::Overflow;
using Style::Position;

constexpr float kInfinite = 1e9f;
// Widths summed from shaped advances may exceed a width computed from the
// same advances by a rounding error.
constexpr float kSlack = 0.01f;

inline const ComputedValues& cv(Element& e) { return ElementAccess::computed(e); }
inline bool is_text(const Element& e) { return ElementAccess::is_text(e); }
inline ElementImage* as_image(Element& e) { return dynamic_cast<ElementImage*>(&e); }
inline bool is_break(const Element& e) { return !is_text(e) && e.GetTagName() == "br"; }

// Lengths are kept within this many pixels: percentages of percentages
// nested deep could otherwise overflow, and what the render interface gets
// stays finite.
constexpr float kMaxExtent = 1e8f;
inline float bounded(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -kMaxExtent, kMaxExtent); }

inline float pct(float value, float base) { return base > 0 ? bounded(value * base / 100.0f) : 0.0f; }
inline float resolve(Style::LengthPercentage v, float base) {
    return v.type == Style::LengthPercentage::Percentage ? pct(v.value, base) : v.value;
}
// An auto length or one that cannot be resolved (a percentage of an
// unknown size) is nullopt.
inline std::optional<float> resolve(Style::LengthPercentageAuto v, float base) {
    switch (v.type) {
    case Style::LengthPercentageAuto::Auto: return std::nullopt;
    case Style::LengthPercentageAuto::Length: return v.value;
    case Style::LengthPercentageAuto::Percentage:
        if (base < 0) return std::nullopt;
        return pct(v.value, base);
    }
    return std::nullopt;
}
inline float resolve_max(Style::LengthPercentageNone v, float base) {
    switch (v.type) {
    case Style::LengthPercentageNone::None: return kInfinite;
    case Style::LengthPercentageNone::Length: return v.value;
    case Style::LengthPercentageNone::Percentage: return base < 0 ? kInfinite : pct(v.value, base);
    }
    return kInfinite;
}

inline bool positioned(const ComputedValues& v) { return v.position != Position::Static; }
inline bool absolute(Element& e) { return !is_text(e) && cv(e).position == Position::Absolute; }
inline bool displayed(Element& e) { return is_text(e) || cv(e).display != Display::None; }
inline bool inline_level(Element& e) {
    if (is_text(e)) return true;
    const Display d = cv(e).display;
    return d == Display::Inline || d == Display::InlineBlock;
}
inline bool scrolls(const ComputedValues& v) {
    return v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible;
}
inline bool blank_text(Element& e) {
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

inline Frame frame_of(const ComputedValues& v, float cb_w) {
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

inline void set_box(Element& e, const Frame& f, Vector2f content) {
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
inline Vector2f relative_shift(const ComputedValues& v, float cb_w, float cb_h) {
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

inline float clamp_size(float size, float min, float max) { return bounded(std::max(std::min(size, max), min)); }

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
    float above = 0, below = 0;     // the line height's share
    float ascent = 0, descent = 0;  // the font's content area
};

inline Strut strut_of(const ComputedValues& v) {
    const FontMetrics& m = font_metrics(get_font(v));
    Strut s;
    s.ascent = std::round(m.ascent);
    s.descent = std::round(m.descent);
    // "normal" is the font's own spacing, as browsers take it (the
    // computed value's 1.2 em stands in where no font is loaded).
    const FontHandle font = get_font(v);
    const float line = v.line_height.type == Style::LineHeight::Normal && font
                           ? s.ascent + s.descent + std::round(font_metrics(font).line_gap)
                           : bounded(v.line_height_px());
    const float half = std::floor((line - (s.ascent + s.descent)) * 0.5f);
    s.above = s.ascent + half;
    s.below = line - s.above;
    return s;
}

enum class Mode { Layout, MinContent, MaxContent };

struct Pending {
    Element* element;
    Element* parent;      // the element the static position is relative to
    Vector2f static_pos;  // where it would stand in the flow, in parent's border box
};

struct Result {
    Margin top, bottom;             // margins that collapse through the box's edges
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

    void run();

private:
    // --- Boxes ---------------------------------------------------------------

    // Lays out a block-level or atomic box: its box, and its content relative
    // to it. width and height, when given, are its content size as decided
    // by the caller (shrink-to-fit, flex); cb_h < 0 is an unknown height.
    Result layout_box(Element& e, float cb_w, float cb_h, std::optional<float> width, std::optional<float> height,
                      bool bfc_root);

    // The image's size: its texture's, or as its width or height asks with
    // the texture's proportions.
    Vector2f image_size(ElementImage& img, float cb_w, float cb_h, std::optional<float> width = std::nullopt);

    // Sets the scroll size: the children's boxes and the content's height
    // with the padding after them, at least the client area.
    void finish_scroll_size(Element& e, float flow_height = 0);

    // --- Block flow ----------------------------------------------------------

    // Lays e's children out as blocks stacked downwards, with runs of
    // inline content between them in lines; w is e's content width, h its
    // content height (< 0 when unknown).
    FlowResult layout_flow(Element& e, const Frame& f, float w, float h, bool collapse_top, bool collapse_bottom);

    // An element that is not displayed, and everything inside it: no box,
    // at the context's corner, no text.
    void hide(Element& root);

    // Leaves an absolutely positioned box for its containing block, with
    // the place it would have had in the flow (in parent's border box).
    void add_absolute(Element& e, Element& parent, Vector2f static_pos);

    // Lays out the absolutely positioned boxes waiting for cb, whose box is
    // final.
    void layout_absolutes(Element& cb);

    // Sizes and places one absolutely positioned box in cb.
    void place_absolute(Element& cb, const Pending& p);

    // --- Intrinsic widths ----------------------------------------------------

    // The content-box width the box takes with room avail: its width, or
    // shrunk to fit its content.
    float shrink_to_fit(Element& e, float avail, float cb_w);

    // The width the box's margin box wants in its container.
    float contribution(Element& e, Mode mode);

    // The content-box width of a box's content laid out without breaking
    // lines (MaxContent) or breaking at every chance (MinContent).
    float intrinsic(Element& e, Mode mode);

    // The same, measured (intrinsic keeps what it measured for the pass).
    float measure_intrinsic(Element& e, Mode mode);

    // --- Inline flow ---------------------------------------------------------

    struct InlineResult {
        float height = 0;
        float max_width = 0;
        std::optional<float> last_baseline;  // from the top of the first line
    };

    struct Item {
        enum Kind { Open, Close, Text, Atomic, Break, Absolute } kind;
        Element* e;
        float edge = 0;  // Open: left margin, border, padding; Close: right ones; Atomic: margin box width
    };

    // Flattens inline content into items, in order.
    void flatten(Element& e, std::vector<Item>& items, Mode mode, float cb_w, float cb_h);

    // A text element's run, shaped in its font; kept while neither changes.
    ShapedText& shaped(Element& text);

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
                               Mode mode);

    // One line's piece of an inline box, from its left border edge to its
    // right one, around the baseline.
    static void add_inline_fragment(InlineBox& box, const Strut& s, const Frame& f, float from, float to,
                                    float baseline);

    // --- Flex row ------------------------------------------------------------

    // Lays out e's children in one row; returns the row's height (h when
    // known).
    float layout_flex(Element& e, const Frame& f, float w, float h);

    ElementDocument& document_;
    RenderInterface* render_;
    Vector2f viewport_;
    std::unordered_map<Element*, std::vector<Pending>> absolutes_;
    std::unordered_map<Element*, Result> atomic_results_;
    std::unordered_map<Element*, float> min_content_, max_content_;
};

}  // namespace Rml::Detail::flow

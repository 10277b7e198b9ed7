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
//   baseline, with the container's own font as the line's strut (a line
//   height of "normal" is the font's own ascent, descent and line gap).
//   Lines are aligned by text-align (justify is laid out as left).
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

#include "rml/layout_pass.h"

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

namespace flow {

void Pass::run() {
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

Result Pass::layout_box(Element& e, float cb_w, float cb_h, std::optional<float> width, std::optional<float> height,
                        bool bfc_root) {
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

Vector2f Pass::image_size(ElementImage& img, float cb_w, float cb_h, std::optional<float> width) {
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

void Pass::finish_scroll_size(Element& e, float flow_height) {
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

FlowResult Pass::layout_flow(Element& e, const Frame& f, float w, float h, bool collapse_top, bool collapse_bottom) {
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
            while (j < children.size() && (inline_level(*children[j]) || is_break(*children[j]) ||
                                           absolute(*children[j]) || !displayed(*children[j]))) {
                blank = blank && (blank_text(*children[j]) || absolute(*children[j]) || !displayed(*children[j]));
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

void Pass::hide(Element& root) {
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

void Pass::add_absolute(Element& e, Element& parent, Vector2f static_pos) {
    // The containing block: the nearest positioned block ancestor, else
    // the document (standing for the viewport).
    Element* cb = &parent;
    while (!ElementAccess::is_document(*cb) && !(positioned(cv(*cb)) && cv(*cb).display != Display::Inline))
        cb = cb->GetParentNode();
    absolutes_[cb].push_back(Pending{&e, &parent, static_pos});
}

void Pass::layout_absolutes(Element& cb) {
    for (;;) {
        auto it = absolutes_.find(&cb);
        if (it == absolutes_.end()) return;
        std::vector<Pending> list = std::move(it->second);
        absolutes_.erase(it);
        for (const Pending& p : list) place_absolute(cb, p);
    }
}

void Pass::place_absolute(Element& cb, const Pending& p) {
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

float Pass::shrink_to_fit(Element& e, float avail, float cb_w) {
    const ComputedValues& v = cv(e);
    if (auto w = resolve(v.width, cb_w)) return *w;
    const float mn = intrinsic(e, Mode::MinContent), mx = intrinsic(e, Mode::MaxContent);
    return std::min(std::max(mn, avail), mx);
}

float Pass::contribution(Element& e, Mode mode) {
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

float Pass::intrinsic(Element& e, Mode mode) {
    // Kept for the pass: boxes nested in shrinking boxes ask again at
    // every level.
    auto& memo = mode == Mode::MaxContent ? max_content_ : min_content_;
    if (auto it = memo.find(&e); it != memo.end()) return it->second;
    const float w = measure_intrinsic(e, mode);
    memo.emplace(&e, w);
    return w;
}

float Pass::measure_intrinsic(Element& e, Mode mode) {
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
            out = std::max(
                out, layout_inline(e, i, j, mode == Mode::MaxContent ? kInfinite : 0, -1, Vector2f(), mode).max_width);
            i = j;
            continue;
        }
        if (flex && is_text(c)) {
            if (!blank_text(c)) {
                const float t =
                    layout_inline(e, i, i + 1, mode == Mode::MaxContent ? kInfinite : 0, -1, Vector2f(), mode)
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

}  // namespace flow

void format_document(ElementDocument& document, Vector2f viewport) {
    LayoutData& d = layout_data(document);
    FontEngine* engine = font_engine();
    const size_t faces = engine ? engine->faces.size() : 0;
    if (d.formatted_generation == style_generation() && d.formatted_viewport == viewport && d.formatted_faces == faces)
        return;
    Context* context = document.GetContext();
    flow::Pass(document, context ? context->GetRenderInterface() : nullptr, viewport).run();
    d.formatted_generation = style_generation();
    d.formatted_viewport = viewport;
    d.formatted_faces = faces;
}

}  // namespace Rml::Detail

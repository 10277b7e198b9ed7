// Inline content laid out in line boxes: flattening inline elements into
// items, breaking them into lines, and placing each line's pieces around
// its baseline (layout.cpp describes the rules).

#include "rml/layout_pass.h"

namespace Rml::Detail::flow {

// Turns a range of children into lines of text and boxes. The tree is flattened into a list of
// items, with an opening and a closing item around each inline element's content, and
// layout_inline breaks that list into lines by width alone. When only measuring it stops there,
// with the widest line. Otherwise it finds each line's baseline, gathers every element's
// rectangles in root's coordinates, and at the end turns them into boxes and offsets relative to
// the parents. Atomic boxes are laid out during flattening, since breaking lines needs their
// widths.
void Pass::flatten(Element& e, std::vector<Item>& items, Mode mode, float cb_w, float cb_h) {
    if (!displayed(e)) {
        // Measuring leaves the element alone; only a real layout hides it.
        if (mode == Mode::Layout) hide(e);
        return;
    }
    // Tested before the display type, so an absolutely positioned box takes no width in the line
    // and isn't laid out here.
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
            // The room is what its own margins, borders and padding leave: with cb_w 200, margins
            // of 10 and borders and padding of 6 on each side, 168. An image gets no width here.
            if (!as_image(e)) w = shrink_to_fit(e, std::max(cb_w - f.margin.h() - f.h_inner(), 0.0f), cb_w);
            // The result is kept because layout_inline needs the baseline once the line is known.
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

// The shaped run lives in the element's layout data, so measuring and the later layout share it.
// It is made again when the font, the text or the font engine's session differs, and text_dirty is
// then set even if the pieces on the lines turn out the same.
ShapedText& Pass::shaped(Element& text) {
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

// May be run again over the same children, as layout_flex does: first for the height, then at the
// final place. The measuring modes return before any box of the inline content or offset is set.
Pass::InlineResult Pass::layout_inline(Element& root, size_t begin, size_t end, float w, float cb_h, Vector2f origin,
                                       Mode mode) {
    std::vector<Item> items;
    auto& children = ElementAccess::children(root);
    for (size_t i = begin; i < end; ++i) flatten(*children[i], items, mode, w, cb_h);

    // The lines hold pointers into items, so items must not change from here on.
    std::vector<Line> lines(1);
    std::vector<Element*> open;
    float x = 0, trailing = 0;
    bool line_empty = true, after_space = true;
    // Ends the line and starts the next with the boxes that are still open. If text ends at 50, a
    // space takes 4 and an opening edge 6, x is 60; the opening item moves on, x drops to 54 and
    // the width becomes 50. The moved box leaves next.open because its opening item now stands on
    // the new line.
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
            // A break counts as content, so an empty line ended by one keeps its height.
            lines.back().content = true;
            new_line();
            break;
        case Item::Atomic:
            // On an empty line a box that is too wide stays and overflows, as another line would
            // give it no more room.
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
                // Nothing fitted behind the earlier content, so the same position is tried on a
                // fresh line. new_line sets line_empty, so this can't repeat endlessly.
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
                // The space moves what follows, but is taken off the width if the line ends with
                // it.
                if (fit.trailing > 0) {
                    x += fit.trailing;
                    trailing += fit.trailing;
                }
                // A fit from 0 with visible_end 5 and end 6 took a space last, so a space at the
                // start of the next text is skipped. A fit that took nothing leaves the flag as it
                // was.
                if (fit.end > fit.begin) after_space = fit.end > fit.visible_end || fit.visible_end == fit.begin;
                if (fit.complete || fit.end <= pos) break;
                pos = fit.end;
                new_line();
            }
            break;
        }
        }
    }
    // The last line doesn't go through new_line, so its width is set here.
    lines.back().width = x - trailing;

    InlineResult out;
    for (const Line& l : lines) out.max_width = std::max(out.max_width, l.width);
    if (mode != Mode::Layout) return out;

    const ComputedValues& rv = cv(root);
    const Strut root_strut = strut_of(rv);
    const float align = rv.text_align == Style::TextAlign::Right    ? 1.0f
                        : rv.text_align == Style::TextAlign::Center ? 0.5f
                                                                    : 0.0f;
    std::unordered_map<Element*, InlineBox> boxes;  // inline elements and text, in root's box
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
        // Such a line takes no height, as after a final break. Absolutely positioned boxes in it
        // still get their place.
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
                // A box 40 high with its margins, a top margin of 5 and a baseline at 20 reaches
                // 25 above the line's baseline and 15 below. Without a baseline its bottom margin
                // edge stands on it.
                if (r.baseline) up = b.GetEdge(BoxArea::Margin, BoxEdge::Top) + *r.baseline;
                above = std::max(above, up);
                below = std::max(below, mh - up);
                break;
            }
            default: break;
            }
        }
        const float baseline = above;
        // A line wider than w isn't shifted, so it overflows to the right under any alignment.
        const float shift = w < kInfinite ? std::max(w - line.width, 0.0f) * align : 0.0f;
        const float x0 = origin.x + shift;

        std::unordered_map<Element*, float> started;  // where each inline box starts on this line
        // A box continued from an earlier line starts at the line's left end, without its left
        // edge again.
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
                // The closing item's x is where the content ends; padding and border are added but
                // the margin is not, as the piece is a border box.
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
            // line.width leaves trailing spaces out, so the piece ends with the visible content.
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
            // The rectangle is the border box around all the lines' pieces, so borders and padding
            // come off: 100 wide with 6 on each side leaves 88. Vertical margins were set to 0
            // above.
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
                // Pieces from an earlier pass must not stay behind for painting.
                layout_data(*e).pieces.clear();
                layout_data(*e).text_dirty = true;
            }
            continue;
        }
        Element* parent = e->GetParentNode();
        // Both corners are without relative shifts. The parent's shift is in its own offset, so
        // its children move with it and it must not be counted here.
        Vector2f pos = it->second.rect.p0 - corner(parent);
        if (!is_text(*e)) pos += relative_shift(cv(*e), w, cb_h);
        e->SetOffset(pos, parent);
        if (!is_text(*e) && !is_break(*e)) {
            // Its pieces on each line, from its own corner, for painting
            // and hit-testing a box that wraps.
            LayoutData& d = layout_data(*e);
            // Cleared first, as a box that wrapped in the last pass may now fit on one line.
            d.fragments.clear();
            if (it->second.fragments.size() > 1)
                for (Rectanglef r : it->second.fragments)
                    d.fragments.push_back(
                        Rectanglef::FromCorners(r.p0 - it->second.rect.p0, r.p1 - it->second.rect.p0));
        }
        if (is_text(*e)) {
            LayoutData& d = layout_data(*e);
            std::vector<LayoutData::Piece>& mine = pieces[e];
            // Measured from the text's own corner, pieces compare equal when the text has only
            // moved as a whole.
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
    // This waits until the parents' boxes are known, because the place is given in the parent's
    // border box.
    for (auto& [e, at] : statics) add_absolute(*e, *e->GetParentNode(), at - corner(e->GetParentNode()));
    return out;
}

// Records the piece for its line and widens the box's overall rectangle by it. With the baseline
// at 30, ascent 12, descent 4, padding 3 and border 1, it reaches from 14 to 38. Negative edges
// can put to left of from, and the piece then has no width.
void Pass::add_inline_fragment(InlineBox& box, const Strut& s, const Frame& f, float from, float to, float baseline) {
    box.fragments.push_back(Rectanglef::FromCorners(
        Vector2f(from, baseline - s.ascent - f.padding.top - f.border.top),
        Vector2f(std::max(to, from), baseline + s.descent + f.padding.bottom + f.border.bottom)));
    box.add(Rectanglef::FromCorners(
        Vector2f(from, baseline - s.ascent - f.padding.top - f.border.top),
        Vector2f(std::max(to, from), baseline + s.descent + f.padding.bottom + f.border.bottom)));
}

}  // namespace Rml::Detail::flow

// Which element lies under a point, and the painting order that decides it.
//
// Painting order among an element's children, bottom to top: positioned
// children with a negative z-index, then the children that are not
// positioned, then positioned ones with z-index auto or 0, then those with a
// positive z-index; document order within each. An element's descendants
// stay within it (each element orders only its own children), and an
// element with overflow other than visible clips its children to its padding
// box on that axis. An inline box that wraps is hit where its piece on
// each line is, not across the whole rectangle around them.

#include <algorithm>

#include "rml/detail.h"
#include "rml/layout.h"

namespace Rml::Detail {

namespace {

struct PaintKey {
    int layer;        // the z-index of a positioned child, else 0
    int positioned;   // 1 for a positioned child
    bool operator<(const PaintKey& o) const {
        return layer != o.layer ? layer < o.layer : positioned < o.positioned;
    }
};

PaintKey paint_key(Element& e) {
    const ComputedValues& v = ElementAccess::computed(e);
    if (v.position == Style::Position::Static) return {0, 0};
    return {v.z_index.automatic ? 0 : v.z_index.value, 1};
}

Element* hit_element(Element& e, Vector2f p) {
    if (ElementAccess::is_text(e)) return nullptr;
    const ComputedValues& v = ElementAccess::computed(e);
    if (v.display == Style::Display::None) return nullptr;

    const Vector2f client = e.GetAbsoluteOffset(BoxArea::Padding);
    const bool clip_x = v.overflow_x != Style::Overflow::Visible;
    const bool clip_y = v.overflow_y != Style::Overflow::Visible;
    const bool in_clip = (!clip_x || (p.x >= client.x && p.x < client.x + e.GetClientWidth())) &&
                         (!clip_y || (p.y >= client.y && p.y < client.y + e.GetClientHeight()));
    if (in_clip) {
        std::vector<Element*> order;
        children_in_paint_order(e, order);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (Element* hit = hit_element(**it, p)) return hit;
    }
    if (v.pointer_events == Style::PointerEvents::None) return nullptr;
    const Vector2f corner = e.GetAbsoluteOffset(BoxArea::Border);
    const Rectanglef border = Rectanglef::FromPositionSize(corner, e.GetBox().GetSize(BoxArea::Border));
    if (!border.Contains(p)) return nullptr;
    // An inline box that wraps is hit only where its pieces are.
    const LayoutData* d = ElementAccess::layout(e).get();
    if (!d || d->fragments.empty()) return &e;
    for (const Rectanglef& f : d->fragments)
        if (f.Contains(p - corner)) return &e;
    return nullptr;
}

}  // namespace

void children_in_paint_order(Element& element, std::vector<Element*>& out) {
    out.clear();
    bool any_positioned = false;
    for (auto& child : ElementAccess::children(element)) {
        out.push_back(child.get());
        any_positioned |= ElementAccess::computed(*child).position != Style::Position::Static;
    }
    if (any_positioned)
        std::stable_sort(out.begin(), out.end(), [](Element* a, Element* b) { return paint_key(*a) < paint_key(*b); });
}

Element* hit_test(Context& context, Vector2f point) {
    ContextAccess::update_styles(context);
    ElementDocument* modal = ContextAccess::modal_document(context);
    const auto& docs = ContextAccess::documents(context);
    for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
        ElementDocument* d = *it;
        if (!d->IsShown() || (modal && d != modal)) continue;
        if (Element* hit = hit_element(*d, point)) return hit;
    }
    return nullptr;
}

}  // namespace Rml::Detail

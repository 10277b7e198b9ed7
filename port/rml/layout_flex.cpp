// A flex container's row (layout.cpp describes the rules).

#include "rml/layout_pass.h"

namespace Rml::Detail::flow {

// Lays children out side by side in a single row that may shrink but never wraps or grows.
// Displayed children first become items with a base width and limits, while absolutely positioned
// ones go to add_absolute. A lack of room is then shared out among the items. One loop lays each
// item out at its target width to learn the row's height, and only then can a second place them
// from left to right and stretch those without a height of their own.
float Pass::layout_flex(Element& e, const Frame& f, float w, float h) {
    struct FlexItem {
        Element* e;  // an element, or the first of a run of text
        bool text;
        float base, min, max, target;
        float outer;  // margins, borders and padding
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
            // Unlimited width gives the text's length on one line, and width 0 its widest piece
            // after breaking at every chance, below which it isn't shrunk.
            const float mx = layout_inline(e, i, i + 1, kInfinite, -1, Vector2f(), Mode::MaxContent).max_width;
            const float mn = layout_inline(e, i, i + 1, 0, -1, Vector2f(), Mode::MinContent).max_width;
            items.push_back(FlexItem{&c, true, mx, mn, kInfinite, mx, 0});
            continue;
        }
        const ComputedValues& v = cv(c);
        const Frame cf = frame_of(v, w);
        // Auto margins count as 0, so they take no free room. outer stays fixed while the item
        // shrinks.
        FlexItem item{&c, false, 0, 0, kInfinite, 0, cf.margin.h() + cf.h_inner()};
        const std::optional<float> sw = resolve(v.width, w);
        item.base = sw ? *sw : as_image(c) ? image_size(*as_image(c), w, h).x : intrinsic(c, Mode::MaxContent);
        item.max = resolve_max(v.max_width, w);
        // min-width has no automatic value here: an item shrinks below
        // its content unless given a minimum.
        item.min = resolve(v.min_width, w);
        // The minimum wins over the maximum: base 300, min 200 and max 150 give 200.
        item.target = clamp_size(item.base, item.min, item.max);
        items.push_back(item);
    }

    // Shrinking, by each item's base size, with items that reach their
    // minimum frozen there.
    float used = 0;
    for (const FlexItem& it : items) used += it.target + it.outer;
    if (used > w + kSlack) {
        std::vector<bool> frozen(items.size(), false);
        // With w 300, bases 200 and 400 and a minimum of 250 on the second, round one asks for 100
        // and 200 less; the second would be 200, so it is frozen at 250. Round two starts from the
        // bases again, finds 150 too much and takes it all from the first, leaving 50. Each
        // further round needs a newly frozen item, so items.size() + 1 rounds are enough.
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
            // Only the height counts here, as the text is laid out again at its own x below.
            // kSlack keeps it from wrapping at the very width it was measured at.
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
        // A known height fixes the row, even when an item is taller.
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
        // A percentage of an unknown height counts as auto, so it is stretched too.
        if (!resolve(v.height, h >= 0 ? h : -1)) {
            // Stretched to the row's height.
            const float stretched = clamp_size(cross - cf.margin.v() - cf.v_inner(), resolve(v.min_height, h),
                                               resolve_max(v.max_height, h));
            if (std::abs(stretched - c.GetBox().GetSize().y) > 0.001f)
                layout_box(c, w, h, it.target, std::max(stretched, 0.0f), true);
        }
        const Vector2f pos(x + cf.margin.left, content.y + cf.margin.top);
        c.SetOffset(pos + relative_shift(v, w, h), &e);
        // A relative shift isn't part of x, so it doesn't move the items that follow.
        x += it.target + it.outer;
    }
    return cross;
}

}  // namespace Rml::Detail::flow

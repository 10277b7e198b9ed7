// The cascade: which declaration wins for each property of each element, and
// how the winning declared value becomes the computed value.
//
// Precedence, lowest first: the engine's default sheet, then the document's
// sheets (by specificity, then by order of appearance), then the element's
// inline style (its style attribute and SetProperty). Inherited properties
// without a declaration take the parent's computed value, the others their
// initial value.

#include <algorithm>

#include "rml/detail.h"
#include "rml/layout.h"

namespace Rml::Detail {

namespace {

using P = PropertyId;
using Unit = PropertyValue::Unit;

// One rule that matched the element being computed. The block is borrowed from the sheet's rule,
// so the sheet must stay unchanged until compute is done with it.
struct Match {
    int origin;  // 0 the default sheet, 1 the document's
    unsigned specificity;
    unsigned order;
    const PropertyBlock* block;
};

// One pass over a document for one sheet and one dp ratio. A null author sheet is allowed and
// leaves the default sheet and the inline styles. The matches_ vector is scratch space shared by
// the compute calls.
class Cascade {
public:
    Cascade(const StyleSheet* author, float dp_ratio) : author_(author), dp_(dp_ratio) {}

    // Every element of the document, parents before children.
    void run(ElementDocument& document) {
        const ComputedValues initial;
        // An explicit stack replaces recursion. Each entry points at the parent's computed values
        // stored in the parent element, which are final by then because children are pushed only
        // after their parent is computed. The document itself inherits from the initial values.
        std::vector<std::pair<Element*, const ComputedValues*>> stack{{&document, &initial}};
        while (!stack.empty()) {
            auto [e, parent] = stack.back();
            stack.pop_back();
            compute(*e, *parent);
            auto& children = ElementAccess::children(*e);
            // Pushed last to first, so that the first child is popped first and elements are
            // computed in document order.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(it->get(), &ElementAccess::computed(*e));
        }
    }

private:
    // Gathers the rules of one sheet that apply to e. The indexes by id, class and tag only narrow
    // the candidates; matches still tests the selector against the element. The order of gathering
    // does not matter, since compute sorts the result.
    void collect(const StyleSheet& sheet, int origin, const Element& e) {
        auto try_rules = [&](const std::vector<size_t>& indices) {
            for (size_t i : indices) {
                const StyleRule& r = sheet.rules[i];
                if (matches(r.selector, e))
                    matches_.push_back(Match{origin, r.selector.specificity, r.order, r.properties.get()});
            }
        };
        auto try_key = [&](const std::unordered_map<String, std::vector<size_t>>& map, const String& key) {
            if (map.empty() || key.empty()) return;
            auto it = map.find(key);
            if (it != map.end()) try_rules(it->second);
        };
        try_key(sheet.by_id, e.GetId());
        for (const String& c : ElementAccess::classes(e)) try_key(sheet.by_class, c);
        try_key(sheet.by_tag, e.GetTagName());
        // These rules are filed under no key, so they are tried on every element that reaches this
        // point.
        try_rules(sheet.general);
    }

    // Only dp values are scaled: 10dp at a ratio of 1.5 becomes 15, while 10px stays 10. A
    // percentage would come back as its bare number, so callers that accept one must handle it
    // first.
    float px(const PropertyValue& v) const { return v.unit == Unit::Dp ? v.number * dp_ : v.number; }

    Style::LengthPercentage lp(const PropertyValue& v) const {
        // A percentage is kept as written rather than resolved, because the length it refers to is
        // not known during the cascade.
        if (v.unit == Unit::Percent) return {Style::LengthPercentage::Percentage, v.number};
        return {Style::LengthPercentage::Length, px(v)};
    }

    Style::LengthPercentageAuto lpa(const PropertyValue& v) const {
        // Whatever the keyword, the result is the type's default value.
        if (v.unit == Unit::Keyword) return {};
        if (v.unit == Unit::Percent) return {Style::LengthPercentageAuto::Percentage, v.number};
        return {Style::LengthPercentageAuto::Length, px(v)};
    }

    Style::LengthPercentageNone lpn(const PropertyValue& v) const {
        if (v.unit == Unit::Keyword) return {};
        if (v.unit == Unit::Percent) return {Style::LengthPercentageNone::Percentage, v.number};
        return {Style::LengthPercentageNone::Length, px(v)};
    }

    // Fills the computed values of e. The parent's must be final, as they supply the inherited
    // properties, the base for a font size in percent and the flex test at the end.
    void compute(Element& e, const ComputedValues& parent) {
        ComputedValues& out = ElementAccess::computed(e);
        ComputedValues v;
        // These eight are the inherited properties. A new one must be copied here as well;
        // everything else starts from the defaults of ComputedValues.
        v.color = parent.color;
        v.font_family = parent.font_family;
        v.font_size = parent.font_size;
        v.font_weight = parent.font_weight;
        v.line_height = parent.line_height;
        v.text_align = parent.text_align;
        v.pointer_events = parent.pointer_events;
        v.cursor = parent.cursor;

        if (ElementAccess::is_text(e)) {
            // Text has no declarations of its own: only what it inherits.
            v.border_top_color = v.border_right_color = v.border_bottom_color = v.border_left_color = v.color;
            out = std::move(v);
            return;
        }

        matches_.clear();
        collect(default_style_sheet(), 0, e);
        if (author_) collect(*author_, 1, e);
        // Weakest first, so that later entries overwrite earlier ones below. Origin is compared
        // before specificity: a document rule of specificity 1 beats a default rule of specificity
        // 100.
        std::stable_sort(matches_.begin(), matches_.end(), [](const Match& a, const Match& b) {
            if (a.origin != b.origin) return a.origin < b.origin;
            if (a.specificity != b.specificity) return a.specificity < b.specificity;
            return a.order < b.order;
        });
        // One slot per property, holding the strongest declaration so far; null means none. The
        // slots point into the rule blocks and the inline style, so neither may change before the
        // switch below has read them.
        const PropertyValue* decl[kPropertyCount] = {};
        for (const Match& m : matches_)
            for (const auto& [id, value] : m.block->items) decl[int(id)] = &value;
        // Written after all rules, so an inline value wins whatever the specificity of the others.
        for (const auto& [id, value] : ElementAccess::inline_style(e).items) decl[int(id)] = &value;
        auto get = [&](P id) { return decl[int(id)]; };

        // Colour and font size first: borders default to the colour, and a
        // line height in percent is a share of the element's own font size.
        if (auto d = get(P::Color)) v.color = d->colour;
        // A percentage refers to the parent's font size, not to the element's own: 150% under a
        // parent of 20 gives 30.
        if (auto d = get(P::FontSize))
            v.font_size = d->unit == Unit::Percent ? parent.font_size * d->number / 100.0f : px(*d);
        // Must follow the colour and precede the loop, where a declared border colour replaces
        // this default.
        v.border_top_color = v.border_right_color = v.border_bottom_color = v.border_left_color = v.color;

        // Runs in the order of the enum, not of declaration. That is harmless because values other
        // properties depend on, the colour and the font size, are settled above.
        for (int i = 0; i < kPropertyCount; ++i) {
            const PropertyValue* d = decl[i];
            if (!d) continue;
            switch (P(i)) {
            case P::Display: v.display = Style::Display(d->keyword); break;
            case P::Position: v.position = Style::Position(d->keyword); break;
            case P::Left: v.left = lpa(*d); break;
            case P::Top: v.top = lpa(*d); break;
            case P::Right: v.right = lpa(*d); break;
            case P::Bottom: v.bottom = lpa(*d); break;
            case P::Width: v.width = lpa(*d); break;
            case P::Height: v.height = lpa(*d); break;
            case P::MinWidth: v.min_width = lp(*d); break;
            case P::MinHeight: v.min_height = lp(*d); break;
            case P::MaxWidth: v.max_width = lpn(*d); break;
            case P::MaxHeight: v.max_height = lpn(*d); break;
            case P::MarginTop: v.margin_top = lpa(*d); break;
            case P::MarginRight: v.margin_right = lpa(*d); break;
            case P::MarginBottom: v.margin_bottom = lpa(*d); break;
            case P::MarginLeft: v.margin_left = lpa(*d); break;
            case P::PaddingTop: v.padding_top = lp(*d); break;
            case P::PaddingRight: v.padding_right = lp(*d); break;
            case P::PaddingBottom: v.padding_bottom = lp(*d); break;
            case P::PaddingLeft: v.padding_left = lp(*d); break;
            case P::BorderTopWidth: v.border_top_width = px(*d); break;
            case P::BorderRightWidth: v.border_right_width = px(*d); break;
            case P::BorderBottomWidth: v.border_bottom_width = px(*d); break;
            case P::BorderLeftWidth: v.border_left_width = px(*d); break;
            case P::BorderTopColor: v.border_top_color = d->colour; break;
            case P::BorderRightColor: v.border_right_color = d->colour; break;
            case P::BorderBottomColor: v.border_bottom_color = d->colour; break;
            case P::BorderLeftColor: v.border_left_color = d->colour; break;
            case P::BackgroundColor: v.background_color = d->colour; break;
            // Already applied before the loop.
            case P::Color:
            case P::FontSize: break;
            case P::FontFamily: v.font_family = d->text; break;
            case P::FontWeight: v.font_weight = int(d->number); break;
            case P::LineHeight:
                if (d->unit == Unit::Keyword) {
                    v.line_height = {};
                } else if (d->unit == Unit::Number) {
                    // A plain number stays a factor, so children inherit the factor and not a
                    // length.
                    v.line_height = {Style::LineHeight::Number, d->number};
                } else if (d->unit == Unit::Percent) {
                    // A percentage is fixed to a length here, and children inherit that length:
                    // 150% at font size 20 gives 30, even for a child with a smaller font.
                    v.line_height = {Style::LineHeight::Length, v.font_size * d->number / 100.0f};
                } else {
                    v.line_height = {Style::LineHeight::Length, px(*d)};
                }
                break;
            case P::TextAlign: v.text_align = Style::TextAlign(d->keyword); break;
            case P::OverflowX: v.overflow_x = Style::Overflow(d->keyword); break;
            case P::OverflowY: v.overflow_y = Style::Overflow(d->keyword); break;
            case P::PointerEvents: v.pointer_events = Style::PointerEvents(d->keyword); break;
            case P::Cursor: v.cursor = d->text; break;
            case P::TabIndex: v.tab_index = Style::TabIndex(d->keyword); break;
            case P::ZIndex:
                v.z_index = d->unit == Unit::Keyword ? Style::ZIndex{} : Style::ZIndex{false, int(d->number)};
                break;
            case P::Count: break;
            }
        }

        // An absolutely positioned box and a flex container's child are laid
        // out as blocks whatever their display says.
        const bool inline_level = v.display == Style::Display::Inline || v.display == Style::Display::InlineBlock;
        // Has to wait until the loop is over, since both display and position must be known. Only
        // the two inline kinds change; other display values are kept.
        if (inline_level &&
            (v.position == Style::Position::Absolute || parent.display == Style::Display::Flex))
            v.display = Style::Display::Block;
        out = std::move(v);
    }

    const StyleSheet* author_;
    float dp_;
    std::vector<Match> matches_;
};

}  // namespace

// Recomputes every element of the document, however small the change was. The generation is raised
// on each call, even when the resulting values are the same.
void compute_document_styles(ElementDocument& document, float dp_ratio) {
    // Layout follows any new style.
    ++style_generation();
    Cascade(ElementAccess::style_sheet(document).get(), dp_ratio).run(document);
}

}  // namespace Rml::Detail

// Input into a context: the pointer (hover, press, click, wheel) and the
// keyboard (keys, Enter on a focusable element, Tab between them).

#include <algorithm>

#include "rml/context.h"
#include "rml/detail.h"

namespace Rml {

namespace {

using Detail::ContextAccess;
using Detail::ElementAccess;

// Adds each modifier as an integer 0 or 1, whatever bit of m it comes from.
void add_modifiers(Dictionary& d, int m) {
    d["ctrl_key"] = Variant(int((m & Input::KM_CTRL) != 0));
    d["shift_key"] = Variant(int((m & Input::KM_SHIFT) != 0));
    d["alt_key"] = Variant(int((m & Input::KM_ALT) != 0));
    d["meta_key"] = Variant(int((m & Input::KM_META) != 0));
    d["caps_lock_key"] = Variant(int((m & Input::KM_CAPSLOCK) != 0));
    d["num_lock_key"] = Variant(int((m & Input::KM_NUMLOCK) != 0));
    d["scroll_lock_key"] = Variant(int((m & Input::KM_SCROLLLOCK) != 0));
}

// Whether the element is still in one of this context's documents.
bool attached_to(const Element* e, const Context& c) { return e && e->GetContext() == &c; }

// The nearest element holding both a and b (either may be it).
Element* common_ancestor(Element* a, Element* b) {
    // Climbs from a and asks each ancestor whether it holds b, so the first hit is the nearest.
    // Null when the two share no tree.
    for (Element* e = a; e; e = e->GetParentNode())
        if (e->Contains(b)) return e;
    return nullptr;
}

// The document keyboard input goes to when nothing has the focus: the modal
// one, else the topmost shown one.
ElementDocument* keyboard_document(Context& c) {
    if (ElementDocument* modal = ContextAccess::modal_document(c)) return modal;
    for (int i = c.GetNumDocuments(); i-- > 0;)
        if (c.GetDocument(i)->IsShown()) return c.GetDocument(i);
    return nullptr;
}

// Tab and Shift+Tab: the next or previous element of the document whose
// tab-index is auto, in document order, wrapping round.
void tab_focus(Context& c, bool backwards) {
    Element* focus = c.GetFocusElement();
    // The focused element's own document is cycled through, even if another one lies above it.
    ElementDocument* d = focus ? focus->GetOwnerDocument() : keyboard_document(c);
    if (!d) return;
    ElementList all;
    d->QuerySelectorAll(all, "*");
    std::vector<Element*> candidates;
    for (Element* e : all)
        if (e->GetComputedValues().tab_index == Style::TabIndex::Auto && e->IsVisible()) candidates.push_back(e);
    if (candidates.empty()) return;
    // Fails when nothing is focused or the focused element is not a candidate; the walk then
    // starts at the first element, or at the last when going backwards.
    auto it = std::find(candidates.begin(), candidates.end(), focus);
    size_t index;
    if (it == candidates.end()) {
        index = backwards ? candidates.size() - 1 : 0;
    } else {
        const size_t at = size_t(it - candidates.begin());
        // The size is added before subtracting 1 so that the unsigned index cannot wrap below
        // zero. With 4 candidates, going back from 0 gives (0 + 4 - 1) % 4 = 3.
        index = backwards ? (at + candidates.size() - 1) % candidates.size() : (at + 1) % candidates.size();
    }
    Element* next = candidates[index];
    if (next->Focus(true)) next->ScrollIntoView(ScrollIntoViewOptions(ScrollAlignment::Nearest, ScrollAlignment::Nearest));
}

// Wheel scrolling: the nearest element at or above target that can scroll
// along the axis takes the distance; true when something scrolled.
bool wheel_scroll(Element* target, Vector2f delta) {
    bool scrolled = false;
    // The axes are handled separately, so a diagonal wheel movement may scroll two different
    // elements.
    for (int axis = 0; axis < 2; ++axis) {
        const float d = axis ? delta.y : delta.x;
        if (d == 0) continue;
        for (Element* e = target; e; e = e->GetParentNode()) {
            const ComputedValues& v = e->GetComputedValues();
            const Style::Overflow o = axis ? v.overflow_y : v.overflow_x;
            const bool can = o == Style::Overflow::Auto || o == Style::Overflow::Scroll;
            // How far the content exceeds the visible area; a container whose content fits is
            // passed over in favour of one further out.
            const float range = axis ? e->GetScrollHeight() - e->GetClientHeight()
                                     : e->GetScrollWidth() - e->GetClientWidth();
            if (can && range > 0) {
                // Three lines of the container's text per notch.
                const float step = 3.0f * v.line_height_px();
                if (axis) {
                    const float before = e->GetScrollTop();
                    e->SetScrollTop(before + d * step);
                    // The offset is read back because only a real change counts: a container
                    // already at its end reports nothing scrolled.
                    scrolled |= e->GetScrollTop() != before;
                } else {
                    const float before = e->GetScrollLeft();
                    e->SetScrollLeft(before + d * step);
                    scrolled |= e->GetScrollLeft() != before;
                }
                // The nearest scrollable element ends the search even if it could not move, so an
                // outer one does not take over at the end of an inner one.
                break;
            }
            if (ElementAccess::is_document(*e)) break;
        }
    }
    return scrolled;
}

}  // namespace

Dictionary Context::mouse_parameters(int key_modifier_state) const {
    Dictionary d{{"mouse_x", Variant(mouse_.x)}, {"mouse_y", Variant(mouse_.y)}};
    add_modifiers(d, key_modifier_state);
    return d;
}

void Context::update_cursor() {
    String cursor = hover_ ? hover_->GetComputedValues().cursor : String();
    // The system interface is called only when the cursor name changes.
    if (cursor == cursor_) return;
    cursor_ = cursor;
    Detail::system_interface().SetMouseCursor(cursor_);
}

// Finds the element under the pointer, moves the :hover bits to its chain, then sends mouseout and
// mouseover. It returns at once unless hover_stale_ is set, so whoever moves or removes elements
// must set that flag first.
void Context::refresh_hover(int key_modifier_state) {
    if (!hover_stale_) return;
    // Cleared before the work, so that a listener which makes the hover stale again is not
    // overruled.
    hover_stale_ = false;
    Detail::BusyScope busy;
    // The hit test should see current styles, which may have been marked dirty since the last
    // pass.
    ContextAccess::update_styles(*this);
    Element* hit = mouse_seen_ ? Detail::hit_test(*this, Vector2f(float(mouse_.x), float(mouse_.y))) : nullptr;

    std::vector<Element*> chain;
    // Runs from the hit element outwards and leaves out the context's root. It is empty when
    // nothing is hit.
    for (Element* e = hit; e && e != root_.get(); e = e->GetParentNode()) chain.push_back(e);
    for (Element* e : hover_chain_)
        if (std::find(chain.begin(), chain.end(), e) == chain.end()) ElementAccess::pseudo(*e) &= ~Detail::kPseudoHover;
    for (Element* e : chain) ElementAccess::pseudo(*e) |= Detail::kPseudoHover;
    // Selectors may depend on :hover, so any change in the chain calls for new styles, even if it
    // lies only among the ancestors.
    if (chain != hover_chain_) styles_dirty_ = true;
    hover_chain_ = std::move(chain);

    Element* old = hover_;
    // Set before the events, so listeners asking for the hovered element get the new one.
    hover_ = hit;
    if (old != hit) {
        const Dictionary params = mouse_parameters(key_modifier_state);
        if (attached_to(old, *this)) Detail::dispatch_event(*old, EventId::Mouseout, params);
        // The mouseout listener may have removed the element or caused another refresh; hover_
        // then no longer equals hit and the mouseover is dropped.
        if (hit && hover_ == hit) Detail::dispatch_event(*hit, EventId::Mouseover, params);
    }
    update_cursor();
}

bool Context::ProcessMouseMove(int x, int y, int key_modifier_state) {
    Detail::BusyScope busy;
    // The first motion counts as a move even at 0, 0, the position mouse_ may already hold.
    const bool moved = !mouse_seen_ || mouse_ != Vector2i(x, y);
    mouse_ = Vector2i(x, y);
    mouse_seen_ = true;
    hover_stale_ = true;
    refresh_hover(key_modifier_state);
    // A repeated position still refreshes the hover but sends no mousemove. hover_ is read after
    // the refresh, as its listeners may have changed it.
    if (moved && hover_) Detail::dispatch_event(*hover_, EventId::Mousemove, mouse_parameters(key_modifier_state));
    return hover_ == nullptr;
}

bool Context::ProcessMouseButtonDown(int button_index, int key_modifier_state) {
    Detail::BusyScope busy;
    refresh_hover(key_modifier_state);
    Element* target = hover_;
    if (!target) return true;
    // Recorded before the event goes out, so if a listener removes the element, subtree_removed
    // clears it again.
    if (button_index == 0) active_ = target;
    Dictionary params = mouse_parameters(key_modifier_state);
    params["button"] = Variant(button_index);
    const bool propagating = Detail::dispatch_event(*target, EventId::Mousedown, params);
    // Stopping the mousedown event also prevents the focus change. The target must still be
    // attached, as the listener may have removed it.
    if (button_index == 0 && propagating && attached_to(target, *this)) {
        // A press focuses the nearest element that takes the keyboard focus
        // (tab-index auto); pressing anywhere else focuses the document.
        Element* f = target;
        while (f && !ElementAccess::is_document(*f) &&
               f->GetComputedValues().tab_index != Style::TabIndex::Auto)
            f = f->GetParentNode();
        // An element that already has the focus is left alone, so clicking it does not alter
        // whether its focus is shown.
        if (f && f != focus_) f->Focus(false);
    }
    return propagating;
}

bool Context::ProcessMouseButtonUp(int button_index, int key_modifier_state) {
    Detail::BusyScope busy;
    refresh_hover(key_modifier_state);
    Element* target = hover_;
    // Only button 0 makes clicks. The press is forgotten before the early return below, so
    // releasing over nothing leaves no press behind for a later release.
    Element* pressed = button_index == 0 ? active_ : nullptr;
    if (button_index == 0) active_ = nullptr;
    if (!target) return true;
    Dictionary params = mouse_parameters(key_modifier_state);
    params["button"] = Variant(button_index);
    bool propagating = Detail::dispatch_event(*target, EventId::Mouseup, params);
    // A click belongs to the nearest element holding both where the button
    // went down and where it came up, when both are still there.
    if (pressed && attached_to(pressed, *this) && attached_to(target, *this)) {
        if (Element* click = common_ancestor(pressed, target))
            propagating = Detail::dispatch_event(*click, EventId::Click, params) && propagating;
    }
    return propagating;
}

// The event goes first and scrolling is the default action: a listener that stops the event
// prevents it. Returns true when nothing scrolled either, which leaves the wheel to the host.
bool Context::ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state) {
    Detail::BusyScope busy;
    refresh_hover(key_modifier_state);
    Element* target = hover_;
    if (!target) return true;
    Dictionary params{{"wheel_delta_x", Variant(wheel_delta.x)}, {"wheel_delta_y", Variant(wheel_delta.y)}};
    add_modifiers(params, key_modifier_state);
    if (!Detail::dispatch_event(*target, EventId::Mousescroll, params)) return false;
    if (!attached_to(target, *this) || !wheel_scroll(target, wheel_delta)) return true;
    // Scrolling moved the content under a pointer that stands still, so the hover is found again
    // at once.
    hover_stale_ = true;
    refresh_hover(key_modifier_state);
    return false;
}

bool Context::ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
    return ProcessMouseWheel(Vector2f(0, wheel_delta), key_modifier_state);
}

// Sends keydown to the focused element or, without one, to the keyboard document. If no listener
// stops it, Enter and Tab get their default actions; other keys are reported as not consumed.
bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    Detail::BusyScope busy;
    Element* target = focus_ ? focus_ : keyboard_document(*this);
    if (!target) return true;
    Dictionary params{{"key_identifier", Variant(int(key_identifier))}};
    add_modifiers(params, key_modifier_state);
    if (!Detail::dispatch_event(*target, EventId::Keydown, params)) return false;

    // focus_ is read again rather than target, because a keydown listener may have moved or
    // cleared the focus.
    if ((key_identifier == Input::KI_RETURN || key_identifier == Input::KI_NUMPADENTER) && focus_ &&
        focus_->GetComputedValues().tab_index == Style::TabIndex::Auto) {
        // Enter clicks the focused element; the click carries no pointer.
        Detail::dispatch_event(*focus_, EventId::Click, Dictionary{});
        return false;
    }
    // Tab with Ctrl, Alt or Meta is left to the host; Shift is not in the mask, as it only
    // reverses the direction.
    constexpr int kCommandKeys = Input::KM_CTRL | Input::KM_ALT | Input::KM_META;
    if (key_identifier == Input::KI_TAB && !(key_modifier_state & kCommandKeys)) {
        tab_focus(*this, key_modifier_state & Input::KM_SHIFT);
        // Tab counts as consumed even when the document has nothing to focus.
        return false;
    }
    return true;
}

// Goes to whatever has the focus now, which need not be the element that got the keydown. There is
// no default action.
bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state) {
    Detail::BusyScope busy;
    Element* target = focus_ ? focus_ : keyboard_document(*this);
    if (!target) return true;
    Dictionary params{{"key_identifier", Variant(int(key_identifier))}};
    add_modifiers(params, key_modifier_state);
    return Detail::dispatch_event(*target, EventId::Keyup, params);
}

}  // namespace Rml

// Elements: identity, tree, classes, attributes, inline style, queries,
// listeners, focus and the geometry layout gives them.

#include "rml/element.h"

#include <algorithm>
#include <atomic>

#include "rml/detail.h"
#include "rml/element_document.h"
#include "rml/layout.h"
#include "rml/string_util.h"

namespace Rml {

namespace {

// Keeps the element tree and the state each element carries, and answers queries on it. Changes to
// id, classes or inline style store the new value and mark the context's styles dirty;
// GetComputedValues, IsVisible and ScrollIntoView bring styles up to date before reading them, so
// several changes share one recomputation. Document and context are found by walking the parent
// links, so an element outside a document has neither. Removed children go through discard, which
// holds back deletion while an event or update runs. Absolute positions and scroll limits are
// derived on demand from the stored offsets, boxes and scroll sizes.
std::atomic<long> g_live_elements{0};

// Visits the descendants of root in document order (root itself excluded),
// without recursion; stops when visit returns false.
template <typename Visit>
void for_each_descendant(Element& root, Visit visit) {
    // Each entry pairs an element with the index of its next child to visit. The entries are raw
    // pointers, so visit must not delete elements or change child lists during the walk.
    std::vector<std::pair<Element*, int>> stack;
    stack.emplace_back(&root, 0);
    while (!stack.empty()) {
        auto& [element, index] = stack.back();
        auto& children = Detail::ElementAccess::children(*element);
        if (index >= int(children.size())) {
            stack.pop_back();
            continue;
        }
        // The child is fetched and the index advanced before emplace_back below, because growing
        // the stack may move its entries and leave the references element and index dangling.
        Element* child = children[size_t(index++)].get();
        if (!visit(child)) return;
        stack.emplace_back(child, 0);
    }
}

// On failure the reason is logged here, so callers just return their empty result.
bool parse_selectors(const String& text, std::vector<Detail::Selector>& out) {
    String error;
    if (Detail::parse_selector_list(text, out, error)) return true;
    Log::Message(Log::LT_WARNING, "invalid selector '%s': %s", text.c_str(), error.c_str());
    return false;
}

bool matches_any(const std::vector<Detail::Selector>& selectors, const Element& e) {
    for (const auto& s : selectors)
        if (Detail::matches(s, e)) return true;
    return false;
}

// The distance to scroll a container so that [lo, hi) shows in [clo, chi).
float scroll_delta(ScrollAlignment align, float lo, float hi, float clo, float chi) {
    // The result is added to the container's current scroll, so a positive value moves the content
    // up or left. With the item at [250, 300) and the container at [0, 200), Start gives 250, End
    // gives 100 and Center gives 275 - 100 = 175.
    switch (align) {
    case ScrollAlignment::Start: return lo - clo;
    case ScrollAlignment::End: return hi - chi;
    case ScrollAlignment::Center: return (lo + hi) * 0.5f - (clo + chi) * 0.5f;
    // An item already in full view gives 0. An item at [250, 300) in [0, 200) gives min(100, 250)
    // = 100, so its end just shows. One at [50, 400), too long to fit, gives min(200, 50) = 50,
    // which puts its start at the container's start.
    case ScrollAlignment::Nearest:
        if (lo >= clo && hi <= chi) return 0;
        if (lo < clo) return lo - clo;
        // Down to show the bottom, but never so far that the top leaves.
        return std::min(hi - chi, lo - clo);
    }
    return 0;
}

}  // namespace

namespace Detail {

long live_elements() { return g_live_elements.load(); }

// Only links the child in and takes ownership; marking styles dirty is left to the caller, as
// SetInnerRML does after parsing. The returned pointer is owned by the parent.
Element* ElementAccess::append(Element& parent, ElementPtr child) {
    child->parent_ = &parent;
    // Depth counts from the document, whatever the document's own depth_ is: its children get 1,
    // their children 2.
    child->depth_ = parent.is_document_ ? 1 : parent.depth_ + 1;
    parent.children_.push_back(std::move(child));
    return parent.children_.back().get();
}

void ElementAccess::clear_children(Element& parent) {
    if (parent.children_.empty()) return;
    // Must come before the children are unlinked: the context drops its focus, hover and press
    // pointers into each subtree while that subtree still hangs in the tree.
    if (Context* c = parent.GetContext()) {
        for (auto& child : parent.children_) ContextAccess::subtree_removed(*c, *child);
        ContextAccess::mark_styles_dirty(c);
        ContextAccess::set_hover_stale(*c);
    }
    // The parent's list is emptied before anything is deleted, since deletion can run listeners'
    // OnDetach, and these then find no half-removed children under the parent.
    std::vector<ElementPtr> removed;
    removed.swap(parent.children_);
    for (auto& child : removed) {
        child->parent_ = nullptr;
        discard(std::move(child));
    }
}

// Replaces the whole inline style, so declarations made earlier through SetProperty are dropped as
// well.
void ElementAccess::set_style_attribute(Element& e, const String& text, const String& source, int line) {
    e.attributes_["style"] = Variant(text);
    e.inline_style_ = PropertyBlock{};
    parse_declaration_list(text, source, line, e.inline_style_);
    e.styles_changed();
}

}  // namespace Detail

Element::Element(const String& tag) : tag_(tag) { ++g_live_elements; }

Element::~Element() {
    // Listeners learn that they no longer listen here. Copied first: OnDetach
    // may remove other listeners.
    auto listeners = std::move(listeners_);
    // A moved-from vector has no guaranteed content. Emptying it makes sure that a
    // RemoveEventListener call from OnDetach finds nothing here and cannot send a second OnDetach
    // for the same registration.
    listeners_.clear();
    for (const auto& l : listeners) l.listener->OnDetach(this);
    // Deleted here in the body rather than with the members, so listeners on the children run
    // while this element's own members still exist, and the children are counted down before their
    // parent.
    children_.clear();
    --g_live_elements;
}

// Keeps id_ and the attribute in step, but unlike SetAttribute("id", ...) does not call
// OnAttributeChanged.
void Element::SetId(const String& id) {
    id_ = id;
    attributes_["id"] = Variant(id);
    styles_changed();
}

// The walk starts at the element itself, so a document is its own owner. Null when the chain of
// parents ends without reaching a document.
ElementDocument* Element::GetOwnerDocument() const {
    const Element* e = this;
    while (e && !e->is_document_) e = e->parent_;
    return static_cast<ElementDocument*>(const_cast<Element*>(e));
}

Context* Element::GetContext() const {
    ElementDocument* d = GetOwnerDocument();
    return d ? d->GetContext() : nullptr;
}

Element* Element::GetChild(int index) const {
    return index >= 0 && index < int(children_.size()) ? children_[size_t(index)].get() : nullptr;
}

Element* Element::GetNextSibling() const {
    if (!parent_) return nullptr;
    const auto& siblings = parent_->children_;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list. The last
    // child falls through to null.
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i].get() == this) return siblings[i + 1].get();
    return nullptr;
}

Element* Element::GetPreviousSibling() const {
    if (!parent_) return nullptr;
    const auto& siblings = parent_->children_;
    for (size_t i = 1; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return siblings[i - 1].get();
    return nullptr;
}

// An element contains itself; null is contained in nothing.
bool Element::Contains(const Element* other) const {
    for (const Element* e = other; e; e = e->parent_)
        if (e == this) return true;
    return false;
}

void Element::SetInnerRML(const String& rml) {
    // A text element holds its content in text_ and takes no children.
    if (is_text_) return;
    Detail::ElementAccess::clear_children(*this);
    Detail::parse_fragment(*this, rml);
    OnChildrenChanged();
    // Repeated although clear_children marks the same flags: it returns early when there was
    // nothing to remove, and new children need styles in that case too.
    if (Context* c = GetContext()) {
        Detail::ContextAccess::mark_styles_dirty(c);
        Detail::ContextAccess::set_hover_stale(*c);
    }
}

// Harmless outside a context, since mark_styles_dirty ignores null.
void Element::styles_changed() { Detail::ContextAccess::mark_styles_dirty(GetContext()); }

void Element::set_classes_from(const String& text) {
    classes_.clear();
    // The first occurrence of a name decides its place, so "a b a" becomes a, b.
    for (String& c : Detail::split_blanks(text))
        if (std::find(classes_.begin(), classes_.end(), c) == classes_.end()) classes_.push_back(std::move(c));
}

void Element::SetClass(const String& class_name, bool activate) {
    auto it = std::find(classes_.begin(), classes_.end(), class_name);
    // Already in the wanted state: return without touching the attribute or dirtying the styles.
    // Past this point, it is valid whenever the class is to be removed.
    if (activate == (it != classes_.end())) return;
    if (activate) {
        classes_.push_back(class_name);
    } else {
        classes_.erase(it);
    }
    // Rebuilt from classes_ so attribute and list agree; removing the last class leaves an empty
    // attribute, not a missing one. OnAttributeChanged is not called on this path.
    attributes_["class"] = Variant(GetClassNames());
    styles_changed();
}

bool Element::IsClassSet(const String& class_name) const {
    return std::find(classes_.begin(), classes_.end(), class_name) != classes_.end();
}

// Goes through SetAttribute, so the names are split and stripped of duplicates, and
// OnAttributeChanged runs.
void Element::SetClassNames(const String& class_names) { SetAttribute("class", Variant(class_names)); }

String Element::GetClassNames() const {
    String out;
    for (const String& c : classes_) {
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const {
    if (pseudo_class == "hover") return pseudo_ & Detail::kPseudoHover;
    if (pseudo_class == "focus") return pseudo_ & Detail::kPseudoFocus;
    return false;
}

Variant* Element::GetAttribute(const String& name) {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

const Variant* Element::GetAttribute(const String& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

void Element::SetAttribute(const String& name, const Variant& value) {
    attributes_[name] = value;
    if (name == "id") {
        id_ = value.Get<String>();
        styles_changed();
    } else if (name == "class") {
        set_classes_from(value.Get<String>());
        // Written back from the parsed list, so the stored text is the tidied one: "a  b a" is
        // kept as "a b".
        attributes_["class"] = Variant(GetClassNames());
        styles_changed();
    } else if (name == "style") {
        // The document's url only names the source in parse messages; an element outside a
        // document uses a fixed text instead.
        ElementDocument* d = GetOwnerDocument();
        Detail::ElementAccess::set_style_attribute(*this, value.Get<String>(),
                                                   d ? d->GetSourceURL() : String("style attribute"), 0);
    }
    // Called last, so an override sees id_, classes_ and the inline style already matching the new
    // value.
    OnAttributeChanged(name);
}

void Element::RemoveAttribute(const String& name) {
    // Removing an attribute that is not there changes nothing and sends no OnAttributeChanged.
    if (attributes_.erase(name) == 0) return;
    if (name == "id") {
        id_.clear();
    } else if (name == "class") {
        classes_.clear();
    } else if (name == "style") {
        // Clears the entire inline style, including what SetProperty added.
        inline_style_ = Detail::PropertyBlock{};
    }
    if (name == "id" || name == "class" || name == "style") styles_changed();
    OnAttributeChanged(name);
}

// Writes to the inline style alone; the text of the "style" attribute stays as it was.
bool Element::SetProperty(const String& name, const String& value) {
    String error;
    if (!Detail::parse_declaration(name, value, inline_style_, error)) {
        Log::Message(Log::LT_WARNING, "SetProperty('%s', '%s') on <%s%s%s> ignored: %s", name.c_str(), value.c_str(),
                     tag_.c_str(), id_.empty() ? "" : " id=", id_.c_str(), error.c_str());
        return false;
    }
    styles_changed();
    return true;
}

void Element::RemoveProperty(const String& name) {
    std::vector<Detail::PropertyId> ids;
    // One name can yield several ids, and each is removed below. An unknown name is ignored
    // without a log line.
    if (!Detail::property_ids(name, ids)) return;
    for (Detail::PropertyId id : ids) inline_style_.remove(id);
    styles_changed();
}

// The update makes the values current as of this call; without a context the stored values are
// returned as they are.
const ComputedValues& Element::GetComputedValues() {
    if (Context* c = GetContext()) Detail::ContextAccess::update_styles(*c);
    return computed_;
}

bool Element::IsVisible() {
    ElementDocument* d = GetOwnerDocument();
    if (!d || !d->IsShown()) return false;
    if (Context* c = d->GetContext()) Detail::ContextAccess::update_styles(*c);
    // One ancestor with display none hides the whole subtree, so the check climbs up to and
    // including the document. Position, size and clipping play no part.
    for (const Element* e = this; e; e = e->parent_) {
        if (e->computed_.display == Style::Display::None) return false;
        if (e->is_document_) break;
    }
    return true;
}

Element* Element::GetElementById(const String& id) {
    if (id.empty()) return nullptr;
    // The element itself may be the answer here, whereas QuerySelector and the list queries look
    // at descendants only.
    if (id_ == id) return this;
    Element* found = nullptr;
    for_each_descendant(*this, [&](Element* e) {
        if (e->id_ == id) found = e;
        return found == nullptr;
    });
    return found;
}

Element* Element::QuerySelector(const String& selectors) {
    std::vector<Detail::Selector> list;
    if (!parse_selectors(selectors, list)) return nullptr;
    Element* found = nullptr;
    for_each_descendant(*this, [&](Element* e) {
        if (matches_any(list, *e)) found = e;
        return found == nullptr;
    });
    return found;
}

void Element::QuerySelectorAll(ElementList& elements, const String& selectors) {
    // Cleared before parsing, so an invalid selector yields an empty list rather than the caller's
    // old content.
    elements.clear();
    std::vector<Detail::Selector> list;
    if (!parse_selectors(selectors, list)) return;
    for_each_descendant(*this, [&](Element* e) {
        if (matches_any(list, *e)) elements.push_back(e);
        return true;
    });
}

void Element::GetElementsByTagName(ElementList& elements, const String& tag) {
    elements.clear();
    // Only the searched name is lower-cased; it is compared with tag_ as stored.
    const String lower = Detail::to_lower(tag);
    for_each_descendant(*this, [&](Element* e) {
        if (e->tag_ == lower) elements.push_back(e);
        return true;
    });
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
    elements.clear();
    for_each_descendant(*this, [&](Element* e) {
        if (e->IsClassSet(class_name)) elements.push_back(e);
        return true;
    });
}

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    AddEventListener(GetEventId(event), listener, in_capture_phase);
}

void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    if (!listener || id == EventId::Invalid) return;
    // Event, listener and phase together identify a registration. Adding the same one twice has no
    // effect and sends no second OnAttach, while the same listener may be registered once for each
    // phase.
    for (const auto& l : listeners_)
        if (l.id == id && l.listener == listener && l.capture == in_capture_phase) return;
    listeners_.push_back(Listener{id, listener, in_capture_phase});
    listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    RemoveEventListener(GetEventId(event), listener, in_capture_phase);
}

void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].id == id && listeners_[i].listener == listener && listeners_[i].capture == in_capture_phase) {
            // Erased before OnDetach runs, so the callback sees the list without this entry and
            // may change it. The loop must end right after, because its index may no longer fit
            // the list.
            listeners_.erase(listeners_.begin() + long(i));
            listener->OnDetach(this);
            return;
        }
    }
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
    return Detail::dispatch_event(*this, GetEventId(type), parameters);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
    return Detail::dispatch_event(*this, id, parameters);
}

bool Element::Focus(bool focus_visible) {
    if (is_text_) return false;
    ElementDocument* d = GetOwnerDocument();
    Context* c = d ? d->GetContext() : nullptr;
    if (!c || !IsVisible()) return false;
    // While a modal document is open, only elements within that document can take the focus.
    ElementDocument* modal = Detail::ContextAccess::modal_document(*c);
    if (modal && modal != d) return false;
    return Detail::ContextAccess::set_focus(*c, this, focus_visible);
}

void Element::Blur() {
    Context* c = GetContext();
    // Does nothing unless this very element has the focus, so the focus of another element, even a
    // descendant, is left alone.
    if (c && c->GetFocusElement() == this) Detail::ContextAccess::set_focus(*c, nullptr, false);
}

void Element::Click() { Detail::dispatch_event(*this, EventId::Click, Dictionary{}); }

void Element::SetOffset(Vector2f offset, Element* offset_parent) {
    // The offset parent must be an ancestor: it then outlives this element
    // and cannot form a loop.
    if (offset_parent && (offset_parent == this || !offset_parent->Contains(this))) {
        Log::Message(Log::LT_WARNING, "SetOffset: the offset parent of <%s> is not one of its ancestors",
                     tag_.c_str());
        offset_parent = nullptr;
    }
    offset_ = offset;
    offset_parent_ = offset_parent;
}

Vector2f Element::GetRelativeOffset(BoxArea area) const { return offset_ + box_.GetPosition(area); }

Vector2f Element::GetAbsoluteOffset(BoxArea area) const {
    Vector2f pos = offset_ + box_.GetPosition(area);
    // An offset parent's scroll shifts what lies inside it, but an element's own scroll does not
    // move its own box. At offset 10 inside a parent at 100 scrolled by 30, the result is 10 + 100
    // - 30 = 80.
    for (const Element* p = offset_parent_; p; p = p->offset_parent_) pos += p->offset_ - p->scroll_;
    return pos;
}

float Element::GetScrollWidth() const { return std::max(scroll_size_.x, GetClientWidth()); }
float Element::GetScrollHeight() const { return std::max(scroll_size_.y, GetClientHeight()); }

void Element::SetScrollLeft(float x) {
    const float max = GetScrollWidth() - GetClientWidth();
    // With content 500 wide and a client width of 200 the limit is 300, so a request for 400 gives
    // 300. The inner max keeps the upper bound from falling below zero, which std::clamp requires.
    scroll_.x = std::clamp(x, 0.0f, std::max(max, 0.0f));
    // Content has moved under a pointer that may have stood still, so the hovered element has to
    // be found again.
    if (Context* c = GetContext()) Detail::ContextAccess::set_hover_stale(*c);
}

void Element::SetScrollTop(float y) {
    const float max = GetScrollHeight() - GetClientHeight();
    scroll_.y = std::clamp(y, 0.0f, std::max(max, 0.0f));
    if (Context* c = GetContext()) Detail::ContextAccess::set_hover_stale(*c);
}

void Element::SetScrollSize(Vector2f size) {
    scroll_size_ = size;
    // Setting the current positions again clamps them to the new size: with a client width of 200,
    // a scroll of 300 drops to 50 when the content shrinks from 500 to 250.
    SetScrollLeft(scroll_.x);
    SetScrollTop(scroll_.y);
}

void Element::ScrollIntoView(ScrollIntoViewOptions options) {
    if (Context* c = GetContext()) Detail::ContextAccess::update_styles(*c);
    const Vector2f size = box_.GetSize(BoxArea::Border);
    for (Element* a = parent_; a; a = a->parent_) {
        const ComputedValues& v = a->computed_;
        if (v.overflow_x != Style::Overflow::Visible || v.overflow_y != Style::Overflow::Visible) {
            // Measured anew for each ancestor, from the innermost outwards, because scrolling an
            // inner container has already moved this element relative to the outer ones.
            const Vector2f pos = GetAbsoluteOffset(BoxArea::Border);
            const Vector2f client = a->GetAbsoluteOffset(BoxArea::Padding);
            if (v.overflow_y != Style::Overflow::Visible)
                a->SetScrollTop(a->scroll_.y + scroll_delta(options.vertical, pos.y, pos.y + size.y, client.y,
                                                            client.y + a->GetClientHeight()));
            if (v.overflow_x != Style::Overflow::Visible)
                a->SetScrollLeft(a->scroll_.x + scroll_delta(options.horizontal, pos.x, pos.x + size.x, client.x,
                                                             client.x + a->GetClientWidth()));
        }
        if (a->is_document_) break;
    }
}

void Element::ScrollIntoView(bool align_with_top) {
    ScrollIntoView(ScrollIntoViewOptions(align_with_top ? ScrollAlignment::Start : ScrollAlignment::End));
}

// The mark is what makes SetInnerRML and Focus refuse this element.
ElementText::ElementText() : Element("#text") { Detail::ElementAccess::mark_text(*this); }

ElementText::ElementText(const String& text) : ElementText() { SetText(text); }

void ElementText::SetText(const String& text) {
    // Runs of blanks are collapsed on entry, so text_ holds the collapsed form and not the string
    // passed in.
    text_ = Detail::collapse_blanks(text);
    if (Context* c = GetContext()) Detail::ContextAccess::mark_styles_dirty(c);
}

ElementImage::ElementImage() : Element("img") {}

void ElementImage::OnAttributeChanged(const String& name) {
    if (name != "src") return;
    // Also reached when src is removed: the lookup then falls back to the empty default and the
    // old source is cleared.
    const String src = GetAttribute<String>("src", "");
    if (src.empty()) {
        source_.clear();
        return;
    }
    ElementDocument* d = GetOwnerDocument();
    // Resolved against the document the image is in at this moment, then turned into a file path
    // with each "|" back to ":". The result is stored and is recomputed only when src changes
    // again.
    source_ = Detail::url_to_path(Detail::resolve_url(d ? d->GetSourceURL() : String(), src));
}

}  // namespace Rml

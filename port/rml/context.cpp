// Contexts: their documents, focus, style updates, layout and rendering.
// Input processing is in context_input.cpp.

#include "rml/context.h"

#include <algorithm>

#include "rml/detail.h"
#include "rml/text.h"

namespace Rml {

namespace Detail {

// Does nothing unless something marked the styles dirty, so callers may call it freely. The flag
// covers the whole context: one change recomputes all documents. It is cleared first, so a mark
// made during the pass is kept for the next one.
void ContextAccess::update_styles(Context& c) {
    if (!c.styles_dirty_) return;
    c.styles_dirty_ = false;
    for (ElementDocument* d : c.documents_) compute_document_styles(*d, c.dp_ratio_);
}

// Makes the context forget a subtree about to go: focus, pressed and hovered element, hover chain
// and each document's focus memory. Must run while the subtree is still intact, as Contains is
// asked about it. No blur or mouseout is sent.
void ContextAccess::subtree_removed(Context& c, Element& e) {
    if (e.Contains(c.focus_)) {
        c.focus_ = nullptr;
        c.focus_visible_ = false;
    }
    if (e.Contains(c.active_)) c.active_ = nullptr;
    if (e.Contains(c.hover_)) c.hover_ = nullptr;
    // Ancestors outside the subtree stay in the chain, so the next refresh_hover can still take
    // :hover off them.
    std::erase_if(c.hover_chain_, [&](Element* h) { return e.Contains(h); });
    for (ElementDocument* d : c.documents_) {
        Element*& memory = ElementAccess::focus_memory(*d);
        if (e.Contains(memory)) memory = nullptr;
    }
    c.hover_stale_ = true;
    c.styles_dirty_ = true;
}

bool ContextAccess::set_focus(Context& c, Element* element, bool visible) {
    // Focusing the same element again sends no events and only updates whether the focus is shown.
    if (element == c.focus_) {
        c.focus_visible_ = element && visible;
        return true;
    }
    BusyScope busy;
    Element* old = c.focus_;
    // The pseudo-class bits, focus_ and the document's memory are all switched before any event
    // goes out, so listeners see the new state.
    if (old) ElementAccess::pseudo(*old) &= ~kPseudoFocus;
    c.focus_ = element;
    c.focus_visible_ = element && visible;
    if (element) {
        ElementAccess::pseudo(*element) |= kPseudoFocus;
        if (ElementDocument* d = element->GetOwnerDocument()) ElementAccess::focus_memory(*d) = element;
    }
    c.styles_dirty_ = true;
    // Blur then focus; a listener may move the focus again meanwhile, and the
    // focus event is only sent while the element still has it.
    if (old) dispatch_event(*old, EventId::Blur, Dictionary{});
    if (element && c.focus_ == element) dispatch_event(*element, EventId::Focus, Dictionary{});
    return true;
}

ElementDocument* ContextAccess::modal_document(Context& c) {
    // Searched from the top of the stack down, so the topmost modal document wins.
    for (auto it = c.documents_.rbegin(); it != c.documents_.rend(); ++it)
        if ((*it)->IsModal()) return *it;
    return nullptr;
}

void ContextAccess::document_hidden(Context& c, ElementDocument& d) {
    c.hover_stale_ = true;
    if (d.Contains(c.active_)) c.active_ = nullptr;
    // Goes through set_focus, so the element losing the focus gets its blur event, unlike in
    // subtree_removed.
    if (d.Contains(c.focus_)) set_focus(c, nullptr, false);
}

// A document that is not in the list is ignored, so closing twice has no effect.
void ContextAccess::close_document(Context& c, ElementDocument& d) {
    auto it = std::find(c.documents_.begin(), c.documents_.end(), &d);
    if (it == c.documents_.end()) return;
    // Comes before the erase below, while the list still includes d.
    subtree_removed(c, d);
    c.documents_.erase(it);
    auto& owned = ElementAccess::children(*c.root_);
    for (size_t i = 0; i < owned.size(); ++i) {
        if (owned[i].get() == &d) {
            // Ownership moves out of the root's children before the entry is erased, which keeps d
            // valid until it is handed to discard.
            ElementPtr doc = std::move(owned[i]);
            owned.erase(owned.begin() + long(i));
            ElementAccess::set_context(d, nullptr);
            discard(std::move(doc));
            return;
        }
    }
}

}  // namespace Detail

Context::Context(const String& name, Vector2i dimensions, RenderInterface* render_interface)
    : name_(name), dimensions_(dimensions), render_interface_(render_interface),
      root_(std::make_unique<Element>("#root")) {}

Context::~Context() {
    // Nothing may point into the documents while they go.
    focus_ = hover_ = active_ = nullptr;
    hover_chain_.clear();
    documents_.clear();
    // The root owns the documents, so they are destroyed here, while the context's other members
    // still exist.
    root_.reset();
}

void Context::SetDimensions(Vector2i dimensions) {
    dimensions_ = dimensions;
    hover_stale_ = true;
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    // Written as a negation so that NaN is rejected along with zero and negative ratios.
    if (!(ratio > 0) || ratio == dp_ratio_) return;
    dp_ratio_ = ratio;
    styles_dirty_ = true;
}

ElementDocument* Context::LoadDocumentFromMemory(const String& document_rml, const String& source_url) {
    std::unique_ptr<ElementDocument> document = Detail::parse_document(this, document_rml, source_url);
    if (!document) return nullptr;
    ElementDocument* d = document.get();
    Detail::ElementAccess::append(*root_, std::move(document));
    // The end of the list is the top of the stack, so a new document lies above the others.
    documents_.push_back(d);
    styles_dirty_ = true;
    return d;
}

ElementDocument* Context::GetDocument(int index) const {
    return index >= 0 && index < int(documents_.size()) ? documents_[size_t(index)] : nullptr;
}

// The order matters: layout needs current styles, and finding the hovered element needs current
// layout. If the hover changes, the styles are dirty again, and Render recomputes them before
// drawing.
bool Context::Update() {
    Detail::BusyScope busy;
    Detail::ContextAccess::update_styles(*this);
    const Vector2f viewport(float(dimensions_.x), float(dimensions_.y));
    // Loops over a copy, so a change to documents_ meanwhile cannot invalidate the iteration.
    for (ElementDocument* d : std::vector<ElementDocument*>(documents_))
        if (d->IsShown()) Detail::format_document(*d, viewport);
    // Layout may have moved what is under a pointer that stands still.
    if (mouse_seen_) hover_stale_ = true;
    refresh_hover(0);
    return true;
}

bool Context::Render() {
    Detail::BusyScope busy;
    Detail::ContextAccess::update_styles(*this);
    // Without a render interface the styles are still brought up to date, but nothing is drawn.
    if (!render_interface_) return true;
    Detail::begin_text_frame();
    for (ElementDocument* d : std::vector<ElementDocument*>(documents_))
        if (d->IsShown()) Detail::render_document(*d, *render_interface_);
    return true;
}

}  // namespace Rml

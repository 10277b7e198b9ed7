// Documents: showing, hiding, closing and their order in the context.

#include "rml/element_document.h"

#include <algorithm>

#include "rml/detail.h"

namespace Rml {

// Keeps a document's shown and modal state, and its place in the context's document list, whose
// last entry is the front. Show sets the state, moves the document forward, then settles focus and
// scrolling. Showing, hiding and reordering do nothing to the context when there is none.
ElementDocument::ElementDocument(Context* context, const String& source_url)
    : Element("body"), context_(context), source_url_(source_url) {
    is_document_ = true;
}

ElementDocument::~ElementDocument() = default;

void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag, ScrollFlag scroll_flag) {
    if (!context_) return;
    Detail::BusyScope busy;
    // Set before any focus call, because Focus refuses an element whose document is not shown.
    shown_ = true;
    if (modal_flag == ModalFlag::Modal) modal_ = true;
    if (modal_flag == ModalFlag::None) modal_ = false;
    PullToFront();
    Detail::ContextAccess::set_hover_stale(*context_);

    switch (focus_flag) {
    case FocusFlag::None: break;
    case FocusFlag::Document: Focus(); break;
    case FocusFlag::Keep:
    case FocusFlag::Auto:
        // The remembered element may have left this document or may refuse focus, for example when
        // not displayed; the document itself is then tried.
        if (!(focus_memory_ && Contains(focus_memory_) && focus_memory_->Focus())) Focus();
        break;
    }

    // Read back from the context, since the focus request may have failed or a listener may have
    // moved it.
    Element* focus = context_->GetFocusElement();
    if (scroll_flag == ScrollFlag::Auto && focus && focus != this && Contains(focus))
        focus->ScrollIntoView(ScrollIntoViewOptions(ScrollAlignment::Nearest, ScrollAlignment::Nearest));
}

void ElementDocument::Hide() {
    if (!shown_) return;
    // modal_ is left alone, so a later Show with Keep restores the modality.
    shown_ = false;
    if (context_) Detail::ContextAccess::document_hidden(*context_, *this);
}

void ElementDocument::Close() {
    if (context_) Detail::ContextAccess::close_document(*context_, *this);
}

void ElementDocument::PullToFront() {
    if (!context_) return;
    auto& docs = Detail::ContextAccess::documents(*context_);
    auto it = std::find(docs.begin(), docs.end(), this);
    if (it == docs.end()) return;
    docs.erase(it);
    docs.push_back(this);
    Detail::ContextAccess::set_hover_stale(*context_);
}

void ElementDocument::PushToBack() {
    if (!context_) return;
    auto& docs = Detail::ContextAccess::documents(*context_);
    auto it = std::find(docs.begin(), docs.end(), this);
    if (it == docs.end()) return;
    docs.erase(it);
    docs.insert(docs.begin(), this);
    Detail::ContextAccess::set_hover_stale(*context_);
}

}  // namespace Rml

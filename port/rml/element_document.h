#pragma once
// A document: the body of an RML file, with its title, url and style sheets.
// Documents are loaded hidden; Show puts one in front of the others.

#include <memory>

#include "rml/element.h"

namespace Rml {

namespace Detail {
struct StyleSheet;
}

enum class ModalFlag {
    None,   // not modal (a modal document stops being modal)
    Modal,  // while shown, focus and pointer stay inside this document
    Keep,   // keep the document's current modality
};

enum class FocusFlag {
    None,      // leave the focus where it is
    Document,  // focus the document itself
    Keep,      // focus the element of this document that had the focus last, else the document
    Auto,      // as Keep
};

enum class ScrollFlag {
    None,  // no scrolling
    Auto,  // scroll the focused element into view
};

class ElementDocument : public Element {
public:
    ElementDocument(Context* context, const String& source_url);
    ~ElementDocument() override;

    Context* GetContext() const { return context_; }
    const String& GetTitle() const { return title_; }
    void SetTitle(const String& title) { title_ = title; }
    const String& GetSourceURL() const { return source_url_; }

    void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto,
              ScrollFlag scroll_flag = ScrollFlag::Auto);
    // Hides the document; a focus inside it is dropped.
    void Hide();
    // Removes the document from its context and deletes it (after the
    // current event, when one is being dispatched).
    void Close();
    bool IsShown() const { return shown_; }
    bool IsModal() const { return modal_ && shown_; }
    // Moves the document above (or beneath) the context's other documents.
    void PullToFront();
    void PushToBack();

private:
    friend struct Detail::ElementAccess;

    Context* context_;
    String source_url_;
    String title_;
    std::shared_ptr<Detail::StyleSheet> style_sheet_;
    bool shown_ = false;
    bool modal_ = false;
    Element* focus_memory_ = nullptr;  // the element of this document focused last
};

}  // namespace Rml

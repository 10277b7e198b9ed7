#pragma once
// The engine's internal state and the access its parts have to each other.
// Not for users of the engine.

#include <memory>
#include <vector>

#include "rml/context.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/style_sheet.h"

namespace Rml::Detail {

// Nesting limit of elements below a document. Markup nested deeper loses the
// deeper elements (with a log line): every walk over the tree then stays
// well within the stack, whatever a file holds.
constexpr int kMaxDepth = 128;

// Files the engine reads (documents, style sheets) are refused above this
// size.
constexpr size_t kMaxFileSize = 16u << 20;

// While an event is dispatched or a context processes input, updates or
// renders, elements taken out of the tree are kept until the outermost such
// operation ends, so pointers the running code holds stay valid.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};
bool busy();
// Deletes the element now, or at the end of the outermost busy scope.
void discard(ElementPtr element);

// How deep events are nested inside listeners; dispatch refuses beyond a
// limit so a listener that answers each event with another cannot recurse
// without end.
constexpr int kMaxEventNesting = 32;

// Every live element, for the check that shutting down leaves none behind.
long live_elements();

FileInterface& file_interface();
SystemInterface& system_interface();

// Reads a file through the file interface, url turned into a path ("|" back
// to ":"). False with a log line when it cannot.
bool load_file(const String& url, String& out);
// Resolves a relative url against a document's url.
String resolve_url(const String& document_url, const String& url);
// A url as a file path: every "|" becomes ":" again.
String url_to_path(const String& url);

struct ElementAccess {
    static unsigned& pseudo(Element& e) { return e.pseudo_; }
    static unsigned pseudo(const Element& e) { return e.pseudo_; }
    static bool is_text(const Element& e) { return e.is_text_; }
    static void mark_text(Element& e) { e.is_text_ = true; }
    static bool is_document(const Element& e) { return e.is_document_; }
    static int depth(const Element& e) { return e.depth_; }
    static const std::vector<String>& classes(const Element& e) { return e.classes_; }
    static const PropertyBlock& inline_style(const Element& e) { return e.inline_style_; }
    static ComputedValues& computed(Element& e) { return e.computed_; }
    static std::vector<ElementPtr>& children(Element& e) { return e.children_; }
    static const std::vector<ElementPtr>& children(const Element& e) { return e.children_; }
    static std::vector<Element::Listener>& listeners(Element& e) { return e.listeners_; }
    static std::unique_ptr<LayoutData>& layout(Element& e) { return e.layout_; }
    static const LayoutData* layout(const Element& e) { return e.layout_.get(); }
    static Vector2f& scroll(Element& e) { return e.scroll_; }

    // Adds child as the last child of parent.
    static Element* append(Element& parent, ElementPtr child);
    // Takes every child out of parent (losing focus, hover and press) and
    // discards them.
    static void clear_children(Element& parent);
    static void children_changed(Element& e) { e.OnChildrenChanged(); }
    // Sets the style attribute, naming source and line in messages.
    static void set_style_attribute(Element& e, const String& text, const String& source, int line);

    static std::shared_ptr<StyleSheet>& style_sheet(ElementDocument& d) { return d.style_sheet_; }
    static Element*& focus_memory(ElementDocument& d) { return d.focus_memory_; }
    static void set_context(ElementDocument& d, Context* c) { d.context_ = c; }
};

struct ContextAccess {
    static Element* root(Context& c) { return c.root_.get(); }
    static std::vector<ElementDocument*>& documents(Context& c) { return c.documents_; }
    static bool& styles_dirty(Context& c) { return c.styles_dirty_; }
    static void mark_styles_dirty(Context* c) {
        if (c) c->styles_dirty_ = true;
    }
    // Brings every document's computed style up to date when it is stale.
    static void update_styles(Context& c);
    // The subtree rooted at e leaves the tree: drop the context's pointers
    // into it (focus, hover, press, each document's focus memory).
    static void subtree_removed(Context& c, Element& e);
    // Moves the focus, sending blur and focus.
    static bool set_focus(Context& c, Element* element, bool visible);
    static void set_hover_stale(Context& c) { c.hover_stale_ = true; }
    // The modal document on top, if any.
    static ElementDocument* modal_document(Context& c);
    static void document_hidden(Context& c, ElementDocument& d);
    static void close_document(Context& c, ElementDocument& d);
};

// Computes the style of every element of the document.
void compute_document_styles(ElementDocument& document, float dp_ratio);

// Markup.
std::unique_ptr<ElementDocument> parse_document(Context* context, const String& rml, const String& source_url);
// Parses a fragment into parent's children (parent has none when called).
void parse_fragment(Element& parent, const String& rml);

// Events.
bool dispatch_event(Element& target, EventId id, const Dictionary& parameters);
void clear_custom_events();
bool event_bubbles(EventId id);

// The element under a point, topmost first by the painting order; null when
// none is.
Element* hit_test(Context& context, Vector2f point);
// An element's children in painting order, bottom to top.
void children_in_paint_order(Element& element, std::vector<Element*>& out);

// Layout and painting: fill the boxes of a shown document, and draw it.
void format_document(ElementDocument& document, Vector2f viewport);
void render_document(ElementDocument& document, RenderInterface& render_interface);

// Engine-wide state.
struct Globals {
    FileInterface* file = nullptr;
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    bool initialised = false;
    std::vector<std::unique_ptr<Context>> contexts;
    int busy = 0;
    int event_nesting = 0;
    std::vector<ElementPtr> graveyard;
    std::vector<String> custom_events;
};
Globals& globals();

}  // namespace Rml::Detail

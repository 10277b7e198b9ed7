#pragma once
// An element of a document: its tag, id, classes and attributes, its
// children, its style, its listeners, and the box layout gives it.

#include <type_traits>

#include "rml/box.h"
#include "rml/event.h"
#include "rml/properties.h"
#include "rml/style.h"
#include "rml/types.h"
#include "rml/variant.h"

namespace Rml {

enum class ScrollAlignment { Start, Center, End, Nearest };
// Smooth scrolling is not animated: every scroll happens at once.
enum class ScrollBehavior { Auto, Smooth, Instant };

struct ScrollIntoViewOptions {
    ScrollIntoViewOptions(ScrollAlignment vertical_ = ScrollAlignment::Start,
                          ScrollAlignment horizontal_ = ScrollAlignment::Nearest,
                          ScrollBehavior behavior_ = ScrollBehavior::Instant)
        : vertical(vertical_), horizontal(horizontal_), behavior(behavior_) {}
    ScrollAlignment vertical;
    ScrollAlignment horizontal;
    ScrollBehavior behavior;
};

namespace Detail {
struct ElementAccess;
struct LayoutData;
}

class Element {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const String& GetTagName() const { return tag_; }
    const String& GetId() const { return id_; }
    void SetId(const String& id);

    // --- Tree ---------------------------------------------------------------
    Element* GetParentNode() const { return parent_; }
    ElementDocument* GetOwnerDocument() const;
    Context* GetContext() const;
    int GetNumChildren() const { return int(children_.size()); }
    Element* GetChild(int index) const;
    Element* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    Element* GetLastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    // Whether other is this element or one of its descendants.
    bool Contains(const Element* other) const;

    // Replaces the children by the elements of an RML fragment. Removed
    // elements lose focus, hover and press at once; while an event is being
    // dispatched they are deleted only when it has finished.
    void SetInnerRML(const String& rml);

    // --- Classes and pseudo-classes -----------------------------------------
    void SetClass(const String& class_name, bool activate);
    bool IsClassSet(const String& class_name) const;
    void SetClassNames(const String& class_names);
    String GetClassNames() const;
    // "hover" (the pointer is over the element or a descendant) or "focus".
    bool IsPseudoClassSet(const String& pseudo_class) const;

    // --- Attributes -----------------------------------------------------------
    // Markup gives attributes as text; "id", "class" and "style" also set the
    // element's id, classes and inline style.
    Variant* GetAttribute(const String& name);
    const Variant* GetAttribute(const String& name) const;
    template <typename T>
    T GetAttribute(const String& name, const T& default_value) const {
        const Variant* v = GetAttribute(name);
        return v ? v->Get<T>(default_value) : default_value;
    }
    bool HasAttribute(const String& name) const { return GetAttribute(name) != nullptr; }
    void SetAttribute(const String& name, const Variant& value);
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Variant>>>
    void SetAttribute(const String& name, const T& value) {
        SetAttribute(name, Variant(value));
    }
    void RemoveAttribute(const String& name);
    const Dictionary& GetAttributes() const { return attributes_; }

    // --- Style ----------------------------------------------------------------
    // Sets one property (or shorthand) of the element's inline style, over
    // every style sheet. False, with a log line, when the property is unknown
    // or the value invalid.
    bool SetProperty(const String& name, const String& value);
    void RemoveProperty(const String& name);
    // The element's style after the cascade, brought up to date first.
    const ComputedValues& GetComputedValues();
    // Whether the element takes part in layout: its document is shown and
    // neither it nor an ancestor has display none.
    bool IsVisible();

    // --- Queries --------------------------------------------------------------
    // This element or the first descendant, in document order, with that id.
    Element* GetElementById(const String& id);
    // The first descendant, in document order, matching any selector of the
    // list; null when none does or the list is invalid (logged).
    Element* QuerySelector(const String& selectors);
    // Every descendant matching any selector of the list, in document order.
    void QuerySelectorAll(ElementList& elements, const String& selectors);
    void GetElementsByTagName(ElementList& elements, const String& tag);
    void GetElementsByClassName(ElementList& elements, const String& class_name);

    // --- Events ---------------------------------------------------------------
    // Adding a listener that is already registered for the event and phase
    // does nothing. A listener removed during dispatch receives nothing more.
    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    // Sends an event to this element; true when no listener stopped it.
    bool DispatchEvent(const String& type, const Dictionary& parameters);
    bool DispatchEvent(EventId id, const Dictionary& parameters);

    // --- Focus ----------------------------------------------------------------
    // Gives the element the keyboard focus; false when it cannot take it (not
    // in a shown document, not displayed, or outside the modal document).
    // focus_visible asks for a visible focus indicator.
    bool Focus(bool focus_visible = false);
    // Takes the focus away from the element, if it has it.
    void Blur();
    // Sends a click to the element, as Enter on it does.
    void Click();

    // --- Geometry (filled by layout) ------------------------------------------
    const Box& GetBox() const { return box_; }
    void SetBox(const Box& box) { box_ = box; }
    // The border box's top-left corner relative to the offset parent's border
    // box, and the offset parent (the containing block), which scrolls it.
    void SetOffset(Vector2f offset, Element* offset_parent);
    Element* GetOffsetParent() const { return offset_parent_; }
    Vector2f GetRelativeOffset(BoxArea area = BoxArea::Border) const;
    // The area's top-left corner in context pixels, after the offset parents'
    // scrolling.
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Border) const;
    float GetAbsoluteLeft() const { return GetAbsoluteOffset().x; }
    float GetAbsoluteTop() const { return GetAbsoluteOffset().y; }
    // The client area is the padding box.
    float GetClientLeft() const { return box_.GetEdge(BoxArea::Border, BoxEdge::Left); }
    float GetClientTop() const { return box_.GetEdge(BoxArea::Border, BoxEdge::Top); }
    float GetClientWidth() const { return box_.GetSize(BoxArea::Padding).x; }
    float GetClientHeight() const { return box_.GetSize(BoxArea::Padding).y; }
    float GetOffsetLeft() const { return offset_.x; }
    float GetOffsetTop() const { return offset_.y; }
    float GetOffsetWidth() const { return box_.GetSize(BoxArea::Border).x; }
    float GetOffsetHeight() const { return box_.GetSize(BoxArea::Border).y; }

    // --- Scrolling --------------------------------------------------------------
    // Scroll offsets are clamped to the scrollable range: the scroll size,
    // which layout sets (at least the client size), minus the client size.
    float GetScrollLeft() const { return scroll_.x; }
    float GetScrollTop() const { return scroll_.y; }
    void SetScrollLeft(float x);
    void SetScrollTop(float y);
    float GetScrollWidth() const;
    float GetScrollHeight() const;
    void SetScrollSize(Vector2f size);
    // Scrolls every scrollable ancestor (overflow other than visible) so that
    // the element's border box shows in it, aligned as asked.
    void ScrollIntoView(ScrollIntoViewOptions options);
    void ScrollIntoView(bool align_with_top = true);

protected:
    // The children changed (markup replaced); a select reads its options.
    virtual void OnChildrenChanged() {}
    // An attribute was set or removed.
    virtual void OnAttributeChanged(const String& /*name*/) {}

private:
    friend struct Detail::ElementAccess;
    friend class ElementDocument;

    struct Listener {
        EventId id;
        EventListener* listener;
        bool capture;
    };

    void set_classes_from(const String& text);
    void styles_changed();

    String tag_;
    String id_;
    std::vector<String> classes_;
    Dictionary attributes_;
    Detail::PropertyBlock inline_style_;
    ComputedValues computed_;
    unsigned pseudo_ = 0;

    Element* parent_ = nullptr;
    std::vector<ElementPtr> children_;
    int depth_ = 0;  // nesting below the document
    bool is_document_ = false;
    bool is_text_ = false;

    std::vector<Listener> listeners_;

    Box box_;
    Vector2f offset_;
    Element* offset_parent_ = nullptr;
    Vector2f scroll_;
    Vector2f scroll_size_;
    std::unique_ptr<Detail::LayoutData> layout_;  // made by the first layout pass
};

// A run of text. Its text has its blanks collapsed to single spaces.
class ElementText : public Element {
public:
    ElementText();
    explicit ElementText(const String& text);
    const String& GetText() const { return text_; }
    void SetText(const String& text);

private:
    String text_;
};

// An image; src is resolved against the document's url when the element is
// made, and the result is what the render interface's LoadTexture receives.
class ElementImage : public Element {
public:
    ElementImage();
    const String& GetSource() const { return source_; }

protected:
    void OnAttributeChanged(const String& name) override;

private:
    String source_;
};

}  // namespace Rml

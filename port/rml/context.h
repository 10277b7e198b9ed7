#pragma once
// A context: a set of documents sharing one viewport, one focus, one pointer
// and one keyboard. The host feeds it input, updates it once per frame and
// renders it.

#include <memory>
#include <vector>

#include "rml/element_document.h"
#include "rml/input.h"
#include "rml/interfaces.h"

namespace Rml {

namespace Detail {
struct ContextAccess;
}

class Context {
public:
    // Contexts are made by Rml::CreateContext and deleted by Rml::Shutdown.
    Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name_; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    // Pixels per dp unit; styles are recomputed when it changes.
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
    RenderInterface* GetRenderInterface() const { return render_interface_; }

    // Brings styles and layout up to date and refreshes the element under the
    // pointer. Returns true.
    bool Update();
    // Draws the shown documents through the render interface. Returns true.
    bool Render();

    // Parses a document; it starts hidden. Its href and src attributes are
    // resolved against source_url. Null, with a log line, when the markup
    // cannot be parsed.
    ElementDocument* LoadDocumentFromMemory(const String& document_rml,
                                            const String& source_url = "[from memory]");
    int GetNumDocuments() const { return int(documents_.size()); }
    // Documents bottom to top.
    ElementDocument* GetDocument(int index) const;
    Element* GetRootElement() const { return root_.get(); }

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }
    bool IsFocusVisible() const { return focus_visible_; }
    Vector2i GetMousePosition() const { return mouse_; }

    // Input. Each returns true when the input was not consumed: no element
    // stopped its event (keys, buttons, wheel) or no element is under the
    // pointer (motion).
    bool ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
    // Whether the pointer is over an element of a shown document.
    bool IsMouseInteracting() const { return hover_ != nullptr; }

private:
    friend struct Detail::ContextAccess;

    // Finds the element under the pointer again when it may have changed,
    // moving :hover and sending mouseout and mouseover.
    void refresh_hover(int key_modifier_state);
    Dictionary mouse_parameters(int key_modifier_state) const;
    void update_cursor();

    String name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1.0f;
    RenderInterface* render_interface_;

    std::unique_ptr<Element> root_;
    std::vector<ElementDocument*> documents_;  // owned by root_, bottom to top

    Element* focus_ = nullptr;
    bool focus_visible_ = false;
    Element* hover_ = nullptr;
    std::vector<Element*> hover_chain_;  // hover_ and its ancestors, which carry :hover
    Element* active_ = nullptr;          // where button 0 went down
    Vector2i mouse_;
    bool mouse_seen_ = false;  // a motion has given a pointer position
    bool hover_stale_ = false; // elements moved or vanished: find the hovered one again
    String cursor_;

    bool styles_dirty_ = true;
};

}  // namespace Rml

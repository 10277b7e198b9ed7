#pragma once
// Events and their listeners.
//
// An event travels along the path from its target's document down to the
// target and back: the capture phase visits each ancestor from the document
// downwards, the target phase the target itself (capture listeners first,
// then bubble listeners), and the bubble phase the ancestors upwards again,
// for the events that bubble. The path is fixed when dispatch starts, so an
// element removed by a listener still receives the rest of the event; it is
// deleted only once the outermost event has finished.
//
// The events the engine sends, with their parameters:
// - mousedown, mouseup (bubble): mouse_x, mouse_y, button (0 left, 1 right,
//   2 middle), modifier keys;
// - click (bubbles): from a press and release of button 0, on the nearest
//   element holding both, with mouse_x, mouse_y and button; from Enter on a
//   focused element whose tab-index is auto, without mouse parameters;
// - mouseover, mouseout (bubble), mousemove (bubbles): mouse_x, mouse_y,
//   modifier keys;
// - mousescroll (bubbles): wheel_delta_x, wheel_delta_y, modifier keys;
// - keydown, keyup (bubble): key_identifier, modifier keys;
// - focus, blur (do not bubble; ancestors see them in the capture phase);
// - change (bubbles): value, sent by a select whose value changes.
// Modifier keys are ctrl_key, shift_key, alt_key, meta_key, caps_lock_key,
// num_lock_key and scroll_lock_key, each 0 or 1.

#include <cstdint>

#include "rml/types.h"
#include "rml/variant.h"

namespace Rml {

enum class EventId : std::uint16_t {
    Invalid = 0,
    Mousedown,
    Mouseup,
    Click,
    Mouseover,
    Mouseout,
    Mousemove,
    Mousescroll,
    Keydown,
    Keyup,
    Focus,
    Blur,
    Change,
    NumDefinedIds,
    FirstCustomId = NumDefinedIds,
};

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
    Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool bubbles);

    EventId GetId() const { return id_; }
    const String& GetType() const { return type_; }
    EventPhase GetPhase() const { return phase_; }
    Element* GetTargetElement() const { return target_; }
    // The element whose listener is running.
    Element* GetCurrentElement() const { return current_; }

    // No element after the current one receives the event; the current
    // element's remaining listeners still do.
    void StopPropagation() { propagating_ = false; }
    // Not even the current element's remaining listeners receive it.
    void StopImmediatePropagation() {
        propagating_ = false;
        immediate_propagating_ = false;
    }
    bool IsPropagating() const { return propagating_; }
    bool IsImmediatePropagating() const { return immediate_propagating_; }

    const Dictionary& GetParameters() const { return parameters_; }
    template <typename T>
    T GetParameter(const String& key, const T& default_value) const {
        auto it = parameters_.find(key);
        return it == parameters_.end() ? default_value : it->second.Get<T>(default_value);
    }

private:
    friend struct EventDispatcher;

    Element* target_;
    Element* current_ = nullptr;
    EventId id_;
    String type_;
    Dictionary parameters_;
    EventPhase phase_ = EventPhase::None;
    bool bubbles_;
    bool propagating_ = true;
    bool immediate_propagating_ = true;
};

class EventListener {
public:
    virtual ~EventListener();
    virtual void ProcessEvent(Event& event) = 0;
    // Called when the listener is added to an element, and when it is removed
    // from one or the element is destroyed while it listens.
    virtual void OnAttach(Element* element);
    virtual void OnDetach(Element* element);
};

// The event's id for a type name; unknown names are registered as custom
// events (which bubble) until Shutdown.
EventId GetEventId(const String& type);
const String& GetEventType(EventId id);

}  // namespace Rml

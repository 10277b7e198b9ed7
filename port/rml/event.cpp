// Events: the names of the built-in and custom events, and dispatch along
// the path from the document to the target.

#include "rml/event.h"

#include <array>

#include "rml/detail.h"
#include "rml/element.h"

namespace Rml {

namespace {

struct BuiltinEvent {
    const char* name;
    bool bubbles;
};

// Indexed by EventId; Invalid has the empty name.
constexpr std::array<BuiltinEvent, size_t(EventId::NumDefinedIds)> kBuiltinEvents = {{
    {"", false},
    {"mousedown", true},
    {"mouseup", true},
    {"click", true},
    {"mouseover", true},
    {"mouseout", true},
    {"mousemove", true},
    {"mousescroll", true},
    {"keydown", true},
    {"keyup", true},
    {"focus", false},
    {"blur", false},
    {"change", true},
}};

}  // namespace

EventId GetEventId(const String& type) {
    if (type.empty()) return EventId::Invalid;
    for (size_t i = 1; i < kBuiltinEvents.size(); ++i)
        if (type == kBuiltinEvents[i].name) return EventId(i);
    auto& custom = Detail::globals().custom_events;
    for (size_t i = 0; i < custom.size(); ++i)
        if (custom[i] == type) return EventId(size_t(EventId::FirstCustomId) + i);
    if (size_t(EventId::FirstCustomId) + custom.size() >= 0xFFFF) return EventId::Invalid;
    custom.push_back(type);
    return EventId(size_t(EventId::FirstCustomId) + custom.size() - 1);
}

const String& GetEventType(EventId id) {
    static const String kEmpty;
    static const std::array<String, kBuiltinEvents.size()> kNames = [] {
        std::array<String, kBuiltinEvents.size()> names;
        for (size_t i = 0; i < names.size(); ++i) names[i] = kBuiltinEvents[i].name;
        return names;
    }();
    const size_t index = size_t(id);
    if (index < kNames.size()) return kNames[index];
    const auto& custom = Detail::globals().custom_events;
    const size_t c = index - size_t(EventId::FirstCustomId);
    return c < custom.size() ? custom[c] : kEmpty;
}

Event::Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool bubbles)
    : target_(target), id_(id), type_(type), parameters_(parameters), bubbles_(bubbles) {}

EventListener::~EventListener() = default;
void EventListener::OnAttach(Element*) {}
void EventListener::OnDetach(Element*) {}

struct EventDispatcher {
    // Calls the element's listeners of one phase kind for the event. The
    // list is copied first, so listeners added meanwhile wait for the next
    // event; a listener removed meanwhile is skipped.
    static void call(Element& element, Event& event, bool capture) {
        auto& listeners = Detail::ElementAccess::listeners(element);
        std::vector<EventListener*> snapshot;
        for (const auto& l : listeners)
            if (l.id == event.id_ && l.capture == capture) snapshot.push_back(l.listener);
        event.current_ = &element;
        for (EventListener* listener : snapshot) {
            if (!event.immediate_propagating_) return;
            bool registered = false;
            for (const auto& l : listeners) {
                if (l.id == event.id_ && l.capture == capture && l.listener == listener) {
                    registered = true;
                    break;
                }
            }
            if (registered) listener->ProcessEvent(event);
        }
    }

    static bool run(Element& target, EventId id, const Dictionary& parameters) {
        Detail::Globals& g = Detail::globals();
        if (id == EventId::Invalid) return true;
        if (g.event_nesting >= Detail::kMaxEventNesting) {
            Log::Message(Log::LT_WARNING, "event '%s' dropped: events nested %d deep", GetEventType(id).c_str(),
                         g.event_nesting);
            return true;
        }
        Detail::BusyScope busy;
        struct Nesting {
            int& n;
            explicit Nesting(int& n_) : n(n_) { ++n; }
            ~Nesting() { --n; }
        } nesting(g.event_nesting);

        // The path, target first, ending at the document (or the top of a
        // subtree that is not in one). Elements on it stay alive until the
        // busy scope ends, whatever the listeners remove.
        std::vector<Element*> path;
        for (Element* e = &target; e; e = e->GetParentNode()) {
            path.push_back(e);
            if (Detail::ElementAccess::is_document(*e)) break;
        }

        Event event(&target, id, GetEventType(id), parameters, Detail::event_bubbles(id));
        event.phase_ = EventPhase::Capture;
        for (size_t i = path.size(); i-- > 1 && event.propagating_;) call(*path[i], event, true);
        if (event.propagating_) {
            event.phase_ = EventPhase::Target;
            call(target, event, true);
            if (event.immediate_propagating_) call(target, event, false);
        }
        if (event.bubbles_) {
            event.phase_ = EventPhase::Bubble;
            for (size_t i = 1; i < path.size() && event.propagating_; ++i) call(*path[i], event, false);
        }
        event.phase_ = EventPhase::None;
        event.current_ = nullptr;
        return event.propagating_;
    }
};

namespace Detail {

bool event_bubbles(EventId id) {
    const size_t index = size_t(id);
    return index < kBuiltinEvents.size() ? kBuiltinEvents[index].bubbles : true;
}

void clear_custom_events() { globals().custom_events.clear(); }

bool dispatch_event(Element& target, EventId id, const Dictionary& parameters) {
    return EventDispatcher::run(target, id, parameters);
}

}  // namespace Detail

}  // namespace Rml

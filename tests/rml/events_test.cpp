// Events: phase order, stopping, listeners changing during dispatch, and the
// events pointer and keyboard input produce.

#include <gtest/gtest.h>

#include "rml/element_select.h"
#include "rml_fixture.h"

namespace rml_test {
namespace {

class RmlEvents : public RmlTest {
protected:
    void SetUp() override {
        RmlTest::SetUp();
        document = load("<div id='outer'><div id='middle'><div id='inner' class='focusable'/></div></div>"
                        "<div id='other'/><div id='second' class='focusable'/><div id='hidden' class='focusable gone'/>"
                        "<div id='third' class='focusable'/>",
                        ".focusable { tab-index: auto; } .gone { display: none; }");
        document->Show();
        place(document, 0, 0, 800, 600);
        place(by_id("outer"), 0, 0, 400, 400);
        place(by_id("middle"), 50, 50, 300, 300);
        place(by_id("inner"), 100, 100, 100, 100);
        place(by_id("other"), 500, 0, 100, 100);
        place(by_id("second"), 500, 200, 100, 100);
        place(by_id("third"), 500, 400, 100, 100);
    }

    // Capture and bubble recorders on the document and the three nested
    // elements, all writing into trace.
    void listen_everywhere(const std::string& event) {
        for (const char* id : {"outer", "middle", "inner"}) {
            Rml::Element* e = by_id(id);
            e->AddEventListener(event, &capture[id], true);
            e->AddEventListener(event, &bubble[id], false);
        }
        document->AddEventListener(event, &capture["body"], true);
        document->AddEventListener(event, &bubble["body"], false);
    }

    Rml::ElementDocument* document = nullptr;
    std::vector<std::string> trace;
    std::map<std::string, Recorder> capture{{"body", Recorder(&trace)}, {"outer", Recorder(&trace)},
                                            {"middle", Recorder(&trace)}, {"inner", Recorder(&trace)}};
    std::map<std::string, Recorder> bubble{{"body", Recorder(&trace)}, {"outer", Recorder(&trace)},
                                           {"middle", Recorder(&trace)}, {"inner", Recorder(&trace)}};
};

TEST_F(RmlEvents, CaptureThenTargetThenBubble) {
    listen_everywhere("click");
    EXPECT_TRUE(by_id("inner")->DispatchEvent("click", {}));
    EXPECT_EQ(join(trace),
              "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t click@middle:b click@outer:b "
              "click@body:b");

    // Focus does not bubble: ancestors see it only while it is captured.
    trace.clear();
    listen_everywhere("focus");
    ASSERT_TRUE(by_id("inner")->Focus());
    EXPECT_EQ(join(trace), "focus@body:c focus@outer:c focus@middle:c focus@inner:t focus@inner:t");
}

TEST_F(RmlEvents, StoppingPropagationTable) {
    listen_everywhere("click");
    Recorder& second_on_middle = make_recorder(&trace);
    by_id("middle")->AddEventListener("click", &second_on_middle);
    struct Case {
        Recorder* where;
        bool immediate;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, false,
         "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t click@middle:b click@middle:b "
         "click@outer:b click@body:b"},
        {&capture["body"], false, "click@body:c"},
        {&capture["outer"], false, "click@body:c click@outer:c"},
        // At the target the bubble listeners still run after the capture
        // listener stopped the event, unless it stopped it at once.
        {&capture["inner"], false, "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t"},
        {&capture["inner"], true, "click@body:c click@outer:c click@middle:c click@inner:t"},
        {&bubble["middle"], false,
         "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t click@middle:b click@middle:b"},
        {&bubble["middle"], true,
         "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t click@middle:b"},
        {&bubble["body"], false,
         "click@body:c click@outer:c click@middle:c click@inner:t click@inner:t click@middle:b click@middle:b "
         "click@outer:b click@body:b"},
    };
    for (const Case& c : cases) {
        trace.clear();
        for (auto* map : {&capture, &bubble})
            for (auto& [id, r] : *map) r.action = nullptr;
        if (c.where) {
            const bool immediate = c.immediate;
            c.where->action = [immediate](Rml::Event& e) {
                if (immediate) {
                    e.StopImmediatePropagation();
                } else {
                    e.StopPropagation();
                }
            };
        }
        const bool propagated = by_id("inner")->DispatchEvent("click", {});
        EXPECT_EQ(join(trace), c.expected);
        EXPECT_EQ(propagated, c.where == nullptr) << c.expected;
    }
}

TEST_F(RmlEvents, ListenersChangedDuringDispatchWaitForTheNextEvent) {
    Recorder& a = make_recorder(&trace);
    Recorder& b = make_recorder(&trace);
    Recorder& c = make_recorder(&trace);
    Rml::Element* middle = by_id("middle");
    middle->AddEventListener("click", &a);
    middle->AddEventListener("click", &b);
    middle->AddEventListener("click", &a);  // twice for one phase: once
    a.action = [&](Rml::Event&) {
        middle->RemoveEventListener("click", &b);
        middle->AddEventListener("click", &c);
    };
    by_id("inner")->DispatchEvent("click", {});
    EXPECT_EQ(join(trace), "click@middle:b");  // a only
    EXPECT_EQ(b.detached, 1);
    trace.clear();
    a.action = nullptr;
    by_id("inner")->DispatchEvent("click", {});
    EXPECT_EQ(join(trace), "click@middle:b click@middle:b");  // a, then c
}

TEST_F(RmlEvents, PointerGivesHoverPressFocusAndClickWithPositions) {
    Recorder& seen = make_recorder(&trace, true);
    for (const char* e : {"mouseover", "mouseout", "mousedown", "mouseup", "click", "focus", "blur", "mousescroll"})
        document->AddEventListener(e, &seen, true);

    EXPECT_FALSE(context->ProcessMouseMove(150, 150, 0));
    EXPECT_EQ(name_of(context->GetHoverElement()), "inner");
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    // Shown with its default focus flag, the document itself had the focus.
    EXPECT_EQ(join(trace), "mouseover>inner mousedown>inner blur>body focus>inner mouseup>inner click>inner");
    const Rml::Dictionary& click = seen.parameters.back();
    EXPECT_EQ(click.at("mouse_x").Get<float>(), 150.0f);
    EXPECT_EQ(click.at("mouse_y").Get<int>(), 150);
    EXPECT_EQ(click.at("button").Get<int>(), 0);
    EXPECT_EQ(seen.parameters[1].at("button").Get<int>(), 0);

    // Another button presses and releases without a click or a focus move.
    trace.clear();
    seen.parameters.clear();
    context->ProcessMouseMove(60, 60, Rml::Input::KM_SHIFT);
    context->ProcessMouseButtonDown(1, 0);
    context->ProcessMouseButtonUp(1, 0);
    EXPECT_EQ(join(trace), "mouseout>inner mouseover>middle mousedown>middle mouseup>middle");
    EXPECT_EQ(seen.parameters[1].at("shift_key").Get<int>(), 1);
    EXPECT_EQ(seen.parameters[2].at("button").Get<int>(), 1);
    EXPECT_EQ(seen.parameters[2].at("shift_key").Get<int>(), 0);

    // Pressed on one element and released on another: the click goes to the
    // nearest element holding both. A press where nothing takes the focus
    // gives it to the document.
    trace.clear();
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(150, 150, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(join(trace),
              "mousedown>middle blur>inner focus>body mouseout>middle mouseover>inner mouseup>inner click>middle");
    EXPECT_EQ(context->GetFocusElement(), document);

    // Outside every element box but the document's.
    trace.clear();
    context->ProcessMouseMove(700, 550, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "body");
    context->ProcessMouseMove(550, 50, 0);
    EXPECT_TRUE(context->ProcessMouseWheel(Rml::Vector2f(0, -2), 0));
    EXPECT_EQ(join(trace), "mouseout>inner mouseover>body mouseout>body mouseover>other mousescroll>other");
    EXPECT_EQ(seen.parameters.back().at("wheel_delta_y").Get<float>(), -2.0f);

    // Off every document: nothing is hovered, and input is not consumed.
    EXPECT_TRUE(context->ProcessMouseMove(900, 700, 0));
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_TRUE(context->ProcessMouseButtonDown(0, 0));
}

TEST_F(RmlEvents, KeysGoToTheFocusAndEnterClicksWhatTabIndexAllows) {
    Recorder& seen = make_recorder(&trace, true);
    document->AddEventListener("keydown", &seen, true);
    document->AddEventListener("keyup", &seen, true);
    document->AddEventListener("click", &seen, true);

    // Nothing focused: keys go to the document.
    context->ProcessKeyDown(Rml::Input::KI_A, Rml::Input::KM_CTRL);
    EXPECT_EQ(join(trace), "keydown>body");
    EXPECT_EQ(seen.parameters[0].at("key_identifier").Get<int>(), int(Rml::Input::KI_A));
    EXPECT_EQ(seen.parameters[0].at("ctrl_key").Get<int>(), 1);

    trace.clear();
    seen.parameters.clear();
    ASSERT_TRUE(by_id("inner")->Focus(true));
    EXPECT_TRUE(context->IsFocusVisible());
    EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_RETURN, 0));
    context->ProcessKeyUp(Rml::Input::KI_RETURN, 0);
    EXPECT_EQ(join(trace), "keydown>inner click>inner keyup>inner");
    EXPECT_EQ(seen.parameters[1].count("mouse_x"), 0u);  // Enter's click has no pointer
    EXPECT_EQ(seen.parameters[2].at("key_identifier").Get<int>(), int(Rml::Input::KI_RETURN));

    // An element without tab-index auto is not clicked by Enter.
    trace.clear();
    ASSERT_TRUE(by_id("other")->Focus());
    context->ProcessKeyDown(Rml::Input::KI_NUMPADENTER, 0);
    EXPECT_EQ(join(trace), "keydown>other");

    // A listener that stops the key stops the click too.
    trace.clear();
    by_id("inner")->Focus();
    seen.action = [](Rml::Event& e) {
        if (e.GetType() == "keydown") e.StopPropagation();
    };
    EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_RETURN, 0));
    EXPECT_EQ(join(trace), "keydown>inner");
}

TEST_F(RmlEvents, TabMovesTheFocusThroughTabIndexAutoInDocumentOrder) {
    struct Step {
        int modifiers;
        const char* focus;
    };
    const Step steps[] = {
        {0, "inner"}, {0, "second"}, {0, "third"}, {0, "inner"},  // hidden is skipped; wraps round
        {Rml::Input::KM_SHIFT, "third"}, {Rml::Input::KM_SHIFT, "second"},
        {Rml::Input::KM_CTRL, "second"},  // Ctrl+Tab is not focus navigation
    };
    for (const Step& s : steps) {
        context->ProcessKeyDown(Rml::Input::KI_TAB, s.modifiers);
        EXPECT_EQ(name_of(context->GetFocusElement()), s.focus);
    }
    EXPECT_TRUE(context->IsFocusVisible());
}

TEST_F(RmlEvents, FocusNeedsAShownDisplayedElementInTheModalDocument) {
    Recorder& seen = make_recorder(&trace, true);
    document->AddEventListener("focus", &seen, true);
    document->AddEventListener("blur", &seen, true);
    EXPECT_FALSE(by_id("hidden")->Focus());  // display none
    ASSERT_TRUE(by_id("inner")->Focus());
    EXPECT_TRUE(by_id("inner")->Focus());  // already: no events
    EXPECT_EQ(join(trace), "blur>body focus>inner");

    // Hiding the document drops its focus; showing it with Auto brings the
    // last focused element back, with None leaves the focus alone.
    trace.clear();
    document->Hide();
    EXPECT_EQ(context->GetFocusElement(), nullptr);
    EXPECT_FALSE(by_id("second")->Focus());
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    EXPECT_EQ(context->GetFocusElement(), nullptr);
    document->Show();
    EXPECT_EQ(name_of(context->GetFocusElement()), "inner");
    EXPECT_EQ(join(trace), "blur>inner focus>inner");
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Document);
    EXPECT_EQ(context->GetFocusElement(), document);

    // A modal document keeps the focus and the pointer to itself.
    Rml::ElementDocument* dialog = load("<div id='ok' class='focusable'/>", ".focusable { tab-index: auto; }");
    dialog->Show(Rml::ModalFlag::Modal, Rml::FocusFlag::None);
    place(dialog, 600, 500, 200, 100);
    EXPECT_FALSE(by_id("inner")->Focus());
    EXPECT_TRUE(by_id("ok")->Focus());
    context->ProcessMouseMove(150, 150, 0);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    context->ProcessMouseMove(650, 550, 0);
    EXPECT_EQ(context->GetHoverElement(), dialog);
    dialog->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    EXPECT_TRUE(by_id("inner")->Focus());
    // Blur takes the focus away from the element only.
    by_id("other")->Blur();
    EXPECT_EQ(name_of(context->GetFocusElement()), "inner");
    by_id("inner")->Blur();
    EXPECT_EQ(context->GetFocusElement(), nullptr);
}

TEST_F(RmlEvents, SelectSendsChangeWhenItsValueChanges) {
    by_id("other")->SetInnerRML(
        "<select id='sel'><option value='auto'>Automatic</option><option value='left'>Left</option>"
        "<option>Centre</option></select>");
    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(by_id("sel"));
    ASSERT_NE(select, nullptr);
    Recorder& seen = make_recorder(&trace, true);
    document->AddEventListener("change", &seen);
    EXPECT_EQ(select->GetValue(), "auto");

    struct Step {
        const char* set;    // a value, or null to select by index
        int index;
        const char* trace;  // events so far
        const char* value;
        int selection;
    };
    const Step steps[] = {
        {"left", 0, "change>sel", "left", 1},
        {"left", 0, "change>sel", "left", 1},  // unchanged: no event
        {nullptr, 2, "change>sel change>sel", "Centre", 2},  // an option without value stands for its text
        {"stretch", 0, "change>sel change>sel change>sel", "stretch", -1},
        {nullptr, 0, "change>sel change>sel change>sel change>sel", "auto", 0},
    };
    for (const Step& s : steps) {
        if (s.set) {
            select->SetValue(s.set);
        } else {
            select->SetSelection(s.index);
        }
        EXPECT_EQ(join(trace), s.trace);
        EXPECT_EQ(select->GetValue(), s.value);
        EXPECT_EQ(select->GetSelection(), s.selection);
    }
    EXPECT_EQ(seen.parameters[0].at("value").Get<std::string>(), "left");
    EXPECT_EQ(seen.parameters[3].at("value").Get<std::string>(), "auto");
    // Bubbling from the select: a listener on the document hears it.
    EXPECT_EQ(select->GetOption(1)->GetAttribute<std::string>("value", ""), "left");
}

TEST_F(RmlEvents, CustomEventsBubbleAndNestingIsBounded) {
    Recorder& seen = make_recorder(&trace);
    document->AddEventListener("hello", &seen);
    by_id("inner")->DispatchEvent("hello", {{"n", Rml::Variant(1)}});
    EXPECT_EQ(join(trace), "hello@body:b");
    EXPECT_GE(int(Rml::GetEventId("hello")), int(Rml::EventId::FirstCustomId));
    EXPECT_EQ(Rml::GetEventType(Rml::GetEventId("hello")), "hello");

    // A listener answering every event with another stops at the limit.
    int depth = 0;
    seen.action = [&](Rml::Event& e) {
        ++depth;
        e.GetTargetElement()->DispatchEvent("hello", {});
    };
    trace.clear();
    by_id("inner")->DispatchEvent("hello", {});
    EXPECT_EQ(depth, Rml::Detail::kMaxEventNesting);
    EXPECT_TRUE(system.logged("event 'hello' dropped"));
}

}  // namespace
}  // namespace rml_test

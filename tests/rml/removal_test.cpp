// Elements removed while the context points at them or while an event runs
// through them, and starting the engine again. Run under AddressSanitizer,
// these catch any use of an element after its deletion.

#include <gtest/gtest.h>

#include "rml_fixture.h"

namespace rml_test {
namespace {

class RmlRemoval : public RmlTest {
protected:
    void SetUp() override {
        RmlTest::SetUp();
        document = load("<div id='page'><div id='row' class='focusable'><span id='label'>Label</span></div></div>"
                        "<div id='pane'/>",
                        ".focusable { tab-index: auto; }"
                        "body { width: 800px; height: 600px; }"
                        "#page { position: absolute; left: 0; top: 0; width: 800px; height: 300px; }"
                        "#row { position: absolute; left: 10px; top: 10px; width: 200px; height: 40px; }"
                        "#label, #label2 { position: absolute; left: 0; top: 0; width: 100px; height: 20px; }"
                        "#fresh { position: absolute; left: 0; top: 0; width: 100px; height: 100px; }");
        document->Show();
        context->Update();
    }
    Rml::ElementDocument* document = nullptr;
    std::vector<std::string> trace;
};

TEST_F(RmlRemoval, ReplacingMarkupUnderFocusHoverAndPressClearsThem) {
    ASSERT_TRUE(by_id("row")->Focus(true));
    context->ProcessMouseMove(20, 20, 0);
    context->ProcessMouseButtonDown(0, 0);
    ASSERT_EQ(name_of(context->GetHoverElement()), "label");
    const long before = Rml::Detail::live_elements();

    by_id("page")->SetInnerRML("<div id='fresh' class='focusable'/>");
    EXPECT_EQ(context->GetFocusElement(), nullptr);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_FALSE(context->IsFocusVisible());
    // Deleted at once: no event was running. (row, label and its text went,
    // fresh came.)
    EXPECT_EQ(Rml::Detail::live_elements(), before - 2);

    // The release finds no pressed element: no click.
    Recorder& seen = make_recorder(&trace, true);
    document->AddEventListener("click", &seen, true);
    document->AddEventListener("mouseover", &seen, true);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(join(trace), "mouseover>page");  // the pointer is over page now
    trace.clear();

    // Update finds what is under the still pointer once layout placed it.
    context->Update();
    EXPECT_EQ(name_of(context->GetHoverElement()), "fresh");
    EXPECT_EQ(join(trace), "mouseover>fresh");
    EXPECT_TRUE(by_id("fresh")->IsPseudoClassSet("hover"));
    EXPECT_TRUE(by_id("page")->IsPseudoClassSet("hover"));

    // A direction key with nothing focused goes to the document.
    Recorder& keys = make_recorder(&trace, true);
    document->AddEventListener("keydown", &keys);
    trace.clear();
    context->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(join(trace), "keydown>body");
}

TEST_F(RmlRemoval, AHandlerReplacingItsOwnElementDuringDispatch) {
    // The menu's way: a click on a row rebuilds the whole page from within
    // the event. The rest of the event still reaches the elements on its
    // path; they are deleted once it is over.
    std::vector<Recorder*> recorders;
    for (int i = 0; i < 4; ++i) recorders.push_back(&make_recorder(&trace));
    by_id("label")->AddEventListener("click", recorders[0]);
    by_id("row")->AddEventListener("click", recorders[1]);
    by_id("page")->AddEventListener("click", recorders[2]);
    document->AddEventListener("click", recorders[3]);
    Rml::Element* page = by_id("page");
    recorders[0]->action = [&](Rml::Event& e) {
        page->SetInnerRML("<div id='row' class='focusable'><span id='label'>New</span></div>");
        // The target and its parent are out of the tree but still alive.
        EXPECT_EQ(e.GetTargetElement()->GetParentNode()->GetParentNode(), nullptr);
        EXPECT_EQ(e.GetTargetElement()->GetTagName(), "span");
    };
    const long before = Rml::Detail::live_elements();
    context->ProcessMouseMove(20, 20, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(join(trace), "click@label:t click@row:b click@page:b click@body:b");
    EXPECT_EQ(Rml::Detail::live_elements(), before);  // three went, three came
    EXPECT_EQ(recorders[0]->detached, 1);  // the old label's listener, at its deletion
    EXPECT_EQ(recorders[1]->detached, 1);
    EXPECT_EQ(context->GetFocusElement(), nullptr);  // the focused row was replaced
    EXPECT_NE(by_id("label"), nullptr);
}

TEST_F(RmlRemoval, FocusAndMouseoverHandlersRewritingTheTree) {
    // A focus listener on the document writes a description pane (elsewhere)
    // and a mouseover listener rebuilds the hovered element's parent.
    Recorder& on_focus = make_recorder(&trace, true);
    Recorder& on_over = make_recorder(&trace, true);
    document->AddEventListener("focus", &on_focus, true);
    document->AddEventListener("mouseover", &on_over, true);
    on_focus.action = [&](Rml::Event&) { by_id("pane")->SetInnerRML("<p>described</p>"); };
    on_over.action = [&](Rml::Event& e) {
        if (e.GetTargetElement()->GetId() == "label") by_id("row")->SetInnerRML("<span id='label2'>Again</span>");
    };
    ASSERT_TRUE(by_id("row")->Focus());
    context->ProcessMouseMove(20, 20, 0);
    EXPECT_EQ(join(trace), "focus>row mouseover>label");
    EXPECT_EQ(context->GetHoverElement(), nullptr);  // it went while its own mouseover ran
    context->Update();
    EXPECT_EQ(name_of(context->GetHoverElement()), "label2");

    // A handler taking the focus somewhere during another element's focus.
    on_focus.action = [&](Rml::Event& e) {
        if (e.GetTargetElement()->GetId() == "page") by_id("row")->Focus();
    };
    by_id("page")->SetProperty("tab-index", "auto");
    trace.clear();
    ASSERT_TRUE(by_id("page")->Focus());
    EXPECT_EQ(name_of(context->GetFocusElement()), "row");
    EXPECT_EQ(join(trace), "focus>page focus>row");
}

TEST_F(RmlRemoval, ClosingADocumentFromItsOwnEvent) {
    Recorder& keys = make_recorder(&trace, true);
    document->AddEventListener("keydown", &keys);
    keys.action = [&](Rml::Event& e) {
        document->Close();
        // Still in one piece until the key is done.
        EXPECT_EQ(e.GetCurrentElement(), document);
        EXPECT_EQ(document->GetNumChildren(), 2);
    };
    ASSERT_TRUE(by_id("row")->Focus());
    context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0);
    EXPECT_EQ(context->GetNumDocuments(), 0);
    EXPECT_EQ(context->GetFocusElement(), nullptr);
    EXPECT_EQ(Rml::Detail::live_elements(), 1);  // the context's root
    EXPECT_EQ(keys.detached, 1);
    context->Update();
    context->Render();
}

TEST_F(RmlRemoval, ShutdownLeavesNothingAndTheEngineStartsAgain) {
    Recorder& listener = make_recorder(&trace);
    by_id("row")->AddEventListener("click", &listener);
    Rml::GetEventId("custom-a");
    ASSERT_TRUE(by_id("row")->Focus());
    context->ProcessMouseMove(20, 20, 0);
    Rml::Context* second = Rml::CreateContext("second", Rml::Vector2i(100, 100));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Rml::CreateContext("second", Rml::Vector2i(1, 1)), nullptr);  // names are unique
    ASSERT_NE(second->LoadDocumentFromMemory("<rml><body><p>x</p></body></rml>"), nullptr);
    EXPECT_EQ(Rml::GetNumContexts(), 2);

    // Shutting down from within an event is refused.
    listener.action = [](Rml::Event&) { Rml::Shutdown(); };
    by_id("row")->Click();
    EXPECT_TRUE(system.logged("Shutdown called while an event is being handled"));
    EXPECT_EQ(Rml::GetNumContexts(), 2);

    Rml::Shutdown();
    EXPECT_EQ(Rml::Detail::live_elements(), 0);
    EXPECT_EQ(listener.detached, 1);
    EXPECT_EQ(Rml::GetNumContexts(), 0);
    EXPECT_EQ(Rml::GetContext("test"), nullptr);
    // The interfaces are forgotten: the engine's own are back.
    EXPECT_NE(Rml::GetFileInterface(), &files);
    EXPECT_NE(Rml::GetSystemInterface(), &system);
    EXPECT_EQ(Rml::GetRenderInterface(), nullptr);
    // Nothing is made before the engine runs again.
    RecordingSystem quiet;
    Rml::SetSystemInterface(&quiet);
    EXPECT_EQ(Rml::CreateContext("test", Rml::Vector2i(10, 10)), nullptr);
    EXPECT_TRUE(quiet.logged("the engine is not initialised"));

    // Again, from scratch: same names, custom events numbered afresh.
    Rml::SetFileInterface(&files);
    ASSERT_TRUE(Rml::Initialise());
    EXPECT_EQ(Rml::GetEventId("custom-b"), Rml::EventId::FirstCustomId);
    context = Rml::CreateContext("test", Rml::Vector2i(800, 600));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetFocusElement(), nullptr);
    EXPECT_EQ(context->GetHoverElement(), nullptr);
    EXPECT_EQ(context->GetNumDocuments(), 0);
    Rml::ElementDocument* d = context->LoadDocumentFromMemory("<rml><body><div id='x'/></body></rml>");
    ASSERT_NE(d, nullptr);
    d->Show();
    EXPECT_TRUE(d->GetElementById("x")->Focus());
    Rml::SetSystemInterface(nullptr);
}

}  // namespace
}  // namespace rml_test

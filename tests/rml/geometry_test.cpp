// Geometry on hand-set boxes: offsets under scrolling, scrolling into view,
// the wheel, hit-testing in painting order, and the cursor.

#include <gtest/gtest.h>

#include "rml_fixture.h"

namespace rml_test {
namespace {

class RmlGeometry : public RmlTest {};

TEST_F(RmlGeometry, BoxAreasAndClientMeasures) {
    Rml::Box box(Rml::Vector2f(100, 50));
    box.SetEdge(Rml::BoxArea::Padding, Rml::BoxEdge::Left, 4);
    box.SetEdge(Rml::BoxArea::Padding, Rml::BoxEdge::Top, 2);
    box.SetEdge(Rml::BoxArea::Border, Rml::BoxEdge::Left, 1);
    box.SetEdge(Rml::BoxArea::Border, Rml::BoxEdge::Right, 3);
    box.SetEdge(Rml::BoxArea::Margin, Rml::BoxEdge::Top, 10);
    EXPECT_EQ(box.GetSize(), Rml::Vector2f(100, 50));
    EXPECT_EQ(box.GetSize(Rml::BoxArea::Padding), Rml::Vector2f(104, 52));
    EXPECT_EQ(box.GetSize(Rml::BoxArea::Border), Rml::Vector2f(108, 52));
    EXPECT_EQ(box.GetSize(Rml::BoxArea::Margin), Rml::Vector2f(108, 62));
    EXPECT_EQ(box.GetPosition(Rml::BoxArea::Content), Rml::Vector2f(5, 2));
    EXPECT_EQ(box.GetPosition(Rml::BoxArea::Padding), Rml::Vector2f(1, 0));
    EXPECT_EQ(box.GetPosition(Rml::BoxArea::Margin), Rml::Vector2f(0, -10));

    Rml::ElementDocument* d = load("<div id='slider'/>");
    Rml::Element* slider = by_id("slider");
    slider->SetBox(box);
    slider->SetOffset(Rml::Vector2f(30, 40), d);
    EXPECT_EQ(slider->GetAbsoluteOffset(), Rml::Vector2f(30, 40));
    EXPECT_EQ(slider->GetAbsoluteOffset(Rml::BoxArea::Content), Rml::Vector2f(35, 42));
    // The slider's track measure: absolute left plus client left, client width.
    EXPECT_EQ(slider->GetAbsoluteLeft() + slider->GetClientLeft(), 31);
    EXPECT_EQ(slider->GetClientWidth(), 104);
    EXPECT_EQ(slider->GetOffsetWidth(), 108);

    // An offset parent must be an ancestor.
    Rml::ElementDocument* other = load("<div id='stranger'/>");
    slider->SetOffset(Rml::Vector2f(1, 1), by_id("stranger"));
    EXPECT_EQ(slider->GetOffsetParent(), nullptr);
    EXPECT_TRUE(system.logged("is not one of its ancestors"));
    (void)other;
}

class RmlScrolling : public RmlTest {
protected:
    void SetUp() override {
        RmlTest::SetUp();
        document = load("<div id='list'><div id='a'/><div id='b'/><div id='c'/></div><div id='plain'><div id='p1'/></div>",
                        "#list { overflow-y: auto; }");
        document->Show();
        place(document, 0, 0, 800, 600);
        place(by_id("list"), 100, 100, 200, 100);  // shows 100..200 of 300 rows' worth
        by_id("list")->SetScrollSize(Rml::Vector2f(200, 300));
        place(by_id("a"), 100, 100, 200, 50);
        place(by_id("b"), 100, 220, 200, 50);
        place(by_id("c"), 100, 340, 200, 60);
        place(by_id("plain"), 400, 0, 100, 100);
        place(by_id("p1"), 400, 500, 10, 10);
    }
    Rml::ElementDocument* document = nullptr;
};

TEST_F(RmlScrolling, ScrollOffsetsAreClampedAndMoveTheContent) {
    Rml::Element* list = by_id("list");
    EXPECT_EQ(list->GetScrollHeight(), 300);
    list->SetScrollTop(150);
    EXPECT_EQ(list->GetScrollTop(), 150);
    EXPECT_EQ(by_id("c")->GetAbsoluteOffset(), Rml::Vector2f(100, 190));
    list->SetScrollTop(1000);
    EXPECT_EQ(list->GetScrollTop(), 200);  // scroll height minus client height
    list->SetScrollTop(-5);
    EXPECT_EQ(list->GetScrollTop(), 0);
    list->SetScrollLeft(10);
    EXPECT_EQ(list->GetScrollLeft(), 0);  // nothing to scroll sideways
}

TEST_F(RmlScrolling, ScrollIntoViewTable) {
    using A = Rml::ScrollAlignment;
    struct Case {
        const char* id;
        float start;  // scroll top before
        A vertical;
        float scroll;  // scroll top after
    };
    const Case cases[] = {
        {"a", 0, A::Nearest, 0},      // already shown
        {"b", 0, A::Nearest, 70},     // bottom 270 must reach 200
        {"c", 0, A::Nearest, 200},    // clamped: 300 would be beyond the end
        {"a", 150, A::Nearest, 0},    // above: its top to the top
        {"b", 0, A::Start, 120},
        {"b", 0, A::End, 70},
        {"b", 0, A::Center, 95},      // 245 to the middle, 150
        {"b", 100, A::Nearest, 100},  // shown at 120..170 already
    };
    for (const Case& c : cases) {
        by_id("list")->SetScrollTop(c.start);
        by_id(c.id)->ScrollIntoView(Rml::ScrollIntoViewOptions(c.vertical, A::Nearest));
        EXPECT_EQ(by_id("list")->GetScrollTop(), c.scroll) << c.id << " from " << c.start;
    }
    // An ancestor with overflow visible does not scroll.
    by_id("p1")->ScrollIntoView(true);
    EXPECT_EQ(by_id("plain")->GetScrollTop(), 0);
}

TEST_F(RmlScrolling, TheWheelScrollsTheNearestScrollableAncestor) {
    Recorder& seen = make_recorder();
    document->AddEventListener("mousescroll", &seen);
    context->ProcessMouseMove(150, 120, 0);
    ASSERT_EQ(name_of(context->GetHoverElement()), "a");
    // Three lines of 1.2 times 12px per notch.
    EXPECT_FALSE(context->ProcessMouseWheel(1.0f, 0));
    EXPECT_FLOAT_EQ(by_id("list")->GetScrollTop(), 43.2f);
    // Hover follows the content under the still pointer.
    context->ProcessMouseWheel(5.0f, 0);
    EXPECT_EQ(by_id("list")->GetScrollTop(), 200);
    EXPECT_EQ(name_of(context->GetHoverElement()), "list");
    // At the end nothing scrolls: the wheel is not used.
    EXPECT_TRUE(context->ProcessMouseWheel(1.0f, 0));
    // A listener that stops the event keeps the list still.
    seen.action = [](Rml::Event& e) { e.StopPropagation(); };
    EXPECT_FALSE(context->ProcessMouseWheel(-1.0f, 0));
    EXPECT_EQ(by_id("list")->GetScrollTop(), 200);
    EXPECT_EQ(seen.events().size(), 4u);
}

TEST_F(RmlGeometry, HitTestingFollowsPaintingOrderPointerEventsAndClipping) {
    Rml::ElementDocument* d = load(
        "<div id='base'><div id='child'/></div>"
        "<div id='top' class='pos'/><div id='under' class='neg'/><div id='high' class='z5'/><div id='later'/>"
        "<div id='ghost'><div id='solid'/></div>"
        "<div id='clip'><div id='out'/></div>"
        "<div id='gone'/>",
        ".pos { position: relative; } .neg { position: absolute; z-index: -1; } "
        ".z5 { position: absolute; z-index: 5; } #ghost { pointer-events: none; } #solid { pointer-events: auto; } "
        "#clip { overflow: hidden; } #gone { display: none; }");
    d->Show();
    place(d, 0, 0, 800, 600);
    // Every box covers (0,0)-(100,100) except where noted.
    for (const char* id : {"base", "top", "under", "high", "later"}) place(by_id(id), 0, 0, 100, 100);
    place(by_id("child"), 50, 50, 100, 100);
    place(by_id("ghost"), 200, 0, 100, 100);
    place(by_id("solid"), 250, 50, 10, 10);
    place(by_id("clip"), 400, 0, 100, 100);
    place(by_id("out"), 450, 50, 100, 100);
    place(by_id("gone"), 600, 0, 100, 100);

    struct Case {
        int x, y;
        const char* hit;
    };
    const Case cases[] = {
        {10, 10, "high"},    // z-index 5 above everything
        {120, 120, "child"}, // only the child of base reaches there
        {210, 10, "body"},   // pointer-events none: the document below
        {255, 55, "solid"},  // a child may take the pointer back
        {460, 60, "out"},
        {520, 60, "body"},   // out is clipped by clip's padding box
        {610, 10, "body"},   // display none
        {900, 10, "null"},   // outside the document
    };
    for (const Case& c : cases) {
        context->ProcessMouseMove(c.x, c.y, 0);
        EXPECT_EQ(name_of(context->GetHoverElement()), c.hit) << c.x << "," << c.y;
    }
    // Without z-index 5: top (positioned) paints over later, later over
    // base; under (z-index -1) lies beneath them all.
    by_id("high")->SetProperty("display", "none");
    context->ProcessMouseMove(10, 10, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "top");
    by_id("top")->SetProperty("display", "none");
    context->ProcessMouseMove(11, 11, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "later");
    by_id("later")->SetProperty("display", "none");
    context->ProcessMouseMove(12, 12, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "base");
    by_id("base")->SetProperty("display", "none");
    context->ProcessMouseMove(13, 13, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "under");

    // A document shown later lies above an earlier one.
    Rml::ElementDocument* front = load("<div id='front'/>");
    front->Show();
    place(front, 0, 0, 50, 50);
    context->ProcessMouseMove(14, 14, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "body");
    EXPECT_EQ(context->GetHoverElement(), front);
    front->PushToBack();
    context->ProcessMouseMove(15, 15, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "under");
}

TEST_F(RmlGeometry, TheHoveredElementsCursorReachesTheSystemInterface) {
    Rml::ElementDocument* d = load("<div id='panel'><div id='list'/></div>",
                                   "#panel { cursor: move; } #list { cursor: default; }");
    d->Show();
    place(d, 0, 0, 800, 600);
    place(by_id("panel"), 0, 0, 400, 400);
    place(by_id("list"), 0, 0, 100, 100);
    context->ProcessMouseMove(200, 200, 0);
    context->ProcessMouseMove(201, 200, 0);
    context->ProcessMouseMove(50, 50, 0);
    context->ProcessMouseMove(500, 500, 0);
    EXPECT_EQ(join(system.cursors), "move default ");
    EXPECT_EQ(system.cursors.size(), 3u);
}

}  // namespace
}  // namespace rml_test

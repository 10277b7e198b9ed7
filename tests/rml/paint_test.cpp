// Laid-out documents in use: lines broken across elements, wheel scrolling
// and scrolling into view on real boxes, hit-testing at box edges, and a
// page painted by the software renderer (written to rml_layout_page.png in
// the build folder, to look at).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "layout_fixture.h"
#include "render/png/png.h"

namespace rml_test {
namespace {

using Rml::Detail::ElementAccess;

// The text of each line inside e, across its text elements: pieces are
// gathered in document order and grouped by their baseline.
std::vector<std::string> lines_of(Rml::Element* e) {
    std::map<int, std::string> by_baseline;
    std::vector<Rml::Element*> stack{e};
    std::vector<Rml::Element*> order;
    while (!stack.empty()) {
        Rml::Element* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        for (int i = x->GetNumChildren() - 1; i >= 0; --i) stack.push_back(x->GetChild(i));
    }
    for (Rml::Element* x : order) {
        const Rml::Detail::LayoutData* d = ElementAccess::layout(*x).get();
        if (!ElementAccess::is_text(*x) || !d) continue;
        for (const auto& p : d->pieces) {
            const int baseline = int(std::lround(x->GetAbsoluteTop() + p.origin.y));
            by_baseline[baseline] += d->shaped.text().substr(p.begin, p.end - p.begin) + "|";
        }
    }
    std::vector<std::string> out;
    for (auto& [y, text] : by_baseline) {
        text.pop_back();
        out.push_back(text);
    }
    return out;
}

class RmlLines : public LayoutTest {
protected:
    float width(const std::string& text, int weight = 400) {
        return Rml::Detail::string_width(Rml::Detail::get_font("Inter", Rml::Style::FontStyle::Normal, weight, 15),
                                         text);
    }
};

TEST_F(RmlLines, BreakingAsATable) {
    struct Case {
        const char* markup;
        const char* fits;                // the box is this text's width plus a pixel (empty: 1000px)
        std::vector<std::string> lines;  // pieces of one line joined by "|", without the spaces that end them
    };
    const Case cases[] = {
        {"alpha beta gamma", "", {"alpha beta gamma"}},
        {"alpha beta gamma", "alpha beta", {"alpha beta", "gamma"}},
        {"alpha beta gamma", "x", {"alpha", "beta", "gamma"}},
        // A word wider than the line stands alone and overflows.
        {"a extraordinarily b", "a extra", {"a", "extraordinarily", "b"}},
        // No break at a no-break space; one after a hyphen.
        {"keep\xC2\xA0these together", "keep\xC2\xA0the", {"keep\xC2\xA0these", "together"}},
        {"well-known words", "well-kn", {"well-", "known", "words"}},
        // Across elements: pieces of several elements on one line, a space
        // between them kept once, a word going whole to the next line with
        // its inline box.
        {"one <b>two</b> three", "one two thr", {"one|two", "three"}},
        {"one <span> two</span>", "", {"one|two"}},
        {"first <span>second</span>", "first sec", {"first", "second"}},
        // A forced break, and blanks at a line's start dropped.
        {"up<br/>   down", "", {"up", "down"}},
    };
    for (const Case& c : cases) {
        const float w = *c.fits ? std::ceil(width(c.fits)) + 1 : 1000;
        Rml::ElementDocument* d =
            show("<div id='box'>" + std::string(c.markup) + "</div>", "#box { width: " + std::to_string(w) + "px; }");
        ASSERT_NE(d, nullptr);
        const std::vector<std::string> got = lines_of(d->GetElementById("box"));
        EXPECT_EQ(got, c.lines) << c.markup << " in " << w << "px";
        EXPECT_EQ(d->GetElementById("box")->GetOffsetHeight(), 20.0f * float(c.lines.size())) << c.markup;
        d->Close();
    }
}

TEST_F(RmlLines, AlignmentAndLineHeight) {
    struct Case {
        const char* align;
        float left;  // of the word "mid", from the box's left, as a share of the room left
    };
    for (const Case& c : {Case{"left", 0}, Case{"center", 0.5f}, Case{"right", 1}, Case{"justify", 0}}) {
        Rml::ElementDocument* d =
            show("<div id='box'><span id='w'>mid</span></div>",
                 "#box { width: 300px; line-height: 31px; text-align: " + std::string(c.align) + "; }");
        const float room = 300 - width("mid");
        EXPECT_NEAR(rect("w").Left(), room * c.left, 0.01f) << c.align;
        EXPECT_EQ(rect("box").Height(), 31) << c.align;
        // The text's content area sits in the middle of the line's height,
        // ascent and descent rounded, the upper half of the leading rounded
        // down: Inter at 15px has 15 above and 4 below.
        EXPECT_EQ(rect("w").Top(), 6) << c.align;
        EXPECT_EQ(rect("w").Height(), 19) << c.align;
        d->Close();
    }
}

class RmlScrollLayout : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        // Ten rows of 30px with 4px between, in a list showing 100px of them
        // under 5px of padding: 345px of content, 245px of range.
        std::string rows;
        for (int i = 0; i < 10; ++i) rows += "<div class='row' id='r" + std::to_string(i) + "'></div>";
        show("<div id='list'>" + rows + "</div><div id='clip'><div id='big'></div></div>",
             "#list { margin: 50px; width: 200px; height: 100px; padding: 5px; overflow-y: auto; }"
             ".row { height: 30px; margin-bottom: 4px; }"
             "#clip { width: 100px; height: 50px; overflow: hidden; }"
             "#big { width: 300px; height: 300px; }");
        list = by_id("list");
    }
    Rml::Element* list = nullptr;
};

TEST_F(RmlScrollLayout, WheelAsATable) {
    ASSERT_EQ(list->GetScrollHeight(), 5 + 10 * 34 + 5);
    ASSERT_EQ(list->GetClientHeight(), 110);
    const float range = 350 - 110;
    struct Step {
        float wheel;
        float top;
    };
    // Three lines of the list's 20px per notch, clamped at both ends.
    const Step steps[] = {{1, 60}, {0.5f, 90}, {2, 210}, {1, range}, {1, range}, {-1, range - 60}, {-10, 0}, {-1, 0}};
    context->ProcessMouseMove(100, 100, 0);
    for (const Step& s : steps) {
        context->ProcessMouseWheel(s.wheel, 0);
        EXPECT_EQ(list->GetScrollTop(), s.top) << "after " << s.wheel;
        // Rows move with the scroll; the list does not.
        EXPECT_EQ(by_id("r0")->GetAbsoluteTop(), 55 - s.top);
        EXPECT_EQ(list->GetAbsoluteTop(), 50);
    }
    // A box that clips without scrolling takes no wheel.
    context->ProcessMouseMove(20, 230, 0);
    ASSERT_EQ(name_of(context->GetHoverElement()), "big");
    context->ProcessMouseWheel(1, 0);
    EXPECT_EQ(by_id("clip")->GetScrollTop(), 0);
    // A new layout keeps the offset, clamped to the new range.
    list->SetScrollTop(200);
    list->SetProperty("height", "300px");
    context->Update();
    EXPECT_EQ(list->GetScrollTop(), 350 - 310);
}

TEST_F(RmlScrollLayout, ScrollIntoViewNearestAsATable) {
    struct Case {
        float start;
        const char* row;
        float top;
    };
    // The list shows [start, start + 110) of its padding box's 350px; row n
    // spans [5 + 34n, 35 + 34n).
    const Case cases[] = {
        {0, "r0", 0},      // shown: stays
        {0, "r2", 0},      // shown whole: stays
        {0, "r3", 27},     // below: its bottom (137) meets the list's bottom
        {0, "r9", 231},    // the last: its bottom (341) meets the list's bottom
        {100, "r1", 39},   // above: its top meets the list's top
        {100, "r5", 100},  // shown whole: stays
        {100, "r6", 129},  // partly below: bottom edges meet
        {240, "r0", 5},    // from the end back to the first
    };
    for (const Case& c : cases) {
        list->SetScrollTop(c.start);
        by_id(c.row)->ScrollIntoView(
            Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest));
        const Rml::Rectanglef row = rect(c.row);
        const float view_top = list->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        EXPECT_EQ(list->GetScrollTop(), c.top) << c.row << " from " << c.start;
        EXPECT_GE(row.Top(), view_top) << c.row;
        EXPECT_LE(row.Bottom(), view_top + 110) << c.row;
    }
}

class RmlHitLayout : public LayoutTest {};

TEST_F(RmlHitLayout, EdgesOrderAndPointerEvents) {
    show(
        "<div id='a'><div id='inner'></div></div><div id='over'></div><div id='ghost'></div>"
        "<div id='scroller'><div id='far'></div></div><p id='p'>word <span id='s'>span</span></p>",
        "body { width: 800px; height: 600px; }"
        "#a { position: absolute; left: 10px; top: 10px; width: 100px; height: 50px; border-width: 2px; }"
        "#inner { margin: 10px; height: 10px; }"
        "#over { position: absolute; left: 100px; top: 40px; width: 50px; height: 50px; z-index: 2; }"
        "#ghost { position: absolute; left: 10px; top: 10px; width: 20px; height: 20px; z-index: 5;"
        " pointer-events: none; }"
        "#scroller { position: absolute; left: 200px; top: 0; width: 100px; height: 100px; overflow: hidden; }"
        "#far { margin-top: 150px; height: 20px; }"
        "#p { position: absolute; left: 400px; top: 0; width: 300px; }");
    struct Probe {
        int x, y;
        const char* hit;
    };
    // #a's border box is [10, 114) x [10, 64); #inner's [22, 102) x [22, 32).
    const Probe probes[] = {
        {10, 10, "a"},                                                 // its top-left pixel
        {9, 10, "body"},                                               // just outside
        {113, 30, "a"},                                                // its last column
        {114, 30, "body"},                                             // right edges are exclusive
        {50, 63, "a"},                                                 // its last row
        {50, 64, "body"},      {22, 22, "inner"},                      // a child over its parent
        {21, 22, "a"},                                                 // the child's margin is the parent's
        {101, 31, "inner"},    {102, 31, "a"},     {100, 40, "over"},  // the later, higher box wins where they overlap
        {113, 63, "over"},     {15, 15, "a"},                          // through the box that takes no pointer
        {250, 99, "scroller"}, {250, 150, "body"},                     // a child clipped away is not hit
        {400, 5, "p"},         {440, 5, "s"},                          // an inline box, where its text is
    };
    for (const Probe& p : probes) {
        context->ProcessMouseMove(p.x, p.y, 0);
        EXPECT_EQ(name_of(context->GetHoverElement()), p.hit) << p.x << "," << p.y;
    }
    // A click goes to what is under the pointer, with its position.
    std::vector<std::string> trace;
    Recorder clicks(&trace, true);
    context->GetDocument(0)->AddEventListener("click", &clicks, true);
    for (const Probe& p : {Probe{101, 31, "inner"}, Probe{102, 31, "a"}, Probe{440, 5, "s"}}) {
        trace.clear();
        context->ProcessMouseMove(p.x, p.y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
        EXPECT_EQ(join(trace), std::string("click>") + p.hit);
        ASSERT_FALSE(clicks.parameters.empty());
        EXPECT_EQ(clicks.parameters.back()["mouse_x"].Get<int>(), p.x);
    }
    context->GetDocument(0)->RemoveEventListener("click", &clicks, true);
    // Scrolled into the clip, the child is hit where it shows.
    by_id("scroller")->SetScrollTop(100);
    EXPECT_EQ(by_id("scroller")->GetScrollTop(), 70);  // 170px of content in 100
    context->ProcessMouseMove(250, 85, 0);
    EXPECT_EQ(name_of(context->GetHoverElement()), "far");
}

uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 800 + size_t(x)]; }
uint32_t rgba(int r, int g, int b, int a = 255) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// The launcher-like page of the layout fixtures (a panel with a heading,
// setting rows in flex rows, a scrolling list clipped by its box, an image,
// a badge placed in a corner) at 1.25 pixels per dp, painted.
TEST_F(LayoutTest, APagePaintedThroughTheSoftwareRenderer) {
    show_fixture("page");
    const Rml::Rectanglef row = rect("row1");
    context->ProcessMouseMove(int(row.Left()) + 200, int(row.Top()) + 5, 0);
    context->Update();
    const std::vector<uint32_t> pixels = paint();
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const auto out = std::filesystem::path(bin ? bin : "/tmp") / "rml_layout_page.png";
    ASSERT_TRUE(orvik::render::png::write_file(out, pixels.data(), 800, 600));

    // Page background, opaque.
    EXPECT_EQ(at(pixels, 5, 5), rgba(0x10, 0x14, 0x1c));
    // The panel's 2px border: its box starts at (50, 37.5).
    const Rml::Rectanglef panel = rect("panel");
    ASSERT_EQ(panel.Left(), 50);
    const uint32_t border = rgba(0x4a, 0x58, 0x78);
    EXPECT_EQ(at(pixels, 50, 100), border);
    EXPECT_EQ(at(pixels, 51, 100), border);
    EXPECT_NE(at(pixels, 52, 100), border);
    EXPECT_EQ(at(pixels, int(panel.Right()) - 1, 100), border);
    EXPECT_EQ(at(pixels, 300, int(std::lround(panel.Top()))), border);
    // The hovered row's background, under nothing else.
    EXPECT_EQ(at(pixels, int(row.Left()) + 360, int(row.Top()) + 2), rgba(0x2a, 0x33, 0x46));
    // The list's border; its items are clipped to it (the page's panel shows
    // below it, not an item's divider).
    const Rml::Rectanglef list = rect("list");
    EXPECT_EQ(at(pixels, int(list.Left()) + 100, int(std::lround(list.Bottom())) - 1), rgba(0xff, 0x6b, 0x6b));
    EXPECT_EQ(at(pixels, int(list.Left()) + 100, int(std::lround(list.Bottom())) + 1),
              at(pixels, int(list.Left()) + 100, int(std::lround(list.Bottom())) + 2));
    // The image: its first pixel is the gradient's top colour.
    const Rml::Rectanglef pic = rect("pic");
    EXPECT_NEAR(pic.Width(), 40, 0.01f);
    EXPECT_NEAR(pic.Height(), 30, 0.01f);
    const uint32_t top_left = at(pixels, int(std::lround(pic.Left())), int(std::lround(pic.Top())));
    EXPECT_GT(top_left & 0xff, 0xf0u);
    EXPECT_LT(top_left >> 16 & 0xff, 0x50u);
    // Text is drawn: the heading's box has its yellow in it.
    const Rml::Rectanglef heading = rect("heading");
    int yellow = 0;
    for (int y = int(heading.Top()); y < int(heading.Bottom()); ++y)
        for (int x = int(heading.Left()); x < int(heading.Right()); ++x)
            yellow += at(pixels, x, y) == rgba(0xff, 0xd8, 0x4a);
    EXPECT_GT(yellow, 150);
    // The badge sits in the panel's bottom-right corner, 10dp in.
    const Rml::Rectanglef badge = rect("badge");
    EXPECT_EQ(badge.Right(), panel.Right() - 2 - 12.5f);
    EXPECT_EQ(badge.Bottom(), panel.Bottom() - 2 - 12.5f);
    EXPECT_EQ(at(pixels, int(badge.Left()) + 2, int(badge.Top()) + 2), rgba(0x48, 0xd1, 0x7a));
}

TEST_F(LayoutTest, GeometryIsCompiledOnceAndReleased) {
    show_fixture("page");
    paint();
    const long compiled = render.compiled;
    ASSERT_GT(compiled, 10);
    EXPECT_EQ(render.loaded, 1);
    // Another frame, a scroll, a move of the pointer over nothing that
    // changes style: nothing is compiled again.
    paint();
    by_id("list")->SetScrollTop(40);
    context->Update();
    paint();
    EXPECT_EQ(render.compiled, compiled);
    EXPECT_GT(render.scissors, 0);
    // A colour changes: that box alone is made again.
    by_id("badge")->SetProperty("background-color", "#ff0000");
    context->Update();
    paint();
    EXPECT_EQ(render.compiled, compiled + 1);
    // Its font size: its text is shaped and made again, and its box grows.
    const float width = rect("badge").Width();
    by_id("badge")->SetProperty("font-size", "30px");
    context->Update();
    paint();
    EXPECT_GT(render.compiled, compiled + 2);
    EXPECT_GT(rect("badge").Width(), width * 1.5f);
    EXPECT_EQ(render.loaded, 1);
    Rml::Shutdown();
    EXPECT_EQ(render.released, render.compiled);
    ASSERT_TRUE(Rml::Initialise());
}

}  // namespace
}  // namespace rml_test

namespace rml_test {
namespace {

// Boxes nested as deep as markup allows, of every kind that sizes itself
// from its content (inline-blocks, flex rows and items, absolutely placed
// boxes, inline boxes): laid out and painted, each box measured once per
// pass rather than once per ancestor that asks.
TEST_F(LayoutTest, DeepNestingOfShrinkingBoxes) {
    const char* kinds[] = {"ib", "fx", "ab", "sp", "bl"};
    std::string open, close;
    for (int i = 0; i < 125; ++i) {
        const char* k = kinds[i % 5];
        const char* tag = std::string(k) == "sp" ? "span" : "div";
        open += std::string("<") + tag + " class='" + k + "'>w" + std::to_string(i) + " ";
        close = std::string("</") + tag + ">" + close;
    }
    Rml::ElementDocument* d =
        show(open + "deepest" + close,
             ".ib { display: inline-block; padding: 1px; } .fx { display: flex; border-width: 1px; }"
             ".ab { position: absolute; left: 2px; top: 3px; } .sp { padding: 0 1px; } .bl { margin: 1px; }");
    ASSERT_NE(d, nullptr);
    Rml::ElementList deepest;
    d->QuerySelectorAll(deepest, ".bl");
    ASSERT_FALSE(deepest.empty());
    EXPECT_GT(deepest.back()->GetOffsetWidth(), 0);
    paint();
    // Again after a change at the top.
    d->SetProperty("width", "300px");
    context->Update();
    paint();
}

}  // namespace
}  // namespace rml_test

namespace rml_test {
namespace {

TEST_F(LayoutTest, ChangesAreLaidOutAtTheNextUpdate) {
    show("<div id='panel'>Panel</div>",
         "#panel { position: absolute; right: 12dp; bottom: 12dp; width: 100dp; height: 40dp; }");
    EXPECT_EQ(rect("panel"), Rml::Rectanglef::FromCorners({688, 548}, {788, 588}));
    // Nothing changed: the next Update leaves the boxes alone (a box set by
    // hand survives it).
    Rml::Element* panel = by_id("panel");
    const Rml::Box laid_out = panel->GetBox();
    panel->SetBox(Rml::Box(Rml::Vector2f(1, 1)));
    context->Update();
    EXPECT_EQ(panel->GetBox().GetSize(), Rml::Vector2f(1, 1));
    panel->SetBox(laid_out);

    struct Step {
        std::function<void()> change;
        Rml::Rectanglef want;
    };
    const Step steps[] = {
        {[&] { context->SetDimensions(Rml::Vector2i(400, 300)); },
         Rml::Rectanglef::FromCorners({288, 248}, {388, 288})},
        {[&] { context->SetDensityIndependentPixelRatio(2); }, Rml::Rectanglef::FromCorners({176, 196}, {376, 276})},
        // As the HUD editor places a dragged panel.
        {[&] {
             panel->SetProperty("left", "30px");
             panel->SetProperty("top", "40px");
             panel->SetProperty("right", "auto");
             panel->SetProperty("bottom", "auto");
         },
         Rml::Rectanglef::FromCorners({30, 40}, {230, 120})},
        {[&] { panel->SetProperty("display", "none"); }, Rml::Rectanglef()},
        {[&] { panel->SetProperty("display", "block"); }, Rml::Rectanglef::FromCorners({30, 40}, {230, 120})},
    };
    for (const Step& s : steps) {
        s.change();
        context->Update();
        EXPECT_EQ(rect("panel"), s.want);
    }
    // What a hidden box holds is hidden with it.
    Rml::Element* text = panel->GetFirstChild();
    ASSERT_GT(text->GetBox().GetSize().x, 0);
    panel->SetProperty("display", "none");
    context->Update();
    EXPECT_EQ(Rml::Detail::border_rect(*text), Rml::Rectanglef());
    EXPECT_TRUE(ElementAccess::layout(*text)->pieces.empty());
}

}  // namespace
}  // namespace rml_test

namespace rml_test {
namespace {

// A span that starts on one line and ends on the next is two pieces: each
// painted with its own background (the left border on the first, the right
// one on the last) and hit alone; the rest of the rectangle around them
// belongs to the paragraph.
TEST_F(LayoutTest, WrappedInlineBoxesPaintAndHitLineByLine) {
    show("<p id='p'>Some words first <span id='w'>then a span that wraps</span> and the end.</p>",
         "body { width: 800px; height: 600px; }"
         "#p { width: 200px; }"
         "#w { background-color: #ff0000; border-left-width: 3px; border-right-width: 3px;"
         " border-color: #00ff00; }");
    Rml::Element* w = by_id("w");
    const Rml::Detail::LayoutData* d = ElementAccess::layout(*w).get();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->fragments.size(), 2u);
    const Rml::Vector2f corner = w->GetAbsoluteOffset();
    const Rml::Rectanglef first =
        Rml::Rectanglef::FromCorners(corner + d->fragments[0].p0, corner + d->fragments[0].p1);
    const Rml::Rectanglef second =
        Rml::Rectanglef::FromCorners(corner + d->fragments[1].p0, corner + d->fragments[1].p1);
    ASSERT_LT(second.Top(), first.Bottom() + 2);
    ASSERT_GT(first.Left(), rect("w").Left());     // starts after text on the first line
    ASSERT_LT(second.Right(), rect("w").Right());  // ends before the second line does

    struct Probe {
        Rml::Vector2f point;
        const char* hit;
        uint32_t colour;
    };
    const uint32_t red = rgba(0xff, 0, 0), green = rgba(0, 0xff, 0);
    const Probe probes[] = {
        {{first.Left() + 6, first.Top() + 2}, "w", red},
        {{first.Left() + 1, first.Top() + 2}, "w", green},     // its left border, on the first piece
        {{first.Right() - 1, first.Top() + 2}, "w", red},      // no right border there
        {{second.Left() + 1, second.Top() + 2}, "w", red},     // no left border on the second
        {{second.Right() - 1, second.Top() + 2}, "w", green},  // the right border, on the last
        {{rect("w").Left() + 2, first.Top() + 2}, "p", 0},     // inside the rectangle, before the span
        {{second.Right() + 5, second.Top() + 2}, "p", 0},      // after the span's end
    };
    const std::vector<uint32_t> pixels = paint();
    for (const Probe& p : probes) {
        context->ProcessMouseMove(int(p.point.x), int(p.point.y), 0);
        EXPECT_EQ(name_of(context->GetHoverElement()), p.hit) << p.point.x << "," << p.point.y;
        const uint32_t px = at(pixels, int(p.point.x), int(p.point.y));
        if (p.colour) {
            EXPECT_EQ(px, p.colour) << p.point.x << "," << p.point.y;
        } else {
            EXPECT_NE(px, red) << p.point.x << "," << p.point.y;
        }
    }
}

}  // namespace
}  // namespace rml_test

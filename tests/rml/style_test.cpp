// Selectors and the cascade, as tables against values worked out by hand.

#include <gtest/gtest.h>

#include <cstdio>

#include "rml/style_sheet.h"
#include "rml_fixture.h"

namespace rml_test {
namespace {

// The ids of a query's result, in its order.
std::string ids(const Rml::ElementList& list) {
    // An element without an id adds an empty name, so the tables give an id to each element they
    // expect to find.
    std::string s;
    for (Rml::Element* e : list) s += (s.empty() ? "" : " ") + e->GetId();
    return s;
}

class RmlSelectors : public RmlTest {
protected:
    // The base SetUp comes first because load needs the context it creates.
    void SetUp() override {
        RmlTest::SetUp();
        document = load(
            "<div id='panel'>"
            "<div id='ptabs'><div id='tab-general' class='ptab focusable active'/>"
            "<div id='tab-mods' class='ptab focusable'/></div>"
            "<div id='prows'>"
            "<div id='r-fps' class='orow'><div id='n1' class='oname'>Frame rate<span id='pend1' class='pend'/></div>"
            "<div id='opts' class='oopts'><div id='o-fps-auto' class='opt sel focusable'/>"
            "<div id='o-fps-60' class='opt focusable'/><div id='o-fps-x' class='opt off'/></div></div>"
            "<div id='r-vol' class='prow focusable'><div id='pl' class='plabel'>Volume</div>"
            "<span id='pend2' class='pend'/></div>"
            "</div></div>"
            "<div id='lmenu'><div id='l-start' class='litem focusable'/><div id='l-quit' class='litem focusable'/></div>"
            "<div id='l-change' class='focusable'/>"
            "<p id='para'><b id='bold'><span id='deep'/></b></p>");
        document->Show();
    }
    Rml::ElementDocument* document = nullptr;
};

// Runs each selector against the fixture's tree and compares the ids found, joined by blanks, with
// a list in document order. The tree nests matching classes at different depths, so that a child
// combinator and a descendant combinator give different answers: pend1 sits in n1, below r-fps, so
// ".orow .pend" finds it and ".orow > .pend" does not.
TEST_F(RmlSelectors, QuerySelectorAllTable) {
    struct Case {
        const char* selectors;
        const char* expected;  // ids in document order
    };
    const Case cases[] = {
        {".focusable", "tab-general tab-mods o-fps-auto o-fps-60 r-vol l-start l-quit l-change"},
        {"#panel .focusable", "tab-general tab-mods o-fps-auto o-fps-60 r-vol"},
        {"#lmenu .focusable, #l-change", "l-start l-quit l-change"},
        {"#l-change, #lmenu .focusable", "l-start l-quit l-change"},  // document order, not list order
        {"#prows > .focusable", "r-vol"},
        {"#prows > div > .oopts > .opt", "o-fps-auto o-fps-60 o-fps-x"},
        {".opt.focusable", "o-fps-auto o-fps-60"},
        {"div.opt.sel.focusable#o-fps-auto", "o-fps-auto"},
        {"span.pend", "pend1 pend2"},
        {".orow .pend", "pend1"},
        {".orow > .pend", ""},
        {"p b span", "deep"},
        {"p > span", ""},
        {"p span", "deep"},
        // Three divs below #panel, each a descendant of the one before.
        {"#panel div div div", "n1 opts o-fps-auto o-fps-60 o-fps-x pl"},
        {"#panel > div > div > div", "n1 opts pl"},
        {"#prows div > .opt", "o-fps-auto o-fps-60 o-fps-x"},
        {"#r-fps > * > span", "pend1"},
        {"DIV#lmenu > DIV", "l-start l-quit"},  // tags ignore case
        {"#ptabs .ptab.active, #ptabs .active", "tab-general"},
        {"#a#b, .nothing", ""},
        {"body div", "panel ptabs tab-general tab-mods prows r-fps n1 opts o-fps-auto o-fps-60 o-fps-x r-vol pl lmenu "
                     "l-start l-quit l-change"},
    };
    for (const Case& c : cases) {
        Rml::ElementList out;
        document->QuerySelectorAll(out, c.selectors);
        EXPECT_EQ(ids(out), c.expected) << c.selectors;
        Rml::Element* first = document->QuerySelector(c.selectors);
        // The single-element query must agree with the first entry of the full list. With one id
        // or none there is no blank, find returns npos and substr keeps the whole string, so a
        // null result is compared with "".
        EXPECT_EQ(first ? first->GetId() : "", ids(out).substr(0, ids(out).find(' '))) << c.selectors;
    }
    // A query looks below the element it is asked of only.
    Rml::ElementList out;
    // The universal selector returns the two items but not lmenu itself, so the starting element
    // is left out of its own results.
    by_id("lmenu")->QuerySelectorAll(out, "*");
    EXPECT_EQ(ids(out), "l-start l-quit");
    // Only the results are limited to the subtree: #panel lies above prows, yet it still satisfies
    // the left part of the selector. The two tabs are under #panel but outside prows, so they drop
    // out.
    by_id("prows")->QuerySelectorAll(out, "#panel .focusable");
    EXPECT_EQ(ids(out), "o-fps-auto o-fps-60 r-vol");
}

// Sets one focused element and one hovered chain, then queries both states through selectors.
// Boxes are given by hand, with each parent before its child because place subtracts the parent's
// current offset.
TEST_F(RmlSelectors, FocusAndHoverPseudoClasses) {
    place(document, 0, 0, 800, 600);
    place(by_id("panel"), 0, 0, 800, 300);
    place(by_id("prows"), 0, 100, 800, 200);
    place(by_id("r-vol"), 0, 200, 800, 50);
    place(by_id("pl"), 0, 200, 100, 50);
    ASSERT_TRUE(by_id("o-fps-60")->Focus());
    // The point (50, 220) is inside pl, which spans x 0 to 100 and y 200 to 250. Hover also covers
    // its ancestors r-vol, prows and panel, which is why "div:hover" expects four ids.
    context->ProcessMouseMove(50, 220, 0);
    struct Case {
        const char* selectors;
        const char* expected;
    };
    // The focused o-fps-60 has no sel class, so ".opt:focus.sel" finds nothing even though another
    // option has that class. Focus and hover lie in separate branches below prows, so
    // ":hover:focus" is empty too.
    const Case cases[] = {
        {":focus", "o-fps-60"},
        {".oopts :focus", "o-fps-60"},
        {".opt:focus.sel", ""},
        {"div:hover", "panel prows r-vol pl"},
        {"#prows > :hover", "r-vol"},
        {":hover > .plabel:hover", "pl"},
        {":hover:focus", ""},
    };
    for (const Case& c : cases) {
        Rml::ElementList out;
        document->QuerySelectorAll(out, c.selectors);
        EXPECT_EQ(ids(out), c.expected) << c.selectors;
    }
    EXPECT_TRUE(by_id("r-vol")->IsPseudoClassSet("hover"));
    EXPECT_FALSE(by_id("l-quit")->IsPseudoClassSet("hover"));
    EXPECT_TRUE(by_id("o-fps-60")->IsPseudoClassSet("focus"));
}

// Covers syntax the parser refuses, such as attribute selectors, sibling combinators,
// pseudo-elements and the :active pseudo-class, as well as malformed input such as empty list
// entries, a bare "#" and a doubled or trailing combinator.
TEST_F(RmlSelectors, InvalidSelectorsMatchNothingAndAreLogged) {
    for (const char* s : {"div[x]", "a + b", "a ~ b", "p::before", ":active", "", "a,", ",a", "#", ". x", "a > > b",
                          "a >", "&"}) {
        // The list starts with an element in it, so finding it empty afterwards proves that a
        // refused query clears its output and does not merely add nothing.
        Rml::ElementList out{document};
        // Without this, the message logged for an earlier selector would satisfy the check for the
        // current one.
        system.log.clear();
        document->QuerySelectorAll(out, s);
        EXPECT_TRUE(out.empty()) << s;
        EXPECT_EQ(document->QuerySelector(s), nullptr) << s;
        EXPECT_TRUE(system.logged("invalid selector")) << s;
    }
}

// Needs no engine, as it calls the selector parser directly. Each row gives the expected counts of
// ids, classes and tags, which make_specificity packs for comparison with the parsed value.
TEST(RmlSpecificity, Table) {
    struct Case {
        const char* selector;
        unsigned ids, classes, tags;
    };
    // In "div.a#b:hover" the id counts 1, the class and the pseudo-class together 2, and the tag
    // 1. The universal selector and combinators add nothing, while a repeated simple selector
    // counts each time, so "#a#a" has two ids.
    const Case cases[] = {
        {"*", 0, 0, 0},         {"div", 0, 0, 1},         {".a", 0, 1, 0},
        {"#a", 1, 0, 0},        {"div.a#b:hover", 1, 2, 1}, {"#a .b > c", 1, 1, 1},
        {"a b c", 0, 0, 3},     {".a.b.c", 0, 3, 0},      {"#a#a", 2, 0, 0},
        {":focus:hover", 0, 2, 0}, {"* > *", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Rml::Detail::Selector> out;
        std::string error;
        ASSERT_TRUE(Rml::Detail::parse_selector_list(c.selector, out, error)) << c.selector << ": " << error;
        // Stops here unless exactly one selector was parsed, since the next line reads out[0].
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].specificity, Rml::Detail::make_specificity(c.ids, c.classes, c.tags)) << c.selector;
    }
}

// One computed property as text: lengths as "12px" or "50%", colours as
// #rrggbbaa.
std::string field(const Rml::ComputedValues& v, const std::string& name) {
    using namespace Rml::Style;
    // Shared by num and colour. Each returns a std::string copy, so an expression that joins
    // several results does not see the buffer overwritten by the later calls.
    char buf[64];
    auto num = [&](float f) {
        // The %g format drops trailing zeros and a bare decimal point, so 300 prints as "300" and
        // 37.5 as "37.5". Expected strings must be written the same way.
        std::snprintf(buf, sizeof buf, "%g", f);
        return std::string(buf);
    };
    // Auto is tested first, so the number is printed only for a real value. Whatever is neither
    // Auto nor Length prints as a percentage, left unresolved: "50%" stays "50%" and is not turned
    // into pixels.
    auto lpa = [&](LengthPercentageAuto l) {
        return l.type == LengthPercentageAuto::Auto ? std::string("auto")
                                                    : num(l.value) + (l.type == LengthPercentageAuto::Length ? "px" : "%");
    };
    auto lp = [&](LengthPercentage l) { return num(l.value) + (l.type == LengthPercentage::Length ? "px" : "%"); };
    auto lpn = [&](LengthPercentageNone l) {
        return l.type == LengthPercentageNone::None ? std::string("none")
                                                    : num(l.value) + (l.type == LengthPercentageNone::Length ? "px" : "%");
    };
    auto colour = [&](Rml::Colourb c) {
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
        return std::string(buf);
    };
    // These tables are indexed by the enums' numeric values, so their order must follow the enum
    // declarations. A value inserted in the middle of an enum needs its name at the same place
    // here, or later names shift.
    static const char* kDisplay[] = {"none", "block", "inline", "inline-block", "flex"};
    static const char* kPosition[] = {"static", "relative", "absolute"};
    static const char* kOverflow[] = {"visible", "hidden", "auto", "scroll"};
    static const char* kAlign[] = {"left", "right", "center", "justify"};
    if (name == "display") return kDisplay[int(v.display)];
    if (name == "position") return kPosition[int(v.position)];
    if (name == "left") return lpa(v.left);
    if (name == "top") return lpa(v.top);
    if (name == "right") return lpa(v.right);
    if (name == "bottom") return lpa(v.bottom);
    if (name == "width") return lpa(v.width);
    if (name == "height") return lpa(v.height);
    if (name == "min-width") return lp(v.min_width);
    if (name == "max-width") return lpn(v.max_width);
    if (name == "max-height") return lpn(v.max_height);
    if (name == "margin")
        return lpa(v.margin_top) + " " + lpa(v.margin_right) + " " + lpa(v.margin_bottom) + " " + lpa(v.margin_left);
    if (name == "padding")
        return lp(v.padding_top) + " " + lp(v.padding_right) + " " + lp(v.padding_bottom) + " " + lp(v.padding_left);
    if (name == "border-width")
        return num(v.border_top_width) + " " + num(v.border_right_width) + " " + num(v.border_bottom_width) + " " +
               num(v.border_left_width);
    if (name == "border-color")
        return colour(v.border_top_color) + " " + colour(v.border_right_color) + " " + colour(v.border_bottom_color) +
               " " + colour(v.border_left_color);
    if (name == "background-color") return colour(v.background_color);
    if (name == "color") return colour(v.color);
    if (name == "font-family") return v.font_family;
    if (name == "font-size") return num(v.font_size);
    if (name == "font-weight") return num(float(v.font_weight));
    // Numbers and percentages are reported as the pixels they resolve to: a line height of 1.5 on
    // an 18px font reads "27".
    if (name == "line-height") return v.line_height.type == LineHeight::Normal ? "normal" : num(v.line_height_px());
    if (name == "text-align") return kAlign[int(v.text_align)];
    if (name == "overflow") return std::string(kOverflow[int(v.overflow_x)]) + " " + kOverflow[int(v.overflow_y)];
    if (name == "pointer-events") return v.pointer_events == PointerEvents::Auto ? "auto" : "none";
    if (name == "cursor") return v.cursor;
    if (name == "tab-index") return v.tab_index == TabIndex::Auto ? "auto" : "none";
    if (name == "z-index") return v.z_index.automatic ? "auto" : std::to_string(v.z_index.value);
    // A misspelt property name in a table fails the test here, even where the expected text
    // happens to be empty.
    ADD_FAILURE() << "no field " << name;
    return "";
}

class RmlCascade : public RmlTest {};

// Loads one document that mixes a style element, a linked sheet, inline style and inheritance,
// then reads back single computed properties as text through field. The log is checked for the
// refused declarations, and finally the dp ratio is changed on the live document.
TEST_F(RmlCascade, TableOfComputedValues) {
    // Has to be in place before the load. The link's "later.rcss" is found at this path because it
    // is resolved against the folder of the document's own URL.
    files.files["/ui/later.rcss"] = ".order { color: #222; }";
    const std::string rml = R"(<rml><head>
<style>
div { color: #102030; width: 50%; }
.box { width: 100px; padding: 4px 8px; }
#main { width: 200dp; }
div.box { margin: 1px 2px 3px; }
.box.wide { width: 80%; max-width: 600dp; }
#main .label { font-size: 150%; line-height: 1.5; }
.label { font-size: 10px; color: #abc; font-family: "Inter", sans; font-weight: 600; }
span { line-height: 20px; }
.abs { position: absolute; left: 10dp; top: auto; display: inline; z-index: 3; }
.flex { display: flex; }
.ghost { pointer-events: none; cursor: move; text-align: center; }
.clip { overflow: hidden auto; border: 3px; border-left-color: #0f0; }
.pct { line-height: 125%; font-size: 20dp; }
.order { color: #111; }
.weird { unknown-thing: 4px; width: -3px; color: red; margin: 1px 2px 3px 4px 5px; min-width: 7; }
</style>
<link type="text/rcss" href="later.rcss"/>
</head><body>
<div id="main" class="box" style="height: 30px; border-top: 1dp #fff8">
 <span id="label" class="label">x<span id="inner">y</span></span>
 <div id="wide" class="box wide"/>
 <div id="abs" class="abs"/>
 <div id="flex" class="flex"><span id="item">i</span></div>
 <div id="ghost" class="ghost"><span id="ghost-child"/></div>
 <div id="clip" class="clip"/>
 <div id="pct" class="pct"/>
 <div id="order" class="order"/>
 <div id="weird" class="weird"/>
</div>
<b id="bold">B</b>
</body></rml>)";
    // Set before loading, so the first results already use it: 10dp reads 15px, 600dp reads 900px
    // and the 1dp border reads 1.5.
    context->SetDensityIndependentPixelRatio(1.5f);
    ASSERT_NE(context->LoadDocumentFromMemory(rml, "/ui/cascade.rml"), nullptr);

    struct Case {
        const char* id;
        const char* property;
        const char* expected;
    };
    // Rows are grouped by element, and several check how shorthands expand. The three-value margin
    // "1px 2px 3px" takes its left side from the right, giving "1px 2px 3px 2px", and "4px 8px" of
    // padding repeats as top and bottom, then right and left. The short colour #fff8 doubles each
    // digit to #ffffff88. The .pct font size of 20dp becomes 30px, and the 125% line height is
    // taken from that, giving 37.5.
    const Case cases[] = {
        // #main: the id rule beats .box and div; 200dp at 1.5 px per dp.
        {"main", "width", "300px"},
        {"main", "height", "30px"},  // inline style
        {"main", "display", "block"},  // the engine's default for div
        {"main", "margin", "1px 2px 3px 2px"},
        {"main", "padding", "4px 8px 4px 8px"},
        {"main", "color", "#102030ff"},
        {"main", "border-width", "1.5 0 0 0"},
        {"main", "border-color", "#ffffff88 #102030ff #102030ff #102030ff"},  // unset sides take the colour
        {"main", "font-size", "12"},  // initial
        {"main", "line-height", "normal"},
        // .label inside #main: the id rule's 150% of the parent's 12px beats
        // .label's 10px; its line height 1.5 beats span's 20px.
        {"label", "font-size", "18"},
        {"label", "line-height", "27"},
        {"label", "color", "#aabbccff"},
        {"label", "font-family", "Inter"},
        {"label", "font-weight", "600"},
        {"label", "display", "inline"},
        {"label", "width", "auto"},  // not a div
        // The inner span inherits size, colour, family and weight, and takes
        // span's 20px line height.
        {"inner", "font-size", "18"},
        {"inner", "line-height", "20"},
        {"inner", "color", "#aabbccff"},
        {"inner", "font-weight", "600"},
        // .box.wide beats .box; div.box's margin applies.
        {"wide", "width", "80%"},
        {"wide", "max-width", "900px"},
        {"wide", "margin", "1px 2px 3px 2px"},
        // Absolutely positioned: inline becomes block.
        {"abs", "display", "block"},
        {"abs", "position", "absolute"},
        {"abs", "left", "15px"},
        {"abs", "top", "auto"},
        {"abs", "z-index", "3"},
        {"abs", "width", "50%"},
        {"flex", "display", "flex"},
        {"item", "display", "block"},  // a flex container's child
        {"ghost", "pointer-events", "none"},
        {"ghost", "cursor", "move"},
        {"ghost-child", "pointer-events", "none"},  // inherited
        {"ghost-child", "cursor", "move"},
        {"ghost-child", "text-align", "center"},
        {"clip", "overflow", "hidden auto"},
        {"clip", "border-width", "3 3 3 3"},
        {"clip", "border-color", "#102030ff #102030ff #102030ff #00ff00ff"},
        {"pct", "font-size", "30"},
        {"pct", "line-height", "37.5"},  // 125% of its own 30px
        {"order", "color", "#222222ff"},  // the linked sheet comes after the style element
        // Every declaration of .weird is invalid: what remains is div's.
        {"weird", "width", "50%"},
        {"weird", "color", "#102030ff"},
        {"weird", "margin", "0px 0px 0px 0px"},
        {"weird", "min-width", "0px"},
        {"bold", "font-weight", "700"},
        {"bold", "display", "inline"},
        {"bold", "color", "#ffffffff"},
        {"main", "tab-index", "none"},
        {"main", "max-height", "none"},
    };
    // The property and id are added to each failure, because the compared strings alone would not
    // tell which row failed. A wrong id makes by_id return null, which is dereferenced here.
    for (const Case& c : cases)
        EXPECT_EQ(field(by_id(c.id)->GetComputedValues(), c.property), c.expected) << c.id << " " << c.property;

    // These are matched as substrings, so the last two entries check the wording without the URL
    // and line.
    for (const char* message : {"/ui/cascade.rml:17: unknown property 'unknown-thing' ignored",
                                "/ui/cascade.rml:17: 'width: -3px' ignored: negative value",
                                "/ui/cascade.rml:17: 'color: red' ignored",
                                "'margin: 1px 2px 3px 4px 5px' ignored: too many values",
                                "'min-width: 7' ignored: a length needs a unit"})
        EXPECT_TRUE(system.logged(message)) << message;

    // A new ratio recomputes every dp length.
    context->SetDensityIndependentPixelRatio(2.0f);
    // The same elements are read again without a reload: 200dp at ratio 2 is 400px, and 10dp is
    // 20px.
    EXPECT_EQ(field(by_id("main")->GetComputedValues(), "width"), "400px");
    EXPECT_EQ(field(by_id("abs")->GetComputedValues(), "left"), "20px");
}

// Follows a single element through inline changes, class changes and focus, reading the computed
// values after each one. No ratio is set here, and the expected values show 1dp equal to 1px.
TEST_F(RmlCascade, InlinePropertiesBeatEverySheetAndClassesRestyle) {
    Rml::ElementDocument* d = load("<div id='panel' class='p'/>",
                                   "#panel.p { left: 5px; display: block; } .p { width: 420dp; } "
                                   ".listmode { width: 470dp; } #panel:focus { color: #f00; }");
    Rml::Element* panel = by_id("panel");
    struct Step {
        const char* name;
        const char* value;
        bool ok;
        const char* property;
        const char* expected;
    };
    // The steps build on each other, so their order matters. A refused step must leave the earlier
    // value in place: "left: 12" has no unit and "display: grid" is not supported, so left still
    // reads 12px and display still reads block.
    const Step steps[] = {
        {"left", "12dp", true, "left", "12px"},
        {"right", "auto", true, "right", "auto"},
        {"top", "37px", true, "top", "37px"},
        {"bottom", "-4px", true, "bottom", "-4px"},
        {"display", "none", true, "display", "none"},
        {"display", "block", true, "display", "block"},
        {"display", "grid", false, "display", "block"},
        {"left", "12", false, "left", "12px"},
        {"no-such", "1px", false, "left", "12px"},
        {"width", "50%", true, "width", "50%"},
        {"padding", "1px 2px", true, "padding", "1px 2px 1px 2px"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(panel->SetProperty(s.name, s.value), s.ok) << s.name << ": " << s.value;
        EXPECT_EQ(field(panel->GetComputedValues(), s.property), s.expected) << s.name << ": " << s.value;
    }
    // Taking the inline 50% away uncovers the sheet's value again, 420dp from .p.
    panel->RemoveProperty("width");
    EXPECT_EQ(field(panel->GetComputedValues(), "width"), "420px");
    panel->SetClass("listmode", true);
    EXPECT_EQ(field(panel->GetComputedValues(), "width"), "470px");  // .listmode comes later in the sheet
    panel->SetClass("listmode", false);
    // Removing the shorthand has to clear all four sides that "1px 2px" set.
    panel->RemoveProperty("padding");
    EXPECT_EQ(field(panel->GetComputedValues(), "padding"), "0px 0px 0px 0px");
    EXPECT_EQ(panel->GetClassNames(), "p");

    d->Show();
    // White is what the element shows while unfocused, as no other rule sets its colour. The check
    // after Focus then proves that gaining focus alone restyles the element through the
    // #panel:focus rule.
    EXPECT_EQ(field(panel->GetComputedValues(), "color"), "#ffffffff");
    ASSERT_TRUE(panel->Focus());
    EXPECT_EQ(field(panel->GetComputedValues(), "color"), "#ff0000ff");
}

// Feeds single declarations straight to the parser, without an engine or document, and checks only
// whether each is accepted. The computed results are covered by the cascade tests.
TEST(RmlProperties, ParseTable) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    };
    // Many rows sit on either side of a rule. Keywords ignore case, a width may be ".5dp" but not
    // "1e3px" or "10 px", and a margin may be negative while a padding or width may not. Colours
    // take 4 or 8 hex digits but not 2 or 5, "border" takes its width and colour in either order
    // but not two widths, and z-index takes whole numbers only.
    const Case cases[] = {
        {"display", "inline-block", true}, {"display", "INLINE", true}, {"display", "table", false},
        {"position", "fixed", false},      {"width", "auto", true},     {"width", "-1px", false},
        {"width", "1e3px", false},         {"width", ".5dp", true},     {"width", "10em", false},
        {"width", "10 px", false},         {"width", "99999999px", false}, {"margin", "auto -2px", true},
        {"margin", "", false},             {"padding", "-1px", false},  {"border-width", "2%", false},
        {"border", "2px #fff", true},      {"border", "#fff 2px", true}, {"border", "none", true},
        {"border", "2px 3px", false},      {"color", "#12", false},     {"color", "#12345", false},
        {"color", "#1234", true},          {"color", "#12345678", true}, {"color", "#gg0000", false},
        {"color", "transparent", true},    {"font-weight", "bold", true}, {"font-weight", "650", false},
        {"font-weight", "1000", false},    {"line-height", "1.2", true}, {"line-height", "-1", false},
        {"text-align", "center", true},    {"overflow", "auto", true},  {"overflow", "a b c", false},
        {"overflow-y", "scroll", true},    {"pointer-events", "none", true}, {"cursor", "move", true},
        {"cursor", "url(x)", false},       {"tab-index", "auto", true}, {"tab-index", "1", false},
        {"z-index", "-7", true},           {"z-index", "1.5", false},   {"font-family", "'promptfont'", true},
        {"font-family", "", false},        {"min-height", "none", false}, {"max-height", "none", true},
        {"flex-direction", "row", false},
    };
    for (const Case& c : cases) {
        // A fresh block for each case, so the emptiness check below cannot be affected by an
        // earlier accepted declaration.
        Rml::Detail::PropertyBlock block;
        std::string error;
        EXPECT_EQ(Rml::Detail::parse_declaration(c.name, c.value, block, error), c.ok)
            << c.name << ": " << c.value << " (" << error << ")";
        // A refused declaration must leave nothing behind, not even the valid first part of a
        // shorthand such as "2px 3px" for border.
        if (!c.ok) EXPECT_TRUE(block.empty()) << c.name;
    }
}

}  // namespace
}  // namespace rml_test

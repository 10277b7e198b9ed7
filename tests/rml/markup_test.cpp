// Markup: UTF-8 repair, the tree pugixml's parse turns into, documents'
// heads and style sheet links, fragments, and what bad markup gives.

#include <gtest/gtest.h>

#include "rml/utf8.h"
#include "rml_fixture.h"

namespace rml_test {
namespace {

using Rml::Detail::repair_markup;
using Rml::Detail::repair_utf8;

// U+FFFD, the replacement character, in UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

// A subpart is the longest run of bytes that could still begin a valid character. E2 82 could, so
// the pair gives one replacement and the z after it survives; in E0 80 AF the 80 may not follow
// E0, so each of the three bytes is replaced alone.
TEST(RmlUtf8, RepairsEachMaximalIllFormedSubpartOnce) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        size_t count;
    };
    const Case cases[] = {
        {"ASCII and a 4-byte character pass", "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z", 0},
        {"lone continuation byte", "a\x80z", "a" + kFFFD + "z", 1},
        {"two continuation bytes: two replacements", "\x80\xBF", kFFFD + kFFFD, 2},
        {"bytes that never start a character", "\xC0\xC1\xF5\xFF", kFFFD + kFFFD + kFFFD + kFFFD, 4},
        {"overlong three-byte form of '/'", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD, 3},
        {"surrogate U+D800", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD, 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD, 4},
        {"truncated three-byte sequence then ASCII", "\xE2\x82z", kFFFD + "z", 1},
        {"truncated at the end", "ok\xF0\x9F\x98", "ok" + kFFFD, 1},
        {"U+00D7 and U+2014 pass", "\xC3\x97\xE2\x80\x94", "\xC3\x97\xE2\x80\x94", 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so the check also proves that the count is written when nothing was
        // repaired.
        size_t count = 99;
        EXPECT_EQ(repair_utf8(c.in, &count), c.out) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
}

TEST(RmlUtf8, MarkupRepairAlsoReplacesNulAndReferencesToForbiddenCodePoints) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The first input passes its length because a plain literal would end at the NUL. The
    // twenty-digit reference is too big for 64 bits, so a parser that let the number wrap could
    // take it for a valid character; 110000 hex is one past the last code point.
    const Case cases[] = {
        {std::string("a\0b", 3), "a" + kFFFD + "b"},
        {"&#0;", "&#xFFFD;"},
        {"&#xD800;", "&#xFFFD;"},
        {"&#x110000;", "&#xFFFD;"},
        {"&#99999999999999999999;", "&#xFFFD;"},
        {"&#160;&#x2014;", "&#160;&#x2014;"},
        {"&#;&#x;&#12", "&#;&#x;&#12"},  // not references: left to the parser
    };
    for (const Case& c : cases) EXPECT_EQ(repair_markup(c.in), c.out) << c.in;
}

// The tree as text: tag#id.class[attr=value]{children}, text in quotes.
std::string dump(Rml::Element* e) {
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) return "\"" + t->GetText() + "\"";
    std::string s = e->GetTagName();
    if (!e->GetId().empty()) s += "#" + e->GetId();
    // The id is skipped because it already stands after the #, while class shows up as an ordinary
    // attribute.
    for (const auto& [name, value] : e->GetAttributes())
        if (name != "id") s += "[" + name + "=" + value.Get<std::string>() + "]";
    if (e->GetNumChildren()) {
        s += "{";
        for (int i = 0; i < e->GetNumChildren(); ++i) s += (i ? " " : "") + dump(e->GetChild(i));
        s += "}";
    }
    return s;
}

class RmlMarkup : public RmlTest {};

TEST_F(RmlMarkup, BuildsTheTreeWithTextEntitiesAndAttributes) {
    Rml::ElementDocument* d = load(
        "<div id='a' class=' x  y '>Hi&#160;&#x2014;&amp;<b>bold</b>\n\t tail<br/></div>"
        "<p act=\"set:aspect=16:9\">&lt;p&gt;</p><!-- a comment --><span/><img src='art.png'/>"
        "<button>OK</button><select id='s'><option value='a'>A</option><option value='b' selected>B</option></select>");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTagName(), "body");
    // Attributes come in the order GetAttributes yields them, so selected precedes value although
    // the markup has them the other way round. Runs of white space shrink to one space, in text as
    // in the class list, but the no-break space from &#160; stays. The comment leaves no node,
    // which makes the image child 3.
    EXPECT_EQ(dump(d),
              "body{div#a[class=x y]{\"Hi\xC2\xA0\xE2\x80\x94&\" b{\"bold\"} \" tail\" br} "
              "p[act=set:aspect=16:9]{\"<p>\"} span img[src=art.png] button{\"OK\"} "
              "select#s{option[value=a]{\"A\"} option[selected=][value=b]{\"B\"}}}");
    EXPECT_TRUE(by_id("a")->IsClassSet("x"));
    EXPECT_TRUE(by_id("a")->IsClassSet("y"));

    // The image's source is resolved against the document's url.
    auto* img = dynamic_cast<Rml::ElementImage*>(d->GetChild(3));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetSource(), "/ui/art.png");

    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(by_id("s"));
    ASSERT_NE(select, nullptr);
    // The selected attribute on the second option decides the initial selection, counted from 0,
    // and the value follows from it.
    EXPECT_EQ(select->GetNumOptions(), 2);
    EXPECT_EQ(select->GetSelection(), 1);
    EXPECT_EQ(select->GetValue(), "b");
}

TEST_F(RmlMarkup, InvalidUtf8BecomesReplacementCharactersWithALogLine) {
    Rml::ElementDocument* d = load("<p id='p' title='\xFF'>caf\xC3\xA9 \xE9t\xE9</p>");
    ASSERT_NE(d, nullptr);
    auto* text = dynamic_cast<Rml::ElementText*>(by_id("p")->GetChild(0));
    ASSERT_NE(text, nullptr);
    // E9 opens a three-byte character but t cannot continue it, so only E9 is replaced and the t
    // is kept. With the second E9 and the FF in the title that makes the 3 in the log line.
    EXPECT_EQ(text->GetText(), "caf\xC3\xA9 " + kFFFD + "t" + kFFFD);
    EXPECT_EQ(by_id("p")->GetAttribute<std::string>("title", ""), kFFFD);
    EXPECT_TRUE(system.logged("/ui/test.rml: 3 invalid characters replaced by U+FFFD"));

    // A NUL and a reference to code point 0 no longer cut the text short.
    by_id("p")->SetInnerRML(std::string("a\0b&#0;c", 8));
    EXPECT_EQ(dynamic_cast<Rml::ElementText*>(by_id("p")->GetChild(0))->GetText(), "a" + kFFFD + "b" + kFFFD + "c");
}

TEST_F(RmlMarkup, HeadGivesTitleAndStyleSheetsResolvedAgainstTheUrlWithBarsTurnedBack) {
    files.files["C:/games/ui/port.rcss"] = "#a { width: 10px; }";
    files.files["C:/games/common.rcss"] = "#a { height: 20px; }";
    const std::string rml =
        "<rml><head><title> The  menu </title>"
        "<link type='text/rcss' href='port.rcss'/><link type='text/rcss' href='../common.rcss'/>"
        "<link type='text/rcss' href='missing.rcss'/><link type='text/template' href='t.rml'/>"
        "</head><body><div id='a'/></body></rml>";
    Rml::ElementDocument* d = context->LoadDocumentFromMemory(rml, "C|/games/ui/launcher.rml");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTitle(), "The menu");
    EXPECT_EQ(d->GetSourceURL(), "C|/games/ui/launcher.rml");
    // The exact list shows that links are opened in document order, that a missing sheet is tried
    // once, and that the template link is never opened. The bar becomes a colon only in the paths
    // handed to the file interface; the source URL above keeps it.
    EXPECT_EQ(files.opened,
              (std::vector<std::string>{"C:/games/ui/port.rcss", "C:/games/common.rcss", "C:/games/ui/missing.rcss"}));
    EXPECT_TRUE(system.logged("cannot read C:/games/ui/missing.rcss"));
    EXPECT_TRUE(system.logged("<link> other than a style sheet ignored"));
    // One property comes from each sheet, so both must have been applied despite the missing one
    // after them.
    const Rml::ComputedValues& v = by_id("a")->GetComputedValues();
    EXPECT_EQ(v.width, (Rml::Style::LengthPercentageAuto{Rml::Style::LengthPercentageAuto::Length, 10}));
    EXPECT_EQ(v.height, (Rml::Style::LengthPercentageAuto{Rml::Style::LengthPercentageAuto::Length, 20}));
}

TEST_F(RmlMarkup, StyleSheetFilesThroughTheEnginesOwnFileInterfaceAndTheSizeCap) {
    // A sheet above the cap is refused, not read.
    files.files["/ui/huge.rcss"] = std::string((16u << 20) + 1, ' ');
    // The sheet is one byte over 16 MiB, 16777217 in all. Losing it costs the document its rules,
    // not its loading.
    ASSERT_NE(context->LoadDocumentFromMemory(
                  "<rml><head><link type='text/rcss' href='huge.rcss'/></head><body/></rml>", "/ui/a.rml"),
              nullptr);
    EXPECT_TRUE(system.logged("cannot read /ui/huge.rcss"));

    // Without a file interface of the host's, files are read with stdio.
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/rml_default_files.rcss";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("#x { width: 7px; }", f);
    std::fclose(f);
    // Shutdown ends the old context, so a new one must be made before loading. No file interface
    // is set this time, which is what sends the read to stdio.
    Rml::Shutdown();
    Rml::SetSystemInterface(&system);
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("test", Rml::Vector2i(10, 10));
    Rml::ElementDocument* d = context->LoadDocumentFromMemory(
        "<rml><head><link type='text/rcss' href='rml_default_files.rcss'/></head><body><p id='x'/></body></rml>",
        dir + "/doc.rml");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetElementById("x")->GetComputedValues().width.value, 7);
    std::remove(path.c_str());
}

TEST_F(RmlMarkup, JoinPathTable) {
    struct Case {
        const char* document;
        const char* path;
        const char* joined;
    };
    // The document's file name is dropped, then each .. removes one directory: /ui/ with
    // ./a/../b.rcss gives /ui/b.rcss. An absolute path stops at its root, with C| counting as one,
    // while a relative path keeps the surplus, so rel/ with ../../x.rcss gives ../x.rcss. A name
    // without a slash has no directory to add.
    const Case cases[] = {
        {"/ui/menu.rml", "port.rcss", "/ui/port.rcss"},
        {"/ui/menu.rml", "./a/../b.rcss", "/ui/b.rcss"},
        {"/ui/menu.rml", "../../../x.rcss", "/x.rcss"},
        {"/ui/menu.rml", "/abs/x.rcss", "/abs/x.rcss"},
        {"C|/ui/menu.rml", "../../x.rcss", "C|/x.rcss"},
        {"C|/ui/menu.rml", "D:/x.rcss", "D:/x.rcss"},
        {"[from memory]", "x.rcss", "x.rcss"},
        {"rel/menu.rml", "../../x.rcss", "../x.rcss"},
    };
    Rml::SystemInterface plain;
    for (const Case& c : cases) {
        std::string out;
        plain.JoinPath(out, c.document, c.path);
        EXPECT_EQ(out, c.joined) << c.document << " + " << c.path;
    }
}

TEST_F(RmlMarkup, DocumentsThatCannotBeParsedAreRefusedWithTheLine) {
    EXPECT_EQ(context->LoadDocumentFromMemory("<rml><body>\n<div>\n</body></rml>", "bad.rml"), nullptr);
    EXPECT_TRUE(system.logged("bad.rml:3: cannot parse the document"));
    // This markup is well formed; the root element alone gets it refused.
    EXPECT_EQ(context->LoadDocumentFromMemory("<html><body/></html>", "html.rml"), nullptr);
    EXPECT_TRUE(system.logged("html.rml: not an RML document"));
    EXPECT_EQ(context->LoadDocumentFromMemory("", "empty.rml"), nullptr);
    // A refused document must leave nothing behind in the context.
    EXPECT_EQ(context->GetNumDocuments(), 0);
}

TEST_F(RmlMarkup, FragmentsReplaceChildrenAndKeepWhatPrecedesAFault) {
    Rml::ElementDocument* d = load("<div id='page'><p>old</p></div>");
    Rml::Element* page = by_id("page");
    page->SetInnerRML("one <b>two</b> three");
    EXPECT_EQ(dump(page), "div#page{\"one \" b{\"two\"} \" three\"}");
    // The p is never closed. A whole document would be refused for that, but a fragment keeps what
    // was parsed up to the fault, including the open element and its text.
    page->SetInnerRML("<div id='x'>kept</div><p>lost");
    EXPECT_EQ(dump(page), "div#page{div#x{\"kept\"} p{\"lost\"}}");
    EXPECT_TRUE(system.logged("/ui/test.rml (inner markup)"));
    page->SetInnerRML("");
    EXPECT_EQ(page->GetNumChildren(), 0);
    // Removed children must also vanish from lookup by id, not just from the child list.
    EXPECT_EQ(d->GetElementById("x"), nullptr);
}

TEST_F(RmlMarkup, DeepNestingIsCutAtTheLimitWithALogLine) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "core";
    for (int i = 0; i < 5000; ++i) deep += "</div>";
    Rml::ElementDocument* d = load("<span id='top'/>" + deep);
    ASSERT_NE(d, nullptr);
    int depth = 0;
    // Child 0 is the span, so the chain starts at child 1, which counts as depth 1 below the body.
    // The walk follows first children of any kind, so a text node left at the bottom would add one
    // and fail the check.
    for (Rml::Element* e = d->GetChild(1); e; e = e->GetFirstChild()) ++depth;
    EXPECT_EQ(depth, Rml::Detail::kMaxDepth);
    EXPECT_TRUE(system.logged("elements nested more than"));

    // The same through inner markup, counted from the element it goes into.
    Rml::Element* top = by_id("top");
    top->SetInnerRML(deep);
    depth = 0;
    for (Rml::Element* e = top->GetFirstChild(); e; e = e->GetFirstChild()) ++depth;
    // The span itself takes up one level below the body, which leaves one fewer for what goes
    // inside it.
    EXPECT_EQ(depth, Rml::Detail::kMaxDepth - 1);
}

}  // namespace
}  // namespace rml_test

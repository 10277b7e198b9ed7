// The HUD overrides file: what its lines read as, faults named by line
// number with the rules before kept, the written form (its three header
// lines, whole numbers, each texture word once) and its round trip, the
// rule lookup, and a save that fails part way.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "port/hud.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/file_limit.h"

namespace brisandle::hud {
namespace {

namespace fs = std::filesystem;
using orvik::test::read_text;
using orvik::test::TempDir;

// Used to name each test's TempDir. It works only inside a running test, since gtest has no
// current test info outside one.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

void write_text(const std::string& path, const std::string& text) {
    orvik::test::write_file(path, std::vector<orvik::u8>(text.begin(), text.end()));
}

// Takes the words before the full flag, so a full rule for any word has to pass an empty list
// first, as in {}, true.
Override rule(f32 x0, f32 y0, f32 x1, f32 y1, Anchor anchor, std::vector<u32> tcws = {}, bool full = false) {
    Override o;
    o.x0 = x0;
    o.y0 = y0;
    o.x1 = x1;
    o.y1 = y1;
    o.anchor = anchor;
    o.tcws = std::move(tcws);
    o.full = full;
    return o;
}

// Compared byte for byte with what save writes, so a change to the wording there has to be made
// here too. Each line starts with "#", which is why a saved file reads back without a fault.
constexpr const char* kHeader =
    "# brisandle HUD overrides (docs/HUD.md): rect in the console's 640x480 coordinates\n"
    "# before correction, anchor left|center|right|stretch|auto, tcw = texture words of\n"
    "# the element's pieces (none: any). Later lines win. Edited with F1 in game.\n";

TEST(HudAnchors, NamesAndParsing) {
    // The order is that of the enum's numeric values, because the loop casts the index to an
    // Anchor: index 1 has to be left, index 4 stretch.
    const char* names[] = {"auto", "left", "center", "right", "stretch"};
    for (u8 i = 0; i < 5; ++i) {
        EXPECT_STREQ(name(static_cast<Anchor>(i)), names[i]);
        Anchor a = Anchor::right;
        EXPECT_TRUE(parse(names[i], a));
        EXPECT_EQ(a, static_cast<Anchor>(i));
    }
    // A value outside the five falls back to "auto", a name parse accepts, so even a rule with a
    // bad anchor is written as a line that can be read again.
    EXPECT_STREQ(name(static_cast<Anchor>(9)), "auto");
    for (const char* bad : {"Left", "centre", "", "left ", "none"}) {
        // Preset so that a write on failure would show: parse has to leave its output alone when
        // it returns false.
        Anchor a = Anchor::right;
        EXPECT_FALSE(parse(bad, a)) << bad;
        EXPECT_EQ(a, Anchor::right);
    }
}

TEST(HudOverridesFile, LinesReadAsRules) {
    struct Case {
        const char* name;
        const char* line;
        std::vector<Override> rules;
    };
    // Words are read with C's prefixes: 0x10, 16 and 020 (octal) are all 16, so one word remains.
    // Likewise -1 and 0x38000000 both become 0 and merge with the plain 0. A line with only full
    // or tcw gives neither a rule nor a fault, while a rect or an anchor without the other is a
    // fault, as the next test shows.
    const Case cases[] = {
        {"rect then anchor", "rect=1,2,3,4 anchor=left", {rule(1, 2, 3, 4, Anchor::left)}},
        {"anchor then rect, tabs and a carriage return", "\tanchor=left  rect=1.5,-2,3e2,4\r",
         {rule(1.5f, -2, 300, 4, Anchor::left)}},
        {"words and full", "rect=0,0,10,10 anchor=stretch tcw=0x10,16,020 full=1",
         {rule(0, 0, 10, 10, Anchor::stretch, {16}, true)}},
        {"the same word twice is kept once", "rect=0,0,1,1 anchor=auto tcw=0xA,10,0xa",
         {rule(0, 0, 1, 1, Anchor::auto_, {10})}},
        {"-1 has the format bits set: the untextured word", "rect=0,0,1,1 anchor=right tcw=-1,0,0x38000000",
         {rule(0, 0, 1, 1, Anchor::right, {0})}},
        {"full=true; any other value is false", "rect=0,0,1,1 anchor=center full=true",
         {rule(0, 0, 1, 1, Anchor::center, {}, true)}},
        {"full=yes is false", "rect=0,0,1,1 anchor=center full=yes", {rule(0, 0, 1, 1, Anchor::center)}},
        {"a comment ends the line", "rect=0,0,1,1 anchor=left # anchor=bogus words", {rule(0, 0, 1, 1, Anchor::left)}},
        {"only a full token", "full=1", {}},
        {"only words", "tcw=0x10", {}},
        {"a comment line", "   # rect=0,0,1,1", {}},
        {"an empty line", "", {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, since read adds to the rules already there.
        Overrides o;
        std::string error;
        EXPECT_TRUE(o.read(c.line, "f.ini", &error)) << c.name << ": " << error;
        EXPECT_EQ(o.items, c.rules) << c.name;
    }
}

TEST(HudOverridesFile, AFaultIsNamedByItsLineAndTheRulesBeforeStay) {
    const char* faults[] = {
        "rect=1,2,3 anchor=left",         // three numbers
        "rect=1,2,3,4,5 anchor=left",     // five
        "rect=1,,3,4 anchor=left",        // an empty one
        "rect=a,2,3,4 anchor=left",       // no number
        "rect=nan,2,3,4 anchor=left",     // not a decimal number
        "rect=1,2,3,4x anchor=left",      // trailing characters
        "rect=1,2,3,4 anchor=up",         // no such anchor
        "rect=1,2,3,4 anchor=Left",       // names are exact
        "rect=1,2,3,4",                   // no anchor
        "anchor=left",                    // no rect
        "anchor=left tcw=1",              // still no rect
        "rect=1,2,3,4 anchor=left size=3",  // an unknown key
        "rect=1,2,3,4 anchor=left extra",   // a token without "="
        "rect = 1,2,3,4 anchor=left",       // blanks around "="
    };
    for (const char* fault : faults) {
        const std::string text = std::string("# header\nrect=0,0,10,10 anchor=left\n\n") + fault +
                                 "\nrect=5,5,6,6 anchor=right\n";
        Overrides o;
        o.items.push_back(rule(9, 9, 9, 9, Anchor::center));  // load appends
        std::string error;
        EXPECT_FALSE(o.read(text, "/x/hud_overrides.ini", &error)) << fault;
        EXPECT_EQ(error, "/x/hud_overrides.ini:4: expected rect=x0,y0,x1,y1 anchor=... [tcw=...] [full=1]") << fault;
        // The rule after the fault, 5,5,6,6, is absent: reading stops at the first fault instead
        // of skipping that line. A caller that gets false still holds the rules read up to there.
        EXPECT_EQ(o.items, (std::vector<Override>{rule(9, 9, 9, 9, Anchor::center), rule(0, 0, 10, 10, Anchor::left)}))
            << fault;
    }
}

TEST(HudOverridesFile, WrittenWithItsHeaderAndWholeNumbersAndReadBack) {
    TempDir dir(test_name());
    const std::string path = dir / "player/folder/hud_overrides.ini";  // its folders made
    Overrides o;
    // Coordinates are rounded to the nearest whole number, 9.6 to 10 and -3.4 to -3, but the half
    // 30.5 becomes 30, where std::round would give 31. Anchor 7 is no enum value and tests the
    // fallback to auto.
    o.items = {rule(9.6f, 20.2f, 30.5f, 40.9f, Anchor::left), rule(0, 0, 640, 480, Anchor::stretch, {0x10, 0}, true),
               rule(-3.4f, 1, 2, 3, static_cast<Anchor>(7), {0xDEADBEEF})};
    std::string error;
    ASSERT_TRUE(o.save(path, &error)) << error;
    const std::string text = read_text(path);
    // Words keep the order of the list, 0x10 before 0, as eight hex digits. An empty list writes
    // no tcw and a false flag no full.
    EXPECT_EQ(text, std::string(kHeader) +
                        "rect=10,20,30,41 anchor=left\n"
                        "rect=0,0,640,480 anchor=stretch tcw=0x00000010,0x00000000 full=1\n"
                        "rect=-3,1,2,3 anchor=auto tcw=0xdeadbeef\n");
    // The listing has to hold the one name only, so anything else save left in the folder would
    // fail here.
    EXPECT_EQ(std::vector<std::string>{"hud_overrides.ini"},
              [&] {
                  std::vector<std::string> names;
                  for (const auto& e : fs::directory_iterator(dir / "player/folder")) {
                      names.push_back(e.path().filename().string());
                  }
                  return names;
              }());

    Overrides back;
    ASSERT_TRUE(back.load(path, &error)) << error;
    // The rules come back as written, not as they were set: the fractions are gone after one save.
    // From then on the text is stable, which the next check shows.
    EXPECT_EQ(back.items, (std::vector<Override>{rule(10, 20, 30, 41, Anchor::left),
                                                 rule(0, 0, 640, 480, Anchor::stretch, {0x10, 0}, true),
                                                 rule(-3, 1, 2, 3, Anchor::auto_, {0xDEADBEEF})}));
    EXPECT_EQ(back.text(), text);
}

TEST(HudOverridesFile, MissingIsEmptyButUnreadableIsAnError) {
    TempDir dir(test_name());
    Overrides o;
    std::string error;
    // A missing file, or a missing folder above it, counts as no rules and not as a failure.
    EXPECT_TRUE(o.load(dir / "none.ini", &error));
    EXPECT_TRUE(o.load(dir / "no/folder/none.ini", &error));
    EXPECT_TRUE(o.items.empty());

    // Opening a FIFO to read normally blocks until a writer comes, so load has to refuse it
    // without waiting. The check after the loop tells a refusal from a wait that the guard ended.
    orvik::test::FifoGuard guard;
    fs::create_directory(dir / "folder.ini");
    ASSERT_TRUE(guard.make(dir / "fifo.ini"));
    // One byte over the limit, and all of it a single comment line that would read as no rules, so
    // only the size can make this load fail.
    write_text(dir / "big.ini", std::string(kMaxFileBytes + 1, '#'));
    for (const char* name : {"folder.ini", "fifo.ini", "big.ini"}) {
        error.clear();
        EXPECT_FALSE(o.load(dir / name, &error)) << name;
        EXPECT_NE(error.find(dir / name), std::string::npos) << error;
    }
    EXPECT_FALSE(guard.released()) << "a load waited on the FIFO";
}

TEST(HudOverridesFile, ASaveThatCannotWriteKeepsTheOldFile) {
    TempDir dir(test_name());
    const std::string path = dir / "hud_overrides.ini";
    Overrides old;
    old.items = {rule(1, 2, 3, 4, Anchor::right)};
    ASSERT_TRUE(old.save(path));
    const std::string before = read_text(path);
    // The header alone is longer than 100 bytes, so the write fails whatever the rules are. The
    // outcome comes back as a string, and the checks below look for its prefix and the file's
    // name.
    const std::string why = orvik::test::with_file_size_limit(100, [&] {
        Overrides many;
        for (int i = 0; i < 20; ++i) many.items.push_back(rule(0, 0, 640, 480, Anchor::left, {0x1234}));
        std::string error;
        return many.save(path, &error) ? std::string("the save succeeded") : "failed: " + error;
    });
    EXPECT_EQ(why.rfind("failed: ", 0), 0u) << why;
    EXPECT_NE(why.find("hud_overrides.ini"), std::string::npos) << why;
    // The old rules survive byte for byte, so save must not truncate the existing file before the
    // new text is written in full.
    EXPECT_EQ(read_text(path), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Nothing half written may stay beside the old file either.
    EXPECT_EQ(names, std::vector<std::string>{"hud_overrides.ini"});
}

TEST(HudOverrides, TheLastCoveringRuleWins) {
    Overrides o;
    o.items = {rule(0, 0, 640, 480, Anchor::center, {}, true),      // 0: full, over everything
               rule(0, 0, 100, 100, Anchor::left),                   // 1: a port rule
               rule(50, 50, 150, 150, Anchor::right, {0x20}),        // 2: for one word
               rule(40, 40, 60, 60, Anchor::stretch)};               // 3: the player's, over 1
    // Rules 0, 1 and 3 cover this point for word 0, and the highest index wins. Rule 2 contains it
    // too but asks for word 0x20.
    EXPECT_EQ(o.match(50, 50, 0, false), 3);
    EXPECT_EQ(o.match(40, 40, 0, false), 3);  // edges included
    // x = 60.5 is just past rule 3's right edge at 60, so rule 2 wins for its own word, and with
    // word 0x21 the match falls back to rule 1.
    EXPECT_EQ(o.match(60.5f, 55, 0x20, false), 2);
    EXPECT_EQ(o.match(60.5f, 55, 0x21, false), 1);
    EXPECT_EQ(o.match(50, 50, 0, true), 0);  // full rules only
    EXPECT_EQ(o.match(700, 50, 0, false), -1);
    EXPECT_TRUE(o.items[1].covers(100, 100, 7));
    EXPECT_FALSE(o.items[1].covers(100.01f, 100, 7));
    // The point lies inside rule 2's rect, so it is the word 7 alone that rules it out. Rule 1
    // lists no words and takes any.
    EXPECT_FALSE(o.items[2].covers(100, 100, 7));
    Overrides none;
    EXPECT_EQ(none.match(1, 1, 0, false), -1);
}

}  // namespace
}  // namespace brisandle::hud

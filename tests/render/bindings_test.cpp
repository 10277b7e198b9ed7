// The controller bindings as data and text: the fifteen controls, the
// defaults, single bindings in the file's form, the file text and its reader
// over a table of broken files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/bindings.h"

namespace orvik::render {
namespace {

using Kind = Binding::Kind;

// Keys and buttons have no half to choose, so direction stays at 1, the value a default Binding
// has. The tests compare whole bindings with these, so a parsed key or button must come back with
// 1 as well.
Binding key(const std::string& name) { return {Kind::key, name, 1}; }
Binding button(const std::string& name) { return {Kind::button, name, 1}; }
// The sign of direction picks the half of the axis. It is passed on as given, which lets the text
// cases try 0 and -7 and not just 1 and -1.
Binding axis(const std::string& name, int direction) { return {Kind::axis, name, direction}; }

// Shows the raw fields in failure messages. It does not go through text(), which is itself under
// test and gives an empty string for a none binding even when a name is left in it. The quotes
// make spaces at either end of a name visible.
std::string describe(const Binding& b) {
    return std::to_string(static_cast<int>(b.kind)) + " '" + b.name + "' " + std::to_string(b.direction);
}

// Counts line feeds, so a last line without one would not be counted. The texts measured here end
// in a line feed.
size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The rows stand in the order of the control indexes, and the loop checks that pad_index gives
// each row's own position. That index selects the slot in the primary and secondary arrays, so a
// reordered control would move bindings to another slot.
TEST(RenderBindings, FifteenControlsWithTheirKeysAndLabels) {
    struct Row {
        PadControl control;
        const char* key;
        const char* label;
    };
    const Row rows[] = {
        {PadControl::a, "a", "A"},
        {PadControl::b, "b", "B"},
        {PadControl::x, "x", "X"},
        {PadControl::y, "y", "Y"},
        {PadControl::start, "start", "START"},
        {PadControl::dpad_up, "dpad_up", "D-PAD UP"},
        {PadControl::dpad_down, "dpad_down", "D-PAD DOWN"},
        {PadControl::dpad_left, "dpad_left", "D-PAD LEFT"},
        {PadControl::dpad_right, "dpad_right", "D-PAD RIGHT"},
        {PadControl::ltrigger, "ltrigger", "L TRIGGER"},
        {PadControl::rtrigger, "rtrigger", "R TRIGGER"},
        {PadControl::stick_up, "stick_up", "STICK UP"},
        {PadControl::stick_down, "stick_down", "STICK DOWN"},
        {PadControl::stick_left, "stick_left", "STICK LEFT"},
        {PadControl::stick_right, "stick_right", "STICK RIGHT"},
    };
    // This stops the test when it fails, because the loop below runs to kPadControls and would
    // read past a shorter table.
    ASSERT_EQ(std::size(rows), kPadControls);
    for (size_t i = 0; i < kPadControls; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(pad_index(r.control), i);
        EXPECT_STREQ(pad_control_key(r.control), r.key);
        EXPECT_STREQ(pad_control_label(r.control), r.label);
        // The output starts at a real control, so a lookup that returns true without storing its
        // result fails in every row except the one for start itself.
        PadControl found = PadControl::start;
        EXPECT_TRUE(pad_control_from_key(r.key, found)) << r.key;
        EXPECT_EQ(found, r.control) << r.key;
    }
    // Exact and case-sensitive; a miss leaves the output alone.
    for (const char* miss : {"A", "Start", "dpad-up", "", " a", "a ", "stick_up.2", "dpad", "stick_rightx"}) {
        // A value that none of the near misses resembles, so a write on failure shows.
        // "stick_up.2" is among them: the lookup knows plain keys, and the ".2" suffix has to be
        // handled by the file reader before it asks.
        PadControl out = PadControl::rtrigger;
        EXPECT_FALSE(pad_control_from_key(miss, out)) << miss;
        EXPECT_EQ(out, PadControl::rtrigger) << miss;
    }
}

// Two different starting points: a plain Bindings has no inputs bound at all, while defaults()
// fills the primary slots. Both have a dead zone of 20 and the trigger ramp on.
TEST(RenderBindings, DefaultsAndAnEmptyTable) {
    const Binding none;
    EXPECT_EQ(none.kind, Kind::none);
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.direction, 1);

    const Bindings empty;
    for (size_t i = 0; i < kPadControls; ++i) {
        for (const Binding* b : {&empty.keyboard.primary[i], &empty.keyboard.secondary[i], &empty.gamepad.primary[i],
                                 &empty.gamepad.secondary[i]}) {
            EXPECT_EQ(*b, none) << i;
        }
    }
    EXPECT_EQ(empty.deadzone, 20);
    EXPECT_TRUE(empty.trigger_ramp);

    struct Row {
        PadControl control;
        Binding keyboard;
        Binding gamepad;
    };
    // The same key may serve two controls: Up, Down, Left and Right each drive a d-pad direction
    // and a stick direction. Stick up is the negative half of lefty because SDL's vertical axes
    // grow downwards.
    const Row rows[] = {
        {PadControl::a, key("Z"), button("a")},
        {PadControl::b, key("X"), button("b")},
        {PadControl::x, key("A"), button("x")},
        {PadControl::y, key("S"), button("y")},
        {PadControl::start, key("Return"), button("start")},
        {PadControl::dpad_up, key("Up"), button("dpup")},
        {PadControl::dpad_down, key("Down"), button("dpdown")},
        {PadControl::dpad_left, key("Left"), button("dpleft")},
        {PadControl::dpad_right, key("Right"), button("dpright")},
        {PadControl::ltrigger, key("Q"), axis("lefttrigger", 1)},
        {PadControl::rtrigger, key("W"), axis("righttrigger", 1)},
        {PadControl::stick_up, key("Up"), axis("lefty", -1)},
        {PadControl::stick_down, key("Down"), axis("lefty", 1)},
        {PadControl::stick_left, key("Left"), axis("leftx", -1)},
        {PadControl::stick_right, key("Right"), axis("leftx", 1)},
    };
    const Bindings d = Bindings::defaults();
    for (const Row& r : rows) {
        // The slot comes from the control, not from the row's position, so the order of this table
        // does not matter, unlike in the test above.
        const size_t i = pad_index(r.control);
        EXPECT_EQ(d.keyboard.primary[i], r.keyboard) << pad_control_key(r.control);
        EXPECT_EQ(d.gamepad.primary[i], r.gamepad) << pad_control_key(r.control);
        // With the secondary slots empty, the text of the defaults has no ".2" lines, which the
        // expected text further down depends on.
        EXPECT_EQ(d.keyboard.secondary[i], none) << pad_control_key(r.control);
        EXPECT_EQ(d.gamepad.secondary[i], none) << pad_control_key(r.control);
    }
    EXPECT_EQ(d.deadzone, 20);
    EXPECT_TRUE(d.trigger_ramp);
}

// Covers the two written forms of a binding: text() is what the file holds and parse() reads, and
// label() is for the screen, in capitals, with "--" for no binding and a space before an axis
// sign.
TEST(RenderBindings, BindingTextAndLabel) {
    struct Case {
        Binding binding;
        const char* text;
        const char* label;
    };
    // Only the sign of an axis direction is written. A direction of -7 gives "axis:righty-", which
    // parse() would read back as -1, so a binding survives the file unchanged only with a
    // direction of 1 or -1.
    const Case cases[] = {
        {Binding{}, "", "--"},
        {key("Return"), "key:Return", "RETURN"},
        {key("Z"), "key:Z", "Z"},
        {key("Left Shift"), "key:Left Shift", "LEFT SHIFT"},
        {button("dpup"), "button:dpup", "DPUP"},
        {axis("leftx", -1), "axis:leftx-", "LEFTX -"},
        {axis("lefttrigger", 1), "axis:lefttrigger+", "LEFTTRIGGER +"},
        // Any direction of 0 or above counts as the positive half.
        {axis("righty", 0), "axis:righty+", "RIGHTY +"},
        {axis("righty", -7), "axis:righty-", "RIGHTY -"},
        // Byte by byte in the C locale: only a to z change, so UTF-8 stays whole.
        {key("\xc3\xa4q1-"), "key:\xc3\xa4q1-", "\xc3\xa4Q1-"},
        // A none binding has no text whatever it still holds.
        {Binding{Kind::none, "Z", -1}, "", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.binding.text(), c.text) << describe(c.binding);
        EXPECT_EQ(c.binding.label(), c.label) << describe(c.binding);
    }
    // The default gamepad stick_left, as the controls screen shows it.
    EXPECT_EQ(Bindings::defaults().gamepad.primary[pad_index(PadControl::stick_left)].label(), "LEFTX -");
}

// Checks the result and also what a refusal does to the output, since the two groups of refusals
// differ in that.
TEST(RenderBindings, BindingParse) {
    // Kind, name and direction together match no expected result, so an untouched output can be
    // told from a reset one and from a parsed one.
    const Binding sentinel{Kind::button, "sentinel", -1};
    struct Case {
        const char* text;
        bool ok;
        Binding out;  // what out holds afterwards
    };
    // For an axis the last character must be the sign and the rest is the name: "axis:--" is the
    // negative half of an axis called "-", "axis:+" leaves no name, and "axis:leftx+ " ends in a
    // space and so has no sign. For a key a plus is simply part of the name. Because some refusals
    // reset the output, a caller that wants to keep an earlier binding must not parse straight
    // over it.
    const Case cases[] = {
        {"key:Z", true, key("Z")},
        {"button:start", true, button("start")},
        {"axis:leftx-", true, axis("leftx", -1)},
        {"axis:lefttrigger+", true, axis("lefttrigger", 1)},
        // Only the first ':' separates; nothing is trimmed inside.
        {"key:a:b", true, key("a:b")},
        {"key: Z", true, key(" Z")},
        {"axis:left x +", true, axis("left x ", 1)},
        {"key:+", true, key("+")},
        {"axis:--", true, axis("-", -1)},
        // No ':' or nothing after it: out is untouched.
        {"", false, sentinel},
        {"keyZ", false, sentinel},
        {"key:", false, sentinel},
        {"axis:", false, sentinel},
        {":", false, sentinel},
        // Every other refusal resets out first.
        {"Key:Z", false, Binding{}},
        {"key :Z", false, Binding{}},
        {"pad:x", false, Binding{}},
        {":Z", false, Binding{}},
        {"axis:leftx", false, Binding{}},
        {"axis:+", false, Binding{}},
        {"axis:-", false, Binding{}},
        {"axis:leftx+ ", false, Binding{}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a result left by one case cannot pass for the next
        // one's.
        Binding out = sentinel;
        EXPECT_EQ(Binding::parse(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.out) << c.text << ": " << describe(out);
    }
}

// The text is spelled out in full, so any change to the order, spacing or names in the file shows
// here. Files already saved by users hold these names.
TEST(RenderBindings, TextOfTheDefaults) {
    const std::string expected =
        "# orvik-recomp input bindings. Rewritten whenever they change in the UI.\n"
        "# Physical inputs are SDL's own names, so this file survives an SDL upgrade.\n"
        "version = 1\n"
        "deadzone = 20\n"
        "trigger_ramp = 1\n"
        "\n"
        "[keyboard]\n"
        "a = key:Z\n"
        "b = key:X\n"
        "x = key:A\n"
        "y = key:S\n"
        "start = key:Return\n"
        "dpad_up = key:Up\n"
        "dpad_down = key:Down\n"
        "dpad_left = key:Left\n"
        "dpad_right = key:Right\n"
        "ltrigger = key:Q\n"
        "rtrigger = key:W\n"
        "stick_up = key:Up\n"
        "stick_down = key:Down\n"
        "stick_left = key:Left\n"
        "stick_right = key:Right\n"
        "\n"
        "[gamepad]\n"
        "a = button:a\n"
        "b = button:b\n"
        "x = button:x\n"
        "y = button:y\n"
        "start = button:start\n"
        "dpad_up = button:dpup\n"
        "dpad_down = button:dpdown\n"
        "dpad_left = button:dpleft\n"
        "dpad_right = button:dpright\n"
        "ltrigger = axis:lefttrigger+\n"
        "rtrigger = axis:righttrigger+\n"
        "stick_up = axis:lefty-\n"
        "stick_down = axis:lefty+\n"
        "stick_left = axis:leftx-\n"
        "stick_right = axis:leftx+\n";
    const std::string text = Bindings::defaults().to_text();
    EXPECT_EQ(text, expected);
    // Five lines of comments and settings, a blank line, the keyboard header with 15 controls,
    // another blank line and the gamepad header with 15 controls: 5 + 1 + 16 + 1 + 16 = 39.
    EXPECT_EQ(count_lines(text), 39u);
    std::string errors = "kept\n";
    // On its own this equality proves little, because the reader starts from the defaults and an
    // empty text gives them too. The altered table in the next test shows that the lines are
    // really read.
    EXPECT_EQ(Bindings::from_text(text, &errors), Bindings::defaults());
    EXPECT_EQ(errors, "kept\n");  // appended to, never replaced
}

// Alters the defaults with values that could be lost or misread in the text, then expects the
// reader to return an equal table without errors.
TEST(RenderBindings, EveryTableReadsBackAsWritten) {
    Bindings b = Bindings::defaults();
    b.deadzone = 0;
    b.trigger_ramp = false;
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the assignments below would compile but leave the table unchanged.
    auto at = [](DeviceBindings& d, PadControl c, bool secondary) -> Binding& {
        return (secondary ? d.secondary : d.primary)[pad_index(c)];
    };
    // An unbound primary still needs its line. The reader starts from the defaults, so if the line
    // were left out, Z would come back. An empty secondary needs none, as its default is already
    // empty.
    at(b.keyboard, PadControl::a, false) = Binding{};  // "a = "
    at(b.keyboard, PadControl::b, true) = key("Keypad Enter");
    at(b.keyboard, PadControl::stick_right, true) = key("D");
    // Names the window may not know are kept as they are written.
    at(b.keyboard, PadControl::start, false) = key(" Space");
    // Written as "x = key:=", so the reader has to split the line at the first '=' and leave the
    // second in the name.
    at(b.keyboard, PadControl::x, false) = key("=");
    // A '#' starts a comment only at the head of a line, after any indentation. Here it stands
    // inside a value and must stay.
    at(b.keyboard, PadControl::y, false) = key("#");
    at(b.keyboard, PadControl::dpad_up, false) = key("\xe2\x86\x91:up");
    // The kind of a binding is not tied to its table: a button may stand in the keyboard section,
    // and below a key stands in the gamepad section.
    at(b.keyboard, PadControl::ltrigger, false) = button("leftshoulder");
    at(b.gamepad, PadControl::a, true) = key("Z");
    at(b.gamepad, PadControl::ltrigger, true) = button("leftshoulder");
    at(b.gamepad, PadControl::stick_up, true) = axis("righty", -1);
    // The sign follows the name in the text, so the trailing space is inside the value and is not
    // trimmed away at the end of the line.
    at(b.gamepad, PadControl::stick_down, false) = axis("lefty ", 1);
    at(b.gamepad, PadControl::rtrigger, false) = Binding{};

    const std::string text = b.to_text();
    // Secondary lines follow the primary ones, in control order.
    EXPECT_NE(text.find("stick_right = key:Right\nb.2 = key:Keypad Enter\nstick_right.2 = key:D\n\n[gamepad]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\na = \n"), std::string::npos);
    EXPECT_NE(text.find("\nstick_down = axis:lefty +\n"), std::string::npos);
    EXPECT_NE(text.find("deadzone = 0\ntrigger_ramp = 0\n"), std::string::npos);
    // The five extra lines are the secondary bindings: b and stick_right on the keyboard, and a,
    // ltrigger and stick_up on the gamepad. The two cleared primaries keep their lines and so do
    // not change the count.
    EXPECT_EQ(count_lines(text), 39u + 5u);

    std::string errors;
    EXPECT_EQ(Bindings::from_text(text, &errors), b);
    EXPECT_EQ(errors, "");

    // The upper end of the dead zone's range; the 0 used above is the lower end. Both must pass
    // through the reader's clamp unchanged.
    b.deadzone = 90;
    b.trigger_ramp = true;
    EXPECT_EQ(Bindings::from_text(b.to_text(), &errors), b);
    EXPECT_EQ(errors, "");
}

// What a case of the reader checks beyond its error lines.
struct Check {
    // The cases fill these fields by position, so the order counts: {true, true,
    // PadControl::stick_up, ...} means the secondary slot in the gamepad table.
    bool secondary = false;
    bool gamepad = false;
    PadControl control = PadControl::a;
    Binding expected;
};

// The reader goes on after a bad line. Each case states the complete error text and the complete
// table that must result, so one broken line may cost its own setting and nothing else.
TEST(RenderBindings, BrokenFilesGiveOneErrorLineEach) {
    const Bindings d = Bindings::defaults();
    // Looks up a default by value for the case where the line is refused and the default must
    // therefore remain.
    auto primary = [&d](bool gamepad, PadControl c) {
        return (gamepad ? d.gamepad : d.keyboard).primary[pad_index(c)];
    };
    struct Case {
        const char* name;
        std::string text;
        std::string errors;
        std::vector<Check> checks;
        // These two equal the defaults, so a case that leaves them out also checks that its text
        // did not disturb them.
        int deadzone = 20;
        bool trigger_ramp = true;
    };
    // The place of a line decides how its key is read. Under a valid section it must be a control,
    // so "deadzone = 5" there is an unknown control. Before any section, or after an unknown
    // header, it must be a setting: after "[Keyboard]" the line for a is refused, but "deadzone =
    // 35" is taken. A dead zone that fits an int is clamped to 0 to 90, so 2147483647 gives 90,
    // while 2147483648 is an error and keeps the earlier 30. The ramp is off only for exactly "0".
    const std::vector<Case> cases = {
        {"empty file", "", "", {}},
        {"only comments and blanks", "# x\n\n  \t\n   # indented comment\n\r\n", "", {}},
        {"a lone binding text", "key:Z\n", "line 1: not a setting\n", {}},
        {"a line without '=' in a section", "[keyboard]\na key:Z\n", "line 2: not a setting\n",
         {{false, false, PadControl::a, primary(false, PadControl::a)}}},
        {"unknown controls",
         "[keyboard]\n.2 = key:Z\nstick_up.3 = key:Z\nA = key:Z\ndeadzone = 5\n = key:Z\n",
         "line 2: unknown control .2\n"
         "line 3: unknown control stick_up.3\n"
         "line 4: unknown control A\n"
         "line 5: unknown control deadzone\n"
         "line 6: unknown control \n",
         {}},
        {"the secondary key", "[gamepad]\nstick_up.2 = axis:righty-\na.2 = \n", "",
         {{true, true, PadControl::stick_up, axis("righty", -1)}, {true, true, PadControl::a, Binding{}}}},
        {"a space after the colon stays in the name", "[keyboard]\nstart = key: Return\n", "",
         {{false, false, PadControl::start, key(" Return")}}},
        {"bindings that cannot be read keep the earlier value",
         "[gamepad]\nstick_left = axis:leftx\nstick_right = axis:+\nb = button:east\nb = pad:east\na = key:\n",
         "line 2: cannot read binding axis:leftx\n"
         "line 3: cannot read binding axis:+\n"
         "line 5: cannot read binding pad:east\n"
         "line 6: cannot read binding key:\n",
         {{false, true, PadControl::stick_left, axis("leftx", -1)},
          {false, true, PadControl::stick_right, axis("leftx", 1)},
          {false, true, PadControl::b, button("east")},
          {false, true, PadControl::a, button("a")}}},
        {"an empty value clears a gamepad binding", "[gamepad]\nltrigger =\nstick_up =   \n", "",
         {{false, true, PadControl::ltrigger, Binding{}},
          {false, true, PadControl::stick_up, Binding{}},
          {false, false, PadControl::ltrigger, key("Q")}}},
        {"a capitalised section opens none",
         "[Keyboard]\na = key:P\ndeadzone = 35\n[keyboard]\nb = key:O\n",
         "line 1: unknown section [Keyboard]\nline 2: unknown setting a\n",
         {{false, false, PadControl::a, key("Z")}, {false, false, PadControl::b, key("O")}},
         35},
        {"a valid section closes an unknown one",
         "[gamepad]\nx = button:y\n[mouse]\nx = button:x\n[  gamepad\t]\ny = button:x\n",
         "line 3: unknown section [mouse]\nline 4: unknown setting x\n",
         {{false, true, PadControl::x, button("y")}, {false, true, PadControl::y, button("x")}}},
        {"an empty section name", "[]\n[ ]\n", "line 1: unknown section []\nline 2: unknown section []\n", {}},
        {"a bracket alone is not a header", "[\n]\n[keyboard\n", "line 1: not a setting\nline 2: not a setting\n"
                                                                   "line 3: not a setting\n", {}},
        {"deadzone clamped and partly read", "deadzone = 95\n", "", {}, 90},
        {"deadzone below zero", "deadzone = -3\n", "", {}, 0},
        {"deadzone with a percent sign", "deadzone = 20%\n", "", {}, 20},
        {"deadzone with a plus sign", "deadzone=+7\n", "", {}, 7},
        {"deadzone at the edges of an int", "deadzone = 2147483647\n", "", {}, 90},
        {"deadzone at the low edge of an int", "deadzone = 30\ndeadzone = -2147483648\n", "", {}, 0},
        {"deadzones that are not numbers",
         "deadzone = 30\ndeadzone = abc\ndeadzone =\ndeadzone = -\ndeadzone = +x5\ndeadzone = 2147483648\n"
         "deadzone = -2147483649\ndeadzone = 99999999999999999999999\ndeadzone = - 5\n",
         "line 2: deadzone is not a number: abc\n"
         "line 3: deadzone is not a number: \n"
         "line 4: deadzone is not a number: -\n"
         "line 5: deadzone is not a number: +x5\n"
         "line 6: deadzone is not a number: 2147483648\n"
         "line 7: deadzone is not a number: -2147483649\n"
         "line 8: deadzone is not a number: 99999999999999999999999\n"
         "line 9: deadzone is not a number: - 5\n",
         {},
         30},
        {"trigger_ramp written as false stays on", "trigger_ramp = false\n", "", {}, 20, true},
        {"trigger_ramp 0 turns it off", "trigger_ramp = 0\n", "", {}, 20, false},
        {"trigger_ramp only exactly 0", "trigger_ramp = 0\ntrigger_ramp = 00\n", "", {}, 20, true},
        {"trigger_ramp empty is on", "trigger_ramp = 0\ntrigger_ramp =\n", "", {}, 20, true},
        {"version is accepted whatever its value", "version = 7\nversion =\nversion = one\n", "", {}},
        {"unknown settings", "deadzone.2 = 5\nDeadzone = 5\nstart = key:Z\n = 4\n",
         "line 1: unknown setting deadzone.2\nline 2: unknown setting Deadzone\nline 3: unknown setting start\n"
         "line 4: unknown setting \n",
         {{false, false, PadControl::start, key("Return")}}},
        {"carriage returns and spaces around everything",
         "\t deadzone\t=\t45 \r\n[keyboard]\r\n  a  =  key:Space \r\n", "",
         {{false, false, PadControl::a, key("Space")}}, 45},
        {"later lines win and a section may come back",
         "[keyboard]\na = key:1\n[gamepad]\na = button:x\n[keyboard]\na = key:2\na = key:\n", "line 7: cannot read binding key:\n",
         {{false, false, PadControl::a, key("2")}, {false, true, PadControl::a, button("x")}}},
        {"every kind of error with its line number",
         "version = 1\nnoise\n[pad]\n[gamepad]\nstick.2 = key:Z\nb = axis:z\n[keyboard]\n\ndeadzone = 3\n",
         "line 2: not a setting\nline 3: unknown section [pad]\nline 5: unknown control stick.2\n"
         "line 6: cannot read binding axis:z\nline 9: unknown control deadzone\n",
         {}},
        {"an error on a last line without a line feed", "deadzone = x", "line 1: deadzone is not a number: x\n", {}},
    };
    for (const Case& c : cases) {
        std::string errors;
        const Bindings b = Bindings::from_text(c.text, &errors);
        EXPECT_EQ(errors, c.errors) << c.name;
        EXPECT_EQ(b.deadzone, c.deadzone) << c.name;
        EXPECT_EQ(b.trigger_ramp, c.trigger_ramp) << c.name;
        // The checked bindings as given, every other one as in the defaults.
        Bindings expected = d;
        // These come from the case and not from the result, so the whole-table comparison below
        // checks the settings along with the bindings.
        expected.deadzone = c.deadzone;
        expected.trigger_ramp = c.trigger_ramp;
        for (const Check& k : c.checks) {
            // Must be a reference, so that the assignment under it changes the expected table and
            // not a copy.
            DeviceBindings& table = k.gamepad ? expected.gamepad : expected.keyboard;
            (k.secondary ? table.secondary : table.primary)[pad_index(k.control)] = k.expected;
        }
        // Comparing whole tables also catches a write to a slot that the case does not mention,
        // such as a secondary line landing in the primary slot.
        EXPECT_EQ(b, expected) << c.name;
        // Without an error text the result is the same.
        EXPECT_EQ(Bindings::from_text(c.text, nullptr), b) << c.name;
        // Whatever was read is written so that it reads back the same.
        std::string again;
        // The text written here holds the values as stored, not as first typed: "deadzone = 95"
        // was clamped, so it is written as 90, and a cleared control is written with an empty
        // value. Reading it must therefore give the same table and, as the next line checks, no
        // errors even when the original text had some.
        EXPECT_EQ(Bindings::from_text(b.to_text(), &again), b) << c.name;
        EXPECT_EQ(again, "") << c.name;
    }
}

}  // namespace
}  // namespace orvik::render

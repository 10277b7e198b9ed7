// The controls screen: rows, keys and captures as tables, the bindings file
// written on closing only after a change, and the drawn panel checked pixel
// by pixel at 640 x 480 (and kept as a PNG for a person to look at) and at
// every size down to one pixel.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "render/input_menu.h"
#include "render/png/png.h"
#include "render/text.h"
#include "tests/maple/temp_dir.h"

namespace orvik::render {
namespace {

namespace fs = std::filesystem;
using maple::test::TempDir;
using Kind = Binding::Kind;

Binding key(const std::string& name) { return {Kind::key, name, 1}; }
Binding button(const std::string& name) { return {Kind::button, name, 1}; }
Binding axis(const std::string& name, int direction) { return {Kind::axis, name, direction}; }
size_t at(PadControl c) { return pad_index(c); }

InputMenu opened(const Bindings& b = Bindings::defaults()) {
    InputMenu m;
    m.open(b);
    return m;
}

TEST(InputMenu, ANewScreenAndOpening) {
    InputMenu m;
    EXPECT_EQ(m.working, Bindings{});
    EXPECT_EQ(m.working.deadzone, 20);
    EXPECT_TRUE(m.working.trigger_ramp);
    EXPECT_FALSE(m.shown || m.awaiting_input || m.dirty);
    EXPECT_EQ(m.device, 0);
    EXPECT_EQ(m.row, 3);

    // Opening starts over on the given table at the first control; the
    // device the player last edited stays picked.
    m.device = 2;
    m.row = 18;
    m.awaiting_input = m.dirty = true;
    m.open(Bindings::defaults());
    EXPECT_EQ(m.working, Bindings::defaults());
    EXPECT_TRUE(m.shown);
    EXPECT_FALSE(m.awaiting_input || m.dirty);
    EXPECT_EQ(m.row, 3);
    EXPECT_EQ(m.device, 2);
    EXPECT_EQ(&m.editing(), &m.working.gamepad);
    m.device = 0;
    EXPECT_EQ(&m.editing(), &m.working.keyboard);
    m.device = -1;
    EXPECT_EQ(&m.editing(), &m.working.gamepad) << "any device but 0 is a gamepad";

    for (int r = -1; r <= 20; ++r) {
        PadControl c = PadControl::stick_right;
        const bool control = r >= 3 && r <= 17;
        EXPECT_EQ(m.on_binding(r, c), control) << r;
        EXPECT_EQ(c, control ? static_cast<PadControl>(r - 3) : PadControl::stick_right) << r;
    }
}

TEST(InputMenu, MovesWrapRoundTheTwentyRows) {
    struct Case {
        int from, delta, want;
    };
    const Case cases[] = {
        {0, -1, 19}, {19, 1, 0},  {3, -21, 2},  {3, 1, 4},          {5, 40, 5},         {5, -40, 5},
        {0, 0, 0},   {10, 19, 9}, {10, -19, 11}, {0, INT_MAX, 7}, {0, INT_MIN, 12},
    };
    for (const Case& c : cases) {
        InputMenu m = opened();
        m.row = c.from;
        m.move(c.delta);
        EXPECT_EQ(m.row, c.want) << c.from << " by " << c.delta;
        EXPECT_FALSE(m.dirty);
        // Nothing moves while a control waits for its input.
        m.row = c.from;
        m.awaiting_input = true;
        m.move(c.delta);
        EXPECT_EQ(m.row, c.from);
    }
}

TEST(InputMenu, AdjustmentsOnTheirRows) {
    struct Case {
        const char* what;
        int row, device, deadzone;
        bool ramp;
        int delta;
        u32 devices;
        int want_device, want_deadzone;
        bool want_ramp, want_dirty;
    };
    const Case cases[] = {
        {"next device wraps", 0, 2, 20, true, 1, 3, 0, 20, true, false},
        {"previous device wraps", 0, 0, 20, true, -1, 3, 2, 20, true, false},
        {"next device", 0, 1, 20, true, 1, 5, 2, 20, true, false},
        {"a large step", 0, 0, 20, true, 7, 3, 1, 20, true, false},
        {"one device", 0, 0, 20, true, 1, 1, 0, 20, true, false},
        {"no device list", 0, 0, 20, true, -1, 0, 0, 20, true, false},
        {"a device past a shrunk list", 0, 4, 20, true, 1, 3, 2, 20, true, false},
        {"dead zone up", 1, 0, 20, true, 1, 3, 0, 25, true, true},
        {"dead zone down", 1, 0, 20, true, -1, 3, 0, 15, true, true},
        {"dead zone to the top", 1, 0, 88, true, 1, 3, 0, 90, true, true},
        {"dead zone to the bottom", 1, 0, 3, true, -1, 3, 0, 0, true, true},
        {"dead zone far up", 1, 0, 20, true, INT_MAX, 3, 0, 90, true, true},
        {"dead zone far down", 1, 0, 20, true, INT_MIN, 3, 0, 0, true, true},
        {"ramp off", 2, 0, 20, true, 1, 3, 0, 20, false, true},
        {"ramp on, either way", 2, 0, 20, false, -1, 3, 0, 20, true, true},
        {"no step", 2, 0, 20, true, 0, 3, 0, 20, true, false},
        {"a control row", 3, 0, 20, true, 1, 3, 0, 20, true, false},
        {"reset row", 18, 1, 20, true, -1, 3, 1, 20, true, false},
        {"close row", 19, 0, 20, true, 1, 3, 0, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputMenu m = opened();
        m.row = c.row;
        m.device = c.device;
        m.working.deadzone = c.deadzone;
        m.working.trigger_ramp = c.ramp;
        const DeviceBindings keyboard = m.working.keyboard, gamepad = m.working.gamepad;
        m.adjust(c.delta, c.devices);
        EXPECT_EQ(m.device, c.want_device);
        EXPECT_EQ(m.working.deadzone, c.want_deadzone);
        EXPECT_EQ(m.working.trigger_ramp, c.want_ramp);
        EXPECT_EQ(m.dirty, c.want_dirty);
        EXPECT_EQ(m.working.keyboard, keyboard);
        EXPECT_EQ(m.working.gamepad, gamepad);
        EXPECT_EQ(m.row, c.row);

        // While a control waits, Left and Right do nothing.
        InputMenu waiting = opened();
        waiting.row = c.row;
        waiting.device = c.device;
        waiting.working.deadzone = c.deadzone;
        waiting.working.trigger_ramp = c.ramp;
        waiting.awaiting_input = true;
        waiting.adjust(c.delta, c.devices);
        EXPECT_EQ(waiting.device, c.device);
        EXPECT_EQ(waiting.working.deadzone, c.deadzone);
        EXPECT_EQ(waiting.working.trigger_ramp, c.ramp);
        EXPECT_FALSE(waiting.dirty);
    }
}

TEST(InputMenu, ActivationOnEachRow) {
    // Rows 0-19 on a changed table, so that a reset shows.
    Bindings changed = Bindings::defaults();
    changed.keyboard.primary[at(PadControl::a)] = key("M");
    changed.keyboard.secondary[at(PadControl::b)] = key("N");
    changed.gamepad.primary[at(PadControl::a)] = button("back");
    changed.deadzone = 35;
    for (int r = 0; r < 20; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        InputMenu m = opened(changed);
        m.row = r;
        const int result = m.activate();
        Bindings want = changed;
        int want_result = 0;
        bool want_waiting = false, want_dirty = false;
        if (r == 2) {
            want.trigger_ramp = false;
            want_result = 2;
            want_dirty = true;
        } else if (r >= 3 && r <= 17) {
            want_waiting = true;
        } else if (r == 18) {
            want.keyboard = Bindings::defaults().keyboard;  // device 0: the keyboard's tables only
            want_result = 2;
            want_dirty = true;
        } else if (r == 19) {
            want_result = 1;
        }
        EXPECT_EQ(result, want_result);
        EXPECT_EQ(m.working, want);
        EXPECT_EQ(m.awaiting_input, want_waiting);
        EXPECT_EQ(m.dirty, want_dirty);
        EXPECT_TRUE(m.shown) << "closing is the caller's";

        // A second Return while waiting does nothing and returns 0.
        InputMenu waiting = opened(changed);
        waiting.row = r;
        waiting.awaiting_input = true;
        EXPECT_EQ(waiting.activate(), 0);
        EXPECT_EQ(waiting.working, changed);
        EXPECT_TRUE(waiting.awaiting_input);
        EXPECT_FALSE(waiting.dirty);
    }
}

TEST(InputMenu, ResetRestoresOnlyTheEditedDevice) {
    Bindings b = Bindings::defaults();
    b.gamepad.primary[at(PadControl::stick_up)] = button("a");
    for (Binding& s : b.gamepad.secondary) s = button("misc1");
    b.keyboard.primary[at(PadControl::start)] = key("Space");
    b.keyboard.secondary[at(PadControl::a)] = key("J");
    b.deadzone = 45;
    b.trigger_ramp = false;

    InputMenu pad = opened(b);
    pad.device = 1;
    pad.row = 18;
    EXPECT_EQ(pad.activate(), 2);
    EXPECT_EQ(pad.working.gamepad.primary[at(PadControl::stick_up)], axis("lefty", -1));
    for (const Binding& s : pad.working.gamepad.secondary) EXPECT_EQ(s, Binding{});
    EXPECT_EQ(pad.working.keyboard, b.keyboard);
    EXPECT_EQ(pad.working.deadzone, 45) << "the settings are no device's";
    EXPECT_FALSE(pad.working.trigger_ramp);

    InputMenu keys = opened(b);
    keys.row = 18;
    EXPECT_EQ(keys.activate(), 2);
    EXPECT_EQ(keys.working.keyboard, Bindings::defaults().keyboard);
    EXPECT_EQ(keys.working.gamepad, b.gamepad);
}

TEST(InputMenu, BackEndsTheWaitThenHides) {
    InputMenu m = opened();
    m.awaiting_input = true;
    m.back();
    EXPECT_FALSE(m.awaiting_input);
    EXPECT_TRUE(m.shown);
    m.back();
    EXPECT_FALSE(m.shown);
    EXPECT_EQ(m.working, Bindings::defaults()) << "the working copy survives hiding";
}

TEST(InputMenu, ACaptureTakesTheInputFromEveryOtherControl) {
    {
        // "Up" drives dpad_up and stick_up by default; a secondary holds it too.
        Bindings b = Bindings::defaults();
        b.keyboard.secondary[at(PadControl::y)] = key("Up");
        b.keyboard.secondary[at(PadControl::dpad_up)] = key("Up");
        b.gamepad.primary[at(PadControl::x)] = key("Up");  // the other device keeps it
        InputMenu m = opened(b);
        m.row = 3 + static_cast<int>(at(PadControl::dpad_up));
        ASSERT_EQ(m.activate(), 0);
        m.apply_capture(key("Up"), false);
        EXPECT_FALSE(m.awaiting_input);
        EXPECT_TRUE(m.dirty);
        Bindings want = b;
        want.keyboard.primary[at(PadControl::stick_up)] = Binding{};
        want.keyboard.secondary[at(PadControl::y)] = Binding{};
        want.keyboard.secondary[at(PadControl::dpad_up)] = Binding{};
        EXPECT_EQ(m.working, want);
        u32 holders = 0;
        for (const auto* table : {&m.working.keyboard.primary, &m.working.keyboard.secondary}) {
            for (const Binding& x : *table) holders += x == key("Up") ? 1 : 0;
        }
        EXPECT_EQ(holders, 1u) << "dpad_up alone is on that key";
    }

    struct Case {
        const char* what;
        int device;
        PadControl control;
        Binding input;
        std::vector<PadControl> cleared;  // primaries the input is taken from
    };
    const Case cases[] = {
        // One half of an axis is not the other.
        {"leftx minus", 1, PadControl::a, axis("leftx", -1), {PadControl::stick_left}},
        {"leftx plus", 1, PadControl::b, axis("leftx", 1), {PadControl::stick_right}},
        // Any direction at or above 0 is the plus half, as the file writes it.
        {"lefty plus, as 0", 1, PadControl::a, axis("lefty", 0), {PadControl::stick_down}},
        // A key's or button's direction plays no part.
        {"button with a stray direction", 1, PadControl::y, {Kind::button, "a", -1}, {PadControl::a}},
        // Names are compared byte for byte.
        {"a name in other case", 0, PadControl::a, key("z"), {}},
        {"the same key again", 0, PadControl::a, key("Z"), {}},
        {"a new key", 0, PadControl::start, key("Space"), {}},
        // A button on the keyboard is stored; the window just never reads it.
        {"a button for the keyboard", 0, PadControl::b, button("dpup"), {}},
        {"a button on the pad", 2, PadControl::start, button("dpdown"), {PadControl::dpad_down}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputMenu m = opened();
        m.device = c.device;
        m.row = 3 + static_cast<int>(at(c.control));
        m.activate();
        ASSERT_TRUE(m.awaiting_input);
        m.apply_capture(c.input, false);
        Bindings want = Bindings::defaults();
        DeviceBindings& table = c.device != 0 ? want.gamepad : want.keyboard;
        for (const PadControl x : c.cleared) table.primary[at(x)] = Binding{};
        table.primary[at(c.control)] = c.input;
        EXPECT_EQ(m.working, want);
        EXPECT_TRUE(m.dirty);
        EXPECT_FALSE(m.awaiting_input);
    }
}

TEST(InputMenu, CapturesThatChangeNothing) {
    // Cancelled: only the wait ends.
    InputMenu m = opened();
    m.row = 5;
    m.activate();
    m.apply_capture(key("Up"), true);
    EXPECT_FALSE(m.awaiting_input);
    EXPECT_FALSE(m.dirty);
    EXPECT_EQ(m.working, Bindings::defaults());
    // A dirty flag the caller has not looked at yet stays set.
    m.dirty = true;
    m.activate();
    m.apply_capture(key("Up"), true);
    EXPECT_TRUE(m.dirty);

    // Not waiting: ignored altogether.
    InputMenu idle = opened();
    idle.apply_capture(key("Up"), false);
    EXPECT_EQ(idle.working, Bindings::defaults());
    EXPECT_FALSE(idle.dirty);

    // Waiting on a row that is no control (moved there by the caller).
    for (const int row : {-4, 0, 2, 18, 19, 20, 400}) {
        InputMenu odd = opened();
        odd.awaiting_input = true;
        odd.row = row;
        odd.apply_capture(key("Up"), false);
        EXPECT_FALSE(odd.awaiting_input) << row;
        EXPECT_EQ(odd.working, Bindings::defaults()) << row;
        EXPECT_FALSE(odd.dirty) << row;
    }
}

// The caller's frame: which call each frame's keys and capture lead to, and
// what the caller is asked to do.
TEST(InputMenu, FramesDriveTheScreen) {
    struct Frame {
        const char* what;
        InputMenuKeys keys;
        bool capture;  // the window hands out key "K"
        bool cancelled;
        // After the frame:
        int row;
        bool awaiting, shown, close, begin_capture, changed;
    };
    constexpr InputMenuKeys none{};
    const InputMenuKeys up{.up = true}, down{.down = true}, right{.right = true}, enter{.activate = true},
        escape{.escape = true}, up_down{.up = true, .down = true};
    const Frame frames[] = {
        {"nothing pressed", none, false, false, 3, false, true, false, false, false},
        {"down", down, false, false, 4, false, true, false, false, false},
        {"up and down at once", up_down, false, false, 4, false, true, false, false, false},
        {"up twice over", up, false, false, 3, false, true, false, false, false},
        {"Return on A: capture", enter, false, false, 3, true, true, false, true, false},
        {"Return again: no second capture", enter, false, false, 3, true, true, false, false, false},
        {"moves ignored while waiting", down, false, false, 3, true, true, false, false, false},
        {"the input, Escape pressed too", escape, true, false, 3, false, true, false, false, true},
        {"Return: capture again", enter, false, false, 3, true, true, false, true, false},
        {"cancelled", none, true, true, 3, false, true, false, false, false},
        {"Return: capture once more", enter, false, false, 3, true, true, false, true, false},
        {"Escape ends the wait only", escape, false, false, 3, false, true, false, false, false},
        {"to the dead zone", {.up = true, .down = false}, false, false, 2, false, true, false, false, false},
        {"", up, false, false, 1, false, true, false, false, false},
        {"right on the dead zone", right, false, false, 1, false, true, false, false, true},
        {"to CLOSE", {.up = true}, false, false, 0, false, true, false, false, false},
        {"", up, false, false, 19, false, true, false, false, false},
        {"Return on CLOSE", enter, false, false, 19, false, true, true, false, false},
    };
    InputMenu m = opened();
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        const Binding k = key("K");
        const InputMenuStep step = step_input_menu(m, f.keys, 3, f.capture ? &k : nullptr, f.cancelled);
        EXPECT_EQ(m.row, f.row);
        EXPECT_EQ(m.awaiting_input, f.awaiting);
        EXPECT_EQ(m.shown, f.shown);
        EXPECT_EQ(step.close, f.close);
        EXPECT_EQ(step.begin_capture, f.begin_capture);
        EXPECT_EQ(step.changed, f.changed);
        EXPECT_FALSE(m.dirty) << "the change went to the caller";
    }
    EXPECT_EQ(m.working.keyboard.primary[at(PadControl::a)], key("K"));
    EXPECT_EQ(m.working.deadzone, 25);

    // Escape outside a wait hides the screen and asks to close; a hidden
    // screen takes no keys.
    InputMenu e = opened();
    InputMenuStep step = step_input_menu(e, escape, 1, nullptr, false);
    EXPECT_TRUE(step.close);
    EXPECT_FALSE(e.shown);
    step = step_input_menu(e, down, 1, nullptr, false);
    EXPECT_FALSE(step.close || step.begin_capture || step.changed);
    EXPECT_EQ(e.row, 3);

    // Left and Right pick among the devices the caller counts.
    InputMenu d = opened();
    d.row = 0;
    step_input_menu(d, InputMenuKeys{.left = true}, 2, nullptr, false);
    EXPECT_EQ(d.device, 1);
    step_input_menu(d, right, 2, nullptr, false);
    EXPECT_EQ(d.device, 0);
}

std::string read_text(const std::string& path) {
    const std::vector<u8> bytes = maple::test::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(InputMenu, ClosingWritesTheFileOnlyAfterAChange) {
    TempDir dir;
    const std::string path = dir / "bindings.txt";
    std::string error;

    // Opened and closed with nothing changed: no file appears, and one that
    // is there keeps its text (whatever it holds).
    InputMenu m = opened();
    bool changed = false;
    EXPECT_EQ(close_input_menu(m, changed, path, error), BindingsSave::unchanged);
    EXPECT_FALSE(m.shown);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    maple::test::write_bytes(path, {'o', 'l', 'd'});
    m.open(Bindings::defaults());
    step_input_menu(m, InputMenuKeys{.down = true}, 1, nullptr, false);  // moving changes nothing
    EXPECT_EQ(close_input_menu(m, changed, path, error), BindingsSave::unchanged);
    EXPECT_EQ(read_text(path), "old");

    // A rebinding, as the caller sees it frame by frame.
    m.open(Bindings::defaults());
    InputMenuStep step = step_input_menu(m, InputMenuKeys{.activate = true}, 1, nullptr, false);
    ASSERT_TRUE(step.begin_capture);
    const Binding space = key("Space");
    step = step_input_menu(m, {}, 1, &space, false);
    ASSERT_TRUE(step.changed);
    changed = changed || step.changed;
    EXPECT_EQ(close_input_menu(m, changed, path, error), BindingsSave::saved) << error;
    EXPECT_FALSE(changed);
    EXPECT_EQ(read_text(path), m.working.to_text());
    std::string errors;
    EXPECT_EQ(Bindings::from_text(read_text(path), &errors).keyboard.primary[at(PadControl::a)], space);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"bindings.txt"});

    // Closing again without a further change leaves the file alone.
    maple::test::write_bytes(path, {'n', 'e', 'w'});
    m.open(m.working);
    EXPECT_EQ(close_input_menu(m, changed, path, error), BindingsSave::unchanged);
    EXPECT_EQ(read_text(path), "new");

    // No file to save in: the change lasts for the run.
    changed = true;
    EXPECT_EQ(close_input_menu(m, changed, "", error), BindingsSave::no_file);
    EXPECT_FALSE(changed);

    // A file that cannot be replaced is reported by name; nothing is lost.
    fs::create_directory(dir / "folder");
    changed = true;
    error.clear();
    EXPECT_EQ(close_input_menu(m, changed, dir / "folder", error), BindingsSave::failed);
    EXPECT_NE(error.find(dir / "folder"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(read_text(path), "new");
}

// ---- The picture ----

struct Buffer {
    u32 width, height, stride;
    std::vector<u32> pixels;
    Buffer(u32 w, u32 h, u32 fill, u32 s = 0)
        : width(w), height(h), stride(s ? s : w), pixels(size_t{stride} * h, fill) {}
    u32 at(u32 x, u32 y) const { return pixels[size_t{y} * stride + x]; }
    void draw(const InputMenu& m, const std::vector<std::string>& names) {
        m.draw(pixels.data(), stride, width, height, names);
    }
};

// Colours as the buffer holds them (red in the low byte) from the screen's
// 0xAARRGGBB.
constexpr u32 rgba(u32 argb) { return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16); }
constexpr u32 kBase = 0xFF808080u;
constexpr u32 kShaded = 0xFF262626u;  // 0x80 under black at 0xB4: (128 x 75 + 127) / 255 = 38
constexpr u32 kWhite = 0xFFFFFFFFu;
const u32 kAccent = rgba(0xFF2D8BEEu);
const u32 kText = rgba(0xFF241E1Cu);
constexpr u32 kGrey = 0xFF8A8A8Au;

// The smallest rectangle holding every pixel of colour c within the area.
struct Box {
    s32 x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // inclusive
};
Box box_of(const Buffer& b, u32 c, s32 ax0 = 0, s32 ay0 = 0, s32 ax1 = INT_MAX, s32 ay1 = INT_MAX) {
    Box box;
    for (s32 y = ay0; y < std::min<s32>(ay1, static_cast<s32>(b.height)); ++y) {
        for (s32 x = ax0; x < std::min<s32>(ax1, static_cast<s32>(b.width)); ++x) {
            if (b.at(static_cast<u32>(x), static_cast<u32>(y)) != c) continue;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    }
    return box;
}

// The text's cells at (x, y), scale 2, are exactly the text in `colour` on
// `ground` (on the shade from x = shade_from on).
::testing::AssertionResult holds_text(const Buffer& b, s32 x, s32 y, const std::string& text, u32 colour, u32 ground,
                                      s32 shade_from = INT_MAX) {
    const u32 w = text_width(text, 2), h = text_height(2);
    Buffer want(w, h, ground);
    for (u32 j = 0; j < h; ++j) {
        for (u32 i = 0; i < w; ++i) {
            if (x + static_cast<s32>(i) >= shade_from) want.pixels[size_t{j} * w + i] = kShaded;
        }
    }
    draw_text(want.pixels.data(), w, w, h, 0, 0, text, TextStyle{colour, 0, 2});
    for (u32 j = 0; j < h; ++j) {
        for (u32 i = 0; i < w; ++i) {
            if (b.at(static_cast<u32>(x) + i, static_cast<u32>(y) + j) != want.at(i, j)) {
                return ::testing::AssertionFailure() << "\"" << text << "\" at " << x << "," << y << ": pixel "
                                                     << i << "," << j << " differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void keep_png(const Buffer& b, const char* name) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const fs::path out = fs::path(bin && *bin ? bin : ".") / "tests/render" / name;
    fs::create_directories(out.parent_path());
    ASSERT_TRUE(png::write_file(out, b.pixels.data(), b.width, b.height));
    png::Image image;
    std::string error;
    ASSERT_TRUE(png::read_file(out, image, &error)) << error;
    ASSERT_EQ(image.pixels, b.pixels);
}

// At 640 x 480: s = 2, rows 18 pixels high; the panel is 500 x 456 at
// (70, 12) (237 x 2 = 474 is cut to 480 - 24), the title text starts at
// (104, 18) and the first row at y = 54.
TEST(InputMenuPicture, TheLayoutAt640x480) {
    Bindings b = Bindings::defaults();
    b.gamepad.primary[at(PadControl::start)] = Binding{};
    InputMenu m = opened(b);
    const std::vector<std::string> names = {"KEYBOARD", "Virtual pad"};
    Buffer pic(640, 480, kBase);
    pic.draw(m, names);
    keep_png(pic, "controls_screen.png");

    // Everything off the panel is shaded; the panel is white under the title
    // bar, the highlighted row and the texts.
    for (u32 y = 0; y < 480; ++y) {
        for (u32 x = 0; x < 640; ++x) {
            const bool panel = x >= 70 && x < 570 && y >= 12 && y < 468;
            if (!panel) ASSERT_EQ(pic.at(x, y), kShaded) << x << "," << y;
        }
    }
    const std::pair<u32, u32> corners[] = {{70, 42}, {569, 42}, {70, 467}, {569, 467}, {300, 440}};
    for (const auto& [x, y] : corners) {
        EXPECT_EQ(pic.at(x, y), kWhite) << x << "," << y;
    }

    // Title bar (70, 12) 500 x 30 with its square (82, 22) 10 x 10 and the
    // title in white from (104, 18).
    const Box bar = box_of(pic, kAccent, 0, 0, 640, 50);
    EXPECT_EQ(bar.x0, 70);
    EXPECT_EQ(bar.y0, 12);
    EXPECT_EQ(bar.x1, 569);
    EXPECT_EQ(bar.y1, 41);
    const Box square = box_of(pic, kWhite, 70, 12, 100, 42);
    EXPECT_EQ(square.x0, 82);
    EXPECT_EQ(square.y0, 22);
    EXPECT_EQ(square.x1, 91);
    EXPECT_EQ(square.y1, 31);
    for (s32 y = 22; y < 32; ++y) {
        for (s32 x = 82; x < 92; ++x) ASSERT_EQ(pic.at(x, y), kWhite);
    }
    EXPECT_TRUE(holds_text(pic, 104, 18, "CONTROLLER", kWhite, kAccent));
    const Box title = box_of(pic, kWhite, 100, 12, 570, 42);
    EXPECT_EQ(title.x0, 104);
    EXPECT_EQ(title.y0, 18);

    // Rows: labels from x = 82, values ending at 558. Row 3 (the first
    // control) is selected: white text on the highlight (78, 116) 484 x 18.
    struct Row {
        s32 y;
        std::string label, value;
    };
    const Row rows[] = {
        {54, "DEVICE", "< KEYBOARD >"}, {72, "DEAD ZONE", "< 20% >"}, {90, "TRIGGER RAMP", "< ON >"},
        {118, "A", "Z"},                {136, "B", "X"},              {154, "X", "A"},
        {172, "Y", "S"},                {190, "START", "RETURN"},     {208, "D-PAD UP", "UP"},
        {226, "D-PAD DOWN", "DOWN"},    {244, "D-PAD LEFT", "LEFT"},  {262, "D-PAD RIGHT", "RIGHT"},
        {280, "L TRIGGER", "Q"},        {298, "R TRIGGER", "W"},      {316, "STICK UP", "UP"},
        {334, "STICK DOWN", "DOWN"},    {352, "STICK LEFT", "LEFT"},  {370, "STICK RIGHT", "RIGHT"},
        {392, "RESET THIS DEVICE", ""}, {410, "CLOSE", ""},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        const bool selected = r == 3;
        const u32 colour = selected ? kWhite : kText, ground = selected ? kAccent : kWhite;
        EXPECT_TRUE(holds_text(pic, 82, row.y, row.label, colour, ground)) << "row " << r;
        if (!row.value.empty()) {
            const s32 x = 558 - static_cast<s32>(text_width(row.value, 2));
            EXPECT_TRUE(holds_text(pic, x, row.y, row.value, colour, ground)) << "row " << r;
        }
    }
    const Box highlight = box_of(pic, kAccent, 0, 50, 640, 480);
    EXPECT_EQ(highlight.x0, 78);
    EXPECT_EQ(highlight.y0, 116);
    EXPECT_EQ(highlight.x1, 561);
    EXPECT_EQ(highlight.y1, 133);

    // The separator (82, 112) 476 x 2 and the footer at y = 468 - 18.
    const Box separator = box_of(pic, kGrey, 0, 100, 640, 116);
    EXPECT_EQ(separator.x0, 82);
    EXPECT_EQ(separator.y0, 112);
    EXPECT_EQ(separator.x1, 557);
    EXPECT_EQ(separator.y1, 113);
    EXPECT_TRUE(holds_text(pic, 82, 450, "ARROWS MOVE, RETURN BINDS, ESCAPE CLOSES", kGrey, kWhite));
    // Nothing else is drawn in grey.
    const Box footer = box_of(pic, kGrey, 0, 116, 640, 480);
    EXPECT_EQ(footer.y0, 450);
    EXPECT_EQ(box_of(pic, kGrey, 0, 116, 640, 450).x0, INT_MAX);

    // The gamepad, waiting for STICK DOWN's input: the device's name, its
    // table (an axis with its sign, "--" for none), the prompt and the
    // footer that goes with it.
    m.device = 1;
    m.row = 3 + static_cast<int>(at(PadControl::stick_down));
    m.working.trigger_ramp = false;
    m.working.deadzone = 5;
    ASSERT_EQ(m.activate(), 0);
    Buffer wait(640, 480, kBase);
    wait.draw(m, names);
    keep_png(wait, "controls_screen_waiting.png");
    const auto value_at = [&](s32 y, const std::string& v, u32 colour, u32 ground) {
        return holds_text(wait, 558 - static_cast<s32>(text_width(v, 2)), y, v, colour, ground);
    };
    EXPECT_TRUE(value_at(54, "< VIRTUAL PAD >", kText, kWhite));
    EXPECT_TRUE(value_at(72, "< 5% >", kText, kWhite));
    EXPECT_TRUE(value_at(90, "< OFF >", kText, kWhite));
    EXPECT_TRUE(value_at(118, "A", kText, kWhite));
    EXPECT_TRUE(value_at(190, "--", kText, kWhite));
    EXPECT_TRUE(value_at(280, "LEFTTRIGGER +", kText, kWhite));
    EXPECT_TRUE(value_at(334, "PRESS ANY INPUT", kWhite, kAccent));
    EXPECT_TRUE(holds_text(wait, 82, 334, "STICK DOWN", kWhite, kAccent));
    EXPECT_TRUE(value_at(352, "LEFTX -", kText, kWhite));
    // This footer is longer than the panel is wide: it runs on over the
    // shaded picture past the panel's right edge at 570.
    EXPECT_TRUE(holds_text(wait, 82, 450, "PRESS AN INPUT TO BIND IT, OR ESCAPE TO CANCEL", kGrey, kWhite, 570));

    // A device past the end of the list shows as the keyboard (its table
    // is still the gamepad's).
    m.device = 7;
    Buffer past(640, 480, kBase);
    past.draw(m, names);
    EXPECT_TRUE(holds_text(past, 558 - static_cast<s32>(text_width("< KEYBOARD >", 2)), 54, "< KEYBOARD >", kText,
                           kWhite));
    EXPECT_TRUE(holds_text(past, 558 - static_cast<s32>(text_width("LEFTX -", 2)), 352, "LEFTX -", kText, kWhite));
}

TEST(InputMenuPicture, TheScaleFollowsTheWidth) {
    // s = width / 320, at least 1: the panel keeps its proportions.
    struct Case {
        u32 width, height;
        s32 px, py, pw, ph;
    };
    const Case cases[] = {
        {320, 240, 35, 6, 250, 228},     // s = 1, cut to 240 - 12
        {639, 480, 194, 121, 250, 237},  // still s = 1
        {1280, 960, 140, 24, 1000, 912},  // s = 4
        {1920, 1080, 210, 36, 1500, 1008},  // s = 6
        {1920, 1500, 210, 39, 1500, 1422},  // uncut: 237 x 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        InputMenu m = opened();
        m.row = 19;  // no highlight inside the title's box test below
        Buffer pic(c.width, c.height, kBase);
        pic.draw(m, {"KEYBOARD"});
        const Box bar = box_of(pic, kAccent, 0, 0, INT_MAX, c.py + c.ph / 4);
        EXPECT_EQ(bar.x0, c.px);
        EXPECT_EQ(bar.y0, c.py);
        EXPECT_EQ(bar.x1, c.px + c.pw - 1);
        EXPECT_EQ(pic.at(static_cast<u32>(c.px + c.pw - 1), static_cast<u32>(c.py + c.ph - 1)), kWhite);
        EXPECT_EQ(pic.at(static_cast<u32>(c.px + c.pw), static_cast<u32>(c.py + c.ph - 1)), kShaded);
        EXPECT_EQ(pic.at(static_cast<u32>(c.px + c.pw - 1), static_cast<u32>(c.py + c.ph)), kShaded);
    }
}

// Down to a single pixel, and at widths and heights that make the panel's
// size negative: the whole buffer is shaded, and nothing is written past its
// width (into the stride's slack) or below its last row.
TEST(InputMenuPicture, AnySizeDrawsSafely) {
    const u32 widths[] = {1, 2, 5, 11, 12, 13, 24, 50, 100, 261, 262, 263, 319, 320, 639, 640, 641, 1000};
    const u32 heights[] = {1, 3, 12, 13, 25, 60, 100, 200, 248, 249, 250, 480};
    InputMenu m = opened();
    m.awaiting_input = true;  // the longest footer
    m.row = 5;
    const std::vector<std::string> names = {"KEYBOARD", std::string(300, 'W')};
    for (const int device : {0, 1}) {
        m.device = device;
        for (const u32 w : widths) {
            for (const u32 h : heights) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
                constexpr u32 kSlack = 40, kRowsBelow = 3;
                const u32 guard = 0xFF00FF00u;
                Buffer b(w, h + kRowsBelow, guard, w + kSlack);
                b.height = h;  // the rows below belong to someone else
                for (u32 y = 0; y < h; ++y) std::fill_n(&b.pixels[size_t{y} * b.stride], w, kBase);
                b.draw(m, names);
                u32 shaded = 0;
                for (u32 y = 0; y < h + kRowsBelow; ++y) {
                    for (u32 x = 0; x < b.stride; ++x) {
                        const u32 p = b.pixels[size_t{y} * b.stride + x];
                        if (y >= h || x >= w) {
                            ASSERT_EQ(p, guard) << x << "," << y;
                        } else {
                            ASSERT_NE(p, kBase) << x << "," << y << " was not shaded";
                            shaded += p == kShaded ? 1 : 0;
                        }
                    }
                }
                // No wider than the margins, the panel has no width and the
                // buffer holds the shade alone.
                if (w <= 12) EXPECT_EQ(shaded, w * h);
            }
        }
    }
    // A wide, short and a tall, narrow buffer: huge scales, nothing
    // overflows.
    for (const auto& [w, h] : std::vector<std::pair<u32, u32>>{{1u << 20, 2}, {3, 1u << 18}}) {
        Buffer b(w, h, kBase);
        b.draw(m, names);
        EXPECT_EQ(b.at(0, 0), kShaded);
        EXPECT_EQ(b.at(w - 1, h - 1), kShaded);
    }
}

TEST(InputMenuPicture, NothingWithoutAShownScreenOrABuffer) {
    InputMenu hidden;
    Buffer b(64, 48, kBase);
    b.draw(hidden, {"KEYBOARD"});
    EXPECT_EQ(b.pixels, std::vector<u32>(64 * 48, kBase));
    InputMenu m = opened();
    m.draw(nullptr, 64, 64, 48, {"KEYBOARD"});
    for (const auto& [w, h] : std::vector<std::pair<u32, u32>>{{0, 48}, {64, 0}, {0, 0}}) {
        m.draw(b.pixels.data(), 64, w, h, {"KEYBOARD"});
    }
    m.draw(b.pixels.data(), 32, 64, 48, {"KEYBOARD"});  // rows narrower than the picture
    EXPECT_EQ(b.pixels, std::vector<u32>(64 * 48, kBase));
    // No device names at all: the keyboard is named anyway.
    b.draw(m, {});
    EXPECT_NE(b.pixels, std::vector<u32>(64 * 48, kBase));
}

}  // namespace
}  // namespace orvik::render

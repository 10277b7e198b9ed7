// The windowed run object's presentation on lavapipe under a private X
// server, over the demo scene's captured video memory and registers: the
// image chosen (the renderer's, or the displayed framebuffer decoded from
// video memory), the render target rebuilt at another size, the counter,
// the controls screen with its keys and its messages, an extension's
// overlay and pause, the in-between frame, the input step's ports, and what
// the host controls reach while the object lives and after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/live.h"
#include "driver/pacing.h"
#include "driver/pad_ports.h"
#include "driver/run.h"
#include "host/extension.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "pvr/core.h"
#include "pvr/regs.h"
#include "system/system.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/gpu_test.h"

namespace orvik::driver {
namespace {

using render::vk::Control;
using test::Screenshot;

std::vector<u8> capture_file(const std::string& name) {
    return orvik::test::read_file(std::string(ORVIK_DEMO_CAPTURES) + "/" + name);
}

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// An extension the tests steer: an overlay that draws a red box or hands
// its own image, and a pause of a few ticks. Registered for the whole
// program and inert until a test sets it up.
class Steered : public host::Extension {
public:
    const char* name() const override { return "steered"; }
    bool wants_overlay() override { return wants; }
    bool overlay_open() override { return open; }
    bool guest_paused() override { return pause_ticks > 0; }
    void on_paused_tick() override {
        ticks += 1;
        pause_ticks -= 1;
    }
    const u32* overlay_image(u32 width, u32 height, bool& fresh) override {
        if (!own_image) return nullptr;
        image_requests += 1;
        if (image.size() != size_t{width} * height) {
            image.assign(size_t{width} * height, 0);
            // Opaque green over the top half, clear below.
            for (size_t i = 0; i < image.size() / 2; ++i) image[i] = 0xFF00FF00u;
            fresh = true;
        }
        return image.data();
    }
    void draw_overlay(u32* pixels, u32 frame_width, u32 frame_height, u32 window_width, u32) override {
        drawn_frame_width = frame_width;
        drawn_window_width = window_width;
        for (u32 y = 0; y < 40 && y < frame_height; ++y) {
            for (u32 x = 0; x < 40 && x < frame_width; ++x) pixels[y * frame_width + x] = 0xFF0000FFu;  // red
        }
    }

    bool wants = false;
    bool open = false;
    bool own_image = false;
    int pause_ticks = 0;
    int ticks = 0;
    int image_requests = 0;
    u32 drawn_frame_width = 0;
    u32 drawn_window_width = 0;
    std::vector<u32> image;
};
Steered g_steered;
host::Register g_registered(g_steered);

// A console holding the captured scene's memory and registers, with the
// Maple bus and port A's pad of a run.
struct Console {
    System system;
    pvr::Core core{system.scheduler, system.holly_intc, system.spg, system.memory};
    maple::Bus bus{system.scheduler, system.holly_intc, system.memory};
    maple::Controller* pad = nullptr;
    std::vector<u32> words = words_of(capture_file("scene.ta.000"));

    Console() {
        const std::vector<u8> vram = capture_file("scene.ta.000.vram");
        std::memcpy(system.memory.vram, vram.data(), std::min<size_t>(vram.size(), mem::kVramSize));
        const std::vector<u32> regs = words_of(capture_file("scene.ta.000.vram.regs"));
        std::memcpy(core.regs.data(), regs.data(), std::min(regs.size(), core.regs.size()) * 4);
        auto owned = std::make_unique<maple::Controller>();
        pad = owned.get();
        bus.attach(0, std::move(owned));
    }

    u32& reg(u32 address) { return core.regs[pvr::reg_index(address)]; }
};

// Runs in a scratch folder: screenshots and captures go to the current one.
class LivePresent : public ::testing::Test {
protected:
    LivePresent() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        g_steered = Steered{};
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_), 0);
        host::host_controls() = host::HostControls{};
    }

    // Draws the scene's display list and points the display at what it drew.
    static void render_shown(Live& live, Console& c) {
        live.render(c.words);
        ASSERT_FALSE(live.written_addresses.empty());
        c.reg(pvr::kFbRSof1) = live.written_addresses.back();
        // lavapipe may still compile shaders for the first frame.
        for (int i = 0; i < 30 && !live.target.wait(); ++i) {
        }
    }

    test::TempDir dir_;
    char old_[4096] = {};
};

bool white_in(const Screenshot& s, u32 x0, u32 y0, u32 x1, u32 y1) {
    for (u32 y = y0; y < y1; ++y) {
        for (u32 x = x0; x < x1; ++x) {
            const u8* p = s.at(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) return true;
        }
    }
    return false;
}

TEST_F(LivePresent, NothingIsShownBeforeAnImageThenTheDisplayedFramebufferIsDecoded) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;  // as main sets it without write-back
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    const u32 ctrl = c.reg(pvr::kFbRCtrl);
    c.reg(pvr::kFbRCtrl) = ctrl & ~1u;  // display off
    EXPECT_TRUE(live.present(1, 3342993));
    EXPECT_EQ(live.presents, 0u);
    EXPECT_FALSE(live.have_image);

    c.reg(pvr::kFbRCtrl) = ctrl;
    EXPECT_TRUE(live.present(2, 2 * 3342993));
    EXPECT_EQ(live.presents, 1u);
    EXPECT_EQ(live.vram_decodes, 1u);
    EXPECT_FALSE(live.from_target);
    EXPECT_EQ(live.guest_frame, 2u);
    EXPECT_EQ(live.shown.width, 640u);
    EXPECT_EQ(live.shown.height, 480u);

    // A capture of a decoded display says so; a screenshot is its pixels.
    ::testing::internal::CaptureStdout();
    live.capture();
    live.screenshot();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "captured capture-000.{ppm,ta,vram,vram.regs,txt} at guest frame 2\n"
              "wrote screenshot-000.ppm: presented frame 1, guest frame 2\n");
    const std::vector<std::string> lines = test::lines_of(test::read_text("capture-000.txt"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "guest frame 2, presented frame 1");
    EXPECT_EQ(lines[1], "renders 0, backgrounds 0, written back 0");
    EXPECT_EQ(lines[4], "source: video memory");
    EXPECT_EQ(lines[5], "parameter words: 0");
    EXPECT_NE(access("capture-000.ta", F_OK), 0);  // no display list yet
    Screenshot shot;
    ASSERT_TRUE(test::read_ppm("screenshot-000.ppm", shot));
    ASSERT_EQ(shot.rgb.size(), live.decoded.size() * 3);
    for (size_t i = 0; i < live.decoded.size(); i += 997) {
        EXPECT_EQ(shot.rgb[i * 3], live.decoded[i] & 0xFF) << i;
        EXPECT_EQ(shot.rgb[i * 3 + 2], (live.decoded[i] >> 16) & 0xFF) << i;
    }
}

TEST_F(LivePresent, ARebuiltTargetShowsVideoMemoryUntilTheNextRender) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;  // as main sets it without write-back
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    render_shown(live, c);
    EXPECT_TRUE(live.present(1, 0));
    EXPECT_TRUE(live.from_target);
    EXPECT_EQ(live.vram_decodes, 0u);

    // Asked for no change, or for what is in use: no rebuild.
    live.requested_aspect = 0.0f;
    live.requested_scale = 1;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(live.present(2, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(live.target_rebuilt);

    live.requested_scale = 2;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(live.present(3, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "window: render target now 1280x960 (aspect 1.333)\n");
    EXPECT_EQ(live.target.width(), 1280u);
    EXPECT_TRUE(live.target_rebuilt);
    EXPECT_FALSE(live.from_target);  // the rebuilt target holds nothing yet
    EXPECT_EQ(live.vram_decodes, 1u);
    EXPECT_EQ(live.geometry.width, 640.0f);  // guest coordinates stay
    EXPECT_EQ(live.geometry.height, 480.0f);

    // An aspect less than 0.005 away: nothing.
    live.aspect = 1.7777f;
    live.requested_aspect = 1.7800f;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(live.present(4, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    render_shown(live, c);
    EXPECT_TRUE(live.present(5, 0));
    EXPECT_TRUE(live.from_target);
    EXPECT_EQ(live.shown.width, 1280u);
    EXPECT_EQ(live.shown.height, 960u);
}

// A display that cannot be decoded after a rebuild leaves the picture last
// shown (the renderer's, at the old size) larger than anything decoded:
// neither the present nor a screenshot may read past the decoded pixels.
TEST_F(LivePresent, AShortDecodedImageIsNeverRead) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = true;  // the software path, which uploads pixels
    ASSERT_TRUE(live.start(2.0f, true, "Live", 0.0f, false)) << live.error;
    render_shown(live, c);
    EXPECT_TRUE(live.present(1, 0));
    ASSERT_EQ(live.shown.width, 1280u);
    live.requested_scale = 1;
    c.reg(pvr::kFbRSof1) = 0x7FF000;  // 640 x 480 from here reach past video memory
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(live.present(2, 0));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(live.from_target);
    EXPECT_EQ(live.shown.width, 1280u);
    EXPECT_LT(live.decoded.size(), size_t{1280} * 960);
    EXPECT_TRUE(live.present(3, 0));

    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    live.screenshot();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");  // nothing was written, so nothing is said to be
    EXPECT_EQ(err, "screenshot-000.ppm: no whole 1280x960 image to write\n");
    EXPECT_NE(access("screenshot-000.ppm", F_OK), 0);
}

TEST_F(LivePresent, TheCounterAndTheOverlayAreDrawnIntoThePresentedImage) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;
    live.show_counter = true;
    live.screenshot_presented = true;
    live.screenshot_at = {1, 2, 3};
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    render_shown(live, c);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(live.present(1, 0));
    EXPECT_TRUE(live.from_target);
    // The software composite: an overlay open without an image of its own
    // draws into a copy of the picture.
    live.overlays = {&g_steered};
    g_steered.open = true;
    EXPECT_TRUE(live.present(2, 0));
    EXPECT_TRUE(live.window.pads_blocked);
    EXPECT_EQ(g_steered.drawn_frame_width, 640u);
    EXPECT_EQ(g_steered.drawn_window_width, 960u);
    // An overlay image of the window's size, drawn over the picture.
    g_steered.own_image = true;
    EXPECT_TRUE(live.present(3, 0));
    EXPECT_EQ(live.overlay_width, 960u);
    EXPECT_FALSE(live.overlay_dirty);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("wrote screenshot-002.ppm: presented frame 3, guest frame 3\n"), std::string::npos) << out;

    Screenshot counter;
    Screenshot composite;
    Screenshot image;
    ASSERT_TRUE(test::read_ppm("screenshot-000.ppm", counter));
    ASSERT_TRUE(test::read_ppm("screenshot-001.ppm", composite));
    ASSERT_TRUE(test::read_ppm("screenshot-002.ppm", image));
    ASSERT_EQ(counter.width, 960u);  // the window's image
    // "0.0 FPS  0.00X" at 8, 8 of the 640-wide picture, scale 2: in the
    // window, 1.5 times that.
    EXPECT_TRUE(white_in(counter, 12, 12, 12 + 14 * 18, 36));
    EXPECT_FALSE(white_in(counter, 600, 400, 700, 500));
    const u8* red = composite.at(20, 20);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_TRUE(white_in(composite, 12, 12, 12 + 14 * 18, 60));  // the counter over it
    const u8* green = image.at(480, 100);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[2], 0);
    // Below it the picture shows through the clear half of the overlay.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(image.at(480, 600)[i], counter.at(480, 600)[i]);

    // Closed: the pads are the guest's again.
    g_steered.open = false;
    EXPECT_TRUE(live.present(4, 0));
    EXPECT_FALSE(live.window.pads_blocked);
}

TEST_F(LivePresent, AnExtensionsPauseTicksRedrawsAndPresentsUntilItLetsGo) {
    Console c;
    auto live = std::make_unique<Live>(c.system.memory, c.core);
    live->target.readback = false;
    ASSERT_TRUE(live->start(1.0f, true, "Live", 0.0f, false)) << live->error;
    render_shown(*live, c);
    const std::vector<Press> script;
    host::RumbleOutput rumble;
    const bool unthrottled = true;
    LiveVblankHook hook;
    hook.live = &live;
    hook.system = &c.system;
    hook.script = &script;
    hook.pad = c.pad;
    hook.bus = &c.bus;
    hook.rumble = &rumble;
    hook.unthrottled = &unthrottled;
    hook.pacer = std::make_shared<Pacer>(live->pacing, live->display_sync);
    c.system.spg.frames = 77;
    g_steered.pause_ticks = 3;
    const u64 renders = live->renders;
    ::testing::internal::CaptureStdout();
    hook();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "paused by an extension at frame 77\nresumed\n");
    EXPECT_EQ(g_steered.ticks, 3);
    EXPECT_EQ(live->renders, renders + 3);  // the last list, again each tick
    EXPECT_EQ(live->presents, 4u);
    EXPECT_EQ(hook.pacer->target, PaceTime{});
    EXPECT_NE(live->pacing.pads_read, PaceTime{});
}

TEST_F(LivePresent, TheInBetweenFrameIsPresentedAndItsShotWrittenOnRequest) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;
    live.interpolate = true;
    live.throttle = false;
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    render_shown(live, c);
    render_shown(live, c);
    ASSERT_EQ(live.blends_drawn, 1u);
    ASSERT_TRUE(live.blend_ready);
    EXPECT_TRUE(live.present(1, 0));
    EXPECT_EQ(live.blends_presented, 1u);
    EXPECT_FALSE(live.blend_ready);
    EXPECT_EQ(live.presents, 1u);

    setenv("ORVIK_SHOT_INTERP", "", 1);  // any value
    ::testing::internal::CaptureStdout();
    live.screenshot();
    unsetenv("ORVIK_SHOT_INTERP");
    live.screenshot();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "wrote screenshot-000-interp.ppm: presented frame 1, guest frame 1\n"
              "wrote screenshot-001.ppm: presented frame 1, guest frame 1\n");
    EXPECT_EQ(access("screenshot-000.ppm", F_OK), 0);
    EXPECT_EQ(access("screenshot-001-interp.ppm", F_OK) == 0, false);
    Screenshot interp;
    ASSERT_TRUE(test::read_ppm("screenshot-000-interp.ppm", interp));
    EXPECT_EQ(interp.width, 640u);
}

TEST_F(LivePresent, TheControlsScreenSaysWhatBecameOfItsChanges) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;  // as main sets it without write-back
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    struct Case {
        std::string path;
        bool change;
        const char* out;
        const char* err;
    };
    const std::string good = dir_ / "bindings.txt";
    const std::string bad = dir_ / "missing/bindings.txt";
    const Case cases[] = {
        {good, false, "", ""},
        {"", true, "bindings changed for this run only: no file to save them in\n", ""},
        {good, true, "bindings saved to ", ""},
        {bad, true, "", "cannot write the bindings to "},
    };
    for (const Case& k : cases) {
        live.bindings_path = k.path;
        live.open_menu();
        EXPECT_TRUE(live.menu.shown);
        EXPECT_FALSE(live.window.escape_quits);
        if (k.change) {
            live.menu.working.deadzone = 35;
            live.bindings_changed = true;
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        live.close_menu();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.substr(0, std::strlen(k.out)), k.out) << k.path;
        EXPECT_EQ(err.substr(0, std::strlen(k.err)), k.err) << k.path;
        EXPECT_FALSE(live.menu.shown);
        EXPECT_TRUE(live.menu_latch);
        EXPECT_FALSE(live.bindings_changed);
    }
    const std::string saved = test::read_text(good);
    EXPECT_NE(saved.find("deadzone = 35\n"), std::string::npos) << saved;
}

// The screen driven from X's keyboard: F1 opens it, the arrows and Return
// edit, Escape steps back and closes it without closing the window, and
// Escape closes the window again only once it was released.
TEST_F(LivePresent, F1OpensTheControlsScreenAndEscapeClosesItButNotTheWindow) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;  // as main sets it without write-back
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    live.bindings_path = dir_ / "bindings.txt";
    render_shown(live, c);
    const std::string id = std::to_string(test::x11_window(live.window.sdl_window));
    auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return test::run_program(args) == 0;
    };
    auto present_until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!live.present(1, 0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        return done();
    };
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "20", "20"}));
    ASSERT_TRUE(present_until([&] { return SDL_GetKeyboardFocus() == live.window.sdl_window; }));

    ASSERT_TRUE(xdotool({"keydown", "F1"}));
    ASSERT_TRUE(present_until([&] { return live.menu.shown; }));
    ASSERT_TRUE(xdotool({"keyup", "F1"}));
    EXPECT_FALSE(live.window.escape_quits);
    const int row = live.menu.row;
    ASSERT_TRUE(xdotool({"keydown", "Down"}));
    ASSERT_TRUE(present_until([&] { return live.menu.row == row + 1; }));
    ASSERT_TRUE(xdotool({"keyup", "Down"}));
    // Return on a control row waits for an input; the window captures it.
    ASSERT_TRUE(xdotool({"keydown", "Return"}));
    ASSERT_TRUE(present_until([&] { return live.window.capturing; }));
    ASSERT_TRUE(xdotool({"keyup", "Return"}));
    ASSERT_TRUE(present_until([&] { return !live.window.held(Control::enter); }));
    ASSERT_TRUE(xdotool({"keydown", "k"}));
    ASSERT_TRUE(present_until([&] { return !live.menu.awaiting_input; }));
    ASSERT_TRUE(xdotool({"keyup", "k"}));
    EXPECT_TRUE(live.bindings_changed);
    EXPECT_EQ(live.window.bindings.keyboard.primary[row + 1 - render::kMenuRowFirstControl].name, "K");

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(xdotool({"keydown", "Escape"}));
    ASSERT_TRUE(present_until([&] { return !live.menu.shown; }));
    // Held on: the window stays open.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(live.present(1, 0));
    EXPECT_TRUE(live.menu_latch);
    EXPECT_FALSE(live.window.escape_quits);
    ASSERT_TRUE(xdotool({"keyup", "Escape"}));
    ASSERT_TRUE(present_until([&] { return !live.menu_latch; }));
    EXPECT_TRUE(live.window.escape_quits);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "bindings saved to " + (dir_ / "bindings.txt") + "\n");
    EXPECT_TRUE(live.window.open);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(present_until([&] { return !live.window.open; }));
}

TEST_F(LivePresent, TheHostControlsReachTheObjectAndAreEmptiedWithIt) {
    Console c;
    auto live = std::make_unique<Live>(c.system.memory, c.core);
    live->target.readback = false;
    ASSERT_TRUE(live->start(1.0f, true, "Live", 0.0f, false)) << live->error;
    s32 volume = 100;
    bool soft_clip = false;
    g_steered.wants = true;
    host::HostControls& controls = host::host_controls();
    live->controls_bound = host::attach_overlays(host::extensions(), live->overlays, live->side, controls, volume,
                                                 soft_clip);
    ASSERT_TRUE(live->controls_bound);
    EXPECT_FALSE(live->window.pad_f1);  // F1 is the overlay's
    EXPECT_FALSE(live->window.escape_quits);
    host::RumbleOutput rumble = [](u32, float, u32) {};
    live->rumble_output = &rumble;

    controls.set_scale(12);
    EXPECT_EQ(live->requested_scale, 8u);
    controls.set_render_aspect(1.5f);
    EXPECT_EQ(live->requested_aspect, 1.5f);
    controls.set_rumble(0.25f);
    EXPECT_EQ(live->window.rumble_scale, 0.25f);
    EXPECT_NEAR(controls.window_aspect(), 960.0f / 720.0f, 1e-6);
    live->bindings_path = "/somewhere/bindings.txt";
    EXPECT_EQ(controls.bindings_path(), "/somewhere/bindings.txt");
    controls.open_bindings();
    EXPECT_TRUE(live->menu.shown);
    live->close_menu();
    controls.quit();
    EXPECT_FALSE(live->present(1, 0));

    live.reset();
    EXPECT_FALSE(controls.quit);
    EXPECT_FALSE(controls.open_bindings);
    EXPECT_FALSE(controls.set_scale);
    EXPECT_FALSE(controls.set_volume);
    EXPECT_FALSE(controls.reload_bindings);
    EXPECT_FALSE(rumble);
}

TEST_F(LivePresent, TheInputStepFillsPortAUnlessTheScriptHoldsItAndFollowsThePads) {
    Console c;
    Live live(c.system.memory, c.core);
    live.target.readback = false;  // as main sets it without write-back
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    host::RumbleOutput rumble;
    PadPorts ports(c.bus, rumble);
    const std::vector<Press> script = parse_press("b@0");

    c.pad->state.buttons = press_buttons(script, 0);  // B held by the script
    ASSERT_TRUE(live.read_input(&script, c.pad, &ports));
    EXPECT_EQ(c.pad->state.buttons, 0xFFFD);  // the script's press wins
    EXPECT_TRUE(live.poll_pending);
    c.pad->state.buttons = 0xFFFF;  // the script lets go
    c.pad->state.x = 0;
    ASSERT_TRUE(live.read_input(&script, c.pad, &ports));
    EXPECT_EQ(c.pad->state.x, 0x80);  // filled from the window: centred
    EXPECT_EQ(ports.controller(1), nullptr);
    EXPECT_NE(live.pacing.pads_read, PaceTime{});
}

}  // namespace
}  // namespace orvik::driver

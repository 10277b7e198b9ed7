// The extension at run time, driven as the run driver drives it, with the
// window side of the host controls a fake: the start-up line, the picture
// aspect following the window, the settings applied in game through the
// controls, sharpening and the HUD correction per frame, the editor's
// snapshots, the save at the stop; and the registry and the version line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/controls.h"
#include "port/core.h"
#include "port/hud.h"
#include "render/frame.h"
#include "render/vk/presenter.h"
#include "system/system.h"
#include "tests/port/core_fixture.h"
#include "tests/port/frames.h"
#include "tests/port/ports.h"
#include "tests/support/fake_window.h"

namespace brisandle::test {
namespace {

using Args = std::vector<std::string>;
using orvik::host::HostControls;
using orvik::host::host_controls;
using orvik::test::FakeWindow;

// Runs the body with standard output redirected and returns what it printed, so nothing reaches
// the console. googletest holds one such capture at a time, so the body must not start another.
std::string captured_stdout_of(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

// The state behind the host controls: after bind() the process-wide controls act on window_,
// volume_ and soft_clip_ of this object. Tests that never bind run with empty controls, as a run
// without a window does.
class RunTime : public PortCore {
protected:
    RunTime() { hook_log().clear(); }
    // Clears the controls while the members still exist: this body runs before they are destroyed,
    // so no control is left referring to a dead window or volume.
    ~RunTime() override { host_controls() = HostControls{}; }

    // Binds the host controls to the fake window as a windowed run does.
    void bind() { orvik::host::bind_host_controls(host_controls(), window_, volume_, soft_clip_); }

    // Calls the extension's vblank entry n times in a row. The hold time of the aspect is counted
    // in these calls, not in real time, which makes the counts below exact.
    void vblanks(int n) {
        for (int i = 0; i < n; ++i) core().on_vblank(system_);
    }

    // A frame with one quad that maps its texture one texel per pixel, and
    // a HUD element of two sprites at the left.
    static orvik::render::Frame frame() {
        orvik::render::Frame f;
        // Added first, so this quad is polygon 0 with vertices 0 to 3, and the first HUD sprite
        // begins at vertex 4. The tests below read lists[0][0] and vertices[4] on that basis.
        const size_t i = add_quad(f, {100, 50, 164, 82, 5, kSprite | kTextured, 0x1000});
        // A reference into the list: the later add_quad calls append to the same list and may move
        // its storage, so every change through p comes before them.
        auto& p = f.lists[0][i];
        // The quad is 64 by 32 pixels; with u running to 1 and v to 0.5, one texel per pixel means
        // a texture of 64 by 64. Bits 13 and 14 start nonzero so that a test can see sharpening
        // clear them.
        p.tsp = (1u << 13) | (3u << 3) | 3u;
        for (u32 k = 0; k < 4; ++k) {
            // Follows the strip order of add_quad: bit 0 of k picks the right corners and bit 1
            // the bottom ones, so k = 2 is the bottom left with u 0 and v 0.5.
            f.vertices[p.first + k].u = (k & 1) != 0 ? 1.0f : 0.0f;
            f.vertices[p.first + k].v = (k & 2) != 0 ? 0.5f : 0.0f;
        }
        add_quad(f, {20, 10, 30, 26, 1});
        add_quad(f, {38, 10, 48, 26, 1});
        return f;
    }

    orvik::System system_;
    FakeWindow window_;
    // Whole percent, whereas the set_volume control takes a fraction: 0.300 arrives here as 30.
    orvik::s32 volume_ = 100;
    bool soft_clip_ = false;
};

// ---- start ----

// The start and every apply in game show the picture letterboxed at its
// own shape, whatever the presenter was told before.
TEST_F(RunTime, TheStartAndAnApplyResetThePresentation) {
    adjust({"--no-launcher", "--fit", "stretch"});
    // Neither value is the expected one, so a start that left the presenter alone would fail. The
    // same is done with other values before the apply, which then can't pass on what the start had
    // set.
    orvik::render::vk::present_options() = {.fit = 2, .aspect = 1.5f};
    captured_stdout_of([&] { core().on_start(system_); });
    EXPECT_EQ(orvik::render::vk::present_options().fit, 0);
    EXPECT_EQ(orvik::render::vk::present_options().aspect, 0.0f);
    orvik::render::vk::present_options() = {.fit = 1, .aspect = 2.0f};
    captured_stdout_of([] { overlay_context().apply_settings(); });
    EXPECT_EQ(orvik::render::vk::present_options().fit, 0);
    EXPECT_EQ(orvik::render::vk::present_options().aspect, 0.0f);
}

TEST_F(RunTime, TheStartUpLineNamesTheTitleTheSettingsAndTheAspect) {
    const std::string settings_file = data("brisandle") + "/settings.ini";
    // With no port registered the title is "?" and the settings live in the folder named
    // brisandle. adjust() must precede on_start(), since it settles which file is read.
    adjust({"--no-launcher"});
    EXPECT_EQ(captured_stdout_of([&] { core().on_start(system_); }),
              "brisandle: ?, settings " + settings_file + ", aspect original\n");

    const RegisterPort plain(kPlain);
    // The wide aspect asked for here has no effect: this port has no aspect hook, so the line
    // still says original.
    adjust({"--no-launcher", "--aspect", "21:9"});
    EXPECT_EQ(captured_stdout_of([&] { core().on_start(system_); }),
              "brisandle: Plain Title, settings " + data("plain") + "/settings.ini, aspect original\n");

    // Registered while the plain port's object is still in scope: the latest registration is the
    // one in force.
    const RegisterPort wide(kWidening);
    adjust({"--no-launcher"});
    EXPECT_EQ(captured_stdout_of([&] { core().on_start(system_); }),
              "brisandle: Wide Title, settings " + data("wide") + "/settings.ini, aspect expanded\n");
    // One entry after three starts: the first had no port and the second's port logs nothing.
    EXPECT_EQ(hook_log(), std::vector<std::string>{"start"});
}

TEST_F(RunTime, ThePictureMayWidenOnlyForAPortWithAnAspectHook) {
    struct Case {
        const char* settings;
        bool expanded;
    };
    // A nonempty aspect decides alone, and just the exact words "original" and "4:3" keep the
    // picture narrow, so "Original" widens. widescreen counts when aspect is empty or absent, and
    // then false, 0 or off stops the widening while an unknown or empty word does not.
    const Case cases[] = {
        {"", true},
        {"aspect = original\n", false},
        {"aspect = 4:3\n", false},
        {"aspect = 16:9\n", true},
        {"aspect = expanded\n", true},
        {"aspect = Original\n", true},
        {"widescreen = false\n", false},
        {"widescreen = 0\n", false},
        {"widescreen = maybe\n", true},
        {"widescreen =\n", true},
        {"aspect =\nwidescreen = off\n", false},
        {"aspect = 16:9\nwidescreen = off\n", true},
    };
    const RegisterPort wide(kWidening);
    for (const Case& c : cases) {
        // Each read replaces the earlier values: "widescreen = false" comes right after "aspect =
        // Original", and would give true if that aspect were still set.
        settings()->read(c.settings);
        EXPECT_EQ(expanded_aspect(), c.expanded) << c.settings;
    }
    const RegisterPort plain(kPlain);
    settings()->read("aspect = 16:9\n");
    EXPECT_FALSE(expanded_aspect());
}

// ---- the aspect following the window ----

TEST_F(RunTime, TheAspectFollowsTheWindowOnceItHoldsFor15Vblanks) {
    const RegisterPort wide(kWidening);
    adjust({"--no-launcher"});
    // Before any window has been followed, a widened picture starts at 16:9.
    EXPECT_FLOAT_EQ(current_aspect(), 16.0f / 9.0f);
    bind();
    core().on_start(system_);
    // Drops the entry of the start, so that index 0 below is the first vblank's aspect.
    hook_log().clear();

    window_.width = 2520;  // 21:9
    window_.height = 1080;
    vblanks(15);
    EXPECT_FLOAT_EQ(current_aspect(), 16.0f / 9.0f);
    vblanks(1);  // the first vblank saw the change; this is the 15th after it
    EXPECT_FLOAT_EQ(current_aspect(), 21.0f / 9.0f);
    // The window side is told once, at the change, while the title's hook is given the aspect at
    // every vblank.
    EXPECT_EQ(window_.calls, std::vector<std::string>{"aspect 2.333"});
    // The title's hooks every vblank: the aspect in force, then the vblank hook.
    ASSERT_EQ(hook_log().size(), 32u);
    // Two entries per vblank: the aspect of the nth is at index 2(n - 1). Index 28 is thus the
    // 15th, still 1.778, and index 30 the 16th, whose hook already gets the new aspect.
    EXPECT_EQ(hook_log()[0], "aspect 1.778");
    EXPECT_EQ(hook_log()[1], "vblank");
    EXPECT_EQ(hook_log()[28], "aspect 1.778");
    EXPECT_EQ(hook_log()[29], "vblank");
    EXPECT_EQ(hook_log()[30], "aspect 2.333");

    // A window being resized: nothing follows until it holds.
    window_.calls.clear();
    // Thirty widths from 1500 to 2370, one vblank each. A step changes the aspect by 30/1080,
    // about 0.028, which is more than the tolerance, so the wait restarts each time although twice
    // the hold time passes.
    for (u32 w = 1500; w < 2400; w += 30) {
        window_.width = w;
        vblanks(1);
    }
    EXPECT_FLOAT_EQ(current_aspect(), 21.0f / 9.0f);
    EXPECT_TRUE(window_.calls.empty());
    // Within 0.005 of the aspect in force is the same aspect.
    window_.width = 2524;
    // 2524/1080 is about 2.337, some 0.004 from 2.333. Forty vblanks are well past the hold time,
    // so it is the tolerance that keeps the aspect here, not the wait.
    vblanks(40);
    EXPECT_FLOAT_EQ(current_aspect(), 21.0f / 9.0f);
    EXPECT_TRUE(window_.calls.empty());

    // Narrower than 4:3 gives 4:3, wider than the port allows its widest.
    window_.width = 1000;
    // 1000/1080 is about 0.93, raised to 1.333; the 9000 below gives about 8.33, lowered to 3.556.
    // Sixteen vblanks are the one that notices the change and the 15 it must hold.
    vblanks(16);
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    window_.width = 9000;
    vblanks(16);
    EXPECT_FLOAT_EQ(current_aspect(), 32.0f / 9.0f);
    // The last entry is the vblank hook's, so the one before it is the latest aspect.
    EXPECT_EQ(hook_log()[hook_log().size() - 2], "aspect 3.556");
    EXPECT_EQ(window_.calls, (std::vector<std::string>{"aspect 1.333", "aspect 3.556"}));
    // A window without height is no aspect: 16:9.
    window_.height = 0;
    vblanks(16);
    EXPECT_FLOAT_EQ(current_aspect(), 16.0f / 9.0f);
}

TEST_F(RunTime, AForcedAspectOrTheOriginalPictureIgnoresTheWindow) {
    const RegisterPort wide(kWidening);
    bind();
    // A 21:9 window, unlike both the forced 32:9 and the original 4:3, so following it by mistake
    // would show in either half.
    window_.width = 2520;
    window_.height = 1080;
    adjust({"--no-launcher", "--aspect", "32:9"});
    vblanks(40);
    EXPECT_FLOAT_EQ(current_aspect(), 32.0f / 9.0f);
    EXPECT_TRUE(window_.calls.empty());

    // A second adjust() starts the settings over: the --aspect of the first would otherwise still
    // win over --no-widescreen.
    adjust({"--no-launcher", "--no-widescreen"});
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    hook_log().clear();
    vblanks(40);
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    EXPECT_EQ(hook_log()[0], "aspect 1.333");

    // Widened in game with no window to follow (the slot unbound): 16:9.
    host_controls() = HostControls{};
    // A change of the setting goes through the same wait as a change of the window: 4:3 holds for
    // 15 vblanks and gives way at the 16th.
    settings()->set("aspect", "expanded");
    vblanks(15);
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    vblanks(1);
    EXPECT_FLOAT_EQ(current_aspect(), 16.0f / 9.0f);
}

TEST_F(RunTime, APortWithoutAnAspectHookStays4By3) {
    const RegisterPort plain(kPlain);
    int asked = 0, told = 0;
    // Counts the questions to the window and the answers sent to it. Both must stay at zero: for
    // such a port the window's shape is not even asked for.
    host_controls().window_aspect = [&] {
        ++asked;
        return 2.0f;
    };
    host_controls().set_render_aspect = [&](float) { ++told; };
    adjust({"--no-launcher", "--aspect", "21:9"});
    EXPECT_FALSE(expanded_aspect());
    vblanks(50);
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(told, 0);
}

// ---- settings applied in game ----

TEST_F(RunTime, AppliedSettingsReachTheControlsInOrder) {
    bind();
    // The sound controls are the run driver's own; logged beside the window's.
    const auto set_volume = host_controls().set_volume;
    host_controls().set_volume = [&, set_volume](float v) {
        // std::to_string writes six decimals, so 0.300000 is cut to "0.300".
        window_.calls.push_back("volume " + std::to_string(v).substr(0, 5));
        set_volume(v);
    };
    const auto set_soft_clip = host_controls().set_soft_clip;
    host_controls().set_soft_clip = [&, set_soft_clip](bool on) {
        window_.calls.push_back(on ? "soft clip on" : "soft clip off");
        set_soft_clip(on);
    };
    // rumble and scale lie beyond what the controls take: the line printed keeps 150%, but the
    // window gets 1.000, and a scale of 12 arrives as 8.
    write_text(data("brisandle") + "/settings.ini",
               "rumble = 150\nvolume = 30\nclip = soft\nscale = 12\nfullscreen = true\n");
    adjust({"--no-launcher"});
    core().on_start(system_);
    const frontend::OverlayContext context = overlay_context();
    EXPECT_EQ(captured_stdout_of([&] { context.apply_settings(); }),
              "brisandle: applied in game: aspect original, hud on/edges, rumble 150%, fullscreen on\n");
    EXPECT_EQ(window_.calls,
              (std::vector<std::string>{"rumble 1.000", "volume 0.300", "soft clip on", "scale 8", "fullscreen on"}));
    EXPECT_EQ(volume_, 30);
    EXPECT_TRUE(soft_clip_);

    // Fullscreen as the setting already: not switched again.
    window_.calls.clear();
    settings()->set("hud_layout", "center");
    // Set but empty is enough to switch the HUD fix off, and since the start has already run, the
    // apply must look at the environment again.
    setenv("BRISANDLE_NO_HUD_FIX", "", 1);
    EXPECT_EQ(captured_stdout_of([&] { context.apply_settings(); }),
              "brisandle: applied in game: aspect original, hud off/center, rumble 150%, fullscreen on\n");
    EXPECT_EQ(window_.calls, (std::vector<std::string>{"rumble 1.000", "volume 0.300", "soft clip on", "scale 8"}));

    // Without a windowed run nothing is bound, and nothing is called.
    host_controls() = HostControls{};
    captured_stdout_of([&] { context.apply_settings(); });
}

// ---- frames ----

TEST_F(RunTime, FramesAreSharpenedAndTheCountsSaidAtTheStop) {
    const RegisterPort wide(kWidening);
    adjust({"--no-launcher"});
    core().on_start(system_);
    orvik::render::Frame f = frame();
    core().on_frame(f);
    EXPECT_EQ(f.lists[0][0].tsp & (3u << 13), 0u);
    // 4:3 over 16:9 is 0.75, so an element pinned to the left edge has its x scaled from 0: 20
    // becomes 15.
    EXPECT_FLOAT_EQ(f.vertices[4].x, 20 * 0.75f);  // the HUD pinned left on 16:9
    // A new frame, because on_frame changes the one it is given; passing the same one again would
    // correct the corrected positions.
    f = frame();
    core().on_frame(f);
    // The counts add up over the run: two frames with two HUD sprites each give 4, and with one
    // textured quad each give 2.
    EXPECT_EQ(captured_stdout_of([&] { core().on_stop(system_, "frame limit"); }),
              "brisandle: widescreen HUD: 4 primitives corrected\n"
              "brisandle: sharp 2D: 2 one-texel-per-pixel quads point sampled\n");
}

TEST_F(RunTime, SwitchesTurnTheFrameWorkOff) {
    struct Case {
        const char* name;
        const char* env;    // set to the empty value
        const char* setting;
        bool sharpened;
        f32 hud_x;  // where the HUD's first vertex lands
    };
    const Case cases[] = {
        {"everything on", nullptr, "", true, 15},
        {"no sharpening by the environment", "BRISANDLE_NO_SHARP_2D", "", false, 15},
        {"no sharpening by the setting", nullptr, "sharp_2d = off\n", false, 15},
        {"no HUD fix", "BRISANDLE_NO_HUD_FIX", "", true, 20},
        {"the HUD in the middle", nullptr, "hud_layout = center\n", true, 320 + (20 - 320) * 0.75f},
        {"a 4:3 picture", nullptr, "aspect = original\n", true, 20},
    };
    const RegisterPort wide(kWidening);
    for (const Case& c : cases) {
        // The rows share one process, so a variable set by an earlier row would still be in force.
        for (const char* name : {"BRISANDLE_NO_SHARP_2D", "BRISANDLE_NO_HUD_FIX"}) unsetenv(name);
        if (c.env != nullptr) setenv(c.env, "", 1);
        write_text(data("wide") + "/settings.ini", c.setting);
        adjust({"--no-launcher"});
        core().on_start(system_);
        orvik::render::Frame f = frame();
        core().on_frame(f);
        EXPECT_EQ((f.lists[0][0].tsp & (3u << 13)) == 0, c.sharpened) << c.name;
        EXPECT_FLOAT_EQ(f.vertices[4].x, c.hud_x) << c.name;
    }
    // A port without the HUD rule never corrects.
    const RegisterPort plain(kPlain);
    adjust({"--no-launcher"});
    core().on_start(system_);
    orvik::render::Frame f = frame();
    core().on_frame(f);
    EXPECT_EQ(f.vertices[4].x, 20);
}

TEST_F(RunTime, TheEditorGetsSnapshotsOfA4By3PictureWithoutMovingIt) {
    const RegisterPort wide(kWidening);
    write_text(data("wide") + "/settings.ini", "aspect = original\n");
    // A rule that covers none of the frame's pieces: it shows up in user_count without altering an
    // outline.
    write_text(data("wide") + "/hud_overrides.ini", "rect=0,0,1,1 anchor=left\n");
    adjust({"--no-launcher"});
    core().on_start(system_);
    const frontend::OverlayContext context = overlay_context();
    hud::Snapshot snap;
    EXPECT_FALSE(context.take_snapshot(snap));
    orvik::render::Frame f = frame();
    core().on_frame(f);
    EXPECT_FALSE(context.take_snapshot(snap)) << "published without the editor";

    context.set_editor_visible(true);
    f = frame();
    core().on_frame(f);
    EXPECT_EQ(f.vertices[4].x, 20);
    ASSERT_TRUE(context.take_snapshot(snap));
    // The serial counts published snapshots, not frames: the frame drawn while the editor was
    // hidden took no number.
    EXPECT_EQ(snap.serial, 1u);
    EXPECT_EQ(snap.aspect, 4.0f / 3.0f);
    EXPECT_EQ(snap.port_count, 0u);
    EXPECT_EQ(snap.user_count, 1u);
    EXPECT_EQ(snap.path, data("wide") + "/hud_overrides.ini");
    EXPECT_FALSE(snap.unsaved);
    EXPECT_TRUE(snap.edges);
    ASSERT_EQ(snap.hud.size(), 2u);
    EXPECT_EQ(snap.hud[0].src_x0, 20);

    f = frame();
    core().on_frame(f);
    hud::Snapshot again;
    ASSERT_TRUE(context.take_snapshot(again));
    EXPECT_EQ(again.serial, 2u);
    ASSERT_TRUE(context.take_snapshot(again));  // the latest, as often as asked
    EXPECT_EQ(again.serial, 2u);

    context.set_editor_visible(false);
    f = frame();
    core().on_frame(f);
    // Hiding the editor stops new snapshots but does not withdraw the last one, so the serial
    // stays at 2.
    ASSERT_TRUE(context.take_snapshot(again));
    EXPECT_EQ(again.serial, 2u);
    // Nothing was corrected: no line at the stop for the HUD.
    EXPECT_EQ(captured_stdout_of([&] { core().on_stop(system_, ""); }).find("widescreen HUD"), std::string::npos);
}

TEST_F(RunTime, WithoutAnOverlayTheOverlayOperationsDecline) {
    adjust({"--no-launcher"});
    EXPECT_FALSE(core().wants_overlay());
    setenv("BRISANDLE_NO_OVERLAY", "1", 1);
    EXPECT_FALSE(core().wants_overlay());
    const int event = 0;
    EXPECT_FALSE(core().on_event(&event));
    EXPECT_FALSE(core().overlay_open());
    // Starts as true so that the false below shows the call wrote it.
    bool fresh = true;
    EXPECT_EQ(core().overlay_image(640, 480, fresh), nullptr);
    EXPECT_FALSE(fresh);
    core().on_paused_tick();
    u32 pixels[4] = {1, 2, 3, 4};
    core().draw_overlay(pixels, 2, 2, 4, 4);
    EXPECT_EQ(pixels[3], 4u);

    const frontend::OverlayContext context = overlay_context();
    EXPECT_FALSE(core().guest_paused());
    // The overlay's pause and guest_paused() share one state, which works even with no overlay
    // running.
    context.set_paused(true);
    EXPECT_TRUE(core().guest_paused());
    context.set_paused(false);
    EXPECT_FALSE(core().guest_paused());
    EXPECT_EQ(context.settings, settings());
    EXPECT_EQ(context.version, version_line());
    EXPECT_EQ(context.exe_dir, bin());
}

// ---- the save at the stop ----

TEST_F(RunTime, TheSettingsAreSavedAtTheStopWhenAskedOrChangedInGame) {
    const std::string file = data("brisandle") + "/settings.ini";
    // One run: the command line, maybe an apply in game, the stop.
    const auto run = [&](const Args& more, bool apply_in_game) {
        // Removed before each run, so that a file found afterwards was written by this one.
        fs::remove(file);
        Args given = {"--no-launcher"};
        given.insert(given.end(), more.begin(), more.end());
        // The rewritten list is also offered to parse_arg, as the driver does; that is where
        // --save-settings takes effect.
        parse(adjust(given));
        core().on_start(system_);
        if (apply_in_game) captured_stdout_of([] { overlay_context().apply_settings(); });
        core().on_stop(system_, "");
        return fs::exists(file) ? orvik::test::read_text(file) : std::string("(not saved)");
    };
    EXPECT_EQ(run({"--set", "rumble=20"}, false), "(not saved)") << "a --set alone is for this run";
    EXPECT_EQ(run({"--fit", "stretch"}, false), "(not saved)");
    EXPECT_EQ(run({}, false), "(not saved)");
    EXPECT_NE(run({"--set", "rumble=20"}, true).find("\nrumble = 20\n"), std::string::npos)
        << "applied in game: saved, the --set with it";

    // A change in game after the start (the menus' set) is saved too.
    fs::remove(file);
    adjust({"--no-launcher"});
    core().on_start(system_);
    // Setting a value after the start marks the settings as changed, so the stop saves them
    // without an apply.
    settings()->set("volume", "40");
    core().on_stop(system_, "");
    EXPECT_NE(orvik::test::read_text(file).find("\nvolume = 40\n"), std::string::npos);

    // And anything with --save-settings (last: the switch stays for the process).
    EXPECT_NE(run({"--set", "rumble=30", "--save-settings"}, false).find("\nrumble = 30\n"), std::string::npos);
}

TEST_F(RunTime, ASaveThatFailsAtTheStopIsSaid) {
    // A plain file where the settings folder would have to be, so the save can't succeed.
    write_text(path("file"), "a file, not a folder");
    adjust({"--no-launcher", "--settings", path("file/settings.ini"), "--save-settings"});
    parse({"prog", "--save-settings"});
    ::testing::internal::CaptureStderr();
    core().on_stop(system_, "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("brisandle: the settings were not saved: ", 0), 0u) << err;
    EXPECT_NE(err.find(path("file/settings.ini")), std::string::npos) << err;

    // One that could not be read at the start is not replaced.
    fs::create_directories(path("folder/settings.ini"));
    ::testing::internal::CaptureStderr();
    // The capture already runs here, so anything said about the failed read comes first; the
    // message of the stop is therefore searched for, not expected at the start.
    adjust({"--no-launcher", "--settings", path("folder/settings.ini")});
    settings()->set("volume", "1");
    core().on_stop(system_, "");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("brisandle: the settings were not saved: " + path("folder/settings.ini") + ": not replaced"),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_directory(path("folder/settings.ini")));
}

// ---- registry and version ----

TEST_F(RunTime, TheRegistryAndTheVersionLine) {
    EXPECT_EQ(port(), nullptr);
    EXPECT_EQ(version_line(), "brisandle 0.1.0");
    const RegisterPort plain(kPlain);
    EXPECT_EQ(port(), &kPlain);
    // \xC2\xB7 is the middle dot in UTF-8.
    EXPECT_EQ(version_line(), "brisandle 0.1.0  \xC2\xB7  Plain Title");
    set_port_version("2.5");
    EXPECT_EQ(port_version(), "2.5");
    EXPECT_EQ(version_line(), "brisandle 0.1.0  \xC2\xB7  Plain Title 2.5");
    set_port_version(nullptr);
    EXPECT_EQ(port_version(), "");
    EXPECT_EQ(version_line(), "brisandle 0.1.0  \xC2\xB7  Plain Title");
    // Static because port() hands back the address of this very object, which must outlive its
    // use.
    static constexpr PortInfo kUntitled = {.id = "untitled"};
    const RegisterPort untitled(kUntitled);
    EXPECT_EQ(port(), &kUntitled);
    set_port_version("9");
    // Without a title the port's version is left out too, although it was set to 9.
    EXPECT_EQ(version_line(), "brisandle 0.1.0");

    const unsigned char* data = nullptr;
    // An arbitrary start value: a refused call must leave both outputs as they were.
    size_t size = 77;
    EXPECT_FALSE(port_icon(data, size));
    static const unsigned char kIcon[] = {0x89, 'P', 'N', 'G'};
    // An icon needs both bytes and a length: a length of 0 and, further down, a null pointer each
    // count as no icon.
    set_port_icon(kIcon, 0);
    EXPECT_FALSE(port_icon(data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 77u);
    set_port_icon(nullptr, 4);
    EXPECT_FALSE(port_icon(data, size));
    set_port_icon(kIcon, sizeof kIcon);
    EXPECT_TRUE(port_icon(data, size));
    // The same address comes back, so the bytes are not copied and must stay alive as long as the
    // icon is in use.
    EXPECT_EQ(data, kIcon);
    EXPECT_EQ(size, 4u);
}

}  // namespace
}  // namespace brisandle::test

// The windowed run as a player meets it: the demo title in a window on the
// private X server, typed into with xdotool, its window closed as a window
// manager asks, gamepads plugged in by the probe extension; screenshots and
// captures checked against the reference rasteriser drawing the captured
// display list.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pvr/regs.h"
#include "render/background.h"
#include "render/display_list.h"
#include "render/fog.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::test {
namespace {

using render::vk::test::RendererRig;

const std::string kDemo = ORVIK_WINDOW_DEMO;
const std::string kScene = std::string(ORVIK_DEMO_DIR) + "/demo_scene.toml";

// The options every run here takes: the scene at scale 1, validation on.
std::vector<std::string> window_args(std::vector<std::string> more) {
    std::vector<std::string> args = {"--config", kScene, "--window", "--scale", "1", "--validation"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

std::vector<u32> rgba_of(const Screenshot& s) {
    std::vector<u32> px(size_t{s.width} * s.height);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = u32{s.rgb[i * 3]} | u32{s.rgb[i * 3 + 1]} << 8 | u32{s.rgb[i * 3 + 2]} << 16 | 0xFF000000u;
    }
    return px;
}

bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return orvik::test::run_program(args) == 0;
}

// The X window of the program's window, by its title, once it is there.
std::string find_window() {
    const TempDir dir("find-window");
    for (int i = 0; i < 100; ++i) {
        if (orvik::test::run_program({"xdotool", "search", "--name", "Orvik Demo - Orvik Recomp"}, dir / "id.txt") ==
            0) {
            const std::string id = read_text(dir / "id.txt");
            if (!id.empty()) return id.substr(0, id.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

TEST(WindowRun, ScreenshotsAndCapturesShowTheRenderersFrameAtEveryVblank) {
    const TempDir dir("window-shots");
    const ProgramRun r =
        run_program(dir, kDemo, window_args({"--max-frames", "40", "--screenshot-at", "12,14", "--capture-at", "14"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "vulkan:")) << r.err;
    EXPECT_TRUE(contains(r.out, "window: llvmpipe")) << r.out;
    EXPECT_TRUE(contains(r.out, "drawing at 640x480\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "stop: frame limit")) << r.out;

    // One present a vertical blank: the guest frames of the screenshots lie
    // as far apart as their presents.
    const std::regex shot("wrote screenshot-00([01])\\.ppm: presented frame (\\d+), guest frame (\\d+)\n");
    std::vector<long long> presented;
    std::vector<long long> guest;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), shot), end; it != end; ++it) {
        presented.push_back(std::stoll((*it)[2]));
        guest.push_back(std::stoll((*it)[3]));
    }
    ASSERT_EQ(presented.size(), 2u) << r.out;
    EXPECT_EQ(presented[0], 12);
    EXPECT_EQ(presented[1], 14);
    EXPECT_EQ(guest[1] - guest[0], 2);
    EXPECT_TRUE(contains(r.out, "captured capture-000.{ppm,ta,vram,vram.regs,txt} at guest frame " +
                                    std::to_string(guest[1]) + "\n"))
        << r.out;
    const std::string text = read_text(dir / "capture-000.txt");
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0], "guest frame " + std::to_string(guest[1]) + ", presented frame 14");
    EXPECT_EQ(lines[3].rfind("display: 640x480 ", 0), 0u) << text;
    EXPECT_EQ(lines[4], "source: the renderer");
    const std::vector<u8> ta = read_file(dir / "capture-000.ta");
    EXPECT_EQ(lines[5], "parameter words: " + std::to_string(ta.size() / 4));
    const std::vector<u8> vram = read_file(dir / "capture-000.vram");
    const std::vector<u32> regs = words_of(read_file(dir / "capture-000.vram.regs"));
    ASSERT_EQ(vram.size(), 8u << 20);
    ASSERT_EQ(regs.size(), 2048u);

    Screenshot second;
    Screenshot captured;
    ASSERT_TRUE(read_ppm(dir / "screenshot-001.ppm", second));
    ASSERT_TRUE(read_ppm(dir / "capture-000.ppm", captured));
    ASSERT_EQ(second.width, 640u);
    ASSERT_EQ(second.height, 480u);
    EXPECT_EQ(second.rgb, captured.rgb);

    // The captured display list, drawn by the reference over the captured
    // memory, is the picture the window showed.
    RendererRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(640, 480, error)) << error;
    rig.vram = vram;
    auto reg = [&](u32 address) { return regs[pvr::reg_index(address)]; };
    for (u32 i = 0; i < render::kPaletteSize; ++i) rig.palette_ram[i] = regs[pvr::reg_index(pvr::kPaletteRam) + i];
    rig.palette_format = static_cast<render::PaletteFormat>(reg(pvr::kPalRamCtrl) & 3);
    rig.text_control = reg(pvr::kTextControl);
    render::DisplayList list;
    list.reset();
    const std::vector<u32> words = words_of(ta);
    list.feed_stream(words.data(), words.size());
    ASSERT_TRUE(render::add_background(list.frame, regs.data(), rig.vram.data(), rig.vram.size()));
    render::vk::FrameGeometry g;
    g.alpha_ref = static_cast<f32>(reg(pvr::kPtAlphaRef) & 0xFF) / 255.0f;
    g.shadow = static_cast<f32>(reg(pvr::kFpuShadScale) & 0xFF) / 256.0f;
    g.autosort = (reg(pvr::kFpuParamCfg) & (1u << 21)) != 0 || (reg(pvr::kIspFeedCfg) & 1) == 0;
    render::describe_fog(regs.data(), g.fog);
    render::test::Reference ref(640, 480);
    render::test::RefSwitches switches;
    switches.modvol = rig.renderer.modvol();
    ref.render(list.frame, render::vk::test::reference_geometry(g), rig.reference_textures(), switches);
    const std::vector<u32> shown = rgba_of(second);
    const render::test::Comparison c = render::test::compare(ref, shown.data(), 1);
    EXPECT_GE(c.compared, 640u * 480u * 9 / 10);
    EXPECT_LE(c.differing, c.compared / 1000) << c.differing << " differ, worst " << c.worst << " at " << c.first_x
                                               << "," << c.first_y;
    EXPECT_EQ(render::test::compare(ref, shown.data(), 2).differing, 0u);
}

TEST(WindowRun, PresentedScreenshotsAndNoCaptureAtZero) {
    const TempDir dir("window-presented");
    const ProgramRun r = run_program(dir, kDemo,
                                     window_args({"--max-frames", "24", "--screenshot-at", "3,5", "--capture-at", "0",
                                                  "--screenshot-presented"}),
                                     {"ORVIK_SINGLE_THREAD=1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "vulkan:")) << r.err;
    EXPECT_FALSE(contains(r.err, "could not read the presented image back")) << r.err;
    EXPECT_TRUE(contains(r.out, "wrote screenshot-000.ppm: presented frame 3, ")) << r.out;
    EXPECT_TRUE(contains(r.out, "wrote screenshot-001.ppm: presented frame 5, ")) << r.out;
    EXPECT_FALSE(contains(r.out, "captured")) << r.out;
    // The window's own image: its size, letterboxed to 960 by 720.
    Screenshot s;
    ASSERT_TRUE(read_ppm(dir / "screenshot-001.ppm", s));
    EXPECT_EQ(s.width, 960u);
    EXPECT_EQ(s.height, 720u);
    // The sky's blue at the top, not the letterbox black or nothing.
    const u8* top = s.at(480, 4);
    EXPECT_GT(top[2], 32);
}

// Keys from the X server reach the guest's port A: the demo says where its
// marker went (on its serial port, printed at the end) and draws it there;
// Alt+Return makes the window fullscreen; Escape then ends the run.
TEST(WindowRun, KeysMoveTheDemosMarkerAltReturnGoesFullscreenAndEscapeEnds) {
    const TempDir dir("window-keys");
    // The screenshots at presents 20, 35, 45 and 150 tell how far the run got,
    // however fast the machine runs it today. Keys are held from one to the
    // next: the window reads its keys' state once a frame, so a press and
    // release within one frame would pass unseen.
    RunningProgram p(dir, kDemo, window_args({"--max-frames", "6000", "--screenshot-at", "20,35,45,150"}),
                     {"ORVIK_SWAPCHAIN_TRACE=1"});
    ASSERT_TRUE(p.wait_for_output("window: presenting through", 60));
    const std::string id = find_window();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "20", "20"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-000.ppm", 60));
    ASSERT_TRUE(xdotool({"keydown", "Right"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-001.ppm", 60));
    ASSERT_TRUE(xdotool({"keyup", "Right"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-002.ppm", 60));  // the marker has stopped
    ASSERT_TRUE(xdotool({"keydown", "F12"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-003.ppm", 60));
    ASSERT_TRUE(xdotool({"keyup", "F12"}));
    // Alt+Return: the window goes fullscreen (the whole 1280 x 720 screen
    // here) through the main thread, and the swapchain follows.
    ASSERT_TRUE(xdotool({"key", "alt+Return"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-004.ppm", 60));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    const ProgramRun r = p.wait(60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "stop: the window was closed\n")) << r.out;
    EXPECT_FALSE(contains(r.err, "vulkan:")) << r.err;
    EXPECT_TRUE(contains(r.err, " (window 1280x720)\n")) << r.err;
    // The arrow key drives the d-pad and the stick.
    EXPECT_TRUE(contains(r.out, ": right, triggers 0 0, stick 255 128, marker at ")) << r.out;

    // Where the last state line put the marker, the screenshot shows it.
    const std::regex state(": no buttons, triggers 0 0, stick 128 128, marker at (\\d+) (\\d+)\n");
    u32 x = 0;
    u32 y = 0;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), state), end; it != end; ++it) {
        x = static_cast<u32>(std::stoul((*it)[1]));
        y = static_cast<u32>(std::stoul((*it)[2]));
    }
    EXPECT_GT(x, 320u) << r.out;  // it went right
    EXPECT_EQ(y, 240u);
    Screenshot s;
    ASSERT_TRUE(read_ppm(dir / "screenshot-003.ppm", s));
    ASSERT_EQ(s.width, 640u);
    ASSERT_LT(x, 640u);
    const u8* centre = s.at(x, y);
    // The marker's yellow (0xFFD020).
    EXPECT_EQ(centre[0], 0xFF);
    EXPECT_EQ(centre[1], 0xD0);
    EXPECT_EQ(centre[2], 0x20);
    const u8* start = s.at(320, 240);
    EXPECT_FALSE(start[0] == 0xFF && start[1] == 0xD0 && start[2] == 0x20);
}

TEST(WindowRun, ACloseRequestEndsTheRunWithStatusZero) {
    const TempDir dir("window-close");
    RunningProgram p(dir, kDemo, window_args({"--max-frames", "6000", "--screenshot-at", "5"}));
    ASSERT_TRUE(p.wait_for_output("wrote screenshot-000.ppm", 60));  // something is shown
    const std::string id = find_window();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(orvik::test::run_program({"/usr/bin/python3", ORVIK_TEST_SUPPORT_DIR "/wm_delete.py", id}), 0);
    const ProgramRun r = p.wait(60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "stop: the window was closed\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "window: last shown ")) << r.out;
}

// Gamepads plugged into the running program: the first joins the keyboard
// on port A and drives the demo's pad, its A button starts the vibration
// pack and the rumble reaches it; the others give ports B and C
// controllers, which go again when they are unplugged.
TEST(WindowRun, HotPluggedGamepadsDriveThePortsAndFeelTheRumble) {
    const TempDir dir("window-pads");
    const ProgramRun r = run_program(dir, kDemo, window_args({"--max-frames", "110", "--pad-probe"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "vulkan:")) << r.err;
    const std::vector<std::string> expected = {
        "pad-probe: frame 40: plugged Probe Pad One\n",
        "pad-probe: frame 50: plugged Probe Pad Two and an unnamed pad\n",
        "maple: controller connected on port B\n",
        "maple: controller connected on port C\n",
        "pad-probe: frame 60: A held, stick right\n",
        "pad-probe: rumble ",
        "pad-probe: frame 80: released\n",
        "pad-probe: frame 90: unplugged the unnamed pad\n",
        "maple: controller removed on port C\n",
        "pad-probe: frame 100: unplugged all\n",
        "maple: controller removed on port B\n",
    };
    size_t at = 0;
    for (const std::string& e : expected) {
        const size_t found = r.out.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << e << "\n" << r.out;
        at = found + e.size();
    }
    // The demo's pad (its serial lines come at the end): the pad's A and
    // its stick through the default bindings.
    EXPECT_TRUE(contains(r.out, ": a, triggers 0 0, stick 255 128, marker at ")) << r.out;
    // The vibration pack ran the first pad's motors, and stopped them.
    EXPECT_TRUE(contains(r.out, "pad-probe: rumble 0 0 on Probe Pad One\n")) << r.out;
    const std::regex rumble("pad-probe: rumble (\\d+) \\1 on Probe Pad One\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, rumble)) << r.out;
    EXPECT_GT(std::stoul(m[1]), 0u);
    EXPECT_FALSE(contains(r.out, "on Probe Pad Two")) << r.out;
}

}  // namespace
}  // namespace orvik::test

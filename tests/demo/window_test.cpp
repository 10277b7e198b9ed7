// The demo program run windowed (--window) as a child process on the
// harness's private X server and lavapipe: what it says about its window,
// every display list drawn, the pipeline cache a second run prepares from,
// the target a scale doubles, the reports' places, the window title and
// its close, and a paced run that keeps the guest's clock while sleeping.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/gdrom/disc_fixture.h"
#include "tests/support/gpu_env.h"
#include "tests/support/gpu_test.h"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

const std::string kScene = std::string(ORVIK_DEMO_DIR) + "/demo_scene.toml";

std::string test_dir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("window_") + info->name();
}

// The number after `key` on the line that starts with `line`; -1 when absent.
double number_after(const std::string& out, const std::string& line, const std::string& key) {
    const size_t at = out.find("\n" + line);
    if (at == std::string::npos) return -1;
    const size_t end = out.find('\n', at + 1);
    const size_t k = out.find(key, at + 1);
    if (k == std::string::npos || k > end) return -1;
    return std::strtod(out.c_str() + k + key.size(), nullptr);
}

std::vector<std::string> windowed(std::vector<std::string> more, u32 frames = 60) {
    std::vector<std::string> a = {"--config", kScene, "--window", "--max-frames", std::to_string(frames),
                                  "--scale",  "1",    "--no-audio"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// What every child here runs with: the harness's environment for GPU
// children, and Mesa's shader cache (which the harness turns off for its own
// process) in one folder for all of them, so that after the first run
// lavapipe does not compile its shaders while a frame waits for it.
std::vector<std::string> child_env(std::vector<std::string> more = {}) {
    std::vector<std::string> env = gpu_child_env();
    env.push_back("MESA_SHADER_CACHE_DISABLE=false");
    env.push_back("MESA_SHADER_CACHE_DIR=" + std::string(std::getenv("ORVIK_BINARY_DIR")) + "/tmp/window-shaders");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

ProgramRun run_demo(const TempDir& dir, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return run_program(dir, ORVIK_DEMO_PROGRAM, args, child_env(std::move(env)));
}

TEST(DemoWindow, SixtyFramesDrawEveryDisplayListAndASecondRunPreparesFromTheCache) {
    TempDir dir(test_dir());
    // Shaders compiled once (into the shared cache), no pipeline cache left.
    ASSERT_EQ(run_demo(dir, windowed({}, 30), {"ORVIK_NO_PIPELINE_CACHE=1"}).status, 0);
    const ProgramRun first = run_demo(dir, windowed({}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_search(first.out, std::regex("\nwindow: llvmpipe [^\n]*, drawing at 640x480\n")))
        << first.out;
    EXPECT_NE(first.out.find("\nwindow: presenting through Vulkan swapchain\n"), std::string::npos);
    EXPECT_NE(first.out.find("\nF1 (or a pad's select button) opens the controller bindings\n"), std::string::npos);
    EXPECT_NE(first.out.find("\nstop: frame limit\n"), std::string::npos);
    // Every display list the guest started went through the renderer.
    std::smatch drawn;
    std::smatch renders;
    ASSERT_TRUE(std::regex_search(first.out, drawn, std::regex("\nwindow: ([0-9]+) frames drawn"))) << first.out;
    ASSERT_TRUE(std::regex_search(first.out, renders, std::regex("\nPVR: [^\n]* ([0-9]+) renders"))) << first.out;
    EXPECT_GT(std::stoi(drawn[1]), 40);
    EXPECT_EQ(drawn[1], renders[1]);
    EXPECT_EQ(first.out.find("pipelines: "), std::string::npos);  // no cache file yet
    EXPECT_NE(first.out.find("\npacing: 59 frames, mean "), std::string::npos) << first.out;
    EXPECT_EQ(first.err, "");

    // The cache lies beside the default bindings file, in the player's data folder.
    const fs::path cache = fs::path(dir.path()) / "home/.local/share/orvik-recomp/orvik-recomp/pipeline_cache.bin";
    EXPECT_TRUE(fs::exists(cache)) << cache;
    const ProgramRun second = run_demo(dir, windowed({}));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(std::regex_search(second.out, std::regex("\npipelines: [1-9][0-9]* prepared in [0-9.]+ ms\n")))
        << second.out;

    // Set to nothing still turns the cache off.
    const ProgramRun off = run_demo(dir, windowed({}), {"ORVIK_NO_PIPELINE_CACHE="});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out.find("pipelines: "), std::string::npos);
}

TEST(DemoWindow, ScaleTwoDoublesTheTargetAndInterpolateAutoReadsTheDisplay) {
    TempDir dir(test_dir());
    const ProgramRun r = run_demo(dir,
                                     {"--config", kScene, "--window", "--max-frames", "10", "--scale", "2",
                                      "--no-audio", "--interpolate-auto", "--rumble", "40"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nwindow: [^\n]*, drawing at 1280x960\n"))) << r.out;
    // Xvfb gives no refresh rate.
    EXPECT_NE(r.out.find("interpolation: display 0 Hz, off (60 Hz or unknown)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("interpolation: 0 blended"), std::string::npos);
    EXPECT_NE(r.out.find("\nrumble: 40%\n"), std::string::npos);
}

// A texture pack and a dump folder are set up after the window: each says
// what it did, and one that fails is reported while the run goes on.
TEST(DemoWindow, TexturePackAndDumpFolderAreReportedAndAFailureIsNotFatal) {
    TempDir dir(test_dir());
    fs::create_directories(dir / "pack");
    const ProgramRun r =
        run_demo(dir, windowed({"--texture-pack", dir / "pack", "--dump-textures", dir / "dumps"}, 20));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntexture pack: " + dir.path() +
                                                    "/pack, 0 textures \\(indexed in [0-9.]+ ms\\)\n")))
        << r.out;
    EXPECT_NE(r.out.find("\ntexture dump: writing new textures to " + (dir / "dumps") + "\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntextures: [1-9][0-9]* hashed \\([0-9.]+ ms\\), 0 replaced from "
                                                    "the pack \\(0 failed to load, [0-9.]+ ms loading\\), [1-9][0-9]* "
                                                    "dumped \\([0-9.]+ ms writing\\)\n")))
        << r.out;
    EXPECT_FALSE(fs::is_empty(dir / "dumps"));

    const ProgramRun missing =
        run_demo(dir, windowed({"--texture-pack", dir / "no-such-pack"}, 10));
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.err.rfind("texture pack: ", 0), 0u) << missing.err;
    EXPECT_NE(missing.out.find("\nstop: frame limit\n"), std::string::npos);
}

// The windowed run's hooks go after those already there: the --press
// script (on the vertical blank) still drives the pad and the display-list
// capture still writes, and the guest runs store for store as headless
// (with the same devices: a memory card in both).
TEST(DemoWindow, HooksChainAndTheGuestRunsAsHeadless) {
    TempDir dir(test_dir());
    const auto run = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> a = {"--config", kScene, "--max-frames", "60", "--no-audio",
                                      "--press", "right@20,a@30", "--write-hash", dir / (name + ".hash"),
                                      "--mask-segment", "--dump-ta", dir / (name + ".ta"), "--dump-ta-at-frame", "25",
                                      // The port framework gives a windowed run a card of its own otherwise.
                                      "--vmu", dir / (name + ".card")};
        a.insert(a.end(), more.begin(), more.end());
        return run_demo(dir, a);
    };
    const ProgramRun headless = run("headless", {});
    const ProgramRun windowed = run("windowed", {"--window", "--scale", "1"});
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_NE(windowed.out.find("\nwindow: presenting through"), std::string::npos);
    const std::string hashes = read_text(dir / "headless.hash");
    EXPECT_GT(lines_of(hashes).size(), 50u);
    EXPECT_EQ(read_text(dir / "windowed.hash"), hashes);
    const std::string serial = "serial output (";
    EXPECT_EQ(windowed.out.substr(windowed.out.rfind(serial)), headless.out.substr(headless.out.rfind(serial)));
    EXPECT_TRUE(std::regex_search(windowed.out, std::regex("\npad: frame [0-9]+: right,"))) << windowed.out;
    EXPECT_NE(windowed.out.find("\nwrote " + (dir / "windowed.ta") + ": render "), std::string::npos);
    EXPECT_EQ(read_file(dir / "windowed.ta"), read_file(dir / "headless.ta"));
    EXPECT_FALSE(read_file(dir / "windowed.ta").empty());
}

// The window report follows the write log's line and comes before the
// video-memory dump and the rest; the host profile has the renderer's row.
TEST(DemoWindow, ReportsTakeTheirPlacesAndTheRendererIsProfiled) {
    TempDir dir(test_dir());
    for (const char* single : {"0", "1"}) {
        SCOPED_TRACE(single);
        const ProgramRun r = run_demo(dir,
            windowed({"--write-log", "writes.txt", "--dump-vram", "vram.bin", "--sync-display"}, 20),
            {"ORVIK_PROFILE=1", std::string("ORVIK_SINGLE_THREAD=") + single, "ORVIK_SYNC_MARGIN_MS=2.5"});
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t log = r.out.find("\nwrote writes.txt\n");
        const size_t window = r.out.find("\nwindow: ", r.out.find("window: presenting through"));
        const size_t sync = r.out.find("\ndisplay sync: ");
        const size_t textures = r.out.find("\ntextures: ");
        const size_t histogram = r.out.find("\nARM7 pc histogram");
        ASSERT_NE(log, std::string::npos) << r.out;
        ASSERT_NE(window, std::string::npos);
        EXPECT_LT(log, window);
        EXPECT_LT(window, sync);
        EXPECT_LT(sync, textures);
        EXPECT_LT(textures, histogram);
        EXPECT_TRUE(fs::exists(dir / "vram.bin"));
        EXPECT_NE(r.out.find(" at the guest's\n"), std::string::npos);
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n +[0-9.]+%  +[0-9.]+ s  +[1-9][0-9]* calls  pvr render "
                                                        "\\(TA list -> GPU\\)\n")))
            << r.out;
    }
}

TEST(DemoWindow, TheTitleNamesTheGameAndClosingTheWindowEndsTheRun) {
    TempDir dir(test_dir());
    RunningProgram p(dir, ORVIK_DEMO_PROGRAM,
                     {"--config", kScene, "--window", "--scale", "1", "--no-audio", "--max-frames", "100000"},
                     child_env());
    ASSERT_TRUE(p.wait_for_output("window: presenting through", 60));
    const std::string ids = dir / "ids.txt";
    ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--name", "^Orvik Demo - Orvik Recomp$"}, ids, "", 20), 0);
    const std::string id = read_text(ids).substr(0, read_text(ids).find('\n'));
    ASSERT_FALSE(id.empty());
    const std::string script = std::string(std::getenv("ORVIK_SOURCE_DIR")) + "/tests/support/wm_delete.py";
    ASSERT_EQ(run_program({"/usr/bin/python3", script, id}), 0);
    const ProgramRun r = p.wait(60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nstop: the window was closed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwindow: "), std::string::npos);
}

// The one test here that measures time: pacing is its behaviour. Bounds are
// wide and the best of three tries counts.
struct Try {
    double frames = 0;
    double mean_ms = 0;
    double p50_ms = 0;
    double guest_frame_ms = 0;
    double wall_s = 0;
    double cpu_s = 0;  // of the process's own threads (below)
    double sleeps = 0;
    std::string why;   // empty when the try met every bound
};

// The sanitizer build's guest alone takes most of a core (the demo runs at
// about 1.5x real time there headless, slower beside other suites), so it
// cannot be held to the guest's clock: there the paced run is only run (its
// code checked by the sanitizers) and its times are not held to the bounds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif
#else
constexpr bool kTimed = true;
#endif

// CPU seconds per thread of a running process, from /proc.
std::map<int, std::pair<std::string, double>> thread_times(int pid) {
    std::map<int, std::pair<std::string, double>> out;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const fs::directory_entry& t : fs::directory_iterator(tasks, ec)) {
        const std::string stat = read_text((t.path() / "stat").string());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < stat.size()) {
            const size_t sp = stat.find(' ', at);
            fields.push_back(stat.substr(at, sp - at));
            if (sp == std::string::npos) break;
            at = sp + 1;
        }
        if (fields.size() < 13) continue;
        const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
        out[std::stoi(t.path().filename().string())] = {name, ticks / static_cast<double>(sysconf(_SC_CLK_TCK))};
    }
    return out;
}

Try paced_try(const TempDir& dir) {
    Try t;
    const auto start = std::chrono::steady_clock::now();
    // Presenting through lavapipe costs more than a frame's time on the
    // harness's two rasteriser threads; pacing is what is measured here, so
    // this run gets the threads a real GPU's speed stands for.
    RunningProgram p(dir, ORVIK_DEMO_PROGRAM, windowed({}, 300), child_env({"LP_NUM_THREADS=8"}));
    // Each thread's last reading before the process ends.
    std::map<int, std::pair<std::string, double>> last;
    while (true) {
        const std::map<int, std::pair<std::string, double>> now = thread_times(p.pid());
        const std::string state = read_text("/proc/" + std::to_string(p.pid()) + "/stat");
        if (now.empty() || state.find(") Z") != std::string::npos) break;
        for (const auto& [tid, v] : now) last[tid] = v;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProgramRun r = p.wait(120);
    t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.status != 0) {
        t.why = "status " + std::to_string(r.status) + ": " + r.err;
        return t;
    }
    // The software GPU's rasteriser threads draw every frame on the CPU
    // (lavapipe stands in for a GPU here): they are not the run's own time.
    for (const auto& [tid, v] : last) {
        if (v.first.rfind("llvmpipe", 0) != 0) t.cpu_s += v.second;
    }
    t.frames = number_after(r.out, "pacing: ", "pacing: ");
    t.mean_ms = number_after(r.out, "pacing: ", "mean ");
    t.p50_ms = number_after(r.out, "pacing: ", "p50 ");
    t.sleeps = number_after(r.out, "pacing: ", "ms (");
    const double cycles = number_after(r.out, "guest: ", "(");
    const double frames = number_after(r.out, "guest: ", "cycles), ");
    t.guest_frame_ms = frames > 0 ? cycles / frames / 200000.0 : 0;
    const double g = t.guest_frame_ms;
    const double total = t.frames * t.mean_ms;
    char why[400];
    if (t.frames < 290 || g <= 0) {
        std::snprintf(why, sizeof why, "no pacing line with 299 frames:\n%s", r.out.c_str());
    } else if (!kTimed) {
        why[0] = '\0';
    } else if (total < (t.frames - 1) * g - g) {
        std::snprintf(why, sizeof why, "paced %.1f ms for %.0f frames of %.3f ms: too fast", total, t.frames, g);
    } else if (total > 1.15 * t.frames * g) {
        std::snprintf(why, sizeof why, "paced %.1f ms for %.0f frames of %.3f ms: over 1.15x", total, t.frames, g);
    } else if (std::fabs(t.p50_ms - g) > 1.0) {
        std::snprintf(why, sizeof why, "median frame %.2f ms, guest frame %.3f ms", t.p50_ms, g);
    } else if (t.sleeps < 0.5 * t.frames) {
        std::snprintf(why, sizeof why, "%.0f sleeps in %.0f frames", t.sleeps, t.frames);
    } else if (t.cpu_s >= 0.5 * t.wall_s) {
        std::snprintf(why, sizeof why, "%.2f s of CPU in %.2f s: spinning", t.cpu_s, t.wall_s);
    } else {
        why[0] = '\0';
    }
    t.why = why;
    return t;
}

TEST(DemoWindow, PacedRunTakesTheGuestsTimeAndSleeps) {
    TempDir dir(test_dir());
    // A short run first leaves the pipeline cache and fills Mesa's shader
    // cache, so the first paced frame does not wait for lavapipe to compile.
    ASSERT_EQ(run_demo(dir, windowed({}, 30)).status, 0);
    std::string failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Try t = paced_try(dir);
        if (t.why.empty()) {
            std::printf("paced: %.0f frames, mean %.2f ms, p50 %.2f ms, guest frame %.3f ms; %.2f s CPU in %.2f s\n",
                        t.frames, t.mean_ms, t.p50_ms, t.guest_frame_ms, t.cpu_s, t.wall_s);
            return;
        }
        failures += "try " + std::to_string(attempt + 1) + ": " + t.why + "\n";
    }
    FAIL() << failures;
}

}  // namespace
}  // namespace orvik::test

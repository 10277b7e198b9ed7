// The demo title's speed windowed and unthrottled (--window --unthrottled:
// every display list drawn through Vulkan, no pacing) beside the same run
// headless, each the demo program as a child process on the tests' private
// X server and lavapipe (tests/support/gpu_env.h). The figure is the run's
// own "x real time" (guest seconds per host second, from its report); the
// time of one iteration is the report's host seconds, start-up left out.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gpu_env.h"

namespace {

using namespace orvik;

constexpr int kFrames = 600;

bool environment_ready() {
    static test::GpuEnvironment env;
    static const bool started = [] {
        std::string error;
        if (!env.start(error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return false;
        }
        return true;
    }();
    return started;
}

struct Figures {
    double host_seconds = 0;
    double real_time = 0;
};

bool run_demo(bool windowed, Figures& out, std::string& error) {
    const std::string folder = ORVIK_DEMO_DIR;
    std::vector<std::string> argv = {ORVIK_DEMO_PROGRAM, "--config", folder + "/demo_scene.toml", "--max-frames",
                                     std::to_string(kFrames), "--no-audio"};
    if (windowed) argv.insert(argv.end(), {"--window", "--unthrottled", "--scale", "1"});
    const std::string path = std::string(std::getenv("HOME")) + "/window_bench.txt";
    const int status = test::run_program(argv, path, "", 120);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (status != 0 || !std::regex_search(s, m, std::regex("\nhost: ([0-9.]+) s \\(([0-9.]+)x real time\\)"))) {
        error = "the demo ended with status " + std::to_string(status) + ":\n" + s.substr(0, 400);
        return false;
    }
    out.host_seconds = std::stod(m[1]);
    out.real_time = std::stod(m[2]);
    return true;
}

void demo_run(benchmark::State& state, bool windowed) {
    if (!environment_ready()) {
        state.SkipWithError("no GPU environment");
        return;
    }
    // A first windowed run leaves the pipeline cache in the scratch home.
    Figures warm;
    std::string error;
    if (windowed && !run_demo(true, warm, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double real_time = 0;
    for (auto _ : state) {
        Figures f;
        if (!run_demo(windowed, f, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(f.host_seconds);
        real_time += f.real_time;
    }
    state.counters["x_real_time"] = real_time / static_cast<double>(state.iterations());
    state.counters["frames"] = kFrames;
}

void BM_DemoHeadless(benchmark::State& state) { demo_run(state, false); }
void BM_DemoWindowedUnthrottled(benchmark::State& state) { demo_run(state, true); }

BENCHMARK(BM_DemoHeadless)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoWindowedUnthrottled)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

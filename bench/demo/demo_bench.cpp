// The demo title's speed headless, in two parts: its busy part, from the boot
// to the vertical blank by which it has written "demo: done" (its checks and
// the frames of its scene, and the rest of its sound's piece), and its quiet end, the frames after that, which
// it spends waiting for interrupts in a three-instruction loop. Interpreted throughout, as --interpret runs it,
// and translated, on the console the demo's tests build. Guest time is the
// console's 200 MHz clock; "x real time" is guest seconds per host second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/demo/console.h"

namespace orvik::test {
namespace {

constexpr u64 kQuietFrames = 600;
constexpr double kCyclesPerSecond = 200e6;

struct Parts {
    double busy_seconds = 0;
    double quiet_seconds = 0;
    u64 busy_cycles = 0;
    u64 quiet_cycles = 0;
    u64 busy_frames = 0;
};

// One boot of the demo to kQuietFrames frames past its end.
Parts run_demo(bool interpreted) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    c.frames_after_done = kQuietFrames;
    c.frame_budget = 100000;
    using Clock = std::chrono::steady_clock;
    Parts p;
    u64 frames = 0;
    u64 done_frame = 0;
    u64 done_cycles = 0;
    Clock::time_point done_at;
    // The console's own hook counts the frames and stops the run; this one
    // notes the vertical blank by which "demo: done" was written.
    c.each_vblank = [&] {
        frames += 1;
        if (done_frame == 0 && c.serial.text.find("demo: done\n") != std::string::npos) {
            done_frame = frames;
            done_cycles = c.sys.ctx.cycles;
            done_at = Clock::now();
        }
    };
    const Clock::time_point start = Clock::now();
    const u64 start_cycles = c.sys.ctx.cycles;
    const bool quiet = c.until_quiet([&] {
        if (interpreted) {
            c.run_interpreted();
        } else {
            c.run_translated();
        }
    });
    const Clock::time_point end = Clock::now();
    if (!quiet || done_frame == 0) throw std::runtime_error("the demo did not reach its end:\n" + c.serial.text);
    p.busy_seconds = std::chrono::duration<double>(done_at - start).count();
    p.quiet_seconds = std::chrono::duration<double>(end - done_at).count();
    p.busy_cycles = done_cycles - start_cycles;
    p.quiet_cycles = c.sys.ctx.cycles - done_cycles;
    p.busy_frames = done_frame;
    return p;
}

void measure(benchmark::State& state, bool interpreted) {
    Parts sum;
    for (auto _ : state) {
        const Parts p = run_demo(interpreted);
        state.SetIterationTime(p.busy_seconds + p.quiet_seconds);
        sum.busy_seconds += p.busy_seconds;
        sum.quiet_seconds += p.quiet_seconds;
        sum.busy_cycles += p.busy_cycles;
        sum.quiet_cycles += p.quiet_cycles;
        sum.busy_frames = p.busy_frames;
    }
    const double n = static_cast<double>(state.iterations());
    const auto real_time = [](double cycles, double seconds) { return cycles / kCyclesPerSecond / seconds; };
    state.counters["busy_frames"] = static_cast<double>(sum.busy_frames);
    state.counters["busy_ms"] = sum.busy_seconds / n * 1e3;
    state.counters["busy_x_real"] = real_time(static_cast<double>(sum.busy_cycles), sum.busy_seconds);
    state.counters["quiet_ms"] = sum.quiet_seconds / n * 1e3;
    state.counters["quiet_x_real"] = real_time(static_cast<double>(sum.quiet_cycles), sum.quiet_seconds);
    state.counters["whole_x_real"] = real_time(static_cast<double>(sum.busy_cycles + sum.quiet_cycles),
                                                sum.busy_seconds + sum.quiet_seconds);
}

void BM_DemoInterpreted(benchmark::State& state) { measure(state, true); }
BENCHMARK(BM_DemoInterpreted)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_DemoTranslated(benchmark::State& state) { measure(state, false); }
BENCHMARK(BM_DemoTranslated)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace orvik::test

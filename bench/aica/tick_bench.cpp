// Whole sample ticks of the sound chip, one second of output (44100 ticks)
// per iteration: the ARM7's 512-cycle slice, the timers, the voices, the
// effect DSP and the output stage, as the scheduler runs them. Scenes in
// tick_scene.h. Counters: us_per_sample, and x_realtime (seconds of audio
// per second of work). The effect program alone runs on a mixer of its own.
//
// Reference in the same run: a plain loop doing the least the worst scene
// must do per sample (64 voices interpolated with three gains and a loop,
// 128 multiply-accumulate steps on a ring), which tells a slow machine from
// a slow chip. tick_count (same scenes) gives the repeatable figure:
// instructions per sample under callgrind (tools/aica-callgrind).
//
// Figures on the shared development machine (least of 10 repetitions,
// microseconds per sample; instructions per sample), with the reference
// loop at 0.47 to 0.52 in the same runs:
//   worst, 16-bit PCM   1.98 to 2.13   29536
//   worst, ADPCM        3.64 to 3.79   41838
//   typical             1.16 to 1.29   20155
//   128-step DSP alone  0.45 to 0.47    9722
// and after the ADPCM work (least of 20 to 30 runs, the code before it
// alternating with it in the same sessions at 3.56 to 3.60 for ADPCM, 1.96
// for PCM, 1.15 to 1.21 typical, 0.45 for the DSP; reference loop 0.48 to
// 0.54):
//   worst, 16-bit PCM   1.53           25518
//   worst, ADPCM        2.15 to 2.18   32989
//   typical             1.20 to 1.25   19490
//   128-step DSP alone  0.46            9722
// ADPCM went from 41838 through 37734 (a step's nibbles out of one load,
// no branch in the nibble arithmetic) and 36647 (the first nibble of a step
// reused from the last look-ahead) to 35606 with the runs put off until
// every voice has had its sample and decoded eight at a time in SSE2's
// 16-bit lanes (four scalar chains side by side elsewhere): timed, that
// step is worth more than its count, as each nibble waits on the one
// before; 32989 with the rest. Both worst scenes lost the attack's
// division (a multiplier now), the filter coefficients' recomputation at
// every sample (they follow the level's whole part) and the register reads
// of the filter envelope's aim, VOFF and the LFO's noise wave at every
// sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "bench/aica/tick_scene.h"

namespace orvik::aica::bench {
namespace {

void counters(benchmark::State& state) {
    state.counters["us_per_sample"] = benchmark::Counter(kSamplesPerSecond * 1e-6,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void run_scene(benchmark::State& state, Scene scene) {
    Tick t(scene, ORVIK_ARM7_WORKLOAD_ELF, ORVIK_ARM7_IDLE_ELF);
    t.run(kSamplesPerSecond / 10);  // past the first decode and key-on
    for (auto _ : state) {
        t.run(kSamplesPerSecond);
        // The worst scene keeps its voices in their attack and their filter
        // envelopes moving: a fresh key-on every second.
        if (scene != Scene::Typical) t.rekey();
    }
    if (!t.healthy()) state.SkipWithError("the scene stopped playing");
    state.counters["arm_instr_per_sample"] =
        static_cast<double>(t.aica->arm.instructions) / static_cast<double>(t.aica->sample_ticks);
    counters(state);
}

void BM_TickWorstPcm(benchmark::State& state) { run_scene(state, Scene::WorstPcm); }
void BM_TickWorstAdpcm(benchmark::State& state) { run_scene(state, Scene::WorstAdpcm); }
void BM_TickTypical(benchmark::State& state) { run_scene(state, Scene::Typical); }

void BM_Dsp128Steps(benchmark::State& state) {
    DspOnly d;
    u32 start = 0;
    for (auto _ : state) {
        d.run(kSamplesPerSecond, start);
        start += kSamplesPerSecond;
    }
    benchmark::DoNotOptimize(d.regs.data());
    counters(state);
}

// The reference: plain voices and plain steps, no registers behind them.
struct PlainVoice {
    const s16* data = nullptr;
    u32 pos = 0, fp = 0, step = 0, loop_start = 0, loop_end = 0;
    s32 gain_l = 0, gain_r = 0, gain_d = 0;
};

struct PlainStep {
    u8 a, b, t;
    s32 y;
};

void BM_TickReferenceLoop(benchmark::State& state) {
    std::vector<s16> pcm(0x100000);
    std::mt19937 rng(64);
    for (s16& v : pcm) v = static_cast<s16>(rng());
    std::array<PlainVoice, 64> voices;
    for (u32 ch = 0; ch < 64; ++ch) {
        PlainVoice& v = voices[ch];
        v.data = pcm.data() + ch * 0x3000;
        const s32 oct = static_cast<s32>(ch % 4) - 1;
        const u32 f = 0x400 | ((ch * 29) & 0x3FF);
        v.step = oct >= 0 ? f << oct : f >> -oct;
        v.loop_start = 16;
        v.loop_end = 4000 + ch * 37;
        v.gain_l = 20000 + static_cast<s32>(ch);
        v.gain_r = 30000 - static_cast<s32>(ch);
        v.gain_d = 16000;
    }
    std::array<PlainStep, 128> steps;
    for (PlainStep& s : steps) s = {static_cast<u8>(rng() & 127), static_cast<u8>(rng() & 15),
                                    static_cast<u8>(rng() & 127), static_cast<s32>(rng() % 8192) - 4096};
    std::array<s32, 128> temp{};
    std::array<s32, 16> mixs{};
    u32 ct = 0;
    s64 sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kSamplesPerSecond; ++i) {
            s32 l = 0;
            s32 r = 0;
            mixs.fill(0);
            for (u32 ch = 0; ch < 64; ++ch) {
                PlainVoice& v = voices[ch];
                const s32 s0 = v.data[v.pos];
                const s32 s1 = v.data[v.pos + 1 >= v.loop_end ? v.loop_start : v.pos + 1];
                const s32 x =
                    ((((1024 - static_cast<s32>(v.fp)) * s0) >> 10) + ((static_cast<s32>(v.fp) * s1) >> 10)) * 16;
                l += static_cast<s32>((s64{v.gain_l} * x) >> 19);
                r += static_cast<s32>((s64{v.gain_r} * x) >> 19);
                mixs[ch & 15] += static_cast<s32>((s64{v.gain_d} * x) >> 15);
                v.fp += v.step;
                for (; v.fp >= 1024; v.fp -= 1024) {
                    if (++v.pos >= v.loop_end) v.pos = v.loop_start;
                }
            }
            u32 acc = 0;
            for (const PlainStep& s : steps) {
                const s32 x = temp[(s.a + ct) & 127] + mixs[s.b];
                temp[(s.t + ct) & 127] = static_cast<s32>(acc);
                acc += static_cast<u32>((s64{x} * s.y) >> 12);
            }
            ct = (ct - 1) & 0x7FFF;
            sum += std::clamp(l, -32768, 32767) + std::clamp(r, -32768, 32767) + static_cast<s32>(acc);
        }
    }
    benchmark::DoNotOptimize(sum);
    counters(state);
}

// On a shared machine the least of several repetitions
// (--benchmark_repetitions) is the figure least disturbed by other work.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_TickReferenceLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_TickWorstPcm)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_TickWorstAdpcm)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_TickTypical)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
BENCHMARK(BM_Dsp128Steps)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

}  // namespace
}  // namespace orvik::aica::bench

// blend_frames on a frame of 3000 strips (sprites and short strips in the
// opaque, translucent and punch-through lists, a few inserted and dropped,
// everything moved a little), beside a plain copy of the same frame, which
// every blend starts with.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "render/frame.h"
#include "render/interpolate.h"

namespace orvik::render {
namespace {

// A pair of consecutive frames is built once, on the first call to frames(), and the three
// benchmarks then read that same pair: one times the full blend, one the matching alone and one a
// bare copy of the current frame. Their times can be set against each other because the input is
// identical. Nothing may modify the pair, since later benchmarks would see the change.
struct Pair {
    Frame prev, cur;
};

const Pair& frames() {
    static const Pair p = [] {
        Pair out;
        // The fixed seed gives the same scene in every run; adding or reordering draws changes
        // everything generated after them.
        std::mt19937 rng(3000);
        std::uniform_real_distribution<f32> at(0, 600);
        std::uniform_real_distribution<f32> jitter(-3, 3);
        const u32 lists[] = {0, 2, 4};
        const u32 per_list[] = {2000, 700, 300};
        for (u32 l = 0; l < 3; ++l) {
            for (u32 i = 0; i < per_list[l]; ++i) {
                const u32 count = 3 + rng() % 4;
                Polygon poly;
                poly.count = count;
                poly.pcw = 0x80000000u | lists[l] << 24;
                poly.tsp = i;
                poly.tcw = 0x08000000u | (i % 64);
                const f32 x = at(rng), y = at(rng) * 0.8f;
                // Over the three lists this drops 32 strips and inserts 35, and no index meets
                // both conditions, so prev holds 2965 strips and cur 2968.
                const bool dropped = i % 97 == 13;   // only in the previous frame
                const bool inserted = i % 89 == 7;   // only in the current frame
                for (Frame* f : {&out.prev, &out.cur}) {
                    const bool moved = f == &out.cur;
                    if ((moved && dropped) || (!moved && inserted)) continue;
                    // Set separately for each frame: once a strip is skipped in one of them, the
                    // two vertex arrays no longer line up.
                    poly.first = static_cast<u32>(f->vertices.size());
                    f->lists[lists[l]].push_back(poly);
                    for (u32 v = 0; v < count; ++v) {
                        Vertex vx;
                        // Vertices zigzag over two columns 16 apart, so six make three rows. Only
                        // the current frame draws jitter, up to 3 units per axis.
                        vx.x = x + static_cast<f32>(v % 2) * 16 + (moved ? jitter(rng) : 0);
                        vx.y = y + static_cast<f32>(v / 2) * 16 + (moved ? jitter(rng) : 0);
                        vx.z = 0.5f;
                        vx.base = 0xFF808080u;
                        f->vertices.push_back(vx);
                    }
                }
            }
        }
        return out;
    }();
    return p;
}

void BM_BlendFrames3000Strips(benchmark::State& state) {
    const Pair& f = frames();
    // Kept outside the loop so that iterations after the first can reuse storage already grown.
    std::vector<StripPair> pairs;
    Frame out;
    BlendStats stats;
    for (auto _ : state) {
        const bool ok = blend_frames(f.prev, f.cur, BlendOptions{}, pairs, out, stats);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.vertices.data());
    }
    // The counters describe the last iteration only.
    state.counters["strips"] = static_cast<double>(stats.cur_strips);
    state.counters["pairs"] = static_cast<double>(stats.pairs);
    state.counters["blended"] = static_cast<double>(stats.blended);
}
BENCHMARK(BM_BlendFrames3000Strips)->Unit(benchmark::kMicrosecond);

// The matching alone, the first part of every blend.
void BM_MatchFrames3000Strips(benchmark::State& state) {
    const Pair& f = frames();
    std::vector<StripPair> pairs;
    for (auto _ : state) {
        const BlendStats s = match_frames(f.prev, f.cur, 8, pairs);
        benchmark::DoNotOptimize(s.pairs);
    }
}
BENCHMARK(BM_MatchFrames3000Strips)->Unit(benchmark::kMicrosecond);

void BM_CopyFrame3000Strips(benchmark::State& state) {
    const Pair& f = frames();
    Frame out;
    for (auto _ : state) {
        // Assigns into the same frame each time, as the blend does with its output, instead of
        // constructing a new one.
        out = f.cur;
        benchmark::DoNotOptimize(out.vertices.data());
    }
    state.counters["strips"] = static_cast<double>(f.cur.polygon_count());
}
BENCHMARK(BM_CopyFrame3000Strips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvik::render

// The HUD correction on a widened picture runs on every drawn frame: here a
// frame of 2,000 HUD pieces (rows of glyphs, panels and icons over the
// whole screen), measured beside a plain copy of the same frame, which every
// correction pass below includes. The reference pass tries every pair of
// pieces for the grouping, as a plain pairwise loop would.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "port/hud.h"
#include "render/frame.h"

namespace brisandle::hud {
namespace {

using orvik::render::Frame;
using orvik::render::Polygon;
using orvik::render::Vertex;

constexpr int kPieces = 2000;

void add_piece(Frame& f, f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 tcw) {
    Polygon p;
    p.first = static_cast<u32>(f.vertices.size());
    p.count = 4;
    p.pcw = (5u << 29) | (1u << 3);
    p.tcw = tcw;
    for (const f32 y : {y0, y1}) {
        for (const f32 x : {x0, x1}) {
            Vertex v;
            v.x = x;
            v.y = y;
            v.z = z;
            f.vertices.push_back(v);
        }
    }
    f.lists[2].push_back(p);
}

// Glyphs of 8 x 12 in words of 6, rows 16 apart, at four depths (one would
// cover more of the screen than a HUD does): 2,000 HUD pieces.
Frame hud_frame() {
    Frame f;
    int n = 0;
    for (int row = 0; n < kPieces; ++row) {
        const f32 y = static_cast<f32>(8 + (row % 28) * 16);
        for (int col = 0; col < 60 && n < kPieces; ++col, ++n) {
            const f32 x = static_cast<f32>(4 + col * 10 + (col / 6) * 6 + (row / 28) * 3);
            add_piece(f, x, y, x + 8, y + 12, 0.5f + static_cast<f32>(row % 4), 0x28000000u + static_cast<u32>(n % 64));
        }
    }
    return f;
}

const PortInfo::HudRule kRule = {true, 2, 1000, 600, 0, 0.6f};

void BM_FrameCopy(benchmark::State& state) {
    const Frame base = hud_frame();
    for (auto _ : state) {
        Frame f = base;
        benchmark::DoNotOptimize(f.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_FrameCopy);

void BM_CorrectWidened(benchmark::State& state) {
    const Frame base = hud_frame();
    const Overrides none;
    u64 moved = 0;
    for (auto _ : state) {
        Frame f = base;
        Stats stats;
        correct(f, kRule, 16.0f / 9.0f, true, true, none, nullptr, stats);
        moved = stats.count;
        benchmark::DoNotOptimize(f.vertices.data());
        benchmark::ClobberMemory();
    }
    if (moved != kPieces) state.SkipWithError("not every piece was corrected");
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_CorrectWidened);

// With the editor open: every outline recorded too.
void BM_CorrectWithSnapshot(benchmark::State& state) {
    const Frame base = hud_frame();
    const Overrides none;
    for (auto _ : state) {
        Frame f = base;
        Snapshot snapshot;
        Stats stats;
        correct(f, kRule, 16.0f / 9.0f, true, true, none, &snapshot, stats);
        benchmark::DoNotOptimize(snapshot.pieces.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_CorrectWithSnapshot);

// The grouping alone as every pair would try it, on the same pieces' boxes.
void BM_PairwiseGroupingReference(benchmark::State& state) {
    const Frame base = hud_frame();
    struct B {
        f32 x0, x1, y0, y1;
    };
    std::vector<B> boxes;
    for (const Polygon& p : base.lists[2]) {
        const Vertex* v = &base.vertices[p.first];
        boxes.push_back({v[0].x, v[1].x, v[0].y, v[2].y});
    }
    std::vector<u32> parent(boxes.size());
    for (auto _ : state) {
        std::iota(parent.begin(), parent.end(), 0u);
        const auto find = [&](u32 i) {
            while (parent[i] != i) i = parent[i] = parent[parent[i]];
            return i;
        };
        for (size_t j = 0; j < boxes.size(); ++j) {
            for (size_t k = j + 1; k < boxes.size(); ++k) {
                const B& a = boxes[j];
                const B& b = boxes[k];
                const f32 gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
                const bool touch = gap <= 3 && a.y0 <= b.y1 && b.y0 <= a.y1;
                const bool row = gap <= 1.5f * std::max(a.y1 - a.y0, b.y1 - b.y0) && std::fabs(a.y0 - b.y0) <= 4 &&
                                 std::fabs(a.y1 - b.y1) <= 4;
                if (touch || row) parent[std::max(find(static_cast<u32>(j)), find(static_cast<u32>(k)))] =
                                      std::min(find(static_cast<u32>(j)), find(static_cast<u32>(k)));
            }
        }
        benchmark::DoNotOptimize(parent.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_PairwiseGroupingReference);

}  // namespace
}  // namespace brisandle::hud

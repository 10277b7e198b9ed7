// Display-list parsing: one frame's parameter stream into a Frame, as the
// renderer does once per render. Bytes and vertices per second.

#include <benchmark/benchmark.h>

#include "render/display_list.h"
#include "tests/support/ta_stream.h"

namespace orvik::render {
namespace {

using test::TaStream;

// A frame of textured triangle strips of eight vertices in the given layout,
// about 64K vertices.
TaStream frame_of(const TaStream::Polygon& h) {
    TaStream s;
    for (u32 strip = 0; strip < 8192; ++strip) {
        if (strip % 16 == 0) s.polygon(h);
        for (u32 i = 0; i < 8; ++i) {
            const f32 x = static_cast<f32>(strip % 640), y = static_cast<f32>(i * 10);
            s.vertex({.x = x, .y = y, .z = 1.0f / (1 + x), .u = x / 640, .v = y / 480, .base = 0xFF808080,
                      .offset = 0, .intensity = 0.75f},
                     i == 7);
        }
    }
    s.end_of_list(h.list);
    return s;
}

void parse(benchmark::State& state, const TaStream::Polygon& h) {
    const TaStream s = frame_of(h);
    DisplayList dl;
    for (auto _ : state) {
        dl.reset();
        dl.feed_stream(s.words.data(), s.words.size());
        benchmark::DoNotOptimize(dl.frame.vertices.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * dl.frame.vertices.size()));
}

void BM_ParseTexturedPacked(benchmark::State& state) { parse(state, {.textured = true}); }
void BM_ParseTexturedIntensity(benchmark::State& state) {
    parse(state, {.colour = TaStream::Intensity1, .textured = true});
}
void BM_ParseTexturedFloat64(benchmark::State& state) {
    parse(state, {.colour = TaStream::Float, .textured = true, .offset = true});
}

BENCHMARK(BM_ParseTexturedPacked);
BENCHMARK(BM_ParseTexturedIntensity);
BENCHMARK(BM_ParseTexturedFloat64);

}  // namespace
}  // namespace orvik::render

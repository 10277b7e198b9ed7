// Texture decoding, as the texture cache does it for every texture it makes:
// the engine's decoder beside the plain table method (twiddle tables, a
// 16-bit gather, then a per-texel conversion) in the same run. Texels per
// second; the shared machine is noisy, so compare the pair, not the figure.

#include <benchmark/benchmark.h>

#include <vector>

#include "base/types.h"
#include "render/texture.h"
#include "tests/support/texture_reference.h"

namespace orvik::render {
namespace {

std::vector<u8> noise_vram() {
    std::vector<u8> vram(8u << 20);
    u32 s = 0x12345678;
    for (u8& b : vram) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<u8>(s >> 24);
    }
    return vram;
}

const std::vector<u8>& vram() {
    static const std::vector<u8> v = noise_vram();
    return v;
}

// TSP size bits for a side of 8 << n.
constexpr u32 tsp_size(u32 wn, u32 hn) { return (wn << 3) | hn; }

void run(benchmark::State& state, u32 tcw, u32 tsp) {
    TextureInfo info;
    describe_texture(tcw, tsp, 0, info);
    std::vector<u32> palette(1024, 0xFF808080);
    std::vector<u32> out;
    const bool plain = state.range(0) != 0;
    for (auto _ : state) {
        const bool ok = plain ? test::reference_decode(info, vram().data(), vram().size(), palette.data(), out)
                              : decode_texture(info, vram().data(), vram().size(), palette.data(), out);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * info.width * info.height);
    state.SetLabel(std::string(plain ? "plain tables, " : "engine, ") + info.describe());
}

constexpr u32 k565 = 1u << 27;
constexpr u32 kYuv = 3u << 27;
constexpr u32 kVq = 1u << 30;
constexpr u32 kLinear = 1u << 26;
constexpr u32 kAt = 0x100000 / 8;  // 1 MiB into video memory

void BM_Twiddled16(benchmark::State& state) { run(state, k565 | kAt, tsp_size(6, 6)); }
void BM_Vq16(benchmark::State& state) { run(state, kVq | k565 | kAt, tsp_size(6, 6)); }
void BM_Yuv422(benchmark::State& state) { run(state, kYuv | kLinear | kAt, tsp_size(6, 6)); }
void BM_Twiddled16Small(benchmark::State& state) { run(state, k565 | kAt, tsp_size(3, 3)); }
void BM_Linear16(benchmark::State& state) { run(state, k565 | kLinear | kAt, tsp_size(6, 6)); }

// Arg 0: the engine's decoder; 1: the plain table method.
BENCHMARK(BM_Twiddled16)->Arg(0)->Arg(1);
BENCHMARK(BM_Vq16)->Arg(0)->Arg(1);
BENCHMARK(BM_Yuv422)->Arg(0)->Arg(1);
BENCHMARK(BM_Twiddled16Small)->Arg(0)->Arg(1);
BENCHMARK(BM_Linear16)->Arg(0)->Arg(1);

}  // namespace
}  // namespace orvik::render

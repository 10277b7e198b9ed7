// XXH64 as the texture hash uses it, beside libxxhash's in the same run
// (bytes per second; compare the pair, the shared machine is noisy), and
// the whole texture hash of a 256 x 256 16-bit texture (the record built
// from video memory, then hashed).

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <random>
#include <vector>

#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/xxh64.h"

namespace orvik::render {
namespace {

const std::vector<u8>& bytes() {
    static const std::vector<u8> b = [] {
        std::mt19937 rng(64);
        std::vector<u8> v(8u << 20);
        for (u8& x : v) x = static_cast<u8>(rng());
        return v;
    }();
    return b;
}

// Arg: the input size. The start is one byte past an aligned address, as a
// record's texture bytes are (they follow a 20-byte header).
void BM_Xxh64Ours(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(xxh64(bytes().data() + 1, n, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
void BM_Xxh64Libxxhash(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(XXH64(bytes().data() + 1, n, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_Xxh64Ours)->Arg(64 << 10)->Arg(1 << 10)->Arg(40);
BENCHMARK(BM_Xxh64Libxxhash)->Arg(64 << 10)->Arg(1 << 10)->Arg(40);

void BM_TextureHash256x256(benchmark::State& state) {
    TextureInfo info;
    describe_texture(1u << 27 | 0x100000 / 8, 5u << 3 | 5u, 0, info);
    for (auto _ : state) {
        u64 h = 0;
        texture_hash(info, bytes().data(), bytes().size(), nullptr, h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(BM_TextureHash256x256);

}  // namespace
}  // namespace orvik::render

// Sequential decode of a GD-ROM's whole high-density track, one hunk after
// another, for each codec. The images come from make_bench_images.py in
// the folder ORVIK_CHD_BENCH_DIR names (the benchmark skips without it).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chd/chd.h"

namespace orvik::chd {
namespace {

// First hunk of the track that starts at LBA 45000: tracks take FRAMES
// frames each, padded to a multiple of 4, in order.
bool hd_track_hunks(Chd& chd, u32& first, u32& count) {
    u64 frame = 0;
    std::vector<u8> text;
    for (u32 i = 0; chd.metadata(kTagGdTrack, i, text); ++i) {
        const std::string s(text.begin(), text.end());
        const size_t at = s.find("FRAMES:");
        if (at == std::string::npos) return false;
        const u64 frames = std::strtoull(s.c_str() + at + 7, nullptr, 10);
        if (i == 2) {
            const u32 per_hunk = chd.header().hunk_bytes / kFrameBytes;
            first = static_cast<u32>(frame / per_hunk);
            count = static_cast<u32>((frame + frames + per_hunk - 1) / per_hunk) - first;
            return true;
        }
        frame += (frames + 3) / 4 * 4;
    }
    return false;
}

void BM_DecodeHighDensityTrack(benchmark::State& state, const char* codec) {
    const char* dir = std::getenv("ORVIK_CHD_BENCH_DIR");
    if (!dir) {
        state.SkipWithError("set ORVIK_CHD_BENCH_DIR to the folder of make_bench_images.py");
        return;
    }
    Chd chd;
    u32 first = 0, count = 0;
    if (!chd.open(std::string(dir) + "/bench_" + codec + ".chd") || !hd_track_hunks(chd, first, count)) {
        state.SkipWithError(chd.error().c_str());
        return;
    }
    std::vector<u8> hunk(chd.header().hunk_bytes);
    for (auto _ : state) {
        for (u32 i = first; i < first + count; ++i) {
            if (!chd.read_hunk(i, hunk)) {
                state.SkipWithError(chd.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(hunk.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * chd.header().hunk_bytes);
}

BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, cdlz, "cdlz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, cdzl, "cdzl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, cdfl, "cdfl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, lzma, "lzma")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, zlib, "zlib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, huff, "huff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeHighDensityTrack, flac, "flac")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvik::chd

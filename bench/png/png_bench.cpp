// The PNG codec against the references on a fixed set of pictures, each pair
// timed in the same iterations (alternating which runs first), so the
// "speedup" counter (reference time / our time) is measured under the same
// machine load as both figures:
// - Encode: ours against libpng at zlib level 1 (its fastest) with its
//   default adaptive filters, RGBA in memory to a PNG file in memory.
// - Decode: ours against libpng reading the same file row by row (zlib's
//   inflate plus libpng's unfiltering), once on our own files and once on
//   files libpng wrote at its default level (dynamic Huffman blocks).
// - Inflate: zlib_decompress against zlib's uncompress on one stream.
//
// The set is kPictures below; a picture is a name and a function that makes
// it. ORVIK_PNG_BENCH_FILES adds PNG files (paths separated by ':'), each
// decoded with our codec and benchmarked under its file name, so a
// captured scene can join without a rebuild.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/png/png.h"
#include "tests/support/libpng_ref.h"
#include "tests/support/png_images.h"

namespace orvik::render::png {
namespace {

using test::Picture;

constexpr u32 kWidth = 640;  // the console's usual framebuffer
constexpr u32 kHeight = 480;

struct Entry {
    const char* name;
    std::function<Picture()> make;
};

const Entry kPictures[] = {
    {"plasma", [] { return test::plasma(kWidth, kHeight); }},
    {"gradient", [] { return test::gradient(kWidth, kHeight); }},
    {"noise", [] { return test::noise(kWidth, kHeight); }},
};

using Clock = std::chrono::steady_clock;

// Runs ours and the reference once per iteration, in alternating order,
// reports our time as the iteration time, and as counters both mean times,
// their ratio ("speedup": reference / ours) and the ratio of the fastest
// runs of each ("speedup_best", the figure least disturbed by other load
// on a shared machine).
template <class Ours, class Reference>
void race(benchmark::State& state, size_t bytes, Ours ours, Reference reference) {
    double ours_s = 0, reference_s = 0;
    double ours_best = 1e30, reference_best = 1e30;
    bool ours_first = true;
    const auto time = [](auto& f) {
        const auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        double a = 0, b = 0;
        if (ours_first) {
            a = time(ours);
            b = time(reference);
        } else {
            b = time(reference);
            a = time(ours);
        }
        ours_first = !ours_first;
        ours_s += a;
        reference_s += b;
        ours_best = std::min(ours_best, a);
        reference_best = std::min(reference_best, b);
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_s / n * 1e3;
    state.counters["ref_ms"] = reference_s / n * 1e3;
    state.counters["speedup"] = reference_s / ours_s;
    state.counters["speedup_best"] = reference_best / ours_best;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void encode_vs_libpng(benchmark::State& state, std::shared_ptr<const Picture> p) {
    std::vector<u8> theirs;
    std::string error;
    size_t our_size = 0;
    race(
        state, p->pixels.size() * 4,
        [&] {
            const std::vector<u8> file = encode(p->pixels.data(), p->width, p->height);
            our_size = file.size();
            benchmark::DoNotOptimize(file.data());
        },
        [&] {
            if (!test::libpng_encode(p->pixels.data(), p->width, p->height, 1, theirs, error)) {
                state.SkipWithError(error.c_str());
            }
            benchmark::DoNotOptimize(theirs.data());
        });
    state.counters["ours_kb"] = static_cast<double>(our_size) / 1024;
    state.counters["ref_kb"] = static_cast<double>(theirs.size()) / 1024;
}

void decode_vs_libpng(benchmark::State& state, std::shared_ptr<const Picture> p, bool libpng_file) {
    std::vector<u8> file;
    std::string error;
    if (libpng_file) {
        if (!test::libpng_encode(p->pixels.data(), p->width, p->height, Z_DEFAULT_COMPRESSION, file, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    } else {
        file = encode(p->pixels.data(), p->width, p->height);
    }
    Image image;
    std::vector<u32> theirs;
    race(
        state, p->pixels.size() * 4,
        [&] {
            if (!decode(file.data(), file.size(), image, &error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(image.pixels.data());
        },
        [&] {
            if (!test::libpng_read_rgba(file.data(), file.size(), theirs, error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(theirs.data());
        });
    if (image.pixels != p->pixels || theirs != p->pixels) state.SkipWithError("a decoder gave other pixels");
}

void inflate_vs_zlib(benchmark::State& state, std::shared_ptr<const Picture> p) {
    const uLong n = static_cast<uLong>(p->pixels.size() * 4);
    std::vector<u8> stream(compressBound(n));
    uLongf size = static_cast<uLongf>(stream.size());
    compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(p->pixels.data()), n, Z_DEFAULT_COMPRESSION);
    stream.resize(size);
    std::vector<u8> ours;
    std::vector<u8> theirs(n);
    std::string error;
    race(
        state, n,
        [&] {
            if (!zlib_decompress(stream.data(), stream.size(), ours, n, &error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            uLongf out = n;
            if (uncompress(theirs.data(), &out, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
                state.SkipWithError("zlib failed");
            }
            benchmark::DoNotOptimize(theirs.data());
        });
    if (ours.size() != n || std::memcmp(ours.data(), p->pixels.data(), n) != 0) {
        state.SkipWithError("zlib_decompress gave other bytes");
    }
}

void add(const std::string& name, std::shared_ptr<const Picture> p) {
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), encode_vs_libpng, p)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeOurFile/" + name).c_str(), decode_vs_libpng, p, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeLibpngFile/" + name).c_str(), decode_vs_libpng, p, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Inflate/" + name).c_str(), inflate_vs_zlib, p)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
    for (const Entry& e : kPictures) add(e.name, std::make_shared<const Picture>(e.make()));
    if (const char* files = std::getenv("ORVIK_PNG_BENCH_FILES")) {
        std::string list = files;
        size_t at = 0;
        while (at <= list.size()) {
            const size_t end = std::min(list.find(':', at), list.size());
            const std::string path = list.substr(at, end - at);
            at = end + 1;
            if (path.empty()) continue;
            Image image;
            std::string error;
            if (!read_file(path, image, &error)) {
                std::fprintf(stderr, "png_bench: %s: %s\n", path.c_str(), error.c_str());
                continue;
            }
            add(std::filesystem::path(path).stem().string(),
                std::make_shared<const Picture>(Picture{image.width, image.height, std::move(image.pixels)}));
        }
    }
    return true;
}();

}  // namespace
}  // namespace orvik::render::png

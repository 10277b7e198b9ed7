// The PNG codec against the references on a fixed set of pictures, each pair
// timed in the same iterations (alternating which runs first), so that the
// ratios are measured under the same machine load as both figures:
// - Encode: ours against libpng at zlib level 1 (its fastest) with its
//   default adaptive filters, RGBA in memory to a PNG file in memory.
// - DecodeOurFile, DecodeLibpngFile: ours against libpng reading the same
//   file row by row (zlib's inflate plus libpng's unfiltering), on our own
//   files and on files libpng wrote at its default level (dynamic Huffman
//   blocks, many IDAT chunks).
// - Inflate: zlib_decompress against zlib's uncompress on one stream.
// Counters: ours_ms and ref_ms (mean times), speedup (ref / ours from the
// means) and speedup_best (from the fastest run of each, the figure least
// disturbed by other load on a shared machine).
//
// A workload is a named set of pictures, coded one after the other in each
// iteration. The sets are kWorkloads below (a name and a function that
// makes the pictures), the demo scene's textures when the build has made
// them (what texture dumps write), and any PNG files named in
// ORVIK_PNG_BENCH_FILES (paths separated by ':'), each decoded with our
// codec and benchmarked under its file name, so that a picture of a scene
// can join without a rebuild.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/png/png.h"
#include "tests/support/libpng_ref.h"
#include "tests/support/png_images.h"

namespace orvik::render::png {
namespace {

using test::Picture;
using Pictures = std::vector<Picture>;

constexpr u32 kWidth = 640;  // the console's usual framebuffer
constexpr u32 kHeight = 480;

struct Workload {
    const char* name;
    std::function<Pictures()> make;
};

const Workload kWorkloads[] = {
    {"plasma", [] { return Pictures{test::plasma(kWidth, kHeight)}; }},
    {"gradient", [] { return Pictures{test::gradient(kWidth, kHeight)}; }},
    {"noise", [] { return Pictures{test::noise(kWidth, kHeight)}; }},
};

size_t bytes_of(const Pictures& set) {
    size_t n = 0;
    for (const Picture& p : set) n += p.pixels.size() * 4;
    return n;
}

using Clock = std::chrono::steady_clock;

// Runs ours and the reference once per iteration, in alternating order,
// reports our time as the iteration time and the counters above.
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

void encode_vs_libpng(benchmark::State& state, std::shared_ptr<const Pictures> set) {
    std::vector<u8> theirs;
    std::string error;
    size_t our_size = 0, their_size = 0;
    race(
        state, bytes_of(*set),
        [&] {
            our_size = 0;
            for (const Picture& p : *set) {
                const std::vector<u8> file = encode(p.pixels.data(), p.width, p.height);
                our_size += file.size();
                benchmark::DoNotOptimize(file.data());
            }
        },
        [&] {
            their_size = 0;
            for (const Picture& p : *set) {
                if (!test::libpng_encode(p.pixels.data(), p.width, p.height, 1, theirs, error)) {
                    state.SkipWithError(error.c_str());
                }
                their_size += theirs.size();
                benchmark::DoNotOptimize(theirs.data());
            }
        });
    state.counters["ours_kb"] = static_cast<double>(our_size) / 1024;
    state.counters["ref_kb"] = static_cast<double>(their_size) / 1024;
}

void decode_vs_libpng(benchmark::State& state, std::shared_ptr<const Pictures> set, bool libpng_files) {
    std::vector<std::vector<u8>> files;
    std::string error;
    for (const Picture& p : *set) {
        std::vector<u8> file;
        if (libpng_files) {
            if (!test::libpng_encode(p.pixels.data(), p.width, p.height, Z_DEFAULT_COMPRESSION, file, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        } else {
            file = encode(p.pixels.data(), p.width, p.height);
        }
        files.push_back(std::move(file));
    }
    Image image;
    std::vector<u32> theirs;
    bool same = true;
    race(
        state, bytes_of(*set),
        [&] {
            for (size_t i = 0; i < files.size(); ++i) {
                if (!decode(files[i].data(), files[i].size(), image, &error)) state.SkipWithError(error.c_str());
                same = same && image.pixels == (*set)[i].pixels;
                benchmark::DoNotOptimize(image.pixels.data());
            }
        },
        [&] {
            for (size_t i = 0; i < files.size(); ++i) {
                if (!test::libpng_read_rgba(files[i].data(), files[i].size(), theirs, error)) {
                    state.SkipWithError(error.c_str());
                }
                same = same && theirs == (*set)[i].pixels;
                benchmark::DoNotOptimize(theirs.data());
            }
        });
    if (!same) state.SkipWithError("a decoder gave other pixels");
}

void inflate_vs_zlib(benchmark::State& state, std::shared_ptr<const Pictures> set) {
    std::vector<std::vector<u8>> streams;
    for (const Picture& p : *set) {
        const uLong n = static_cast<uLong>(p.pixels.size() * 4);
        std::vector<u8> stream(compressBound(n));
        uLongf size = static_cast<uLongf>(stream.size());
        compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(p.pixels.data()), n, Z_DEFAULT_COMPRESSION);
        stream.resize(size);
        streams.push_back(std::move(stream));
    }
    std::vector<u8> ours;
    std::vector<u8> theirs;
    std::string error;
    bool same = true;
    race(
        state, bytes_of(*set),
        [&] {
            for (size_t i = 0; i < streams.size(); ++i) {
                const Picture& p = (*set)[i];
                const size_t n = p.pixels.size() * 4;
                if (!zlib_decompress(streams[i].data(), streams[i].size(), ours, n, &error)) {
                    state.SkipWithError(error.c_str());
                }
                same = same && ours.size() == n && std::memcmp(ours.data(), p.pixels.data(), n) == 0;
                benchmark::DoNotOptimize(ours.data());
            }
        },
        [&] {
            for (size_t i = 0; i < streams.size(); ++i) {
                uLongf out = static_cast<uLongf>((*set)[i].pixels.size() * 4);
                theirs.resize(out);
                if (uncompress(theirs.data(), &out, streams[i].data(), static_cast<uLong>(streams[i].size())) != Z_OK) {
                    state.SkipWithError("zlib failed");
                }
                benchmark::DoNotOptimize(theirs.data());
            }
        });
    if (!same) state.SkipWithError("zlib_decompress gave other bytes");
}

void add(const std::string& name, std::shared_ptr<const Pictures> set) {
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), encode_vs_libpng, set)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeOurFile/" + name).c_str(), decode_vs_libpng, set, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DecodeLibpngFile/" + name).c_str(), decode_vs_libpng, set, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Inflate/" + name).c_str(), inflate_vs_zlib, set)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The demo scene's textures as the build drew them (textures.txt names each
// with its size; NAME.rgba holds its pixels): the pictures texture dumps
// write while the scene runs.
Pictures demo_scene_textures(const std::string& folder) {
    Pictures set;
    std::ifstream list(folder + "/textures.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name, tcw, tsp;
        u32 width = 0, height = 0;
        if (!(fields >> name >> tcw >> tsp >> width >> height)) continue;
        std::ifstream in(folder + "/" + name + ".rgba", std::ios::binary);
        Picture p{width, height, std::vector<u32>(size_t{width} * height)};
        in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size() * 4));
        if (in.gcount() == static_cast<std::streamsize>(p.pixels.size() * 4)) set.push_back(std::move(p));
    }
    return set;
}

const bool kRegistered = [] {
    for (const Workload& w : kWorkloads) add(w.name, std::make_shared<const Pictures>(w.make()));
#ifdef ORVIK_DEMO_TEXTURES
    Pictures scene = demo_scene_textures(ORVIK_DEMO_TEXTURES);
    if (scene.empty()) {
        std::fprintf(stderr, "png_bench: no demo scene textures in %s (build the demo_title target)\n",
                     ORVIK_DEMO_TEXTURES);
    } else {
        add("demo_scene_textures", std::make_shared<const Pictures>(std::move(scene)));
    }
#endif
    if (const char* files = std::getenv("ORVIK_PNG_BENCH_FILES")) {
        const std::string list = files;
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
                std::make_shared<const Pictures>(Pictures{Picture{image.width, image.height, std::move(image.pixels)}}));
        }
    }
    return true;
}();

}  // namespace
}  // namespace orvik::render::png

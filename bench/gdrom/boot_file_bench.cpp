// Opening a 100 MB disc image, finding its boot file through IP.BIN and the
// ISO 9660 tree and hashing it, side by side with isoinfo -x piped to sha1sum
// on the same image.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "host/sha1.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik {
namespace {

std::string sha1(const std::vector<u8>& data) { return sha1_hex(data.data(), data.size()); }

// A GD-ROM whose data track is 100 MB: a 2 MiB boot file and 49 more files
// of 2 MiB.
const test::Fixture& big_disc(u32 sector_size) {
    setenv("ORVIK_BINARY_DIR", ORVIK_BENCH_BINARY_DIR, 0);
    test::DiscSpec spec = test::gdrom_spec(sector_size);
    std::vector<test::FixtureFile> files;
    files.push_back({"1ST_READ.BIN", test::pattern_bytes(2u << 20, 1)});
    for (u32 i = 0; i < 49; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DATA/D%02u/FILE%02u.BIN", i / 10, i);
        files.push_back({name, test::pattern_bytes(2u << 20, 100 + i)});
    }
    spec.tracks[2].files = files;
    return test::disc_fixture(spec);
}

void BM_OpenFindAndHashBootFile(benchmark::State& state) {
    const test::Fixture& f = big_disc(static_cast<u32>(state.range(0)));
    std::string hash;
    for (auto _ : state) {
        std::string error;
        auto disc = gdrom::open_disc(f.gdi, error);
        std::vector<u8> boot;
        if (!disc || !gdrom::read_root_file(*disc, "", boot, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        hash = sha1(boot);
        benchmark::DoNotOptimize(hash);
    }
    state.SetLabel(hash);
}
BENCHMARK(BM_OpenFindAndHashBootFile)->Arg(2048)->Arg(2352)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsoinfoToSha1sum(benchmark::State& state) {
    const test::Fixture& f = big_disc(2048);
    const std::string cmd = "isoinfo -i " + test::shell_quote(f.tracks[2].iso) + " -N 45000 -x '/1ST_READ.BIN;1' | sha1sum";
    std::string out;
    for (auto _ : state) {
        out.clear();
        if (test::run_command(cmd, &out) != 0) {
            state.SkipWithError("isoinfo failed");
            break;
        }
    }
    state.SetLabel(out.substr(0, 40));
}
BENCHMARK(BM_IsoinfoToSha1sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvik

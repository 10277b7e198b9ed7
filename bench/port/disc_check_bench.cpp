// The launcher's disc check on GD-ROM images whose boot file is 1 MiB and
// 16 MiB (the largest main RAM takes), as a .gdi and as a .chd, side by side
// with what the reference tools take for the same answer on the same images:
// isoinfo -x of the boot file piped to sha1sum, and for the CHD chdman
// extractcd first.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "port/frontend/disc_check.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle::frontend {
namespace {

namespace fs = std::filesystem;
using orvik::test::run_command;
using orvik::test::shell_quote;

const char* const kBootIso9660 = "'/1ST_READ.BIN;1'";

// A GD-ROM with 2048-byte data sectors (so isoinfo reads the GDI's own
// track file) and a boot file of `mib` MiB.
const orvik::test::Fixture& disc(int mib) {
    setenv("ORVIK_BINARY_DIR", ORVIK_BENCH_BINARY_DIR, 0);
    orvik::test::DiscSpec spec = orvik::test::gdrom_spec(2048);
    for (auto& file : spec.tracks.back().files) {
        if (file.path == "1ST_READ.BIN") file.bytes = orvik::test::pattern_bytes(size_t(mib) << 20, 7);
    }
    return orvik::test::disc_fixture(spec);
}

// chdman's image of the same disc, made once.
std::string chd_of(const orvik::test::Fixture& f) {
    const std::string chd = f.dir + "/disc.chd";
    if (fs::exists(chd)) return chd;
    const std::string part = chd + "." + std::to_string(::getpid());
    if (run_command("chdman createcd -i " + shell_quote(f.gdi) + " -o " + shell_quote(part) + " -f >/dev/null 2>&1") !=
        0) {
        return "";
    }
    fs::rename(part, chd);
    return chd;
}

std::string hash_line(const std::string& iso, benchmark::State& state) {
    std::string out;
    const std::string cmd = "isoinfo -i " + shell_quote(iso) + " -N 45000 -x " + kBootIso9660 + " | sha1sum";
    if (run_command(cmd, &out) != 0) state.SkipWithError("isoinfo or sha1sum failed");
    return out.substr(0, 40);
}

void verify(benchmark::State& state, const std::string& image, const std::string& expected) {
    DiscCheck check;
    for (auto _ : state) {
        check = verify_disc(image, expected);
        benchmark::DoNotOptimize(check.sha1);
    }
    if (check.status != DiscCheck::match) state.SkipWithError(("not a match: " + check.error).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
    state.SetLabel(check.sha1);
}

void BM_VerifyDiscGdi(benchmark::State& state) {
    const auto& f = disc(static_cast<int>(state.range(0)));
    verify(state, f.gdi, hash_line(f.tracks.back().file, state));
}
BENCHMARK(BM_VerifyDiscGdi)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsoinfoSha1sumGdi(benchmark::State& state) {
    const auto& f = disc(static_cast<int>(state.range(0)));
    std::string hash;
    for (auto _ : state) hash = hash_line(f.tracks.back().file, state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
    state.SetLabel(hash);
}
BENCHMARK(BM_IsoinfoSha1sumGdi)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyDiscChd(benchmark::State& state) {
    const auto& f = disc(static_cast<int>(state.range(0)));
    const std::string chd = chd_of(f);
    if (chd.empty()) {
        state.SkipWithError("chdman createcd failed");
        return;
    }
    verify(state, chd, hash_line(f.tracks.back().file, state));
}
BENCHMARK(BM_VerifyDiscChd)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// chdman extractcd into a scratch folder, then isoinfo and sha1sum on the
// extracted data track.
void BM_ChdmanIsoinfoSha1sum(benchmark::State& state) {
    const auto& f = disc(static_cast<int>(state.range(0)));
    const std::string chd = chd_of(f);
    const std::string scratch = f.dir + "/extract." + std::to_string(::getpid());
    fs::create_directories(scratch);
    const std::string extract = "chdman extractcd -i " + shell_quote(chd) + " -o " + shell_quote(scratch + "/x.gdi") +
                                " -f >/dev/null 2>&1";
    std::string hash;
    for (auto _ : state) {
        if (run_command(extract) != 0) {
            state.SkipWithError("chdman extractcd failed");
            break;
        }
        hash = hash_line(scratch + "/x03.bin", state);
    }
    fs::remove_all(scratch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
    state.SetLabel(hash);
}
BENCHMARK(BM_ChdmanIsoinfoSha1sum)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brisandle::frontend

// Opening a 100 MB disc image, finding its boot file through IP.BIN and the
// ISO 9660 tree and hashing it, side by side with isoinfo -x piped to sha1sum
// on the same image. The SHA-1 here is a small one of the benchmark's own.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik {
namespace {

std::string sha1(const std::vector<u8>& data) {
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    auto rol = [](u32 v, int n) { return (v << n) | (v >> (32 - n)); };
    auto block = [&](const u8* p) {
        u32 w[80];
        for (int i = 0; i < 16; ++i) w[i] = u32{p[4 * i]} << 24 | u32{p[4 * i + 1]} << 16 | u32{p[4 * i + 2]} << 8 | p[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            u32 f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const u32 t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    };
    const size_t whole = data.size() / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) block(data.data() + i);
    u8 tail[128] = {};
    const size_t rest = data.size() - whole;
    std::memcpy(tail, data.data() + whole, rest);
    tail[rest] = 0x80;
    const size_t tail_len = rest + 9 <= 64 ? 64 : 128;
    const u64 bits = u64{data.size()} * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<u8>(bits >> (8 * i));
    for (size_t i = 0; i < tail_len; i += 64) block(tail + i);
    char out[41];
    for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
}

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

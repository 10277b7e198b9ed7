// The end-of-run report and the relocation suggestion over a boot image of
// 8 MiB, with both fault logs full.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mem/fault_log.h"
#include "tests/driver/report_console.h"

namespace orvik::driver {
namespace {

constexpr u32 kLink = ReportConsole::kLink;
constexpr u32 kLoad = 0x8C010000;
constexpr size_t kImageBytes = 8u << 20;

struct Console : ReportConsole {
    std::vector<u8> image;
    std::vector<u8> snapshot;

    // An image of random code-like bytes with some zero padding, loaded and
    // partly changed; copies of image code in low RAM; 4,096 untranslated
    // call targets (in the image, in the copies, elsewhere in RAM) and 4,096
    // unmapped addresses.
    Console() : image(kImageBytes), snapshot(0x8000, 0xFF) {
        std::mt19937 rng(42);
        for (u8& b : image) b = static_cast<u8>(rng());
        for (size_t i = 0; i < kImageBytes; i += 1 << 16) std::memset(image.data() + i, 0, 2048);
        u8* ram = system.memory.ram_buf;
        std::memset(ram, 0xFF, 0x10000);
        std::memcpy(ram + 0x10000, image.data(), image.size());
        for (int i = 0; i < 200; ++i) ram[0x10000 + rng() % kImageBytes] ^= 0x5A;
        for (u32 i = 0; i < 16; ++i) std::memcpy(ram + 0x1000 + i * 0x400, image.data() + 0x40000 + i * 0x1000, 0x200);
        for (u32 i = 0; i < mem::FaultLog::kMaxRecords; ++i) {
            u32 target;
            switch (i % 3) {
                case 0: target = kLoad + (static_cast<u32>(rng() % kImageBytes) & ~1u); break;
                case 1: target = 0x8C001000 + (i % 16) * 0x400 + (static_cast<u32>(rng()) & 0x1FE); break;
                default: target = 0x8C900000 + (static_cast<u32>(rng()) & 0x3FFFFE); break;
            }
            system.untranslated.record(target, 4, false);
            system.memory.faults.record(0x14000000 + i * 4, 4, (i & 1) != 0);
        }
    }
};

Console& console() {
    static Console* c = new Console;
    return *c;
}

void BM_ReportFullFaultLogs(benchmark::State& state) {
    Console& c = console();
    for (auto _ : state) {
        const std::string r = c.report(c.image);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_ReportFullFaultLogs)->Unit(benchmark::kMillisecond);

void BM_SuggestRelocations(benchmark::State& state) {
    Console& c = console();
    for (auto _ : state) {
        const std::string s = suggest_relocations(c.system, c.image, kLink, kLoad, c.snapshot, {});
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_SuggestRelocations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvik::driver

// Computed calls through the registry, and inline guest-RAM access.

#include <benchmark/benchmark.h>

#include <vector>

#include "sh4/abi_bare.h"
#include "tests/support/test_memory.h"

namespace orvik::sh4 {
namespace {

void leaf(Ctx& ctx, Memory&) { ctx.r[0] += 1; }
void leaf_resume(Ctx& ctx, Memory&, u32 pc) { ctx.r[0] += pc; }

// 16,000 functions of 64 bytes each, with resume entries, as the title's
// tables register them.
void register_rows() {
    static const bool done = [] {
        std::vector<FunctionEntry> rows;
        for (u32 i = 0; i < 16000; ++i) {
            rows.push_back({0x0C010000 + 0x40 * i, leaf, nullptr, 0, 0x0C010000 + 0x40 * i + 0x40, leaf_resume});
        }
        register_functions(rows.data(), rows.size());
        return true;
    }();
    (void)done;
}

void BM_CallIndirectHit(benchmark::State& state) {
    register_rows();
    Ctx ctx{};
    test::TestMemory memory;
    for (auto _ : state) {
        call_indirect(ctx, memory, 0x8C010040);
        benchmark::DoNotOptimize(ctx.r[0]);
    }
}
BENCHMARK(BM_CallIndirectHit);

void BM_CallIndirectMiss(benchmark::State& state) {
    register_rows();
    Ctx ctx{};
    test::TestMemory memory;
    // Two starts 8 KiB apart share a cache slot, so alternating between them
    // misses every time and searches 16,000 rows.
    const u32 a = 0x0C010000 + 0x40 * 100, b = a + 0x2000;
    for (auto _ : state) {
        call_indirect(ctx, memory, a);
        call_indirect(ctx, memory, b);
        benchmark::DoNotOptimize(ctx.r[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CallIndirectMiss);

// A computed jump into the middle of a function, as a jump table makes:
// the same target again and again, beside the entry hit above.
void BM_CallIndirectMiddleHit(benchmark::State& state) {
    register_rows();
    Ctx ctx{};
    test::TestMemory memory;
    const u32 target = 0x8C010000 + 0x40 * 8000 + 0x12;
    for (auto _ : state) {
        call_indirect(ctx, memory, target);
        benchmark::DoNotOptimize(ctx.r[0]);
    }
}
BENCHMARK(BM_CallIndirectMiddleHit);

// A jump table of 16 cases inside one function, taken in turn.
void BM_CallIndirectMiddleTable(benchmark::State& state) {
    register_rows();
    Ctx ctx{};
    test::TestMemory memory;
    const u32 function = 0x8C010000 + 0x40 * 12000;
    u32 k = 0;
    for (auto _ : state) {
        call_indirect(ctx, memory, function + 2 + 4 * (k++ & 15));
        benchmark::DoNotOptimize(ctx.r[0]);
    }
}
BENCHMARK(BM_CallIndirectMiddleTable);

// Two middle targets 8 KiB apart share a cache slot: every call searches for
// its containing function among the 16,000 rows, as every middle target did
// before middle targets were cached.
void BM_CallIndirectMiddleSearch(benchmark::State& state) {
    register_rows();
    Ctx ctx{};
    test::TestMemory memory;
    const u32 a = 0x0C010000 + 0x40 * 100 + 0x12, b = a + 0x2000;
    for (auto _ : state) {
        call_indirect(ctx, memory, a);
        call_indirect(ctx, memory, b);
        benchmark::DoNotOptimize(ctx.r[0]);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CallIndirectMiddleSearch);

void BM_InlineRamRead32(benchmark::State& state) {
    test::TestMemory memory;
    Memory& m = memory;
    for (auto _ : state) {
        // 16 KiB, cache resident.
        u32 sum = 0;
        for (u32 a = 0x8C000000; a < 0x8C004000; a += 4) sum += m.read32(a);
        const u32 result = sum;  // sum itself never escapes, so it stays in a register
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_InlineRamRead32);

}  // namespace
}  // namespace orvik::sh4

namespace orvik::sh4 {
namespace {

// The same loop over a plain host array: the ceiling for the figure above.
void BM_PlainArrayRead32(benchmark::State& state) {
    std::vector<u32> words(4096, 1);
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 i = 0; i < 4096; ++i) {
            benchmark::DoNotOptimize(words.data());
            sum += words[i];
        }
        const u32 result = sum;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_PlainArrayRead32);

}  // namespace
}  // namespace orvik::sh4

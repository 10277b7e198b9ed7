// Tile-accelerator input: 32-byte units into the PowerVR core, straight as a
// burst and through a store-queue flush of the memory map, with a list init
// per frame as a guest sends them.

#include <benchmark/benchmark.h>

#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "pvr/core.h"
#include "pvr/spg.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"
#include "tests/support/ta_stream.h"

namespace orvik::pvr {
namespace {

using test::TaStream;

struct Console {
    sched::Scheduler s;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    Spg spg{s, holly};
    mem::DcMemory m;
    Core core{s, holly, spg, m};
    Console() {
        m.map_mmio(kRegBase, kRegEnd, &core);
        m.map_mmio(kTaFifo, kTexPathEnd, &core);
        m.qacr[0] = m.qacr[1] = 4 << 2;
        m.refresh_fast_path();
    }
};

// One frame of about 1 MiB: textured strips of 32-byte vertices.
TaStream frame() {
    TaStream s;
    for (u32 strip = 0; strip < 4096; ++strip) {
        if (strip % 16 == 0) s.polygon({.textured = true});
        for (u32 i = 0; i < 8; ++i) s.vertex({.x = 1, .y = 2, .z = 0.5f, .base = 0xFFFFFFFF}, i == 7);
    }
    s.end_of_list(0);
    return s;
}

void BM_TaFeedBurst(benchmark::State& state) {
    Console c;
    const TaStream s = frame();
    for (auto _ : state) {
        c.core.write(kTaListInit, kTaListInitGo, 4);
        for (size_t i = 0; i < s.words.size(); i += 8) c.core.write_burst(kTaFifo, &s.words[i]);
        benchmark::DoNotOptimize(c.core.ta.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes()));
}

void BM_TaFeedStoreQueue(benchmark::State& state) {
    Console c;
    const TaStream s = frame();
    for (auto _ : state) {
        c.core.write(kTaListInit, kTaListInitGo, 4);
        for (size_t i = 0; i < s.words.size(); i += 8) {
            for (u32 k = 0; k < 8; ++k) c.m.write32(0xE0000000 + 4 * k, s.words[i + k]);
            c.m.sq_flush(0xE0000000);
        }
        benchmark::DoNotOptimize(c.core.ta.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes()));
}

BENCHMARK(BM_TaFeedBurst);
BENCHMARK(BM_TaFeedStoreQueue);

}  // namespace
}  // namespace orvik::pvr

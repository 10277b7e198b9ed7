// Device traffic through the memory map: a register access (lookup, catch-up
// hook, virtual call) and store-queue flushes into a device.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mem/dc_memory.h"
#include "mem/stubs.h"

namespace orvik::mem {
namespace {

// A device that keeps its registers and takes bursts into a FIFO buffer.
class Sink : public MmioHandler {
public:
    u32 regs[64] = {};
    u32 fifo[1024] = {};
    u32 pos = 0;
    u32 read(u32 addr, u32) override { return regs[(addr >> 2) & 63]; }
    void write(u32 addr, u32 value, u32) override { regs[(addr >> 2) & 63] = value; }
    void write_burst(u32, const u32* words) override {
        std::memcpy(fifo + pos, words, 32);
        pos = (pos + 8) & 1023;
    }
};

// The map as the console is assembled: the machine root's windows first, then
// the devices in the order they are mapped.
struct Console {
    DcMemory m;
    std::vector<std::unique_ptr<MmioHandler>> owned;
    Sink* maple = nullptr;
    Sink* pvr = nullptr;
    u64 now = 0, cycles = 0;
    bool in_catch_up = false;

    MmioHandler* sink() {
        owned.push_back(std::make_unique<Sink>());
        return owned.back().get();
    }
    Console() {
        m.map_p4(0xFFD00000, 0xFFD00010, sink());  // SH-4 interrupt controller
        m.map_p4(0xFFD80000, 0xFFD80030, sink());  // timer unit
        m.map_mmio(0x005F6900, 0x005F6940, sink());
        m.map_mmio(0x005F80C8, 0x005F80E4, sink());
        m.map_mmio(0x005F810C, 0x005F8110, sink());
        pvr = static_cast<Sink*>(sink());
        m.map_mmio(0x005F8000, 0x005FA000, pvr);
        m.map_mmio(0x10000000, 0x12000000, pvr);
        m.map_p4(0xFFA00000, 0xFFA00044, sink());
        m.map_mmio(0x005F6800, 0x005F6900, sink());
        const u32 files[][3] = {{0, 0x005F6940, 8}, {0, 0x005F7400, 64}, {0, 0x005F7C00, 64}};
        for (const auto& f : files) {
            owned.push_back(std::make_unique<RegisterFile>(f[1], f[2]));
            m.map_mmio(f[1], f[1] + 4 * f[2], owned.back().get());
        }
        m.map_mmio(0x005F7800, 0x005F7900, sink());
        owned.push_back(std::make_unique<NullRegion>());
        m.map_p4(0xF0000000, 0xF8000000, owned.back().get());
        const u32 p4files[][2] = {{0xFF800000, 20}, {0xFF200000, 9}, {0xFFC00000, 4}, {0xFFC80000, 16}};
        for (const auto& f : p4files) {
            owned.push_back(std::make_unique<RegisterFile>(f[0], f[1]));
            m.map_p4(f[0], f[0] + 4 * f[1], owned.back().get());
        }
        m.map_p4(0xFFE80000, 0xFFE80028, sink());
        maple = static_cast<Sink*>(sink());
        m.map_mmio(0x005F6C00, 0x005F6D00, maple);
        m.map_mmio(0x00700000, 0x00708000, sink());
        m.map_mmio(0x00710000, 0x00710100, sink());
        // The machine root's catch-up: nothing due unless the guest moved on.
        m.pre_device_access = [this] {
            if (in_catch_up) return;
            if (now < cycles) {
                in_catch_up = true;
                now = cycles;
                in_catch_up = false;
            }
        };
        m.refresh_fast_path();
    }
};

void BM_DeviceRegisterRead(benchmark::State& state) {
    Console c;
    Memory& mem = c.m;  // as translated code sees it
    const u32 addr = static_cast<u32>(state.range(0));
    u32 sum = 0;
    for (auto _ : state) {
        ++c.cycles;
        sum += mem.read32(addr);
        benchmark::DoNotOptimize(sum);
    }
}
// A register of the device mapped last below P4, one mapped early, and a P4 one.
BENCHMARK(BM_DeviceRegisterRead)->Arg(0xA05F6C18)->Arg(0xA05F8044)->Arg(0xFFD8000C);

void BM_DeviceRegisterWrite(benchmark::State& state) {
    Console c;
    Memory& mem = c.m;
    u32 v = 0;
    for (auto _ : state) {
        ++c.cycles;
        mem.write32(0xA05F6C18, ++v);
    }
    benchmark::DoNotOptimize(c.maple->regs[6]);
}
BENCHMARK(BM_DeviceRegisterWrite);

void BM_SqFlushIntoDevice(benchmark::State& state) {
    Console c;
    Memory& mem = c.m;
    mem.write32(kQacr0, 0x10);
    mem.write32(kQacr1, 0x10);
    u32 v = 0;
    for (auto _ : state) {
        // Fill queue 0 and flush it, then queue 1, into the tile-accelerator window.
        for (u32 q = 0; q < 2; ++q) {
            for (u32 i = 0; i < 8; ++i) mem.write32(0xE0000000 + 32 * q + 4 * i, ++v);
            mem.sq_flush(0xE0000000 + 32 * q);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64);
    benchmark::DoNotOptimize(c.pvr->fifo[0]);
}
BENCHMARK(BM_SqFlushIntoDevice);

void BM_SqFlushOnlyIntoDevice(benchmark::State& state) {
    Console c;
    Memory& mem = c.m;
    mem.write32(kQacr0, 0x10);
    for (auto _ : state) mem.sq_flush(0xE0000000);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32);
    benchmark::DoNotOptimize(c.pvr->fifo[0]);
}
BENCHMARK(BM_SqFlushOnlyIntoDevice);

void BM_SqFlushIntoRam(benchmark::State& state) {
    Console c;
    Memory& mem = c.m;
    mem.write32(kQacr0, 0x0C);
    u32 off = 0;
    for (auto _ : state) {
        mem.sq_flush(0xE0000000 + off);
        off = (off + 64) & 0xFFFC0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32);
}
BENCHMARK(BM_SqFlushIntoRam);

}  // namespace
}  // namespace orvik::mem

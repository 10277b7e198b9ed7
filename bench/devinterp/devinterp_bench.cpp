// Guest MIPS of the interpreter on a compiled workload, side by side with
// qemu-sh4 running the same file. The qemu figure is the same instruction
// count over qemu's wall time, less the start-up of a process that exits at
// once.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "devinterp/devinterp.h"
#include "fenv/fenv.h"
#include "sh4/ctx.h"
#include "tests/devinterp/guest_elf.h"
#include "tests/support/test_memory.h"

extern char** environ;

namespace orvik::devinterp {
namespace {

constexpr u32 kReturn = 0x0C00FFF0;  // stop address: work's caller

struct Workload {
    test::TestMemory memory;
    test::GuestElf elf;
    u32 iterations = 0;

    Workload() {
        elf = test::load_guest_elf(ORVIK_WORKLOAD_ELF, memory);
        if (!elf.error.empty()) throw std::runtime_error(elf.error);
        iterations = memory.read32(elf.symbol("iterations"));
    }

    // work(iterations) as _start calls it; returns the instructions run.
    u64 run_once(u32 result_expected, bool check) {
        sh4::Ctx ctx{};
        ctx.sr = 0x700000F0;
        ctx.deadline = sh4::kNever;
        sh4::write_fpscr(ctx, 0x00080000);
        ctx.r[15] = elf.symbol("stack_top");
        ctx.r[4] = iterations;
        ctx.pr = kReturn;
        ctx.pc = elf.symbol("work");
        Stats stats;
        const int rc = run(ctx, memory, kReturn, Options{}, &stats);
        fenv::reset_host();
        if (rc != 0) throw std::runtime_error("workload did not return");
        if (check && (ctx.r[0] & 0xFF) != result_expected) throw std::runtime_error("workload result differs from qemu's");
        return stats.instructions;
    }
};

Workload& workload() {
    static Workload w;
    return w;
}

// Wall time of one qemu-sh4 process on the file, and its exit status.
double run_qemu(const char* elf, int* status) {
    const char* argv[] = {ORVIK_QEMU_SH4, "-cpu", "sh7750r", elf, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, ORVIK_QEMU_SH4, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        throw std::runtime_error("cannot start qemu-sh4");
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    const auto end = std::chrono::steady_clock::now();
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return std::chrono::duration<double>(end - start).count();
}

int qemu_result() {
    static const int result = [] {
        int status = 0;
        run_qemu(ORVIK_WORKLOAD_ELF, &status);
        return status;
    }();
    return result;
}

void BM_Interpreter(benchmark::State& state) {
    Workload& w = workload();
    const u32 expected = static_cast<u32>(qemu_result());
    u64 instructions = 0;
    for (auto _ : state) instructions = w.run_once(expected, true);
    state.counters["guest_MIPS"] =
        benchmark::Counter(static_cast<double>(instructions) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_Interpreter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Qemu(benchmark::State& state) {
    Workload& w = workload();
    static const u64 instructions = w.run_once(0, false);
    int status = 0;
    double startup = 1e9;
    for (int i = 0; i < 5; ++i) startup = std::min(startup, run_qemu(ORVIK_EMPTY_ELF, &status));
    for (auto _ : state) {
        const double t = run_qemu(ORVIK_WORKLOAD_ELF, &status);
        state.SetIterationTime(std::max(t - startup, 1e-6));
    }
    state.counters["guest_MIPS"] =
        benchmark::Counter(static_cast<double>(instructions) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["startup_ms"] = startup * 1e3;
}
BENCHMARK(BM_Qemu)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace orvik::devinterp

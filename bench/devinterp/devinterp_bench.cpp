// Guest MIPS of the interpreter on a compiled workload, side by side with its
// own single-step loop (every instruction fetched, counted and charged by
// itself, as the interpreter ran before it decoded blocks) and with qemu-sh4
// running the same file, once with its translator and once translating one
// instruction at a time (-singlestep). A qemu figure is the same instruction
// count over qemu's wall time, less the start-up of a process that exits at
// once. After the benchmarks, the ratios of the fastest iteration of each.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "devinterp/devinterp.h"
#include "devinterp/single_step.h"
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
double run_qemu(const char* elf, bool single_step, int* status) {
    std::vector<const char*> argv = {ORVIK_QEMU_SH4, "-cpu", "sh7750r"};
    if (single_step) argv.push_back("-singlestep");
    argv.push_back(elf);
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, ORVIK_QEMU_SH4, nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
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
        run_qemu(ORVIK_WORKLOAD_ELF, false, &status);
        return status;
    }();
    return result;
}

u64 workload_instructions() {
    static const u64 instructions = workload().run_once(0, false);
    return instructions;
}

// The fastest iteration of each benchmark, for the ratios.
struct Best {
    double interpreter = 0, single_step = 0, qemu_single_step = 0, qemu_jit = 0;
} g_best;

void report(benchmark::State& state, double* best, double fastest_seconds) {
    const double instructions = static_cast<double>(workload_instructions());
    state.counters["guest_MIPS"] =
        benchmark::Counter(instructions * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instructions"] = instructions;
    *best = std::max(*best, instructions * 1e-6 / fastest_seconds);
}

void interpret(benchmark::State& state, bool single_step, double* best) {
    Workload& w = workload();
    const u32 expected = static_cast<u32>(qemu_result());
    detail::set_single_step(single_step);
    double fastest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.run_once(expected, true);
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    detail::set_single_step(false);
    report(state, best, fastest);
}

void BM_Interpreter(benchmark::State& state) { interpret(state, false, &g_best.interpreter); }
BENCHMARK(BM_Interpreter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_InterpreterSingleStep(benchmark::State& state) { interpret(state, true, &g_best.single_step); }
BENCHMARK(BM_InterpreterSingleStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void qemu(benchmark::State& state, bool single_step, double* best) {
    workload_instructions();
    int status = 0;
    double startup = 1e9;
    for (int i = 0; i < 5; ++i) startup = std::min(startup, run_qemu(ORVIK_EMPTY_ELF, single_step, &status));
    double fastest = 1e9;
    for (auto _ : state) {
        const double t = std::max(run_qemu(ORVIK_WORKLOAD_ELF, single_step, &status) - startup, 1e-6);
        if (status != qemu_result()) state.SkipWithError("qemu-sh4 gave another result");
        state.SetIterationTime(t);
        fastest = std::min(fastest, t);
    }
    state.counters["startup_ms"] = startup * 1e3;
    report(state, best, fastest);
}

void BM_QemuSingleStep(benchmark::State& state) { qemu(state, true, &g_best.qemu_single_step); }
BENCHMARK(BM_QemuSingleStep)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_QemuJit(benchmark::State& state) { qemu(state, false, &g_best.qemu_jit); }
BENCHMARK(BM_QemuJit)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace orvik::devinterp

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& b = orvik::devinterp::g_best;
    if (b.interpreter > 0) {
        std::printf("fastest iterations, guest MIPS: interpreter %.0f, its single-step loop %.0f, qemu -singlestep "
                    "%.0f, qemu translating %.0f\n",
                    b.interpreter, b.single_step, b.qemu_single_step, b.qemu_jit);
        const auto ratio = [&](double other) { return other > 0 ? b.interpreter / other : 0.0; };
        std::printf("interpreter: %.2fx its single-step loop, %.2fx qemu -singlestep, %.2fx qemu translating\n",
                    ratio(b.single_step), ratio(b.qemu_single_step), ratio(b.qemu_jit));
    }
    return 0;
}

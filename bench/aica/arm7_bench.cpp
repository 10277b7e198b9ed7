// Guest instructions per second of the sound CPU on a compiled sound-driver
// loop, run in the 512-cycle slices the sound chip hands it, side by side
// with qemu-arm -cpu sa1110 running the same file. The qemu figure is the
// same instruction count over qemu's wall time, less the start-up of a
// process that exits at once; vs_qemu is this core's rate over qemu's, both
// measured in this run (BM_Qemu runs first).

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "aica/arm7.h"
#include "aica/arm_bus.h"
#include "tests/devinterp/guest_elf.h"

extern char** environ;

namespace orvik::aica {
namespace {

constexpr u32 kAramBytes = 0x200000;

class Bus : public ArmBus {
public:
    std::vector<u8> ram = std::vector<u8>(kAramBytes);
    u8* aram() override { return ram.data(); }
    u32 arm_reg_read(u32, u32) override { return 0; }
    void arm_reg_write(u32, u32, u32) override {}
};

struct Workload {
    std::vector<u8> image = std::vector<u8>(kAramBytes);
    test::GuestElf elf;

    Workload() {
        elf = test::load_elf(ORVIK_ARM7_WORKLOAD_ELF, test::kElfMachineArm, [this](u32 address, u8 byte) {
            if (address < kAramBytes) image[address] = byte;
        });
        if (!elf.error.empty()) throw std::runtime_error(elf.error);
    }

    // The program from its entry to its exit SWI, in 512-cycle slices. The
    // exit status qemu gives is r0's low byte there.
    u64 run_once(Bus& bus, u32* status) {
        std::copy(image.begin(), image.end(), bus.ram.begin());
        Arm7 arm(bus);
        arm.set_enabled(true);
        arm.pc = elf.entry;
        while (arm.swis == 0 && arm.enabled != 0) arm.run(512);
        if (arm.swis == 0) throw std::runtime_error("the workload did not reach its exit");
        *status = arm.r[0] & 0xFF;
        return arm.instructions;
    }
};

Workload& workload() {
    static Workload w;
    return w;
}

double run_qemu(const char* elf, int* status) {
    const char* argv[] = {ORVIK_QEMU_ARM, "-cpu", "sa1110", elf, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, ORVIK_QEMU_ARM, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        throw std::runtime_error("cannot start qemu-arm");
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    const auto end = std::chrono::steady_clock::now();
    *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return std::chrono::duration<double>(end - start).count();
}

u64 instruction_count() {
    static const u64 count = [] {
        Bus bus;
        u32 status = 0;
        return workload().run_once(bus, &status);
    }();
    return count;
}

double qemu_mips = 0;

void BM_Qemu(benchmark::State& state) {
    const u64 instructions = instruction_count();
    int status = 0;
    double startup = 1e9;
    for (int i = 0; i < 5; ++i) startup = std::min(startup, run_qemu(ORVIK_ARM7_EMPTY_ELF, &status));
    double total = 0;
    u64 runs = 0;
    for (auto _ : state) {
        const double t = std::max(run_qemu(ORVIK_ARM7_WORKLOAD_ELF, &status) - startup, 1e-6);
        state.SetIterationTime(t);
        total += t;
        ++runs;
    }
    qemu_mips = static_cast<double>(instructions) * 1e-6 * static_cast<double>(runs) / total;
    state.counters["guest_MIPS"] =
        benchmark::Counter(static_cast<double>(instructions) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["startup_ms"] = startup * 1e3;
    state.counters["exit_status"] = status;
}
BENCHMARK(BM_Qemu)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_Arm7(benchmark::State& state) {
    Bus bus;
    u32 status = 0;
    u64 instructions = 0;
    int qemu_status = 0;
    run_qemu(ORVIK_ARM7_WORKLOAD_ELF, &qemu_status);
    const auto start = std::chrono::steady_clock::now();
    u64 runs = 0;
    for (auto _ : state) {
        instructions = workload().run_once(bus, &status);
        ++runs;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (static_cast<int>(status) != qemu_status) state.SkipWithError("the workload's result differs from qemu's");
    const double mips = static_cast<double>(instructions) * 1e-6 * static_cast<double>(runs) / seconds;
    state.counters["guest_MIPS"] =
        benchmark::Counter(static_cast<double>(instructions) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instructions"] = static_cast<double>(instructions);
    if (qemu_mips > 0) state.counters["vs_qemu"] = mips / qemu_mips;
}
BENCHMARK(BM_Arm7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace orvik::aica

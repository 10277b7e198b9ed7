// The sound CPU against qemu-arm -cpu sa1110 (user mode) on generated
// cases: each batch is assembled and linked by the cross tools, run once
// under qemu, which writes every case's registers, flags and scratch buffer
// to standard output, and run once on this core from the same file, in
// 512-cycle slices until its first SWI. See armgen.h for what the cases
// cover and where they stay clear of qemu's known differences.
//
// CI runs a fixed set of batches. ORVIK_ARM7_DIFF_SEED and
// ORVIK_ARM7_DIFF_BATCHES run a longer, freshly seeded set (tools/arm7-diff).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "aica/arm7.h"
#include "aica/arm7_decode.h"
#include "tests/aica/arm_guest.h"
#include "tests/aica/armgen.h"

namespace orvik::aica::armdiff {
namespace {

using testing::TestBus;

constexpr u64 kCiSeed = 0xA7D1FF01;
constexpr u32 kCiBatches = 8;
constexpr u32 kBatchCases = 1000;
constexpr u64 kInstructionLimit = 20000000;
constexpr u32 kHere = 0xEAFFFFFE;  // b .

std::string hex(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

struct Batch {
    std::vector<Case> cases;
    std::filesystem::path dir;
    std::string elf;
    std::string error;
};

Batch build_batch(u64 seed, u32 first, u32 count, const std::string& tag) {
    Batch b;
    for (u32 i = 0; i < count; ++i) b.cases.push_back(generate(seed, first + i));
    b.dir = testing::scratch_dir(tag + hex(static_cast<u32>(seed)) + "_" + std::to_string(first));
    b.elf = testing::build_arm(batch_source(b.cases), b.dir, kTextAddress, b.error);
    return b;
}

// This core on the batch: user mode with both interrupts enabled, as qemu
// starts it; slices until the first SWI. The vectors hold "b .", so the
// rest of the slice after the SWI spins harmlessly.
struct OurRun {
    TestBus bus;
    Arm7 arm{bus};
    test::GuestElf elf;
    std::string error;
};

void run_ours(OurRun& run, const std::string& path, const std::function<void(Arm7&)>& each_slice = {}) {
    run.elf = testing::load_arm_elf(path, run.bus.ram.data());
    if (!run.elf.error.empty()) {
        run.error = run.elf.error;
        return;
    }
    for (u32 v = 0; v < 0x20; v += 4) run.bus.set_word(v, kHere);
    Arm7& arm = run.arm;
    arm.set_enabled(true);
    arm.switch_mode(Arm7::kModeUser, true);
    arm.cpsr = Arm7::kModeUser;
    arm.update_flags();
    arm.pc = run.elf.entry;
    while (arm.swis == 0 && arm.instructions < kInstructionLimit && arm.enabled != 0) {
        if (each_slice) {
            each_slice(arm);
        } else {
            arm.run(512);
        }
    }
    if (arm.swis == 0) run.error = "no SWI reached (pc " + hex(arm.pc) + ")";
}

struct Outcome {
    u32 compared = 0;
    std::vector<std::string> failures;
};

Outcome run_batch(u64 seed, u32 first, u32 count) {
    Outcome out;
    Batch b = build_batch(seed, first, count, "");
    if (b.elf.empty()) {
        out.failures.push_back(b.error);
        return out;
    }
    std::string reference, error;
    const bool qemu_ok =
        testing::run_command("timeout 60 " + std::string(ORVIK_QEMU_ARM) + " -cpu sa1110 " + b.elf, reference, error) &&
        reference.size() == count * kBlockBytes;
    if (!qemu_ok) {
        out.failures.push_back("qemu-arm: " + error + " (" + std::to_string(reference.size()) + " bytes of output)");
        return out;
    }
    OurRun ours;
    run_ours(ours, b.elf);
    if (!ours.error.empty()) out.failures.push_back("ours: " + ours.error);
    const u32 blocks = ours.elf.symbol("blocks");
    for (u32 i = 0; i < count; ++i) {
        const u32 block = blocks + i * kBlockBytes;
        auto theirs_at = [&](u32 offset) {
            u32 v;
            std::memcpy(&v, reference.data() + i * kBlockBytes + offset, 4);
            return v;
        };
        std::string diffs;
        for (u32 w = 0; w < kDumpWords; ++w) {
            const u32 ours_v = ours.bus.word(block + 4 * w), theirs = theirs_at(4 * w);
            if (ours_v != theirs) diffs += " " + dump_name(w) + " ours " + hex(ours_v) + " qemu " + hex(theirs);
        }
        for (u32 off = kDumpWords * 4; off < kBlockBytes; off += 4) {
            const u32 ours_v = ours.bus.word(block + off), theirs = theirs_at(off);
            if (ours_v != theirs) {
                diffs += " scratch+" + std::to_string(off - kScratchOffset) + " ours " + hex(ours_v) + " qemu " + hex(theirs);
            }
        }
        if (diffs.empty()) {
            ++out.compared;
            continue;
        }
        const Case& c = b.cases[i];
        const std::string text = (b.dir / ("case_" + std::to_string(c.index) + ".s")).string();
        std::ofstream(text) << c.text;
        out.failures.push_back("case " + std::to_string(c.index) + " (" + text + "):" + diffs.substr(0, 1500));
    }
    if (out.failures.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(b.dir, ec);
    }
    return out;
}

void expect_clean(const Outcome& o) {
    for (size_t i = 0; i < o.failures.size() && i < 10; ++i) ADD_FAILURE() << o.failures[i];
    EXPECT_TRUE(o.failures.empty()) << o.failures.size() << " failures";
    std::printf("differential: %u cases agree with qemu\n", o.compared);
}

class Batches : public ::testing::TestWithParam<u32> {};

TEST_P(Batches, AgreeWithQemu) {
    const u32 batch = GetParam();
    expect_clean(run_batch(kCiSeed, batch * kBatchCases, kBatchCases));
}

INSTANTIATE_TEST_SUITE_P(Differential, Batches, ::testing::Range(0u, kCiBatches));

// The longer run: ORVIK_ARM7_DIFF_BATCHES batches from ORVIK_ARM7_DIFF_SEED.
TEST(Arm7Differential, Seeded) {
    const char* batches = std::getenv("ORVIK_ARM7_DIFF_BATCHES");
    const char* seed = std::getenv("ORVIK_ARM7_DIFF_SEED");
    if (batches == nullptr) GTEST_SKIP() << "set ORVIK_ARM7_DIFF_BATCHES (tools/arm7-diff)";
    const u64 s = seed != nullptr ? std::strtoull(seed, nullptr, 0) : kCiSeed;
    const u32 n = static_cast<u32>(std::strtoul(batches, nullptr, 0));
    for (u32 b = 0; b < n; ++b) expect_clean(run_batch(s, b * kBatchCases, kBatchCases));
}

// Whether a condition passes on the core's flags.
bool passes(const Arm7& a, u32 cond) {
    const bool N = a.n != 0, Z = a.z != 0, C = a.c != 0, V = a.v != 0;
    switch (cond) {
    case 0x0: return Z;
    case 0x1: return !Z;
    case 0x2: return C;
    case 0x3: return !C;
    case 0x4: return N;
    case 0x5: return !N;
    case 0x6: return V;
    case 0x7: return !V;
    case 0x8: return C && !Z;
    case 0x9: return !C || Z;
    case 0xA: return N == V;
    case 0xB: return N != V;
    case 0xC: return !Z && N == V;
    case 0xD: return Z || N != V;
    case 0xE: return true;
    default: return false;
    }
}

// The generated cases execute every form of every family user mode can
// run: each table index of a data-processing, multiply, swap, status,
// transfer, block and branch family, with the fields its handler decodes,
// and every condition passing and failing. Left out, as armgen.h says: the
// SPSR forms, S-form block transfers, SWI, post-indexed signed loads with W.
TEST(Arm7Differential, CasesExecuteEveryUserModeForm) {
    std::set<u32> seen;
    std::set<u32> passed, failed;
    for (u32 batch = 0; batch < 2; ++batch) {
        Batch b = build_batch(kCiSeed, batch * kBatchCases, kBatchCases, "cover_");
        ASSERT_FALSE(b.elf.empty()) << b.error;
        OurRun ours;
        run_ours(ours, b.elf, [&](Arm7& arm) {
            const u32 word = arm.fetch(arm.pc);
            const u32 cond = word >> 28;
            if (passes(arm, cond)) {
                seen.insert(arm_index(word));
                passed.insert(cond);
            } else {
                failed.insert(cond);
            }
            arm.r[15] = arm.pc + 8;
            arm.instructions += 1;
            arm.step();
        });
        ASSERT_TRUE(ours.error.empty()) << ours.error;
        std::error_code ec;
        std::filesystem::remove_all(b.dir, ec);
    }
    // Indexes that differ only in bits a family does not decode count as one.
    auto key = [](u32 i) {
        switch (arm_family(i)) {
        case ArmFamily::DataImmediateShift:
        case ArmFamily::TransferRegister: return i & 0xFF6;
        case ArmFamily::DataImmediate:
        case ArmFamily::TransferImmediate:
        case ArmFamily::MsrImmediate:
        case ArmFamily::Block: return i & 0xFF0;
        case ArmFamily::Branch: return i & 0xF00;
        default: return i;
        }
    };
    std::set<u32> seen_keys;
    for (u32 i : seen) seen_keys.insert(key(i));
    u32 expected = 0;
    for (u32 i = 0; i < kArmIndexCount; ++i) {
        if (key(i) != i) continue;
        const ArmFamily f = arm_family(i);
        const u32 hi = i >> 4;
        bool wanted = f != ArmFamily::Undefined && f != ArmFamily::Swi;
        if ((f == ArmFamily::Mrs || f == ArmFamily::MsrRegister || f == ArmFamily::MsrImmediate) && (hi & 0x4) != 0) {
            wanted = false;  // the SPSR
        }
        if (f == ArmFamily::Block && (hi & 0x4) != 0) wanted = false;  // S forms
        if (f == ArmFamily::LoadSigned && (hi & 0x10) == 0 && (hi & 0x2) != 0) wanted = false;  // post-indexed with W
        if (!wanted) continue;
        ++expected;
        EXPECT_TRUE(seen_keys.count(i) != 0) << "never executed: index 0x" << std::hex << i;
    }
    // 112 + 112 + 28 data processing, 4 + 8 multiplies, 2 swaps, 3 status
    // transfers, 24 signed loads, 32 + 128 transfers, 16 block transfers,
    // 2 branches.
    EXPECT_EQ(expected, 471u);
    for (u32 cond = 0; cond < 15; ++cond) {
        EXPECT_TRUE(passed.count(cond) != 0) << "condition " << cond << " never passed";
        if (cond != 0xE) EXPECT_TRUE(failed.count(cond) != 0) << "condition " << cond << " never failed";
    }
}

}  // namespace
}  // namespace orvik::aica::armdiff

// The interpreter against qemu-sh4 (-cpu sh7750r, user mode) on generated
// programs: each batch is assembled and linked by the cross tools, run once
// under qemu, whose start-up code writes every program's final state and
// scratch area to standard output, and run program by program in the
// interpreter on the same file. See diffgen.h for what the programs cover
// and where they stay clear of qemu's known differences.
//
// CI runs a fixed set of batches. ORVIK_DIFF_SEED and ORVIK_DIFF_BATCHES
// run a longer, freshly seeded set (tools/interp-diff); ORVIK_DIFF_SHOW_SKIPPED
// prints what differed in the programs counted as not comparable.

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.h"
#include "devinterp/devinterp.h"
#include "devinterp/single_step.h"
#include "fenv/fenv.h"
#include "sh4/ctx.h"
#include "sh4/decode.h"
#include "tests/devinterp/diffgen.h"
#include "tests/devinterp/guest_elf.h"
#include "tests/support/test_memory.h"

namespace orvik::difftest {
namespace {

constexpr u64 kCiSeed = 0x5EED0001;
constexpr u32 kCiBatches = 8;
constexpr u32 kBatchPrograms = 500;
constexpr u32 kReturn = 0x0C00FFF0;  // the interpreter's stop address: the programs' caller
constexpr u32 kFpscrCompared = 0x003C0003;  // RM, DN, PR, SZ, FR

// Runs a command; its standard output, or an error.
bool run_command(const std::string& cmd, std::string& out, std::string& error) {
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot run " + cmd;
        return false;
    }
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    const int status = pclose(pipe);
    if (status != 0) {
        error = cmd + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool nan_single(u32 v) { return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF) != 0; }
bool nan_double(u32 hi, u32 lo) { return (hi & 0x7FF00000) == 0x7FF00000 && ((hi & 0xFFFFF) | lo) != 0; }
bool denormal_single(u32 v) { return (v & 0x7F800000) == 0 && (v & 0x7FFFFF) != 0; }
bool denormal_double(u32 hi, u32 lo) { return (hi & 0x7FF00000) == 0 && ((hi & 0xFFFFF) | lo) != 0; }

// What makes a float program incomparable where it differs: a NaN (its bit
// pattern and what FTRC makes of it differ in qemu), or a denormal while
// FPSCR.DN is set (the console flushes denormal inputs to zero, qemu only
// results).
bool fpu_tainted(const sh4::Ctx& ctx) {
    const bool dn = (ctx.fpscr & sh4::kFpscrDn) != 0;
    auto bad_single = [&](u32 v) { return nan_single(v) || (dn && denormal_single(v)); };
    for (const float* bank : {ctx.fr, ctx.xf}) {
        for (u32 i = 0; i < 16; i += 2) {
            const u32 hi = std::bit_cast<u32>(bank[i]), lo = std::bit_cast<u32>(bank[i + 1]);
            if (bad_single(hi) || bad_single(lo) || nan_double(hi, lo) || (dn && denormal_double(hi, lo))) return true;
        }
    }
    return bad_single(ctx.fpul);
}

// Two floating-point words agree when equal or both NaN (as singles, or as
// the two halves of doubles): only NaN-ness is compared.
bool same_float_pair(u32 a_hi, u32 a_lo, u32 b_hi, u32 b_lo) {
    if (nan_double(a_hi, a_lo) && nan_double(b_hi, b_lo)) return true;
    const bool hi = a_hi == b_hi || (nan_single(a_hi) && nan_single(b_hi));
    const bool lo = a_lo == b_lo || (nan_single(a_lo) && nan_single(b_lo));
    return hi && lo;
}

// 64-bit FMOV pairs: qemu's halves are swapped against ours (diffgen.h).
void swap_pair_region(test::TestMemory& mem, u32 block) {
    for (u32 a = block + kDumpBytes; a < block + kDumpBytes + kPairBytes; a += 8) {
        const u32 lo = mem.peek32(a), hi = mem.peek32(a + 4);
        mem.poke32(a, hi);
        mem.poke32(a + 4, lo);
    }
}

struct Outcome {
    u32 compared = 0;
    u32 skipped = 0;  // differed after a NaN or a denormal appeared
    std::vector<std::string> failures;
};

// Assembles and links the batch in a folder of its own (tests run in
// parallel); the ELF's path, or "" with the error.
std::string build_batch(u64 seed, u32 first, const std::vector<Program>& programs, const std::string& tag,
                        std::filesystem::path& dir, std::string& error) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    dir = std::filesystem::path(bin != nullptr ? bin : "/tmp") / "difftest" /
          (tag + hex(static_cast<u32>(seed)) + "_" + std::to_string(first));
    std::filesystem::create_directories(dir);
    const std::string src = (dir / "batch.s").string(), obj = (dir / "batch.o").string(),
                      elf = (dir / "batch.elf").string(), script = (dir / "batch.ld").string();
    std::ofstream(src) << batch_source(programs);
    std::ofstream(script) << "ENTRY(_start)\nSECTIONS {\n  . = 0x0C010000;\n"
                             "  .text : { *(.text.start) *(.text*) }\n  .data : { *(.data*) }\n"
                             "  .bss : { *(.bss*) }\n  /DISCARD/ : { *(.note*) *(.comment) }\n}\n";
    std::string log;
    if (!run_command(std::string(ORVIK_SH4_AS) + " -little --isa=sh4 " + src + " -o " + obj + " 2>&1", log, error) ||
        !run_command(std::string(ORVIK_SH4_LD) + " -EL --no-warn-rwx-segments -T " + script + " " + obj + " -o " +
                         elf + " 2>&1",
                     log, error)) {
        error += ":\n" + log.substr(0, 2000);
        return "";
    }
    std::error_code ec;
    std::filesystem::remove(obj, ec);
    return elf;
}

// One batch: programs first .. first + count - 1 of the seed's stream.
Outcome run_batch(u64 seed, u32 first, u32 count) {
    Outcome out;
    std::vector<Program> programs;
    for (u32 i = 0; i < count; ++i) programs.push_back(generate(seed, first + i));

    std::filesystem::path dir;
    std::string error;
    const std::string elf = build_batch(seed, first, programs, "", dir, error);
    if (elf.empty()) {
        out.failures.push_back(error);
        return out;
    }

    // qemu in a time limit: a program that loops for ever is a generator
    // fault, reported with the interpreter's view of every program below.
    std::string reference;
    const bool qemu_ok = run_command("timeout 60 " + std::string(ORVIK_QEMU_SH4) + " -cpu sh7750r " + elf, reference,
                                     error) &&
                         reference.size() == count * kBlockBytes;
    if (!qemu_ok) {
        out.failures.push_back("qemu-sh4: " + error + " (" + std::to_string(reference.size()) + " bytes of output)");
        reference.clear();
    }

    test::TestMemory mem;
    const test::GuestElf image = test::load_guest_elf(elf, mem);
    if (!image.error.empty()) {
        out.failures.push_back(image.error);
        return out;
    }
    const u32 blocks = image.symbol("blocks");
    for (u32 i = 0; i < count; ++i) {
        const Program& p = programs[i];
        const u32 block = blocks + i * kBlockBytes;
        swap_pair_region(mem, block);
        const bool fpu_program = p.kind == Kind::FloatStraight || p.kind == Kind::FloatBranching;
        struct Run {
            sh4::Ctx ctx{};
            u64 instructions = 0;
            bool tainted = false;
            std::string failure;
            std::vector<u8> block;  // the program's block afterwards
        };
        // Stepped: one instruction (or branch and slot) a run, to watch for
        // NaNs and denormals; else straight through. Single: in the
        // interpreter's single-step loop alone.
        const auto run_program = [&](bool stepped, bool single) {
            Run r;
            sh4::Ctx& ctx = r.ctx;
            ctx.sr = 0x700000F0;
            ctx.deadline = sh4::kNever;
            ctx.r[15] = image.symbol("stack_top");
            ctx.pr = kReturn;
            ctx.pc = image.symbol("prog_" + std::to_string(p.index));
            devinterp::Stats stats;
            devinterp::Options options;
            devinterp::detail::set_single_step(single);
            try {
                for (;;) {
                    options.instruction_budget = stepped ? stats.instructions + 1 : 1000000;
                    const int rc = devinterp::run(ctx, mem, kReturn, options, &stats);
                    if (stepped && fpu_tainted(ctx)) r.tainted = true;
                    if (rc == 0) break;
                    if (rc != 2 || stats.instructions >= 1000000) {
                        r.failure = "did not return (run gave " + std::to_string(rc) + ")";
                        break;
                    }
                }
            } catch (const std::exception& e) {
                r.failure = e.what();
            }
            devinterp::detail::set_single_step(false);
            fenv::reset_host();
            r.instructions = stats.instructions;
            r.block.assign(mem.bytes() + (block & 0xFFFFFF), mem.bytes() + (block & 0xFFFFFF) + kBlockBytes);
            return r;
        };
        const std::vector<u8> initial(mem.bytes() + (block & 0xFFFFFF),
                                      mem.bytes() + (block & 0xFFFFFF) + kBlockBytes);
        const Run first = run_program(fpu_program, false);
        // The same program again the other way: a straight run in the
        // single-step loop alone, or a stepped float program straight through
        // in blocks. Both ways must leave the very same state.
        std::memcpy(mem.bytes() + (block & 0xFFFFFF), initial.data(), kBlockBytes);
        const Run second = run_program(false, !fpu_program);
        const bool tainted = first.tainted;
        std::string failure = first.failure;
        if (failure.empty() && (second.failure != first.failure || second.instructions != first.instructions ||
                                std::memcmp(&second.ctx, &first.ctx, sizeof first.ctx) != 0 ||
                                second.block != first.block)) {
            size_t at = 0;
            while (at < kBlockBytes && second.block[at] == first.block[at]) ++at;
            failure = std::string("the single-step loop and the blocks differ: ") + second.failure + " instructions " +
                      std::to_string(first.instructions) + "/" + std::to_string(second.instructions) + " cycles " +
                      std::to_string(first.ctx.cycles) + "/" + std::to_string(second.ctx.cycles) +
                      (at < kBlockBytes ? " first differing block byte " + std::to_string(at) : "");
        }
        swap_pair_region(mem, block);

        std::string diffs;
        if (failure.empty() && qemu_ok) {
            auto ours_at = [&](u32 a) { return mem.peek32(a); };
            auto theirs_at = [&](u32 a) {
                u32 v;
                std::memcpy(&v, reference.data() + (a - blocks), 4);
                return v;
            };
            const u32 dump = block + kDumpOffset;
            for (u32 w = 0; w < kDumpWords; ++w) {
                u32 ours = ours_at(dump + 4 * w), theirs = theirs_at(dump + 4 * w);
                bool same = ours == theirs;
                if (w == DumpIndex::kFpscr) same = (ours & kFpscrCompared) == (theirs & kFpscrCompared);
                if (w == DumpIndex::kFpul) same = same || (nan_single(ours) && nan_single(theirs));
                if (w < 32 && !same) {
                    // FR and XF words pair up as DR: the even one is the high half.
                    const u32 even = w & ~1u;
                    same = same_float_pair(ours_at(dump + 4 * even), ours_at(dump + 4 * even + 4),
                                           theirs_at(dump + 4 * even), theirs_at(dump + 4 * even + 4));
                }
                if (!same) diffs += " " + dump_name(w) + " ours " + hex(ours) + " qemu " + hex(theirs);
            }
            // Scratch words, in 8-byte pairs (the pair region holds DR pairs in
            // register order once our halves are swapped back).
            for (u32 b = kDumpBytes; b < kBlockBytes; b += 8) {
                const u32 a = block + b;
                const bool exact = ours_at(a) == theirs_at(a) && ours_at(a + 4) == theirs_at(a + 4);
                if (exact || (fpu_program && same_float_pair(ours_at(a), ours_at(a + 4), theirs_at(a), theirs_at(a + 4)))) {
                    continue;
                }
                const bool pair = b < kScratchBase;
                diffs += std::string(" ") + (pair ? "pair" : "scratch") + "+" +
                         std::to_string(b - (pair ? kDumpBytes : kScratchBase)) + " ours " + hex(ours_at(a)) + "," +
                         hex(ours_at(a + 4)) + " qemu " + hex(theirs_at(a)) + "," + hex(theirs_at(a + 4));
            }
        }
        if (failure.empty() && diffs.empty()) {
            if (qemu_ok) ++out.compared;
        } else if (failure.empty() && tainted) {
            ++out.skipped;
            if (std::getenv("ORVIK_DIFF_SHOW_SKIPPED") != nullptr) std::printf("skipped %u:%s\n", p.index, diffs.substr(0, 600).c_str());
        } else {
            const std::string text = (dir / ("prog_" + std::to_string(p.index) + ".s")).string();
            std::ofstream(text) << p.text;
            out.failures.push_back("program " + std::to_string(p.index) + " (" + text + "):" +
                                   (failure.empty() ? diffs.substr(0, 1500) : " " + failure));
        }
    }
    return out;
}

void expect_clean(const Outcome& o, u32 count) {
    for (size_t i = 0; i < o.failures.size() && i < 10; ++i) ADD_FAILURE() << o.failures[i];
    EXPECT_TRUE(o.failures.empty()) << o.failures.size() << " programs differ";
    // A NaN or a denormal may appear; it must stay the exception.
    EXPECT_LE(o.skipped, count / 12) << "too many programs were not comparable";
    std::printf("differential: %u programs agree with qemu, %u not comparable (NaN or denormal)\n", o.compared,
                o.skipped);
}

// The generated programs exercise every form they claim to: every
// instruction form but the privileged ones, TRAPA, SLEEP, RTE and the four
// qemu computes differently, and the FMOVs under every PR/SZ/FR combination.
// Only the interpreter runs here, one instruction at a time.
TEST(Differential, ProgramsCoverEveryForm) {
    std::vector<bool> seen(sh4::kOpCount + 1, false);
    std::vector<bool> modes(8, false);  // FMOV executed under PR, SZ, FR
    for (u32 batch = 0; batch < 2; ++batch) {
        std::vector<Program> programs;
        for (u32 i = 0; i < kBatchPrograms; ++i) programs.push_back(generate(kCiSeed, batch * kBatchPrograms + i));
        std::filesystem::path dir;
        std::string error;
        const std::string elf = build_batch(kCiSeed, batch * kBatchPrograms, programs, "cover_", dir, error);
        ASSERT_FALSE(elf.empty()) << error;
        test::TestMemory mem;
        const test::GuestElf image = test::load_guest_elf(elf, mem);
        ASSERT_TRUE(image.error.empty()) << image.error;
        for (const Program& p : programs) {
            sh4::Ctx ctx{};
            ctx.deadline = sh4::kNever;
            ctx.r[15] = image.symbol("stack_top");
            ctx.pr = kReturn;
            ctx.pc = image.symbol("prog_" + std::to_string(p.index));
            devinterp::Stats stats;
            devinterp::Options options;
            for (int rc = 2; rc == 2 && stats.instructions < 1000000;) {
                const sh4::Instr in = sh4::decode(mem.read16(ctx.pc));
                seen[static_cast<u32>(in.op)] = true;
                if (sh4::has_delay_slot(in.op)) seen[static_cast<u32>(sh4::decode(mem.read16(ctx.pc + 2)).op)] = true;
                if (in.op >= sh4::Op::Fmov && in.op <= sh4::Op::FmovStoreIdx) {
                    modes[(ctx.fpscr >> 19) & 7] = true;
                }
                options.instruction_budget = stats.instructions + 1;
                rc = devinterp::run(ctx, mem, kReturn, options, &stats);
            }
            fenv::reset_host();
        }
    }
    using sh4::Op;
    const Op left_out[] = {
        Op::None,    Op::LdcSr,   Op::LdcVbr,   Op::LdcSsr,   Op::LdcSpc,   Op::LdcDbr,   Op::LdcSgr,   Op::LdcBank,
        Op::LdclSr,  Op::LdclVbr, Op::LdclSsr,  Op::LdclSpc,  Op::LdclDbr,  Op::LdclSgr,  Op::LdclBank, Op::Ldtlb,
        Op::Rte,     Op::Sleep,   Op::StcSr,    Op::StcVbr,   Op::StcSsr,   Op::StcSpc,   Op::StcSgr,   Op::StcDbr,
        Op::StcBank, Op::StclSr,  Op::StclVbr,  Op::StclSsr,  Op::StclSpc,  Op::StclSgr,  Op::StclDbr,  Op::StclBank,
        Op::Trapa,   Op::Fsrra,   Op::Fipr,     Op::Ftrv,     Op::Fsca,
    };
    std::vector<bool> expected(sh4::kOpCount + 1, true);
    for (Op op : left_out) expected[static_cast<u32>(op)] = false;
    for (u32 v = 0; v <= sh4::kOpCount; ++v) {
        if (expected[v]) EXPECT_TRUE(seen[v]) << "never executed: " << sh4::mnemonic(static_cast<Op>(v)) << " (form " << v << ")";
    }
    for (u32 mode = 0; mode < 8; ++mode) {
        EXPECT_TRUE(modes[mode]) << "no FMOV with PR " << (mode & 1) << " SZ " << (mode >> 1 & 1) << " FR " << (mode >> 2);
    }
}

class Batch : public ::testing::TestWithParam<u32> {};

TEST_P(Batch, AgreesWithQemu) {
    const u32 batch = GetParam();
    expect_clean(run_batch(kCiSeed, batch * kBatchPrograms, kBatchPrograms), kBatchPrograms);
}

INSTANTIATE_TEST_SUITE_P(Differential, Batch, ::testing::Range(0u, kCiBatches));

// The longer run: ORVIK_DIFF_BATCHES batches from ORVIK_DIFF_SEED.
TEST(Differential, Seeded) {
    const char* batches = std::getenv("ORVIK_DIFF_BATCHES");
    const char* seed = std::getenv("ORVIK_DIFF_SEED");
    if (batches == nullptr) GTEST_SKIP() << "set ORVIK_DIFF_BATCHES (tools/interp-diff)";
    const u64 s = seed != nullptr ? std::strtoull(seed, nullptr, 0) : kCiSeed;
    const u32 n = static_cast<u32>(std::strtoul(batches, nullptr, 0));
    for (u32 b = 0; b < n; ++b) expect_clean(run_batch(s, b * kBatchPrograms, kBatchPrograms), kBatchPrograms);
}

}  // namespace
}  // namespace orvik::difftest

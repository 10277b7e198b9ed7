// The run driver's replay checker over a real machine root: the second run
// of a call meets the same traps and untranslated code as the translated
// run, and the System's counters and logs end as the translated run left
// them.

#include "driver/replay_check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "devinterp/replay.h"
#include "driver/options.h"
#include "sh4/abi_bare.h"
#include "system/system.h"

namespace orvik::gen {
namespace {

// fn 0c2a0000  4f22  sts.l pr,@-r15
//      0c2a0002  d003  mov.l @(0c2a0010),r0   ! the untranslated helper
//      0c2a0004  400b  jsr @r0
//      0c2a0006  0009  nop
//      0c2a0008  4f26  lds.l @r15+,pr
//      0c2a000a  000b  rts
//      0c2a000c  0009  nop
//
// helper 8c2a0100  c305  trapa #5             (no translation)
//        8c2a0102  000b  rts
//        8c2a0104  0009  nop
//
// trap handler at VBR 8c2b0000 + 0x100: rte; nop (no translation)
constexpr u32 kFn = 0x0C2A0000;
constexpr u32 kHelper = 0x8C2A0100;
constexpr u32 kVbr = 0x8C2B0000;

void fn_0c2a0000(sh4::Ctx& ctx, Memory& memory) {
    sh4::ReplayScope scope(0x0c2a0000u, 0);
    ctx.r[15] -= 4;
    memory.write32(ctx.r[15], ctx.pr);
    ctx.r[0] = memory.read32(0x0c2a0010u);
    ctx.pr = 0x0c2a0008u;
    ctx.pc = 0x0c2a0004u;
    ctx.cycles += 4;
    sh4::call_indirect(ctx, memory, ctx.r[0]);
    ctx.pr = memory.read32(ctx.r[15]);
    ctx.r[15] += 4;
    ctx.cycles += 3;
}

const sh4::FunctionEntry kTable[] = {{kFn, fn_0c2a0000, nullptr, 0, kFn + 0x10, nullptr}};
[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen

namespace orvik::driver {
namespace {

TEST(ReplayCheck, TheSecondRunLeavesTheMachineRootsCountsAndLogsAlone) {
    System sys;
    sys.install();
    const u16 fn[] = {0x4F22, 0xD003, 0x400B, 0x0009, 0x4F26, 0x000B, 0x0009, 0x0009};
    for (u32 i = 0; i < std::size(fn); ++i) sys.memory.write16(0x8C000000 | (gen::kFn + 2 * i), fn[i]);
    sys.memory.write32(0x8C000000 | (gen::kFn + 0x10), gen::kHelper);
    const u16 helper[] = {0xC305, 0x000B, 0x0009};
    for (u32 i = 0; i < std::size(helper); ++i) sys.memory.write16(gen::kHelper + 2 * i, helper[i]);
    sys.memory.write16(gen::kVbr + 0x100, 0x002B);
    sys.memory.write16(gen::kVbr + 0x102, 0x0009);
    sh4::write_sr(sys.ctx, 0x40000000);
    sys.ctx.vbr = gen::kVbr;
    sys.ctx.r[15] = 0x8C0E0000;
    sys.ctx.pr = 0x0C00FFF0;
    sys.ctx.deadline = sh4::kNever;

    Options options;
    options.replay = true;
    devinterp::Replay checker;
    configure_replay(checker, options, sys);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    {
        ReplayInstall install(checker, quiet);
        const sh4::EntryFn entry = sh4::find_function(gen::kFn, &sys.memory);
        ASSERT_NE(entry, nullptr);
        entry(sys.ctx, sys.memory);
    }
    std::fclose(quiet);

    // The call was run twice and compared ...
    EXPECT_EQ(checker.compared, 1u);
    EXPECT_EQ(checker.skipped(), 0u);
    EXPECT_TRUE(checker.disagreements.empty());
    // ... but the System counts one trap and two calls to untranslated code
    // (the helper and the trap handler), as the translated run made them.
    EXPECT_EQ(sys.traps, 1u);
    EXPECT_EQ(sys.untranslated.total, 2u);
    ASSERT_EQ(sys.untranslated_log.size(), 2u);
    EXPECT_EQ(sys.untranslated_log[0].first, gen::kHelper);
    EXPECT_EQ(sys.untranslated_log[1].first, gen::kVbr + 0x100);
    EXPECT_EQ(sys.max_nesting, 1u);
    EXPECT_EQ(sys.task_switches, 0u);
    EXPECT_EQ(sys.memory.tra, 5u << 2);
    EXPECT_EQ(sys.memory.expevt, 0x160u);
    EXPECT_EQ(sys.nesting, 0u);
}

}  // namespace
}  // namespace orvik::driver

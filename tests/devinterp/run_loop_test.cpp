// The interpreter's run loop: clock, delayed branches, stop conditions,
// budget, polls, native calls, refusals and the trace.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devinterp/devinterp.h"
#include "devinterp/single_step.h"
#include "sh4/abi_bare.h"
#include "tests/devinterp/guest.h"
#include "tests/support/recording_hooks.h"
#include "tests/support/small_stack.h"

namespace orvik::devinterp {
namespace {

using test::Guest;

constexpr u16 kNop = 0x0009;
constexpr u16 kRts = 0x000B;

TEST(Clock, BranchCosts) {
    struct Case {
        const char* name;
        std::initializer_list<u16> words;
        u32 t;
        u64 cycles;
        u64 instructions;
        u32 rts_at;  // offset of the rts that ends the run
    };
    const Case cases[] = {
        // bt -1 (to the next word) / rts / nop
        {"taken bt costs two", {0x89FF, kRts, kNop}, 1, 4, 3, 2},
        {"untaken bt costs one", {0x89FF, kRts, kNop}, 0, 3, 3, 2},
        {"taken bf costs two", {0x8BFF, kRts, kNop}, 0, 4, 3, 2},
        // bt.s +1 (to 6) / slot nop / skipped / rts / nop
        {"bt.s costs one plus its slot", {0x8D01, kNop, 0xFFFD, kRts, kNop}, 1, 4, 4, 6},
        // bra +1 (to 6) / slot nop / skipped / rts / nop
        {"bra costs one plus its slot", {0xA001, kNop, 0xFFFD, kRts, kNop}, 0, 4, 4, 6},
    };
    for (const Case& c : cases) {
        Guest g;
        g.load(c.words);
        g.ctx.t = c.t;
        EXPECT_EQ(g.run(), 0) << c.name;
        EXPECT_EQ(g.ctx.cycles, c.cycles) << c.name;
        EXPECT_EQ(g.stats.instructions, c.instructions) << c.name;
        EXPECT_EQ(g.stats.runs, 1u) << c.name;
        EXPECT_EQ(g.ctx.pc, Guest::kBase + c.rts_at) << c.name << ": pc left at the rts that stopped";
    }
}

TEST(DelayedBranch, CallSetsPrBeforeItsSlot) {
    Guest g;
    g.load({
        0xD103,  // 00 mov.l @(3,pc),r1 -> the literal at 0x10
        0x410B,  // 02 jsr @r1
        0x022A,  // 04 sts pr,r2 (slot)
        0x6023,  // 06 mov r2,r0 (the return address)
        0x4A2A,  // 08 lds r10,pr
        kRts,    // 0a rts
        kNop,    // 0c
        kNop,    // 0e
        0x0014,  // 10 .long 0x8c010014
        0x8C01,
        kRts,    // 14 callee: rts
        0x7301,  // 16 add #1,r3 (slot)
    });
    g.ctx.r[10] = Guest::kReturn;
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.r[2], Guest::kBase + 6) << "the slot sees the return address";
    EXPECT_EQ(g.ctx.r[0], Guest::kBase + 6);
    EXPECT_EQ(g.ctx.r[3], 1u) << "the callee ran, with its slot";
}

TEST(DelayedBranch, SlotPcRelativeLoadsUseTheSlotAddress) {
    Guest g;
    g.load({
        kNop,    // 00
        0xA005,  // 02 bra -> 0x10
        0xD101,  // 04 mov.l @(1,pc),r1 (slot): (4 & ~3) + 4 + 4 = 0x0c; from the bra it would be 0x08
        0xFFFD,  // 06
        0xDEAD,  // 08 .long 0xdeaddead
        0xDEAD,
        0x3344,  // 0c .long 0x11223344
        0x1122,
        0xA002,  // 10 bra -> 0x18
        0xC701,  // 12 mova @(1,pc),r0 (slot): (0x12 & ~3) + 4 + 4 = 0x18
        0xFFFD,  // 14
        0xFFFD,  // 16
        kRts,    // 18
        kNop,    // 1a
    });
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.r[1], 0x11223344u);
    EXPECT_EQ(g.ctx.r[0], Guest::kBase + 0x18);
}

TEST(DelayedBranch, IllegalSlotInstructions) {
    // Delayed branches (rte included), bt, bf and trapa may not sit in a
    // slot. With an exception model installed the trap is not taken either.
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    const u16 slots[] = {0x8900, 0x8B00, 0x8D00, 0x8F00, 0xA000, 0x0123, 0xB000,
                         0x0103, 0x412B, 0x410B, kRts,   0x002B, 0xC320};
    for (u16 slot : slots) {
        Guest g;
        g.load({0xE501, 0xA001, slot, kRts, kNop});  // mov #1,r5 / bra / slot
        char want[64];
        std::snprintf(want, sizeof want, "unimplemented instruction 0x%04x at 0x%08x", slot, Guest::kBase + 4);
        EXPECT_EQ(g.run_error(), want);
        EXPECT_EQ(g.ctx.pc, Guest::kBase + 4) << std::hex << slot;
        EXPECT_EQ(g.ctx.r[5], 1u) << "effects before the slot are kept";
        EXPECT_EQ(g.stats.instructions, 3u);
    }
    EXPECT_TRUE(hooks.trapas.empty());
}

TEST(DelayedBranch, EveryFormComputesItsTargetBeforeTheSlot) {
    struct Case {
        const char* name;
        u16 branch;
        u16 slot;  // changes T or r1 after the branch has read them
        u32 t;
        u32 r1;
        u32 expect_r2;  // 2: the branch went to 0x0a; 1: it fell through
    };
    const Case cases[] = {
        {"bt.s taken", 0x8D03, 0x0008, 1, 0, 2},      // slot clrt
        {"bt.s not taken", 0x8D03, 0x0018, 0, 0, 1},  // slot sett
        {"bf.s taken", 0x8F03, 0x0018, 0, 0, 2},
        {"bf.s not taken", 0x8F03, 0x0008, 1, 0, 1},
        {"braf r1", 0x0123, 0xE1F0, 0, 6, 2},  // 0 + 4 + 6; slot mov #-16,r1
        {"jmp @r1", 0x412B, 0xE1F0, 0, Guest::kBase + 0x0a, 2},
    };
    for (const Case& c : cases) {
        Guest g;
        // 0 branch / 2 slot / 4 mov #1,r2 / 6 rts / 8 nop / a mov #2,r2 / c rts / e nop
        g.load({c.branch, c.slot, 0xE201, kRts, kNop, 0xE202, kRts, kNop});
        g.ctx.t = c.t;
        g.ctx.r[1] = c.r1;
        EXPECT_EQ(g.run(), 0) << c.name;
        EXPECT_EQ(g.ctx.r[2], c.expect_r2) << c.name;
    }
}

TEST(DelayedBranch, RtsReadsPrBeforeTheSlot) {
    Guest g;
    g.load({kRts, 0x4A2A});  // rts / lds r10,pr (slot)
    g.ctx.r[10] = 0x8C020000;
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.pr, 0x8C020000u);
    EXPECT_EQ(g.ctx.pc, Guest::kBase) << "pc left at the rts that reached the stop";
}

TEST(Stop, ACallToTheStopAddressDoesNotStop) {
    Guest g;
    g.load({
        0x4F22,  // 00 sts.l pr,@-r15
        0xB003,  // 02 bsr -> 0x0c (the stop address: not compared)
        kNop,    // 04
        0xA001,  // 06 bra -> 0x0c: stops
        kNop,    // 08
        0xFFFD,  // 0a
        kRts,    // 0c rts
        0x7001,  // 0e add #1,r0 (slot)
    });
    EXPECT_EQ(g.run({}, Guest::kBase + 0x0c), 0);
    EXPECT_EQ(g.ctx.r[0], 1u) << "the call went in and returned; the later bra stopped";
    EXPECT_EQ(g.ctx.pc, Guest::kBase + 6);
}

TEST(Stop, BtReachingTheStopAddress) {
    Guest g;
    g.load({0x8901, kNop, 0xFFFD});  // bt +1 -> 0x6
    g.ctx.t = 1;
    EXPECT_EQ(g.run({}, Guest::kBase + 6), 0);
    EXPECT_EQ(g.ctx.pc, Guest::kBase);
    EXPECT_EQ(g.ctx.cycles, 2u);
}

TEST(Budget, StopsBeforeANewInstructionOnly) {
    {
        Guest g;
        g.load({0xE001, kRts, kNop});
        g.stats.instructions = 5;
        Options o;
        o.instruction_budget = 5;
        EXPECT_EQ(g.run(o), 2);
        EXPECT_EQ(g.ctx.r[0], 0u) << "nothing executed";
        EXPECT_EQ(g.ctx.pc, Guest::kBase);
        EXPECT_EQ(g.stats.instructions, 5u);
    }
    {
        // A branch and its slot are never separated: budget 1 runs both.
        Guest g;
        g.load({0xA001, 0xE007, 0xFFFD, 0xE101, kRts, kNop});  // bra -> 6 / mov #7,r0
        Options o;
        o.instruction_budget = 1;
        EXPECT_EQ(g.run(o), 2);
        EXPECT_EQ(g.ctx.r[0], 7u);
        EXPECT_EQ(g.stats.instructions, 2u);
        EXPECT_EQ(g.ctx.pc, Guest::kBase + 6) << "pc is the next instruction";
        // Resuming with a larger budget continues there.
        o.instruction_budget = 100;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[1], 1u);
        EXPECT_EQ(g.stats.runs, 2u);
        EXPECT_EQ(g.stats.instructions, 5u);
    }
}

TEST(Poll, AtTheEntryAndAfterBackwardBranches) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    hooks.poll_step = 0;  // every poll point polls
    Guest g;
    g.ctx.deadline = 0;
    // 0: mov #3,r0 / 2: dt r0 / 4: bf -2 (to 2) / 6: bra +1 (forward, to 0xc) / 8: nop / a: never
    // c: rts / e: nop
    g.load({0xE003, 0x4010, 0x8BFD, 0xA001, kNop, 0xFFFD, kRts, kNop});
    EXPECT_EQ(g.run(), 0);
    // entry, then two taken backward bf; not the forward bra, not the final rts (it stops)
    ASSERT_EQ(hooks.polls.size(), 3u);
    EXPECT_EQ(hooks.polls[0], Guest::kBase);
    EXPECT_EQ(hooks.polls[1], Guest::kBase + 2) << "ctx.pc is the target when a branch polls";
    EXPECT_EQ(hooks.polls[2], Guest::kBase + 2);
}

TEST(Poll, AfterAnRtsThatDoesNotStop) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    hooks.poll_step = 0;
    Guest g;
    g.ctx.deadline = 1;  // no entry poll
    g.ctx.pr = Guest::kBase + 4;
    g.ctx.r[10] = Guest::kReturn;
    g.load({kRts, kNop, 0x4A2A, kRts, kNop});  // rts -> 4 / 4: lds r10,pr / rts -> stop
    EXPECT_EQ(g.run(), 0);
    ASSERT_EQ(hooks.polls.size(), 1u);
    EXPECT_EQ(hooks.polls[0], Guest::kBase + 4);
}

TEST(Sleep, JumpsToTheDeadlineAndPolls) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    Guest g;
    g.load({0x001B, kRts, kNop});
    g.ctx.cycles = 500;
    g.ctx.deadline = 1500;
    EXPECT_EQ(g.run(), 0);
    ASSERT_EQ(hooks.polls.size(), 1u);
    EXPECT_EQ(g.ctx.cycles, 1500u + 2) << "time jumped to the deadline, then rts and its slot";
}

TEST(Sleep, WithNothingArmedIsRefused) {
    Guest g;
    g.load({0x001B, kRts, kNop});
    EXPECT_EQ(g.run_error(), "unimplemented instruction 0x001b at 0x8c010000");
    EXPECT_EQ(g.ctx.pc, Guest::kBase);
}

TEST(Trapa, BareThrowsAndHooksContinueAfterIt) {
    {
        Guest g;
        g.load({0xC320, kRts, kNop});
        EXPECT_EQ(g.run_error(), "TRAPA #32 at 0x8c010000 (no exception model in the bare harness)");
    }
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    Guest g;
    g.load({0xC320, 0xE105, kRts, kNop});  // trapa #32 / mov #5,r1
    EXPECT_EQ(g.run(), 0);
    ASSERT_EQ(hooks.trapas.size(), 1u);
    EXPECT_EQ(hooks.trapas[0], 32u);
    EXPECT_EQ(g.ctx.r[1], 5u);
}

TEST(Rte, EndsTheHandlerFrameOrContinuesAtSpc) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    {
        hooks.nested = true;
        Guest g;
        g.load({0x002B, 0xE301});  // rte / mov #1,r3 (slot)
        g.ctx.spc = 0x8C020000;
        EXPECT_EQ(g.run(), 1);
        EXPECT_EQ(g.ctx.pc, 0x8C020000u);
        EXPECT_EQ(g.ctx.r[3], 1u) << "the slot ran before the return";
    }
    {
        // Outside a handler the RTE is a jump to SPC, never compared with the
        // stop address: the bra at 4 stops instead.
        hooks.nested = false;
        Guest g;
        g.load({0x002B, kNop, 0xAFFE, kNop});  // rte / nop / bra -> 4 / nop
        g.ctx.spc = Guest::kBase + 4;
        EXPECT_EQ(g.run({}, Guest::kBase + 4), 0);
        EXPECT_EQ(g.ctx.pc, Guest::kBase + 4);
        EXPECT_EQ(hooks.rtes, 2);
    }
}

// Translated functions for the native-call tests.
u32 g_pc_at_call;
void set_r0_and_pr(sh4::Ctx& ctx, Memory&) {
    g_pc_at_call = ctx.pc;
    ctx.r[0] = 42;
    ctx.pr = 0x12345678;  // a callee may change PR; the interpreter ignores it
}
void plain_return(sh4::Ctx& ctx, Memory&) { ctx.r[0] = 7; }
void throws_nonlocal(sh4::Ctx&, Memory&) { throw sh4::NonLocalReturn{Guest::kBase + 0x40}; }

constexpr u32 kNativeA = Guest::kBase + 0x400;  // set_r0_and_pr
constexpr u32 kNativeB = Guest::kBase + 0x500;  // plain_return
constexpr u32 kNativeC = Guest::kBase + 0x600;  // throws_nonlocal

void register_natives() {
    static const sh4::FunctionEntry rows[] = {
        {kNativeA, set_r0_and_pr, nullptr, 0, kNativeA + 2, nullptr},
        {kNativeB, plain_return, nullptr, 0, kNativeB + 2, nullptr},
        {kNativeC, throws_nonlocal, nullptr, 0, kNativeC + 2, nullptr},
    };
    static const bool once = (sh4::register_functions(rows, 3), true);
    (void)once;
}

// A call of target through the given form (jsr @r1 by default).
void load_call(Guest& g, u32 target, u16 call = 0x410B) {
    g.load({
        0xD103,  // 00 mov.l @(3,pc),r1 -> 0x10
        call,    // 02
        kNop,    // 04 slot
        0xE201,  // 06 mov #1,r2 (after the call)
        0x4A2A,  // 08 lds r10,pr
        kRts,    // 0a
        kNop,    // 0c
        kNop,    // 0e
        static_cast<u16>(target),  // 10 .long target
        static_cast<u16>(target >> 16),
    });
    g.ctx.r[10] = Guest::kReturn;
}

TEST(Native, CallContinuesAfterTheSlotWhateverPrSays) {
    register_natives();
    Guest g;
    load_call(g, kNativeA);
    Options o;
    o.native_everywhere = 1;
    EXPECT_EQ(g.run(o), 0);
    EXPECT_EQ(g.ctx.r[0], 42u);
    EXPECT_EQ(g.ctx.r[2], 1u) << "continued at the call + 4";
    EXPECT_EQ(g_pc_at_call, Guest::kBase + 2) << "ctx.pc is the call instruction during the call";
    EXPECT_EQ(g.stats.native_calls, 1u);
}

TEST(Native, WindowDecidesWhatMayBeEntered) {
    register_natives();
    struct Case {
        u8 everywhere;
        u32 lo, hi;
        bool native;
    };
    const Case cases[] = {
        {0, kNativeA, kNativeA + 2, true},
        {0, kNativeA + 2, kNativeA + 0x100, false},
        {0, 0, 0, false},
        {1, 0, 0, true},
    };
    for (const Case& c : cases) {
        Guest g;
        load_call(g, kNativeA);
        g.load({kRts, 0xE00B}, kNativeA);  // the guest code there: rts / mov #11,r0
        Options o;
        o.native_everywhere = c.everywhere;
        o.native_lo = c.lo;
        o.native_hi = c.hi;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[0], c.native ? 42u : 11u) << c.lo;
        EXPECT_EQ(g.stats.native_calls, c.native ? 1u : 0u);
    }
}

TEST(Native, JumpContinuesAtPrAndMayStop) {
    register_natives();
    {
        // jmp @r1 to a translated function: it returns to PR, the stop address.
        Guest g;
        g.load({0x412B, kNop});
        g.ctx.r[1] = kNativeB;
        Options o;
        o.native_everywhere = 1;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[0], 7u);
        EXPECT_EQ(g.stats.native_calls, 1u);
    }
    {
        // With PR elsewhere, interpretation continues there.
        Guest g;
        g.load({0x412B, kNop, 0xE305, 0x4A2A, kRts, kNop});  // jmp @r1 / nop / 4: mov #5,r3 / lds r10,pr / rts
        g.ctx.r[1] = kNativeB;
        g.ctx.r[10] = Guest::kReturn;
        g.ctx.pr = Guest::kBase + 4;
        Options o;
        o.native_everywhere = 1;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[3], 5u);
    }
    {
        // BRA never enters translated code, even at a function start.
        Guest g;
        g.load({0xA000 | static_cast<u16>((kNativeB - Guest::kBase - 4) / 2), kNop});
        g.load({kRts, 0xE009}, kNativeB);
        Options o;
        o.native_everywhere = 1;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[0], 9u);
        EXPECT_EQ(g.stats.native_calls, 0u);
    }
}

TEST(Native, NonLocalReturnCaughtOrPassedOn) {
    register_natives();
    {
        Guest g;
        load_call(g, kNativeC);
        g.load({0xE40C, 0x4A2A, kRts, kNop}, Guest::kBase + 0x40);  // mov #12,r4 ...
        Options o;
        o.native_everywhere = 1;
        o.catch_nonlocal = 1;
        EXPECT_EQ(g.run(o), 0);
        EXPECT_EQ(g.ctx.r[4], 12u) << "interpretation continued at the exception's address";
    }
    {
        Guest g;
        load_call(g, kNativeC);
        Options o;
        o.native_everywhere = 1;
        bool passed = false;
        try {
            g.run(o);
        } catch (const sh4::NonLocalReturn& e) {
            passed = e.pc == Guest::kBase + 0x40;
        }
        EXPECT_TRUE(passed);
    }
}

TEST(Refused, UnknownAndUnmodelledInstructions) {
    const u16 words[] = {0xFFFD, 0x433A, 0x4336, 0x0038};  // none, ldc r3,sgr, ldc.l @r3+,sgr, ldtlb
    for (u16 w : words) {
        Guest g;
        g.load({0xE201, w, kRts, kNop});
        char want[64];
        std::snprintf(want, sizeof want, "unimplemented instruction 0x%04x at 0x%08x", w, Guest::kBase + 2);
        EXPECT_EQ(g.run_error(), want);
        EXPECT_EQ(g.ctx.pc, Guest::kBase + 2);
        EXPECT_EQ(g.ctx.r[2], 1u);
        EXPECT_EQ(g.ctx.r[3], 0u) << "a refused post-increment leaves its register";
    }
}

TEST(Memory, SlowPathsServeFetchAndData) {
    Guest g(false);  // no RAM pointer, no direct stores: everything takes the slow slots
    g.load({0xE133, 0x2412, 0x6342, kRts, kNop});  // mov #0x33,r1 / mov.l r1,@r4 / mov.l @r4,r3
    g.ctx.r[4] = 0x8C020000;
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(g.ctx.r[3], 0x33u);
    u32 fetches = 0, data = 0;
    for (const auto& a : g.mem.slow) {
        if (a.size == 2 && !a.write) ++fetches;
        if (a.size == 4) ++data;
    }
    EXPECT_EQ(fetches, 5u);
    EXPECT_EQ(data, 2u);
}

TEST(Memory, PrefetchFlushesOnlyTheStoreQueueArea) {
    Guest g;
    g.load({0x0183, 0x0283, kRts, kNop});  // pref @r1 / pref @r2
    g.ctx.r[1] = 0xE0000020;
    g.ctx.r[2] = 0x8C020000;
    EXPECT_EQ(g.run(), 0);
    ASSERT_EQ(g.mem.flushes.size(), 1u);
    EXPECT_EQ(g.mem.flushes[0], 0xE0000020u);
}

TEST(Memory, StoreQueueWordsTakeDirectStores) {
    Guest g;
    u32 sq[16] = {};
    g.mem.sq = sq;
    g.load({0x2122, kRts, kNop});  // mov.l r2,@r1
    g.ctx.r[1] = 0xE0000014;
    g.ctx.r[2] = 0xCAFEF00D;
    EXPECT_EQ(g.run(), 0);
    EXPECT_EQ(sq[5], 0xCAFEF00Du);
    EXPECT_TRUE(g.mem.slow.empty());
}

// A device that stops the run from inside an access (as the run driver's
// stop reasons do): the statistics still count every instruction fetched.
TEST(Stats, ExactWhenAnAccessThrows) {
    struct Throwing : test::TestMemory {
        u32 read32_slow(u32 addr) override {
            if (addr == 0xA05F8000) throw std::runtime_error("stop");
            return TestMemory::read32_slow(addr);
        }
    };
    Throwing mem;
    sh4::Ctx ctx{};
    ctx.deadline = sh4::kNever;
    ctx.pc = Guest::kBase;
    const u16 words[] = {0xE001, 0xE102, 0x6342, kRts, kNop};  // mov / mov / mov.l @r4,r3
    for (u32 i = 0; i < 5; ++i) mem.poke16(Guest::kBase + 2 * i, words[i]);
    ctx.r[4] = 0xA05F8000;
    Stats stats;
    stats.instructions = 10;
    EXPECT_THROW(run(ctx, mem, Guest::kReturn, {}, &stats), std::runtime_error);
    EXPECT_EQ(stats.instructions, 13u);
    EXPECT_EQ(ctx.cycles, 3u);
    EXPECT_EQ(ctx.pc, Guest::kBase + 4) << "pc is the instruction whose access threw";
}

// Instruction bodies chain by tail calls: three million interpreted
// instructions on a small host stack, in blocks and in the single-step loop.
TEST(Stack, LongRunsDoNotGrowTheHostStack) {
    for (const bool single : {false, true}) {
        test::run_on_small_stack(256 * 1024, [single] {
            detail::set_single_step(single);
            Guest g;
            g.load({
                0xD002,  // 0 mov.l @(2,pc),r0 -> the literal at 0x0c
                0x7101,  // 2 add #1,r1
                0x4010,  // 4 dt r0
                0x8BFC,  // 6 bf -> 2
                kRts,    // 8
                kNop,    // a
                0x4240,  // c .long 1000000
                0x000F,
            });
            const int rc = g.run();
            detail::set_single_step(false);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(g.ctx.r[1], 1000000u);
            EXPECT_EQ(g.stats.instructions, 3000003u);
        });
    }
}

// The trace budget is read once per process, so the traced runs happen in a
// fresh process: this binary run again on the helper below.
TEST(Trace, Child) {
    if (std::getenv("ORVIK_TRACE_TEST_CHILD") == nullptr) GTEST_SKIP() << "run by Trace.FirstInstructionsOfEachStatsRecord";
    Guest g;
    g.load({0xE001, 0xA000, 0xE102, kRts, kNop});  // mov / bra / slot / rts / nop: five instructions
    g.run();
    Guest again;  // a Stats record that already counts three prints nothing
    again.load({0xE001, kRts, kNop});
    again.stats.instructions = 3;
    again.run();
}

TEST(Trace, FirstInstructionsOfEachStatsRecord) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) GTEST_SKIP() << "no /proc/self/exe on this system";
    self[len] = '\0';
    const std::string cmd = std::string("ORVIK_TRACE_TEST_CHILD=1 ORVIK_DEVINTERP_TRACE=0x3 '") + self +
                            "' --gtest_filter=Trace.Child 2>&1 >/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    EXPECT_EQ(pclose(pipe), 0);
    std::string want;
    const struct {
        u32 pc;
        u16 word;
        const char* text;
        u32 r0;
    } lines[] = {{0x8C010000, 0xE001, "mov #1,r0", 0},
                 {0x8C010002, 0xA000, "bra 0x8c010006", 1},
                 {0x8C010004, 0xE102, "mov #2,r1", 1}};
    for (const auto& l : lines) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "  interp %08x  %04x  %-28s r0=%08x r15=%08x pr=%08x sr=%08x spc=%08x ssr=%08x\n", l.pc,
                      l.word, l.text, l.r0, Guest::kStack, Guest::kReturn, 0x700000F0u, 0u, 0u);
        want += line;
    }
    EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace orvik::devinterp

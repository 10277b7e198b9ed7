// The runtime entry points of translated code, exercised through the
// hand-written translations of the synthetic programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "sh4/abi_bare.h"
#include "tests/gen/synthetic.h"
#include "tests/support/recording_hooks.h"
#include "tests/support/small_stack.h"
#include "tests/support/test_memory.h"

namespace orvik::sh4 {
namespace {

constexpr u32 kSentinel = 0x0C0F0000;  // a return address with no host frame
constexpr u32 kStack = 0x0C0E0000;

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        testgen::load_synthetic(memory.bytes());
        ctx.pr = kSentinel;
        ctx.r[15] = kStack;
        ctx.deadline = kNever;
    }
    Ctx ctx{};
    test::TestMemory memory;
};

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(ContractTest, RunGuestEndsOnNormalReturn) {
    run_guest(ctx, memory, 0x8C100200);  // callee through its P1 address
    EXPECT_EQ(ctx.r[0], 1u);
    EXPECT_EQ(ctx.cycles, 3u);
    EXPECT_EQ(ctx.pr, kSentinel);
}

TEST_F(ContractTest, RunGuestEndsOnNonLocalReturnToEntryPr) {
    // caller calls jumper, which loads PR from r5 (the entry PR) and returns
    // past the caller's host frame.
    memory.poke32(0x0C100110, 0x0C100300);
    ctx.r[5] = kSentinel;
    run_guest(ctx, memory, 0x0C100100);
    EXPECT_EQ(ctx.r[0], 0u);  // the caller's tail never ran
    EXPECT_EQ(ctx.pc, kSentinel);
}

TEST_F(ContractTest, ResumedCodeWithoutHostFrameContinuesAtPr) {
    // jumper returns into the middle of caller (0x0C100108), which has no
    // host frame: run_guest resumes it there. Its RTS pops 0x0C100300 into PR,
    // again without a host frame, so run_guest continues there; jumper then
    // returns to the entry PR.
    ctx.r[5] = 0x0C100108;
    ctx.r[6] = kSentinel;
    ctx.r[15] = kStack - 4;
    memory.poke32(kStack - 4, 0x0C100300);
    run_guest(ctx, memory, 0x0C100300);
    EXPECT_EQ(ctx.r[0], 1u);
    EXPECT_EQ(ctx.r[15], kStack);
    EXPECT_EQ(ctx.pc, kSentinel);
}

TEST_F(ContractTest, ComputedCallIntoMiddleReachesResumeEntry) {
    // A computed call to 0x0C100108 lands in caller's resume entry.
    ctx.r[15] = kStack - 4;
    memory.poke32(kStack - 4, kSentinel);
    ctx.pr = 0x0C100200;
    call_indirect(ctx, memory, 0x0C100108);
    EXPECT_EQ(ctx.r[0], 1u);
    EXPECT_EQ(ctx.pr, kSentinel);
    EXPECT_EQ(ctx.r[15], kStack);
}

TEST_F(ContractTest, ComputedCallIntoForcedRangeGoesToHooks) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    set_interpret_range(0x0C100100, 0x0C100110);
    call_indirect(ctx, memory, 0x0C100108);
    call_indirect(ctx, memory, 0x0C100100);
    EXPECT_EQ(hooks.untranslated, (std::vector<u32>{0x0C100108, 0x0C100100}));
    EXPECT_EQ(ctx.r[0], 0u);
    set_interpret_range(0, 0);
}

TEST_F(ContractTest, MillionJumpsDoNotGrowTheHostStack) {
    // ping and pong jump to each other through call_indirect until r4 runs
    // out; every jump must be a tail call or 1 MiB of stack overflows.
    test::run_on_small_stack(1u << 20, [&] {
        ctx.r[4] = 1000000;
        run_guest(ctx, memory, 0x0C100000);
    });
    EXPECT_EQ(ctx.r[4], 0u);
    EXPECT_EQ(ctx.cycles, 5u * 1000000u);
}

TEST_F(ContractTest, PollsAtEntryAndBackEdges) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    hooks.poll_step = 6;
    ctx.deadline = 0;
    run_guest(ctx, memory, 0x0C100400);
    // Entry poll at the start, then the back edge (3 cycles a turn) polls
    // whenever 6 cycles have passed since the last poll.
    ASSERT_GE(hooks.polls.size(), 2u);
    EXPECT_EQ(hooks.polls[0], 0x0C100400u);
    for (size_t i = 1; i < hooks.polls.size(); ++i) EXPECT_EQ(hooks.polls[i], 0x0C100402u);
    EXPECT_EQ(hooks.polls.size(), 5u);  // cycles 0, then 7, 13, 19, 25
    EXPECT_EQ(ctx.r[0], 0u);
    EXPECT_EQ(ctx.cycles, 1u + 9 * 3 + 2 + 2);
}

TEST_F(ContractTest, BarePollDisarms) {
    ctx.deadline = 0;
    run_guest(ctx, memory, 0x0C100400);
    EXPECT_EQ(ctx.deadline, kNever);
}

TEST_F(ContractTest, BareRteRestoresSrAndLeavesToSpc) {
    for (int i = 0; i < 8; ++i) {
        ctx.r[i] = 100 + i;
        ctx.bank[i] = 200 + i;
    }
    ctx.sr = 0x700000F0;  // MD, RB, BL, IMASK 15
    ctx.ssr = 0x40000001; // MD, RB clear, T
    ctx.spc = kSentinel;
    ctx.deadline = kNever;
    run_guest(ctx, memory, 0x0C100500);
    EXPECT_EQ(ctx.sr, 0x40000001u & kSrMask);
    EXPECT_EQ(ctx.t, 1u);
    EXPECT_EQ(ctx.r[0], 200u);  // banks exchanged
    EXPECT_EQ(ctx.bank[0], 100u);
    EXPECT_EQ(ctx.deadline, 0u);  // BL and IMASK changed
    EXPECT_EQ(ctx.pc, kSentinel);
}

TEST_F(ContractTest, RteInsideAHandlerReturnsOnTheHostStack) {
    test::RecordingHooks hooks;
    hooks.nested = true;
    test::HooksScope scope(&hooks);
    ctx.spc = 0x0C123456;
    gen::fn_0c100500(ctx, memory);  // returns, no NonLocalReturn
    EXPECT_EQ(hooks.rtes, 1);
    EXPECT_EQ(ctx.pc, 0x0C123456u);
}

TEST_F(ContractTest, RteThatSwitchesTasksLeavesByNonLocalReturn) {
    test::RecordingHooks hooks;
    hooks.nested = true;
    hooks.switch_on_rte = true;
    test::HooksScope scope(&hooks);
    ctx.spc = 0x0C123456;
    try {
        gen::fn_0c100500(ctx, memory);
        FAIL() << "no non-local return";
    } catch (const NonLocalReturn& e) {
        EXPECT_EQ(e.pc, 0x0C123456u);
    }
}

TEST_F(ContractTest, BareErrorTexts) {
    ctx.pc = 0x0C100006;
    EXPECT_EQ(error_of([&] { call_indirect(ctx, memory, 0x8C200000); }),
              "untranslated call target 0x8c200000 from pc 0x0c100006");
    EXPECT_EQ(error_of([&] { resume_at(ctx, memory, 0x0C100002); }),
              "cannot resume translated code at 0x0c100002");
    EXPECT_EQ(error_of([&] { resume_at(ctx, memory, 0x0C200000); }),
              "cannot resume translated code at 0x0c200000");
    ctx.pc = 0x0C100042;  // after the TRAPA at 0x0C100040
    EXPECT_EQ(error_of([&] { trapa(ctx, memory, 32); }),
              "TRAPA #32 at 0x0c100040 (no exception model in the bare harness)");
    EXPECT_EQ(error_of([&] { unimplemented(ctx, 0xFFFD, 0x0C100044); }),
              "unimplemented instruction 0xfffd at 0x0c100044");
    EXPECT_EQ(ctx.pc, 0x0C100044u);
}

TEST_F(ContractTest, HooksReceiveTrapaResumeAndUntranslated) {
    test::RecordingHooks hooks;
    test::HooksScope scope(&hooks);
    trapa(ctx, memory, 0x20);
    resume_at(ctx, memory, 0x0C100002);  // inside ping, not a resume point
    call_indirect(ctx, memory, 0x0C200000);
    EXPECT_EQ(hooks.trapas, std::vector<u32>{0x20});
    EXPECT_EQ(hooks.resumes, std::vector<u32>{0x0C100002});
    EXPECT_EQ(hooks.untranslated, std::vector<u32>{0x0C200000});
}

TEST_F(ContractTest, NonLocalReturnCarriesTheTarget) {
    try {
        nonlocal_return(ctx, memory, 0x0C100108);
        FAIL();
    } catch (const NonLocalReturn& e) {
        EXPECT_EQ(e.pc, 0x0C100108u);
        EXPECT_EQ(ctx.pc, 0x0C100108u);
    }
}

TEST_F(ContractTest, ReturnTraceLines) {
    const std::string path = ::testing::TempDir() + "returns.txt";
    setenv("ORVIK_TRACE_RETURNS", path.c_str(), 1);
    for (int i = 0; i < 16; ++i) ctx.r[i] = 0x1000 + i;
    ctx.pr = 0x0C100108;
    ctx.sr = 0x40000000;
    ctx.t = 1;
    trace_return(ctx, memory, 0x0C10010A);
    trace_return(ctx, memory, 0x0C10010A);
    std::fflush(nullptr);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "0c10010a 00001000 00001001 00001002 00001003 00001004 00001005 00001006 00001007 00001008 "
              "00001009 0000100a 0000100b 0000100c 0000100d 0000100e 0000100f 0c100108 40000001");
    std::getline(in, line);
    EXPECT_FALSE(line.empty());
}

}  // namespace
}  // namespace orvik::sh4

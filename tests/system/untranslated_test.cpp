// Calls to untranslated code and failed resumptions run in the interpreter.

#include <gtest/gtest.h>

#include <cstring>

#include "system/system.h"
#include "tests/gen/synthetic.h"

namespace orvik {
namespace {

constexpr u32 kSentinel = 0x0C0F0000;

// Untranslated guest code at 0x0C200A00: r0 = 5, a call of the translated
// function at 0x0C100200 (which adds 1 to r0), then a return that adds 1 in
// its delay slot.
constexpr u16 kCaller[] = {
    0x4f22,          // sts.l pr,@-r15
    0xe005,          // mov #5,r0
    0xd102,          // mov.l @(0c200a10),r1
    0x410b,          // jsr @r1
    0x0009,          // nop
    0x4f26,          // lds.l @r15+,pr
    0x000b,          // rts
    0x7001,          // add #1,r0
    0x0200, 0x0c10,  // .long 0x0c100200
};

// The interrupt handler of the machine-root tests, as guest code.
constexpr u16 kIrqHandler[] = {0xd103, 0x2112, 0xd203, 0xe020, 0x2201, 0x002b, 0x0009, 0x0009,
                               0x0000, 0x1400, 0x0010, 0xffd8};

void put(mem::DcMemory& m, u32 addr, const u16* words, size_t n) {
    std::memcpy(m.ram_buf + (addr & 0xFFFFFF), words, n * 2);
}

class UntranslatedTest : public ::testing::Test {
protected:
    UntranslatedTest() {
        sys.install();
        put(sys.memory, 0x0C200A00, kCaller, std::size(kCaller));
        sys.ctx.r[15] = 0x8C0E0000;
        sh4::write_sr(sys.ctx, 0x40000000);
        sys.ctx.deadline = sh4::kNever;
    }
    System sys;
};

TEST_F(UntranslatedTest, RunsInTheInterpreterCallingTranslatedCodeNatively) {
    sys.ctx.pr = kSentinel;
    sys.ctx.pc = 0x0C100006;
    sh4::call_indirect(sys.ctx, sys.memory, 0x8C200A00);
    // The translated callee ran (its guest code is not in memory, so it
    // could not have been interpreted), and the interpreter stopped at the
    // return address.
    EXPECT_EQ(sys.ctx.r[0], 7u);
    EXPECT_EQ(sys.ctx.pr, kSentinel);
    ASSERT_EQ(sys.untranslated_log.size(), 1u);
    EXPECT_EQ(sys.untranslated_log[0].first, 0x8C200A00u);
    EXPECT_EQ(sys.untranslated_log[0].second, 0x0C100006u);
    EXPECT_EQ(sys.untranslated.total, 1u);
}

TEST_F(UntranslatedTest, LogStopsAt32WhileTheFaultLogCounts) {
    for (int i = 0; i < 40; ++i) {
        sys.ctx.pr = kSentinel;
        sh4::call_indirect(sys.ctx, sys.memory, 0x8C200A00);
    }
    EXPECT_EQ(sys.untranslated_log.size(), 32u);
    EXPECT_EQ(sys.untranslated.total, 40u);
    const auto records = sys.untranslated.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].count, 40u);
    EXPECT_EQ(records[0].size, 4u);
    EXPECT_FALSE(records[0].write);
}

TEST_F(UntranslatedTest, FailedResumptionInterpretsToTheFramesRte) {
    put(sys.memory, 0x0C200600, kIrqHandler, std::size(kIrqHandler));
    // Inside a handler frame whose RTE goes back to 0x0C300000.
    sys.nesting = 1;
    sys.spc_stack.push_back(0x0C300000);
    sys.sgr_stack.push_back(sys.ctx.r[15]);
    sh4::write_sr(sys.ctx, 0x70000000);
    sys.ctx.ssr = 0x40000000;
    sys.ctx.spc = 0x0C300000;
    sh4::resume_at(sys.ctx, sys.memory, 0x0C200604);  // not one of the handler's resume points
    EXPECT_EQ(sys.ctx.pc, 0x0C300000u);
    EXPECT_EQ(sys.ctx.sr, 0x40000000u);
    EXPECT_EQ(sys.ctx.bank[0], 0x20u);  // the handler's r0, now in the inactive bank
    ASSERT_EQ(sys.untranslated_log.size(), 1u);
    EXPECT_EQ(sys.untranslated_log[0].first, 0x0C200604u);
}

}  // namespace
}  // namespace orvik

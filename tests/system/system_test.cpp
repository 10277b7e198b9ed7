// The machine root: polls, interrupts and exceptions, task switches, the
// catch-up before device accesses, untranslated calls and the floating-point
// mode of host code.

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenv/fenv.h"
#include "holly/g2dma.h"
#include "holly/sysblock.h"
#include "pvr/core.h"
#include "sh4/dmac.h"
#include "system/system.h"
#include "tests/system/handlers.h"

namespace orvik {
namespace {

constexpr u32 kSentinel = 0x0C0F0000;  // a return address with no host frame
constexpr u32 kStack = 0x8C0E0000;
constexpr u32 kTcor0 = 0xFFD80008, kTcnt0 = 0xFFD8000C, kTcr0 = 0xFFD80010, kTstr = 0xFFD80004;
constexpr u32 kIpra = 0xFFD00004;

// A device that guest handlers report to: it records what the machine root
// looked like at each store.
class Probe : public mem::MmioHandler {
public:
    explicit Probe(const System& s) : sys(s) {}
    struct Seen {
        u32 nesting;
        bool in_frame;
        u32 sr;
    };
    const System& sys;
    std::vector<Seen> seen;
    u32 read(u32, u32) override { return 0; }
    void write(u32, u32, u32) override { seen.push_back({sys.nesting, sys.in_exception_frame(), sys.ctx.sr}); }
};

class SystemTest : public ::testing::Test {
protected:
    SystemTest() : probe(sys) {
        sys.memory.map_mmio(testsys::kProbe, testsys::kProbe + 4, &probe);
        sys.install();
        ctx().pr = kSentinel;
        ctx().r[15] = kStack;
        ctx().vbr = testsys::kVbr;
        sh4::write_sr(ctx(), 0x40000000);  // privileged, bank 0, BL clear, IMASK 0
    }
    sh4::Ctx& ctx() { return sys.ctx; }
    mem::DcMemory& memory() { return sys.memory; }
    // TMU0 at priority 5, underflowing every `count` + 1 counts (16 cycles each).
    void start_timer0(u32 count) {
        memory().write16(kIpra, 0x5000);
        memory().write32(kTcor0, count);
        memory().write32(kTcnt0, count);
        memory().write16(kTcr0, 0x0020);  // UNIE, Pphi/4
        memory().write8(kTstr, 1);
    }

    // The deadline the next poll would find when nothing is pending.
    void arm() {
        ctx().cycles = sys.scheduler.now;
        sys.arm_next_poll(ctx());
        ASSERT_GT(ctx().deadline, ctx().cycles + 1000);
    }

    System sys;
    Probe probe;
};

TEST_F(SystemTest, TimerInterruptRunsTheHandlerNestedAndReturnsOnTheHostStack) {
    start_timer0(9);
    for (int i = 0; i < 4; ++i) ctx().r[i] = 0xAAAA0000u + i;
    ctx().r[4] = 2000;
    ctx().deadline = 0;
    sh4::run_guest(ctx(), memory(), testsys::kSpinner);

    EXPECT_EQ(ctx().r[4], 0u);  // the interrupted loop ran to its end
    // 2000 turns of 3 cycles, an underflow every 10 counts of 16 cycles.
    EXPECT_GE(sys.interrupts, 30u);
    EXPECT_LE(sys.interrupts, 40u);
    ASSERT_EQ(probe.seen.size(), sys.interrupts);
    for (const Probe::Seen& s : probe.seen) {
        EXPECT_EQ(s.nesting, 1u);
        EXPECT_TRUE(s.in_frame);
        EXPECT_EQ(s.sr & 0x70000000u, 0x70000000u);  // MD, RB, BL
    }
    // The handler used bank 1; the interrupted code's registers are intact.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx().r[i], 0xAAAA0000u + i);
    EXPECT_EQ(ctx().sr, 0x40000000u);
    EXPECT_EQ(sys.nesting, 0u);
    EXPECT_EQ(sys.max_nesting, 1u);
    EXPECT_FALSE(sys.in_exception_frame());
    EXPECT_TRUE(sys.spc_stack.empty());
    EXPECT_EQ(sys.task_switches, 0u);
    EXPECT_EQ(memory().intevt, 0x400u);
}

TEST_F(SystemTest, HandlerThatSwitchesTasksResumesTheNewContext) {
    ctx().vbr = testsys::kSwitchVbr;
    start_timer0(9);
    ctx().r[4] = 100000;
    ctx().deadline = 0;
    sh4::run_guest(ctx(), memory(), testsys::kSpinner);

    EXPECT_EQ(ctx().r[9], 7u);     // the new task ran and returned to the entry PR
    EXPECT_NE(ctx().r[4], 0u);     // the old one never finished
    EXPECT_EQ(sys.task_switches, 1u);
    ASSERT_EQ(sys.rte_log.size(), 1u);
    EXPECT_EQ(sys.rte_log[0].from_pc, testsys::kSpinner);  // interrupted at the back edge
    EXPECT_EQ(sys.rte_log[0].from_sp, kStack);
    EXPECT_EQ(sys.rte_log[0].to_pc, testsys::kTask);
    EXPECT_EQ(sys.rte_log[0].to_sp, kStack - 16);
    EXPECT_EQ(ctx().r[15], kStack - 16);
    // The handler ended by a non-local exit: the frame is gone all the same.
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_TRUE(probe.seen[0].in_frame);
    EXPECT_EQ(sys.nesting, 0u);
    EXPECT_FALSE(sys.in_exception_frame());
    EXPECT_TRUE(sys.spc_stack.empty());
}

TEST_F(SystemTest, RteLogKeepsTheFirstEightSwitches) {
    for (u32 i = 0; i < 10; ++i) {
        sys.spc_stack.push_back(0x0C001000 + i);
        sys.sgr_stack.push_back(kStack);
        ctx().ssr = 0x40000000;
        ctx().spc = 0x0C002000 + i;  // not where the frame was entered
        ctx().r[15] = kStack;
        EXPECT_TRUE(sys.on_rte(ctx(), memory()));
        sys.spc_stack.pop_back();
        sys.sgr_stack.pop_back();
    }
    EXPECT_EQ(sys.task_switches, 10u);
    ASSERT_EQ(sys.rte_log.size(), 8u);
    EXPECT_EQ(sys.rte_log[7].to_pc, 0x0C002007u);
    // A return to the entered context and stack is no switch; nor is an RTE
    // outside any frame.
    sys.spc_stack.push_back(0x0C001000);
    sys.sgr_stack.push_back(kStack);
    ctx().spc = 0x0C001000;
    EXPECT_FALSE(sys.on_rte(ctx(), memory()));
    sys.spc_stack.clear();
    sys.sgr_stack.clear();
    ctx().spc = 0x0C003000;
    EXPECT_FALSE(sys.on_rte(ctx(), memory()));
    EXPECT_EQ(ctx().pc, 0x0C003000u);
    EXPECT_EQ(sys.task_switches, 10u);
}

TEST_F(SystemTest, PendingInterruptIsDeliveredAtMost65TimesAPoll) {
    // TMU1 pending at priority 5; the handler acknowledges only TMU0, so the
    // source stays pending and acceptable after every RTE.
    memory().write16(kIpra, 0x0500);
    sys.intc.set_pending(sh4::Irq::Tmu1, true);
    ctx().cycles = 1000;
    sys.on_poll(ctx(), memory());
    EXPECT_EQ(sys.interrupts, 65u);
    EXPECT_EQ(ctx().deadline, ctx().cycles);
    EXPECT_EQ(memory().intevt, 0x420u);

    // With BL set nothing is delivered and the deadline is the next event.
    const int ev = sys.scheduler.add("later", [](u64, u64) {});
    sys.scheduler.request(ev, 5000);
    const u64 due = sys.scheduler.now + 5000;
    sh4::write_sr(ctx(), 0x50000000);
    sys.on_poll(ctx(), memory());
    EXPECT_EQ(sys.interrupts, 65u);
    EXPECT_EQ(ctx().deadline, sys.scheduler.next_deadline());
    EXPECT_EQ(ctx().deadline, due);
    // IMASK at the source's priority blocks it as well.
    sh4::write_sr(ctx(), 0x40000050);
    EXPECT_EQ(sys.deliver_pending(ctx(), memory()), 0u);
}

TEST_F(SystemTest, TrapaTakesTheGeneralVector) {
    ctx().pc = 0x0C300002;  // the next instruction after the TRAPA
    sys.on_trapa(ctx(), memory(), 0x20);
    EXPECT_EQ(memory().tra, 0x80u);
    EXPECT_EQ(memory().expevt, 0x160u);
    EXPECT_EQ(sys.traps, 1u);
    ASSERT_EQ(probe.seen.size(), 1u);  // the handler at VBR + 0x100 ran
    EXPECT_EQ(ctx().pc, 0x0C300002u);  // RTE went back to SPC
    EXPECT_EQ(ctx().sr, 0x40000000u);
    EXPECT_EQ(sys.nesting, 0u);
}

TEST_F(SystemTest, CatchUpRunsDueEventsOnceAndNeverReenters) {
    int fired = 0;
    int nested_fired = 0;
    int ev2 = -1;
    const int ev = sys.scheduler.add("device-reader", [&](u64, u64) {
        fired += 1;
        (void)memory().read32(kTcnt0);  // a device access from inside the catch-up
        sys.scheduler.request(ev2, 1);
    });
    ev2 = sys.scheduler.add("follow-up", [&](u64, u64) { nested_fired += 1; });
    sys.scheduler.request(ev, 100);
    ctx().cycles = 150;
    (void)memory().read32(kTcnt0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(nested_fired, 1);  // armed by the event, due within the window
    EXPECT_EQ(sys.scheduler.now, 150u);
    EXPECT_EQ(sys.in_catch_up, 0);

    // cycles equal to the scheduler's time: nothing runs.
    sys.scheduler.request(ev, 0);
    (void)memory().read32(kTcnt0);
    EXPECT_EQ(fired, 1);

    // An event that throws leaves no guard behind.
    const int bad = sys.scheduler.add("thrower", [](u64, u64) { throw std::runtime_error("stop"); });
    sys.scheduler.request(bad, 10);
    ctx().cycles = 200;
    EXPECT_THROW((void)memory().read32(kTcnt0), std::runtime_error);
    EXPECT_EQ(sys.in_catch_up, 0);
    ctx().cycles = 400;
    (void)memory().read32(kTcnt0);
    EXPECT_EQ(sys.scheduler.now, 400u);
}

// A handler that opens interrupts again without acknowledging its source
// nests once per poll. The run ends with a fault at 64 levels, with every
// frame unwound, instead of running the host stack out.
TEST_F(SystemTest, AnInterruptStormEndsAtTheNestingLimit) {
    constexpr u32 kStormVbr = 0x8C220000;  // no translation: the handler is interpreted
    const u32 handler = kStormVbr + 0x600;
    memory().write16(handler + 0, 0xD001);  // mov.l @(0c220608),r0
    memory().write16(handler + 2, 0x400E);  // ldc r0,sr        ! BL and IMASK cleared
    memory().write16(handler + 4, 0xAFFE);  // bra .            ! polls at the back edge
    memory().write16(handler + 6, 0x0009);  // nop
    memory().write32(handler + 8, 0x40000000);
    for (const u8 interpreted : {u8{1}, u8{0}}) {
        SCOPED_TRACE(interpreted != 0 ? "interpreted handlers" : "untranslated handler");
        sys.interpret_handlers = interpreted;
        sys.max_nesting = 0;
        ctx().vbr = kStormVbr;
        sh4::write_sr(ctx(), 0x40000000);
        memory().write16(kIpra, 0x0500);
        sys.intc.set_pending(sh4::Irq::Tmu1, true);  // never acknowledged
        ctx().cycles = 1000;
        std::string what;
        try {
            sys.on_poll(ctx(), memory());
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_NE(what.find("exception handlers nested 64 deep: vector 0x600"), std::string::npos) << what;
        EXPECT_NE(what.find("(INTEVT 0x420)"), std::string::npos) << what;
        EXPECT_EQ(sys.max_nesting, System::kMaxNesting);
        EXPECT_EQ(sys.nesting, 0u);
        EXPECT_TRUE(sys.spc_stack.empty());
        EXPECT_TRUE(sys.sgr_stack.empty());
        EXPECT_FALSE(sys.in_exception_frame());
    }
}

// An interrupt that a device raises inside a register access (no scheduled
// event of its own) is taken at the next poll point, not at the next event.
TEST_F(SystemTest, AnInterruptRaisedByARegisterAccessIsTakenAtTheNextPoll) {
    constexpr u32 kIml6nrm = 0xA05F6930;
    constexpr u32 kIml6err = 0xA05F6938;
    constexpr u32 kG2 = 0xA05F7800;  // channel 0: STAG, STAR, LEN, DIR, -, EN, ST
    constexpr u32 kDmaor = 0xFFA00040, kSar2 = 0xFFA00020;
    constexpr u32 kC2dstat = 0xA05F6800, kC2dlen = 0xA05F6804, kC2dst = 0xA05F6808;
    pvr::Core core(sys.scheduler, sys.holly_intc, sys.spg, sys.memory);
    sh4::Dmac dmac(sys.memory);
    holly::SysBlock sysblock(dmac, sys.holly_intc, sys.memory, core);
    holly::G2Dma g2(sys.scheduler, sys.holly_intc, sys.memory);
    memory().map_p4(0xFFA00000, 0xFFA00044, &dmac);
    memory().map_mmio(0x005F6800, 0x005F6900, &sysblock);
    memory().map_mmio(0x005F7800, 0x005F7900, &g2);
    memory().refresh_fast_path();
    // Something far ahead, as the next video line is.
    const int later = sys.scheduler.add("later", [](u64, u64) {});

    struct Case {
        const char* name;
        std::function<void()> access;
    };
    const Case cases[] = {
        {"a short G2 DMA's end",
         [&] {
             memory().write32(kIml6nrm, 1u << 15);
             memory().write32(kG2 + 0x04, 0x0C100000);  // STAR: main RAM
             memory().write32(kG2 + 0x00, 0x0C200000);  // STAG
             memory().write32(kG2 + 0x08, 32);          // LEN: done at once
             memory().write32(kG2 + 0x14, 1);           // EN
             arm();
             memory().write32(kG2 + 0x18, 1);  // ST
         }},
        {"channel-2's address error",
         [&] {
             memory().write32(kIml6nrm, 1u << 19);
             memory().write32(kDmaor, 0x8201);
             memory().write32(kSar2, 0x00100000);  // not main RAM
             memory().write32(kC2dstat, 0x10000000);
             memory().write32(kC2dlen, 32);
             arm();
             memory().write32(kC2dst, 1);
         }},
        {"a timer underflow found on a counter read",
         [&] {
             // Armed before the timer starts: its event is not what the
             // deadline waits for.
             arm();
             const u64 deadline = ctx().deadline;
             start_timer0(0);  // underflows 16 cycles on
             ASSERT_EQ(ctx().deadline, deadline);
             ctx().cycles += 100;
             (void)memory().read32(kTcnt0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys.holly_intc.reset();
        memory().write32(kIml6err, 0);
        sys.intc.pending = 0;
        memory().write16(kTcr0, 0);
        sys.scheduler.request(later, 1000000);
        c.access();
        ASSERT_TRUE(sys.intc.select(sh4::full_sr(ctx())).has_value());
        EXPECT_LE(ctx().deadline, ctx().cycles);
        const u64 taken = sys.interrupts;
        sys.on_poll(ctx(), memory());
        EXPECT_GT(sys.interrupts, taken);
    }
}

TEST(SystemFpMode, HostCodeRunsInTheHostMode) {
    System sys;
    // The reset FPSCR rounds toward zero and flushes; start-up is host code.
    EXPECT_EQ(sys.ctx.fpscr, 0x00040001u);
    EXPECT_EQ(fenv::current(), 0u);
    sys.install();
    u32 seen = 0;
    const int ev = sys.scheduler.add("host-arith", [&](u64, u64) {
        volatile float a = 1.0f, b = 3.0f;
        seen = std::bit_cast<u32>(a / b);
    });
    sys.scheduler.request(ev, 10);
    sys.apply_guest_fp_mode();
    EXPECT_EQ(fenv::current(), fenv::kTowardZero | fenv::kFlush);
    sys.ctx.cycles = 20;
    sys.on_poll(sys.ctx, sys.memory);
    EXPECT_EQ(seen, 0x3EAAAAABu);  // rounded to nearest inside the event
    EXPECT_EQ(fenv::current(), fenv::kTowardZero | fenv::kFlush);  // the guest's again
    fenv::reset_host();
}

}  // namespace
}  // namespace orvik

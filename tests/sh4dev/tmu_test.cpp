// The timer unit: underflow times in guest cycles, prescaler changes, the
// one-second cap, start and stop, and its registers.

#include <gtest/gtest.h>

#include <memory>

#include "sched/scheduler.h"
#include "sh4/intc.h"
#include "sh4/tmu.h"

namespace orvik::sh4 {
namespace {

constexpr u32 kTocr = 0xFFD80000;
constexpr u32 kTstr = 0xFFD80004;
constexpr u32 tcor(u32 n) { return 0xFFD80008 + 12 * n; }
constexpr u32 tcnt(u32 n) { return 0xFFD8000C + 12 * n; }
constexpr u32 tcr(u32 n) { return 0xFFD80010 + 12 * n; }
constexpr u32 kUnf = 0x100;
constexpr u32 kUnie = 0x20;
constexpr Irq kIrq[3] = {Irq::Tmu0, Irq::Tmu1, Irq::Tmu2};

struct Timer {
    sched::Scheduler s;
    Intc intc;
    std::unique_ptr<Tmu> tmu;
    Timer() : tmu(std::make_unique<Tmu>(s, intc)) {}
    // Programs channel n: reload value, count and TCR, then starts it.
    void start(u32 n, u32 reload, u32 count, u32 mode) {
        tmu->write(tcor(n), reload, 4);
        tmu->write(tcnt(n), count, 4);
        tmu->write(tcr(n), mode, 2);
        tmu->write(kTstr, tmu->read(kTstr, 1) | (1u << n), 1);
    }
    bool unf(u32 n) { return (tmu->read(tcr(n), 2) & kUnf) != 0; }
    bool irq(u32 n) const { return (intc.pending >> static_cast<u32>(kIrq[n]) & 1) != 0; }
};

TEST(Tmu, UnderflowTimeForEachPrescaler) {
    // Cycles per count for TPSC 0-7; the RTC and external clock codes count
    // like code 0.
    const u64 per_count[8] = {16, 64, 256, 1024, 4096, 16, 16, 16};
    for (u32 tpsc = 0; tpsc < 8; ++tpsc) {
        for (u32 n = 0; n < 3; ++n) {
            Timer t;
            t.start(n, 9, 9, kUnie | tpsc);
            const u64 period = 10 * per_count[tpsc];
            t.s.advance_to(period - 1);
            EXPECT_FALSE(t.unf(n)) << "tpsc " << tpsc << " channel " << n;
            EXPECT_EQ(t.tmu->read(tcnt(n), 4), 0u);
            t.s.advance_to(period);
            EXPECT_TRUE(t.unf(n)) << "tpsc " << tpsc << " channel " << n;
            EXPECT_TRUE(t.irq(n));
            EXPECT_EQ(t.tmu->read(tcnt(n), 4), 9u);  // reloaded from TCOR
            // Periodic: clear UNF, the next underflow follows one period later.
            t.tmu->write(tcr(n), kUnie | tpsc, 2);
            EXPECT_FALSE(t.irq(n));
            t.s.advance_to(2 * period - 1);
            EXPECT_FALSE(t.unf(n));
            t.s.advance_to(2 * period);
            EXPECT_TRUE(t.unf(n));
        }
    }
}

TEST(Tmu, UnfIsClearedByWritingZeroAndNeverSetByTheGuest) {
    Timer t;
    t.tmu->write(tcr(0), kUnf | kUnie, 2);
    EXPECT_FALSE(t.unf(0));
    EXPECT_FALSE(t.irq(0));
    t.start(0, 9, 9, 0);  // UNIE clear: UNF rises, the interrupt does not
    t.s.advance_to(160);
    EXPECT_TRUE(t.unf(0));
    EXPECT_FALSE(t.irq(0));
    t.tmu->write(tcr(0), kUnf | kUnie, 2);  // 1 over 1 keeps it; enabling UNIE raises
    EXPECT_TRUE(t.unf(0));
    EXPECT_TRUE(t.irq(0));
    t.tmu->write(tcr(0), kUnie, 2);
    EXPECT_FALSE(t.unf(0));
    EXPECT_FALSE(t.irq(0));
}

TEST(Tmu, CountsOnAbsoluteTicks) {
    Timer t;
    t.s.advance_to(5);
    t.start(0, 100, 2, 0);  // started between ticks: first count at cycle 16
    struct Probe {
        u64 at;
        u32 count;
    };
    const Probe probes[] = {{15, 2}, {16, 1}, {31, 1}, {32, 0}, {47, 0}, {48, 100}};
    for (const Probe& p : probes) {
        t.s.advance_to(p.at);
        EXPECT_EQ(t.tmu->read(tcnt(0), 4), p.count) << p.at;
    }
    EXPECT_TRUE(t.unf(0));
}

TEST(Tmu, PrescalerChangeKeepsTheCount) {
    Timer t;
    t.start(1, 0, 1000, 0);
    t.s.advance_to(1600);  // 100 counts at 16 cycles each
    EXPECT_EQ(t.tmu->read(tcnt(1), 4), 900u);
    t.tmu->write(tcr(1), 1, 2);  // 64 cycles per count from here
    EXPECT_EQ(t.tmu->read(tcnt(1), 4), 900u);
    t.s.advance_to(1600 + 63);
    EXPECT_EQ(t.tmu->read(tcnt(1), 4), 900u);
    t.s.advance_to(1600 + 64);
    EXPECT_EQ(t.tmu->read(tcnt(1), 4), 899u);
    // The underflow event follows the new rate: 900 more counts to 0, and
    // the tick after.
    t.s.advance_to(1600 + 64 * 901 - 1);
    EXPECT_FALSE(t.unf(1));
    t.s.advance_to(1600 + 64 * 901);
    EXPECT_TRUE(t.unf(1));
    // A stopped channel keeps its count across a change and stays disarmed.
    t.tmu->write(kTstr, 0, 1);
    const u32 held = t.tmu->read(tcnt(1), 4);
    t.tmu->write(tcr(1), 4, 2);
    EXPECT_EQ(t.tmu->read(tcnt(1), 4), held);
    EXPECT_EQ(t.s.deadlines[t.tmu->events[1]], sched::kDisarmed);
}

TEST(Tmu, FarUnderflowRearmsAtTheOneSecondCap) {
    Timer t;
    t.start(2, 0xFFFFFFFF, 0xFFFFFFFF, 4);
    EXPECT_EQ(t.s.deadlines[t.tmu->events[2]], 200000000u);
    t.s.advance_to(200000000);
    EXPECT_FALSE(t.unf(2));
    EXPECT_EQ(t.s.deadlines[t.tmu->events[2]], 400000000u);
    EXPECT_EQ(t.tmu->read(tcnt(2), 4), 0xFFFFFFFFu - (200000000u >> 12));

    // An underflow two caps away lands on its exact tick.
    Timer u;
    u.start(0, 7, 100000, 4);
    const u64 due = 100001ull * 4096;
    u.s.advance_to(due - 1);
    EXPECT_FALSE(u.unf(0));
    u.s.advance_to(due);
    EXPECT_TRUE(u.unf(0));
    EXPECT_EQ(u.tmu->read(tcnt(0), 4), 7u);
}

TEST(Tmu, UnderflowDueBetweenTicksIsCarriedOutAtOnce) {
    // Another device's event at the underflow tick, ahead of the timer's own,
    // touches the timer while its count is already -1: a prescaler change
    // leaves the cycle off the new tick grid, a TCNT read must not see -1.
    // Either way the underflow happens at that very cycle, reloading a full
    // period, not a second later at the cap with the period lost.
    for (int action = 0; action < 2; ++action) {
        sched::Scheduler s;
        Intc intc;
        Tmu* tmu = nullptr;
        u32 seen = 0;
        const int first = s.add("device", [&](u64, u64) {
            if (action == 0) {
                tmu->write(tcr(0), kUnie | 1, 2);
            } else {
                seen = tmu->read(tcnt(0), 4);
            }
        });
        Tmu timer(s, intc);
        tmu = &timer;
        timer.write(tcor(0), 9, 4);
        timer.write(tcnt(0), 9, 4);
        timer.write(tcr(0), kUnie, 2);
        timer.write(kTstr, 1, 1);
        s.request(first, 160);  // the underflow tick of 10 counts of 16
        s.advance_to(160);
        EXPECT_TRUE((timer.read(tcr(0), 2) & kUnf) != 0) << action;
        EXPECT_EQ(timer.read(tcnt(0), 4), 9u) << action;
        if (action == 1) EXPECT_EQ(seen, 9u);
        EXPECT_LT(s.deadlines[timer.events[0]], 160u + 10 * 64 + 1) << action;
    }
}

TEST(Tmu, StartAndStopCarryTheCount) {
    Timer t;
    t.start(0, 50, 100, 0);
    t.start(1, 50, 100, 0);
    t.s.advance_to(320);  // 20 counts
    t.tmu->write(kTstr, 2, 1);  // stop channel 0 only
    EXPECT_EQ(t.tmu->read(kTstr, 1), 2u);
    EXPECT_EQ(t.s.deadlines[t.tmu->events[0]], sched::kDisarmed);
    t.s.advance_to(10000);
    EXPECT_EQ(t.tmu->read(tcnt(0), 4), 80u);  // held while stopped
    EXPECT_NE(t.tmu->read(tcnt(1), 4), 80u);  // channel 1 kept running
    t.tmu->write(kTstr, 3, 1);
    t.s.advance_to(10000 + 16);
    EXPECT_EQ(t.tmu->read(tcnt(0), 4), 79u);
    // A TCNT write while running restarts the count from the value written.
    t.tmu->write(tcnt(0), 3, 4);
    t.s.advance_to(10016 + 16 * 4 - 1);
    EXPECT_FALSE(t.unf(0));
    t.s.advance_to(10016 + 16 * 4);
    EXPECT_TRUE(t.unf(0));
}

TEST(Tmu, RegistersAndReset) {
    Timer t;
    struct Case {
        u32 addr;
        u32 written;
        u32 read;
    };
    const Case cases[] = {
        {kTocr, 0xFF, 1},
        {kTstr, 0xF8, 0},
        {tcor(1), 0x12345678, 0x12345678},
        {tcr(0), 0xFFFF, 0xFF},    // UNF cannot be set
        {tcr(2), 0xFFFF, 0x2FF},   // channel 2 has ICPE and ICPF
        {0xFFD8002C, 0xFFFF, 0},   // TCPR2: not kept
        {0xFFD80030, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        t.tmu->write(c.addr, c.written, 4);
        EXPECT_EQ(t.tmu->read(c.addr, 4), c.read) << std::hex << c.addr;
    }
    t.start(0, 1, 1, kUnie);
    t.s.advance_to(1000);
    EXPECT_TRUE(t.irq(0));
    t.tmu->reset();
    EXPECT_FALSE(t.irq(0));
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_EQ(t.tmu->read(tcor(n), 4), 0xFFFFFFFFu);
        EXPECT_EQ(t.tmu->read(tcnt(n), 4), 0xFFFFFFFFu);
        EXPECT_EQ(t.tmu->read(tcr(n), 4), 0u);
        EXPECT_EQ(t.s.deadlines[t.tmu->events[n]], sched::kDisarmed);
        EXPECT_EQ(t.s.events[t.tmu->events[n]].name, "tmu" + std::to_string(n));
    }
    EXPECT_EQ(t.tmu->read(kTstr, 4), 0u);
    EXPECT_EQ(t.tmu->read(kTocr, 4), 0u);
    // Destroying the timer disarms its events.
    t.start(0, 1, 1, 0);
    const int id = t.tmu->events[0];
    t.tmu.reset();
    EXPECT_EQ(t.s.deadlines[id], sched::kDisarmed);
}

}  // namespace
}  // namespace orvik::sh4

// The sound chip in guest time: the "aica.sample" tick and its order of
// work, the three timers at every prescaler, and the sample event's end
// with the chip.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/aica/chip.h"

namespace orvik::aica {
namespace {

using testing::Chip;

TEST(AicaTiming, OneSilentSampleEvery4535Cycles) {
    Chip c;
    std::vector<std::pair<u64, std::pair<s16, s16>>> out;
    c.aica->out_left = 123;
    c.aica->out_right = -123;
    c.aica->sample_out = [&](s16 l, s16 r) { out.push_back({c.sched.now, {l, r}}); };
    c.sched.advance_to(kSampleCycles - 1);
    EXPECT_TRUE(out.empty());
    c.sched.advance_to(kSampleCycles);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, kSampleCycles);
    EXPECT_EQ(out[0].second, std::make_pair(s16{0}, s16{0}));
    // A scheduler that reaches far ahead at once still fires every period
    // on its own deadline: the lateness does not shift the next sample.
    c.sched.advance_to(kSampleCycles * 11 + 100);
    ASSERT_EQ(out.size(), 11u);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].first, kSampleCycles * (i + 1));
    EXPECT_EQ(c.sched.next_deadline(), kSampleCycles * 12);
    EXPECT_EQ(c.aica->sample_ticks, 11u);
    EXPECT_EQ(c.aica->mixer.samples, 11u);
    EXPECT_EQ(c.aica->mixer.nonzero_samples, 0u);
    EXPECT_EQ(c.aica->out_left, 0);
    EXPECT_EQ(c.aica->out_right, 0);
    EXPECT_EQ(c.aica->mixer.active_channels(), 0u);
}

TEST(AicaTiming, TickWithoutOutputAndSampleBitInBothControllers) {
    Chip c;  // no sample_out: the tick still runs
    c.samples(1);
    EXPECT_EQ(c.aica->sample_ticks, 1u);
    EXPECT_EQ(c.image(kScipd), kIntSample);
    EXPECT_EQ(c.image(kMcipd), kIntSample);
}

// The callback sees the tick's own work done: the counter, the timers and
// the sample bit, but not yet the interrupt updates that end the tick.
TEST(AicaTiming, OutputComesBeforeTheInterruptUpdates) {
    Chip c;
    c.w(kMcieb, kIntSample);
    c.w(kTimerA, 0x00FF);  // one count from overflow
    bool seen = false;
    c.aica->sample_out = [&](s16, s16) {
        seen = true;
        EXPECT_EQ(c.aica->sample_ticks, 1u);
        EXPECT_EQ(c.aica->timer_overflows, 1u);
        EXPECT_EQ(c.image(kMcipd), kIntSample | kIntTimerA);
        EXPECT_FALSE(c.holly.raised(holly::Irq::Aica));
    };
    c.samples(1);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(c.holly.raised(holly::Irq::Aica));
}

TEST(AicaTiming, TimersOverflowAfter256CountsAtEveryPrescaler) {
    for (u32 t = 0; t < kTimers; ++t) {
        for (u32 p = 0; p < 8; ++p) {
            SCOPED_TRACE(::testing::Message() << "timer " << t << " prescaler " << p);
            Chip c;
            const u32 reg = kTimerA + 4 * t;
            const u16 bit = static_cast<u16>(kIntTimerA << t);
            c.w(reg, p << 8);
            const u64 period = u64{256} << p;  // 256 to 32768 samples
            // The other two timers, left at prescaler 0, overflow every 256 samples.
            c.samples(period - 1);
            EXPECT_EQ(c.aica->timer_overflows, 2 * ((period - 1) / 256));
            EXPECT_EQ(c.image(kScipd) & bit, 0u);
            EXPECT_EQ(c.r(reg, 1), 255u);
            c.samples(1);
            EXPECT_EQ(c.aica->timer_overflows, 1 + 2 * (period / 256));
            EXPECT_EQ(c.image(kScipd) & bit, bit);
            EXPECT_EQ(c.image(kMcipd) & bit, bit);
            EXPECT_EQ(c.r(reg, 1), 0u);
            EXPECT_EQ(c.r(reg + 1, 1), p);  // the prescaler stays
        }
    }
}

TEST(AicaTiming, TimerCounterAndPrescalerWrites) {
    Chip c;
    // The written count is where counting goes on from.
    c.w(kTimerB, 0x00F0);
    c.samples(15);
    EXPECT_EQ(c.r(kTimerB, 1), 0xFFu);
    EXPECT_EQ(c.aica->timer_overflows, 0u);
    c.samples(1);
    EXPECT_EQ(c.image(kScipd) & (1u << 7), 1u << 7);
    EXPECT_EQ(c.aica->timer_overflows, 1u);
    // Prescaler 2: one count every 4 samples.
    c.w(kTimerC, 0x0200);
    c.samples(2);
    EXPECT_EQ(c.r(kTimerC, 1), 0u);
    // Rewriting the same prescaler keeps the running countdown: two samples
    // remain of the four, not four.
    c.w(kTimerC, 0x0210);
    EXPECT_EQ(c.aica->timer_countdown[2], 2u);
    c.samples(2);
    EXPECT_EQ(c.r(kTimerC, 1), 0x11u);
    // A new prescaler restarts it.
    c.samples(1);
    c.w(kTimerC, 0x0000);
    EXPECT_EQ(c.aica->timer_countdown[2], 1u);
    c.samples(1);
    EXPECT_EQ(c.r(kTimerC, 1), 0x01u);
}

// Overflows of one sample reach the ARM7's input at the end of that sample,
// after its slice ran: the core sees them in the next slice.
TEST(AicaTiming, TimerInterruptsReachTheCoreAtTheEndOfTheTick) {
    Chip c;
    c.w(kScieb, kIntTimerA);
    c.w(kTimerA, 0x00FF);
    bool line_during_output = true;
    c.aica->sample_out = [&](s16, s16) { line_during_output = c.aica->arm.irq_line != 0; };
    c.samples(1);
    EXPECT_FALSE(line_during_output);
    EXPECT_EQ(c.aica->arm.irq_line, 1);
}

// The chip's sample event holds a pointer to the chip; once the chip is
// gone the scheduler must find nothing of it to run.
TEST(AicaTiming, DestroyedChipLeavesNoArmedEvent) {
    Chip c;
    u64 calls = 0;
    c.aica->sample_out = [&](s16, s16) { ++calls; };
    c.samples(3);
    const size_t id = static_cast<size_t>(c.aica->sample_event);
    c.aica.reset();
    EXPECT_EQ(c.sched.deadlines[id], sched::kDisarmed);
    EXPECT_EQ(c.sched.next_deadline(), sched::kDisarmed);
    c.sched.advance_to(c.sched.now + 1000 * kSampleCycles);
    EXPECT_EQ(calls, 3u);
    // A second chip on the same scheduler ticks on its own event.
    c.aica = std::make_unique<Aica>(c.sched, c.holly, c.mem);
    c.aica->sample_out = [&](s16, s16) { ++calls; };
    c.samples(2);
    EXPECT_EQ(calls, 5u);
}

}  // namespace
}  // namespace orvik::aica

// Frame pacing on a clock the test drives: the first frame, the step per
// frame from guest cycles, the re-anchoring after a stall, the late-frame
// log's cap, the reports' percentile rules and their omissions, and the
// readers of the display-sync margins. Then the guest thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver/guest_thread.h"
#include "driver/pacing.h"

namespace orvik::driver {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// With the video timing's reset values a guest frame is 3342993 cycles.
constexpr u64 kFrameCycles = 3342993;
constexpr s64 kFrameNs = 16714965;

// A clock that moves only when the test or a sleep moves it. A sleep ends
// `overshoot` after the point it was asked for.
struct FakeClock {
    PaceTime t = PaceTime{} + std::chrono::hours(1);
    nanoseconds overshoot{0};
    std::vector<PaceTime> sleeps;

    Pacer::Clock clock() {
        Pacer::Clock c;
        c.now = [this] { return t; };
        c.sleep_until = [this](PaceTime until) {
            sleeps.push_back(until);
            if (until > t) t = until + overshoot;
        };
        return c;
    }
};

// One paced vertical blank as the hook does it: samples, `work` of host time
// (present), pacing, input read, statistics.
struct Rig {
    Pacing pacing;
    DisplaySync sync;
    FakeClock fake;
    Pacer pacer{pacing, sync};
    u64 cycles = 1000;
    u64 frame = 0;
    WorkCounters counters;

    Rig() { pacer.clock = fake.clock(); }

    void vblank(nanoseconds work, bool interpolate = false) {
        frame += 1;
        pacer.sample(cycles);
        fake.t += work;
        pacer.pace(interpolate);
        pacing.pads_read = fake.t;
        pacer.record(frame, counters);
        cycles += kFrameCycles;
    }
};

TEST(Pacing, FrameStepIsExactIntegerNanoseconds) {
    struct Case {
        u64 cycles;
        u64 ns;
    };
    const Case cases[] = {{0, 0}, {1, 5}, {12711, 63555}, {kFrameCycles, 16714965}, {200000000, 1000000000}};
    for (const Case& c : cases) EXPECT_EQ(frame_step_ns(c.cycles, 1.0), c.ns) << c.cycles;
    // What the floating-point formula gives: one nanosecond short.
    EXPECT_EQ(static_cast<u64>(static_cast<f64>(kFrameCycles) / 200000000.0 / 1.0 * 1e9), 16714964u);
    // A display's rate factor scales the step.
    EXPECT_EQ(frame_step_ns(200000000, 2.0), 500000000u);
}

TEST(Pacing, FirstFrameNeverSleepsThenEachFrameIsItsGuestTime) {
    Rig r;
    r.vblank(milliseconds(3));
    EXPECT_TRUE(r.fake.sleeps.empty());
    const PaceTime anchor = r.pacer.target;
    EXPECT_EQ(anchor, r.fake.t);
    EXPECT_EQ(r.pacer.frame_cycles(), 0u);  // no guest time before the first vertical blank

    // Each later frame ends exactly one guest frame after the one before,
    // however long its host work took.
    for (int i = 1; i <= 5; ++i) {
        r.vblank(milliseconds(2 + i));
        EXPECT_EQ(r.pacer.frame_cycles(), kFrameCycles);
        EXPECT_EQ(r.pacer.target, anchor + nanoseconds(kFrameNs * i));
        ASSERT_EQ(r.fake.sleeps.size(), static_cast<size_t>(i));
        EXPECT_EQ(r.fake.sleeps.back(), r.pacer.target);
    }
    EXPECT_EQ(r.pacing.sleeps, 5u);
    EXPECT_EQ(r.pacing.frame_ms.size(), 5u);
    for (f32 ms : r.pacing.frame_ms) EXPECT_NEAR(ms, 16.714965, 1e-4);
    EXPECT_NEAR(r.sync.guest_frame_s, 0.016714965, 1e-12);
}

TEST(Pacing, OvershootIsMeasured) {
    Rig r;
    r.fake.overshoot = std::chrono::microseconds(250);
    for (int i = 0; i < 4; ++i) r.vblank(milliseconds(1));
    EXPECT_EQ(r.pacing.sleeps, 3u);
    EXPECT_NEAR(r.pacing.oversleep_total_ms, 0.75, 1e-9);
    EXPECT_NEAR(r.pacing.oversleep_max_ms, 0.25, 1e-9);
}

TEST(Pacing, AStallOverFiftyMillisecondsReanchorsAShorterOneIsMadeUp) {
    Rig r;
    r.vblank(milliseconds(1));
    r.vblank(milliseconds(1));
    // 100 ms of host time in one frame: the next frame starts from now
    // instead of running the following frames without sleep.
    r.vblank(milliseconds(100));
    EXPECT_EQ(r.pacer.target, r.fake.t);
    const size_t slept = r.fake.sleeps.size();
    r.vblank(milliseconds(1));
    EXPECT_EQ(r.fake.sleeps.size(), slept + 1);
    EXPECT_EQ(r.pacing.late.size(), 1u);

    // 40 ms behind is kept as debt: no sleep until it is made up.
    Rig d;
    d.vblank(milliseconds(1));
    const PaceTime anchor = d.pacer.target;
    d.vblank(milliseconds(16 + 40));
    EXPECT_EQ(d.pacer.target, anchor + nanoseconds(kFrameNs));
    const size_t before = d.fake.sleeps.size();
    d.vblank(milliseconds(1));
    d.vblank(milliseconds(1));
    EXPECT_EQ(d.pacer.target, anchor + nanoseconds(kFrameNs * 3));
    EXPECT_EQ(d.fake.sleeps.size(), before);  // still behind after two short frames
    for (int i = 0; i < 3; ++i) d.vblank(milliseconds(1));
    EXPECT_GT(d.fake.sleeps.size(), before);  // caught up, sleeping again
}

TEST(Pacing, ResetAnchorsTheNextFrameAnew) {
    Rig r;
    r.vblank(milliseconds(1));
    r.vblank(milliseconds(1));
    r.pacer.reset();
    const size_t slept = r.fake.sleeps.size();
    r.vblank(milliseconds(1));
    EXPECT_EQ(r.fake.sleeps.size(), slept);
    EXPECT_EQ(r.pacer.target, r.fake.t);
}

TEST(Pacing, LateLogKeepsTheFirstSixtyFourWithTheirWork) {
    Rig r;
    r.vblank(milliseconds(1));
    for (int i = 0; i < 70; ++i) {
        r.counters.decoded += 2;
        r.counters.pipelines += 1;
        r.counters.render_ns += 3000000;
        r.counters.decode_ns += 1000000;
        r.vblank(milliseconds(25));
    }
    ASSERT_EQ(r.pacing.late.size(), kMaxLateFrames);
    EXPECT_EQ(r.pacing.late.front().frame, 2u);
    EXPECT_EQ(r.pacing.late.back().frame, 65u);
    const LateFrame& l = r.pacing.late[10];
    EXPECT_NEAR(l.ms, 25.0, 1e-3);
    EXPECT_EQ(l.textures, 2u);
    EXPECT_EQ(l.pipelines, 1u);
    EXPECT_NEAR(l.render_ms, 3.0, 1e-6);
    EXPECT_NEAR(l.decode_ms, 1.0, 1e-6);
    EXPECT_EQ(r.pacing.frame_ms.size(), 70u);
}

TEST(Pacing, ReportsFollowTheirRanksAndLeaveOutShortRecords) {
    Pacing p;
    for (int i = 0; i < 9; ++i) p.frame_ms.push_back(16.0f);
    p.input_age_ms.assign(20, 1.0f);
    p.late.push_back({3, 25, 1, 2, 3, 4});
    EXPECT_EQ(p.report(), "");  // under ten frames: nothing at all

    p.frame_ms = {8, 1, 2, 3, 4, 5, 6, 7, 25, 40};
    p.oversleep_total_ms = 3;
    p.oversleep_max_ms = 2;
    p.sleeps = 2;
    p.input_age_ms = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(p.report(),
              "pacing: 10 frames, mean 10.10 ms, p50 5.00 p95 25.00 p99 25.00 max 40.0 ms, 2 over 20 ms, 1 over 33 ms; "
              "sleep overshoot mean 1.50 max 2.00 ms (2 sleeps)\n"
              "pacing: input age at present (pads read -> frame presented): mean 5.50 ms, p50 6.00 p95 9.00 max 10.0 ms\n"
              "pacing: late frames (guest frame: ms, textures decoded, pipelines made, render ms, of which texture "
              "decode ms): 3:25/1t/2p/3r/4d\n");
    p.input_age_ms.resize(9);
    p.late.clear();
    p.sleeps = 0;
    EXPECT_EQ(p.report(),
              "pacing: 10 frames, mean 10.10 ms, p50 5.00 p95 25.00 p99 25.00 max 40.0 ms, 2 over 20 ms, 1 over 33 ms; "
              "sleep overshoot mean 0.00 max 2.00 ms (0 sleeps)\n");

    DisplaySync d;
    EXPECT_EQ(d.report(), "");
    d.host_frame_ms = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(d.report(), "pacing: host time per guest frame (pads read -> vblank) p50 5.00 p90 9.00 p99 9.00 max 9.0 ms\n");
    d.host_frame_ms.resize(9);
    d.enabled = true;
    d.guest_frame_s = 0.02;
    d.guest_rate_frames = 7;
    EXPECT_EQ(d.report(),
              "display sync: 0 frames at the display's rate (0.000 Hz display, guest 50.000 Hz, clock x1.00000), 7 at "
              "the guest's\n");
}

TEST(Pacing, DisplaySyncCountsGuestRateFramesUnlessInterpolating) {
    Rig r;
    r.sync.enabled = true;
    int asked = 0;
    r.pacer.vblank_grid = [&asked](PaceTime&, PaceClock::duration&) {
        asked += 1;
        return false;
    };
    for (int i = 0; i < 5; ++i) r.vblank(milliseconds(1));
    // The first frame has no guest time yet, so display sync is not considered.
    EXPECT_EQ(r.sync.guest_rate_frames, 4u);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(r.sync.display_rate_frames, 0u);

    Rig i;
    i.sync.enabled = true;
    for (int n = 0; n < 5; ++n) i.vblank(milliseconds(1), true);
    EXPECT_EQ(i.sync.guest_rate_frames, 0u);
    EXPECT_EQ(i.sync.report().rfind("display sync: 0 frames at the display's rate (0.000 Hz display, guest 59.", 0), 0u)
        << i.sync.report();
    EXPECT_NE(i.sync.report().find("clock x1.00000), 0 at the guest's\n"), std::string::npos);
}

// Unthrottled, the hook only samples and reads input: no frame times, but
// the host time per guest frame.
TEST(Pacing, UnthrottledKeepsOnlyTheHostTimePerFrame) {
    Rig r;
    for (int i = 0; i < 12; ++i) {
        r.pacer.sample(r.cycles);
        r.fake.t += milliseconds(2);
        r.pacing.pads_read = r.fake.t;
        r.fake.t += milliseconds(3);
        r.cycles += kFrameCycles;
    }
    EXPECT_EQ(r.pacing.report(), "");
    EXPECT_EQ(r.sync.host_frame_ms.size(), 11u);
    EXPECT_EQ(r.sync.report(),
              "pacing: host time per guest frame (pads read -> vblank) p50 3.00 p90 3.00 p99 3.00 max 3.0 ms\n");
}

TEST(Pacing, MarginReaderTakesMillisecondsAsAtofDoes) {
    struct Case {
        const char* value;
        s64 ns;
    };
    const Case cases[] = {
        {"2.5", 2500000}, {"word", 0}, {"", 0}, {"7ms", 7000000}, {"-1", -1000000}, {"0.0000009", 0},
        {"1e3", 1000000000}, {"1e300", INT64_MAX},
    };
    for (const Case& c : cases) {
        s64 ns = 3000000;
        read_margin_ms(c.value, ns);
        EXPECT_EQ(ns, c.ns) << c.value;
    }
    s64 kept = 3000000;
    read_margin_ms(nullptr, kept);
    EXPECT_EQ(kept, 3000000);
    const DisplaySync d;
    EXPECT_EQ(d.margin, 3000000);
    EXPECT_EQ(d.pad, 1000000);
}

TEST(Pacing, SamplesStopAtTheirCap) {
    Pacing p;
    p.last_end = PaceTime{} + milliseconds(1);
    p.frame_ms.assign(kMaxPaceSamples, 1.0f);
    p.end_frame(PaceTime{} + milliseconds(40), 9, {});
    EXPECT_EQ(p.frame_ms.size(), kMaxPaceSamples);
    EXPECT_TRUE(p.late.empty());
}

// Deep enough to overflow an 8 MiB stack.
int deep(int n) {
    volatile char block[16384];
    block[0] = static_cast<char>(n);
    if (n == 0) return block[0];
    return deep(n - 1) + block[0] - static_cast<char>(n) + 1;
}

TEST(GuestThread, RunsTheBodyOnItsOwnLargeStackWhileThePumpRuns) {
    std::atomic<int> pumped{0};
    int result = -1;
    std::string error;
    const bool threaded = run_on_guest_thread(
        [&] {
            // The body waits for the pump: both run at once.
            while (pumped.load(std::memory_order_acquire) < 3) {
            }
            result = deep(1024);
        },
        [&] {
            pumped.fetch_add(1, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        error);
    EXPECT_TRUE(threaded) << error;
    EXPECT_EQ(result, 1024);  // written on the guest thread, read after the join
    EXPECT_GE(pumped.load(), 3);
}

TEST(GuestThread, DoneTurnsTrueOnceAndJoinIsSafeTwice) {
    GuestThread t;
    std::atomic<bool> release{false};
    ASSERT_TRUE(t.start([&] {
        while (!release.load(std::memory_order_acquire)) {
        }
    }));
    EXPECT_FALSE(t.done());
    release.store(true, std::memory_order_release);
    while (!t.done()) {
    }
    t.join();
    t.join();
    // A stack no system gives: the thread is refused and says why.
    GuestThread huge;
    EXPECT_FALSE(huge.start([] {}, ~size_t{0} / 2));
    EXPECT_NE(huge.error.find("cannot start the guest thread"), std::string::npos);
}

}  // namespace
}  // namespace orvik::driver

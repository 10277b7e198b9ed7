// The event scheduler: order of firing, arming from callbacks, lateness,
// exceptions and host timing.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sched/scheduler.h"

namespace orvik::sched {
namespace {

struct Fired {
    int id;
    u64 now;
    u64 late;
    bool operator==(const Fired&) const = default;
};

// A scheduler whose events record their firings.
struct Recorder {
    Scheduler s;
    std::vector<Fired> fired;
    int add(std::function<void(int)> extra = {}) {
        const int id = static_cast<int>(s.events.size());
        return s.add("e" + std::to_string(id), [this, id, extra](u64 now, u64 late) {
            fired.push_back({id, now, late});
            if (extra) extra(id);
        });
    }
};

TEST(Scheduler, EarliestFirstAndTiesToTheFirstAdded) {
    Recorder r;
    const u64 delays[] = {50, 10, 50, 30, 10, kDisarmed};
    for (u64 d : delays) r.s.request(r.add(), d);
    EXPECT_EQ(r.s.next_deadline(), 10u);
    r.s.advance_to(100);
    const std::vector<Fired> want = {{1, 10, 0}, {4, 10, 0}, {3, 30, 0}, {0, 50, 0}, {2, 50, 0}};
    EXPECT_EQ(r.fired, want);
    EXPECT_EQ(r.s.now, 100u);
    EXPECT_EQ(r.s.next_deadline(), kDisarmed);
    // Each firing is a one-shot.
    r.s.advance_to(1000);
    EXPECT_EQ(r.fired.size(), want.size());
}

TEST(Scheduler, AdvanceStopsAtTheTargetAndKeepsLaterEvents) {
    Recorder r;
    const int a = r.add(), b = r.add();
    r.s.request(a, 100);
    r.s.request(b, 101);
    r.s.advance_to(99);
    EXPECT_TRUE(r.fired.empty());
    EXPECT_EQ(r.s.now, 99u);
    r.s.advance_to(100);  // a deadline equal to the target is due
    EXPECT_EQ(r.fired, (std::vector<Fired>{{a, 100, 0}}));
    EXPECT_EQ(r.s.next_deadline(), 101u);
    // Delays count from now.
    r.s.request(a, 5);
    EXPECT_EQ(r.s.deadlines[a], 105u);
}

TEST(Scheduler, RequestReplacesAndAllOnesDisarms) {
    Recorder r;
    EXPECT_EQ(r.s.next_deadline(), kDisarmed);  // no events at all
    const int a = r.add(), b = r.add();
    r.s.request(a, 10);
    r.s.request(a, 40);  // one pending firing per event: the later request wins
    r.s.request(b, 20);
    r.s.request(b, kDisarmed);
    EXPECT_EQ(r.s.next_deadline(), 40u);
    r.s.request(a, kDisarmed);
    EXPECT_EQ(r.s.next_deadline(), kDisarmed);
    r.s.advance_to(1000);
    EXPECT_TRUE(r.fired.empty());
}

TEST(Scheduler, DelayZeroFiresAtTheNextAdvanceWithoutLateness) {
    Recorder r;
    const int a = r.add();
    r.s.advance_to(500);
    r.s.request(a, 0);
    EXPECT_EQ(r.s.next_deadline(), 500u);
    r.s.advance_to(500);
    EXPECT_EQ(r.fired, (std::vector<Fired>{{a, 500, 0}}));
}

TEST(Scheduler, LateEventsGetTheirLatenessAndTimeNeverGoesBack) {
    Recorder r;
    const int a = r.add(), b = r.add();
    r.s.request(a, 300);
    r.s.request(b, 450);
    // The scheduler's time ran ahead of the deadlines (as set by its owner).
    r.s.now = 500;
    r.s.advance_to(400);  // below now: only what is due by 400 fires, late
    EXPECT_EQ(r.fired, (std::vector<Fired>{{a, 500, 200}}));
    EXPECT_EQ(r.s.now, 500u);
    r.s.advance_to(600);
    EXPECT_EQ(r.fired.back(), (Fired{b, 500, 50}));
    EXPECT_EQ(r.s.now, 600u);
}

TEST(Scheduler, EventsArmedByEventsRunInTheSameAdvance) {
    // a re-arms itself with delay 0 three times (same now each time); b arms c
    // before a later pending event d; e adds a brand-new event inside the
    // window.
    Recorder r;
    int again = 3;
    int c = -1, d = -1, f = -1;
    const int a = r.add([&](int id) {
        if (again-- > 0) r.s.request(id, 0);
    });
    const int b = r.add([&](int) { r.s.request(c, 5); });
    c = r.add();
    d = r.add();
    const int e = r.add([&](int) {
        f = r.add();
        r.s.request(f, 1);
    });
    r.s.request(a, 10);
    r.s.request(b, 20);
    r.s.request(d, 30);
    r.s.request(e, 40);
    r.s.advance_to(41);
    const std::vector<Fired> want = {{a, 10, 0}, {a, 10, 0}, {a, 10, 0}, {a, 10, 0}, {b, 20, 0},
                                     {c, 25, 0}, {d, 30, 0}, {e, 40, 0},  {f, 41, 0}};
    EXPECT_EQ(r.fired, want);
}

TEST(Scheduler, CallbackThatAddsManyEventsKeepsItsOwnState) {
    // Adding events grows the event list while the callback runs; the running
    // callback and its captures must stay where they are.
    Scheduler s;
    std::array<u64, 16> big{};  // too large for any small-object buffer
    big.fill(7);
    u64 sum = 0;
    const int a = s.add("adder", [&s, &sum, big](u64, u64) {
        for (int i = 0; i < 200; ++i) s.add("x", [](u64, u64) {});
        for (u64 v : big) sum += v;
    });
    s.request(a, 1);
    s.profile = 1;  // the host timer also holds on to the event record
    s.advance_to(1);
    EXPECT_EQ(sum, 7u * 16);
    EXPECT_EQ(s.events[a].calls, 1u);
    EXPECT_EQ(s.events.size(), 201u);
    EXPECT_EQ(s.deadlines.size(), 201u);
}

TEST(Scheduler, NestedAdvanceRunsDueEventsInOrder) {
    // A callback that catches the scheduler up (as a device access does).
    Recorder r;
    int b = -1, c = -1;
    const int a = r.add([&](int) { r.s.advance_to(250); });
    b = r.add();
    c = r.add();
    r.s.request(a, 100);
    r.s.request(b, 200);
    r.s.request(c, 300);
    r.s.advance_to(1000);
    EXPECT_EQ(r.fired, (std::vector<Fired>{{a, 100, 0}, {b, 200, 0}, {c, 300, 0}}));
    EXPECT_EQ(r.s.depth, 0);
}

TEST(Scheduler, ExceptionPassesOnAndLeavesTheRestPending) {
    Recorder r;
    const int a = r.add([](int) { throw std::runtime_error("stop"); });
    const int b = r.add();
    r.s.request(a, 100);
    r.s.request(b, 100);
    EXPECT_THROW(r.s.advance_to(1000), std::runtime_error);
    EXPECT_EQ(r.s.depth, 0);
    EXPECT_EQ(r.s.now, 100u);
    EXPECT_EQ(r.s.deadlines[a], kDisarmed);
    EXPECT_EQ(r.s.deadlines[b], 100u);
    r.s.advance_to(1000);
    EXPECT_EQ(r.fired.back(), (Fired{b, 100, 0}));
}

TEST(Scheduler, EmptyCallbackThrowsBadFunctionCall) {
    Scheduler s;
    const int a = s.add("empty", {});
    s.request(a, 1);
    EXPECT_THROW(s.advance_to(1), std::bad_function_call);
    EXPECT_EQ(s.depth, 0);
}

TEST(Scheduler, ProfileTimesOnlyOutermostCallsAlsoWhenTheyThrow) {
    Scheduler s;
    int inner = -1;
    bool throw_now = false;
    const int outer = s.add("outer", [&](u64 now, u64) {
        s.request(inner, 0);
        s.advance_to(now);  // nested: inner runs here, untimed
        if (throw_now) throw std::runtime_error("stop");
    });
    inner = s.add("inner", [](u64, u64) {});
    s.request(outer, 10);
    s.advance_to(10);
    EXPECT_EQ(s.events[outer].calls, 0u);  // profiling off
    s.profile = 1;
    s.request(outer, 10);
    s.advance_to(20);
    throw_now = true;
    s.request(outer, 10);
    EXPECT_THROW(s.advance_to(30), std::runtime_error);
    EXPECT_EQ(s.events[outer].calls, 2u);
    EXPECT_EQ(s.events[inner].calls, 0u);
    EXPECT_EQ(s.events[outer].name, "outer");
}

TEST(Scheduler, HugeDelayDoesNotWrapIntoThePast) {
    Recorder r;
    const int a = r.add();
    r.s.advance_to(1000);
    r.s.request(a, kDisarmed - 10);
    EXPECT_EQ(r.s.deadlines[a], kDisarmed - 1);  // armed, as late as can be
    r.s.advance_to(1u << 30);
    EXPECT_TRUE(r.fired.empty());
}

}  // namespace
}  // namespace orvik::sched

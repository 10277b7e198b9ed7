// Firing one event while a dozen are armed: the cost the guest pays per
// scheduler event, at every poll that finds one due.

#include <benchmark/benchmark.h>

#include "sched/scheduler.h"

namespace orvik::sched {
namespace {

// Twelve events armed, eleven of them far off; the twelfth re-arms itself
// from its callback, as periodic devices do. Events are added in an order
// that puts the due one in the middle of the scan.
struct Twelve {
    Scheduler s;
    u64 fired = 0;
    int due = -1;
    explicit Twelve(u64 period) {
        for (int i = 0; i < 12; ++i) {
            if (i == 6) {
                due = s.add("due", [this, period](u64, u64) {
                    ++fired;
                    s.request(due, period);
                });
                s.request(due, period);
            } else {
                const int id = s.add("idle", [](u64, u64) {});
                s.request(id, 1000000000000ull + static_cast<u64>(i));
            }
        }
    }
};

void BM_FireOneOfTwelve(benchmark::State& state) {
    Twelve t(100);
    u64 target = 0;
    for (auto _ : state) {
        target += 100;
        t.s.advance_to(target);
    }
    benchmark::DoNotOptimize(t.fired);
    state.SetItemsProcessed(static_cast<int64_t>(t.fired));
}
BENCHMARK(BM_FireOneOfTwelve);

// The same with the poll's view: catch up to the next deadline, then ask for
// the one after it (what the machine root does at a poll point).
void BM_PollFireOneOfTwelve(benchmark::State& state) {
    Twelve t(100);
    u64 deadline = t.s.next_deadline();
    for (auto _ : state) {
        t.s.advance_to(deadline);
        deadline = t.s.next_deadline();
    }
    benchmark::DoNotOptimize(t.fired);
    state.SetItemsProcessed(static_cast<int64_t>(t.fired));
}
BENCHMARK(BM_PollFireOneOfTwelve);

// With host profiling on: every outermost call is timed.
void BM_FireOneOfTwelveProfiled(benchmark::State& state) {
    Twelve t(100);
    t.s.profile = 1;
    u64 target = 0;
    for (auto _ : state) {
        target += 100;
        t.s.advance_to(target);
    }
    benchmark::DoNotOptimize(t.fired);
    state.SetItemsProcessed(static_cast<int64_t>(t.fired));
}
BENCHMARK(BM_FireOneOfTwelveProfiled);

}  // namespace
}  // namespace orvik::sched

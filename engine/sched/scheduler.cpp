#include "sched/scheduler.h"

#include <cassert>
#include <chrono>

namespace orvik::sched {

namespace {

constexpr u64 min_of(u64 a, u64 b) { return b < a ? b : a; }

// The smallest deadline, branch-free. Four independent minimums, so that
// the compares do not wait on one another in a single chain.
u64 smallest(const std::vector<u64>& deadlines) {
    const u64* d = deadlines.data();
    const size_t n = deadlines.size();
    u64 m0 = kDisarmed, m1 = kDisarmed, m2 = kDisarmed, m3 = kDisarmed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        m0 = min_of(m0, d[i]);
        m1 = min_of(m1, d[i + 1]);
        m2 = min_of(m2, d[i + 2]);
        m3 = min_of(m3, d[i + 3]);
    }
    for (; i < n; ++i) m0 = min_of(m0, d[i]);
    return min_of(min_of(m0, m1), min_of(m2, m3));
}

// Restores depth on every way out of a callback.
struct DepthScope {
    s32& depth;
    explicit DepthScope(s32& d) : depth(d) { ++depth; }
    ~DepthScope() { --depth; }
};

// Adds the elapsed host time to an event, also when its callback throws.
struct HostTimer {
    Scheduler::Event& event;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~HostTimer() {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        event.host_ns += static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        event.calls += 1;
    }
};

}  // namespace

Scheduler::~Scheduler() {
    while (!events.empty()) events.pop_back();
}

int Scheduler::add(std::string name, std::function<void(u64, u64)> callback) {
    events.push_back(Event{std::move(name), std::move(callback), 0, 0});
    deadlines.push_back(kDisarmed);
    return static_cast<int>(events.size() - 1);
}

void Scheduler::request(int id, u64 delay) {
    assert(id >= 0 && static_cast<size_t>(id) < deadlines.size());
    u64 deadline = kDisarmed;
    if (delay != kDisarmed) {
        // A delay so large that now + delay wraps would otherwise land in the
        // past and fire at once; it means "as late as can be", so saturate
        // just below the disarmed value.
        deadline = delay > kDisarmed - 1 - now ? kDisarmed - 1 : now + delay;
    }
    deadlines[static_cast<size_t>(id)] = deadline;
}

u64 Scheduler::next_deadline() const { return smallest(deadlines); }

void Scheduler::fire(size_t index, u64 late) {
    if (profile == 1 && depth == 0) {
        DepthScope scope(depth);
        HostTimer timer{events[index]};
        events[index].callback(now, late);
        return;
    }
    DepthScope scope(depth);
    events[index].callback(now, late);
}

void Scheduler::advance_to(u64 target) {
    for (;;) {
        const u64 deadline = smallest(deadlines);
        if (deadline == kDisarmed || deadline > target) break;
        // The first event with that deadline: on equal deadlines the event
        // added first fires first.
        size_t i = 0;
        while (deadlines[i] != deadline) ++i;
        u64 late = 0;
        if (now >= deadline) {
            late = now - deadline;
        } else {
            now = deadline;
        }
        // Disarmed before the call, so that the callback may re-arm it.
        deadlines[i] = kDisarmed;
        fire(i, late);
    }
    if (target > now) now = target;
}

}  // namespace orvik::sched

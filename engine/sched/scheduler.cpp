#include "sched/scheduler.h"

#include <cassert>
#include <chrono>

namespace orvik::sched {

namespace {

// Lowest index of the smallest armed deadline, or the size when none is armed.
// Strictly-less keeps the first of equal deadlines, so ties go to the event
// added first.
size_t earliest(const std::vector<u64>& deadlines) {
    size_t best = deadlines.size();
    u64 best_time = kDisarmed;
    for (size_t i = 0; i < deadlines.size(); ++i) {
        if (deadlines[i] < best_time) {
            best_time = deadlines[i];
            best = i;
        }
    }
    return best;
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

u64 Scheduler::next_deadline() const {
    u64 best = kDisarmed;
    for (u64 d : deadlines) best = d < best ? d : best;
    return best;
}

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
        const size_t i = earliest(deadlines);
        if (i == deadlines.size() || deadlines[i] > target) break;
        const u64 deadline = deadlines[i];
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

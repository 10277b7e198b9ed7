#pragma once
// The console's single timeline. Guest time is the count of SH-4 cycles at
// 200 MHz; every device that acts later than the access that started it owns a
// named event here and re-arms it with a delay in cycles. The scheduler knows
// nothing of the guest: it only orders callbacks in time.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::sched {

// A deadline of all ones means the event is not armed; the same value passed
// as a delay disarms.
constexpr u64 kDisarmed = ~u64{0};

class Scheduler {
public:
    struct Event {
        std::string name;                        // for reports only
        std::function<void(u64, u64)> callback;  // (now, late)
        u64 host_ns = 0;                         // host time spent in timed calls
        u64 calls = 0;                           // number of timed calls
    };

    // 1: the outermost event calls are timed on the host.
    u8 profile = 0;
    // Event callbacks currently running nested inside advance_to.
    s32 depth = 0;
    // Index = event id. Events are never removed. A deque, because a callback
    // may add events while it runs: appending must not move the running
    // callback (or the record its host time is added to).
    std::deque<Event> events;
    // Parallel to events and kept apart from them, so that the scan for the
    // earliest deadline touches one small contiguous array.
    std::vector<u64> deadlines;
    // The scheduler's current time in cycles; it never decreases.
    u64 now = 0;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // Appends a disarmed event and returns its id (0 for the first).
    int add(std::string name, std::function<void(u64, u64)> callback);

    // Arms the event delay cycles after now, replacing an earlier deadline;
    // kDisarmed disarms it. id must be one that add returned.
    void request(int id, u64 delay);

    // The smallest deadline; kDisarmed when nothing is armed.
    u64 next_deadline() const;

    // Runs every event whose deadline is <= target, earliest first and, on
    // equal deadlines, the one added first; events armed by a callback within
    // the window run too. Then now = max(now, target). An exception from a
    // callback passes on with that event disarmed, depth restored and now at
    // its deadline; the remaining due events stay pending.
    void advance_to(u64 target);

private:
    void fire(size_t index, u64 late);
};

}  // namespace orvik::sched

#pragma once
// Frame pacing of a windowed run. There is no frame loop: the guest runs
// until the video timing calls the per-vblank hook, and that hook keeps the
// guest at its own speed. Each guest frame (the SH-4 cycles between two
// vertical blanks at 200 MHz) is given as much host time as it takes in
// guest time: the host sleeps when it is early and gives the debt up when it
// falls more than 50 ms behind.
//
// Pacing holds the frame-time record, the sleep overshoots and the log of
// late frames; DisplaySync the average guest frame time, the host time per
// guest frame and the state of --sync-display (which falls back to the
// guest's clock here: the window offers no display vblank grid). Pacer is
// the per-vblank work over both, on a clock that tests replace.
//
// Everything runs on the guest thread inside the per-vblank hook; the
// reports run on the main thread after the guest thread was joined.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::driver {

using PaceClock = std::chrono::steady_clock;
using PaceTime = PaceClock::time_point;

inline constexpr u64 kPaceCyclesPerSecond = 200000000;
// Sample vectors stop growing here: a little over nine hours at 60 frames
// a second.
inline constexpr size_t kMaxPaceSamples = 2000000;
inline constexpr size_t kMaxLateFrames = 64;
inline constexpr f32 kLateFrameMs = 20.0f;
// A host further behind than this re-anchors instead of catching up.
inline constexpr s64 kMaxDebtNs = 50000000;

// Sleeps from now until the point; returns at once when it is not ahead.
void pacing_sleep_until(PaceTime until);

// The guest time of `cycles` SH-4 cycles in nanoseconds, at the rate factor
// clock. At 200 MHz a cycle is exactly 5 ns, so at clock 1 this is integer
// arithmetic: a frame of 3342993 cycles is 16714965 ns (a double division
// by 200000000 and back truncates it to 16714964).
u64 frame_step_ns(u64 cycles, f64 clock);

// The work counters the late-frame log differences.
struct WorkCounters {
    u64 decoded = 0;    // textures decoded by the texture cache
    u64 pipelines = 0;  // pipelines the renderer made
    u64 render_ns = 0;  // process-wide time in the render hook
    u64 decode_ns = 0;  // time the texture cache spent decoding
};

struct LateFrame {
    u64 frame = 0;  // the System's frame count
    f32 ms = 0;     // the frame's host time
    u64 textures = 0;
    u64 pipelines = 0;
    f32 render_ms = 0;
    f32 decode_ms = 0;
};

class Pacing {
public:
    // Host milliseconds from the end of one paced vertical blank to the end
    // of the next.
    std::vector<f32> frame_ms;
    f64 oversleep_total_ms = 0;
    f64 oversleep_max_ms = 0;
    u64 sleeps = 0;
    PaceTime last_end{};  // epoch before the first paced vertical blank
    std::vector<LateFrame> late;  // frames over 20 ms, the first 64
    // Milliseconds from the pads being read to the start of the next present.
    std::vector<f32> input_age_ms;
    PaceTime pads_read{};  // when the input step last read the pads; epoch before
    u64 prev_decoded = 0;
    u64 prev_pipelines = 0;
    u64 prev_render_ns = 0;
    u64 prev_decode_ns = 0;

    // A pacing sleep until `until` ended at `now`: its overshoot is counted.
    void slept(PaceTime until, PaceTime now);
    // The frame statistics at the end of a paced vertical blank.
    void end_frame(PaceTime end, u64 frame, const WorkCounters& counters);
    // The end-of-run lines; empty with fewer than 10 frame times.
    std::string report() const;
};

class DisplaySync {
public:
    bool enabled = false;     // --sync-display
    f64 guest_frame_s = 0;    // running average of the guest time per vertical blank
    u64 last_cycles = 0;      // the cycle count at the previous vertical blank; 0 before
    f64 display_hz = 0;       // display-grid pacing only: 0 here
    f64 clock = 1.0;          // rate factor of the guest clock for pacing
    u64 display_rate_frames = 0;
    u64 guest_rate_frames = 0;
    // Host milliseconds from the pads being read to the next vertical blank.
    std::vector<f32> host_frame_ms;
    // Display-grid pacing, never entered on this platform (no vblank grid).
    s64 margin = 3000000;  // ns, ORVIK_SYNC_MARGIN_MS
    s64 pad = 1000000;     // ns, ORVIK_SYNC_PAD_MS
    PaceTime aim{};
    u64 locked = 0;
    u64 late_aims = 0;
    u64 re_aims = 0;
    std::vector<f32> aim_error_ms;

    // Display-grid pacing's present budget for a display period: the
    // smaller of the period less the margin and 1 ms, and the largest of the
    // last 60 host frame times (10 ms without any) plus the pad.
    s64 budget(s64 period_ns) const;
    std::string report() const;
};

// The margin reader: a set variable is a decimal number of milliseconds as
// atof reads it (so a word is 0), kept as nanoseconds, truncated; null (not
// set) leaves `ns` as it is.
void read_margin_ms(const char* value, s64& ns);

// The per-vblank work of pacing, in the order the hook does it:
//     pacer.sample(cycles);            // after the previous hook ran
//     ... present ...
//     pacer.pace(interpolate);         // not with --unthrottled
//     ... read input: pacing.pads_read = clock.now() ...
//     pacer.record(frame, counters);
class Pacer {
public:
    // What the pacer reads and sleeps on; the steady clock unless a test
    // gives its own.
    struct Clock {
        std::function<PaceTime()> now = [] { return PaceClock::now(); };
        std::function<void(PaceTime)> sleep_until = pacing_sleep_until;
    };
    // The window's display vblank grid, when it offers one (Window::vblank_grid).
    using VblankGrid = std::function<bool(PaceTime& vblank, PaceClock::duration& period)>;

    Pacer(Pacing& pacing, DisplaySync& sync) : pacing_(pacing), sync_(sync) {}

    Clock clock;
    VblankGrid vblank_grid;
    // Where this frame's pacing ends; epoch at first and after every pause
    // (the bindings screen, an extension's pause), so the next frame anchors
    // at the present moment.
    PaceTime target{};

    // Samples of the vertical blank at cycle count `cycles`: host time since
    // the pads were read, the frame's guest time and its average.
    void sample(u64 cycles);
    // Paces to the guest clock; interpolation keeps display sync from being
    // considered.
    void pace(bool interpolate);
    // The frame statistics, after input was read.
    void record(u64 frame, const WorkCounters& counters);
    // After the guest was held: the next frame anchors anew.
    void reset() {
        target = PaceTime{};
        sync_.aim = PaceTime{};
    }
    // The guest cycles of the last sampled frame; 0 for the first.
    u64 frame_cycles() const { return frame_cycles_; }

private:
    Pacing& pacing_;
    DisplaySync& sync_;
    u64 frame_cycles_ = 0;
};

}  // namespace orvik::driver

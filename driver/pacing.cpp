/*
 * Paces the guest to its own speed once per vertical blank and gathers the timing figures reported
 * after the run. Pacer::sample turns the advance of the cycle count into frame_cycles_, pace adds
 * that frame's length to target and sleeps until then, and record hands the finished frame to
 * Pacing::end_frame. The order matters because pace uses the cycles sample left behind. Both
 * report functions work on sorted copies of the collected vectors and return text rather than
 * printing it.
 */
#include "driver/pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace orvik::driver {
namespace {

using ull = unsigned long long;

constexpr u64 kNsPerSecond = 1000000000;
// frame_step_ns multiplies by the whole-number quotient, so a remainder here would make each frame
// slightly too short and the error would add up in target.
static_assert(kNsPerSecond % kPaceCyclesPerSecond == 0, "a guest cycle is a whole number of nanoseconds");
constexpr u64 kNsPerCycle = kNsPerSecond / kPaceCyclesPerSecond;  // 5

f64 ms_between(PaceTime from, PaceTime to) { return std::chrono::duration<f64, std::milli>(to - from).count(); }

bool is_set(PaceTime t) { return t != PaceTime{}; }

void append_capped(std::vector<f32>& samples, f64 value) {
    if (samples.size() < kMaxPaceSamples) samples.push_back(static_cast<f32>(value));
}

f64 mean_of(const std::vector<f32>& v) {
    if (v.empty()) return 0;
    return std::accumulate(v.begin(), v.end(), 0.0, [](f64 sum, f32 x) { return sum + x; }) /
           static_cast<f64>(v.size());
}

std::vector<f32> sorted(const std::vector<f32>& v) {
    // Works on a copy because host_frame_ms must stay in time order: DisplaySync::budget reads its
    // last 60 entries.
    std::vector<f32> s = v;
    std::sort(s.begin(), s.end());
    return s;
}

// The element at floor(share x (n - 1)) of a sorted copy.
f32 rank_of(const std::vector<f32>& s, f64 share) {
    // s must not be empty, or size() - 1 wraps around. With 10 elements and share 0.95 the index
    // is floor(8.55) = 8, the ninth smallest.
    return s[static_cast<size_t>(std::floor(share * static_cast<f64>(s.size() - 1)))];
}

template <typename... Args>
void append(std::string& out, const char* fmt, Args... args) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, fmt, args...);
    if (n > 0) out.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

}  // namespace

void pacing_sleep_until(PaceTime until) {
    if (until <= PaceClock::now()) return;
    std::this_thread::sleep_until(until);
}

u64 frame_step_ns(u64 cycles, f64 clock) {
    // The exact comparison works because pace assigns the literal 1.0. A larger factor shortens
    // the step: 1000000 cycles take 5 ms at clock 1 and about 4 ms at 1.25.
    if (clock == 1.0) return cycles * kNsPerCycle;
    return static_cast<u64>(static_cast<f64>(cycles) / static_cast<f64>(kPaceCyclesPerSecond) / clock *
                            static_cast<f64>(kNsPerSecond));
}

void Pacing::slept(PaceTime until, PaceTime now) {
    const f64 over = ms_between(until, now);
    oversleep_total_ms += over;
    oversleep_max_ms = std::max(oversleep_max_ms, over);
    sleeps += 1;
}

void Pacing::end_frame(PaceTime end, u64 frame, const WorkCounters& counters) {
    // The first call has no earlier end to measure from and just sets the baselines below. Once
    // frame_ms is full, the late log stops with it.
    if (is_set(last_end) && frame_ms.size() < kMaxPaceSamples) {
        const f32 ms = static_cast<f32>(ms_between(last_end, end));
        frame_ms.push_back(ms);
        if (ms > kLateFrameMs && late.size() < kMaxLateFrames) {
            LateFrame l;
            l.frame = frame;
            l.ms = ms;
            // The counters are running totals, so the frame's share is the difference from the
            // previous call; they must not go down, as the unsigned subtraction would wrap.
            l.textures = counters.decoded - prev_decoded;
            l.pipelines = counters.pipelines - prev_pipelines;
            l.render_ms = static_cast<f32>(static_cast<f64>(counters.render_ns - prev_render_ns) / 1e6);
            l.decode_ms = static_cast<f32>(static_cast<f64>(counters.decode_ns - prev_decode_ns) / 1e6);
            late.push_back(l);
        }
    }
    last_end = end;
    prev_decoded = counters.decoded;
    prev_pipelines = counters.pipelines;
    prev_render_ns = counters.render_ns;
    prev_decode_ns = counters.decode_ns;
}

std::string Pacing::report() const {
    std::string out;
    const size_t n = frame_ms.size();
    if (n < 10) return out;
    const std::vector<f32> s = sorted(frame_ms);
    const size_t over20 = static_cast<size_t>(std::count_if(s.begin(), s.end(), [](f32 x) { return x > 20.0f; }));
    const size_t over33 = static_cast<size_t>(std::count_if(s.begin(), s.end(), [](f32 x) { return x > 33.4f; }));
    append(out,
           "pacing: %zu frames, mean %.2f ms, p50 %.2f p95 %.2f p99 %.2f max %.1f ms, %zu over 20 ms, %zu over 33 ms; "
           "sleep overshoot mean %.2f max %.2f ms (%llu sleeps)\n",
           n, mean_of(frame_ms), static_cast<f64>(rank_of(s, 0.5)), static_cast<f64>(rank_of(s, 0.95)),
           static_cast<f64>(rank_of(s, 0.99)), static_cast<f64>(s.back()), over20, over33,
           sleeps != 0 ? oversleep_total_ms / static_cast<f64>(sleeps) : 0.0, oversleep_max_ms,
           static_cast<ull>(sleeps));
    if (input_age_ms.size() >= 10) {
        const std::vector<f32> a = sorted(input_age_ms);
        append(out, "pacing: input age at present (pads read -> frame presented): mean %.2f ms, p50 %.2f p95 %.2f max %.1f ms\n",
               mean_of(input_age_ms), static_cast<f64>(a[a.size() / 2]), static_cast<f64>(rank_of(a, 0.95)),
               static_cast<f64>(a.back()));
    }
    if (!late.empty()) {
        out += "pacing: late frames (guest frame: ms, textures decoded, pipelines made, render ms, of which texture "
               "decode ms):";
        // An entry such as 1200:25/3t/1p/12r/8d is guest frame 1200 taking 25 ms, with three
        // textures decoded, one pipeline made and 12 ms of rendering, 8 of them decoding.
        for (const LateFrame& l : late) {
            append(out, " %llu:%.0f/%llut/%llup/%.0fr/%.0fd", static_cast<ull>(l.frame), static_cast<f64>(l.ms),
                   static_cast<ull>(l.textures), static_cast<ull>(l.pipelines), static_cast<f64>(l.render_ms),
                   static_cast<f64>(l.decode_ms));
        }
        out += '\n';
    }
    return out;
}

s64 DisplaySync::budget(s64 period_ns) const {
    s64 largest = 10000000;
    if (!host_frame_ms.empty()) {
        const size_t from = host_frame_ms.size() > 60 ? host_frame_ms.size() - 60 : 0;
        const f32 m = *std::max_element(host_frame_ms.begin() + static_cast<std::ptrdiff_t>(from), host_frame_ms.end());
        largest = static_cast<s64>(static_cast<f64>(m) * 1e6);
    }
    // With a 16666667 ns period and the default margin the first term is 12666667. Without host
    // times the second is 11000000 and wins; a recent 14 ms frame makes it 15000000, so the first
    // wins.
    return std::min(period_ns - margin - 1000000, largest + pad);
}

std::string DisplaySync::report() const {
    std::string out;
    if (enabled) {
        append(out, "display sync: %llu frames at the display's rate (%.3f Hz display, guest %.3f Hz, clock x%.5f), %llu at "
               "the guest's\n",
               static_cast<ull>(display_rate_frames), display_hz, guest_frame_s > 0 ? 1.0 / guest_frame_s : 0.0, clock,
               static_cast<ull>(guest_rate_frames));
    }
    if (locked != 0) {
        append(out, "display sync: %llu frames phase-locked (margin %.1f ms), %llu presented after their aim by more than "
               "the margin, %llu re-aimed",
               static_cast<ull>(locked), static_cast<f64>(margin) / 1e6, static_cast<ull>(late_aims),
               static_cast<ull>(re_aims));
        if (!aim_error_ms.empty()) {
            const std::vector<f32> e = sorted(aim_error_ms);
            append(out, "; present vs aim p5 %.2f p50 %.2f p95 %.2f max %.1f ms", static_cast<f64>(rank_of(e, 0.05)),
                   static_cast<f64>(rank_of(e, 0.5)), static_cast<f64>(rank_of(e, 0.95)), static_cast<f64>(e.back()));
        }
        out += '\n';
    }
    const size_t n = host_frame_ms.size();
    if (n >= 10) {
        const std::vector<f32> s = sorted(host_frame_ms);
        append(out, "pacing: host time per guest frame (pads read -> vblank) p50 %.2f p90 %.2f p99 %.2f max %.1f ms\n",
               static_cast<f64>(s[n / 2]), static_cast<f64>(s[9 * n / 10]), static_cast<f64>(s[99 * n / 100]),
               static_cast<f64>(s.back()));
    }
    return out;
}

void read_margin_ms(const char* value, s64& ns) {
    if (value == nullptr) return;
    const f64 ms = std::atof(value);
    // A value beyond what nanoseconds in 64 bits hold (or not a number)
    // keeps the nearest that does rather than overflowing.
    const f64 v = ms * 1e6;
    // NaN is tested first because it fails both comparisons below and would reach the cast, which
    // is undefined for it. The 9.2e18 limits lie just inside the s64 range.
    if (std::isnan(v)) {
        ns = 0;
    } else if (v >= 9.2e18) {
        ns = INT64_MAX;
    } else if (v <= -9.2e18) {
        ns = INT64_MIN;
    } else {
        ns = static_cast<s64>(v);
    }
}

void Pacer::sample(u64 cycles) {
    const PaceTime t = clock.now();
    if (is_set(pacing_.pads_read) && sync_.host_frame_ms.size() < kMaxPaceSamples) {
        sync_.host_frame_ms.push_back(static_cast<f32>(ms_between(pacing_.pads_read, t)));
    }
    // Stays 0 for the first sample or a count that did not advance, which makes pace add no time
    // for that frame.
    frame_cycles_ = 0;
    if (sync_.last_cycles != 0 && cycles > sync_.last_cycles) {
        frame_cycles_ = cycles - sync_.last_cycles;
        const f64 g = static_cast<f64>(frame_cycles_) / static_cast<f64>(kPaceCyclesPerSecond);
        // The first measured frame seeds the average and later ones weigh 5 percent: 0.016 s
        // followed by 0.020 s gives 0.0162 s.
        sync_.guest_frame_s = sync_.guest_frame_s == 0 ? g : 0.95 * sync_.guest_frame_s + 0.05 * g;
    }
    sync_.last_cycles = cycles;
    if (is_set(pacing_.pads_read)) append_capped(pacing_.input_age_ms, ms_between(pacing_.pads_read, clock.now()));
}

void Pacer::pace(bool interpolate) {
    sync_.clock = 1.0;
    if (sync_.enabled && !interpolate && sync_.guest_frame_s > 0) {
        PaceTime vblank{};
        PaceClock::duration period{};
        // No window here offers a grid, so such a frame is paced at the
        // guest's rate like every other.
        if (vblank_grid) (void)vblank_grid(vblank, period);
        if (sync_.clock != 1.0) {
            sync_.display_rate_frames += 1;
        } else {
            sync_.guest_rate_frames += 1;
        }
    }
    sync_.aim = PaceTime{};

    const PaceTime n = clock.now();
    // The deadline builds on the previous one, not on now, so a sleep that ended 1 ms late makes
    // the next one 1 ms shorter.
    PaceTime s = target + std::chrono::nanoseconds(frame_step_ns(frame_cycles_, sync_.clock));
    // Being 30 ms behind keeps s in the past, so frames go unslept until the debt is worked off;
    // at 60 ms the deadline moves to now and the debt is dropped. An unset target also starts from
    // now.
    if (!is_set(target) || std::chrono::duration_cast<std::chrono::nanoseconds>(n - s).count() > kMaxDebtNs) s = n;
    target = s;
    if (s > n) {
        clock.sleep_until(s);
        pacing_.slept(s, clock.now());
    }
}

void Pacer::record(u64 frame, const WorkCounters& counters) { pacing_.end_frame(clock.now(), frame, counters); }

}  // namespace orvik::driver

#pragma once
// The headless run: the stop signal the run driver's hooks throw, the state
// they share with main, the button script of --press, the hooks themselves
// and the run body that hands control to the guest and catches the stop.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "sh4/abi_bare.h"

namespace orvik {
class System;
}
namespace orvik::maple {
class Bus;
class Controller;
}  // namespace orvik::maple
namespace orvik::host {
class Extension;
}

namespace orvik::driver {

struct Options;

// Why a run stopped. Thrown by value from the run driver's hooks on the
// guest thread and caught only by the run body. Deliberately not derived
// from the standard exception class: nothing between a device and the run
// body may catch it as a fault.
class StopRun {
public:
    explicit StopRun(const char* r) : reason(r) {}
    const char* reason;  // static text
};

inline constexpr const char* kReasonReturned = "returned from the entry function";
inline constexpr const char* kReasonFrameLimit = "frame limit";
inline constexpr const char* kReasonTimeLimit = "time limit";
inline constexpr const char* kReasonFirstTa = "first TA FIFO data";
inline constexpr const char* kReasonUnmapped = "first unmapped memory access";
inline constexpr const char* kReasonFault = "fault";
// The windowed run's window was closed (a close request, Escape, host control 0).
inline constexpr const char* kReasonWindowClosed = "the window was closed";
// SIGINT or SIGTERM (driver/interrupt.h).
inline constexpr const char* kReasonInterrupted = "interrupted";

inline constexpr u64 kCyclesPerSecond = 200000000;

// What main, the run body and the hooks share.
struct RunState {
    const char* reason = kReasonReturned;
    int status = 0;
    bool ta_data = false;            // tile-accelerator data was seen
    bool unmapped_reported = false;  // the first unmapped access was reported
    bool stop_on_unmapped = false;
    u64 last_hash_frame = ~u64{0};
    int watchdog_event = -1;
    u64 watchdog_period = 0;
    u64 max_frames = 0;
    u64 max_seconds = 0;
    std::FILE* write_hash = nullptr;  // open while the run writes its lines
    int signal = 0;                   // the signal that stopped the run ("interrupted")
};

// One --press entry: the buttons held for 8 frames from `frame`.
struct Press {
    u64 frame = 0;
    u16 bits = 0;
};

// The button names of --press and their bits in the pad's button word.
struct ButtonName {
    const char* name;
    u16 bit;
};
inline constexpr ButtonName kNames[] = {
    {"c", 0x0001},    {"b", 0x0002},   {"a", 0x0004},    {"start", 0x0008}, {"up", 0x0010}, {"down", 0x0020},
    {"left", 0x0040}, {"right", 0x0080}, {"z", 0x0100}, {"y", 0x0200},     {"x", 0x0400},
};
inline constexpr u64 kPressFrames = 8;

// "B@F[,B@F...]": pieces without "@" and unknown names are skipped.
std::vector<Press> parse_press(std::string_view text);
// The button word at frame f: every button the script holds then pressed
// (active low), every other one released.
u16 press_buttons(const std::vector<Press>& script, u64 frame);

// The hooks. Each takes what it needs by reference; the objects outlive the run.
void vblank_hook(System& system, const std::vector<host::Extension*>& extensions,
                 const std::vector<Press>& script, maple::Controller& pad, maple::Bus& bus);
[[noreturn]] void first_data_hook(RunState& state);
void unmapped_hook(RunState& state, const System& system, u32 address, u32 size, bool write);
void watch_hook(const System& system, u32 address, u32 value, u32 size);
void watchdog_tick(RunState& state, System& system, u64 now);

// Hands control to the guest and returns when the run stopped: the entry
// returned, a StopRun reached it (its reason becomes the stop reason) or a
// standard exception did (a fault: status 1). The host floating-point mode
// is the guest's while it runs and the host default afterwards.
void run_body(RunState& state, const Options& options, System& system, u32 entry_address, sh4::EntryFn entry);

// The host profile table of the scheduler's timed events, with a row
// "pvr render (TA list -> GPU)" when the windowed renderer counted any call.
void print_host_profile(const System& system, double elapsed_seconds, double render_seconds = 0,
                        u64 render_calls = 0);

}  // namespace orvik::driver

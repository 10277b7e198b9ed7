#pragma once
// The guard that translated code places on its host stack for one guest
// function when it takes part in the replay check: its construction reports
// the function's entry to the installed checker, its normal end the exit.
// Without an installed checker it costs a pointer test at each end.
//
// Translated code that carries it puts it in the plain entry, around the call
// of the resume entry, so that a resumption inside the function (which is no
// new call) reports nothing.

#include <exception>

#include "base/types.h"

namespace orvik::devinterp {

class Replay;

namespace detail {
// The installed checker: one process-wide pointer, null at start, read
// inline so that a scope without a checker costs no call.
inline Replay* installed_replay = nullptr;
}  // namespace detail

// Guest thread only; set before the run and cleared after it.
void set_replay(Replay* checker);
inline Replay* replay() { return detail::installed_replay; }

// The checker's entry and exit, for the scope below.
void replay_enter(Replay& checker, u32 function, u32 flags) noexcept;
void replay_exit(Replay& checker, u32 function) noexcept;
void replay_unwound(Replay& checker, u32 function) noexcept;

}  // namespace orvik::devinterp

namespace orvik::sh4 {

class ReplayScope {
public:
    // Mode flags: what the translation assumed of FPSCR.
    static constexpr u32 kFixedPr = 1u << 0;  // a fixed PR ...
    static constexpr u32 kPrSet = 1u << 1;    // ... of this value
    static constexpr u32 kFixedSz = 1u << 2;  // a fixed SZ ...
    static constexpr u32 kSzSet = 1u << 3;    // ... of this value

    ReplayScope(u32 function_address, u32 mode_flags) noexcept : function(function_address), flags(mode_flags) {
        if (devinterp::Replay* r = devinterp::replay()) {
            uncaught = std::uncaught_exceptions();
            devinterp::replay_enter(*r, function, flags);
        }
    }
    // A scope that ends by unwinding (a non-local return, a stop, a fault)
    // makes no exit: the call did not return to its caller. It still ends a
    // recording of this call, which would otherwise go on over whatever runs
    // next.
    ~ReplayScope() {
        devinterp::Replay* r = devinterp::replay();
        if (r == nullptr) return;
        if (std::uncaught_exceptions() == uncaught) {
            devinterp::replay_exit(*r, function);
        } else {
            devinterp::replay_unwound(*r, function);
        }
    }
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;

    const u32 function;
    const u32 flags;
    int uncaught = 0;  // uncaught exceptions at construction, with a checker installed
};

}  // namespace orvik::sh4

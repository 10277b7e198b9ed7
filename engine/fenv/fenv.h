#pragma once
// The host floating-point mode that the guest's FPSCR selects. Guest FPU
// instructions run as host floating-point operations, so the host unit is put
// into the rounding and denormal mode the guest asked for.

#include "base/types.h"

namespace orvik::fenv {

// bit 0 (any nonzero low byte): round toward zero, clear: round to nearest.
// bit 8: flush denormals to zero.
using Mode = u32;

constexpr Mode kTowardZero = 0x001;
constexpr Mode kFlush = 0x100;

// The mode that an FPSCR value selects: any nonzero RM rounds toward zero,
// DN (bit 18) flushes.
constexpr Mode mode_of(u32 fpscr) {
    return ((fpscr >> 10) & 0x100) | ((fpscr & 3) != 0 ? 1u : 0u);
}

// Puts the host unit into the mode. On x86-64 flushing sets both
// flush-to-zero and denormals-are-zero: the guest flushes denormal inputs as
// well as results.
void apply(Mode mode);

// The host's present mode in the same encoding.
Mode current();

// Round to nearest, no flushing.
void reset_host();

// Saves the present mode, switches to the host default, and restores the saved
// mode when it goes out of scope. Host work called from the guest thread
// (rendering, audio, pacing, printing figures) runs inside one of these.
class HostScope {
public:
    HostScope() : saved_(current()) {
        if (saved_ != 0) reset_host();
    }
    ~HostScope() {
        if (saved_ != 0) apply(saved_);
    }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    Mode saved_;
};

}  // namespace orvik::fenv

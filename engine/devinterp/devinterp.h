#pragma once
// The SH-4 interpreter: runs guest code that has no translation on the same
// register context and memory interface as translated code. It keeps the
// guest clock like translated code (one cycle per instruction, two for a
// taken BT/BF), polls for interrupts at the same kinds of places, and calls
// translated functions natively where its options allow, so interpreted and
// translated code mix freely. Main-RAM code runs from blocks decoded once
// (decoded again when their code changes), and a loop that only waits for an
// interrupt is carried straight to its next poll; both leave exactly what
// one instruction at a time would: the same cycles, counts, polls, trace
// lines and stores.

#include "base/types.h"
#include "mem/memory.h"
#include "sh4/ctx.h"

namespace orvik::devinterp {

// Filled by the caller.
struct Options {
    // 1: a call or jump may enter any registered translated function.
    u8 native_everywhere = 0;
    // Otherwise only targets in [native_lo, native_hi) (the target as
    // computed, all 32 bits) may be entered natively.
    u32 native_lo = 0;
    u32 native_hi = 0;
    // 1: a NonLocalReturn out of a native call is caught and interpretation
    // continues at its address; 0: it passes to the caller of run.
    u8 catch_nonlocal = 0;
    // 0: unlimited; else run returns 2 once Stats::instructions reaches it.
    u64 instruction_budget = 0;
};

// Accumulates across every run given the same record; run never zeroes it.
struct Stats {
    u64 runs = 0;
    u64 instructions = 0;  // fetched, delay slots included
    u64 native_calls = 0;  // translated functions entered
};

// Interprets from ctx.pc (the caller sets it, and ctx.pr for a call).
// Returns 0 when control reaches stop_pc (ctx.pc is left at the branch that
// reached it, or where a native callee left it), 1 when an RTE ends the
// exception frame the run was started in, 2 when the budget is reached
// (ctx.pc is the next instruction). Everything else leaves as an exception:
// "unimplemented instruction 0x%04x at 0x%08x", NonLocalReturn, and whatever
// the hooks, devices and the run driver throw.
int run(sh4::Ctx& ctx, Memory& memory, u32 stop_pc, const Options& options, Stats* stats);

// How many instructions each Stats record traces to standard error: read
// once from ORVIK_DEVINTERP_TRACE (decimal, 0x hexadecimal or 0 octal; 0
// when unset or not a number).
u64 trace_budget();

}  // namespace orvik::devinterp

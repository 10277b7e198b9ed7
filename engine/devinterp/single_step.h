#pragma once
// For tests and benchmarks: the interpreter's single-step loop alone, the
// reference that its decoded blocks and wait-loop fast-forward must match.

namespace orvik::devinterp::detail {

// While set, runs started on the calling thread use only the single-step
// loop: every instruction fetched, counted and charged by itself, no block
// decoded and no wait loop skipped.
void set_single_step(bool on);
bool single_step();

}  // namespace orvik::devinterp::detail

#pragma once
// The hand-written translations of the driver tests' boot file (probe.s).

#include "base/types.h"

namespace orvik::testdriver {

// The host floating-point mode at the last entry into a translated entry
// point (all ones until one ran).
extern u32 g_entry_fp_mode;

}  // namespace orvik::testdriver

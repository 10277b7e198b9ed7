#pragma once
// Records the order in which static initialisers of several translation units
// registered their extensions. Plain arrays and counters are zero-initialised
// before any dynamic initialiser runs, so noting is safe from any of them.

namespace orvik::host::test {

constexpr int kMaxNoted = 8;
extern const char* g_noted[kMaxNoted];
extern int g_noted_count;

// Called from a static initialiser right after a Register; returns a value
// to initialise a dummy with.
int note_registered(const char* name);

}  // namespace orvik::host::test

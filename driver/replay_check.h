#pragma once
// The run driver's side of the replay check (--replay, --replay-self-check,
// --replay-only): the checker built over the System and installed before the
// run, and its summary after it.

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "devinterp/replay.h"

namespace orvik {
class System;
}

namespace orvik::driver {

struct Options;

// "ADDR[,ADDR...]": numbers with base detection, up to the first item that
// is not one.
std::vector<u32> parse_address_list(std::string_view text);

// Fills the checker from the options and the System, which must outlive it:
// the checker keeps the System's bookkeeping across each second run.
void configure_replay(devinterp::Replay& checker, const Options& options, System& system);

// Installs the checker for as long as it lives and says what it compares;
// removes it again when it goes, whichever way main returns.
class ReplayInstall {
public:
    ReplayInstall(devinterp::Replay& checker, std::FILE* out = stdout);
    ~ReplayInstall() { remove(); }
    ReplayInstall(const ReplayInstall&) = delete;
    ReplayInstall& operator=(const ReplayInstall&) = delete;
    void remove();

private:
    devinterp::Replay* checker_;
};

// The summary after the run: counts, wrong-mode functions, disagreements.
void print_replay_summary(const devinterp::Replay& checker, std::FILE* out = stdout);

}  // namespace orvik::driver

#pragma once
// The launcher window that opens before the run.

#include <string>

#include "port/frontend/context.h"

namespace brisandle::frontend {

enum LaunchResult : int {
    kStartGame = 0,
    kQuit = 1,
    kLaunchFailed = 2,  // error says why
};

int run_launcher(const LaunchContext& context, std::string& error);

}  // namespace brisandle::frontend

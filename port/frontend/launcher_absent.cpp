// This build has no launcher window yet: asking for it fails with a reason,
// and start-up goes on as it does after any launcher failure.

#include "port/frontend/launcher.h"

namespace brisandle::frontend {

int run_launcher(const LaunchContext&, std::string& error) {
    error = "the launcher is not available in this build yet";
    return kLaunchFailed;
}

}  // namespace brisandle::frontend

// The launcher as the start-up tests see it: it records what it was given
// and answers what the test scripted. Defined here, it takes the place of
// the library's launcher entry for this test program.

#include "port/frontend/launcher.h"
#include "tests/port/core_fixture.h"

namespace brisandle {

test::LauncherScript& test::launcher_script() {
    static LauncherScript script;
    return script;
}

int frontend::run_launcher(const LaunchContext& context, std::string& error) {
    test::LauncherScript& s = test::launcher_script();
    s.called = true;
    s.context = context;
    s.volume_seen = context.settings != nullptr ? context.settings->get("volume", "(none)") : "(no settings)";
    error = s.error;
    return s.result;
}

}  // namespace brisandle

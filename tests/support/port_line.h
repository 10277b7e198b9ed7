#pragma once
// The programs with the port framework print its start-up line just before
// the guest runs, "brisandle: TITLE, settings PATH, aspect original|expanded";
// tests of the run driver's own output look past it.

#include <gtest/gtest.h>

#include <string>

#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {

// The run with the port's start-up line (exactly one) checked and removed.
inline ProgramRun without_port_line(ProgramRun run) {
    size_t found = std::string::npos;
    int count = 0;
    for (size_t at = 0; at < run.out.size();) {
        const size_t end = std::min(run.out.find('\n', at), run.out.size());
        const std::string line = run.out.substr(at, end - at);
        if (line.rfind("brisandle: ", 0) == 0 && line.find(", settings ") != std::string::npos &&
            (line.ends_with(", aspect original") || line.ends_with(", aspect expanded"))) {
            if (count++ == 0) found = at;
        }
        at = end + 1;
    }
    EXPECT_EQ(count, 1) << "not one start-up line of the port framework:\n" << run.out;
    if (found != std::string::npos) run.out.erase(found, run.out.find('\n', found) + 1 - found);
    return run;
}

}  // namespace orvik::test

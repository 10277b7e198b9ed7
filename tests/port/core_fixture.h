#pragma once
// The port framework's extension driven as the run driver drives it: found
// in the extension list by its name, in a scratch home (HOME and the XDG
// folders point into the test's folder), with the executable's folder named
// by the test. Each test case runs in its own process, so the process-wide
// settings, aspect values and registered description start fresh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/extension.h"
#include "port/core.h"
#include "port/port.h"
#include "port/settings.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle::test {

namespace fs = std::filesystem;

inline orvik::host::Extension& core() {
    for (orvik::host::Extension* e : orvik::host::extensions()) {
        if (std::strcmp(e->name(), "brisandle") == 0) return *e;
    }
    throw std::runtime_error("the brisandle extension is not registered");
}

inline void write_text(const std::string& path, const std::string& text) {
    orvik::test::write_file(path, std::vector<orvik::u8>(text.begin(), text.end()));
}

// What the fake launcher of the tests saw and answers (fake_launcher.cpp).
struct LauncherScript {
    bool called = false;
    frontend::LaunchContext context;
    std::string volume_seen;  // the setting volume when it ran
    int result = 0;
    std::string error;
};
LauncherScript& launcher_script();

class PortCore : public ::testing::Test {
protected:
    PortCore()
        : dir_(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + std::string(".") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        setenv("HOME", home().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "BRISANDLE_SETTINGS", "BRISANDLE_NO_LAUNCHER",
                                 "BRISANDLE_NO_OVERLAY", "BRISANDLE_NO_HUD_FIX", "BRISANDLE_NO_SHARP_2D"}) {
            unsetenv(name);
        }
        fs::create_directories(bin());
        set_exe_dir(bin());
    }

    std::string home() const { return dir_ / "home"; }
    std::string bin() const { return dir_ / "bin"; }
    std::string path(const std::string& name) const { return dir_ / name; }
    // The default settings folder of a port identifier.
    std::string data(const std::string& id) const { return home() + "/.local/share/brisandle/" + id; }

    // The argument list after the rewriting, element 0 the program path.
    std::vector<std::string> adjust(std::vector<std::string> args) {
        args.insert(args.begin(), bin() + "/program");
        core().adjust_args(args);
        return args;
    }

    // The elements after the first n (the ones a test gave).
    static std::vector<std::string> tail(const std::vector<std::string>& args, size_t n) {
        return std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(std::min(n, args.size())),
                                        args.end());
    }

    // Offers the elements after the program path to parse_arg as the run
    // driver does; returns what each call consumed.
    std::vector<int> parse(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        std::vector<int> taken;
        for (int i = 1; i < static_cast<int>(args.size());) {
            const int n = core().parse_arg(i, static_cast<int>(args.size()), argv.data());
            taken.push_back(n);
            i += n > 0 ? n : 1;
        }
        return taken;
    }

    orvik::test::TempDir dir_;
};

}  // namespace brisandle::test

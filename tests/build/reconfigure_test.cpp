// A guest program built by a small project of its own that uses the
// project's guest-program rules: configured again with nothing changed, the
// build has nothing to do (the guest programs, and the disc images and
// configurations made from them, are not made again); with its address
// changed, the program is linked anew.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {
namespace {

std::string project(const std::string& source, const std::string& address) {
    return "cmake_minimum_required(VERSION 3.25)\nproject(guest_rebuild NONE)\ninclude(" + source +
           "/cmake/guest.cmake)\norvik_guest_program(tiny SOURCES tiny.s ADDRESS " + address + ")\n";
}

TEST(GuestPrograms, ConfiguringAgainRebuildsNothing) {
    const char* source = std::getenv("ORVIK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    TempDir dir("guest_rebuild");
    const std::string src = dir / "src";
    const std::string build = dir / "build";
    write_file(src + "/CMakeLists.txt", {});
    const std::string asm_text = "  .text\n  .global _start\n_start:\n  rts\n  nop\n";
    write_file(src + "/tiny.s", std::vector<u8>(asm_text.begin(), asm_text.end()));
    const auto configure = [&](const std::string& address) {
        const std::string text = project(source, address);
        write_file(src + "/CMakeLists.txt", std::vector<u8>(text.begin(), text.end()));
        std::string log;
        const int status =
            run_command("cmake -S " + shell_quote(src) + " -B " + shell_quote(build) + " -G Ninja 2>&1", &log);
        EXPECT_EQ(status, 0) << log;
    };
    // What a build would do now, without doing it.
    const auto pending = [&] {
        std::string log;
        EXPECT_EQ(run_command("ninja -C " + shell_quote(build) + " -n 2>&1", &log), 0) << log;
        return log;
    };
    const auto built = [&] {
        std::string log;
        EXPECT_EQ(run_command("ninja -C " + shell_quote(build) + " 2>&1", &log), 0) << log;
    };

    configure("0x8C010000");
    built();
    EXPECT_NE(pending().find("no work to do"), std::string::npos);
    configure("0x8C010000");
    const std::string again = pending();
    EXPECT_NE(again.find("no work to do"), std::string::npos) << again;
    // The linker script follows a change of address.
    configure("0x8C020000");
    const std::string moved = pending();
    EXPECT_NE(moved.find("tiny.elf"), std::string::npos) << moved;
}

}  // namespace
}  // namespace orvik::test

/*
 * Turns ARM assembly text into a program running on the emulated core. Source is written to a
 * scratch folder, assembled and linked by external tools, and the resulting ELF is copied byte by
 * byte into sound RAM. The lower helpers hand errors back as strings, which assemble_at_zero turns
 * into test failures. ArmGuest loads its program before it enables the core, and only then can the
 * test step it or run it in slices.
 */
#include "tests/aica/arm_guest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orvik::aica::testing {

bool run_command(const std::string& cmd, std::string& out, std::string& error) {
    // popen captures stdout alone, so stderr is folded in to get the tools' diagnostics. Output is
    // appended to out, never cleared first.
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot run " + cmd;
        return false;
    }
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    // On Linux this is a wait status, not an exit code: a tool that exits with 1 shows up as 256.
    const int status = pclose(pipe);
    if (status != 0) {
        error = cmd + " failed (status " + std::to_string(status) + "):\n" + out.substr(0, 3000);
        return false;
    }
    return true;
}

std::filesystem::path scratch_dir(const std::string& tag) {
    const char* bin = std::getenv("ORVIK_BINARY_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(bin != nullptr && *bin != 0 ? bin : "/tmp") / "arm7" / (tag + "-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string build_arm(const std::string& source, const std::filesystem::path& dir, u32 text_address,
                      std::string& error) {
    const std::string src = (dir / "prog.s").string(), obj = (dir / "prog.o").string(),
                      elf = (dir / "prog.elf").string(), script = (dir / "prog.ld").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // assembler opens it.
    std::ofstream(src) << source;
    // Code and data on pages of their own: qemu maps them as the file says,
    // and PC-relative values then agree between the two sides.
    std::ofstream(script) << "ENTRY(_start)\nSECTIONS {\n  . = " << text_address
                          << ";\n  .text : { *(.text*) }\n  . = ALIGN(0x1000);\n  .data : { *(.data*) }\n"
                             "  .bss : { *(.bss*) *(COMMON) }\n"
                             "  /DISCARD/ : { *(.ARM.attributes) *(.note*) *(.comment) *(.ARM.exidx*) }\n}\n";
    std::string log;
    if (!run_command(std::string(ORVIK_ARM_AS) + " -march=armv4 -EL " + src + " -o " + obj, log, error) ||
        !run_command(std::string(ORVIK_ARM_LD) + " -EL -z max-page-size=0x1000 --no-warn-rwx-segments -T " + script +
                         " " + obj + " -o " + elf,
                     log, error)) {
        return "";
    }
    return elf;
}

test::GuestElf load_arm_elf(const std::string& path, u8* ram) {
    return test::load_elf(path, test::kElfMachineArm, [ram](u32 address, u8 byte) {
        if (address < kAramBytes) ram[address] = byte;
    });
}

u32 TestBus::word(u32 address) const {
    u32 w;
    // The mask 0x1FFFFC both wraps the address into 2 MiB and aligns it down to a word: 0x200006
    // reads the word at 4.
    std::memcpy(&w, ram.data() + (address & (kAramBytes - 4)), 4);
    return w;
}

void TestBus::set_word(u32 address, u32 value) { std::memcpy(ram.data() + (address & (kAramBytes - 4)), &value, 4); }

namespace {

std::string test_tag() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "arm";
    for (char& ch : tag) {
        if (ch == '/') ch = '_';
    }
    return tag;
}

}  // namespace

test::GuestElf assemble_at_zero(const std::string& source, u8* ram) {
    const std::filesystem::path dir = scratch_dir(test_tag());
    std::string error;
    const std::string path = build_arm("\t.text\n\t.global _start\n_start:\n" + source + "\n", dir, 0, error);
    test::GuestElf elf;
    // A failed build returns before the folder is removed, so its source and linker script stay on
    // disk.
    if (path.empty()) {
        ADD_FAILURE() << error;
        elf.error = error;
        return elf;
    }
    elf = load_arm_elf(path, ram);
    if (!elf.error.empty()) ADD_FAILURE() << elf.error;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return elf;
}

ArmGuest::ArmGuest(const std::string& source) {
    elf = assemble_at_zero(source, bus.ram.data());
    arm.set_enabled(true);
}

u32 ArmGuest::sym(const std::string& name) const {
    auto it = elf.symbols.find(name);
    if (it == elf.symbols.end()) {
        ADD_FAILURE() << "no symbol " << name;
        return 0;
    }
    return it->second;
}

int ArmGuest::step() {
    const s32 before = arm.budget;
    // An instruction that reads r15 sees its own address + 8, so this must be set before the core
    // executes it.
    arm.r[15] = arm.pc + 8;
    arm.instructions += 1;
    arm.step();
    return arm.budget - before;
}

bool ArmGuest::run_to(const std::string& label, int max_slices) {
    const u32 target = sym(label);
    for (int i = 0; i < max_slices; ++i) {
        // pc is compared only between slices, so a label the program merely passes through can be
        // missed. The default limit is 1000 * 512 = 512,000 cycles.
        arm.run(512);
        if (arm.pc == target) return true;
        if (arm.enabled == 0) return false;
    }
    return false;
}

}  // namespace orvik::aica::testing

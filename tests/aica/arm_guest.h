#pragma once
// ARM guest code for the sound CPU's tests: assembled and linked by the
// cross tools at test time, loaded into a bus the test controls (2 MiB of
// sound RAM and a register block that logs every access), and stepped or run
// in slices as the sound chip runs it.

#include <filesystem>
#include <string>
#include <vector>

#include "aica/arm7.h"
#include "aica/arm_bus.h"
#include "base/types.h"
#include "tests/devinterp/guest_elf.h"

namespace orvik::aica::testing {

inline constexpr u32 kAramBytes = 0x200000;

// Runs a shell command; false with the error (and the command's output)
// when it cannot start or ends with a nonzero status.
bool run_command(const std::string& cmd, std::string& out, std::string& error);

// A fresh folder of the test's own under the build tree.
std::filesystem::path scratch_dir(const std::string& tag);

// Assembles source (ARMv4, ARM state) and links it: .text at text_address,
// .data from the next 4 KiB page on. The ELF's path, or "" with the error.
std::string build_arm(const std::string& source, const std::filesystem::path& dir, u32 text_address,
                      std::string& error);

// A file loaded into a sound RAM buffer (addresses below 2 MiB).
test::GuestElf load_arm_elf(const std::string& path, u8* ram);

// Source that follows ".text" at address 0 (so it holds the vectors),
// assembled and loaded into sound RAM; a build error fails the test.
test::GuestElf assemble_at_zero(const std::string& source, u8* ram);

// Sound RAM, and a register block that answers every read with
// `register_value` and logs each access.
class TestBus : public ArmBus {
public:
    struct Access {
        bool write;
        u32 offset;
        u32 value;
        u32 size;
        bool operator==(const Access&) const = default;
    };

    std::vector<u8> ram = std::vector<u8>(kAramBytes);
    std::vector<Access> log;
    u32 register_value = 0xA5C3F00F;

    u8* aram() override { return ram.data(); }
    u32 arm_reg_read(u32 offset, u32 size) override {
        log.push_back({false, offset, 0, size});
        return register_value;
    }
    void arm_reg_write(u32 offset, u32 value, u32 size) override { log.push_back({true, offset, value, size}); }

    u32 word(u32 address) const;
    void set_word(u32 address, u32 value);
};

// One program on its own core: assembled at address 0 (so it holds its
// vectors), loaded, and the core released into its reset state.
struct ArmGuest {
    TestBus bus;
    Arm7 arm{bus};
    test::GuestElf elf;

    // The source follows ".text" at address 0; a build error fails the test.
    explicit ArmGuest(const std::string& source);

    // A symbol's address; a missing symbol fails the test.
    u32 sym(const std::string& name) const;
    u32 word(u32 address) const { return bus.word(address); }

    // One instruction as run() steps it; its cycles.
    int step();
    // 512-cycle slices until pc rests at the label (a "b ." loop), at most
    // max_slices of them; false when it never gets there.
    bool run_to(const std::string& label, int max_slices = 1000);
};

}  // namespace orvik::aica::testing

// Privileged state and exceptions against the reference machine: the same
// bare-metal program (priv.s) runs on qemu-system-sh4 and, interpreted, on
// our machine root; both print their findings on the serial port.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "devinterp/devinterp.h"
#include "system/system.h"

namespace orvik {
namespace {

// The serial port as the program uses it: a transmit register and a status
// register that always reads "transmit FIFO empty".
class Serial : public mem::MmioHandler {
public:
    std::string out;
    u32 read(u32 addr, u32) override { return (addr & 0xFF) == 0x10 ? 0x60 : 0; }
    void write(u32 addr, u32 value, u32) override {
        if ((addr & 0xFF) == 0x0C) out.push_back(static_cast<char>(value & 0xFF));
    }
};

std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Runs the reference until it prints the marker (it never exits by itself).
// Its serial output goes to a file: with stdio it would also take the test's
// standard input.
std::string run_reference(const std::string& image, const std::string& marker) {
    const std::string out_path =
        ::testing::TempDir() + "reference-serial-" + std::to_string(getpid()) + ".txt";
    std::remove(out_path.c_str());
    const std::string serial = "file:" + out_path;
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("qemu-system-sh4", "qemu-system-sh4", "-M", "r2d", "-nic", "none", "-monitor", "none", "-display",
               "none", "-serial", "null", "-serial", serial.c_str(), "-kernel", image.c_str(), nullptr);
        _exit(127);
    }
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(out_path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (out.find(marker) != std::string::npos) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return out;  // it ended without the marker
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::remove(out_path.c_str());
    return out;
}

std::string run_ours(const std::vector<u8>& image) {
    System sys;
    Serial serial;
    sys.memory.map_p4(0xFFE80000, 0xFFE80028, &serial);
    sys.install();
    sys.interpret_handlers = 1;
    std::copy(image.begin(), image.end(), sys.memory.ram_buf + 0x800000);
    // The reference starts the image through its uncached mirror.
    sys.ctx.pc = 0xAC800000;
    devinterp::Options options;
    options.native_lo = System::kBiosHooksLo;
    options.native_hi = System::kBiosHooksHi;
    sys.apply_guest_fp_mode();
    devinterp::run(sys.ctx, sys.memory, 0, options, nullptr);
    fenv::reset_host();
    return serial.out;
}

TEST(Reference, PrivilegedStateAndExceptionsMatchTheReference) {
    const std::vector<u8> image = read_file(ORVIK_PRIV_BIN);
    ASSERT_FALSE(image.empty());
    const std::vector<std::string> ours = lines(run_ours(image));
    const std::vector<std::string> ref = lines(run_reference(ORVIK_PRIV_BIN, "done\n"));
    ASSERT_FALSE(ref.empty()) << "the reference printed nothing";
    ASSERT_EQ(ref.back(), "done");
    ASSERT_EQ(ours.back(), "done");

    // r00-r0f: bank switching, the TRAPA entry (SSR, SPC = the TRAPA's
    // address + 2, SGR, EXPEVT, TRA, SR and R15 in the handler), the RTE whose
    // delay slot writes the bank the restored SR selects, the counts with
    // IMASK 15 and with BL set (none taken). Then the first two interrupts,
    // both pending when BL clears: the higher priority first.
    const size_t common = 16 + 4;
    ASSERT_GE(ref.size(), common + 1);
    ASSERT_GE(ours.size(), common + 1);
    for (size_t i = 0; i < common; ++i) EXPECT_EQ(ours[i], ref[i]) << "line " << i;

    // Deliberate difference: the reference's interrupt controller takes any
    // pending source whenever IMASK is below 15, in source order, and its
    // timer model stops raising after a few deliveries, so the phases that
    // reverse the priorities and put IMASK between them are checked against
    // the processor's rule: the highest priority above IMASK first.
    const std::vector<std::string> rest(ours.begin() + common, ours.end());
    const std::vector<std::string> expected = {
        "i00000420", "40000000", "i00000400", "40000000",  // TMU1 (5) before TMU0 (3)
        "i00000420", "40000040",                            // IMASK 4: only TMU1
        "i00000400", "40000000",                            // IMASK 0: then TMU0
        "done",
    };
    EXPECT_EQ(rest, expected);
}

}  // namespace
}  // namespace orvik

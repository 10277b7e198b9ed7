#pragma once
// A console for the BIOS tests: a System with the BIOS on it, a serial
// capture and a clock probe mapped where the guest programs report, an
// optional disc, and a runner that boots a guest program the way the run
// driver does and interprets it until it returns to the boot ROM.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devinterp/devinterp.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "hle/bios.h"
#include "system/system.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/hle/guest/report.h"
#include "tests/support/fnv1a.h"

namespace orvik::test {

// The serial port's transmit register collects text; its status always
// reads "transmit end, FIFO empty".
class SerialCapture : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFE80000;
    static constexpr u32 kEnd = 0xFFE80100;
    std::string text;
    u32 read(u32 addr, u32) override { return addr == SERIAL_STATUS ? 0x60 : 0; }
    void write(u32 addr, u32 value, u32) override {
        if (addr == SERIAL_TX) text += static_cast<char>(value & 0xFF);
    }
};

// Each word written is kept with the guest's cycle count at that moment.
class ClockProbe : public mem::MmioHandler {
public:
    struct Stamp {
        u32 tag;
        u64 cycles;
    };
    explicit ClockProbe(const System& s) : sys(s) {}
    u32 read(u32, u32) override { return 0; }
    void write(u32, u32 value, u32) override { stamps.push_back({value, sys.ctx.cycles}); }
    const System& sys;
    std::vector<Stamp> stamps;
};

struct Rig {
    static constexpr u32 kBootReturn = 0xAC00043C;  // the boot ROM's PR: a return there ends the program

    System sys;
    hle::Bios bios{sys};
    SerialCapture serial;
    ClockProbe probe{sys};
    std::unique_ptr<gdrom::Disc> disc;
    devinterp::Stats stats;

    Rig() {
        sys.memory.map_p4(SerialCapture::kBase, SerialCapture::kEnd, &serial);
        sys.memory.map_p4(CLOCK_PROBE, CLOCK_PROBE + 4, &probe);
    }

    void open(const std::string& path) {
        std::string error;
        disc = gdrom::open_disc(path, error);
        ASSERT_NE(disc, nullptr) << error;
    }

    // The run driver's order: disc to the BIOS, System installed, boot set-up.
    void boot() {
        bios.disc = disc.get();
        sys.install();
        bios.setup_boot(GUEST_ENTRY);
    }

    void load(const std::string& bin) {
        const std::vector<u8> image = read_file(bin);
        ASSERT_FALSE(image.empty()) << bin;
        ASSERT_LT(image.size(), size_t{REPORT_BASE - GUEST_ENTRY});
        std::memcpy(ram(GUEST_ENTRY), image.data(), image.size());
    }

    u8* ram(u32 address) { return sys.memory.ram_buf + (address & Memory::kRamMask); }
    u32 word(u32 address) {
        u32 v;
        std::memcpy(&v, ram(address), 4);
        return v;
    }
    void set_word(u32 address, u32 value) { std::memcpy(ram(address), &value, 4); }
    void input(u32 index, u32 value) { set_word(INPUT_BASE + 4 * index, value); }

    // Interprets from the boot state until the program returns; 0 when it did.
    int run(u64 budget = 400'000'000) {
        devinterp::Options options;
        options.native_lo = System::kBiosHooksLo;
        options.native_hi = System::kBiosHooksHi;
        options.instruction_budget = budget;
        return devinterp::run(sys.ctx, sys.memory, kBootReturn, options, &stats);
    }

    // Key -> value of the program's records; a key reported twice keeps the last.
    std::map<u32, u32> report() {
        std::map<u32, u32> out;
        const u32 n = std::min(word(REPORT_BASE), REPORT_MAX);
        for (u32 i = 0; i < n; ++i) out[word(REPORT_BASE + 4 + 8 * i)] = word(REPORT_BASE + 8 + 8 * i);
        return out;
    }

    u64 counter(const std::string& name) const {
        const auto it = bios.counters.find(name);
        return it == bios.counters.end() ? 0 : it->second;
    }
};

// The entry of a file on the disc's ISO 9660 tree, or a failed test.
inline gdrom::IsoEntry find_file(gdrom::Disc& disc, const std::string& path) {
    std::vector<gdrom::IsoEntry> entries;
    std::string error;
    EXPECT_TRUE(gdrom::list_iso9660(disc, entries, &error)) << error;
    for (const gdrom::IsoEntry& e : entries) {
        if (e.path == path) return e;
    }
    ADD_FAILURE() << path << " is not on the disc";
    return {};
}

}  // namespace orvik::test

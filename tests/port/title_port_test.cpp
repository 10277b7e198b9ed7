// The shipped title's port description as its program registers it, and its
// start hook's absent-device stub: through the memory map of a console, and
// by runs of the title's program, whose memory dump at the stop reads the
// addresses the title probes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mem/mmio.h"
#include "port/core.h"
#include "port/port.h"
#include "port/settings.h"
#include "system/system.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle {
namespace {

TEST(QuillvanePort, TheDescriptionAndVersion) {
    const PortInfo* info = port();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->id, "quillvane_online");
    EXPECT_STREQ(info->title, "Quillvane Online");
    EXPECT_EQ(info->players, 4u);
    EXPECT_EQ(info->aspect_hook, nullptr);
    EXPECT_TRUE(info->widescreen_render);
    EXPECT_FLOAT_EQ(info->max_aspect, 32.0f / 9.0f);
    EXPECT_FALSE(info->hud.enabled);
    EXPECT_EQ(info->hud.min_count, 2u);
    EXPECT_EQ(info->hud.depth_limit, 1000.0f);
    EXPECT_EQ(info->hud.max_width, 600.0f);
    EXPECT_EQ(info->hud.flags, 0u);
    EXPECT_FLOAT_EQ(info->hud.max_area, 0.6f);
    EXPECT_EQ(info->vblank_hook, nullptr);
    EXPECT_NE(info->start_hook, nullptr);
    EXPECT_EQ(port_version(), "0.1.0");
    EXPECT_EQ(version_line(), "brisandle 0.1.0  \xC2\xB7  Quillvane Online 0.1.0");
    // Without an aspect hook the picture never widens.
    settings()->read("aspect = 21:9\n");
    EXPECT_FALSE(expanded_aspect());
}

TEST(QuillvanePort, TheStartHookHidesTheModemAndTheAdapterRegisters) {
    orvik::System system;
    orvik::mem::DcMemory& memory = system.memory;
    port()->start_hook(system, *settings());
    const std::pair<orvik::u32, bool> probes[] = {
        {0x00600000, true},  {0x00600400, true},  {0x006007FC, true},  {0x00600800, false}, {0x005FFFFC, false},
        {0x01000400, true},  {0x01000404, false}, {0x010003FC, false}, {0x01000800, true},  {0x01000804, false},
        {0x01001400, true},  {0x01001404, false}, {0xA1001400, true},  {0x81000800, true},
    };
    for (const auto& [address, absent] : probes) {
        EXPECT_EQ(memory.read32(address), absent ? 0xFFFFFFFFu : 0u) << std::hex << address;
    }
    // Every access size reads all ones there; a write changes nothing.
    EXPECT_EQ(memory.read8(0x00600400), 0xFFu);
    EXPECT_EQ(memory.read16(0x00600402), 0xFFFFu);
    memory.write32(0x01001400, 0x12345678);
    memory.write8(0x00600400, 0);
    EXPECT_EQ(memory.read32(0x01001400), 0xFFFFFFFFu);
    EXPECT_EQ(memory.read8(0x00600400), 0xFFu);
}

// A device mapped before the hook (the broadband adapter of online play)
// keeps answering its own registers.
TEST(QuillvanePort, AnAdapterMappedFirstKeepsItsRegisters) {
    struct Adapter : orvik::mem::MmioHandler {
        orvik::u32 read(orvik::u32 address, orvik::u32) override { return address; }
        void write(orvik::u32, orvik::u32, orvik::u32) override {}
    } adapter;
    orvik::System system;
    system.memory.map_mmio(0x01000000, 0x01880000, &adapter);
    port()->start_hook(system, *settings());
    EXPECT_EQ(system.memory.read32(0x01001400), 0x01001400u);
    EXPECT_EQ(system.memory.read32(0x01000800), 0x01000800u);
    EXPECT_EQ(system.memory.read32(0x00600000), 0xFFFFFFFFu);
}

// The words a run's --dump printed at the stop, by address.
std::map<orvik::u32, orvik::u32> dumped(const std::string& out) {
    std::map<orvik::u32, orvik::u32> words;
    for (const std::string& line : orvik::test::lines_of(out)) {
        // "AAAAAAAA:" and up to four " WWWWWWWW".
        if (line.size() < 18 || line.size() > 45 || (line.size() - 9) % 9 != 0 || line[8] != ':') continue;
        const std::string head = line.substr(0, 8);
        char* end = nullptr;
        const orvik::u32 address = static_cast<orvik::u32>(std::strtoul(head.c_str(), &end, 16));
        if (*end != '\0') continue;
        for (size_t at = 9, i = 0; at < line.size(); at += 9, ++i) {
            if (line[at] != ' ') break;
            words[address + static_cast<orvik::u32>(4 * i)] =
                static_cast<orvik::u32>(std::strtoul(line.substr(at + 1, 8).c_str(), nullptr, 16));
        }
    }
    return words;
}

TEST(QuillvanePort, ARunOfTheProgramFindsNoSuchHardware) {
    orvik::test::TempDir dir("QuillvanePortRun");
    const auto run = [&](const char* program, const char* config, const char* range) {
        const orvik::test::ProgramRun r = orvik::test::run_program(
            dir, program,
            {"--config", config, "--disc", ORVIK_DEMO_DIR "/demo.gdi", "--max-frames", "1", "--dump", range});
        EXPECT_EQ(r.status, 0) << r.err;
        return dumped(r.out);
    };
    const char* quillvane = ORVIK_QUILLVANE_DIR "/quillvane_online.toml";
    auto words = run(ORVIK_QUILLVANE_PROGRAM, quillvane, "0x01000400:0x1010");
    ASSERT_EQ(words.size(), 0x1010u / 4);
    for (const auto& [address, value] : words) {
        const bool absent = address == 0x01000400 || address == 0x01000800 || address == 0x01001400;
        EXPECT_EQ(value, absent ? 0xFFFFFFFFu : 0u) << std::hex << address;
    }
    words = run(ORVIK_QUILLVANE_PROGRAM, quillvane, "0x00600000:0x810");
    ASSERT_EQ(words.size(), 0x810u / 4);
    for (const auto& [address, value] : words) {
        EXPECT_EQ(value, address < 0x00600800 ? 0xFFFFFFFFu : 0u) << std::hex << address;
    }
    // The demo's program has no stub: nothing answers there.
    words = run(ORVIK_DEMO_PROGRAM, ORVIK_DEMO_DIR "/demo.toml", "0x01001400:4");
    ASSERT_EQ(words.count(0x01001400), 1u);
    EXPECT_EQ(words[0x01001400], 0u);
}

}  // namespace
}  // namespace brisandle

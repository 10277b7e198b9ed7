// The demo title booted from each of its disc images and interpreted
// throughout, as the run driver's --interpret runs it; its entries that end
// in an unmapped access and a fault; and its title configuration.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "host/sha1.h"
#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "translator/config.h"

namespace orvik::test {
namespace {

// Checks the demo from three sides: what a run prints and counts, what the title configurations
// say against the built binary and the disc images, and whether the assembly's constants equal the
// C header's. The run tests build a Console, boot it from an image, at a chosen entry or the
// default one, and then call run_interpreted, either through until_quiet or directly until it
// throws. Each test has its own Console, so no machine state passes between them. The test
// parameter here is an image's file name.
class DemoImages : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoImages, BootsAndPrintsItsResultsInterpreted) {
    Console c;
    c.boot(demo_file(GetParam()));
    // Fatal on failure, since the counts below describe a finished run and would only add noise to
    // one that never went quiet.
    ASSERT_TRUE(c.until_quiet([&] { c.run_interpreted(); })) << c.serial.text;
    // The expected text depends on the flash contents, so it is built from this console's own
    // flash and not held as a constant.
    EXPECT_EQ(c.serial.text, expected_serial(c.sys.memory.flash));

    // What the run went through to get there.
    EXPECT_EQ(c.sys.memory.faults.total, 0u) << c.sys.memory.faults.format();
    EXPECT_GT(c.sys.task_switches, 1u);
    // These are bounds, not exact counts: with the fewest switches allowed above, 2, at least 3
    // interrupts must have been taken.
    EXPECT_GT(c.sys.interrupts, c.sys.task_switches);
    EXPECT_GE(c.word(STATE_VBLANKS), 3u);
    EXPECT_GT(c.word(STATE_TICKS), 0u);
    // The volume, the root folder, the two files, the scene's textures and
    // the sound's driver and samples.
    const u64 scene_sectors = (scene_file().bytes.size() + 2047) / 2048;
    // The scene is rounded up to whole 2048-byte sectors, so 2048 bytes count as 1 and 2049 as 2.
    // The sum is exact: one more or one fewer sector read during the run fails here.
    EXPECT_EQ(c.bios.gd_sectors, 1u + 1u + 1u + 10u + scene_sectors + sound_sectors());
    for (const char* call : {"sysinfo", "font", "flashrom", "sysmisc", "gdrom"}) {
        EXPECT_GT(c.bios.counters[call], 0u) << call;
    }
    // The scene's last list, as the tile accelerator counted it.
    const struct {
        // Rows are indexed by list number and the fields follow the order of this declaration. Row
        // 0 expects 13 polygons and 12 * 4 + 3 = 51 vertices.
        u32 polygons, sprites, modifier_volumes, vertices;
    } kLists[5] = {{13, 0, 0, 12 * 4 + 3}, {0, 0, 2, 12}, {3, 0, 0, 12}, {0, 0, 0, 0}, {0, 1, 0, 1}};
    for (u32 l = 0; l < 5; ++l) {
        SCOPED_TRACE(l);
        const pvr::Ta::ListCounts& got = c.core.ta.lists[l];
        EXPECT_EQ(got.polygons, kLists[l].polygons);
        EXPECT_EQ(got.sprites, kLists[l].sprites);
        EXPECT_EQ(got.modifier_volumes, kLists[l].modifier_volumes);
        EXPECT_EQ(got.vertices, kLists[l].vertices);
        // List 3 receives nothing, as its row of zeros says, so no end is counted for it; the
        // other four must be ended exactly once.
        EXPECT_EQ(got.ends, l == 3 ? 0u : 1u);
    }
    EXPECT_EQ(c.core.ta.stray, 0u);
    // The check's one render, then one a frame.
    EXPECT_EQ(c.core.renders_done, 1u + SCENE_FRAMES);
    EXPECT_EQ(c.core.list_inits, 1u + SCENE_FRAMES);
    // The 5 stands outside the product and does not grow with the frames; a change to what a scene
    // frame submits has to be matched in kSceneUnits.
    EXPECT_EQ(c.core.ta.chunks, 5u + SCENE_FRAMES * kSceneUnits);
    // A run with --stop-on-ta would have stopped at the check's list.
    EXPECT_EQ(c.first_data_calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Images, DemoImages, ::testing::Values("demo.gdi", "demo.cue", "demo.chd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Drops the five characters of "demo.", so "demo.gdi" becomes "gdi".
                             // A dot is not allowed in a test name, and an image name shorter than
                             // five characters would make substr throw.
                             return std::string(info.param).substr(5);
                         });

TEST(DemoEntries, TheUnmappedEntryReadsAnAddressNothingAnswers) {
    Console c;
    // This entry is expected not to go quiet, as the false result below says, so a small budget
    // keeps the run short.
    c.frame_budget = 3;
    c.boot(demo_file("demo.gdi"), DEMO_ENTRY_UNMAPPED);
    EXPECT_FALSE(c.until_quiet([&] { c.run_interpreted(); }));
    EXPECT_EQ(c.serial.text, "demo: reading an address nothing answers\ndemo: it reads 00000000\n");
    const std::vector<mem::FaultRecord> faults = c.sys.memory.faults.records();
    // Fatal, because the checks below index the first record.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].addr, 0xB8000000u);
    EXPECT_EQ(faults[0].size, 4u);
    EXPECT_FALSE(faults[0].write);
}

TEST(DemoEntries, TheUnmappedAccessCanStopTheRun) {
    // Not derived from std::exception, so a handler for that type on the way out would not take
    // it, and the catch below cannot mistake another error for this stop.
    struct Unmapped {
        u32 address;
    };
    Console c;
    c.boot(demo_file("demo.gdi"), DEMO_ENTRY_UNMAPPED);
    // The throw leaves through the access itself and unwinds run_interpreted. The hook has to be
    // in place before the run starts.
    c.sys.memory.on_unmapped = [](u32 address, u32, bool) { throw Unmapped{address}; };
    c.sys.memory.refresh_fast_path();
    try {
        c.run_interpreted();
        ADD_FAILURE() << "the run went past the unmapped access";
    } catch (const Unmapped& u) {
        EXPECT_EQ(u.address, 0xB8000000u);
    }
    // The text breaks off before the value: the read never returned one to print, where the test
    // above gets 00000000.
    EXPECT_EQ(c.serial.text, "demo: reading an address nothing answers\ndemo: it reads ");
}

TEST(DemoEntries, TheFaultEntryReachesAWordThatIsNoInstruction) {
    Console c;
    c.boot(demo_file("demo.gdi"), DEMO_ENTRY_FAULT);
    try {
        c.run_interpreted();
        ADD_FAILURE() << "the run went past the fault";
    } catch (const std::runtime_error& e) {
        // Compares the whole message, so it pins the word and its address; moving the routine or
        // rewording the error both fail here.
        EXPECT_STREQ(e.what(), "unimplemented instruction 0xfffd at 0x8c010080");
    }
    EXPECT_EQ(c.serial.text, "demo: reaching a word that is no instruction\n");
}

// ---- the title configuration ----

translator::GameConfig load(const std::string& path) {
    translator::GameConfig config;
    std::string error;
    // An ASSERT needs a function returning void, so this one cannot stop the caller: after a
    // failed load the test goes on with whatever the loader left in config.
    EXPECT_TRUE(translator::load_game_config(path, config, error)) << error;
    return config;
}

TEST(DemoConfig, NamesTheBootFileOnTheDiscByItsHash) {
    const translator::GameConfig config = load(demo_file("demo.toml"));
    EXPECT_EQ(config.id, "demo");
    EXPECT_EQ(config.load_address, DEMO_LOAD);
    EXPECT_EQ(config.link_address, DEMO_LOAD);
    EXPECT_EQ(config.entry, DEMO_ENTRY_MAIN);
    // Must come before the dereference below, which is undefined on an empty optional.
    ASSERT_TRUE(config.disc_image.has_value());
    EXPECT_EQ(*config.disc_image, std::filesystem::path(demo_file("demo.gdi")));
    // No extracted boot file beside it, so a run reads the disc's and checks it.
    EXPECT_FALSE(std::filesystem::exists(config.binary_path)) << config.binary_path;

    const std::vector<u8> built = read_whole(std::string(ORVIK_DEMO_BIN));
    ASSERT_FALSE(built.empty());
    // One hash ties everything together: the configuration must match the built binary here, and
    // each image's boot file must match the configuration below, so all three images carry the
    // same bytes as the build.
    EXPECT_EQ(config.sha1_1st_read, sha1_hex(built.data(), built.size()));
    for (const char* image : {"demo.gdi", "demo.cue", "demo.chd"}) {
        std::string error;
        const std::unique_ptr<gdrom::Disc> disc = gdrom::open_disc(demo_file(image), error);
        ASSERT_NE(disc, nullptr) << error;
        std::vector<u8> boot;
        ASSERT_TRUE(gdrom::read_root_file(*disc, "", boot, nullptr, &error)) << image << ": " << error;
        EXPECT_EQ(sha1_hex(boot.data(), boot.size()), config.sha1_1st_read) << image;
    }
}

TEST(DemoConfig, TheRelocationIsTheCopiedRoutine) {
    const translator::GameConfig config = load(demo_file("demo.toml"));
    ASSERT_EQ(config.relocations.size(), 1u);
    const translator::Relocation& r = config.relocations[0];
    EXPECT_EQ(r.source, demo_elf().symbol("reloc_start"));
    // The size follows from the two symbols around the routine, so a change in its length needs
    // the configuration updated too.
    EXPECT_EQ(r.size, demo_elf().symbol("reloc_end") - demo_elf().symbol("reloc_start"));
    EXPECT_EQ(r.dest, DEMO_RELOC_DEST);
    // The only entry is the first address of the copy.
    EXPECT_EQ(r.entries, std::vector<u32>{DEMO_RELOC_DEST});
}

TEST(DemoConfig, EachEntryHasAConfigurationOfItsOwn) {
    const struct {
        const char* file;
        u32 entry;
    } kCases[] = {
        {"demo.toml", DEMO_ENTRY_MAIN},
        {"demo_scene.toml", DEMO_ENTRY_SCENE},
        {"demo_return.toml", DEMO_ENTRY_RETURN},
        {"demo_unmapped.toml", DEMO_ENTRY_UNMAPPED},
        {"demo_fault.toml", DEMO_ENTRY_FAULT},
    };
    // The test above ties this hash to the built binary, so comparing the others with it ties them
    // as well.
    const std::string hash = load(demo_file("demo.toml")).sha1_1st_read;
    for (const auto& k : kCases) {
        const translator::GameConfig config = load(demo_file(k.file));
        EXPECT_EQ(config.entry, k.entry) << k.file;
        EXPECT_EQ(config.sha1_1st_read, hash) << k.file;
    }
}

TEST(DemoLayout, TheAssemblyAndTheCUseTheSameAddresses) {
    // layout.inc restates what the assembly needs of layout.h.
    const std::map<std::string, u32> kFromHeader = {
        {"STATE", STATE},
        {"STATE_TICKS", STATE_TICKS},
        {"STATE_VBLANKS", STATE_VBLANKS},
        {"STATE_CUR", STATE_CUR},
        {"STATE_IRQ_TABLE", STATE_IRQ_TABLE},
        {"STATE_TCBS", STATE_TCBS},
        {"STATE_JB", STATE_JB},
        {"STATE_PHASES", STATE_PHASES},
        {"STATE_SCENE", STATE_SCENE},
        {"STATE_PAD", STATE_PAD},
        {"TCB_BYTES", TCB_BYTES},
        {"SCENE_FRAMES", SCENE_FRAMES},
        {"SC_FRONT", SC_FRONT},
        {"SC_PENDING", SC_PENDING},
        {"SC_SWAPS", SC_SWAPS},
        {"SC_RENDERS", SC_RENDERS},
        {"SC_ENDED", SC_ENDED},
        {"SC_LIST", SC_LIST},
        {"SC_LIST_UNITS", SC_LIST_UNITS},
        {"SC_SPRITES", SC_SPRITES},
        {"SC_STEPS", SC_STEPS},
        {"SC_END_UNIT", SC_END_UNIT},
        {"SC_FB0", SC_FB0},
        {"SPRITE_UNITS", SPRITE_UNITS},
        {"PAD_BUSY", PAD_BUSY},
        {"PAD_NOW", PAD_NOW},
        {"PAD_NOW_STICK", PAD_NOW_STICK},
        {"PAD_WAS", PAD_WAS},
        {"PAD_WAS_STICK", PAD_WAS_STICK},
        {"PAD_X", PAD_X},
        {"PAD_Y", PAD_Y},
        {"PAD_POLLS", PAD_POLLS},
        {"PAD_CHANGES", PAD_CHANGES},
        {"PAD_LATE", PAD_LATE},
        {"PAD_EXTRA", PAD_EXTRA},
        {"MARKER_HALF", MARKER_HALF},
        {"MARKER_STEP", MARKER_STEP},
        {"BUF_MAPLE_LIST", BUF_MAPLE_LIST},
        {"BUF_MAPLE_RECV", BUF_MAPLE_RECV},
        {"PARAM_BASE_ADDRESS", PARAM_BASE_ADDRESS},
        {"TA_ISP_LIMIT_ADDRESS", TA_ISP_LIMIT_ADDRESS},
        {"TA_OL_BASE_ADDRESS", TA_OL_BASE_ADDRESS},
        {"TA_NEXT_OPB_ADDRESS", TA_NEXT_OPB_ADDRESS},
        {"REGION_BASE_ADDRESS", REGION_BASE_ADDRESS},
        {"BUF_NET", BUF_NET},
        {"NET_RX_AT", NET_RX_AT},
        {"NET_RX_TAKEN", NET_RX_TAKEN},
        {"NET_RTL", NET_RTL},
        {"NET_SRAM", NET_SRAM},
        {"NET_RING", NET_RING},
        {"NET_RING_BYTES", NET_RING_BYTES},
        {"NET_RX_MAX", NET_RX_MAX},
        {"AICA_SH4", AICA_SH4},
        {"AICA_MCIPD", AICA_MCIPD},
        {"INT_SOFTWARE", INT_SOFTWARE},
        {"SND_SH4", SND_SH4},
        {"SND_CMD", SND_CMD},
        {"SND_REPORTS", SND_REPORTS},
        {"CMD_WRITTEN", CMD_WRITTEN},
        {"CMD_READ", CMD_READ},
    };
    std::ifstream in(std::string(ORVIK_DEMO_SOURCE) + "/guest/layout.inc");
    ASSERT_TRUE(in) << "layout.inc";
    // Takes only a plain name and value with nothing after them. A line with a trailing comment
    // does not match, and its constant then counts as absent.
    const std::regex equ(R"(^\s*\.equ\s+(\w+),\s*(\w+)\s*$)");
    std::map<std::string, u32> seen;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Base 0 reads the prefix: 0x10 is 16, 010 is 8. A value that is another symbol's name
        // matches the pattern but makes stoul throw, which fails the test. If a name is set twice,
        // the last one stands.
        if (std::regex_match(line, m, equ)) seen[m[1]] = static_cast<u32>(std::stoul(m[2], nullptr, 0));
    }
    // Whole maps are compared, so a constant added to or dropped from layout.inc fails as surely
    // as a differing value; the table above has to change with it.
    EXPECT_EQ(seen, kFromHeader);
    // The entries sit where layout.h says.
    EXPECT_EQ(demo_elf().symbol("_start"), DEMO_ENTRY_MAIN);
    EXPECT_EQ(demo_elf().symbol("start_return"), DEMO_ENTRY_RETURN);
    EXPECT_EQ(demo_elf().symbol("start_unmapped"), DEMO_ENTRY_UNMAPPED);
    EXPECT_EQ(demo_elf().symbol("start_fault"), DEMO_ENTRY_FAULT);
    EXPECT_EQ(demo_elf().symbol("start_scene"), DEMO_ENTRY_SCENE);
    // The SH-4 enters its interrupt handler at VBR + 0x600, so the routine must be linked at
    // exactly that address.
    EXPECT_EQ(demo_elf().symbol("irq_entry"), DEMO_VBR + 0x600);
    // The C code begins where the fixed-address routines end.
    EXPECT_EQ(demo_elf().symbol("pad_poll") & ~0xFFFu, DEMO_C_START - 0x1000);
    EXPECT_EQ(demo_elf().symbol("net_poll") & ~0xFFFu, DEMO_C_START - 0x1000);
    EXPECT_GE(demo_elf().symbol("demo_main"), DEMO_C_START);
}

}  // namespace
}  // namespace orvik::test

// The shipped title's stand-in for its translated code: its configuration,
// and its one row at the entry, which runs a disc's boot file in the
// interpreter. The demo's disc serves as the player's disc.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "translator/config.h"

namespace orvik::gen {
void fn_0c010000(sh4::Ctx& ctx, Memory& memory);
}  // namespace orvik::gen

namespace orvik::test {
namespace {

translator::GameConfig quillvane_config() {
    translator::GameConfig config;
    std::string error;
    EXPECT_TRUE(translator::load_game_config(std::string(ORVIK_QUILLVANE_DIR) + "/quillvane_online.toml", config,
                                             error))
        << error;
    return config;
}

TEST(QuillvaneConfig, HoldsWhatIsKnownOfTheTitle) {
    const translator::GameConfig config = quillvane_config();
    EXPECT_EQ(config.id, "quillvane_online");
    EXPECT_EQ(config.title, "Quillvane Online");
    EXPECT_EQ(config.load_address, 0x8C010000u);
    EXPECT_EQ(config.link_address, 0x8C010000u);
    EXPECT_EQ(config.entry, 0x8C010000u);
    // Made with the translation, so not known here: any boot file is taken.
    EXPECT_TRUE(config.sha1_1st_read.empty());
    EXPECT_TRUE(config.relocations.empty());
    EXPECT_FALSE(std::filesystem::exists(config.binary_path)) << config.binary_path;
}

TEST(QuillvaneStandIn, TheEntryRowIsFoundWithoutAMemoryAndContainsNothing) {
    const u32 entry = quillvane_config().entry;
    EXPECT_EQ(sh4::find_function(entry, nullptr), gen::fn_0c010000);
    // No extent: code the run resumes inside the program is not sent back to it.
    EXPECT_EQ(sh4::find_containing(entry, nullptr), nullptr);
    EXPECT_EQ(sh4::find_containing(entry + 0x100, nullptr), nullptr);
}

TEST(QuillvaneStandIn, BootsThePlayersDiscInterpreted) {
    const u32 entry = quillvane_config().entry;
    Console c;
    c.boot(demo_file("demo.gdi"), entry);
    ASSERT_TRUE(c.until_quiet([&] { sh4::run_guest(c.sys.ctx, c.sys.memory, entry); })) << c.serial.text;
    EXPECT_EQ(c.serial.text, expected_serial(c.sys.memory.flash));
    EXPECT_EQ(c.sys.memory.faults.total, 0u);
    ASSERT_FALSE(c.sys.untranslated_log.empty());
    EXPECT_EQ(c.sys.untranslated_log.front(), (std::pair<u32, u32>{0x8C010000, 0x8C010000}));
}

TEST(QuillvaneStandIn, ARunEndsWhenTheProgramReturns) {
    const u32 entry = quillvane_config().entry;
    Console c;
    c.boot(demo_file("demo.gdi"), entry);
    const u16 kReturn[] = {0x000b, 0x0009};  // rts; nop at the entry
    std::memcpy(c.ram(entry), kReturn, sizeof kReturn);
    sh4::run_guest(c.sys.ctx, c.sys.memory, entry);
    EXPECT_EQ(c.sys.ctx.pr, 0xAC00043Cu);
    EXPECT_EQ(c.sys.ctx.cycles, 2u);
}

TEST(QuillvaneStandIn, WithoutTheMachineRootThereIsNoInterpreterToHandTo) {
    ASSERT_EQ(sh4::hooks(), nullptr);
    Console c;  // not booted: not installed as the hooks
    c.sys.ctx.pc = 0x8C010000;
    try {
        gen::fn_0c010000(c.sys.ctx, c.sys.memory);
        ADD_FAILURE() << "ran without hooks";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "untranslated call target 0x8c010000 from pc 0x8c010000");
    }
}

}  // namespace
}  // namespace orvik::test

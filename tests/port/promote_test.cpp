// tools/hud_promote, run as the port's maintainer runs it: the player's
// rules move behind the port's own, each once, and read back in that order;
// a faulty file changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/hud.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle::hud {
namespace {

using orvik::test::read_text;
using orvik::test::run_program;
using orvik::test::TempDir;

constexpr const char* kHeader =
    "# brisandle HUD overrides (docs/HUD.md): rect in the console's 640x480 coordinates\n"
    "# before correction, anchor left|center|right|stretch|auto, tcw = texture words of\n"
    "# the element's pieces (none: any). Later lines win. Edited with F1 in game.\n";

void write_text(const std::string& path, const std::string& text) {
    orvik::test::write_file(path, std::vector<orvik::u8>(text.begin(), text.end()));
}

TEST(HudPromote, MovesThePlayersRulesBehindThePorts) {
    TempDir dir("HudPromote");
    const std::string port = dir / "game/hud_overrides.ini";
    // The player's file where the program keeps it for the identifier "title".
    const std::string player = dir / "home/.local/share/brisandle/title/hud_overrides.ini";
    const std::string port_text = "# the port's own notes\nrect=0,0,10,10 anchor=left\n";
    write_text(port, port_text);
    write_text(player, std::string(kHeader) +
                           "rect=0,0,10,10 anchor=left\n"            // the port has it
                           "rect=1,2,3,4 anchor=right tcw=020\n"     // octal, as the program reads it
                           "rect=5,5,9,9 anchor=stretch full=1\n"
                           "rect=1,2,3,4 anchor=right tcw=0x10\n");  // the same rule again
    auto r = run_program(dir, ORVIK_HUD_PROMOTE, {"--port", port, "title"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hud_promote: 2 rule(s) moved into " + port + ", 2 already there\n");
    EXPECT_EQ(read_text(port), port_text + "rect=1,2,3,4 anchor=right tcw=020\nrect=5,5,9,9 anchor=stretch full=1\n");
    EXPECT_EQ(read_text(player), kHeader);
    Overrides o;
    std::string error;
    ASSERT_TRUE(o.load(port, &error)) << error;
    ASSERT_EQ(o.items.size(), 3u);
    EXPECT_EQ(o.items[1].tcws, std::vector<u32>{16});
    EXPECT_EQ(o.items[2].anchor, Anchor::stretch);
    EXPECT_TRUE(o.items[2].full);

    // Nothing left to move; a port without a file gets one, with the header;
    // --keep leaves the player's file.
    r = run_program(dir, ORVIK_HUD_PROMOTE, {"--port", port, "title"});
    EXPECT_EQ(r.out, "hud_promote: 0 rule(s) moved into " + port + ", 0 already there\n");
    write_text(player, std::string(kHeader) + "rect=1,1,2,2 anchor=center\n");
    const std::string fresh = dir / "other/hud_overrides.ini";
    r = run_program(dir, ORVIK_HUD_PROMOTE, {"--player", player, "--port", fresh, "--keep", "title"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(fresh), std::string(kHeader) + "rect=1,1,2,2 anchor=center\n");
    EXPECT_EQ(read_text(player), std::string(kHeader) + "rect=1,1,2,2 anchor=center\n");
}

TEST(HudPromote, AFaultyFileChangesNothing) {
    TempDir dir("HudPromoteFault");
    const std::string port = dir / "hud_overrides.ini";
    const std::string player = dir / "player.ini";
    write_text(port, "rect=0,0,10,10 anchor=left\n");
    write_text(player, "rect=1,2,3,4 anchor=right\nrect=1,2,3 anchor=right\n");
    auto r = run_program(dir, ORVIK_HUD_PROMOTE, {"--player", player, "--port", port, "title"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hud_promote: " + player +
                         ":2: expected rect=x0,y0,x1,y1 anchor=... [tcw=...] [full=1]; nothing changed\n");
    EXPECT_EQ(read_text(port), "rect=0,0,10,10 anchor=left\n");
    EXPECT_EQ(read_text(player), "rect=1,2,3,4 anchor=right\nrect=1,2,3 anchor=right\n");
    r = run_program(dir, ORVIK_HUD_PROMOTE, {"--player", dir / "none.ini", "--port", port, "title"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hud_promote: no player's file at " + dir / "none.ini" + "\n");
}

}  // namespace
}  // namespace brisandle::hud

// HUD editing through the overlay context, as the HUD editor calls it: each
// edit on outlines of real snapshots, the rules it leaves (seen in the next
// frame's outlines and in the saved file), the status and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/core.h"
#include "port/hud.h"
#include "render/frame.h"
#include "system/system.h"
#include "tests/port/core_fixture.h"
#include "tests/port/frames.h"
#include "tests/port/ports.h"

namespace brisandle::test {
namespace {

using hud::Anchor;
using hud::Box;
using hud::Edit;
using hud::Snapshot;

std::string stdout_of(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

class HudEditing : public PortCore {
protected:
    HudEditing() {
        write_text(path("game/wide.toml"), "");
        write_text(path("game/hud_overrides.ini"), "rect=290,290,350,330 anchor=right\n");
        write_text(data("wide") + "/hud_overrides.ini",
                   "rect=480,100,520,140 anchor=center\nrect=0,390,640,420 anchor=left\n");
        stdout_of([&] {
            adjust({"--no-launcher", "--config", path("game/wide.toml")});
            core().on_start(system_);
        });
        context_.set_editor_visible(true);
    }

    // The title's frame: an automatic element at the left (A), a piece the
    // port's rule claims (B), one the player's claims (C), a loose piece
    // (D), a row of glyphs chained across the screen (R) and another the
    // player's second rule claims (S).
    static orvik::render::Frame title_frame() {
        orvik::render::Frame f;
        add_quad(f, {20, 10, 30, 26, 1});
        add_quad(f, {38, 10, 48, 26, 1});
        add_quad(f, {300, 300, 340, 320, 9});
        add_quad(f, {490, 110, 510, 130, 9});
        add_quad(f, {200, 350, 220, 370, 7, kSprite | kTextured, 0x42});
        for (int i = 0; i < 35; ++i) add_quad(f, {10.0f + 18 * i, 440, 20.0f + 18 * i, 456, 2});
        for (int i = 0; i < 35; ++i) add_quad(f, {10.0f + 18 * i, 396, 20.0f + 18 * i, 412, 3});
        return f;
    }

    Snapshot snap() {
        orvik::render::Frame f = title_frame();
        core().on_frame(f);
        Snapshot s;
        EXPECT_TRUE(context_.take_snapshot(s));
        return s;
    }

    static const Box& box_at(const Snapshot& s, f32 src_x0, f32 src_y0) {
        for (const Box& b : s.pieces) {
            if (b.src_x0 == src_x0 && b.src_y0 == src_y0) return b;
        }
        ADD_FAILURE() << "no outline from " << src_x0 << "," << src_y0;
        static const Box none;
        return none;
    }

    std::string saved() {
        stdout_of([&] { context_.save_overrides(); });
        return orvik::test::read_text(data("wide") + "/hud_overrides.ini");
    }

    static constexpr const char* kHeader =
        "# brisandle HUD overrides (docs/HUD.md): rect in the console's 640x480 coordinates\n"
        "# before correction, anchor left|center|right|stretch|auto, tcw = texture words of\n"
        "# the element's pieces (none: any). Later lines win. Edited with F1 in game.\n";
    static constexpr const char* kPlayerRules =
        "rect=480,100,520,140 anchor=center\n"
        "rect=0,390,640,420 anchor=left\n";

    const RegisterPort registered_{kWidening};
    orvik::System system_;
    const frontend::OverlayContext context_ = overlay_context();
};

TEST_F(HudEditing, TheOutlinesCarryTheirRules) {
    const Snapshot s = snap();
    EXPECT_EQ(s.port_count, 1u);
    EXPECT_EQ(s.user_count, 2u);
    const Box& a = box_at(s, 20, 10);
    EXPECT_EQ(std::tie(a.anchor, a.in_hud, a.override_index), std::make_tuple(Anchor::left, true, -1));
    const Box& b = box_at(s, 300, 300);
    EXPECT_EQ(std::tie(b.anchor, b.override_index), std::make_tuple(Anchor::right, 0));
    const Box& c = box_at(s, 490, 110);
    EXPECT_EQ(std::tie(c.anchor, c.override_index), std::make_tuple(Anchor::center, 1));
    const Box& d = box_at(s, 200, 350);
    EXPECT_EQ(std::tie(d.anchor, d.in_hud, d.override_index), std::make_tuple(Anchor::stretch, false, -1));
    const Box& r = box_at(s, 10, 440);
    EXPECT_EQ(std::tie(r.src_x1, r.override_index), std::make_tuple(632.0f, -1));
    const Box& row = box_at(s, 10, 396);
    EXPECT_EQ(std::tie(row.src_x1, row.override_index, row.anchor), std::make_tuple(632.0f, 2, Anchor::left));
    EXPECT_EQ(s.generation, a.generation);
}

TEST_F(HudEditing, CyclingTheAnchorMakesAPlayerRule) {
    const Snapshot before = snap();
    context_.edit_box(box_at(before, 20, 10), Edit::cycle_anchor);  // left to center
    Snapshot s = snap();
    EXPECT_EQ(s.status, "element set to center");
    EXPECT_TRUE(s.unsaved);
    EXPECT_EQ(s.user_count, 3u);
    const Box& a = box_at(s, 20, 10);
    EXPECT_EQ(std::tie(a.anchor, a.override_index), std::make_tuple(Anchor::center, 3));
    // Its rectangle: the outline widened to whole numbers, then by 2.
    EXPECT_EQ(saved(), std::string(kHeader) + kPlayerRules + "rect=18,8,50,28 anchor=center tcw=0x00000000\n");
    EXPECT_FALSE(snap().unsaved);

    // The same rule from here on: center, right, stretch, left.
    for (const Anchor next : {Anchor::right, Anchor::stretch, Anchor::left}) {
        s = snap();
        const Box& now = box_at(s, 20, 10);
        EXPECT_EQ(now.override_index, 3);
        context_.edit_box(now, Edit::cycle_anchor);
        s = snap();
        EXPECT_EQ(s.status, std::string("element set to ") + hud::name(next));
        EXPECT_EQ(s.user_count, 3u);
        EXPECT_EQ(box_at(s, 20, 10).anchor, next);
    }
}

// An outline from a snapshot taken before the rules changed names rules by
// their old indices: editing it changes nothing.
TEST_F(HudEditing, AnOutlineFromBeforeTheRulesChangedIsRefused) {
    const Snapshot old = snap();
    context_.edit_box(box_at(old, 490, 110), Edit::reset);  // removes player rule 0
    EXPECT_EQ(snap().user_count, 1u);
    // Index 2 named the player's second rule; it is the first now.
    context_.edit_box(box_at(old, 10, 396), Edit::reset);
    context_.set_anchor(box_at(old, 10, 396), "right");
    const Snapshot s = snap();
    EXPECT_EQ(s.user_count, 1u);
    EXPECT_EQ(s.status, "the rules changed since this outline was shown: pick it again");
    EXPECT_EQ(box_at(s, 10, 396).anchor, Anchor::left);
    EXPECT_EQ(saved(), std::string(kHeader) + "rect=0,390,640,420 anchor=left\n");
}

TEST_F(HudEditing, ResetMasksRemovesOrSaysThereIsNothing) {
    // An automatic element: nothing to reset, nothing marked unsaved.
    context_.edit_box(box_at(snap(), 200, 350), Edit::reset);
    Snapshot s = snap();
    EXPECT_EQ(s.status, "nothing to reset: this element is automatic");
    EXPECT_FALSE(s.unsaved);
    EXPECT_EQ(s.user_count, 2u);

    // A port rule: masked by a player rule with the automatic anchor.
    context_.edit_box(box_at(s, 300, 300), Edit::reset);
    s = snap();
    EXPECT_EQ(s.status, "port override masked: automatic anchor");
    EXPECT_TRUE(s.unsaved);
    EXPECT_EQ(s.user_count, 3u);
    const Box& b = box_at(s, 300, 300);
    EXPECT_EQ(std::tie(b.override_index, b.anchor), std::make_tuple(3, Anchor::center));  // by position

    // A player rule: removed, the later ones move up.
    context_.edit_box(box_at(s, 490, 110), Edit::reset);
    s = snap();
    EXPECT_EQ(s.status, "override removed");
    EXPECT_EQ(s.user_count, 2u);
    EXPECT_EQ(box_at(s, 490, 110).override_index, -1);
    EXPECT_EQ(box_at(s, 10, 396).override_index, 1);
    EXPECT_EQ(saved(), std::string(kHeader) +
                           "rect=0,390,640,420 anchor=left\n"
                           "rect=298,298,342,322 anchor=auto tcw=0x00000000\n");
}

TEST_F(HudEditing, APieceIsAddedToTheHud) {
    context_.edit_box(box_at(snap(), 200, 350), Edit::add_to_hud);
    const Snapshot s = snap();
    EXPECT_EQ(s.status, "piece added to the HUD (automatic anchor)");
    const Box& d = box_at(s, 200, 350);
    EXPECT_TRUE(d.in_hud);
    EXPECT_EQ(std::tie(d.override_index, d.anchor), std::make_tuple(3, Anchor::left));  // by position
    EXPECT_EQ(saved(), std::string(kHeader) + kPlayerRules + "rect=198,348,222,372 anchor=auto tcw=0x00000042\n");
}

// An outline wider than the port's max_width is several elements chained
// together: no new rule for it, but one the player's rule made is his.
TEST_F(HudEditing, TooWideOutlinesGetNoNewRule) {
    const Snapshot s = snap();
    const Box& wide = box_at(s, 10, 440);
    EXPECT_EQ(stdout_of([&] { context_.edit_box(wide, Edit::cycle_anchor); }),
              "hud editor: refused an override over 10,440-632,456 (too large)\n");
    Snapshot after = snap();
    EXPECT_EQ(after.status,
              "this outline spans most of the screen: it is several elements the grouping chained together. Right "
              "click resets an override that made it; edit the pieces once they show separately.");
    EXPECT_FALSE(after.unsaved);
    EXPECT_EQ(after.user_count, 2u);
    stdout_of([&] { context_.edit_box(box_at(after, 10, 440), Edit::add_to_hud); });
    EXPECT_EQ(stdout_of([&] { context_.set_anchor(box_at(after, 10, 440), "right"); }),
              "hud editor: refused an override over 10,440-632,456 (too large)\n");
    after = snap();
    EXPECT_EQ(after.status, "this outline spans the screen: it is several elements chained together");
    EXPECT_EQ(after.user_count, 2u);

    // The row the player's rule made: accepted, that rule edited.
    context_.edit_box(box_at(after, 10, 396), Edit::cycle_anchor);
    after = snap();
    EXPECT_EQ(after.status, "element set to center");
    EXPECT_EQ(after.user_count, 2u);
    EXPECT_EQ(box_at(after, 10, 396).anchor, Anchor::center);
}

TEST_F(HudEditing, SetAnchorByName) {
    Snapshot s = snap();
    context_.set_anchor(box_at(s, 20, 10), "none");
    context_.set_anchor(box_at(s, 20, 10), "bogus");
    EXPECT_EQ(snap().user_count, 2u);
    EXPECT_FALSE(snap().unsaved);

    context_.set_anchor(box_at(s, 20, 10), "auto");
    EXPECT_EQ(snap().status, "already automatic");

    // A loose piece joins the HUD.
    EXPECT_EQ(stdout_of([&] { context_.set_anchor(box_at(s, 200, 350), "left"); }),
              "hud editor: set left at 200,350-220,370\n");
    s = snap();
    EXPECT_EQ(s.status, "piece added: left");
    EXPECT_TRUE(s.unsaved);
    EXPECT_EQ(box_at(s, 200, 350).anchor, Anchor::left);

    // An element in the HUD gets a new anchor; "auto" on one with a rule resets it.
    stdout_of([&] { context_.set_anchor(box_at(s, 300, 300), "stretch"); });
    s = snap();
    EXPECT_EQ(s.status, "element set to stretch");
    EXPECT_EQ(s.user_count, 4u);
    context_.set_anchor(box_at(s, 490, 110), "auto");
    s = snap();
    EXPECT_EQ(s.status, "override removed");
    EXPECT_EQ(s.user_count, 3u);
    EXPECT_EQ(saved(), std::string(kHeader) +
                           "rect=0,390,640,420 anchor=left\n"
                           "rect=198,348,222,372 anchor=left tcw=0x00000042\n"
                           "rect=298,298,342,322 anchor=stretch tcw=0x00000000\n");
}

TEST_F(HudEditing, SavingSaysWhereOrWhyNot) {
    context_.edit_box(box_at(snap(), 200, 350), Edit::add_to_hud);
    const std::string file = data("wide") + "/hud_overrides.ini";
    EXPECT_EQ(stdout_of([&] { context_.save_overrides(); }), "brisandle: HUD overrides saved to " + file + "\n");
    Snapshot s = snap();
    EXPECT_EQ(s.status, "saved 3 override(s); tools/hud_promote moves them into the port");
    EXPECT_FALSE(s.unsaved);

    context_.edit_box(box_at(s, 20, 10), Edit::add_to_hud);
    fs::remove(file);
    fs::create_directory(file);  // in the way
    ::testing::internal::CaptureStderr();
    context_.save_overrides();
    const std::string err = ::testing::internal::GetCapturedStderr();
    s = snap();
    EXPECT_EQ(s.status.rfind("save failed: " + file, 0), 0u) << s.status;
    EXPECT_EQ(err, "brisandle: " + s.status.substr(13) + "\n");
    EXPECT_TRUE(s.unsaved);
    EXPECT_TRUE(fs::is_empty(file));
}

}  // namespace
}  // namespace brisandle::test

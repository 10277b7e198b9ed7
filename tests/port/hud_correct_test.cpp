// The HUD correction on frames built by hand: which primitives are HUD,
// how they group into elements, where each element is pinned and how far
// its vertices move, what rules change, and the outlines it records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "port/hud.h"
#include "tests/port/frames.h"

namespace brisandle::hud {
namespace {

using test::add_quad;
using test::Quad;
using test::xs_of;
using orvik::render::Frame;

constexpr f32 kWide = 16.0f / 9.0f;
constexpr f32 kT = 0.75f;  // (4/3) / (16/9)

// The title values of the rule, enabled.
PortInfo::HudRule title_rule() { return {true, 2, 1000, 600, 0, 0.6f}; }

f32 squeezed(f32 x, f32 pivot) { return pivot + (x - pivot) * kT; }

Override rule_over(f32 x0, f32 y0, f32 x1, f32 y1, Anchor anchor, bool full = false, std::vector<u32> tcws = {}) {
    Override o;
    o.x0 = x0;
    o.y0 = y0;
    o.x1 = x1;
    o.y1 = y1;
    o.anchor = anchor;
    o.full = full;
    o.tcws = std::move(tcws);
    return o;
}

struct Run {
    Frame frame;
    Snapshot snapshot;
    Stats stats;
};

// Each element is a pair of sprites side by side (so the depth has two),
// 8 apart and 16 high; returns the polygon indices.
std::vector<size_t> add_pair(Frame& f, f32 x, f32 y, f32 z = 1) {
    return {add_quad(f, {x, y, x + 10, y + 16, z}), add_quad(f, {x + 18, y, x + 28, y + 16, z})};
}

TEST(HudCorrect, ElementsArePinnedToTheirEdgeOrTheCentre) {
    Frame f;
    const auto left = add_pair(f, 20, 10);      // centre 34: the left edge
    const auto middle = add_pair(f, 300, 10);   // centre 314: the centre
    const auto right = add_pair(f, 590, 10);    // centre 604: the right edge
    const auto low = add_pair(f, 200, 400);     // centre 214: just past the left third
    const Frame before = f;
    Stats stats;
    correct(f, title_rule(), kWide, true, true, {}, nullptr, stats);
    EXPECT_EQ(stats.count, 8u);
    const std::tuple<const std::vector<size_t>*, f32> cases[] = {{&left, 0.0f}, {&middle, 320.0f}, {&right, 640.0f},
                                                                  {&low, 320.0f}};
    for (const auto& [element, pivot] : cases) {
        for (size_t i : *element) {
            const auto was = xs_of(before, before.lists[0][i]);
            const auto now = xs_of(f, f.lists[0][i]);
            for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(now[k], squeezed(was[k], pivot)) << "pivot " << pivot;
            // y and z untouched.
            for (u32 k = 0; k < 4; ++k) {
                EXPECT_EQ(f.vertices[f.lists[0][i].first + k].y, before.vertices[before.lists[0][i].first + k].y);
            }
        }
    }
    // An element centred at x = 100 is pinned left: its vertex at 100 moves to 100 t.
    Frame g;
    add_quad(g, {80, 0, 100, 10});
    add_quad(g, {100, 0, 120, 10});
    correct(g, title_rule(), kWide, true, true, {}, nullptr, stats);
    EXPECT_FLOAT_EQ(g.vertices[1].x, 100 * kT);
}

// Two glyphs of one line merge when the gap is at most 1.5 times their
// height; the merged element is pinned by its own centre.
TEST(HudCorrect, GlyphsOfOneLineGroupIntoOneElement) {
    struct Case {
        f32 second_x;  // the first glyph is 190..200, 16 high
        f32 pivot_of_second;
    };
    // 10 apart: one element centred at 205, left. 30 apart: the second glyph
    // alone is centred at 235, centre.
    for (const Case c : {Case{210, 0}, Case{230, 320}}) {
        Frame f;
        add_quad(f, {190, 100, 200, 116});
        add_quad(f, {c.second_x, 100, c.second_x + 10, 116});
        Stats stats;
        correct(f, title_rule(), kWide, true, true, {}, nullptr, stats);
        EXPECT_FLOAT_EQ(f.vertices[4].x, squeezed(c.second_x, c.pivot_of_second)) << c.second_x;
        EXPECT_FLOAT_EQ(f.vertices[0].x, squeezed(190, 0)) << c.second_x;
    }
    // Pieces of one line need not overlap vertically: two a pixel high,
    // three apart in height, across the row y = 32.
    {
        Frame f;
        add_quad(f, {200, 30, 205, 31});  // centre 202.5
        add_quad(f, {206, 33, 222, 34});  // alone, centre 214: the centre
        Stats stats;
        correct(f, title_rule(), kWide, true, true, {}, nullptr, stats);
        EXPECT_FLOAT_EQ(f.vertices[4].x, squeezed(206, 0));
    }
    // Touching pieces of different heights join when they overlap vertically
    // (gap at most 3), not when they are further apart than the rows allow.
    for (const auto& [x, joined] : {std::pair{203.0f, true}, std::pair{204.0f, false}}) {
        Frame f;
        add_quad(f, {150, 100, 200, 110});  // centre 175
        add_quad(f, {x, 95, x + 40, 140});  // alone: centre past the left third
        Stats stats;
        correct(f, title_rule(), kWide, true, true, {}, nullptr, stats);
        const f32 pivot = joined ? 0 : 320;
        EXPECT_FLOAT_EQ(f.vertices[4].x, squeezed(x, pivot)) << x;
    }
}

TEST(HudCorrect, WithoutEdgesEverythingSqueezesTowardsTheCentre) {
    Frame f;
    add_pair(f, 20, 10);
    add_pair(f, 590, 10);
    const Frame before = f;
    const Overrides rules = {{rule_over(0, 0, 640, 480, Anchor::right)}};
    Stats stats;
    correct(f, title_rule(), kWide, false, true, rules, nullptr, stats);
    EXPECT_EQ(stats.count, 4u);
    for (size_t i = 0; i < f.vertices.size(); ++i) {
        EXPECT_FLOAT_EQ(f.vertices[i].x, squeezed(before.vertices[i].x, 320));
    }
}

// Which primitives are HUD at all: depth counts, scenery, width, type.
TEST(HudCorrect, RecognisesHudByDepthSizeAndType) {
    struct Case {
        const char* name;
        std::vector<Quad> quads;
        u32 flags;
        std::vector<bool> moved;
    };
    const Case cases[] = {
        {"a lone sprite nearer than the depth limit", {{300, 10, 310, 20, 5}}, 0, {false}},
        {"a lone sprite at the depth limit", {{300, 10, 310, 20, 1000}}, 0, {true}},
        {"two sprites sharing a near depth", {{300, 10, 310, 20, 5}, {500, 10, 510, 20, 5}}, 0, {true, true}},
        {"two at different depths", {{300, 10, 310, 20, 5}, {500, 10, 510, 20, 6}}, 0, {false, false}},
        {"a depth covering most of the screen is scenery",
         {{0, 0, 400, 300, 1000}, {240, 180, 640, 480, 1000}, {10, 10, 20, 20, 1000}},
         0,
         {false, false, false}},
        {"wider than max_width", {{10, 10, 630, 20, 1000}}, 0, {false}},
        {"a polygon is no sprite", {{300, 10, 310, 20, 1000, test::kPolygon}}, 0, {false}},
        {"a polygon counts with flags bit 0", {{300, 10, 310, 20, 1000, test::kPolygon}}, 1, {true}},
        {"another parameter type", {{300, 10, 310, 20, 1000, 3u << 29}}, 1, {false}},
    };
    for (const Case& c : cases) {
        Frame f;
        for (const Quad& q : c.quads) add_quad(f, q);
        const Frame before = f;
        PortInfo::HudRule rule = title_rule();
        rule.flags = c.flags;
        Stats stats;
        correct(f, rule, kWide, true, true, {}, nullptr, stats);
        for (size_t i = 0; i < c.moved.size(); ++i) {
            const bool moved = f.vertices[4 * i].x != before.vertices[4 * i].x;
            EXPECT_EQ(moved, c.moved[i]) << c.name << ", quad " << i;
        }
        EXPECT_EQ(stats.count, static_cast<u64>(std::count(c.moved.begin(), c.moved.end(), true))) << c.name;
    }
}

TEST(HudCorrect, RulesClaimPiecesAndFixTheirAnchor) {
    Frame f;
    add_quad(f, {20, 10, 40, 20, 7});                             // alone at its depth: no HUD by itself
    add_quad(f, {10, 200, 630, 220, 1000});                       // too wide for a plain rule
    add_quad(f, {300, 300, 340, 320, 5, test::kSprite | test::kTextured, 0xAB});  // the right word
    add_quad(f, {400, 300, 440, 320, 8, test::kSprite | test::kTextured, 0xCD});  // another word, alone
    const Frame before = f;
    Overrides rules = {{
        rule_over(0, 0, 100, 100, Anchor::right),                          // claims the lone sprite
        rule_over(0, 190, 640, 230, Anchor::left),                          // not full: the wide one stays
        rule_over(250, 290, 500, 330, Anchor::left, false, {0xAB}),          // only word 0xAB
    }};
    Stats stats;
    correct(f, title_rule(), kWide, true, true, rules, nullptr, stats);
    EXPECT_FLOAT_EQ(f.vertices[0].x, squeezed(20, 640));
    EXPECT_EQ(f.vertices[4].x, 10);
    EXPECT_FLOAT_EQ(f.vertices[8].x, squeezed(300, 0));
    EXPECT_EQ(f.vertices[12].x, 400);
    EXPECT_EQ(stats.count, 2u);

    // A full rule may claim the wide one.
    rules.items[1].full = true;
    f = before;
    correct(f, title_rule(), kWide, true, true, rules, nullptr, stats);
    EXPECT_FLOAT_EQ(f.vertices[4].x, squeezed(10, 0));
}

TEST(HudCorrect, AStretchRuleLeavesItsPiecesAndGivesOneOutline) {
    Frame f;
    add_quad(f, {100, 100, 120, 120, 1000, test::kSprite | test::kTextured, 0x11});
    add_quad(f, {150, 90, 170, 110, 1000, test::kSprite | test::kTextured, 0x22});
    add_quad(f, {160, 100, 180, 130, 1000, test::kSprite | test::kTextured, 0x11});
    const Frame before = f;
    Overrides rules = {{rule_over(0, 0, 320, 240, Anchor::stretch)}};
    rules.generation = 9;
    Snapshot snap;
    Stats stats;
    correct(f, title_rule(), kWide, true, true, rules, &snap, stats);
    EXPECT_EQ(stats.count, 0u);
    for (size_t i = 0; i < f.vertices.size(); ++i) EXPECT_EQ(f.vertices[i].x, before.vertices[i].x);
    ASSERT_EQ(snap.pieces.size(), 1u);
    const Box& b = snap.pieces[0];
    EXPECT_EQ(std::tie(b.x0, b.y0, b.x1, b.y1), std::make_tuple(100.0f, 90.0f, 180.0f, 130.0f));
    EXPECT_EQ(std::tie(b.src_x0, b.src_y0, b.src_x1, b.src_y1), std::make_tuple(100.0f, 90.0f, 180.0f, 130.0f));
    EXPECT_EQ(b.anchor, Anchor::stretch);
    EXPECT_TRUE(b.in_hud);
    EXPECT_EQ(b.override_index, 0);
    EXPECT_EQ(b.tcws, (std::vector<u32>{0x11, 0x22}));
    EXPECT_EQ(b.generation, 9u);
    EXPECT_TRUE(snap.hud.empty());
}

// Analysis for the editor on a 4:3 picture: nothing moves, nothing is
// counted, the outlines are all there.
TEST(HudCorrect, AnalysisOnlyFillsTheSnapshot) {
    Frame f;
    add_pair(f, 20, 10);                                        // a left element
    add_quad(f, {300, 300, 310, 320, 5, test::kSprite | test::kTextured, 0x77});  // a loose piece
    add_quad(f, {300, 400, 301, 420, 6});                       // too thin to show
    const Frame before = f;
    Snapshot snap;
    Stats stats;
    correct(f, title_rule(), 4.0f / 3.0f, true, false, {}, &snap, stats);
    EXPECT_EQ(stats.count, 0u);
    for (size_t i = 0; i < f.vertices.size(); ++i) EXPECT_EQ(f.vertices[i].x, before.vertices[i].x);
    ASSERT_EQ(snap.pieces.size(), 2u);
    // The loose piece, met first, as drawn and outside the HUD.
    const Box& loose = snap.pieces[0];
    EXPECT_FALSE(loose.in_hud);
    EXPECT_EQ(loose.anchor, Anchor::stretch);
    EXPECT_EQ(loose.override_index, -1);
    EXPECT_EQ(std::tie(loose.x0, loose.x1, loose.y0, loose.y1), std::make_tuple(300.0f, 310.0f, 300.0f, 320.0f));
    EXPECT_EQ(loose.tcws, std::vector<u32>{0x77});
    // The element's outline: both pieces, unmoved at 4:3.
    const Box& element = snap.pieces[1];
    EXPECT_TRUE(element.in_hud);
    EXPECT_EQ(element.anchor, Anchor::left);
    EXPECT_EQ(std::tie(element.x0, element.x1, element.src_x0, element.src_x1),
              std::make_tuple(20.0f, 48.0f, 20.0f, 48.0f));
    EXPECT_EQ(element.tcws, std::vector<u32>{0});
    ASSERT_EQ(snap.hud.size(), 2u);
    EXPECT_EQ(std::tie(snap.hud[1].src_x0, snap.hud[1].src_x1), std::make_tuple(38.0f, 48.0f));
    EXPECT_EQ(snap.aspect, 4.0f / 3.0f);
}

TEST(HudCorrect, OutlinesOfAWidenedPictureShowWhereThingsAreDrawn) {
    Frame f;
    add_quad(f, {590, 10, 600, 26, 1000, test::kSprite | test::kTextured, 0x5});
    add_quad(f, {606, 10, 620, 26, 1000, test::kSprite | test::kTextured, 0x6});
    Overrides rules;
    rules.generation = 4;
    Snapshot snap;
    Stats stats;
    correct(f, title_rule(), kWide, true, true, rules, &snap, stats);
    ASSERT_EQ(snap.pieces.size(), 1u);
    const Box& b = snap.pieces[0];
    EXPECT_EQ(b.anchor, Anchor::right);
    EXPECT_FLOAT_EQ(b.x0, squeezed(590, 640));
    EXPECT_FLOAT_EQ(b.x1, squeezed(620, 640));
    EXPECT_EQ(std::tie(b.src_x0, b.src_x1, b.y0, b.y1), std::make_tuple(590.0f, 620.0f, 10.0f, 26.0f));
    EXPECT_EQ(b.tcws, (std::vector<u32>{0x5, 0x6}));
    EXPECT_EQ(b.generation, 4u);
    ASSERT_EQ(snap.hud.size(), 2u);
    EXPECT_FLOAT_EQ(snap.hud[0].x0, squeezed(590, 640));
    EXPECT_EQ(snap.hud[0].tcws, std::vector<u32>{0x5});
    EXPECT_EQ(snap.hud[1].tcws, std::vector<u32>{0x6});
    EXPECT_EQ(snap.aspect, kWide);
    EXPECT_TRUE(snap.edges);
    EXPECT_EQ(snap.generation, 4u);
}

// Display-list data is the guest's: vertex ranges past the list, or ones
// whose end wraps, and coordinates that are not finite are left alone.
TEST(HudCorrect, BadGuestGeometryIsLeftAlone) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    Frame f;
    add_pair(f, 20, 10);
    add_quad(f, {30, 40, 40, 50});
    f.vertices[8].x = nan;
    add_quad(f, {30, 40, 40, 50});
    f.vertices[12].z = nan;
    f.vertices[13].z = nan;
    f.vertices[14].z = nan;
    f.vertices[15].z = nan;
    add_quad(f, {-3e38f, 40, 3e38f, 50});  // finite corners, an infinite width
    add_quad(f, {30, 40, 40, 50});
    f.vertices[20].y = inf;
    orvik::render::Polygon wrap = f.lists[0][0];
    wrap.first = 0xFFFFFFFE;
    wrap.count = 4;
    f.lists[0].push_back(wrap);
    orvik::render::Polygon past = f.lists[0][0];
    past.first = static_cast<u32>(f.vertices.size()) - 2;
    f.lists[0].push_back(past);
    orvik::render::Polygon empty = f.lists[0][0];
    empty.count = 0;
    f.lists[0].push_back(empty);
    const Frame before = f;
    Snapshot snap;
    Stats stats;
    correct(f, title_rule(), kWide, true, true, {}, &snap, stats);
    EXPECT_EQ(stats.count, 2u);  // the pair only
    for (size_t i = 8; i < f.vertices.size(); ++i) {
        const bool same = (std::isnan(f.vertices[i].x) && std::isnan(before.vertices[i].x)) ||
                          f.vertices[i].x == before.vertices[i].x;
        EXPECT_TRUE(same) << i;
    }
    for (const Box& b : snap.pieces) EXPECT_TRUE(std::isfinite(b.x0) && std::isfinite(b.x1)) << b.x0;
}

// The groups of the sweep are those of trying every pair, on many random
// pieces, several rules among them: small pieces over the screen, tall ones,
// and ones far above and below it, whose rows lie beyond the bands.
TEST(HudCorrect, GroupsAreThoseOfEveryPair) {
    std::mt19937 rng(44);
    for (int round = 0; round < 30; ++round) {
        Frame f;
        const int kind = round % 3;
        std::uniform_real_distribution<f32> x(0, 620), y(0, 460), w(1, 20), h(1, kind == 1 ? 300 : 24);
        std::uniform_real_distribution<f32> far(-1060, -980), past(2030, 2110);
        const int pieces = 150;
        for (int i = 0; i < pieces; ++i) {
            const f32 x0 = std::round(x(rng));
            const f32 y0 = kind == 2 ? std::round((rng() & 1) != 0 ? far(rng) : past(rng)) : std::round(y(rng));
            // Tall and far pieces are the rules' (the depth alone would call
            // so much scenery).
            const u32 word = kind == 0 ? static_cast<u32>(rng() % 3) : 1 + static_cast<u32>(rng() % 2);
            add_quad(f, {x0, y0, x0 + std::round(w(rng)), y0 + std::round(h(rng)), 1000,
                         test::kSprite | test::kTextured, word});
        }
        // Rules by texture word: words 1 and 2 each their own rule.
        const Overrides rules = {{rule_over(-1e4f, -1e4f, 1e4f, 1e4f, Anchor::auto_, false, {1}),
                                  rule_over(-1e4f, -1e4f, 1e4f, 1e4f, Anchor::auto_, false, {2})}};
        Snapshot snap;
        Stats stats;
        correct(f, title_rule(), kWide, true, false, rules, &snap, stats);

        // The reference: every pair, in order.
        struct B {
            f32 x0, x1, y0, y1;
            int rule;
        };
        std::vector<B> boxes;
        for (const auto& p : f.lists[0]) {
            const auto* v = &f.vertices[p.first];
            boxes.push_back({v[0].x, v[1].x, v[0].y, v[2].y, p.tcw == 0 ? -1 : static_cast<int>(p.tcw) - 1});
        }
        std::vector<int> parent(boxes.size());
        std::iota(parent.begin(), parent.end(), 0);
        const auto find = [&](int i) {
            while (parent[i] != i) i = parent[i];
            return i;
        };
        for (size_t j = 0; j < boxes.size(); ++j) {
            for (size_t k = j + 1; k < boxes.size(); ++k) {
                const B& a = boxes[j];
                const B& b = boxes[k];
                if (a.rule != b.rule) continue;
                const f32 gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
                const bool touch = gap <= 3 && a.y0 <= b.y1 && b.y0 <= a.y1;
                const bool row = gap <= 1.5f * std::max(a.y1 - a.y0, b.y1 - b.y0) && std::fabs(a.y0 - b.y0) <= 4 &&
                                 std::fabs(a.y1 - b.y1) <= 4;
                if (touch || row) parent[find(static_cast<int>(k))] = find(static_cast<int>(j));
            }
        }
        std::vector<std::tuple<f32, f32, f32, f32>> want;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (find(static_cast<int>(i)) != static_cast<int>(i)) continue;
            B u = boxes[i];
            for (size_t k = 0; k < boxes.size(); ++k) {
                if (find(static_cast<int>(k)) != static_cast<int>(i)) continue;
                u.x0 = std::min(u.x0, boxes[k].x0);
                u.x1 = std::max(u.x1, boxes[k].x1);
                u.y0 = std::min(u.y0, boxes[k].y0);
                u.y1 = std::max(u.y1, boxes[k].y1);
            }
            want.emplace_back(u.x0, u.x1, u.y0, u.y1);
        }
        std::vector<std::tuple<f32, f32, f32, f32>> got;
        for (const Box& b : snap.pieces) {
            if (b.in_hud) got.emplace_back(b.src_x0, b.src_x1, b.src_y0, b.src_y1);
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "round " << round;
        EXPECT_EQ(snap.hud.size(), boxes.size());
    }
}

}  // namespace
}  // namespace brisandle::hud

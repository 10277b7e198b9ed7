// The display-list parser: every vertex layout, sprites with their fitted
// fourth corner, modifier-volume triangles, strips, lists, the depth range
// and the counters of what it dropped. Streams come from the shared builder.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/display_list.h"
#include "tests/support/ta_stream.h"

namespace orvik::render {
namespace {

using test::TaStream;
using P = TaStream::Polygon;

// Feeds hand-built parameter streams to DisplayList and compares the resulting Frame with values
// worked out beforehand. Many tests go through parse(), which sends the whole stream in one call
// and returns a copy of the frame; it never calls close_list(), so the stream itself must end its
// last strip. Tests of close_list(), reset() and volume numbering keep their own DisplayList,
// because they look at state that outlives one feed. The last two tests exercise Frame and
// polygon_tiles() without the parser.
Frame parse(const TaStream& s) {
    DisplayList dl;
    dl.feed_stream(s.words.data(), s.words.size());
    return dl.frame;
}

// The inputs every layout case sends, and the colours they must become.
const TaStream::Vertex kIn{
    .x = 10, .y = 20, .z = 0.5f, .u = 0.25f, .v = 0.75f, .base = 0x80FF4020, .offset = 0x10203040,
    .base_f = {0.5f, 1.0f, 0.25f, 0.0f}, .offset_f = {1.0f, 0.0f, 0.5f, 0.125f},
    .intensity = 0.5f, .offset_intensity = 0.5f,
};
constexpr u32 kPacked = 0x80FF4020;
constexpr u32 kPackedOffset = 0x10203040;
// Channels are scaled by 255 and rounded to nearest: 0.25 gives 63.75, hence 64 or 0x40.
constexpr u32 kFloat = 0x80FF4000;        // 0.5, 1, 0.25, 0 -> 128, 255, 64, 0
constexpr u32 kFloatOffset = 0xFF008020;  // 1, 0, 0.5, 0.125 -> 255, 0, 128, 32
const TaStream::Argb kFace{1.0f, 1.0f, 0.5f, 0.25f};         // 0xFFFF8040
const TaStream::Argb kFaceOffset{1.0f, 0.25f, 0.5f, 1.0f};   // 0xFF4080FF
// Intensity scales red, green and blue but leaves alpha alone: FF, 80, 40 become 80, 40, 20 under
// an alpha that stays FF.
constexpr u32 kLit = 0xFF804020;        // the face colour at intensity 0.5
constexpr u32 kLitOffset = 0xFF204080;  // the face offset colour at 0.5

// One header to send and what the first vertex must then hold. `textured` also decides whether the
// texture coordinates come through or read as zero.
struct LayoutCase {
    const char* name;
    P header;
    u32 base;
    u32 offset;
    bool textured;
};

TEST(DisplayList, EveryVertexLayout) {
    // Gives each header word its own pattern, so a word stored in the wrong field shows up. The
    // second-volume words are set even for one-volume headers, where the parser must not report
    // them.
    const auto with = [](P h) {
        h.isp = 0x11111111;
        h.tsp = 0x22222222;
        h.tcw = 0x33333333;
        h.tsp1 = 0x44444444;
        h.tcw1 = 0x55555555;
        h.face = kFace;
        h.face_offset = kFaceOffset;
        return h;
    };
    // The offset bit alone does not settle the offset colour. The two-volume intensity rows and
    // the untextured two-volume packed row set it and still expect 0, while the textured
    // two-volume packed row keeps it.
    const LayoutCase cases[] = {
        {"untextured packed", with({}), kPacked, 0, false},
        {"untextured packed, offset bit", with({.offset = true}), kPacked, kPackedOffset, false},
        {"untextured float", with({.colour = TaStream::Float}), kFloat, 0, false},
        {"untextured intensity", with({.colour = TaStream::Intensity1}), kLit, 0, false},
        {"untextured intensity 2", with({.colour = TaStream::Intensity2}), kLit, 0, false},
        {"untextured two volumes packed", with({.offset = true, .two_volumes = true}), kPacked, 0, false},
        {"untextured two volumes intensity", with({.colour = TaStream::Intensity1, .offset = true, .two_volumes = true}),
         kLit, 0, false},
        {"textured packed", with({.textured = true, .offset = true}), kPacked, kPackedOffset, true},
        {"textured packed, no offset", with({.textured = true}), kPacked, 0, true},
        {"textured intensity", with({.colour = TaStream::Intensity1, .textured = true}), kLit, 0, true},
        {"textured intensity, offset (64-byte header)",
         with({.colour = TaStream::Intensity1, .textured = true, .offset = true}), kLit, kLitOffset, true},
        {"textured intensity 2, offset", with({.colour = TaStream::Intensity2, .textured = true, .offset = true}), kLit,
         kLitOffset, true},
        {"textured float (64-byte vertex)", with({.colour = TaStream::Float, .textured = true, .offset = true}), kFloat,
         kFloatOffset, true},
        {"textured float, no offset", with({.colour = TaStream::Float, .textured = true}), kFloat, 0, true},
        {"textured two volumes packed", with({.textured = true, .offset = true, .two_volumes = true}), kPacked,
         kPackedOffset, true},
        {"textured two volumes intensity",
         with({.colour = TaStream::Intensity1, .textured = true, .offset = true, .two_volumes = true}), kLit, 0, true},
        {"textured two volumes float", with({.colour = TaStream::Float, .textured = true, .two_volumes = true}), kFloat,
         0, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TaStream s;
        // The extra header has the offset bit, so it supplies both the face and the face offset
        // colour. No vertices follow it, so it adds no polygon and the indices checked below still
        // start at 0.
        if (c.header.colour == TaStream::Intensity2) {
            // Mode 2 uses the face colours of the last mode-1 header.
            s.polygon(with({.colour = TaStream::Intensity1, .textured = true, .offset = true}));
        }
        s.polygon(c.header);
        // Each of the later vertices differs from the first in one coordinate, which makes a
        // swapped or repeated vertex visible.
        TaStream::Vertex v2 = kIn, v3 = kIn;
        v2.x = 30;
        v3.y = 40;
        s.strip({kIn, v2, v3}).end_of_list();
        const Frame f = parse(s);

        // A unit taken for the wrong size shows up as a reserved parameter:
        // the builder's filler words have parameter type 3.
        EXPECT_EQ(f.skipped_params, 0u);
        EXPECT_EQ(f.orphan_vertices, 0u);
        ASSERT_EQ(f.vertices.size(), 3u);
        ASSERT_EQ(f.lists[0].size(), 1u);
        EXPECT_EQ(f.strips, 1u);
        const Vertex& v = f.vertices[0];
        EXPECT_EQ(v.x, 10.0f);
        EXPECT_EQ(v.y, 20.0f);
        EXPECT_EQ(v.z, 0.5f);
        EXPECT_EQ(f.vertices[1].x, 30.0f);
        EXPECT_EQ(f.vertices[2].y, 40.0f);
        // The stream's vertex carries 0.25 and 0.75 in every case; an untextured header must make
        // the parser report zero for both.
        EXPECT_EQ(v.u, c.textured ? 0.25f : 0.0f);
        EXPECT_EQ(v.v, c.textured ? 0.75f : 0.0f);
        EXPECT_EQ(v.base, c.base) << std::hex << v.base;
        EXPECT_EQ(v.offset, c.offset) << std::hex << v.offset;

        const Polygon& p = f.lists[0][0];
        EXPECT_EQ(p.first, 0u);
        EXPECT_EQ(p.count, 3u);
        EXPECT_EQ(p.pcw, c.header.pcw());
        EXPECT_EQ(p.isp, 0x11111111u);
        EXPECT_EQ(p.tsp, 0x22222222u);
        EXPECT_EQ(p.tcw, 0x33333333u);
        // All ones marks a polygon without a second volume, even though the header passed to the
        // builder had values for these words.
        EXPECT_EQ(p.tsp1, c.header.two_volumes ? 0x44444444u : 0xFFFFFFFFu);
        EXPECT_EQ(p.tcw1, c.header.two_volumes ? 0x55555555u : 0xFFFFFFFFu);
    }
}

// The lower halves are cut off, not rounded: 0x3E99999A becomes 0x3E990000, about 0.2988, where
// rounding would have given 0x3E9A0000.
TEST(DisplayList, SixteenBitUvKeepsTheUpperHalves) {
    TaStream s;
    s.polygon({.textured = true, .uv16 = true});
    TaStream::Vertex v = kIn;
    v.u = 0.3f;   // 0x3E99999A
    v.v = -1.7f;  // 0xBFD9999A
    s.strip({v, v, v});
    const Frame f = parse(s);
    ASSERT_EQ(f.vertices.size(), 3u);
    EXPECT_EQ(f.vertices[0].u, std::bit_cast<f32>(0x3E990000u));
    EXPECT_EQ(f.vertices[0].v, std::bit_cast<f32>(0xBFD90000u));
    EXPECT_EQ(f.vertices[0].base, kPacked);
    EXPECT_EQ(f.skipped_params, 0u);
}

// Out-of-range values stick to the nearest end, infinities included, and NaN counts as 0. Near the
// steps, 0.498 scales to 126.99 and rounds to 127, while 0.0019 scales to 0.48 and rounds to 0.
TEST(DisplayList, FloatColoursClampAndRound) {
    struct Case {
        f32 value;
        u32 byte;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    const Case cases[] = {
        {0.0f, 0},     {1.0f, 255},  {0.5f, 128},  {0.498f, 127}, {-0.5f, 0}, {2.0f, 255},
        {1e30f, 255},  {-1e30f, 0},  {inf, 255},   {-inf, 0},     {nan, 0},   {0.0019f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The words are alpha, red, green, blue. The tested value sits in the top and bottom bytes
        // with fixed FF and 00 between them, so a channel that spilled into its neighbour would be
        // noticed.
        const u32 w[4] = {std::bit_cast<u32>(c.value), std::bit_cast<u32>(1.0f), 0, std::bit_cast<u32>(c.value)};
        EXPECT_EQ(argb_from_floats(w), (c.byte << 24) | 0x00FF0000u | c.byte);
    }
    EXPECT_EQ(scale_intensity(0x12FF8040, 0.5f), 0x12804020u);  // alpha kept
    EXPECT_EQ(scale_intensity(0x12FF8040, nan), 0x12000000u);
    // Even the smallest channel overflows here: 0x40 times 4 is 256, which must clamp to 255 and
    // not wrap to 0.
    EXPECT_EQ(scale_intensity(0x12FF8040, 4.0f), 0x12FFFFFFu);
    EXPECT_EQ(scale_intensity(0x12FF8040, -1.0f), 0x12000000u);
}

TEST(DisplayList, StripsAndLists) {
    const TaStream::Vertex a{.x = 1, .z = 1}, b{.x = 2, .z = 2}, c{.x = 3, .z = 3};

    // A strip of two leaves its vertices but no polygon.
    {
        TaStream s;
        s.polygon({}).strip({a, b}).strip({a, b, c}).end_of_list();
        const Frame f = parse(s);
        EXPECT_EQ(f.vertices.size(), 5u);
        ASSERT_EQ(f.lists[0].size(), 1u);
        // The polygon starts at 2 because the two vertices of the short strip stay in the array.
        // Code walking the vertices must therefore go by polygon ranges and not assume that every
        // vertex belongs to one.
        EXPECT_EQ(f.lists[0][0].first, 2u);
        EXPECT_EQ(f.lists[0][0].count, 3u);
        EXPECT_EQ(f.strips, 1u);
    }
    // Several strips under one header: several polygons with equal words.
    {
        TaStream s;
        s.polygon({.isp = 7}).strip({a, b, c}).strip({a, b, c, a}).end_of_list();
        const Frame f = parse(s);
        ASSERT_EQ(f.lists[0].size(), 2u);
        // The first strip took vertices 0 to 2, so the second starts at 3 and runs for 4.
        EXPECT_EQ(f.lists[0][1].first, 3u);
        EXPECT_EQ(f.lists[0][1].count, 4u);
        EXPECT_EQ(f.lists[0][0].isp, f.lists[0][1].isp);
        EXPECT_EQ(f.polygon_count(), 2u);
    }
    // A header arriving while a strip is open closes it with the old words.
    {
        TaStream s;
        // Vertex c carries no End of Strip, so only the second header can finish the first
        // polygon.
        s.polygon({.isp = 1}).vertex(a).vertex(b).vertex(c).polygon({.isp = 2}).strip({a, b, c});
        const Frame f = parse(s);
        ASSERT_EQ(f.lists[0].size(), 2u);
        EXPECT_EQ(f.lists[0][0].isp, 1u);
        EXPECT_EQ(f.lists[0][0].count, 3u);
        EXPECT_EQ(f.lists[0][1].isp, 2u);
    }
    // A second header in an open list with another list type stays in the
    // first header's list; End of List lets the next header choose.
    {
        TaStream s;
        s.polygon({.list = 2}).strip({a, b, c}).polygon({.list = 4}).strip({a, b, c}).end_of_list(2);
        s.polygon({.list = 4}).strip({a, b, c}).end_of_list(4);
        const Frame f = parse(s);
        EXPECT_EQ(f.lists[2].size(), 2u);
        EXPECT_EQ(f.lists[4].size(), 1u);
        EXPECT_EQ(f.lists[0].size(), 0u);
    }
    // close_list ends the open strip and the list.
    {
        TaStream s;
        s.polygon({.list = 2}).vertex(a).vertex(b).vertex(c);
        DisplayList dl;
        dl.feed_stream(s.words.data(), s.words.size());
        // The three vertices have been read, but a polygon is listed only once its strip ends, and
        // nothing in this stream ends it.
        EXPECT_TRUE(dl.frame.lists[2].empty());
        dl.close_list();
        EXPECT_EQ(dl.frame.lists[2].size(), 1u);
        EXPECT_EQ(dl.list_type, kNoList);
        EXPECT_FALSE(dl.header_open);
    }
}

// Dropped input must neither stop the parser nor disturb what follows it. The stream mixes good
// strips with vertices that have no header, reserved parameter types and an impossible list type.
TEST(DisplayList, WhatIsDroppedIsCounted) {
    const TaStream::Vertex a{.x = 1}, b{.x = 2}, c{.x = 3};
    TaStream s;
    s.vertex(a);                                    // before any header
    s.polygon({}).strip({a, b, c}).end_of_list();   // a good strip
    s.vertex(b);                                    // after End of List
    s.unit({TaStream::pcw(3), 0, 0, 0, 0, 0, 0, 0});  // reserved types
    s.unit({TaStream::pcw(6), 0, 0, 0, 0, 0, 0, 0});
    s.polygon({.list = 6});                         // list type above 4: dropped, list stays closed
    s.vertex(c);
    s.object_list_set();                            // ignored, not counted
    s.polygon({.list = 2}).strip({a, b, c});
    // A trailing part unit is ignored.
    s.words.insert(s.words.end(), {TaStream::pcw(3), 0, 0});
    const Frame f = parse(s);
    // One each from a, which precedes any header, b, which follows End of List, and c, which
    // follows a header that was itself dropped.
    EXPECT_EQ(f.orphan_vertices, 3u);
    // Parameter types 3 and 6 plus the header for list 6. The part unit at the end is also type 3
    // but is not counted, as a unit needs eight words.
    EXPECT_EQ(f.skipped_params, 3u);
    // Two strips of three; orphan vertices are counted but never stored.
    EXPECT_EQ(f.vertices.size(), 6u);
    EXPECT_EQ(f.lists[0].size(), 1u);
    EXPECT_EQ(f.lists[2].size(), 1u);  // the list the later header opened
    EXPECT_EQ(f.strips, 2u);
}

TEST(DisplayList, UserTileClipAppliesToLaterHeaders) {
    const TaStream::Vertex a{.x = 1}, b{.x = 2}, c{.x = 3};
    TaStream s;
    // The strip is left open so that the clip parameter arrives in the middle of it. The strip
    // goes on afterwards under the same header.
    s.polygon({.clip_mode = 2}).vertex(a);
    s.user_tile_clip(0, 0, 19, 14);  // tiles (0, 0)-(19, 14)
    s.vertex(b).vertex(c, true);
    s.polygon({.clip_mode = 3}).strip({a, b, c});
    s.user_tile_clip(0x41, 0x22, 0x7F, 0x3F);  // only the tile-number bits count
    s.polygon({}).strip({a, b, c});
    const Frame f = parse(s);
    ASSERT_EQ(f.lists[0].size(), 3u);
    // Joins the four edges into one string, so a failure shows the whole rectangle. The right and
    // bottom edges are exclusive pixel positions: tile 19 ends at (19 + 1) * 32 = 640.
    const auto clip = [](const Polygon& p) {
        return std::to_string(p.clip.x0) + "," + std::to_string(p.clip.y0) + "," + std::to_string(p.clip.x1) + "," +
               std::to_string(p.clip.y1);
    };
    EXPECT_EQ(clip(f.lists[0][0]), "0,0,1280,480");  // the open header keeps the old one
    EXPECT_EQ(f.lists[0][0].clip_mode, 2u);
    EXPECT_EQ(clip(f.lists[0][1]), "0,0,640,480");
    EXPECT_EQ(f.lists[0][1].clip_mode, 3u);
    // Six bits count for x and five for y. 0x41 becomes 1 and 0x22 becomes 2, giving 32 and 64;
    // 0x7F becomes 63 and 0x3F becomes 31, giving 64 * 32 = 2048 and 32 * 32 = 1024.
    EXPECT_EQ(clip(f.lists[0][2]), "32,64,2048,1024");
}

TEST(DisplayList, SpritesFitTheFourthCorner) {
    // The stream gives depth and texture coordinates for three corners but only x and y for the
    // fourth. z4, u4 and v4 are what the parser has to derive from the plane through the other
    // three.
    struct Case {
        const char* name;
        TaStream::Point p1, p2, p3;
        f32 x4, y4;
        f32 z4, u4, v4;
    };
    // In the first row the fourth corner (0, 10) lies on the plane at 1 + 0 + 2 = 3. The second
    // row would break a solution that divides by the x distance from p1 to p2. Collinear corners
    // span no plane, and the expected result there equals p1's values: depth 1 and coordinates 0,
    // 0.
    const Case cases[] = {
        // z = 1 + x / 10 + y / 5; u and v follow x and y.
        {"axis-aligned", {0, 0, 1}, {10, 0, 2}, {10, 10, 4}, 0, 10, 3, 0, 1},
        // The same plane with p2 straight below p1 (d2.x = 0).
        {"p2 below p1", {0, 0, 1}, {0, 10, 3}, {10, 10, 4}, 10, 0, 2, 1, 0},
        {"collinear corners", {0, 0, 1}, {5, 5, 2}, {10, 10, 4}, 0, 10, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaStream s;
        s.sprite(2, true, 0x80112233, 0x40445566, /*isp=*/0, /*tsp=*/9, /*tcw=*/10);
        s.sprite_vertex(c.p1, c.p2, c.p3, c.x4, c.y4, {{{c.p1.x / 10, c.p1.y / 10}, {c.p2.x / 10, c.p2.y / 10},
                                                        {c.p3.x / 10, c.p3.y / 10}}});
        s.end_of_list(2);
        const Frame f = parse(s);
        ASSERT_EQ(f.vertices.size(), 4u);
        ASSERT_EQ(f.lists[2].size(), 1u);
        EXPECT_EQ(f.sprites, 1u);
        EXPECT_EQ(f.strips, 0u);
        EXPECT_EQ(f.skipped_params, 0u);
        const Polygon& p = f.lists[2][0];
        EXPECT_EQ(p.count, 4u);
        EXPECT_EQ(p.isp, 0x08000000u);  // culling mode 0 becomes 1
        EXPECT_EQ(p.tsp, 9u);
        EXPECT_EQ(p.tcw, 10u);
        // Emitted as p4, p3, p1, p2.
        const Vertex& v4 = f.vertices[0];
        // The corners run round the outline as p1, p2, p3, p4, so the strip order p4, p3, p1, p2
        // covers the quad with two triangles that share the edge p3 to p1. Position is copied and
        // compared exactly, while the fitted values below allow for rounding.
        EXPECT_EQ(v4.x, c.x4);
        EXPECT_EQ(v4.y, c.y4);
        EXPECT_FLOAT_EQ(v4.z, c.z4);
        EXPECT_FLOAT_EQ(v4.u, c.u4);
        EXPECT_FLOAT_EQ(v4.v, c.v4);
        EXPECT_EQ(f.vertices[1].x, c.p3.x);
        EXPECT_EQ(f.vertices[2].z, c.p1.z);
        EXPECT_EQ(f.vertices[3].y, c.p2.y);
        EXPECT_FLOAT_EQ(f.vertices[3].u, c.p2.x / 10);
        // A sprite has one base and one offset colour, taken from its header, and all four
        // vertices must repeat them.
        for (const Vertex& v : f.vertices) {
            EXPECT_EQ(v.base, 0x80112233u);
            EXPECT_EQ(v.offset, 0x40445566u);
        }
    }
    // Untextured: no offset colour, no texture coordinates; culling mode 1
    // becomes 0 (bit 27 inverted).
    TaStream s;
    s.sprite(0, false, 0xFF000000, 0x12345678, /*isp=*/0x18000000);
    // The texture coordinates here and the offset colour in the header are deliberately non-zero,
    // so the zeros expected below prove that they were ignored.
    s.sprite_vertex({0, 0, 1}, {10, 0, 1}, {10, 10, 1}, 0, 10, {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}});
    s.sprite_vertex({0, 0, 2}, {10, 0, 2}, {10, 10, 2}, 0, 10);  // a second sprite under the same header
    const Frame f = parse(s);
    ASSERT_EQ(f.lists[0].size(), 2u);
    // Both bits 27 and 28 were set; only bit 27 flips, so 0x18000000 becomes 0x10000000.
    EXPECT_EQ(f.lists[0][0].isp, 0x10000000u);
    // One header serves several sprites. Each adds its own polygon of four vertices, so the second
    // begins at 4.
    EXPECT_EQ(f.lists[0][1].first, 4u);
    for (const Vertex& v : f.vertices) {
        EXPECT_EQ(v.offset, 0u);
        EXPECT_EQ(v.u, 0.0f);
    }
    EXPECT_EQ(f.z_min, 1.0f);
    EXPECT_EQ(f.z_max, 2.0f);
}

// Triangles from modifier lists go into their own array, each carrying the header's words and a
// volume number. The number rises with each header and not with each triangle, so triangles of one
// header can be grouped by it.
TEST(DisplayList, ModifierVolumeTriangles) {
    DisplayList dl;
    const auto feed = [&dl](const TaStream& s) { dl.feed_stream(s.words.data(), s.words.size()); };
    TaStream s;
    s.modifier_volume(1, 0x20000000, true);
    s.modifier_triangle({1, 2, 5}, {3, 4, 6}, {5, 6, 7});
    s.modifier_triangle({0, 0, 9}, {1, 0, 9}, {0, 1, 2}, true);  // End of Strip is not looked at
    s.modifier_volume(1, 0x40000000);
    s.modifier_triangle({0, 0, 3}, {1, 0, 3}, {0, 1, 3});
    s.end_of_list(1);
    s.modifier_volume(3, 0x60000000);
    s.modifier_triangle({0, 0, 4}, {1, 0, 4}, {0, 1, 4});
    feed(s);
    // A reference and not a copy: it follows the live frame, so these checks must come before the
    // reset further down.
    const Frame& f = dl.frame;
    ASSERT_EQ(f.modifiers.size(), 4u);
    EXPECT_TRUE(f.vertices.empty());
    EXPECT_EQ(f.polygon_count(), 0u);  // modifier lists hold no polygons
    EXPECT_EQ(f.skipped_params, 0u);
    const ModifierTriangle& t = f.modifiers[0];
    // Corners are stored by coordinate, all x first, then y, then z. The points (1, 2, 5), (3, 4,
    // 6), (5, 6, 7) thus give x values 1, 3, 5.
    EXPECT_EQ((std::vector<f32>{t.x[0], t.x[1], t.x[2], t.y[0], t.y[1], t.y[2], t.z[0], t.z[1], t.z[2]}),
              (std::vector<f32>{1, 3, 5, 2, 4, 6, 5, 6, 7}));
    EXPECT_EQ(t.isp, 0x20000000u);
    EXPECT_EQ(t.volume, 1u);
    EXPECT_EQ(t.volume_bit, 1u);
    EXPECT_EQ(t.translucent, 0u);
    EXPECT_EQ(f.modifiers[1].volume, 1u);
    // The second header starts volume 2, after two triangles shared volume 1.
    EXPECT_EQ(f.modifiers[2].volume, 2u);
    EXPECT_EQ(f.modifiers[2].volume_bit, 0u);
    EXPECT_EQ(f.modifiers[2].isp, 0x40000000u);
    EXPECT_EQ(f.modifiers[3].volume, 3u);
    // List 3 marks its triangles as translucent, unlike list 1 above.
    EXPECT_EQ(f.modifiers[3].translucent, 1u);
    // The range covers every corner of every triangle.
    EXPECT_EQ(f.z_min, 2.0f);
    // Both ends come from the second triangle, whose corners lie at 9, 9 and 2.
    EXPECT_EQ(f.z_max, 9.0f);

    // The numbering goes on after reset.
    dl.reset();
    EXPECT_TRUE(dl.frame.modifiers.empty());
    feed(TaStream().modifier_volume(3, 0).modifier_triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1}));
    ASSERT_EQ(dl.frame.modifiers.size(), 1u);
    // Three headers came before the reset, so this one is number 4 although the frame's own arrays
    // were emptied.
    EXPECT_EQ(dl.frame.modifiers[0].volume, 4u);
}

TEST(DisplayList, DepthRange) {
    TaStream s;
    s.polygon({}).strip({{.z = 0.5f}, {.z = 0.25f}, {.z = 2.0f}});
    s.modifier_volume(1, 0).end_of_list(0);  // closes list 0; list 1 is opened by the next header
    s.modifier_volume(1, 0).modifier_triangle({0, 0, 0.125f}, {0, 0, 1}, {0, 0, 1});
    const Frame f = parse(s);
    // The polygon's vertices alone would give 0.25; the modifier triangle's first corner pulls the
    // minimum down to 0.125, so both kinds of geometry share one range.
    EXPECT_EQ(f.z_min, 0.125f);
    EXPECT_EQ(f.z_max, 2.0f);
    // An empty frame must report 0 and not some starting value left over from the search for a
    // minimum.
    EXPECT_EQ(parse(TaStream()).z_min, 0.0f);

    // A frame of modifier-volume triangles alone: the first one's three
    // corners all count, whichever of them is nearest or farthest.
    const std::vector<f32> corners[] = {{3, 1, 2}, {1, 3, 2}, {2, 3, 1}, {2, 1, 3}};
    // Across the four rows each corner position holds the minimum at least once and the maximum at
    // least once. A corner left out when the first triangle starts the range would therefore fail
    // in some row.
    for (const std::vector<f32>& z : corners) {
        const Frame m = parse(TaStream().modifier_volume(1, 0).modifier_triangle({0, 0, z[0]}, {1, 0, z[1]},
                                                                                  {0, 1, z[2]}));
        EXPECT_EQ(m.z_min, 1.0f) << z[0] << " " << z[1] << " " << z[2];
        EXPECT_EQ(m.z_max, 3.0f) << z[0] << " " << z[1] << " " << z[2];
    }
}

TEST(DisplayList, ResetEmptiesTheFrameButKeepsCapacity) {
    DisplayList dl;
    TaStream s;
    s.polygon({.list = 2});
    // Every fourth vertex ends a strip, which makes 25 strips of four and leaves none open.
    for (int i = 0; i < 100; ++i) s.vertex({.x = static_cast<f32>(i)}, i % 4 == 3);
    dl.feed_stream(s.words.data(), s.words.size());
    ASSERT_EQ(dl.frame.vertices.size(), 100u);
    const size_t capacity = dl.frame.vertices.capacity();
    dl.reset();
    EXPECT_TRUE(dl.frame.vertices.empty());
    // Keeping the storage lets the next frame of similar size fill the array without allocating
    // again.
    EXPECT_EQ(dl.frame.vertices.capacity(), capacity);
    EXPECT_EQ(dl.frame.polygon_count(), 0u);
    EXPECT_EQ(dl.frame.strips, 0u);
    EXPECT_EQ(dl.list_type, kNoList);
    // A vertex right after reset has no header.
    dl.feed_stream(TaStream().vertex({}).words.data(), 8);
    EXPECT_EQ(dl.frame.orphan_vertices, 1u);
    // A 64-byte parameter cut by reset does not swallow the next unit.
    dl.reset();
    TaStream half;
    half.polygon({.colour = TaStream::Float, .textured = true});
    // Eight words of header and eight of the vertex. Its layout takes sixteen, so the parser is
    // left waiting for the second half when reset() comes.
    half.words.resize(16);  // header and the first half of a vertex
    dl.feed_stream(half.words.data(), half.words.size());
    dl.reset();
    // Forty words are five units of eight: End of List, header and three vertices. The temporary
    // builder lives until the end of this statement, so the pointer stays valid during the call.
    dl.feed_stream(TaStream().end_of_list(0).polygon({}).strip({{}, {}, {}}).words.data(), 40);
    EXPECT_EQ(dl.frame.lists[0].size(), 1u);
}

TEST(Frame, CopiesDeeplyAndClears) {
    Frame a;
    a.vertices.push_back({.x = 1});
    a.lists[4].push_back({.count = 3});
    a.modifiers.push_back({});
    a.z_min = -1;
    a.z_max = 5;
    a.strips = 2;
    a.sprites = 3;
    a.orphan_vertices = 4;
    a.skipped_params = 5;
    Frame b;
    // The target starts out longer than the source, so the assignment has to shrink it to one
    // vertex.
    b.vertices.resize(10);
    b = a;
    // Changed only after the copy; b must still hold 1, which shows that the two frames share no
    // vertex storage.
    a.vertices[0].x = 9;
    EXPECT_EQ(b.vertices.size(), 1u);
    EXPECT_EQ(b.vertices[0].x, 1.0f);
    EXPECT_EQ(b.lists[4].size(), 1u);
    EXPECT_EQ(b.modifiers.size(), 1u);
    EXPECT_EQ(b.z_max, 5.0f);
    EXPECT_EQ(b.skipped_params, 5u);
    Frame& self = b;
    // Assigns the frame to itself through an alias. An assignment that emptied its target before
    // reading the source would lose the vertex here.
    b = self;
    EXPECT_EQ(b.vertices.size(), 1u);
    EXPECT_EQ(b.polygon_count(), 1u);
    b.clear();
    EXPECT_TRUE(b.vertices.empty());
    EXPECT_GE(b.vertices.capacity(), 1u);
    EXPECT_EQ(b.polygon_count(), 0u);
    EXPECT_EQ(b.z_max, 0.0f);
    EXPECT_EQ(b.sprites, 0u);
}

// The margin is 1/64 on either side and belongs to the inside: 1.015625 and -0.015625 do not tile,
// while 1.02 and -0.02 do.
TEST(Frame, PolygonTiles) {
    struct Case {
        const char* name;
        f32 u, v;
        u32 first, count;
        bool tiles;
    };
    const Case cases[] = {
        {"inside", 1.0f, 0.0f, 0, 3, false},
        {"at the margin", 1.015625f, -0.015625f, 0, 3, false},
        {"u beyond", 1.02f, 0.5f, 0, 3, true},
        {"v below", 0.5f, -0.02f, 0, 3, true},
        {"empty range", 5.0f, 5.0f, 0, 0, false},
        {"range cut at the array", 5.0f, 5.0f, 2, 100, true},
        {"range past the array", 5.0f, 5.0f, 3, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        // Only the last vertex takes the case's coordinates, so the result depends on whether the
        // range reaches index 2. Starting at 2 with a count of 100, the check must stop at the
        // array's end. Starting at 3 it must look at nothing, although 3 + 0xFFFFFFFF wraps to 2
        // in 32 bits.
        f.vertices = {{.u = 0.5f, .v = 0.5f}, {.u = 0.5f, .v = 0.5f}, {.u = c.u, .v = c.v}};
        EXPECT_EQ(polygon_tiles(f, {.first = c.first, .count = c.count}), c.tiles);
    }
}

}  // namespace
}  // namespace orvik::render

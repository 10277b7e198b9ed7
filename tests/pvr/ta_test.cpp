// The tile accelerator's input state machine: 32- and 64-byte parameters,
// lists and their ends, the per-list counters, and the bound on the stream.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pvr/ta.h"
#include "tests/support/ta_stream.h"

namespace orvik::pvr {
namespace {

using test::TaStream;

std::array<u32, 8> unit_of(u32 pcw) { return {pcw, 0, 0, 0, 0, 0, 0, 0}; }

TEST(Ta, ParameterSizes) {
    struct Case {
        u32 pcw;
        bool header_64;
        bool vertex_64;
    };
    const Case cases[] = {
        {0x00, false, false},  // packed, untextured
        {0x08, false, false},  // packed, textured
        {0x18, false, true},   // float, textured
        {0x10, false, false},  // float, untextured
        {0x28, false, false},  // intensity 1, textured
        {0x2C, true, false},   // intensity 1, textured, offset
        {0x24, false, false},  // intensity 1, offset, untextured
        {0x3C, false, false},  // intensity 2, textured, offset
        {0x60, true, false},   // two volumes, intensity 1
        {0x6C, true, true},    // two volumes, intensity 1, textured
        {0x40, false, false},  // two volumes, packed
        {0x48, false, true},   // two volumes, packed, textured
        {0x70, false, false},  // two volumes, intensity 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcw);
        EXPECT_EQ(Ta::header_is_64(c.pcw), c.header_64);
        EXPECT_EQ(Ta::vertex_is_64(c.pcw), c.vertex_64);
    }
}

TEST(Ta, StateMachine) {
    constexpr u32 kPoly = 4u << 29, kSprite = 5u << 29, kVertex = 7u << 29, kEnd = 0;
    struct Case {
        const char* name;
        std::vector<u32> pcws;  // word 0 of each unit
        std::vector<u32> states;
    };
    const Case cases[] = {
        {"32-byte header, 32-byte vertices", {kPoly, kVertex, kVertex, kEnd}, {1, 1, 1, 0}},
        // The unit after a 64-byte vertex's first half is its second half,
        // whatever its word 0 holds.
        {"textured float: 64-byte vertices", {kPoly | 0x18, kVertex, kEnd, kVertex}, {2, 6, 2, 6}},
        {"64-byte header, 32-byte vertices", {kPoly | 0x2C, kVertex, kVertex}, {4, 1, 1}},
        {"64-byte header, 64-byte vertices", {kPoly | 0x6C, kEnd, kVertex, kSprite}, {5, 2, 6, 2}},
        {"sprite", {kSprite, kVertex, kPoly, kEnd}, {2, 6, 2, 0}},
        {"opaque modifier volume", {kPoly | (1u << 24), kVertex, kVertex, kVertex}, {3, 7, 3, 7}},
        {"reserved list 5 takes modifier triangles", {kPoly | (5u << 24), kVertex}, {3, 7}},
        {"vertex with no list", {kVertex, kEnd}, {0, 0}},
        {"clip and list set keep the state", {kPoly, 1u << 29, 2u << 29, kVertex}, {1, 1, 1, 1}},
        {"reserved types keep the state", {kPoly, 3u << 29, 6u << 29}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ta ta;
        std::vector<u32> states;
        for (const u32 pcw : c.pcws) {
            ta.feed(unit_of(pcw).data());
            states.push_back(ta.state);
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(ta.chunks, c.pcws.size());
        EXPECT_EQ(ta.size(), 8 * c.pcws.size());
    }
}

TEST(Ta, ListEnds) {
    struct Case {
        const char* name;
        std::vector<u32> pcws;
        std::vector<u32> ended;
    };
    const Case cases[] = {
        {"no list open: the word's list field", {2u << 24}, {2}},
        {"list field 5: nothing", {5u << 24}, {}},
        {"an open list wins over the word's field", {(4u << 29) | (4u << 24), 1u << 24}, {4}},
        {"each list type", {(4u << 29), 0, (4u << 29) | (1u << 24), 0, 3u << 24}, {0, 1, 3}},
        {"an open reserved list ends silently", {(4u << 29) | (6u << 24), 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ta ta;
        std::vector<u32> ended;
        ta.list_end_hook = [&ended](u32 list) { ended.push_back(list); };
        for (const u32 pcw : c.pcws) ta.feed(unit_of(pcw).data());
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(ta.list, Ta::kNoList);
        EXPECT_EQ(ta.state, 0u);
    }
}

TEST(Ta, CountsPerList) {
    TaStream s;
    s.polygon({.list = 2, .colour = TaStream::Float, .textured = true});  // 64-byte vertices
    s.strip({{}, {}, {}});
    s.user_tile_clip(0, 0, 1, 1).object_list_set();
    s.sprite(2, true, 0, 0).sprite_vertex({}, {}, {}, 0, 0);
    s.polygon({.list = 0, .colour = TaStream::Intensity1, .textured = true, .offset = true});  // 64-byte header
    s.end_of_list(2);
    s.modifier_volume(3, 0).modifier_triangle({}, {}, {}).modifier_triangle({}, {}, {});
    s.end_of_list(3);
    s.unit({3u << 29, 0, 0, 0, 0, 0, 0, 0});  // stray
    s.vertex({});                              // stray: no list

    Ta ta;
    std::vector<u32> ended;
    ta.list_end_hook = [&ended](u32 list) { ended.push_back(list); };
    for (size_t i = 0; i < s.units(); ++i) ta.feed(&s.words[8 * i]);
    EXPECT_EQ(ended, (std::vector<u32>{2, 3}));

    const Ta::ListCounts& t = ta.lists[2];
    EXPECT_EQ(t.polygons, 2u);
    EXPECT_EQ(t.sprites, 1u);
    EXPECT_EQ(t.modifier_volumes, 0u);
    EXPECT_EQ(t.vertices, 4u);  // three strip vertices and the sprite's
    EXPECT_EQ(t.params, 9u);    // 3 headers, 4 vertices, the clip and the list set
    EXPECT_EQ(t.ends, 1u);
    const Ta::ListCounts& m = ta.lists[3];
    EXPECT_EQ(m.modifier_volumes, 1u);
    EXPECT_EQ(m.vertices, 2u);
    EXPECT_EQ(m.params, 3u);
    EXPECT_EQ(m.ends, 1u);
    EXPECT_EQ(ta.lists[0].params, 0u);
    EXPECT_EQ(ta.stray, 2u);
    EXPECT_EQ(ta.chunks, s.units());
    EXPECT_EQ(ta.words(), s.words);

    // Reset closes the list and empties the stream and the list counters;
    // chunks and stray stay.
    ta.feed(unit_of(4u << 29).data());
    ta.reset();
    EXPECT_EQ(ta.state, 0u);
    EXPECT_EQ(ta.list, Ta::kNoList);
    EXPECT_EQ(ta.size(), 0u);
    EXPECT_EQ(ta.lists[2].params, 0u);
    EXPECT_EQ(ta.lists[3].ends, 0u);
    EXPECT_EQ(ta.chunks, s.units() + 1);
    EXPECT_EQ(ta.stray, 2u);
}

// A guest that never sends a list init must not grow the stream without
// bound: units past the cap are counted and not kept, and the state machine
// and list ends go on.
TEST(Ta, StreamIsBounded) {
    Ta ta;
    std::vector<u32> ended;
    ta.list_end_hook = [&ended](u32 list) { ended.push_back(list); };
    const size_t cap_units = Ta::kStreamCapWords / 8;
    const auto header = unit_of(4u << 29);
    const auto vertex = unit_of(7u << 29);
    ta.feed(header.data());
    for (size_t i = 1; i < cap_units; ++i) ta.feed(vertex.data());
    EXPECT_EQ(ta.size(), Ta::kStreamCapWords);
    EXPECT_EQ(ta.dropped, 0u);
    ta.feed(vertex.data());
    ta.feed(unit_of(0).data());
    EXPECT_EQ(ta.size(), Ta::kStreamCapWords);
    EXPECT_EQ(ta.dropped, 2u);
    EXPECT_EQ(ta.chunks, cap_units + 2);
    EXPECT_EQ(ta.lists[0].vertices, cap_units);
    EXPECT_EQ(ended, std::vector<u32>{0});
    // A list init makes room again.
    ta.reset();
    ta.feed(header.data());
    EXPECT_EQ(ta.size(), 8u);
    EXPECT_EQ(ta.dropped, 2u);
}

}  // namespace
}  // namespace orvik::pvr

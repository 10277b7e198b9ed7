// The renderer's decisions without a device: pipeline keys, the draw order,
// the tile clip, the depth scale and the pipeline-cache file's reader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/vk/renderer.h"

namespace orvik::render::vk {
namespace {

// Checks the renderer's pure decision functions against values worked out by hand, with no
// graphics device created. Each test builds small inputs, passes them to one or two functions and
// compares the returned key, list, rectangle, number or bytes exactly, with a tolerance for one
// depth value. The tests share no state, so they can run in any order. Polygons made by this
// helper carry just the three header words and leave the rest at its defaults, which is enough for
// the pipeline key.
Polygon polygon(u32 isp, u32 tsp = 0, u32 pcw = 0) {
    Polygon p;
    p.isp = isp;
    p.tsp = tsp;
    p.pcw = pcw;
    return p;
}

TEST(RenderVkRendererRules, PipelineKeys) {
    // The compare mode sits in the top three ISP bits, so 1u << 29 is mode 1 and shows up as the 1
    // in the low bits of the expected keys.
    constexpr u32 kLess = 1u << 29;
    constexpr u32 kNoWrite = 1u << 26;
    constexpr u32 kShadow = 1u << 7;
    struct Case {
        const char* what;
        Polygon p;
        ItemKind kind;
        bool autosort;
        bool modvol;
        u32 key;
    };
    // A key's low three bits hold the compare mode: the ISP's own, or 6 for punch-through and for
    // translucent polygons under autosort. In the culling row, ISP 3 << 27 | 7 << 29 gives cull 3
    // and compare 7, and TSP 5 << 29 | 2 << 26 gives source factor 5 and destination factor 2. The
    // last row has compare mode 0, so the depth-write bit is all that remains.
    const Case cases[] = {
        {"opaque: the ISP's compare and a depth write", polygon(kLess), ItemKind::Opaque, true, true,
         1 | kKeyDepthWrite},
        {"opaque with ISP bit 26: no depth write", polygon(kLess | kNoWrite), ItemKind::Opaque, true, true, 1},
        {"punch-through: greater-or-equal, always writing", polygon(kLess | kNoWrite), ItemKind::PunchThrough, false,
         true, 6 | kKeyDepthWrite},
        {"translucent while the hardware sorts", polygon(kLess), ItemKind::Translucent, true, true, 6 | kKeyBlend},
        {"translucent sorted by the guest keeps its compare", polygon(kLess), ItemKind::Translucent, false, true,
         1 | kKeyBlend},
        {"culling mode and blend factors", polygon(3u << 27 | 7u << 29, 5u << 29 | 2u << 26), ItemKind::Translucent,
         false, true, 7 | 3 << kKeyCullShift | 5 << kKeySrcShift | 2 << kKeyDstShift | kKeyBlend},
        {"shadow on an opaque polygon", polygon(kLess, 0, kShadow), ItemKind::Opaque, true, true,
         1 | kKeyDepthWrite | kKeyStencil},
        {"shadow on a punch-through polygon", polygon(0, 0, kShadow), ItemKind::PunchThrough, true, true,
         6 | kKeyDepthWrite | kKeyStencil},
        {"shadow on a translucent polygon: never", polygon(0, 0, kShadow), ItemKind::Translucent, true, true,
         6 | kKeyBlend},
        {"no stencil in the depth format: never", polygon(0, 0, kShadow), ItemKind::Opaque, true, false,
         kKeyDepthWrite},
    };
    for (const Case& c : cases) EXPECT_EQ(pipeline_key(c.p, c.kind, c.autosort, c.modvol), c.key) << c.what;
    // 0x4000 is bit 14, the first above the key. Hash and equality have to ignore the same bits,
    // or two keys that compare equal could land in different buckets.
    EXPECT_EQ(Renderer::KeyHash{}(0x4000 | 5), 5u) << "only the 14 key bits count";
    EXPECT_TRUE(Renderer::KeyEqual{}(0x4000 | 5, 5));
}

TEST(RenderVkRendererRules, TextureKeyOfAPolygon) {
    // TSP bits 0-5 stay, bits 8-18 move down one place, the rest (shading
    // instruction, blending, fog, alpha) do not count.
    EXPECT_EQ(polygon_texture_key(0x12345678, 0x3F), 0x123456780000003Full);
    // The TCW fills the upper 32 bits. 0x7FF00 is exactly bits 8-18, and one place down it becomes
    // 0x3FF80.
    EXPECT_EQ(polygon_texture_key(1, 0x7FF00), (1ull << 32) | 0x3FF80);
    // 0xFFF800C0 sets bits 6-7 and 19-31, all outside the kept ranges, so the lower half is zero.
    EXPECT_EQ(polygon_texture_key(1, 0xFFF800C0), 1ull << 32);
}

TEST(RenderVkRendererRules, DrawOrder) {
    Frame f;
    // The tag travels in tcw, so the sorted list can be read back as a list of tags.
    auto add = [&](u32 list, f32 z, u32 tag) {
        Polygon p;
        p.first = static_cast<u32>(f.vertices.size());
        p.count = 3;
        p.tcw = tag;
        // Depth rises from vertex to vertex, so a polygon's smallest z is the z passed in.
        for (int i = 0; i < 3; ++i) f.vertices.push_back({0, 0, z + static_cast<f32>(i), 0, 0, 0, 0});
        f.lists[list].push_back(p);
    };
    add(2, 0.5f, 1);
    add(2, 0.2f, 2);
    add(2, 0.5f, 3);
    add(4, 9.0f, 4);
    add(0, 7.0f, 5);
    add(1, 0.0f, 6);  // a modifier-volume list is never drawn as polygons
    // One pointing past the vertices, as an extension might leave it.
    Polygon bad;
    // The six polygons above leave 18 vertices, so a strip starting at 100 lies wholly outside
    // them.
    bad.first = 100;
    bad.count = 3;
    bad.tcw = 7;
    f.lists[0].push_back(bad);
    std::vector<DrawItem> items;
    build_draw_list(f, items);
    std::vector<u32> order;
    for (const DrawItem& i : items) order.push_back(i.polygon->tcw);
    // List 0 comes first, then list 4, then list 2 by rising smallest z. Tags 1 and 3 tie at 0.5
    // and keep their submission order, so the sort must be stable. Tags 6 and 7 are left out.
    EXPECT_EQ(order, (std::vector<u32>{5, 4, 2, 1, 3}));
    EXPECT_EQ(items[2].min_z, 0.2f);
    EXPECT_EQ(items[1].punch_through, 1);
    EXPECT_EQ(items[4].translucent, 1);
    // A polygon without vertices sorts last.
    Polygon empty;
    empty.first = 0;
    empty.count = 0;
    empty.tcw = 8;
    // Inserted at the front, so that ending up last can come from the sort alone and not from
    // submission order.
    f.lists[2].insert(f.lists[2].begin(), empty);
    build_draw_list(f, items);
    EXPECT_EQ(items.back().polygon->tcw, 8u);
    // With no vertex to lower it, the minimum stays at 1e30, above the z of the other polygons
    // here.
    EXPECT_EQ(items.back().min_z, 1e30f);
}

TEST(RenderVkRendererRules, TileClip) {
    FrameGeometry g;  // 640 x 480 guest pixels
    Polygon p;
    // The clip holds left, top, right and bottom edges, not a size: the expected extent is 320 -
    // 64 = 256 by 480 - 32 = 448.
    p.clip = {64, 32, 320, 480};
    struct Case {
        u32 mode;
        VkExtent2D target;
        VkRect2D scissor;
        bool outside;
        f32 rect[4];
    };
    // Mode 2 turns the rectangle into the scissor; mode 3 leaves the scissor at the full target
    // and hands the rectangle over in target pixels. A 960-wide target scales by 960 / 640 = 1.5,
    // so 64 becomes 96 and 320 becomes 480.
    const Case cases[] = {
        {0, {640, 480}, {{0, 0}, {640, 480}}, false, {}},
        {1, {640, 480}, {{0, 0}, {640, 480}}, false, {}},
        {2, {640, 480}, {{64, 32}, {256, 448}}, false, {}},
        {2, {1280, 960}, {{128, 64}, {512, 896}}, false, {}},
        {3, {640, 480}, {{0, 0}, {640, 480}}, true, {64, 32, 320, 480}},
        {3, {960, 720}, {{0, 0}, {960, 720}}, true, {96, 48, 480, 720}},
    };
    for (const Case& c : cases) {
        p.clip_mode = c.mode;
        const TileClip t = tile_clip(p, g, c.target);
        EXPECT_EQ(t.scissor.offset.x, c.scissor.offset.x) << c.mode;
        EXPECT_EQ(t.scissor.offset.y, c.scissor.offset.y) << c.mode;
        EXPECT_EQ(t.scissor.extent.width, c.scissor.extent.width) << c.mode;
        EXPECT_EQ(t.scissor.extent.height, c.scissor.extent.height) << c.mode;
        EXPECT_EQ(t.outside, c.outside) << c.mode;
        // The bytewise comparison works because these scaled values are exact in floating point.
        // The rectangle is left unchecked when outside is false.
        if (c.outside) EXPECT_EQ(std::memcmp(t.rect, c.rect, sizeof t.rect), 0) << c.mode;
    }
    // A rectangle beyond the target clips everything, inside the target.
    p.clip_mode = 2;
    p.clip = {1000, 600, 1280, 640};
    // Left and right both clamp to 640, top and bottom to 480, which leaves an empty scissor at
    // the target's corner.
    const TileClip far = tile_clip(p, g, {640, 480});
    EXPECT_EQ(far.scissor.offset.x, 640);
    EXPECT_EQ(far.scissor.offset.y, 480);
    EXPECT_EQ(far.scissor.extent.width, 0u);
    EXPECT_EQ(far.scissor.extent.height, 0u);
    // A guest rectangle offset and of no size draws no clip at all.
    g.x = 32;
    p.clip = {64, 0, 96, 480};
    // The guest origin is subtracted before scaling: 64 - 32 = 32 at scale 1.
    EXPECT_EQ(tile_clip(p, g, {640, 480}).scissor.offset.x, 32);
    // A zero guest width gives no usable scale, so the scissor falls back to the target's full
    // width.
    g.width = 0;
    EXPECT_EQ(tile_clip(p, g, {640, 480}).scissor.extent.width, 640u);
}

TEST(RenderVkRendererRules, DepthScale) {
    EXPECT_EQ(depth_of(0.0f), 0.0f);
    EXPECT_NEAR(depth_of(1.0f), std::log2(100001.0f) / 34.0f, 1e-6);
    EXPECT_LT(depth_of(1.0f), depth_of(1.001f)) << "nearer is larger";
    EXPECT_LT(depth_of(-5.0f), 0.0f) << "clamped by the renderer, not here";
    // 1 + 100000 * -5 is negative and its logarithm would be NaN, so the argument has to be held
    // above zero before the logarithm is taken.
    EXPECT_TRUE(std::isfinite(depth_of(-5.0f)));
}

// Lays words out low byte first whatever the host's byte order, so 1 becomes 01 00 00 00.
std::vector<u8> le(std::initializer_list<u32> words) {
    std::vector<u8> out;
    for (u32 w : words) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
    }
    return out;
}

TEST(RenderVkRendererRules, PipelineCacheFileReader) {
    constexpr u32 kMagic = 0x4350564F;
    PipelineCacheFile f;
    // Written and read back; keys keep their 14 bits only.
    const std::vector<u8> data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(parse_pipeline_cache(pipeline_cache_bytes(std::vector<u32>{0x200E, 0xFFFF}, data), f));
    // 0xFFFF loses its top two bits and becomes 0x3FFF; 0x200E already fits.
    EXPECT_EQ(f.keys, (std::vector<u32>{0x200E, 0x3FFF}));
    EXPECT_EQ(f.data, data);
    std::vector<u8> bytes = pipeline_cache_bytes({}, {});
    // The smallest file is four words: magic, version 1, key count and data length. Keys go before
    // the length, data after it.
    EXPECT_EQ(bytes, le({kMagic, 1, 0, 0}));
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool ok;
        size_t keys;
        size_t data;
    };
    // A key count beyond the file rejects it, while data that falls short just drops the data.
    // Three keys need 16 + 12 = 28 bytes and that row has 24. With one key the data starts at byte
    // 20, and 20 + 0xFFFFFFF0 would wrap to 4 in 32 bits, so the length must be checked without
    // wrapping.
    const Case cases[] = {
        {"empty", {}, false, 0, 0},
        {"the header alone", le({kMagic, 1, 0}), false, 0, 0},
        {"another magic", le({0x4350564E, 1, 0, 0}), false, 0, 0},
        {"version 2", le({kMagic, 2, 0, 0}), false, 0, 0},
        {"no keys, no data", le({kMagic, 1, 0, 0}), true, 0, 0},
        {"two keys, three bytes",
         [] {
             std::vector<u8> b = le({kMagic, 1, 2, 6, 7, 3});
             b.insert(b.end(), {9, 9, 9});
             return b;
         }(),
         true, 2, 3},
        {"data cut short keeps the keys", le({kMagic, 1, 2, 6, 7, 8}), true, 2, 0},
        {"a data length near 2^32", le({kMagic, 1, 1, 6, 0xFFFFFFF0}), true, 1, 0},
        {"more keys than the file holds", le({kMagic, 1, 3, 6, 7, 0}), false, 0, 0},
        // 16 + 4N wraps to 16 in 32 bits: the old check passed and read a
        // billion keys.
        {"N = 0x40000000", le({kMagic, 1, 0x40000000, 0}), false, 0, 0},
        {"N = 0xFFFFFFFF", le({kMagic, 1, 0xFFFFFFFF, 0, 0, 0}), false, 0, 0},
    };
    for (const Case& c : cases) {
        // The same f is parsed into for every row, so the zero counts after a failure also show
        // that earlier contents are cleared.
        EXPECT_EQ(parse_pipeline_cache(c.bytes, f), c.ok) << c.what;
        EXPECT_EQ(f.keys.size(), c.keys) << c.what;
        EXPECT_EQ(f.data.size(), c.data) << c.what;
    }
}

TEST(RenderVkRendererRules, PipelineCacheBesideTheBindings) {
    EXPECT_EQ(pipeline_cache_path("/home/a/.local/share/orvik-recomp/orvik-recomp/bindings.txt"),
              "/home/a/.local/share/orvik-recomp/orvik-recomp/pipeline_cache.bin");
    // Either kind of slash ends the folder part, and the one found is kept.
    EXPECT_EQ(pipeline_cache_path("C:\\Users\\a\\bindings.txt"), "C:\\Users\\a\\pipeline_cache.bin");
    EXPECT_EQ(pipeline_cache_path("/bindings.txt"), "/pipeline_cache.bin");
    // Without a folder in the path there is no place to put the cache, and the result is empty.
    EXPECT_EQ(pipeline_cache_path("bindings.txt"), "");
    EXPECT_EQ(pipeline_cache_path(""), "");
    Renderer r;
    EXPECT_EQ(r.prepared_message(), "") << "nothing prepared, nothing said";
    r.prepared = 12;
    // 3.26 is printed with one decimal, hence 3.3.
    r.prepare_ms = 3.26;
    EXPECT_EQ(r.prepared_message(), "pipelines: 12 prepared in 3.3 ms\n");
}

}  // namespace
}  // namespace orvik::render::vk

// The captures of the demo's scene that the build makes for the graphics
// tests (games/demo/make_captures.cmake): three consecutive display lists,
// parsed into frames, hold the whole scene with only the moving sprite
// changing (the pad's marker stays where it starts); the video memory and registers beside the first hold the
// textures, palettes and background they refer to, and decode, through the
// engine's texture, framebuffer, background and fog code, to what the
// build made them from.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mem/dc_memory.h"
#include "render/background.h"
#include "render/display_list.h"
#include "render/fog.h"
#include "render/framebuffer.h"
#include "render/texture.h"
#include "tests/demo/expected.h"
#include "tests/demo/scene_file.h"

namespace orvik::test {
namespace {

std::string capture(const std::string& name) { return std::string(ORVIK_DEMO_CAPTURES) + "/" + name; }

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

std::vector<u32> stream(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "scene.ta.%03d", n);
    return words_of(read_whole(capture(name)));
}

render::Frame parse(const std::vector<u32>& words) {
    render::DisplayList list;
    list.feed_stream(words.data(), words.size());
    return list.frame;
}

constexpr u32 kPcwShadow = 1u << 7;
constexpr u32 kPcwTexture = 1u << 3;
constexpr u32 kPcwOffset = 1u << 2;

TEST(DemoCaptures, EachHoldsTheWholeScene) {
    const SceneFile scene = scene_file();
    std::set<u32> tcws;
    for (const SceneTexture& t : scene.textures) tcws.insert(t.tcw);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const std::vector<u32> words = stream(n);
        ASSERT_EQ(words.size(), kSceneUnits * 8);
        const render::Frame f = parse(words);
        EXPECT_EQ(f.orphan_vertices, 0u);
        EXPECT_EQ(f.skipped_params, 0u);
        EXPECT_EQ(f.sprites, 1u);

        // Opaque: the floor, seven textured quads, four untextured polygons
        // and the pad's marker, untouched: a flat square at the centre,
        // nearer than everything else.
        const std::vector<render::Polygon>& opaque = f.lists[0];
        ASSERT_EQ(opaque.size(), 13u);
        const render::Polygon& marker = opaque.back();
        EXPECT_EQ(marker.pcw & kPcwTexture, 0u);
        ASSERT_EQ(marker.count, 4u);
        for (u32 v = 0; v < 4; ++v) {
            const render::Vertex& at = f.vertices[marker.first + v];
            const u32 x = (v & 1) != 0 ? MARKER_START_X + MARKER_HALF : MARKER_START_X - MARKER_HALF;
            const u32 y = (v & 2) != 0 ? MARKER_START_Y + MARKER_HALF : MARKER_START_Y - MARKER_HALF;
            EXPECT_EQ(at.x, static_cast<f32>(x));
            EXPECT_EQ(at.y, static_cast<f32>(y));
            EXPECT_EQ(at.z, 10.0f);
        }
        for (const render::Vertex& v : f.vertices) EXPECT_LE(v.z, 10.0f);
        std::set<u32> used;
        u32 table_fog = 0;
        u32 shadowed = 0;
        u32 offset = 0;
        for (const render::Polygon& p : opaque) {
            if ((p.pcw & kPcwTexture) != 0) {
                EXPECT_EQ(tcws.count(p.tcw), 1u) << hex_text(p.tcw, 8);
                used.insert(p.tcw);
            }
            table_fog += ((p.tsp >> 22) & 3) == 0 ? 1 : 0;
            shadowed += (p.pcw & kPcwShadow) != 0 ? 1 : 0;
            offset += (p.pcw & kPcwOffset) != 0 ? 1 : 0;
        }
        EXPECT_EQ(table_fog, 1u) << "the floor";
        EXPECT_EQ(shadowed, 2u) << "the floor and the intensity polygon";
        EXPECT_EQ(offset, 1u);
        // The punch-through sprite's texture is the seventh.
        ASSERT_EQ(f.lists[4].size(), 1u);
        used.insert(f.lists[4][0].tcw);
        EXPECT_EQ(used, tcws);

        // Three translucent quads, not sent back to front.
        const std::vector<render::Polygon>& translucent = f.lists[2];
        ASSERT_EQ(translucent.size(), 3u);
        std::vector<f32> depth;
        for (const render::Polygon& p : translucent) depth.push_back(f.vertices[p.first].z);
        EXPECT_FALSE(depth[0] <= depth[1] && depth[1] <= depth[2]);
        EXPECT_FALSE(depth[0] >= depth[1] && depth[1] >= depth[2]);

        // One volume of twelve triangles under two headers, the second closing
        // it ("inside" its last triangle).
        ASSERT_EQ(f.modifiers.size(), 12u);
        EXPECT_EQ(f.modifiers.front().isp >> 29, 0u);
        EXPECT_EQ(f.modifiers.back().isp >> 29, 1u);
        EXPECT_NE(f.modifiers.front().volume, f.modifiers.back().volume);
        EXPECT_EQ(f.modifiers[10].volume, f.modifiers.front().volume);
    }
}

TEST(DemoCaptures, OnlyTheSpriteMovesFromOneToTheNext) {
    const std::vector<u32> first = stream(0);
    // The sprite's three units come after the fixed lists, before the end.
    const size_t sprite = (kSceneUnits - SPRITE_UNITS - 1) * 8;
    for (int n = 1; n < 3; ++n) {
        SCOPED_TRACE(n);
        const std::vector<u32> next = stream(n);
        ASSERT_EQ(next.size(), first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + sprite, next.begin()));
        EXPECT_TRUE(std::equal(first.end() - 8, first.end(), next.end() - 8));
        const render::Frame a = parse(stream(n - 1));
        const render::Frame b = parse(next);
        const render::Polygon& pa = a.lists[4][0];
        const render::Polygon& pb = b.lists[4][0];
        EXPECT_EQ(pa.tcw, pb.tcw);
        bool moved = false;
        for (u32 v = 0; v < 4; ++v) {
            moved = moved || a.vertices[pa.first + v].x != b.vertices[pb.first + v].x ||
                    a.vertices[pa.first + v].y != b.vertices[pb.first + v].y;
        }
        EXPECT_TRUE(moved);
    }
}

TEST(DemoCaptures, VideoMemoryAndRegistersBesideTheFirst) {
    const std::vector<u8> vram = read_whole(capture("scene.ta.000.vram"));
    const std::vector<u32> regs = words_of(read_whole(capture("scene.ta.000.vram.regs")));
    ASSERT_EQ(vram.size(), 8u << 20);
    ASSERT_EQ(regs.size(), 2048u);
    const SceneFile scene = scene_file();
    for (const SceneTexture& t : scene.textures) {
        const std::vector<u8> data = scene.data(t);
        ASSERT_FALSE(data.empty()) << t.name;
        EXPECT_EQ(std::memcmp(vram.data() + t.vram(), data.data(), data.size()), 0) << t.name;
    }
    for (const ScenePalette& p : scene.palettes) {
        for (u32 j = 0; j < p.count; ++j) EXPECT_EQ(regs[0x1000 / 4 + p.first + j], scene.word(p.offset + 4 * j));
    }
    // The display on with one framebuffer, the render target the other.
    EXPECT_EQ(regs[0x044 / 4] & 1, 1u);
    const u32 shown = regs[0x050 / 4];
    const u32 target = regs[0x060 / 4];
    EXPECT_TRUE((shown == FB0_ADDRESS && target == FB1_ADDRESS) || (shown == FB1_ADDRESS && target == FB0_ADDRESS));
    // The background tag, read through the 32-bit path.
    const u32 tag = (regs[0x020 / 4] & 0x700000) + ((regs[0x08C / 4] >> 1) & 0x7FFFFC);
    u32 isp = 0;
    std::memcpy(&isp, vram.data() + mem::DcMemory::vram_map32(tag), 4);
    EXPECT_NE(isp, 0u);
}

// Every texture the first list uses decodes from the captured video memory
// and palette RAM to the image make_textures.py drew (NAME.rgba), and the
// registers describe the display, the target, the background and the fog
// the scene set up.
TEST(DemoCaptures, TheEngineReadsTheSceneAsDrawn) {
    const std::vector<u8> vram = read_whole(capture("scene.ta.000.vram"));
    const std::vector<u32> regs = words_of(read_whole(capture("scene.ta.000.vram.regs")));
    ASSERT_EQ(regs.size(), 2048u);
    const SceneFile scene = scene_file();
    std::vector<u32> palette(render::kPaletteSize);
    render::unpack_palette(regs.data() + 0x1000 / 4, regs[0x108 / 4] & 3, palette.data());

    // The textures by the words the polygons carry.
    render::Frame f = parse(stream(0));
    std::set<u32> decoded;
    for (const std::vector<render::Polygon>& list : f.lists) {
        for (const render::Polygon& p : list) {
            if ((p.pcw & kPcwTexture) == 0 || decoded.count(p.tcw) != 0) continue;
            decoded.insert(p.tcw);
            const SceneTexture* t = nullptr;
            for (const SceneTexture& s : scene.textures) t = s.tcw == p.tcw ? &s : t;
            ASSERT_NE(t, nullptr) << hex_text(p.tcw, 8);
            SCOPED_TRACE(t->name);
            render::TextureInfo info;
            ASSERT_TRUE(render::describe_texture(p.tcw, p.tsp, render::texture_stride_pitch(regs[0x0E4 / 4]), info));
            std::vector<u32> texels;
            ASSERT_TRUE(render::decode_texture(info, vram.data(), vram.size(), palette.data(), texels));
            const std::vector<u8> want = read_whole(std::string(ORVIK_DEMO_TEXTURES) + "/" + t->name + ".rgba");
            ASSERT_EQ(want.size(), size_t{t->width} * t->height * 4);
            // A stride texture keeps its TSP width: its image is the first
            // `width` texels of each row.
            ASSERT_GE(info.width, t->width);
            ASSERT_EQ(info.height, t->height);
            u32 wrong = 0;
            for (u32 y = 0; y < t->height; ++y) {
                for (u32 x = 0; x < t->width; ++x) {
                    u32 w;
                    std::memcpy(&w, want.data() + 4 * (size_t{y} * t->width + x), 4);
                    wrong += texels[size_t{y} * info.width + x] != w ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
    EXPECT_EQ(decoded.size(), scene.textures.size());

    // Shown and drawn: 640 x 480 RGB565, the two framebuffers.
    render::FramebufferInfo shown;
    ASSERT_TRUE(render::describe_framebuffer(regs.data(), shown));
    EXPECT_EQ(shown.describe().substr(0, 17), "640x480 RGB565 at");
    EXPECT_EQ(shown.enabled, 1u);
    EXPECT_EQ(shown.stride, 0u);
    render::FramebufferInfo target;
    ASSERT_TRUE(render::describe_write_framebuffer(regs.data(), shown.width, shown.height, target));
    EXPECT_EQ(target.width, 640u);
    EXPECT_EQ(target.height, 480u);
    EXPECT_EQ(target.format, shown.format);
    EXPECT_EQ(target.stride, 0u);
    EXPECT_EQ(render::describe_render_target(regs.data()) >> 32, 0u) << "it never draws into the one shown";
    EXPECT_EQ(shown.address + target.address, FB0_ADDRESS + FB1_ADDRESS);

    // The background: an untextured Gouraud plane, dark at the top and
    // lighter at the bottom, behind everything.
    const f32 z_min = f.z_min;
    ASSERT_TRUE(render::add_background(f, regs.data(), vram.data(), vram.size()));
    const render::Polygon& back = f.lists[0].front();
    EXPECT_EQ(back.pcw & kPcwTexture, 0u);
    ASSERT_EQ(back.count, 4u);
    EXPECT_EQ(f.vertices[back.first].base, 0xFF102040u);
    EXPECT_EQ(f.vertices[back.first + 3].base, 0xFF4070A0u);
    EXPECT_LT(f.vertices[back.first].z, z_min);

    // Table fog: dense at the floor's horizon (depth 0.25), gone close by
    // (depth 1).
    render::FogSettings fog;
    render::describe_fog(regs.data(), fog);
    EXPECT_EQ(fog.density, 256.0f);
    EXPECT_GT(render::fog_table_value(fog, 0.25f), 0.5f);
    EXPECT_EQ(render::fog_table_value(fog, 1.0f), 0.0f);
}

}  // namespace
}  // namespace orvik::test

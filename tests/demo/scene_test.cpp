// The demo's scene on a console: a render and a frame swap every frame of
// its frame loop; its textures, palettes and background in video memory as
// SCENE.TEX has them, uploaded the three ways; the display and render target
// the registers describe; and the scene entry, which draws without end.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "mem/dc_memory.h"
#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "tests/demo/scene_file.h"

namespace orvik::test {
namespace {

// PowerVR register words by offset from 0x005F8000.
u32 pvr_reg(const Console& c, u32 offset) { return c.core.regs[offset / 4]; }

constexpr u32 kFbRCtrl = 0x044;
constexpr u32 kFbWCtrl = 0x048;
constexpr u32 kFbWLinestride = 0x04C;
constexpr u32 kFbRSof1 = 0x050;
constexpr u32 kFbRSize = 0x05C;
constexpr u32 kFbWSof1 = 0x060;
constexpr u32 kParamBase = 0x020;
constexpr u32 kRegionBase = 0x02C;
constexpr u32 kIspBackgndT = 0x08C;
constexpr u32 kFogDensity = 0x0B8;
constexpr u32 kTextControl = 0x0E4;
constexpr u32 kPalRamCtrl = 0x108;
constexpr u32 kFogTable = 0x200;
constexpr u32 kPaletteRam = 0x1000;

struct Frame {
    u64 renders;
    u64 swaps;
};

TEST(DemoScene, ARenderAndAFrameSwapEveryFrame) {
    Console c;
    std::vector<Frame> frames;
    c.each_vblank = [&] { frames.push_back({c.core.renders_started, c.core.frame_swaps}); };
    c.boot(demo_file("demo.gdi"));
    ASSERT_TRUE(c.until_quiet([&] { c.run_interpreted(); })) << c.serial.text;
    EXPECT_EQ(c.serial.text, expected_serial(c.sys.memory.flash));

    // Frame by frame: the check's one render, then a run of SCENE_FRAMES
    // frames with a render and a swap each; the set-up's swap comes before
    // the first scene frame or with it, the last frame's after the run.
    std::vector<Frame> step;
    for (size_t i = 1; i < frames.size(); ++i) {
        step.push_back({frames[i].renders - frames[i - 1].renders, frames[i].swaps - frames[i - 1].swaps});
    }
    size_t first = 0;
    while (first < step.size() && !(step[first].renders == 1 && frames[first].renders >= 1)) ++first;
    ASSERT_LT(first + SCENE_FRAMES, step.size());
    for (size_t i = 0; i < SCENE_FRAMES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(step[first + i].renders, 1u);
        EXPECT_EQ(step[first + i].swaps, i == 0 ? step[first].swaps : 1u);
    }
    EXPECT_GE(step[first].swaps, 1u);
    EXPECT_LE(step[first].swaps, 2u);
    for (size_t i = first + SCENE_FRAMES; i < step.size(); ++i) EXPECT_EQ(step[i].renders, 0u) << i;
    EXPECT_EQ(c.core.renders_started, 1u + SCENE_FRAMES);
    EXPECT_EQ(c.core.renders_done, 1u + SCENE_FRAMES);
    EXPECT_EQ(c.core.frame_swaps, SCENE_FRAMES + 2u);
}

TEST(DemoScene, VideoMemoryHoldsTheTexturesAsTheFileHasThem) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    ASSERT_TRUE(c.until_quiet([&] { c.run_interpreted(); })) << c.serial.text;
    const SceneFile scene = scene_file();
    ASSERT_EQ(scene.textures.size(), 7u);

    // Every texture where its control word says, by whichever of the three
    // ways it went: the first of every three by channel-2 DMA, the next
    // through the store queues and the direct texture path, the next by CPU
    // stores.
    u64 dma_bytes = 0;
    u64 sq_bytes = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        const SceneTexture& t = scene.textures[i];
        SCOPED_TRACE(t.name);
        const std::vector<u8> data = scene.data(t);
        ASSERT_FALSE(data.empty());
        ASSERT_LE(t.vram() + data.size(), FB0_ADDRESS);
        EXPECT_EQ(std::memcmp(c.sys.memory.vram + t.vram(), data.data(), data.size()), 0);
        if (i % 3 == 0) dma_bytes += data.size();
        if (i % 3 == 1) sq_bytes += data.size();
    }
    EXPECT_EQ(c.sysblock.transfers, 3u);
    EXPECT_EQ(c.sysblock.texture_bytes, dma_bytes);
    EXPECT_EQ(c.sysblock.refused, 0u);
    EXPECT_EQ(c.core.texture_words, sq_bytes / 4);

    // The palettes in palette RAM, in the ARGB8888 format.
    ASSERT_EQ(scene.palettes.size(), 2u);
    for (const ScenePalette& p : scene.palettes) {
        for (u32 j = 0; j < p.count; ++j) {
            EXPECT_EQ(pvr_reg(c, kPaletteRam + 4 * (p.first + j)), scene.word(p.offset + 4 * j)) << p.first + j;
        }
    }
    EXPECT_EQ(pvr_reg(c, kPalRamCtrl), 3u);
    // The stride texture's line length in 32-texel units.
    const SceneTexture* stride = scene.texture("STRIDE");
    ASSERT_NE(stride, nullptr);
    EXPECT_EQ(pvr_reg(c, kTextControl) & 0x1F, stride->width / 32);
}

TEST(DemoScene, TheRegistersDescribeTheDisplayTheTargetAndTheBackground) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    ASSERT_TRUE(c.until_quiet([&] { c.run_interpreted(); })) << c.serial.text;

    // Shown: on, RGB565, 640 x 480 from the lines' 320 words, lines back to
    // back, the 27 MHz pixel clock (progressive).
    const u32 ctrl = pvr_reg(c, kFbRCtrl);
    EXPECT_EQ(ctrl & 1, 1u);
    EXPECT_EQ((ctrl >> 2) & 3, 1u);
    EXPECT_NE(ctrl & (1u << 23), 0u);
    const u32 size = pvr_reg(c, kFbRSize);
    EXPECT_EQ(((size & 0x3FF) + 1) * 2, 640u);
    EXPECT_EQ(((size >> 10) & 0x3FF) + 1, 480u);
    EXPECT_EQ((size >> 20) & 0x3FF, 1u);
    // The last frame drawn is shown and the target is the other buffer.
    const u32 shown = pvr_reg(c, kFbRSof1);
    const u32 target = pvr_reg(c, kFbWSof1);
    EXPECT_TRUE(shown == FB0_ADDRESS || shown == FB1_ADDRESS) << hex_text(shown, 8);
    EXPECT_EQ(target, shown == FB0_ADDRESS ? FB1_ADDRESS : FB0_ADDRESS);
    EXPECT_EQ(pvr_reg(c, kFbWCtrl) & 7, 1u);               // RGB565
    EXPECT_EQ(pvr_reg(c, kFbWLinestride) * 8, 640u * 2);  // a line in 8-byte units
    EXPECT_EQ(pvr_reg(c, kParamBase), PARAM_BASE_ADDRESS);
    EXPECT_EQ(pvr_reg(c, kRegionBase), REGION_BASE_ADDRESS);

    // The background tag: three nonzero control words where ISP_BACKGND_T
    // points, three vertices of four words after them (one word to skip).
    const u32 tag_t = pvr_reg(c, kIspBackgndT);
    EXPECT_EQ((tag_t >> 24) & 7, 1u);
    const u32 tag = (PARAM_BASE_ADDRESS & 0x700000) + ((tag_t >> 1) & 0x7FFFFC);
    auto word32 = [&](u32 offset) {
        u32 v;
        std::memcpy(&v, c.sys.memory.vram + mem::DcMemory::vram_map32(offset), 4);
        return v;
    };
    EXPECT_NE(word32(tag), 0u);
    EXPECT_NE(word32(tag + 4), 0u);
    const f32 p1x = std::bit_cast<f32>(word32(tag + 12 + 16));
    const f32 p2y = std::bit_cast<f32>(word32(tag + 12 + 32 + 4));
    EXPECT_EQ(p1x, 640.0f);
    EXPECT_EQ(p2y, 480.0f);

    // Table fog: density 1.0 x 2^8; the table falls from far to near.
    EXPECT_EQ(pvr_reg(c, kFogDensity), 0x8008u);
    EXPECT_GT((pvr_reg(c, kFogTable) >> 8) & 0xFF, 0u);
    EXPECT_EQ((pvr_reg(c, kFogTable + 4 * 127) >> 8) & 0xFF, 0u);
    for (u32 i = 1; i < 128; ++i) {
        EXPECT_LE((pvr_reg(c, kFogTable + 4 * i) >> 8) & 0xFF, (pvr_reg(c, kFogTable + 4 * (i - 1)) >> 8) & 0xFF) << i;
        EXPECT_EQ(pvr_reg(c, kFogTable + 4 * (i - 1)) & 0xFF, (pvr_reg(c, kFogTable + 4 * i) >> 8) & 0xFF) << i;
    }
}

TEST(DemoScene, TheSceneEntryDrawsWithoutEnd) {
    Console c;
    c.frame_budget = kQuietFrames;
    u64 last_renders = 0;
    u64 renders_at_budget = 0;
    c.each_vblank = [&] {
        renders_at_budget = c.core.renders_started - last_renders;
        last_renders = c.core.renders_started;
    };
    c.boot(demo_file("demo.gdi"), DEMO_ENTRY_SCENE);
    EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
    EXPECT_EQ(c.serial.text, expected_scene_serial(c.sys.memory.flash));
    // Still drawing, a render a frame, after the main entry's scene has ended.
    EXPECT_GT(c.core.renders_started, 1u + SCENE_FRAMES);
    EXPECT_EQ(renders_at_budget, 1u);
    EXPECT_EQ(c.sys.memory.faults.total, 0u) << c.sys.memory.faults.format();
}

}  // namespace
}  // namespace orvik::test

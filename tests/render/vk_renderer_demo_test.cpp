// The demo title's own frames (games/demo/make_captures.cmake: three
// consecutive display lists with the video memory and registers of the
// first) drawn by the renderer as the windowed run sets it up, and by the
// reference rasteriser from the same words: the background, the textured
// floor under table fog, the six kinds of texture, flat, Gouraud,
// floating-colour and intensity polygons, the modifier volume, the sorted
// translucent quads, the punch-through sprite and the marker.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pvr/regs.h"
#include "render/background.h"
#include "render/display_list.h"
#include "render/fog.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk::test {
namespace {

std::vector<u8> capture(const std::string& name) {
    return orvik::test::read_file(std::string(ORVIK_DEMO_CAPTURES) + "/" + name);
}

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

u32 reg(const std::vector<u32>& regs, u32 address) { return regs[pvr::reg_index(address)]; }

TEST(RenderVkDemoCaptures, RendersMatchTheReference) {
    RendererRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(640, 480, error)) << error;
    const std::vector<u8> vram = capture("scene.ta.000.vram");
    const std::vector<u32> regs = words_of(capture("scene.ta.000.vram.regs"));
    ASSERT_EQ(vram.size(), rig.vram.size());
    ASSERT_EQ(regs.size(), pvr::kRegWords);
    rig.vram = vram;
    for (u32 i = 0; i < kPaletteSize; ++i) rig.palette_ram[i] = regs[pvr::reg_index(pvr::kPaletteRam) + i];
    rig.palette_format = static_cast<PaletteFormat>(reg(regs, pvr::kPalRamCtrl) & 3);
    rig.text_control = reg(regs, pvr::kTextControl);
    rig.renderer.set_memory(rig.vram.data(), rig.vram.size(), rig.palette_ram.data(), rig.palette_format);

    // The windowed run's per-frame values.
    FrameGeometry g;
    g.alpha_ref = static_cast<f32>(reg(regs, pvr::kPtAlphaRef) & 0xFF) / 255.0f;
    g.shadow = static_cast<f32>(reg(regs, pvr::kFpuShadScale) & 0xFF) / 256.0f;
    g.autosort = (reg(regs, pvr::kFpuParamCfg) & (1u << 21)) != 0 || (reg(regs, pvr::kIspFeedCfg) & 1) == 0;
    describe_fog(regs.data(), g.fog);

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        char name[32];
        std::snprintf(name, sizeof name, "scene.ta.%03d", n);
        const std::vector<u32> words = words_of(capture(name));
        DisplayList list;
        list.reset();
        list.feed_stream(words.data(), words.size());
        Frame& frame = list.frame;
        ASSERT_TRUE(add_background(frame, regs.data(), rig.vram.data(), rig.vram.size()));
        ASSERT_FALSE(frame.modifiers.empty());
        ASSERT_EQ(frame.lists[2].size(), 3u);
        ASSERT_EQ(frame.lists[4].size(), 1u);

        const Comparison c = rig.check(frame, g, 1);
        EXPECT_GE(c.compared, 640u * 480u * 9 / 10);
        // Three translucent layers, each blend rounded to 8 bits, can add
        // up one step more than 1/255: a handful of pixels where they
        // overlap (about 90 here), none by more.
        EXPECT_LE(c.differing, c.compared / 1000) << describe(c);
        const Comparison loose = render::test::compare(
            [&] {
                Reference ref(640, 480);
                RefSwitches s;
                s.modvol = rig.renderer.modvol();
                ref.render(frame, reference_geometry(g), rig.reference_textures(), s);
                return ref;
            }(),
            rig.last_gpu.data(), 2);
        EXPECT_EQ(loose.differing, 0u) << describe(loose);
        EXPECT_EQ(rig.renderer.draws, static_cast<u32>(frame.polygon_count()));
        EXPECT_EQ(rig.renderer.modifier_triangles, static_cast<u32>(frame.modifiers.size()));
        EXPECT_EQ(rig.renderer.textures().failed, 0u);
    }
}

}  // namespace
}  // namespace orvik::render::vk::test

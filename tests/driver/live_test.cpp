// The windowed run object on lavapipe under a private X server: the window
// and render target sizes start gives for a scale and an aspect, and the
// demo title's own display lists (games/demo/make_captures.cmake) drawn
// through Live::render into its off-screen target, read back and compared
// with the reference rasteriser; the textures the guest rewrites are
// dropped, and a frame written back lands in video memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/live.h"
#include "fenv/fenv.h"
#include "pvr/core.h"
#include "pvr/regs.h"
#include "render/framebuffer.h"
#include "render/texture.h"
#include "system/system.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/render/renderer_rig.h"
#include "tests/support/gpu_test.h"

namespace orvik::driver {
namespace {

using render::vk::test::RendererRig;

std::vector<u8> capture(const std::string& name) {
    return orvik::test::read_file(std::string(ORVIK_DEMO_CAPTURES) + "/" + name);
}

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// A console's memory map and PowerVR core holding the captured video memory
// and registers, and a Live over them.
struct Console {
    System system;
    pvr::Core core{system.scheduler, system.holly_intc, system.spg, system.memory};
    std::vector<u32> regs = words_of(capture("scene.ta.000.vram.regs"));

    Console() {
        const std::vector<u8> vram = capture("scene.ta.000.vram");
        EXPECT_EQ(vram.size(), size_t{mem::kVramSize});
        EXPECT_EQ(regs.size(), size_t{pvr::kRegWords});
        std::memcpy(system.memory.vram, vram.data(), std::min<size_t>(vram.size(), mem::kVramSize));
        std::memcpy(core.regs.data(), regs.data(), std::min(regs.size(), core.regs.size()) * 4);
    }

    u32 reg(u32 address) const { return regs[pvr::reg_index(address)]; }
};

// Waits for a frame lavapipe may still be compiling shaders for.
const u32* read_back(render::vk::Offscreen& target) {
    for (int i = 0; i < 30 && !target.wait(); ++i) {
    }
    return target.pixels();
}

TEST(Live, StartSizesTheTargetAndTheWindowByScaleAndAspect) {
    struct Case {
        f32 scale;
        f32 aspect;
        u32 target_width, target_height;
        int window_width, window_height;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 640, 480, 960, 720},
        {2.0f, 0.0f, 1280, 960, 960, 720},
        {1.0f, 1.7777778f, 853, 480, 1280, 720},
        {1.5f, 0.0f, 960, 720, 960, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SCOPED_TRACE(c.aspect);
        const Sizes s = target_sizes(c.scale, c.aspect);
        EXPECT_EQ(s.target_width, c.target_width);
        EXPECT_EQ(s.target_height, c.target_height);
        EXPECT_EQ(s.window_width, c.window_width);
        EXPECT_EQ(s.window_height, c.window_height);
    }
    // Started for real: the window keeps its size whatever the scale.
    for (const Case& c : {cases[1], cases[2]}) {
        Console console;
        Live live(console.system.memory, console.core);
        ASSERT_TRUE(live.start(c.scale, true, window_title("Live"), c.aspect, false)) << live.error;
        EXPECT_EQ(live.target.width(), c.target_width);
        EXPECT_EQ(live.target.height(), c.target_height);
        int w = 0;
        int h = 0;
        live.window.pixel_size(w, h);
        EXPECT_EQ(w, c.window_width);
        EXPECT_EQ(h, c.window_height);
        EXPECT_STREQ(SDL_GetWindowTitle(live.window.sdl_window), "Live - Orvik Recomp");
        // The guest's 640 by 480 is mapped onto the whole target.
        EXPECT_EQ(live.geometry.width, 640.0f);
        EXPECT_EQ(live.geometry.height, 480.0f);
    }
    EXPECT_EQ(window_title(""), "Orvik Recomp");
}

TEST(Live, RendersTheDemoScenesDisplayListsAsTheReferenceDoes) {
    Console console;
    Live live(console.system.memory, console.core);
    live.target.readback = true;
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;

    RendererRig rig;  // not started: only its reference textures are used
    std::memcpy(rig.vram.data(), console.system.memory.vram, rig.vram.size());
    for (u32 i = 0; i < render::kPaletteSize; ++i) rig.palette_ram[i] = console.reg(pvr::kPaletteRam + 4 * i);
    rig.palette_format = static_cast<render::PaletteFormat>(console.reg(pvr::kPalRamCtrl) & 3);
    rig.text_control = console.reg(pvr::kTextControl);

    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        char name[32];
        std::snprintf(name, sizeof name, "scene.ta.%03d", n);
        const std::vector<u32> words = words_of(capture(name));
        live.render(words);
        EXPECT_EQ(live.renders, static_cast<u64>(n + 1));
        EXPECT_EQ(live.last_list, words);
        const u32* gpu = read_back(live.target);
        ASSERT_NE(gpu, nullptr) << live.target.error;

        const render::Frame& frame = live.display_list.frame;
        render::test::Reference ref(640, 480);
        render::test::RefSwitches s;
        s.modvol = live.renderer.modvol();
        ref.render(frame, render::vk::test::reference_geometry(live.geometry), rig.reference_textures(), s);
        const render::test::Comparison exact = render::test::compare(ref, gpu, 1);
        EXPECT_GE(exact.compared, 640u * 480u * 9 / 10);
        // As in the renderer's own test of these frames: a handful of
        // pixels where three translucent layers overlap round one step
        // further, none by more.
        EXPECT_LE(exact.differing, exact.compared / 1000) << render::vk::test::describe(exact);
        const render::test::Comparison loose = render::test::compare(ref, gpu, 2);
        EXPECT_EQ(loose.differing, 0u) << render::vk::test::describe(loose);
    }
    // The frame-wide values came from the registers.
    EXPECT_FLOAT_EQ(live.geometry.alpha_ref, static_cast<f32>(console.reg(pvr::kPtAlphaRef) & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(live.geometry.shadow, static_cast<f32>(console.reg(pvr::kFpuShadScale) & 0xFF) / 256.0f);
    EXPECT_EQ(live.backgrounds, 3u);
    EXPECT_EQ(live.renderer.textures().failed, 0u);
    EXPECT_EQ(live.written_back, 0u);
    render::FramebufferInfo out;
    ASSERT_TRUE(render::describe_write_framebuffer(console.regs.data(), 640, 480, out));
    EXPECT_EQ(live.written_addresses, std::vector<u32>{out.address});
    EXPECT_EQ(live.write_address, out.address);

    // The report's first line counts what was drawn.
    const std::string report = live.report();
    EXPECT_EQ(report.rfind("window: 3 frames drawn (3 with a background plane), 0 presented", 0), 0u) << report;
}

TEST(Live, TexturesTheGuestRewroteAreDroppedInRunsOfPages) {
    Console console;
    Live live(console.system.memory, console.core);
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    const std::vector<u32> words = words_of(capture("scene.ta.000"));
    live.render(words);
    ASSERT_NE(read_back(live.target), nullptr);
    const u32 made = live.renderer.textures().made;
    ASSERT_GT(made, 0u);

    // Nothing written: nothing dropped, nothing decoded again.
    live.render(words);
    ASSERT_NE(read_back(live.target), nullptr);
    EXPECT_EQ(live.textures_dropped, 0u);
    EXPECT_EQ(live.renderer.textures().made, made);

    // Every page written: every texture goes, and the map is cleared.
    mem::DcMemory& m = console.system.memory;
    m.vram_dirty.fill(~u64{0});
    m.vram_written = 1;
    live.render(words);
    EXPECT_EQ(live.textures_dropped, made);
    EXPECT_EQ(m.vram_written, 0);
    for (u64 w : m.vram_dirty) EXPECT_EQ(w, 0u);
    EXPECT_EQ(live.renderer.textures().made, 2 * made);
}

TEST(Live, NoVramInvalidateKeepsTexturesButClearsTheMap) {
    ASSERT_EQ(setenv("ORVIK_NO_VRAM_INVALIDATE", "", 1), 0);  // set at all, even empty
    Console console;
    Live live(console.system.memory, console.core);
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    const std::vector<u32> words = words_of(capture("scene.ta.000"));
    live.render(words);
    mem::DcMemory& m = console.system.memory;
    m.vram_dirty.fill(~u64{0});
    m.vram_written = 1;
    live.render(words);
    EXPECT_EQ(live.textures_dropped, 0u);
    EXPECT_EQ(m.vram_written, 0);
    EXPECT_EQ(m.vram_dirty[5], 0u);
}

TEST(Live, WritebackPutsTheFrameIntoVideoMemory) {
    Console console;
    Live live(console.system.memory, console.core);
    live.writeback = true;
    live.target.readback = true;
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    render::FramebufferInfo out;
    ASSERT_TRUE(render::describe_write_framebuffer(console.regs.data(), 640, 480, out));
    // The target's bytes before: overwritten by the render.
    u32 lo = 0;
    u32 hi = 0;
    ASSERT_TRUE(render::framebuffer_vram_range(out, lo, hi));
    // A first frame without write-back: lavapipe builds its shaders while
    // it draws one, which can take the target longer than its wait.
    live.writeback = false;
    live.render(words_of(capture("scene.ta.000")));
    ASSERT_NE(read_back(live.target), nullptr);
    live.writeback = true;
    std::memset(console.system.memory.vram + lo, 0x5A, hi - lo);
    live.render(words_of(capture("scene.ta.000")));
    ASSERT_EQ(live.written_back, 1u) << live.target.error;
    // What the display would show there now decodes to the rendered picture.
    render::FramebufferInfo as_shown = out;
    as_shown.enabled = 1;
    std::vector<u32> decoded;
    ASSERT_TRUE(render::decode_framebuffer(as_shown, console.system.memory.vram, mem::kVramSize, decoded));
    const u32* gpu = live.target.pixels();
    ASSERT_NE(gpu, nullptr);
    u64 far = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((decoded[i] >> shift) & 0xFF);
            const int b = static_cast<int>((gpu[i] >> shift) & 0xFF);
            // The guest's pixel format keeps 5 or 6 bits a channel.
            if (std::abs(a - b) > 8) far += 1;
        }
    }
    EXPECT_EQ(far, 0u);

    // No pixels to be had (a GPU that ran past its time): nothing written.
    const std::vector<u8> before(console.system.memory.vram, console.system.memory.vram + mem::kVramSize);
    EXPECT_FALSE(live.write_back(out, nullptr));
    EXPECT_EQ(live.written_back, 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), console.system.memory.vram));
}

// A frame written back lies in the 64-bit array at vram_map32 of its
// 32-bit-path offsets, spread over about twice its size and, above 4 MiB,
// interleaved with the lower half: the textures dropped are those over the
// bytes written, not those at the offset taken as an array offset.
TEST(Live, WritebackDropsTheTexturesUnderTheBytesItWrote) {
    Console console;
    Live live(console.system.memory, console.core);
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    const std::vector<u32> words = words_of(capture("scene.ta.000"));
    live.render(words);  // without write-back, as above
    ASSERT_NE(read_back(live.target), nullptr);
    const u32 made = live.renderer.textures().made;
    ASSERT_GT(made, 0u);

    // The textures of the frame, as array ranges.
    std::vector<std::pair<u32, u32>> textures;
    const render::Frame& frame = live.display_list.frame;
    for (const auto& list : frame.lists) {
        for (const render::Polygon& p : list) {
            render::TextureInfo info;
            if ((p.pcw & (1u << 3)) == 0 ||
                !render::describe_texture(p.tcw, p.tsp, render::texture_stride_pitch(console.reg(pvr::kTextControl)),
                                          info)) {
                continue;
            }
            textures.emplace_back(info.address, info.address + info.size_bytes());
        }
    }
    ASSERT_FALSE(textures.empty());
    auto overlaps = [&](u32 lo, u32 hi) {
        return std::any_of(textures.begin(), textures.end(), [&](const auto& t) { return t.first < hi && lo < t.second; });
    };
    // A render target in the upper half whose bytes land on a texture while
    // its offset range, read as array offsets, holds none.
    render::FramebufferInfo out;
    ASSERT_TRUE(render::describe_write_framebuffer(console.regs.data(), 640, 480, out));
    u32 chosen = 0;
    for (u32 a = 0x400000; a + out.extent() <= mem::kVramSize && chosen == 0; a += 0x1000) {
        render::FramebufferInfo f = out;
        f.address = a;
        u32 lo = 0;
        u32 hi = 0;
        if (render::framebuffer_vram_range(f, lo, hi) && overlaps(lo, hi) &&
            !overlaps(a, static_cast<u32>(a + f.extent()))) {
            chosen = a;
        }
    }
    ASSERT_NE(chosen, 0u);
    const u64 dropped = live.textures_dropped;
    console.core.regs[pvr::reg_index(pvr::kFbWSof1)] = chosen;
    live.writeback = true;
    live.render(words);
    EXPECT_EQ(live.written_back, 1u);
    EXPECT_GT(live.textures_dropped, dropped);
}

TEST(Live, KeepsTheFirstEightRenderTargetAddresses) {
    Console console;
    Live live(console.system.memory, console.core);
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    const std::vector<u32> words = words_of(capture("scene.ta.000"));
    live.render(words);
    ASSERT_NE(read_back(live.target), nullptr);
    live.written_addresses.clear();
    std::vector<u32> seen;
    for (u32 i = 0; i < 10; ++i) {
        const u32 address = 0x200000 + i * 0x40000;
        console.core.regs[pvr::reg_index(pvr::kFbWSof1)] = address;
        live.render(words);
        live.render(words);  // the same again is not a new one
        if (seen.size() < 8) seen.push_back(address);
        EXPECT_EQ(live.write_address, address);
    }
    EXPECT_EQ(live.written_addresses, seen);
}

// The render hook is reached from a guest register write, in the guest's
// floating-point mode: the hook before it and the renderer run in the
// host's, and the guest's comes back after.
TEST(Live, RenderHookRunsInTheHostModeAfterTheHookBeforeIt) {
    Console console;
    Live live(console.system.memory, console.core);
    ASSERT_TRUE(live.start(1.0f, true, "Live", 0.0f, false)) << live.error;
    std::vector<std::string> order;
    fenv::Mode inside = 0xFFFF;
    const auto hook = make_render_hook(live, [&](const std::vector<u32>& words) {
        inside = fenv::current();
        order.push_back("capture " + std::to_string(words.size()) + ", renders " + std::to_string(live.renders));
    });
    const fenv::Mode guest = fenv::kTowardZero | fenv::kFlush;
    fenv::apply(guest);
    hook(words_of(capture("scene.ta.000")));
    const fenv::Mode after = fenv::current();
    fenv::reset_host();
    EXPECT_EQ(inside, fenv::current());
    EXPECT_EQ(after, guest);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "capture " + std::to_string(words_of(capture("scene.ta.000")).size()) + ", renders 0");
    EXPECT_EQ(live.renders, 1u);
    EXPECT_EQ(render_totals().renders, 1u);
    EXPECT_GT(render_totals().ns, 0u);
}

}  // namespace
}  // namespace orvik::driver

// A guest program draws its framebuffer with the CPU through the 32-bit
// path of video memory and displays it, on the console's memory map with
// the PowerVR core mapped. The display reads that framebuffer through the
// same path: decoding shows the picture as drawn, where reading FB_R_SOF1's
// offset straight from the 64-bit array finds none of it; and a render
// written back is what the guest reads there afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "devinterp/devinterp.h"
#include "holly/intc.h"
#include "mem/dc_memory.h"
#include "pvr/core.h"
#include "pvr/spg.h"
#include "render/framebuffer.h"
#include "sched/scheduler.h"
#include "sh4/ctx.h"
#include "sh4/intc.h"

namespace orvik::render {
namespace {

constexpr u32 kLoad = 0x8C010000;
constexpr u32 kReturn = 0x8C00FFF0;
constexpr u32 kWidth = 64, kHeight = 32;

struct Console {
    sched::Scheduler s;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    pvr::Spg spg{s, holly};
    mem::DcMemory m;
    pvr::Core core{s, holly, spg, m};
    Console() {
        m.map_mmio(pvr::kRegBase, pvr::kRegEnd, &core);
        m.refresh_fast_path();
    }
    // Loads and runs the guest program to its return.
    void run(const char* path) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(image.empty());
        std::memcpy(m.ram_buf + (kLoad & 0xFFFFFF), image.data(), image.size());
        sh4::Ctx ctx{};
        ctx.sr = 0x700000F0;
        ctx.deadline = sh4::kNever;
        ctx.r[15] = 0x8C0F0000;
        ctx.pr = kReturn;
        ctx.pc = kLoad;
        devinterp::Stats stats;
        ASSERT_EQ(devinterp::run(ctx, m, kReturn, {}, &stats), 0);
    }
};

u32 rgb565_texel(u32 v) { return ((v >> 11) << 3) | ((((v >> 5) & 63) << 2) << 8) | (((v & 31) << 3) << 16) | 0xFF000000u; }

TEST(FramebufferGuest, CpuDrawnFramebufferIsShownAsDrawn) {
    Console c;
    c.run(ORVIK_FB_GUEST_BIN);

    FramebufferInfo info;
    ASSERT_TRUE(describe_framebuffer(c.core.regs.data(), info));
    EXPECT_EQ(info.describe(), "64x32 RGB565 at 0x200000, stride +0");

    std::vector<u32> shown;
    ASSERT_TRUE(decode_framebuffer(info, c.m.vram, mem::kVramSize, shown));
    for (u32 i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(shown[i], rgb565_texel(i)) << i;

    // The guest's halfwords lie in the 64-bit array as the 32-bit path puts
    // them: word k of the path at 0x400000 + 8k. At FB_R_SOF1's own offset
    // the array holds other words of the path (from 0x100000), which the
    // guest never wrote: read straight, the picture is not there at all.
    u32 found_straight = 0;
    for (u32 i = 0; i < kWidth * kHeight; ++i) {
        u16 straight;
        std::memcpy(&straight, c.m.vram + info.address + 2 * i, 2);
        if (straight == i) found_straight += 1;
    }
    EXPECT_LE(found_straight, 1u);  // pixel 0 is 0 either way
    u16 pixel3;
    std::memcpy(&pixel3, c.m.vram + 0x400000 + 8 * 1 + 2, 2);
    EXPECT_EQ(pixel3, 3);
}

TEST(FramebufferGuest, WrittenBackRenderIsWhatTheGuestReads) {
    Console c;
    c.run(ORVIK_FB_GUEST_BIN);
    FramebufferInfo info;
    ASSERT_TRUE(describe_framebuffer(c.core.regs.data(), info));
    // A render of the same size: pixel n gets red n & 0xF8, blue n >> 3.
    std::vector<u32> render(kWidth * kHeight);
    for (u32 i = 0; i < render.size(); ++i) render[i] = (i & 0xF8) | (((i >> 3) & 0xF8) << 16) | 0xFF000000u;
    ASSERT_TRUE(encode_framebuffer(info, render, kWidth, kHeight, c.m.vram, mem::kVramSize));
    for (u32 i = 0; i < kWidth * kHeight; ++i) {
        const u16 want = static_cast<u16>((((i & 0xF8) >> 3) << 11) | (((i >> 3) & 0xF8) >> 3));
        ASSERT_EQ(c.m.read16(0xA5200000 + 2 * i), want) << i;
    }
    // And the display shows it again.
    std::vector<u32> shown;
    ASSERT_TRUE(decode_framebuffer(info, c.m.vram, mem::kVramSize, shown));
    EXPECT_EQ(shown[77], (77u & 0xF8) | (((77u >> 3) & 0xF8) << 16) | 0xFF000000u);
}

}  // namespace
}  // namespace orvik::render

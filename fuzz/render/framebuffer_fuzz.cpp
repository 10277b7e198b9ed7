// Framebuffers and the background plane are described by guest registers
// and read from (or written into) guest memory: any register values over
// any video memory must neither crash nor reach past the memory given
// (video memory is an exact-size copy, so the address checker sees it), a
// write-back must stay inside its framebuffer_vram_range, and a background
// polygon must refer to the vertices it added.
//
// Input: twelve register words (little-endian: FB_R_CTRL, FB_R_SIZE,
// FB_R_SOF1, FB_W_CTRL, FB_W_LINESTRIDE, FB_W_SOF1, FB_X_CLIP, FB_Y_CLIP,
// PARAM_BASE, ISP_BACKGND_T, ISP_BACKGND_D, FPU_SHAD_SCALE), a flags byte,
// then video memory (the rest). Flags bit 0 folds the framebuffer addresses
// into the memory given; bits 1-7 give the width of the rendered image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pvr/regs.h"
#include "render/background.h"
#include "render/framebuffer.h"

namespace {

using namespace orvik;
using namespace orvik::render;

constexpr u32 kRegs[12] = {pvr::kFbRCtrl,  pvr::kFbRSize,  pvr::kFbRSof1,   pvr::kFbWCtrl,
                           pvr::kFbWLinestride, pvr::kFbWSof1, pvr::kFbXClip, pvr::kFbYClip,
                           pvr::kParamBase, pvr::kIspBackgndT, pvr::kIspBackgndD, pvr::kFpuShadScale};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 49) return 0;
    std::vector<u32> regs(pvr::kRegWords, 0);
    for (u32 i = 0; i < 12; ++i) std::memcpy(&regs[pvr::reg_index(kRegs[i])], data + 4 * i, 4);
    const u8 flags = data[48];
    std::vector<u8> vram(data + 49, data + size);
    if ((flags & 1) != 0) {
        const u32 span = std::max<u32>(4, static_cast<u32>(vram.size() / 2)) & ~3u;
        regs[pvr::reg_index(pvr::kFbRSof1)] %= span;
        regs[pvr::reg_index(pvr::kFbWSof1)] %= span;
    }

    FramebufferInfo shown;
    const bool shown_ok = describe_framebuffer(regs.data(), shown);
    (void)shown.describe();
    std::vector<u32> pixels;
    if (shown_ok) {
        const bool ok = decode_framebuffer(shown, vram.data(), vram.size(), pixels);
        if (pixels.size() != size_t{shown.width} * shown.height) __builtin_trap();
        if (ok && shown.extent() > 0 && vram.empty()) __builtin_trap();
    }

    FramebufferInfo target;
    if (describe_write_framebuffer(regs.data(), shown_ok ? shown.width : 640, shown_ok ? shown.height : 480, target)) {
        const u32 pw = std::max<u32>(1, flags >> 1), ph = 3;
        std::vector<u32> image(size_t{pw} * ph);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u32>(i * 0x9E3779B1u);
        const std::vector<u8> before = vram;
        if (encode_framebuffer(target, image, pw, ph, vram.data(), vram.size())) {
            u32 lo = 0, hi = 0;
            const bool spans = framebuffer_vram_range(target, lo, hi);
            for (size_t i = 0; i < vram.size(); ++i) {
                if (vram[i] != before[i] && (!spans || i < lo || i >= hi)) __builtin_trap();
            }
        }
    }
    (void)describe_render_target(regs.data());

    Frame frame;
    frame.lists[0].push_back(Polygon{});
    if (add_background(frame, regs.data(), vram.data(), vram.size())) {
        const Polygon& p = frame.lists[0].front();
        if (frame.vertices.size() != 4 || p.first != 0 || p.count != 4 || frame.lists[0].size() != 2) __builtin_trap();
    } else if (!frame.vertices.empty() || frame.lists[0].size() != 1) {
        __builtin_trap();
    }
    return 0;
}

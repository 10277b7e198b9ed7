#pragma once
// Framebuffers in video memory: the one the display shows (FB_R_*) and the
// one a render writes (FB_W_*), their conversion to RGBA texels (red in bits
// 0-7) for display, and the writing of a rendered image back in the guest's
// pixel format, so that guest code that reads or re-displays its
// framebuffer sees the render.
//
// The display reads its framebuffer through the 32-bit path of video
// memory, where the CPU draws it too: a framebuffer address is an offset in
// that path, and its bytes lie in the memory map's 64-bit interleaved array
// at DcMemory::vram_map32 of their offset (consecutive words 8 bytes apart,
// the upper 4 MiB in the odd words). Decoding and writing back both go
// through that mapping, so a render written back is found again where it was
// written, and a framebuffer the CPU drew is shown as drawn.
// framebuffer_vram_range() gives the part of the 64-bit array a write-back
// touches, for dropping textures there.
//
// Every function reads the PowerVR register image (kRegWords words indexed
// by (address - 0x005F8000) / 4), is stateless, never throws, and never
// reads or writes past the video memory size it is given.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace orvik::render {

// Pixel formats of a framebuffer, the values of FramebufferInfo::format.
enum class FramebufferFormat : u32 {
    Rgb555 = 0,    // 16-bit word, red bits 10-14, green 5-9, blue 0-4
    Rgb565 = 1,    // red 11-15, green 5-10, blue 0-4
    Rgb888 = 2,    // bytes blue, green, red
    Argb8888 = 3,  // bytes blue, green, red, alpha
    Argb4444 = 4,  // alpha 12-15, red 8-11, green 4-7, blue 0-3
};

inline constexpr const char* kFramebufferFormatNames[5] = {"RGB555", "RGB565", "RGB888", "ARGB8888", "ARGB4444"};

// Bytes per pixel; a format above 4 counts as RGB555.
constexpr u32 framebuffer_bytes(u32 format) { return format == 2 ? 3 : format == 3 ? 4 : 2; }

struct FramebufferInfo {
    u32 address = 0;  // byte offset in the 32-bit path of video memory (24 bits)
    u32 width = 640;  // pixels
    u32 height = 480;
    u32 stride = 0;   // extra pixels from the end of one line to the start of the next
    u32 format = 1;   // FramebufferFormat
    u32 concat = 0;   // FB_R_CTRL bits 4-6: the low bits given to 5- and 6-bit channels
    u8 enabled = 0;   // display on, for a displayed framebuffer; usable, for a render target

    // bytes x height x (width + stride): the bytes from `address` it spans.
    u64 extent() const { return u64{framebuffer_bytes(format)} * height * (u64{width} + stride); }
    // "%ux%u %s at 0x%06x, stride +%u%s": width, height, format name,
    // address, stride, " (display off)" when not enabled.
    std::string describe() const;
};

// The displayed framebuffer, from FB_R_CTRL, FB_R_SOF1 and FB_R_SIZE. False
// (with `info` filled all the same) when it is wider than 1024 pixels or
// there is no register block.
bool describe_framebuffer(const u32* regs, FramebufferInfo& info);

// `out` becomes width x height RGBA texels, raster order, alpha 255. False,
// with `out` left as zeros, when the framebuffer reaches past the end of
// video memory.
bool decode_framebuffer(const FramebufferInfo& info, const u8* vram, size_t vram_size, std::vector<u32>& out);

// The render target, from FB_W_CTRL, FB_W_SOF1, FB_W_LINESTRIDE and the
// clip registers; `width` and `height` are the size to assume when the clip
// registers give none. False for pack mode 7, an empty size or no register
// block.
bool describe_write_framebuffer(const u32* regs, u32 width, u32 height, FramebufferInfo& info);

// FB_W_SOF1 & 0xFFFFFF, with bit 32 set when it equals FB_R_SOF1 & 0xFFFFFF
// (the guest renders into the framebuffer it displays).
u64 describe_render_target(const u32* regs);
inline constexpr u64 kRendersIntoDisplay = u64{1} << 32;

// Writes an RGBA image of pixels_width x pixels_height (`pixels` holds at
// least that many texels) into the described framebuffer, scaled to its
// size by nearest neighbour; the stride's pixels after each line are left
// as they are. Alpha is forced: bit 15 clear for RGB555, 255 for ARGB8888,
// 15 for ARGB4444. False for an empty image, too few pixels, or a
// framebuffer that reaches past the end of video memory.
bool encode_framebuffer(const FramebufferInfo& info, std::span<const u32> pixels, u32 pixels_width,
                        u32 pixels_height, u8* vram, size_t vram_size);

// The bytes [lo, hi) of the 64-bit video-memory array that hold the
// framebuffer's bytes (its span is about twice its extent, interleaved with
// the other half's words). False when it spans nothing or leaves the 32-bit
// path.
bool framebuffer_vram_range(const FramebufferInfo& info, u32& lo, u32& hi);

}  // namespace orvik::render

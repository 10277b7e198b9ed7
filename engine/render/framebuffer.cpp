// The displayed framebuffer and the render target: descriptions from the
// registers, decoding for display and writing a render back.

#include "render/framebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mem/dc_memory.h"
#include "mem/map.h"
#include "pvr/regs.h"

namespace orvik::render {

namespace {

using mem::DcMemory;

constexpr u32 kAddressMask = 0xFFFFFF;
constexpr u32 kHalf = mem::kVramSize / 2;  // bit 22 of a 32-bit-path offset picks the odd words

// FB_R_CTRL fields.
constexpr u32 kFbREnable = 1u << 0;
constexpr u32 fb_r_format(u32 ctrl) { return (ctrl >> 2) & 3; }
constexpr u32 fb_r_concat(u32 ctrl) { return (ctrl >> 4) & 7; }
// Without the 27 MHz pixel clock the display shows at most 240 lines.
constexpr u32 kLowClockLines = 240;

// Pack modes of FB_W_CTRL bits 0-2 as framebuffer formats; 7 is reserved.
constexpr u32 kPackFormats[7] = {0, 1, 4, 0, 2, 3, 3};

u32 reg(const u32* regs, u32 addr) { return regs[pvr::reg_index(addr)]; }

// Whether the 32-bit-path bytes [offset, offset + len) lie in the path and
// in the first vram_size bytes of the 64-bit array.
bool fits(u64 offset, u64 len, size_t vram_size) {
    if (offset + len > mem::kVramSize) return false;
    if (len == 0 || vram_size >= mem::kVramSize) return true;
    // The mapping grows within each half of the path.
    const u64 last = offset + len - 1;
    u64 top = DcMemory::vram_map32(static_cast<u32>(last));
    if (offset < kHalf && last >= kHalf) top = std::max<u64>(top, DcMemory::vram_map32(kHalf - 1));
    return top < vram_size;
}

// Copies 32-bit-path bytes out of and into the 64-bit array: word by word,
// each whole word being four consecutive bytes there.
void gather(const u8* vram, u32 offset, u32 len, u8* dst) {
    for (; len != 0 && (offset & 3) != 0; --len) *dst++ = vram[DcMemory::vram_map32(offset++)];
    for (; len >= 4; len -= 4, offset += 4, dst += 4) std::memcpy(dst, vram + DcMemory::vram_map32(offset), 4);
    for (; len != 0; --len) *dst++ = vram[DcMemory::vram_map32(offset++)];
}

void scatter(u8* vram, u32 offset, u32 len, const u8* src) {
    for (; len != 0 && (offset & 3) != 0; --len) vram[DcMemory::vram_map32(offset++)] = *src++;
    for (; len >= 4; len -= 4, offset += 4, src += 4) std::memcpy(vram + DcMemory::vram_map32(offset), src, 4);
    for (; len != 0; --len) vram[DcMemory::vram_map32(offset++)] = *src++;
}

constexpr u32 rgba(u32 r, u32 g, u32 b) { return r | (g << 8) | (b << 16) | 0xFF000000u; }

u32 decode_pixel(u32 format, u32 concat, const u8* p) {
    const u32 w16 = p[0] | (u32{p[1]} << 8);
    switch (format) {
    case 1:
        return rgba(((w16 >> 11) << 3) | concat, (((w16 >> 5) & 63) << 2) | (concat >> 1), ((w16 & 31) << 3) | concat);
    case 2:
    case 3:
        return rgba(p[2], p[1], p[0]);
    case 4:
        return rgba(((w16 >> 8) & 15) * 17, ((w16 >> 4) & 15) * 17, (w16 & 15) * 17);
    default:  // RGB555; bit 15 is not shown
        return rgba((((w16 >> 10) & 31) << 3) | concat, (((w16 >> 5) & 31) << 3) | concat, ((w16 & 31) << 3) | concat);
    }
}

void encode_pixel(u32 format, u32 texel, u8* p) {
    const u32 r = texel & 0xFF, g = (texel >> 8) & 0xFF, b = (texel >> 16) & 0xFF;
    u32 w16;
    switch (format) {
    case 1:
        w16 = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        break;
    case 2:
    case 3:
        p[0] = static_cast<u8>(b);
        p[1] = static_cast<u8>(g);
        p[2] = static_cast<u8>(r);
        if (format == 3) p[3] = 0xFF;
        return;
    case 4:
        w16 = 0xF000 | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        break;
    default:  // RGB555 (and pack mode 3's ARGB1555): bit 15 clear
        w16 = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        break;
    }
    p[0] = static_cast<u8>(w16);
    p[1] = static_cast<u8>(w16 >> 8);
}

}  // namespace

std::string FramebufferInfo::describe() const {
    char text[128];
    std::snprintf(text, sizeof text, "%ux%u %s at 0x%06x, stride +%u%s", width, height,
                  kFramebufferFormatNames[format <= 4 ? format : 0], address, stride, enabled ? "" : " (display off)");
    return text;
}

bool describe_framebuffer(const u32* regs, FramebufferInfo& info) {
    info = FramebufferInfo{};
    if (regs == nullptr) return false;
    const u32 ctrl = reg(regs, pvr::kFbRCtrl);
    info.enabled = (ctrl & kFbREnable) != 0;
    info.format = fb_r_format(ctrl);
    info.concat = fb_r_concat(ctrl);
    info.address = reg(regs, pvr::kFbRSof1) & kAddressMask;
    // FB_R_SIZE counts the line in 32-bit words less one (bits 0-9), the
    // lines less one (10-19) and the words from one line's end to the next
    // line's start plus one (20-29); here in 16-bit units.
    const u32 size = reg(regs, pvr::kFbRSize);
    const u32 x = size & 0x3FF, y = (size >> 10) & 0x3FF, m = (size >> 20) & 0x3FF;
    const u32 w16 = (x + 1) * 2;
    const u32 s16 = m != 0 ? m * 2 - 2 : 0;
    switch (info.format) {
    case 2:  // three bytes a pixel: two thirds of the 16-bit units
        info.width = (w16 * 43692) >> 16;
        info.stride = ((s16 & 0x7FFF) * 2 * 43691) >> 17;
        break;
    case 3:
        info.width = w16 / 2;
        info.stride = s16 / 2;
        break;
    default:
        info.width = w16;
        info.stride = s16;
        break;
    }
    info.height = y + 1;
    if ((ctrl & pvr::kFbRCtrlVclkDiv) == 0) info.height = std::min(info.height, kLowClockLines);
    return info.width <= 1024;
}

bool decode_framebuffer(const FramebufferInfo& info, const u8* vram, size_t vram_size, std::vector<u32>& out) {
    out.assign(size_t{info.width} * info.height, 0);
    if (vram == nullptr || !fits(info.address, info.extent(), vram_size)) return false;
    const u32 bytes = framebuffer_bytes(info.format);
    const u32 pitch = bytes * (info.width + info.stride);
    std::vector<u8> line(size_t{bytes} * info.width);
    for (u32 y = 0; y < info.height; ++y) {
        gather(vram, info.address + y * pitch, static_cast<u32>(line.size()), line.data());
        u32* row = out.data() + size_t{y} * info.width;
        for (u32 x = 0; x < info.width; ++x) row[x] = decode_pixel(info.format, info.concat, line.data() + x * bytes);
    }
    return true;
}

bool describe_write_framebuffer(const u32* regs, u32 width, u32 height, FramebufferInfo& info) {
    info = FramebufferInfo{};
    if (regs == nullptr) return false;
    const u32 xmax = (reg(regs, pvr::kFbXClip) >> 16) & 0x7FF;
    const u32 ymax = (reg(regs, pvr::kFbYClip) >> 16) & 0x3FF;
    if (xmax != 0 && ymax != 0) {
        width = xmax + 1;
        height = ymax + 1;
    }
    if (width == 0 || height == 0) return false;
    info.width = width;
    info.height = height;
    const u32 pack = reg(regs, pvr::kFbWCtrl) & 7;
    if (pack == 7) return false;
    info.format = kPackFormats[pack];
    info.address = reg(regs, pvr::kFbWSof1) & kAddressMask;
    info.enabled = 1;
    // FB_W_LINESTRIDE: the line pitch in units of 8 bytes.
    const s64 pitch = s64{reg(regs, pvr::kFbWLinestride) & 0x1FF} * 8 / framebuffer_bytes(info.format);
    info.stride = static_cast<u32>(std::max<s64>(pitch - width, 0));
    return true;
}

u64 describe_render_target(const u32* regs) {
    if (regs == nullptr) return 0;
    const u64 write = reg(regs, pvr::kFbWSof1) & kAddressMask;
    const bool same = write == (reg(regs, pvr::kFbRSof1) & kAddressMask);
    return write | (same ? kRendersIntoDisplay : 0);
}

bool encode_framebuffer(const FramebufferInfo& info, std::span<const u32> pixels, u32 pixels_width,
                        u32 pixels_height, u8* vram, size_t vram_size) {
    if (pixels_width == 0 || pixels_height == 0 || vram == nullptr) return false;
    if (pixels.size() < u64{pixels_width} * pixels_height) return false;
    if (!fits(info.address, info.extent(), vram_size)) return false;
    const u32 bytes = framebuffer_bytes(info.format);
    const u32 pitch = bytes * (info.width + info.stride);
    std::vector<u8> line(size_t{bytes} * info.width);
    for (u32 i = 0; i < info.height; ++i) {
        const u32 sy = pixels_height == info.height ? i : static_cast<u32>(u64{pixels_height} * i / info.height);
        const u32* src = pixels.data() + size_t{sy} * pixels_width;
        for (u32 j = 0; j < info.width; ++j) {
            const u32 sx = pixels_width == info.width ? j : static_cast<u32>(u64{j} * pixels_width / info.width);
            encode_pixel(info.format, src[sx], line.data() + j * bytes);
        }
        scatter(vram, info.address + i * pitch, static_cast<u32>(line.size()), line.data());
    }
    return true;
}

bool framebuffer_vram_range(const FramebufferInfo& info, u32& lo, u32& hi) {
    lo = hi = 0;
    const u64 len = info.extent();
    if (len == 0 || u64{info.address} + len > mem::kVramSize) return false;
    const u32 first = info.address, last = static_cast<u32>(info.address + len - 1);
    lo = DcMemory::vram_map32(first);
    hi = DcMemory::vram_map32(last) + 1;
    if (first < kHalf && last >= kHalf) {
        // Both halves: the lower one's words run to the array's end, the
        // upper one's start at its beginning.
        lo = std::min(lo, DcMemory::vram_map32(kHalf));
        hi = std::max(hi, DcMemory::vram_map32(kHalf - 1) + 1);
    }
    return true;
}

}  // namespace orvik::render

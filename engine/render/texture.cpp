// Texture descriptions, their sizes and names, twiddling and the palette.

#include "render/texture.h"

#include <bit>
#include <cstdio>

#include "render/texel.h"

namespace orvik::render {

namespace {

// TCW fields.
constexpr u32 kTcwAddressMask = 0x1FFFFF;  // bits 0-20, in units of 8 bytes
constexpr u32 kTcwStride = 1u << 25;
constexpr u32 kTcwScanOrder = 1u << 26;     // 1: linear
constexpr u32 kTcwVq = 1u << 30;
constexpr u32 kTcwMipmapped = 1u << 31;
constexpr u32 tcw_format(u32 tcw) { return (tcw >> 27) & 7; }
// TSP texture size: U (width) in bits 3-5, V (height) in bits 0-2.
constexpr u32 tsp_width(u32 tsp) { return 8u << ((tsp >> 3) & 7); }
constexpr u32 tsp_height(u32 tsp) { return 8u << (tsp & 7); }

u32 deposit(u32 value, u32 mask) {
    u32 out = 0;
    for (u32 bit = 1; mask != 0; bit <<= 1) {
        if ((value & bit) != 0) out |= mask & (0u - mask);  // the lowest bit still in the mask
        mask &= mask - 1;
    }
    return out;
}

}  // namespace

bool describe_texture(u32 tcw, u32 tsp, u32 stride_pitch, TextureInfo& info) {
    info = TextureInfo{};
    info.address = (tcw & kTcwAddressMask) * 8;
    info.width = tsp_width(tsp);
    info.height = tsp_height(tsp);
    info.format = tcw_format(tcw);
    info.vq = (tcw & kTcwVq) != 0;
    info.mipmapped = (tcw & kTcwMipmapped) != 0;
    info.stride = (tcw & kTcwStride) != 0;
    // YUV422 is always linear; palettised and VQ textures always twiddled
    // (bits 25-26 carry their palette selector or are ignored).
    const bool paletted = info.format == 5 || info.format == 6;
    info.twiddled = info.format != 3 && (info.vq || paletted || (tcw & (kTcwStride | kTcwScanOrder)) == 0);
    if (info.format == 5) info.palette_base = ((tcw >> 21) & 63) * 16;
    if (info.format == 6) info.palette_base = ((tcw >> 25) & 3) * 256;
    // A stride texture keeps its TSP size, over which the texture
    // coordinates run; only its rows lie TEXT_CONTROL's stride apart. A mip
    // chain is packed, so it has no stride.
    if (!info.twiddled && info.stride && !info.mipmapped && stride_pitch != 0) info.pitch = stride_pitch;
    if (info.mipmapped && info.height != info.width) info.height = info.width;
    if (info.format == 7) return false;
    if (info.width == 0 || info.width > kMaxTextureSide) return false;
    return info.pitch <= kMaxTextureSide;
}

u32 TextureInfo::size_bytes() const {
    // The largest level, rows at the pitch for a stride texture.
    u64 p = u64{width} * height;
    if (pitch != 0 && !twiddled && !vq && height != 0) p = u64{pitch} * (height - 1) + width;
    // A mip chain ends where its largest level ends: after the smaller levels
    // and the padding in front of them (mip_skip), so that a write to its
    // last texels is seen too.
    const u64 skip = mip_skip(*this);
    u64 bytes = 0;
    if (vq) {
        bytes = kVqCodebookBytes + skip + p / 4;
    } else if (format <= 4) {
        bytes = skip + 2 * p;
    } else if (format == 6) {
        bytes = skip + p;
    } else if (format == 5) {
        bytes = skip + p / 2;
    }
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

std::string TextureInfo::describe() const {
    char text[96];
    std::snprintf(text, sizeof text, "%ux%u %s%s%s%s at 0x%06x", width, height, kPixelFormatNames[format & 7],
                  twiddled ? " twiddled" : " linear", vq ? " vq" : "", mipmapped ? " mipmapped" : "", address);
    return text;
}

u32 mip_skip(const TextureInfo& info) {
    if (!info.mipmapped) return 0;
    // The smaller levels, k x k for k = 1, 2, 4, ... below the largest.
    u32 s = 0;
    for (u64 k = 1; k <= info.width / 2; k *= 2) s += static_cast<u32>(k * k);
    if (info.vq) return s / 4 + 1;
    // Three texels of padding precede the 1 x 1 level.
    return ((s + 3) << std::countr_zero(texel_bits(info.format))) >> 3;
}

u32 twiddle_index(u32 x, u32 y, u32 w, u32 h) {
    const twiddle::Masks m = twiddle::masks(w, h);
    return deposit(x, m.x) | deposit(y, m.y);
}

void unpack_palette(const u32* palette_ram, u32 format, u32* out) {
    if (palette_ram == nullptr) {
        for (u32 i = 0; i < kPaletteSize; ++i) out[i] = 0;
        return;
    }
    switch (format & 3) {
    case 0:
        for (u32 i = 0; i < kPaletteSize; ++i) out[i] = texel::from_1555(palette_ram[i] & 0xFFFF);
        break;
    case 1:
        for (u32 i = 0; i < kPaletteSize; ++i) out[i] = texel::from_565(palette_ram[i] & 0xFFFF);
        break;
    case 2:
        for (u32 i = 0; i < kPaletteSize; ++i) out[i] = texel::from_4444(palette_ram[i] & 0xFFFF);
        break;
    default:
        for (u32 i = 0; i < kPaletteSize; ++i) out[i] = texel::from_8888(palette_ram[i]);
        break;
    }
}

}  // namespace orvik::render

#pragma once
// Conversions of guest texels and palette entries to RGBA texels (red in
// bits 0-7, green 8-15, blue 16-23, alpha 24-31), shared by the texture
// decoder and the palette. Private to the render library.

#include "base/types.h"

namespace orvik::render::texel {

constexpr u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// A 5-bit channel widens by repeating its top bits below it, so 0 stays 0
// and 31 becomes 255; 6-bit green likewise.
constexpr u32 widen5(u32 c) { return (c << 3) | (c >> 2); }
constexpr u32 widen6(u32 c) { return (c << 2) | (c >> 4); }

constexpr u32 from_1555(u32 c) {
    return rgba(widen5((c >> 10) & 31), widen5((c >> 5) & 31), widen5(c & 31), (c & 0x8000) != 0 ? 255 : 0);
}
constexpr u32 from_565(u32 c) { return rgba(widen5((c >> 11) & 31), widen6((c >> 5) & 63), widen5(c & 31), 255); }
constexpr u32 from_4444(u32 c) {
    return rgba(((c >> 8) & 15) * 17, ((c >> 4) & 15) * 17, (c & 15) * 17, ((c >> 12) & 15) * 17);
}
// A bump map's texels are surface normals; drawn as a colour they are flat.
inline constexpr u32 kBump = rgba(128, 128, 255, 255);
// Palette ARGB8888: red and blue swap places.
constexpr u32 from_8888(u32 c) { return ((c >> 16) & 0xFF) | (c & 0xFF00FF00u) | ((c & 0xFF) << 16); }

// clamp(v, 0, 255) without branches or min/max, so that loops of it
// become vector code on any vector unit.
constexpr u32 clamp_byte(s32 v) {
    v &= ~(v >> 31);       // negative: 0
    v |= (255 - v) >> 31;  // above 255: all ones
    return static_cast<u32>(v) & 255;
}

// One YUV422 pair as a little-endian 32-bit word: U in bits 0-7, the left Y
// in 8-15, V in 16-23 and the right Y in 24-31. Both texels share U and V;
// the divisions truncate toward zero, as the hardware's fixed-point
// conversion does.
inline void from_yuv_pair(u32 word, u32* out) {
    const s32 u = static_cast<s32>(word & 0xFF) - 128;
    const s32 v = static_cast<s32>((word >> 16) & 0xFF) - 128;
    const s32 y0 = static_cast<s32>((word >> 8) & 0xFF);
    const s32 y1 = static_cast<s32>(word >> 24);
    const s32 rd = 11 * v / 8;
    const s32 gd = (11 * u + 22 * v) / 32;
    const s32 bd = 110 * u / 64;
    out[0] = rgba(clamp_byte(y0 + rd), clamp_byte(y0 - gd), clamp_byte(y0 + bd), 255);
    out[1] = rgba(clamp_byte(y1 + rd), clamp_byte(y1 - gd), clamp_byte(y1 + bd), 255);
}

}  // namespace orvik::render::texel

namespace orvik::render::twiddle {

// The bit positions that x and y take in a twiddled w x h index, as masks:
// twiddle_index(x, y, w, h) is x's low bits deposited into `x` and y's into
// `y` (bits of a coordinate beyond its dimension's share are dropped).
struct Masks {
    u32 x = 0;
    u32 y = 0;
};

constexpr Masks masks(u32 w, u32 h) {
    Masks m;
    u32 pos = 0;
    while (w > 1 || h > 1) {
        if (h > 1) {
            if (pos < 32) m.y |= 1u << pos;
            ++pos;
            h >>= 1;
        }
        if (w > 1) {
            if (pos < 32) m.x |= 1u << pos;
            ++pos;
            w >>= 1;
        }
    }
    return m;
}

// Fills t[0..n) with the deposit of 0, 1, 2, ... into mask: each next value
// is the previous one plus one, carried only through the mask's bits.
inline void fill_table(u32* t, u32 n, u32 mask) {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) {
        t[i] = v;
        v = ((v | ~mask) + 1) & mask;
    }
}

}  // namespace orvik::render::twiddle

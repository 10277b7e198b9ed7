/*
 * Decodes one texture from video memory into row-major 32-bit pixels, red in the lowest byte.
 * reference_decode works out the layout and the bytes it needs before it reads any, since its
 * readers carry no bounds checks. Paletted texels go straight to the output; 16-bit ones are
 * gathered first and handed to ref_convert, because YUV needs neighbouring texels together. On
 * failure the output still has width times height entries, all zero.
 */
#pragma once
// A second texture decoder, written plainly from the hardware description:
// twiddle tables built once per texture from twiddle_index, the 16-bit
// texels gathered into a 16-bit buffer, then converted texel by texel. The
// tests and the fuzz target hold the engine's decoder to it, and the
// benchmark measures the engine's against it.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/types.h"
#include "render/texture.h"

namespace orvik::test {

inline u32 ref_rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }
// Repeats the top three bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255.
inline u32 ref_5(u32 c) { return (c << 3) | (c >> 2); }

inline u32 ref_texel16(u32 format, u32 c) {
    switch (format) {
    case 0: return ref_rgba(ref_5((c >> 10) & 31), ref_5((c >> 5) & 31), ref_5(c & 31), (c >> 15) ? 255 : 0);
    case 1: return ref_rgba(ref_5(c >> 11), (((c >> 5) & 63) << 2) | (((c >> 5) & 63) >> 4), ref_5(c & 31), 255);
    case 2: return ref_rgba(((c >> 8) & 15) * 17, ((c >> 4) & 15) * 17, (c & 15) * 17, (c >> 12) * 17);
    default: return ref_rgba(128, 128, 255, 255);  // bump
    }
}

// clamp(v, 0, 255) by table (v is -220 .. 510 here): on noise a clamp that
// compiles to branches mispredicts half the time.
inline u32 ref_clamp(s32 v) {
    // Entry i holds the clamp of i - 384, so v = -220 reads entry 164 and v = 510 entry 894. The
    // mask keeps the index inside the table, but a v outside -384..639 would wrap to a wrong
    // entry.
    static const std::array<u8, 1024> table = [] {
        std::array<u8, 1024> t{};
        for (s32 i = 0; i < 1024; ++i) t[i] = static_cast<u8>(std::clamp(i - 384, 0, 255));
        return t;
    }();
    return table[static_cast<u32>(v + 384) & 1023];
}

// Converts a raster of 16-bit texels of the given format in place of `out`.
inline void ref_convert(u32 format, const std::vector<u16>& raw, u32 w, u32 h, std::vector<u32>& out) {
    if (format != 3) {
        for (size_t i = 0; i < raw.size(); ++i) out[i] = ref_texel16(format, raw[i]);
        return;
    }
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; x += 2) {
            const size_t i = size_t{y} * w + x;
            if (x + 1 >= w) {
                out[i] = 0;  // the odd last texel of a row
                continue;
            }
            // A pair shares its chroma: U is the low byte of the first texel, V that of the
            // second, and each high byte is the texel's own luma. For 0x8080, 0x80FF, v is 127 and
            // the first red is 128 + 174 = 302, clamped to 255.
            const s32 u = static_cast<s32>(raw[i] & 0xFF) - 128;
            const s32 v = static_cast<s32>(raw[i + 1] & 0xFF) - 128;
            for (u32 k = 0; k < 2; ++k) {
                const s32 y8 = raw[i + k] >> 8;
                const s32 r = y8 + 11 * v / 8;
                const s32 g = y8 - (11 * u + 22 * v) / 32;
                const s32 b = y8 + 110 * u / 64;
                out[i + k] = ref_rgba(ref_clamp(r), ref_clamp(g), ref_clamp(b), 255);
            }
        }
    }
}

inline bool reference_decode(const render::TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette,
                             std::vector<u32>& out) {
    const u32 w = info.width, h = info.height;
    out.assign(size_t{w} * h, 0);
    if (info.format == 7) return false;
    std::vector<u32> tx(w), ty(h);
    // The x and y parts are computed apart and ORed for each texel, which relies on their sharing
    // no bits.
    for (u32 x = 0; x < w; ++x) tx[x] = render::twiddle_index(x, 0, w, h);
    for (u32 y = 0; y < h; ++y) ty[y] = render::twiddle_index(0, y, w, h);
    const u64 p = u64{w} * h;
    const auto byte = [&](u64 a) { return vram[a]; };
    const auto word = [&](u64 a) { return static_cast<u16>(vram[a] | (vram[a + 1] << 8)); };
    const auto fail = [&] {
        std::fill(out.begin(), out.end(), 0u);
        return false;
    };
    const bool pal = info.format == 5 || info.format == 6;
    if (pal && palette == nullptr) return fail();

    if (info.vq) {
        const u32 shift = info.format == 5 ? 4 : info.format == 6 ? 3 : 2;
        const u64 index_start = u64{info.address} + 2048 + render::mip_skip(info);
        if (vram_size < u64{info.address} + 2048 || vram_size < index_start + (p >> shift)) return fail();
        std::vector<u16> raw(p);
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < w; ++x) {
                const u32 t = tx[x] | ty[y];
                // The low bits of t pick a texel inside an 8-byte codebook entry, the rest pick
                // the index byte. With 16-bit texels, t = 13 reads index byte 3, then the word at
                // offset 2 of that entry.
                const u64 entry = info.address + u64{byte(index_start + (t >> shift))} * 8;
                const size_t i = size_t{y} * w + x;
                if (info.format == 6) {
                    out[i] = palette[info.palette_base + byte(entry + (t & 7))];
                } else if (info.format == 5) {
                    const u8 b = byte(entry + ((t & 15) >> 1));
                    out[i] = palette[info.palette_base + ((t & 1) ? b >> 4 : b & 15)];
                } else {
                    raw[i] = word(entry + 2 * (t & 3));
                }
            }
        }
        if (!pal) ref_convert(info.format, raw, w, h, out);
        return true;
    }

    const u64 start = u64{info.address} + render::mip_skip(info);
    const u32 row = info.pitch != 0 && !info.twiddled ? info.pitch : w;
    const auto at = [&](u32 x, u32 y) -> u64 { return info.twiddled ? (tx[x] | ty[y]) : u64{y} * row + x; };
    // The last row needs only w texels, not a whole pitch: pitch 512, w 320 and h 2 need 832.
    const u64 texels = info.twiddled ? p : u64{row} * (h - 1) + w;
    if (info.format == 6) {
        if (vram_size < start + texels) return fail();
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) out[size_t{y} * w + x] = palette[info.palette_base + byte(start + at(x, y))];
        return true;
    }
    if (info.format == 5) {
        if (vram_size < start + (texels + 1) / 2) return fail();
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < w; ++x) {
                // Nibbles are counted across rows, so with an odd row length every second row
                // starts in a high nibble.
                const u64 i = at(x, y);
                const u8 b = byte(start + i / 2);
                out[size_t{y} * w + x] = palette[info.palette_base + ((i & 1) ? b >> 4 : b & 15)];
            }
        }
        return true;
    }
    if (vram_size < start + 2 * texels) return fail();
    std::vector<u16> raw(p);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) raw[size_t{y} * w + x] = word(start + 2 * at(x, y));
    ref_convert(info.format, raw, w, h, out);
    return true;
}

}  // namespace orvik::test

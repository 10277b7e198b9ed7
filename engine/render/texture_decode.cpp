// Decoding guest textures into RGBA texels.
//
// The common shapes take fast paths written for vector units (clang's
// portable vector types, so the same code serves SSE and NEON); everything
// else takes the general path, which reads every texel through the twiddle
// tables.
// - Twiddled 16-bit textures with sides that are multiples of 8: with both
//   sides at least 8, the low six bits of a twiddled index interleave the low
//   three bits of x and y, so every aligned 8 x 8 tile is 64 consecutive
//   texels. Each tile is converted in one straight pass, then its 4 x 4
//   quarters are placed with two vector shuffles per row pair.
// - VQ 16-bit textures: an index byte names one codebook entry of four
//   texels, a 2 x 2 block ((0,0), (0,1), (1,0), (1,1)); the 256 entries are
//   converted once and copied in as two pairs.
// - Linear 16-bit and YUV422 textures: converted row by row, YUV422 eight
//   pairs at a time in 16-bit lanes.

#include <algorithm>
#include <array>
#include <cstring>

#include "render/texel.h"
#include "render/texture.h"

namespace orvik::render {

namespace {

constexpr bool is_16bit(u32 format) { return format <= 4; }

u16 load16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
u32 load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

template <u32 F>
inline u32 texel16(u32 c) {
    if constexpr (F == 0) return texel::from_1555(c);
    if constexpr (F == 1) return texel::from_565(c);
    if constexpr (F == 2) return texel::from_4444(c);
    return texel::kBump;
}

// n 16-bit texels of format F from unaligned bytes: a straight loop, so that
// it becomes vector code.
template <u32 F>
void convert_n(const u8* src, u32* out, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = texel16<F>(load16(src + 2 * size_t{i}));
}

// Converts n 16-bit texels of formats 0, 1, 2 or 4 (from video memory or
// a buffer of 16-bit texels).
void convert16(u32 format, const void* in, u32* out, u32 n) {
    const u8* src = static_cast<const u8*>(in);
    switch (format) {
    case 0: convert_n<0>(src, out, n); break;
    case 1: convert_n<1>(src, out, n); break;
    case 2: convert_n<2>(src, out, n); break;
    default: convert_n<4>(src, out, n); break;
    }
}

using U32x8 = u32 __attribute__((vector_size(32)));
using S16x8 = s16 __attribute__((vector_size(16)));

// Signed division by 2^n truncating toward zero, as the scalar form does.
template <int N>
inline S16x8 div_pow2(S16x8 x) {
    return (x + ((x >> 15) & static_cast<s16>((1 << N) - 1))) >> N;
}

inline S16x8 clamp_bytes(S16x8 x) {
    x &= ~(x >> 15);
    x |= (static_cast<s16>(255) - x) >> 15;
    return x & static_cast<s16>(255);
}

// Eight YUV422 pairs (sixteen texels) from eight words, in 16-bit lanes:
// every product and sum fits (110 x 128 is the largest). One body, so the
// 32-byte vectors never cross a call.
inline void yuv_8_pairs(const u8* src, u32* out) {
    U32x8 w;
    std::memcpy(&w, src, sizeof w);
    const S16x8 u = __builtin_convertvector(w & 0xFF, S16x8) - static_cast<s16>(128);
    const S16x8 y0 = __builtin_convertvector((w >> 8) & 0xFF, S16x8);
    const S16x8 v = __builtin_convertvector((w >> 16) & 0xFF, S16x8) - static_cast<s16>(128);
    const S16x8 y1 = __builtin_convertvector(w >> 24, S16x8);
    const S16x8 rd = div_pow2<3>(v * static_cast<s16>(11));
    const S16x8 gd = div_pow2<5>(u * static_cast<s16>(11) + v * static_cast<s16>(22));
    const S16x8 bd = div_pow2<6>(u * static_cast<s16>(110));
    // Red | green << 8 and blue | alpha << 8 of each texel, then as RGBA.
    const S16x8 rg0 = clamp_bytes(y0 + rd) | (clamp_bytes(y0 - gd) << 8);
    const S16x8 rg1 = clamp_bytes(y1 + rd) | (clamp_bytes(y1 - gd) << 8);
    const S16x8 ba0 = clamp_bytes(y0 + bd) | static_cast<s16>(0xFF00);
    const S16x8 ba1 = clamp_bytes(y1 + bd) | static_cast<s16>(0xFF00);
    const U32x8 t0 = (__builtin_convertvector(rg0, U32x8) & 0xFFFF) | (__builtin_convertvector(ba0, U32x8) << 16);
    const U32x8 t1 = (__builtin_convertvector(rg1, U32x8) & 0xFFFF) | (__builtin_convertvector(ba1, U32x8) << 16);
    const U32x8 lo = __builtin_shufflevector(t0, t1, 0, 8, 1, 9, 2, 10, 3, 11);
    const U32x8 hi = __builtin_shufflevector(t0, t1, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(out, &lo, sizeof lo);
    std::memcpy(out + 8, &hi, sizeof hi);
}

// A row of YUV422 texels from its bytes; an odd last texel is 0.
void yuv_row_from(const u8* src, u32* out, u32 width) {
    const u32 pairs = width / 2;
    u32 k = 0;
    for (; k + 8 <= pairs; k += 8) yuv_8_pairs(src + 4 * size_t{k}, out + 2 * size_t{k});
    for (; k < pairs; ++k) texel::from_yuv_pair(load32(src + 4 * size_t{k}), out + 2 * k);
    if ((width & 1) != 0) out[width - 1] = 0;
}

void yuv_row(const u16* in, u32* out, u32 width) { yuv_row_from(reinterpret_cast<const u8*>(in), out, width); }

// The twiddle tables: tx[x] | ty[y] is twiddle_index(x, y, w, h).
struct Tables {
    std::array<u32, kMaxTextureSide> tx;
    std::array<u32, kMaxTextureSide> ty;
    Tables(u32 w, u32 h) {
        const twiddle::Masks m = twiddle::masks(w, h);
        twiddle::fill_table(tx.data(), w, m.x);
        twiddle::fill_table(ty.data(), h, m.y);
    }
};

using V4 = u32 __attribute__((vector_size(16)));

inline V4 load4(const u32* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(u32* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// Sixteen texels in twiddled order (bit 0 y0, 1 x0, 2 y1, 3 x1) as a 4 x 4
// block at `dst`: its rows are texels 0 2 8 10, 1 3 9 11, 4 6 12 14 and
// 5 7 13 15, two shuffles of four vectors.
inline void place_4x4(const u32* t, u32* dst, u32 pitch) {
    const V4 a = load4(t), b = load4(t + 4), c = load4(t + 8), d = load4(t + 12);
    store4(dst, __builtin_shufflevector(a, c, 0, 2, 4, 6));
    store4(dst + pitch, __builtin_shufflevector(a, c, 1, 3, 5, 7));
    store4(dst + 2 * size_t{pitch}, __builtin_shufflevector(b, d, 0, 2, 4, 6));
    store4(dst + 3 * size_t{pitch}, __builtin_shufflevector(b, d, 1, 3, 5, 7));
}

// An 8 x 8 tile of 64 texels in twiddled order: bit 4 is y2, bit 5 x2.
inline void place_8x8(const u32* t, u32* dst, u32 pitch) {
    const size_t down = 4 * size_t{pitch};
    place_4x4(t, dst, pitch);
    place_4x4(t + 16, dst + down, pitch);
    place_4x4(t + 32, dst + 4, pitch);
    place_4x4(t + 48, dst + down + 4, pitch);
}

template <u32 F>
void twiddled_tiles(const u8* src, const Tables& tab, u32 w, u32 h, u32* out) {
    alignas(16) u32 conv[64];
    for (u32 y = 0; y < h; y += 8) {
        for (u32 x = 0; x < w; x += 8) {
            convert_n<F>(src + 2 * size_t{tab.tx[x] | tab.ty[y]}, conv, 64);
            place_8x8(conv, out + size_t{y} * w + x, w);
        }
    }
}

void twiddled16_tiles(u32 format, const u8* src, const Tables& tab, u32 w, u32 h, u32* out) {
    switch (format) {
    case 0: twiddled_tiles<0>(src, tab, w, h, out); break;
    case 1: twiddled_tiles<1>(src, tab, w, h, out); break;
    default: twiddled_tiles<2>(src, tab, w, h, out); break;
    }
}

void vq16_blocks(u32 format, const u8* codebook, const u8* index, const Tables& tab, u32 w, u32 h, u32* out) {
    // Each entry as its two rows: texels 0 and 2 above, 1 and 3 below.
    alignas(16) u32 book[256][4];
    for (u32 e = 0; e < 256; ++e) {
        u16 raw[4];
        std::memcpy(raw, codebook + 8 * e, 8);
        u32 c[4];
        convert16(format, raw, c, 4);
        book[e][0] = c[0];
        book[e][1] = c[2];
        book[e][2] = c[1];
        book[e][3] = c[3];
    }
    for (u32 y = 0; y < h; y += 2) {
        u32* row0 = out + size_t{y} * w;
        u32* row1 = row0 + w;
        const u32 ty = tab.ty[y];
        for (u32 x = 0; x < w; x += 2) {
            const u32* e = book[index[(tab.tx[x] | ty) >> 2]];
            std::memcpy(row0 + x, e, 8);
            std::memcpy(row1 + x, e + 2, 8);
        }
    }
}

// One palettised texel of a VQ entry: t is the texel's twiddled index.
inline u32 vq_palette_index(const u8* entry, u32 t, bool pal4) {
    if (!pal4) return entry[t & 7];
    const u8 b = entry[(t & 15) >> 1];
    return (t & 1) != 0 ? b >> 4 : b & 15;
}

bool decode_vq(const TextureInfo& info, const u8* vram, u64 vram_size, const u32* palette, u32* out) {
    const u32 w = info.width, h = info.height;
    const u64 n = u64{w} * h;
    const u32 shift = info.format == 5 ? 4 : info.format == 6 ? 3 : 2;
    const u64 index_start = u64{info.address} + kVqCodebookBytes + mip_skip(info);
    const u64 index_bytes = (n + (u64{1} << shift) - 1) >> shift;
    if (u64{info.address} + kVqCodebookBytes > vram_size || index_start + index_bytes > vram_size) return false;
    const u8* codebook = vram + info.address;
    const u8* index = vram + index_start;
    const Tables tab(w, h);
    if (is_16bit(info.format) && info.format != 3 && w % 2 == 0 && h % 2 == 0) {
        vq16_blocks(info.format, codebook, index, tab, w, h, out);
        return true;
    }
    if (is_16bit(info.format)) {
        std::vector<u16> raw(n);
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < w; ++x) {
                const u32 t = tab.tx[x] | tab.ty[y];
                raw[size_t{y} * w + x] = load16(codebook + 8 * size_t{index[t >> 2]} + 2 * (t & 3));
            }
        }
        for (u32 y = 0; y < h; ++y) {
            if (info.format == 3) {
                yuv_row(raw.data() + size_t{y} * w, out + size_t{y} * w, w);
            } else {
                convert16(info.format, raw.data() + size_t{y} * w, out + size_t{y} * w, w);
            }
        }
        return true;
    }
    const bool pal4 = info.format == 5;
    const u32* pal = palette + info.palette_base;
    for (u32 y = 0; y < h; ++y) {
        u32* row = out + size_t{y} * w;
        for (u32 x = 0; x < w; ++x) {
            const u32 t = tab.tx[x] | tab.ty[y];
            row[x] = pal[vq_palette_index(codebook + 8 * size_t{index[t >> shift]}, t, pal4)];
        }
    }
    return true;
}

bool decode_plain(const TextureInfo& info, const u8* vram, u64 vram_size, const u32* palette, u32* out) {
    const u32 w = info.width, h = info.height;
    const u64 start = u64{info.address} + mip_skip(info);
    // A linear texture's rows lie `row` texels apart; its last row ends after `w`.
    const u32 row = info.pitch != 0 && !info.twiddled ? info.pitch : w;
    const u64 span = info.twiddled ? u64{w} * h : u64{row} * (h - 1) + w;
    const u64 bytes = info.format == 5 ? (span + 1) / 2 : info.format == 6 ? span : 2 * span;
    if (start + bytes > vram_size) return false;
    const u8* src = vram + start;

    if (info.format == 5 || info.format == 6) {
        const u32* pal = palette + info.palette_base;
        const Tables tab(info.twiddled ? w : 1, info.twiddled ? h : 1);
        for (u32 y = 0; y < h; ++y) {
            u32* line = out + size_t{y} * w;
            for (u32 x = 0; x < w; ++x) {
                const u32 i = info.twiddled ? (tab.tx[x] | tab.ty[y]) : y * row + x;
                u32 p;
                if (info.format == 6) {
                    p = src[i];
                } else {
                    const u8 b = src[i >> 1];
                    p = (i & 1) != 0 ? b >> 4 : b & 15;
                }
                line[x] = pal[p];
            }
        }
        return true;
    }

    if (info.format == 4) {
        std::fill(out, out + u64{w} * h, texel::kBump);
        return true;
    }
    if (!info.twiddled) {
        for (u32 y = 0; y < h; ++y) {
            const u8* line = src + 2 * (size_t{y} * row);
            if (info.format == 3) {
                yuv_row_from(line, out + size_t{y} * w, w);
            } else {
                convert16(info.format, line, out + size_t{y} * w, w);
            }
        }
        return true;
    }
    const Tables tab(w, h);
    if (info.format != 3 && w % 8 == 0 && h % 8 == 0) {
        twiddled16_tiles(info.format, src, tab, w, h, out);
        return true;
    }
    // Any other shape (a twiddled YUV texture only when asked for): gather
    // the 16-bit texels in raster order, then convert.
    std::vector<u16> raw(u64{w} * h);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) raw[size_t{y} * w + x] = load16(src + 2 * size_t{tab.tx[x] | tab.ty[y]});
    }
    for (u32 y = 0; y < h; ++y) {
        if (info.format == 3) {
            yuv_row(raw.data() + size_t{y} * w, out + size_t{y} * w, w);
        } else {
            convert16(info.format, raw.data() + size_t{y} * w, out + size_t{y} * w, w);
        }
    }
    return true;
}

}  // namespace

bool decode_texture(const TextureInfo& info, const u8* vram, size_t vram_size, const u32* palette,
                    std::vector<u32>& out) {
    const u32 w = info.width, h = info.height;
    if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
        out.clear();
        return false;
    }
    // Every texel is written on success; a failure zeroes them.
    out.resize(size_t{w} * h);
    const auto fail = [&out] {
        std::fill(out.begin(), out.end(), 0u);
        return false;
    };
    if (info.format > 6 || vram == nullptr) return fail();
    if (info.format == 5 || info.format == 6) {
        const u32 entries = info.format == 5 ? 16 : 256;
        if (palette == nullptr || info.palette_base > kPaletteSize - entries) return fail();
    }
    const bool ok = info.vq ? decode_vq(info, vram, vram_size, palette, out.data())
                            : decode_plain(info, vram, vram_size, palette, out.data());
    return ok ? true : fail();
}

}  // namespace orvik::render

// The YUV converter: turns 4:2:0 macroblocks into UYVY texture data.

#include "pvr/core.h"

namespace orvik::pvr {

namespace {

// The layout of one macroblock: U 8 x 8, V 8 x 8, then the four 8 x 8 luma
// blocks top-left, top-right, bottom-left, bottom-right.
constexpr u32 kU = 0;
constexpr u32 kV = 64;
constexpr u32 kY = 128;

}  // namespace

void Core::yuv_macroblock() {
    const u32 ctrl = reg(kTaYuvTexCtrl);
    const u32 w = (ctrl & 0x3F) + 1;          // macroblocks across
    const u32 h = ((ctrl >> 8) & 0x3F) + 1;   // and down
    // The texture's line stride in pixels: a power of two, at least 8.
    u32 stride = 8;
    while (stride < 16 * w) stride <<= 1;
    const u32 column = yuv_block % w;
    const u32 row = (yuv_block / w) % h;
    const u32 base = reg(kTaYuvTexBase) & 0xFFFFF8;

    for (u32 r = 0; r < 16; ++r) {
        const u32 line = base + 32 * column + 2 * stride * (16 * row + r);
        const u32 luma_row = kY + (r >= 8 ? 128 : 0) + (r & 7) * 8;
        const u32 chroma = (r / 2) * 8;
        for (u32 k = 0; k < 8; ++k) {
            // A UYVY pixel pair: U, left Y, V, right Y, 16 bits per pixel.
            const u32 y = luma_row + (k >= 4 ? 64 : 0) + 2 * (k & 3);
            const u32 word = u32{yuv_buf[kU + chroma + k]} | (u32{yuv_buf[y]} << 8) |
                             (u32{yuv_buf[kV + chroma + k]} << 16) | (u32{yuv_buf[y + 1]} << 24);
            memory.write32_slow(kVram64 | ((line + 4 * k) & kTexPathMask), word);
            texture_words += 1;
        }
    }
    yuv_block += 1;
    if (yuv_block >= w * h) yuv_block = 0;
    regs[reg_index(kTaYuvTexCnt)] = yuv_block;
}

}  // namespace orvik::pvr

#pragma once
// The software renderer's inner loops, in sets compiled for different CPU
// features from one source (soft_kernels.inc). Every set gives bit for bit
// the results of the scalar arithmetic below, so a picture does not depend
// on the machine that drew it:
// - blending is premultiplied "over": per channel
//   out = min(255, src + (dst * (255 - src alpha) + 127) / 255);
// - a product of two channels is (a * b + 127) / 255;
// - interpolation is in float without contraction, each sum of a product a
//   fused multiply-add, exactly as written in shade_spans' comment.

#include <cstddef>
#include <span>

#include "port/types.h"

namespace brisandle::frontend::soft {

// One triangle's per-pixel set-up: its corners P, Q, R in pixels, the
// reciprocal of its doubled signed area, and the values interpolated between
// the corners (index 0 at P, 1 at Q, 2 at R).
struct Shade {
    float px = 0, py = 0, qx = 0, qy = 0, rx = 0, ry = 0;
    float inv_d = 0;
    float u[3] = {}, v[3] = {};
    float channel[4][3] = {};  // red, green, blue, alpha
    bool uniform = false;      // all corners share `colour`; channel unused
    u32 colour = 0;
    const u32* texels = nullptr;  // null: no texture
    int texture_width = 0;        // both at least 1 when texels is set
    int texture_height = 0;
    int width = 0;  // of the buffer: pixels a row
};

// Pixels x0..x1 (exclusive) of row y.
struct Span {
    int y = 0;
    int x0 = 0;
    int x1 = 0;
};

struct Kernels {
    const char* name;
    // Blends one colour over n pixels.
    void (*blend_span)(u32* dst, size_t n, u32 colour);
    // Blends n source pixels over n destination pixels, leaving them opaque.
    void (*composite_row)(u32* dst, const u32* src, size_t n);
    // Multiplies red, green and blue by alpha.
    void (*premultiply)(u32* pixels, size_t n);
    // The spans of one triangle, which the caller found covered, in a
    // buffer of shade.width pixels a row: each pixel (x, y), with the
    // centre (cx, cy) = (x + 0.5, y + 0.5),
    //   wp = ((qx - cx)(ry - cy) - (rx - cx)(qy - cy)) * inv_d,
    //   wq = ((rx - cx)(py - cy) - (px - cx)(ry - cy)) * inv_d,
    //   wr = 1 - wp - wq,
    // a value is fma(wr, at R, fma(wp, at P, wq * at Q)); the colour is the
    // uniform one or each channel's value + 0.5 clamped to 0..255 (NaN to 0)
    // and truncated; the texel is at column u * width and row v * height,
    // each clamped in float to 0..size-1 (NaN to 0) and truncated, and
    // multiplied by the colour channel by channel. The result is blended.
    // Pixels outside the spans keep their values (some may be read and
    // written back unchanged).
    void (*shade_spans)(u32* pixels, const Span* spans, size_t n, const Shade& shade);
};

// The best set this CPU runs, chosen once.
const Kernels& best_kernels();
// Every set this CPU runs, the portable one first.
std::span<const Kernels* const> available_kernels();

// The sets themselves (avx2 only on x86-64).
extern const Kernels kBaseKernels;
extern const Kernels kAvx2Kernels;

}  // namespace brisandle::frontend::soft

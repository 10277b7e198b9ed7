#pragma once
// Rectangles and one-line text in the built-in bitmap font (font.h), drawn
// into plain 32-bit pixel buffers for the engine's own screens: the
// controls screen, the frame counter, notices. Stateless; run on the
// thread that owns the buffer.
//
// Pixels: alpha in bits 24-31, colour channels in bits 0-7, 8-15 and 16-23,
// all three treated alike (their order is the caller's). A colour with
// alpha 0 writes nothing, alpha 255 is stored as it is, any other alpha a
// blends each channel as (c * a + d * (255 - a) + 127) / 255 over the
// buffer's d and stores alpha 255: the buffer stays opaque.
//
// A glyph takes a cell of 6 x 8 font pixels (one empty column to its right,
// one empty row below), each font pixel scale x scale buffer pixels.

#include <string_view>

#include "base/types.h"

namespace orvik::render {

struct TextStyle {
    u32 colour = 0xFFFFFFFF;  // with alpha
    u32 background = 0;       // a box behind the text; 0: none
    s32 scale = 1;            // buffer pixels per font pixel; 0 or less draws nothing
};

// Characters x scale x 6 (0 for a scale of 0 or less).
u32 text_width(std::string_view text, s32 scale);
// scale x 8 (0 for a scale of 0 or less).
u32 text_height(s32 scale);

// Fills w x h pixels at (x, y), clipped to the width x height buffer whose
// rows lie `stride` pixels apart.
void fill_rect(u32* pixels, u32 stride, u32 width, u32 height, s32 x, s32 y, s32 w, s32 h, u32 colour);

// One line of text, its first cell's top-left corner at (x, y), upper-cased;
// characters without a glyph leave their cell empty. With a background, a
// box one font pixel larger than the cells on every side is filled first.
// Clipped pixel by pixel; x and y may be negative.
void draw_text(u32* pixels, u32 stride, u32 width, u32 height, s32 x, s32 y, std::string_view text,
               const TextStyle& style);

}  // namespace orvik::render

#pragma once
// The built-in bitmap font of the engine's own screens: 5 x 7 pixel glyphs
// for the space, ! % ( ) + , - . /, the digits, : < = > and the capitals.

#include <array>
#include <span>

#include "base/types.h"

namespace orvik::render {

inline constexpr u32 kGlyphColumns = 5;
inline constexpr u32 kGlyphRows = 7;

// One glyph as it is written down: seven rows of five characters, "#" for
// a set pixel, "." for a clear one.
struct Glyph {
    char code;
    const char* rows[kGlyphRows];
};

std::span<const Glyph> font_glyphs();

// The rows of the glyph for a character code (bit 4 the leftmost column),
// or null when the font has none.
const std::array<u8, kGlyphRows>* glyph_bits(u8 code);

}  // namespace orvik::render

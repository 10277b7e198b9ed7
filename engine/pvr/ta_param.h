#pragma once
// The tile accelerator's parameter stream: 32-byte units of eight 32-bit
// words. Word 0 of a unit that starts a parameter is its parameter control
// word (PCW); these are the fields of it that the core and the display-list
// parser read. Some parameters are 64 bytes and arrive as two units.

#include "base/types.h"

namespace orvik::pvr {

inline constexpr u32 kUnitWords = 8;
inline constexpr u32 kUnitBytes = 32;

// PCW bits 29-31.
enum class ParamType : u32 {
    EndOfList = 0,
    UserTileClip = 1,
    ObjectListSet = 2,
    Reserved3 = 3,
    PolygonOrModifier = 4,
    Sprite = 5,
    Reserved6 = 6,
    Vertex = 7,
};

inline constexpr u32 kPcwEndOfStrip = 1u << 28;  // vertex parameters
inline constexpr u32 kPcwVolume = 1u << 6;       // two volumes; modifier volumes: copied
inline constexpr u32 kPcwTexture = 1u << 3;
inline constexpr u32 kPcwOffset = 1u << 2;
inline constexpr u32 kPcwUv16 = 1u << 0;         // u and v each the upper half of an f32

// Colour types, PCW bits 4-5.
inline constexpr u32 kColourPacked = 0;
inline constexpr u32 kColourFloat = 1;
inline constexpr u32 kColourIntensity1 = 2;
inline constexpr u32 kColourIntensity2 = 3;

constexpr ParamType param_type(u32 pcw) { return static_cast<ParamType>(pcw >> 29); }
constexpr u32 list_field(u32 pcw) { return (pcw >> 24) & 7; }  // headers
constexpr u32 clip_mode(u32 pcw) { return (pcw >> 16) & 3; }
constexpr u32 colour_type(u32 pcw) { return (pcw >> 4) & 3; }

// A polygon header is 64 bytes when it carries face colours for intensity
// mode 1 that do not fit beside its other words: with two volumes, or
// textured with an offset colour.
constexpr bool header_is_64(u32 pcw) {
    if ((pcw & kPcwVolume) != 0) return colour_type(pcw) == kColourIntensity1;
    return (pcw & 0x3C) == (kPcwTexture | (kColourIntensity1 << 4) | kPcwOffset);
}

// A strip vertex is 64 bytes when it is textured and has either float
// colours or two volumes.
constexpr bool vertex_is_64(u32 pcw) {
    return (pcw & kPcwTexture) != 0 && (colour_type(pcw) == kColourFloat || (pcw & kPcwVolume) != 0);
}

}  // namespace orvik::pvr

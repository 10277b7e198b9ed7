#pragma once
// The display-list parser: turns one tile-accelerator parameter stream into a
// Frame. It neither rasterises, sorts nor clips; it keeps the guest's words in
// each polygon, converts colours to ARGB and gives every vertex one shape
// whatever layout it arrived in. Guest data: it never fails and never throws
// (short of the allocator); malformed input only bumps the frame's counters.

#include <array>
#include <cstddef>

#include "base/types.h"
#include "render/frame.h"

namespace orvik::render {

class DisplayList {
public:
    // Which kind of 64-byte parameter waits for its second unit.
    enum class Half : u8 { None, Header, Vertex, Sprite, Modifier };

    Frame frame;  // callers read and pass this directly

    u32 list_type = kNoList;
    Polygon poly;  // the header being filled; first and count describe the open strip
    bool header_open = false;
    bool sprite_mode = false;
    u32 volume_count = 0;  // modifier-volume headers so far; never reset
    u8 volume_bit = 0;     // of the current modifier-volume header
    u8 volume_translucent = 0;
    Clip user_clip;
    Half half = Half::None;
    std::array<u32, 8> saved{};  // the first unit of a waiting parameter
    u32 face_colour = 0;         // intensity colour types scale these
    u32 face_offset_colour = 0;
    u32 sprite_base_colour = 0;
    u32 sprite_offset_colour = 0;

    DisplayList() { reset(); }

    // Empties the frame (keeping capacity) and the parser state, but not the
    // modifier-volume numbering.
    void reset();
    // floor(count / 8) units; a trailing part unit is ignored.
    void feed_stream(const u32* words, size_t count);
    void feed(const u32* unit);

    void handle_header(const u32* unit);
    void handle_vertex(const u32* first, bool has_second, const u32* second);
    void handle_sprite_vertex(const u32* first, const u32* second);
    void handle_modifier_vertex(const u32* first, const u32* second);
    void end_strip();
    void close_list();
    void note_z(f32 z);
};

// The colour conversions, public for the tests and for later stages.
// Four floats A, R, G, B, each clamp(trunc(f * 255 + 0.5), 0, 255); NaN gives 0.
u32 argb_from_floats(const u32* words);
// Scales R, G and B of an ARGB colour by an intensity, keeping its alpha.
u32 scale_intensity(u32 argb, f32 intensity);

}  // namespace orvik::render

#include "render/display_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "pvr/ta_param.h"

namespace orvik::render {

namespace {

using pvr::ParamType;

constexpr Clip kFullClip{0, 0, 1280, 480};
// The sprite's vertices are emitted in the opposite winding, so the low bit
// of its culling mode (ISP/TSP bit 27) is inverted.
constexpr u32 kCullLowBit = 1u << 27;

f32 f(u32 word) { return std::bit_cast<f32>(word); }

// clamp(trunc(t), 0, 255) without the undefined conversion of NaN or of
// values beyond the integer range: NaN gives 0.
u32 to_byte(f32 t) {
    const f32 clamped = std::min(std::max(0.0f, t), 255.0f);  // max(0, NaN) is 0
    return static_cast<u32>(clamped);
}

// c / 255 for every channel value, as the division gives it (a multiply by
// 1 / 255 rounds differently).
constexpr std::array<f32, 256> kOver255 = [] {
    std::array<f32, 256> t{};
    for (u32 c = 0; c < 256; ++c) t[c] = static_cast<f32>(c) / 255.0f;
    return t;
}();

u32 channel(f32 value) { return to_byte(value * 255.0f + 0.5f); }

// A 16-bit UV word: u in the upper half, v in the lower, each the upper
// 16 bits of an f32.
f32 uv16_u(u32 word) { return f(word & 0xFFFF0000u); }
f32 uv16_v(u32 word) { return f(word << 16); }

}  // namespace

u32 argb_from_floats(const u32* w) {
    return (channel(f(w[0])) << 24) | (channel(f(w[1])) << 16) | (channel(f(w[2])) << 8) | channel(f(w[3]));
}

u32 scale_intensity(u32 argb, f32 intensity) {
    u32 out = argb & 0xFF000000u;
    for (u32 shift = 0; shift <= 16; shift += 8) {
        out |= to_byte(kOver255[(argb >> shift) & 0xFF] * intensity * 255.0f + 0.5f) << shift;
    }
    return out;
}

void DisplayList::reset() {
    frame.clear();
    list_type = kNoList;
    poly = Polygon{};
    poly.clip = kFullClip;
    header_open = false;
    sprite_mode = false;
    volume_bit = 0;
    volume_translucent = 0;
    user_clip = kFullClip;
    half = Half::None;
    saved.fill(0);
    face_colour = 0xFFFFFFFF;
    face_offset_colour = 0;
    sprite_base_colour = 0xFFFFFFFF;
    sprite_offset_colour = 0;
}

void DisplayList::feed_stream(const u32* words, size_t count) {
    const size_t units = count / pvr::kUnitWords;
    for (size_t i = 0; i < units; ++i) feed(words + i * pvr::kUnitWords);
}

void DisplayList::feed(const u32* unit) {
    if (half != Half::None) {
        // The second unit of a 64-byte parameter, whatever its word 0 holds.
        const Half kind = half;
        half = Half::None;
        switch (kind) {
        case Half::Header:
            face_colour = argb_from_floats(unit);
            // With two volumes the second four words are volume 1's face
            // colour, which is not used.
            face_offset_colour = (poly.pcw & pvr::kPcwVolume) != 0 ? 0 : argb_from_floats(unit + 4);
            return;
        case Half::Vertex: handle_vertex(saved.data(), true, unit); return;
        case Half::Sprite: handle_sprite_vertex(saved.data(), unit); return;
        case Half::Modifier: handle_modifier_vertex(saved.data(), unit); return;
        case Half::None: break;
        }
    }
    const u32 pcw = unit[0];
    switch (pvr::param_type(pcw)) {
    case ParamType::EndOfList:
        end_strip();
        sprite_mode = false;
        header_open = false;
        list_type = kNoList;
        return;
    case ParamType::UserTileClip:
        // Tile numbers of 32 x 32 pixels; applies to later headers.
        user_clip.x0 = static_cast<u16>((unit[4] & 0x3F) * 32);
        user_clip.y0 = static_cast<u16>((unit[5] & 0x1F) * 32);
        user_clip.x1 = static_cast<u16>(((unit[6] & 0x3F) + 1) * 32);
        user_clip.y1 = static_cast<u16>(((unit[7] & 0x1F) + 1) * 32);
        return;
    case ParamType::ObjectListSet: return;
    case ParamType::PolygonOrModifier:
    case ParamType::Sprite: handle_header(unit); return;
    case ParamType::Vertex: {
        if (!header_open && !sprite_mode) {
            frame.orphan_vertices += 1;
            return;
        }
        Half wait = Half::None;
        if (list_type == static_cast<u32>(ListType::OpaqueModifier) ||
            list_type == static_cast<u32>(ListType::TranslucentModifier)) {
            wait = Half::Modifier;
        } else if (sprite_mode) {
            wait = Half::Sprite;
        } else if (pvr::vertex_is_64(poly.pcw)) {
            wait = Half::Vertex;
        }
        if (wait == Half::None) {
            handle_vertex(unit, false, nullptr);
            return;
        }
        std::memcpy(saved.data(), unit, sizeof saved);
        half = wait;
        return;
    }
    case ParamType::Reserved3:
    case ParamType::Reserved6: frame.skipped_params += 1; return;
    }
}

void DisplayList::handle_header(const u32* unit) {
    end_strip();
    header_open = false;
    const u32 pcw = unit[0];
    if (list_type == kNoList) {
        // The list type is read only by the header that opens a list.
        const u32 list = pvr::list_field(pcw);
        if (list >= kListCount) {
            frame.skipped_params += 1;
            return;
        }
        list_type = list;
    }
    poly = Polygon{};
    poly.pcw = pcw;
    poly.isp = unit[1];
    poly.tsp = unit[2];
    poly.tcw = unit[3];
    poly.clip_mode = pvr::clip_mode(pcw);
    poly.clip = user_clip;
    poly.first = static_cast<u32>(frame.vertices.size());

    if (pvr::param_type(pcw) == ParamType::Sprite) {
        poly.isp ^= kCullLowBit;
        sprite_base_colour = unit[4];
        sprite_offset_colour = unit[5];
        sprite_mode = true;
        return;
    }
    sprite_mode = false;
    if (list_type == static_cast<u32>(ListType::OpaqueModifier) ||
        list_type == static_cast<u32>(ListType::TranslucentModifier)) {
        header_open = true;
        volume_count += 1;
        volume_bit = (pcw & pvr::kPcwVolume) != 0 ? 1 : 0;
        volume_translucent = list_type == static_cast<u32>(ListType::TranslucentModifier) ? 1 : 0;
        return;
    }
    const bool volume = (pcw & pvr::kPcwVolume) != 0;
    if (volume) {
        poly.tsp1 = unit[4];
        poly.tcw1 = unit[5];
    }
    if (pvr::colour_type(pcw) == pvr::kColourIntensity1) {
        if (pvr::header_is_64(pcw)) {
            half = Half::Header;
        } else {
            face_colour = argb_from_floats(unit + 4);
            face_offset_colour = 0;
        }
    }
    // Intensity mode 2 keeps the face colours of the last mode-1 header.
    header_open = true;
}

void DisplayList::handle_vertex(const u32* first, bool has_second, const u32* second) {
    const u32 pcw = poly.pcw;
    note_z(f(first[3]));
    // Filled in place: a vertex built on the stack and copied in stalls on
    // reading back its own narrow stores.
    Vertex& v = frame.vertices.emplace_back();
    v.x = f(first[1]);
    v.y = f(first[2]);
    v.z = f(first[3]);
    const bool textured = (pcw & pvr::kPcwTexture) != 0;
    const bool volume = (pcw & pvr::kPcwVolume) != 0;
    if (textured) {
        if ((pcw & pvr::kPcwUv16) != 0) {
            v.u = uv16_u(first[4]);
            v.v = uv16_v(first[4]);
        } else {
            v.u = f(first[4]);
            v.v = f(first[5]);
        }
    }
    // An untextured two-volume polygon packs both volumes' colours at word 4;
    // only volume 0's are used, and it has no offset colour.
    const bool two_volume_plain = !textured && volume;
    const u32 ci = (!textured && volume) ? 4 : 6;
    const bool offset = (pcw & pvr::kPcwOffset) != 0 && !two_volume_plain;
    switch (pvr::colour_type(pcw)) {
    case pvr::kColourPacked:
        v.base = first[ci];
        v.offset = offset ? first[7] : 0;
        break;
    case pvr::kColourFloat:
        if (has_second) {
            v.base = argb_from_floats(second);
            v.offset = (pcw & pvr::kPcwOffset) != 0 ? argb_from_floats(second + 4) : 0;
        } else {
            v.base = argb_from_floats(first + 4);
            v.offset = 0;
        }
        break;
    default:  // intensity modes 1 and 2
        v.base = scale_intensity(face_colour, f(first[ci]));
        v.offset = offset ? scale_intensity(face_offset_colour, f(first[ci + 1])) : 0;
        break;
    }
    poly.count += 1;
    if ((first[0] & pvr::kPcwEndOfStrip) != 0) end_strip();
}

void DisplayList::end_strip() {
    if (poly.count >= 3 && list_type < kListCount) {
        frame.lists[list_type].push_back(poly);
        frame.strips += 1;
    }
    poly.first = static_cast<u32>(frame.vertices.size());
    poly.count = 0;
}

void DisplayList::handle_sprite_vertex(const u32* a, const u32* b) {
    const bool textured = (poly.pcw & pvr::kPcwTexture) != 0;
    Vertex p[4];
    p[0].x = f(a[1]), p[0].y = f(a[2]), p[0].z = f(a[3]);
    p[1].x = f(a[4]), p[1].y = f(a[5]), p[1].z = f(a[6]);
    p[2].x = f(a[7]), p[2].y = f(b[0]), p[2].z = f(b[1]);
    p[3].x = f(b[2]), p[3].y = f(b[3]);
    for (Vertex& v : p) {
        v.base = sprite_base_colour;
        v.offset = textured ? sprite_offset_colour : 0;
    }
    if (textured) {
        for (u32 i = 0; i < 3; ++i) {
            p[i].u = uv16_u(b[5 + i]);
            p[i].v = uv16_v(b[5 + i]);
        }
    }
    // The guest gives three corners' depth and texture coordinates; the
    // fourth lies on the plane through them.
    const f32 d2x = p[1].x - p[0].x, d2y = p[1].y - p[0].y;
    const f32 d3x = p[2].x - p[0].x, d3y = p[2].y - p[0].y;
    const f32 d4x = p[3].x - p[0].x, d4y = p[3].y - p[0].y;
    const f32 det = d3x * d2y - d3y * d2x;
    if (det == 0.0f) {
        p[3].z = p[0].z;
        p[3].u = 0;
        p[3].v = 0;
    } else {
        const f32 t3 = (d4x * d2y - d4y * d2x) / det;
        f32 t2 = 0;
        if (d2x != 0.0f) {
            t2 = (d4x - t3 * d3x) / d2x;
        } else if (d2y != 0.0f) {
            t2 = (d4y - t3 * d3y) / d2y;
        }
        p[3].z = p[0].z + t2 * (p[1].z - p[0].z) + t3 * (p[2].z - p[0].z);
        p[3].u = p[0].u + t2 * (p[1].u - p[0].u) + t3 * (p[2].u - p[0].u);
        p[3].v = p[0].v + t2 * (p[1].v - p[0].v) + t3 * (p[2].v - p[0].v);
    }
    poly.first = static_cast<u32>(frame.vertices.size());
    poly.count = 4;
    for (const u32 i : {3u, 2u, 0u, 1u}) {
        note_z(p[i].z);
        frame.vertices.push_back(p[i]);
    }
    frame.sprites += 1;
    if (list_type < kListCount) frame.lists[list_type].push_back(poly);
    poly.count = 0;
}

void DisplayList::handle_modifier_vertex(const u32* a, const u32* b) {
    ModifierTriangle t;
    t.x[0] = f(a[1]), t.y[0] = f(a[2]), t.z[0] = f(a[3]);
    t.x[1] = f(a[4]), t.y[1] = f(a[5]), t.z[1] = f(a[6]);
    t.x[2] = f(a[7]), t.y[2] = f(b[0]), t.z[2] = f(b[1]);
    t.isp = poly.isp;
    t.volume = volume_count;
    t.volume_bit = volume_bit;
    t.translucent = volume_translucent;
    // The first corner of an empty frame starts the depth range; the frame
    // holds the triangle before the other two corners widen it.
    note_z(t.z[0]);
    frame.modifiers.push_back(t);
    note_z(t.z[1]);
    note_z(t.z[2]);
}

void DisplayList::close_list() {
    end_strip();
    sprite_mode = false;
    header_open = false;
    list_type = kNoList;
}

void DisplayList::note_z(f32 z) {
    if (frame.vertices.empty() && frame.modifiers.empty()) {
        frame.z_min = z;
        frame.z_max = z;
        return;
    }
    frame.z_min = std::min(frame.z_min, z);
    frame.z_max = std::max(frame.z_max, z);
}

}  // namespace orvik::render

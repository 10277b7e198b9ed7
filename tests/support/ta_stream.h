#pragma once
// Builds tile-accelerator parameter streams the way a guest sends them: a
// vector of 32-bit words in 32-byte units, with each header and vertex in the
// layout its parameter control word selects. The graphics tests share it:
// build a stream here, feed it to the PowerVR core or the display-list
// parser, and compare what comes out with the values put in.
//
//   TaStream s;
//   s.polygon({.list = 0, .colour = TaStream::Float});
//   s.strip({{.x = 0, .y = 0, .z = 1}, {.x = 10, ...}, {...}});
//   s.end_of_list(0);

#include <array>
#include <bit>
#include <initializer_list>
#include <vector>

#include "base/types.h"
#include "mem/mmio.h"

namespace orvik::test {

// The parameter control word's fields, and word helpers.
struct TaWords {
    // Parameter types (PCW bits 29-31).
    static constexpr u32 kEndOfList = 0;
    static constexpr u32 kUserTileClip = 1;
    static constexpr u32 kObjectListSet = 2;
    static constexpr u32 kPolygon = 4;
    static constexpr u32 kSprite = 5;
    static constexpr u32 kVertex = 7;
    // PCW bits.
    static constexpr u32 kEndOfStrip = 1u << 28;
    static constexpr u32 kVolume = 1u << 6;
    static constexpr u32 kTexture = 1u << 3;
    static constexpr u32 kOffset = 1u << 2;
    static constexpr u32 kUv16 = 1u << 0;
    // Colour types (PCW bits 4-5).
    static constexpr u32 Packed = 0;
    static constexpr u32 Float = 1;
    static constexpr u32 Intensity1 = 2;
    static constexpr u32 Intensity2 = 3;
    // Filler for words the parser must not read (volume-1 data, unused
    // words): a NaN whose parameter type is the reserved 3, so a unit taken
    // for the wrong size shows up in the counters.
    static constexpr u32 kUnused = 0x7FC0DEAD;

    static u32 bits(f32 value) { return std::bit_cast<u32>(value); }
    // u and v each cut to the upper 16 bits of their f32; u in the upper half.
    static u32 uv16(f32 u, f32 v) { return (bits(u) & 0xFFFF0000u) | (bits(v) >> 16); }
    static u32 pcw(u32 type, u32 list = 0, u32 extra = 0) { return (type << 29) | (list << 24) | extra; }
};

struct TaArgb {
    f32 a = 1, r = 1, g = 1, b = 1;
};

// A polygon header's choices.
struct TaPolygon {
    u32 list = 0;
    u32 colour = TaWords::Packed;
    bool textured = false;
    bool offset = false;
    bool two_volumes = false;
    bool uv16 = false;
    u32 clip_mode = 0;
    u32 isp = 0, tsp = 0, tcw = 0;
    u32 tsp1 = 0, tcw1 = 0;  // two volumes
    TaArgb face{};           // intensity mode 1
    TaArgb face_offset{0, 0, 0, 0};

    u32 pcw() const {
        return TaWords::pcw(TaWords::kPolygon, list,
                            (clip_mode << 16) | (two_volumes ? TaWords::kVolume : 0) | (colour << 4) |
                                (textured ? TaWords::kTexture : 0) | (offset ? TaWords::kOffset : 0) |
                                (uv16 ? TaWords::kUv16 : 0));
    }
    bool header_64() const { return colour == TaWords::Intensity1 && (two_volumes || (textured && offset)); }
    bool vertex_64() const { return textured && (colour == TaWords::Float || two_volumes); }
};

// One strip vertex; the fields the header's layout uses are sent.
struct TaVertex {
    f32 x = 0, y = 0, z = 0;
    f32 u = 0, v = 0;
    u32 base = 0, offset = 0;                  // packed
    TaArgb base_f{}, offset_f{0, 0, 0, 0};     // floating point
    f32 intensity = 1, offset_intensity = 0;  // intensity modes
};

struct TaPoint {
    f32 x = 0, y = 0, z = 0;
};
struct TaUv {
    f32 u = 0, v = 0;
};

class TaStream : public TaWords {
public:
    using Argb = TaArgb;
    using Polygon = TaPolygon;
    using Vertex = TaVertex;
    using Point = TaPoint;
    using Uv = TaUv;

    std::vector<u32> words;

    size_t units() const { return words.size() / 8; }
    size_t bytes() const { return words.size() * 4; }

    TaStream& unit(const std::array<u32, 8>& w) {
        words.insert(words.end(), w.begin(), w.end());
        return *this;
    }

    TaStream& end_of_list(u32 list = 0) { return unit({pcw(kEndOfList, list), 0, 0, 0, 0, 0, 0, 0}); }
    // Tile numbers, 32 x 32 pixels each, both corners inclusive.
    TaStream& user_tile_clip(u32 x0, u32 y0, u32 x1, u32 y1) {
        return unit({pcw(kUserTileClip), 0, 0, 0, x0, y0, x1, y1});
    }
    TaStream& object_list_set() { return unit({pcw(kObjectListSet), 0, 0, 0, 0, 0, 0, 0}); }

    // A polygon header, 32 or 64 bytes as its words require. Later vertex()
    // calls use its layout.
    TaStream& polygon(const Polygon& h) {
        current_ = h;
        std::array<u32, 8> w{h.pcw(), h.isp, h.tsp, h.tcw, 0, 0, 0, 0};
        if (h.two_volumes) {
            w[4] = h.tsp1;
            w[5] = h.tcw1;
        }
        if (h.header_64()) {
            unit(w);
            const Argb& o = h.two_volumes ? h.face : h.face_offset;  // volume 1's face colour
            return unit({bits(h.face.a), bits(h.face.r), bits(h.face.g), bits(h.face.b), bits(o.a), bits(o.r),
                         bits(o.g), bits(o.b)});
        }
        if (h.colour == Intensity1) {
            w[4] = bits(h.face.a), w[5] = bits(h.face.r), w[6] = bits(h.face.g), w[7] = bits(h.face.b);
        }
        return unit(w);
    }

    TaStream& vertex(const Vertex& v, bool end_of_strip = false) {
        const Polygon& h = current_;
        std::array<u32, 8> w{pcw(kVertex, 0, end_of_strip ? kEndOfStrip : 0), bits(v.x), bits(v.y), bits(v.z),
                             kUnused, kUnused, kUnused, kUnused};
        if (h.textured) {
            if (h.uv16) {
                w[4] = uv16(v.u, v.v);
            } else {
                w[4] = bits(v.u);
                w[5] = bits(v.v);
            }
        }
        const u32 ci = (!h.textured && h.two_volumes) ? 4 : 6;
        std::array<u32, 8> second{kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused};
        switch (h.colour) {
        case Packed:
            w[ci] = v.base;
            if (ci == 6) w[7] = v.offset;
            break;
        case Float:
            if (h.vertex_64()) {
                second = {bits(v.base_f.a),   bits(v.base_f.r),   bits(v.base_f.g),   bits(v.base_f.b),
                          bits(v.offset_f.a), bits(v.offset_f.r), bits(v.offset_f.g), bits(v.offset_f.b)};
            } else {
                w[4] = bits(v.base_f.a), w[5] = bits(v.base_f.r), w[6] = bits(v.base_f.g), w[7] = bits(v.base_f.b);
            }
            break;
        default:
            w[ci] = bits(v.intensity);
            w[ci + 1] = bits(v.offset_intensity);
            break;
        }
        unit(w);
        if (h.vertex_64()) unit(second);
        return *this;
    }

    // The vertices of one strip, the last with End of Strip.
    TaStream& strip(std::initializer_list<Vertex> vertices) {
        size_t i = 0;
        for (const Vertex& v : vertices) vertex(v, ++i == vertices.size());
        return *this;
    }

    // A sprite header: base and offset colours are packed ARGB.
    TaStream& sprite(u32 list, bool textured, u32 base, u32 offset, u32 isp = 0, u32 tsp = 0, u32 tcw = 0) {
        return unit({pcw(kSprite, list, textured ? (kTexture | kUv16) : 0), isp, tsp, tcw, base, offset, 0, 0});
    }
    // Four corners; p4 carries only x and y, and three corners their UVs.
    TaStream& sprite_vertex(Point p1, Point p2, Point p3, f32 x4, f32 y4, std::array<Uv, 3> uv = {}) {
        unit({pcw(kVertex, 0, kEndOfStrip), bits(p1.x), bits(p1.y), bits(p1.z), bits(p2.x), bits(p2.y), bits(p2.z),
              bits(p3.x)});
        return unit({bits(p3.y), bits(p3.z), bits(x4), bits(y4), kUnused, uv16(uv[0].u, uv[0].v),
                     uv16(uv[1].u, uv[1].v), uv16(uv[2].u, uv[2].v)});
    }

    TaStream& modifier_volume(u32 list, u32 isp, bool volume_bit = false) {
        return unit({pcw(kPolygon, list, volume_bit ? kVolume : 0), isp, 0, 0, 0, 0, 0, 0});
    }
    TaStream& modifier_triangle(Point p1, Point p2, Point p3, bool end_of_strip = false) {
        unit({pcw(kVertex, 0, end_of_strip ? kEndOfStrip : 0), bits(p1.x), bits(p1.y), bits(p1.z), bits(p2.x),
              bits(p2.y), bits(p2.z), bits(p3.x)});
        return unit({bits(p3.y), bits(p3.z), kUnused, kUnused, kUnused, kUnused, kUnused, kUnused});
    }

    // Sends every whole unit as one 32-byte burst to addr (the FIFO window),
    // as a store-queue flush or a channel-2 block would.
    void send_to(mem::MmioHandler& device, u32 addr) const {
        for (size_t i = 0; i + 8 <= words.size(); i += 8) device.write_burst(addr, &words[i]);
    }

private:
    Polygon current_{};
};

}  // namespace orvik::test

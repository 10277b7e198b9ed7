// The background plane, read from the guest's object in video memory.

#include "render/background.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "mem/dc_memory.h"
#include "pvr/regs.h"

namespace orvik::render {

namespace {

// ISP/TSP instruction word bits.
constexpr u32 kIspTexture = 1u << 25;
constexpr u32 kIspOffset = 1u << 24;
constexpr u32 kIspGouraud = 1u << 23;
constexpr u32 kIspUv16 = 1u << 22;
// Depth compare "always" (bits 29-31 = 7), no culling (27-28), depth
// writes on (26 clear); the rest as the guest gave it.
constexpr u32 kIspKeep = 0x03FFFFFF;
constexpr u32 kIspAlways = 0xE0000000;

// ISP_BACKGND_T fields.
constexpr u32 kTagAddressMask = 0x7FFFFC;
constexpr u32 kTagShadow = 1u << 27;
// Counts the words each vertex holds after x, y and z: a skip of 3 gives vertices of 12 + 4 * 3 =
// 24 bytes.
constexpr u32 tag_skip(u32 t) { return (t >> 24) & 7; }
constexpr u32 tag_offset(u32 t) { return t & 7; }
constexpr u32 kParamBaseMask = 0x700000;
constexpr u32 kShadScaleEnable = 1u << 8;  // FPU_SHAD_SCALE: shadow volumes use their own parameters

// The polygon's PCW, in the bits the renderer reads.
constexpr u32 kPcwUv16 = 1u << 0;
constexpr u32 kPcwGouraud = 1u << 1;
constexpr u32 kPcwOffset = 1u << 2;
constexpr u32 kPcwTexture = 1u << 3;
constexpr u32 kPcwShadow = 1u << 7;

constexpr Clip kFullClip{0, 0, 1280, 480};
constexpr f32 kWiden = 256.0f;  // pixels beyond the screen on each side
constexpr f32 kUvWiden = 0.4f;  // 256 of a 640-pixel span

// Bounds-checked view of video memory for the guest's object. It only borrows the pointer, so vram
// must outlive it. Any address may be passed, because word() wraps and checks it.
struct Reader {
    const u8* vram;
    size_t size;
    // The word at a 32-bit-path address, 0 beyond video memory.
    u32 word(u32 a) const {
        // The mask drops the two low bits and wraps the address at 8 MB before it is mapped from
        // the 32-bit path to an offset in vram.
        const u32 at = mem::DcMemory::vram_map32(a & kTagAddressMask);
        // Widened to 64 bits so that the sum cannot wrap round and pass the check.
        if (u64{at} + 4 > size) return 0;
        u32 v;
        std::memcpy(&v, vram + at, 4);
        return v;
    }
    f32 real(u32 a) const { return std::bit_cast<f32>(word(a)); }
};

// One corner as read from the guest or as widened for output; fields that are not read stay 0.
struct Corner {
    f32 x = 0, y = 0, u = 0, v = 0;
    u32 base = 0, offset = 0;
};

}  // namespace

// Reads everything from the guest's object before it touches the frame, so a false return leaves
// the frame as it was. The frame may already hold geometry: the vertices go to the end of its
// array, the polygon to the front of its list.
bool add_background(Frame& frame, const u32* regs, const u8* vram, size_t vram_size) {
    if (regs == nullptr || vram == nullptr || vram_size == 0) return false;
    const Reader mem{vram, vram_size};
    const u32 tag = regs[pvr::reg_index(pvr::kIspBackgndT)];
    // The tag's address field starts at bit 3 and counts words, so one shift to the right makes it
    // a byte offset: a field of 1 is 8 in the tag and 4 bytes here.
    const u32 t = (regs[pvr::reg_index(pvr::kParamBase)] & kParamBaseMask) + ((tag >> 1) & kTagAddressMask);
    const u32 isp = mem.word(t), tsp = mem.word(t + 4), tcw = mem.word(t + 8);
    if (isp == 0 && tsp == 0 && tcw == 0) return false;

    u32 skip = tag_skip(tag);
    const bool shadow = (tag & kTagShadow) != 0;
    // Each vertex then carries a second set of parameters, so the step between vertices grows: a
    // skip of 3 becomes 6, and 24 bytes become 36. Only the first set is read below.
    if (shadow && (regs[pvr::reg_index(pvr::kFpuShadScale)] & kShadScaleEnable) != 0) skip *= 2;
    const u32 vertex_bytes = 12 + 4 * skip;
    const bool textured = (isp & kIspTexture) != 0;
    const bool offset = (isp & kIspOffset) != 0;

    Corner p[3];
    for (u32 i = 0; i < 3; ++i) {
        // The tag's offset field counts whole vertices to pass over after the three header words.
        // With 24-byte vertices and an offset of 1, the first vertex read is at t + 12 + 24.
        u32 a = t + 12 + vertex_bytes * (tag_offset(tag) + i);
        p[i].x = mem.real(a);
        p[i].y = mem.real(a + 4);
        a += 12;  // z is not used
        if (textured) {
            if ((isp & kIspUv16) != 0) {
                const u32 uv = mem.word(a);
                p[i].u = std::bit_cast<f32>(uv & 0xFFFF0000u);
                p[i].v = std::bit_cast<f32>(uv << 16);
                a += 4;
            } else {
                p[i].u = mem.real(a);
                p[i].v = mem.real(a + 4);
                a += 8;
            }
        }
        // The base colour's place follows from the texture flags, not from skip: it is at byte 12
        // untextured, 16 with 16-bit UVs and 20 with full ones.
        p[i].base = mem.word(a);
        p[i].offset = offset ? mem.word(a + 4) : 0;
    }

    // Just in front of the far plane; max() with the bound first, so a NaN
    // depth gives the bound.
    const f32 z = std::max(0.00000000001f, std::bit_cast<f32>(regs[pvr::reg_index(pvr::kIspBackgndD)]) - 0.000001f);

    Corner out[4];
    if (textured) {
        const f32 d = (p[1].u - p[0].u) * kUvWiden;
        // The third vertex may be either lower corner. With corners (0,0), (640,0) and (640,480)
        // it lies under the second, so the left edge's x and u come from the first, and out[2]
        // lands at (-256,480).
        const Corner& lower_left = p[2].x == p[1].x ? p[0] : p[2];
        out[0] = {p[0].x - kWiden, p[0].y, p[0].u - d, p[0].v, 0, 0};
        out[1] = {p[1].x + kWiden, p[1].y, p[1].u + d, p[1].v, 0, 0};
        out[2] = {lower_left.x - kWiden, p[2].y, lower_left.u - d, p[2].v, 0, 0};
        out[3] = {p[1].x + kWiden, p[2].y, p[1].u + d, p[2].v, 0, 0};
    } else {
        // Without a texture the guest's positions are ignored and the whole widened screen is
        // filled; only its colours are used.
        out[0] = {-kWiden, 0, 0, 0, 0, 0};
        out[1] = {640 + kWiden, 0, 0, 0, 0, 0};
        out[2] = {-kWiden, 480, 0, 0, 0, 0};
        out[3] = {640 + kWiden, 480, 0, 0, 0, 0};
    }
    // The guest gives three colours, so both lower corners share the third.
    const Corner* colour_of[4] = {&p[0], &p[1], &p[2], &p[2]};

    // Must be taken before the vertices are added, or an empty frame's old depth range would be
    // mixed into the new one.
    const bool was_empty = frame.vertices.empty() && frame.modifiers.empty();
    const u32 first = static_cast<u32>(frame.vertices.size());
    for (u32 i = 0; i < 4; ++i) {
        Vertex& v = frame.vertices.emplace_back();
        v.x = out[i].x;
        v.y = out[i].y;
        v.z = z;
        v.u = out[i].u;
        v.v = out[i].v;
        v.base = colour_of[i]->base;
        v.offset = colour_of[i]->offset;
    }
    if (was_empty) {
        frame.z_min = frame.z_max = z;
    } else {
        frame.z_min = std::min(frame.z_min, z);
        frame.z_max = std::max(frame.z_max, z);
    }

    Polygon poly;
    poly.first = first;
    poly.count = 4;
    poly.pcw = ((isp & kIspUv16) != 0 ? kPcwUv16 : 0) | ((isp & kIspGouraud) != 0 ? kPcwGouraud : 0) |
               (offset ? kPcwOffset : 0) | (textured ? kPcwTexture : 0) | (shadow ? kPcwShadow : 0);
    poly.isp = (isp & kIspKeep) | kIspAlways;
    poly.tsp = tsp;
    poly.tcw = tcw;
    poly.tsp1 = ~0u;
    poly.tcw1 = ~0u;
    poly.clip_mode = 0;
    poly.clip = kFullClip;
    auto& opaque = frame.lists[static_cast<u32>(ListType::Opaque)];
    // With depth compare "always" the plane would overwrite whatever was drawn before it, so it
    // has to come first. Polygons refer to vertices by index, so moving the others along the list
    // breaks nothing.
    opaque.insert(opaque.begin(), poly);
    return true;
}

}  // namespace orvik::render

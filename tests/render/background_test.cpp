// The background plane: its tag and vertices read through the 32-bit path
// from where ISP_BACKGND_T and PARAM_BASE put them, the strip it becomes,
// and the polygon at the front of the opaque list.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mem/dc_memory.h"
#include "pvr/regs.h"
#include "render/background.h"

namespace orvik::render {
namespace {

using mem::DcMemory;

struct Regs {
    std::vector<u32> words = std::vector<u32>(pvr::kRegWords, 0);
    u32& operator[](u32 addr) { return words[pvr::reg_index(addr)]; }
    const u32* data() const { return words.data(); }
};

constexpr u32 kIspTexture = 1u << 25, kIspOffset = 1u << 24, kIspGouraud = 1u << 23, kIspUv16 = 1u << 22;

// Writes words at 32-bit-path addresses, as the tile accelerator leaves them.
struct Vram {
    std::vector<u8> bytes = std::vector<u8>(mem::kVramSize);
    void word(u32 a, u32 v) { std::memcpy(bytes.data() + DcMemory::vram_map32(a), &v, 4); }
    void real(u32 a, f32 v) { word(a, std::bit_cast<u32>(v)); }
};

struct Point {
    f32 x, y, u, v;
    u32 base, offset;
};

// A background object at 32-bit-path address `at`: the tag, then vertices
// of `size` bytes from the `first`-th.
void put_object(Vram& vram, u32 at, u32 isp, u32 tsp, u32 tcw, u32 size, u32 first, const Point (&p)[3]) {
    vram.word(at, isp);
    vram.word(at + 4, tsp);
    vram.word(at + 8, tcw);
    for (u32 i = 0; i < 3; ++i) {
        u32 a = at + 12 + size * (first + i);
        vram.real(a, p[i].x);
        vram.real(a + 4, p[i].y);
        vram.real(a + 8, 123.0f);  // z, not used
        a += 12;
        if ((isp & kIspTexture) != 0) {
            if ((isp & kIspUv16) != 0) {
                vram.word(a, (std::bit_cast<u32>(p[i].u) & 0xFFFF0000u) | (std::bit_cast<u32>(p[i].v) >> 16));
                a += 4;
            } else {
                vram.real(a, p[i].u);
                vram.real(a + 4, p[i].v);
                a += 8;
            }
        }
        vram.word(a, p[i].base);
        if ((isp & kIspOffset) != 0) vram.word(a + 4, p[i].offset);
    }
}

// ISP_BACKGND_T for a tag at `tag` bytes past PARAM_BASE's area.
constexpr u32 backgnd_t(u32 tag, u32 skip, u32 first, bool shadow = false) {
    return (tag << 1) | (skip << 24) | first | (shadow ? 1u << 27 : 0);
}

const Point kPoints[3] = {{0, 0, 0.0f, 0.25f, 0xFF102030, 0x01020304},
                          {640, 0, 1.0f, 0.25f, 0xFF405060, 0x05060708},
                          {640, 480, 1.0f, 0.75f, 0xFF708090, 0x090A0B0C}};

TEST(Background, UntexturedPlaneSpansTheWidenedScreen) {
    Vram vram;
    Regs regs;
    regs[pvr::kParamBase] = 0x00100000;
    regs[pvr::kIspBackgndT] = backgnd_t(0x2000, 1, 0);
    regs[pvr::kIspBackgndD] = std::bit_cast<u32>(0.5f);
    const u32 isp = 0x1C000000 | kIspGouraud | 0x12345;  // its culling and depth bits are replaced
    put_object(vram, 0x102000, isp, 0x11111111, 0x22222222, 16, 0, kPoints);

    Frame frame;
    frame.lists[0].push_back(Polygon{});  // a guest polygon, which the background goes in front of
    ASSERT_TRUE(add_background(frame, regs.data(), vram.bytes.data(), vram.bytes.size()));
    ASSERT_EQ(frame.vertices.size(), 4u);
    const f32 want_x[4] = {-256, 896, -256, 896}, want_y[4] = {0, 0, 480, 480};
    const u32 want_base[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFF708090};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(frame.vertices[i].x, want_x[i]);
        EXPECT_EQ(frame.vertices[i].y, want_y[i]);
        EXPECT_EQ(frame.vertices[i].z, 0.5f - 0.000001f);
        EXPECT_EQ(frame.vertices[i].u, 0.0f);
        EXPECT_EQ(frame.vertices[i].base, want_base[i]);
        EXPECT_EQ(frame.vertices[i].offset, 0u);
    }
    EXPECT_EQ(frame.z_min, 0.5f - 0.000001f);
    EXPECT_EQ(frame.z_max, 0.5f - 0.000001f);
    ASSERT_EQ(frame.lists[0].size(), 2u);
    const Polygon& p = frame.lists[0][0];
    EXPECT_EQ(p.first, 0u);
    EXPECT_EQ(p.count, 4u);
    EXPECT_EQ(p.pcw, 1u << 1);  // Gouraud only
    EXPECT_EQ(p.isp, (isp & 0x03FFFFFFu) | 0xE0000000u);
    EXPECT_EQ(p.tsp, 0x11111111u);
    EXPECT_EQ(p.tcw, 0x22222222u);
    EXPECT_EQ(p.tsp1, ~0u);
    EXPECT_EQ(p.tcw1, ~0u);
    EXPECT_EQ(p.clip_mode, 0u);
    EXPECT_EQ(p.clip.x1, 1280);
    EXPECT_EQ(p.clip.y1, 480);
    EXPECT_EQ(frame.strips, 0u);
}

TEST(Background, TexturedPlaneExtendsItsCoordinates) {
    struct Case {
        const char* name;
        u32 isp;
        Point p2;
        f32 third_x, third_u;
    };
    const Case cases[] = {
        // p2 below p1: the lower left takes p0's x and u.
        {"float UV", kIspTexture, {640, 480, 1.0f, 0.75f, 0xFF708090, 0}, -256, -0.4f},
        {"16-bit UV", kIspTexture | kIspUv16, {640, 480, 1.0f, 0.75f, 0xFF708090, 0}, -256, -0.4f},
        // Otherwise p2 is the lower left.
        {"p2 at the left", kIspTexture, {0, 480, 0.0f, 0.75f, 0xFF708090, 0}, -256, -0.4f},
        {"p2 elsewhere", kIspTexture, {100, 480, 0.5f, 0.75f, 0xFF708090, 0}, 100 - 256, 0.5f - 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vram vram;
        Regs regs;
        regs[pvr::kIspBackgndT] = backgnd_t(0x400, 3, 0);
        const Point p[3] = {kPoints[0], kPoints[1], c.p2};
        put_object(vram, 0x400, c.isp, 0, 0x0C000000, 24, 0, p);
        Frame frame;
        ASSERT_TRUE(add_background(frame, regs.data(), vram.bytes.data(), vram.bytes.size()));
        const auto& v = frame.vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, -256);
        EXPECT_EQ(v[1].x, 896);
        EXPECT_EQ(v[2].x, c.third_x);
        EXPECT_EQ(v[3].x, 896);
        EXPECT_EQ(v[2].y, 480);
        EXPECT_FLOAT_EQ(v[0].u, -0.4f);
        EXPECT_FLOAT_EQ(v[1].u, 1.4f);
        EXPECT_FLOAT_EQ(v[2].u, c.third_u);
        EXPECT_FLOAT_EQ(v[3].u, 1.4f);
        EXPECT_EQ(v[0].v, 0.25f);
        EXPECT_EQ(v[3].v, 0.75f);
        const u32 uv16 = (c.isp & kIspUv16) != 0 ? 1 : 0;
        EXPECT_EQ(frame.lists[0].at(0).pcw, (1u << 3) | uv16);
    }
}

TEST(Background, VertexSizeOffsetsShadowAndOffsetColours) {
    struct Case {
        const char* name;
        u32 skip, first;
        bool shadow, shad_scale;
        u32 size;  // the vertex size the object is written with
    };
    const Case cases[] = {
        {"skip 2", 2, 0, false, false, 20},
        {"starting at vertex 2", 2, 2, false, false, 20},
        {"skip 4", 4, 0, false, false, 28},
        {"shadow alone keeps the skip", 2, 0, true, false, 20},
        {"shadow with FPU_SHAD_SCALE bit 8 doubles it", 2, 1, true, true, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vram vram;
        Regs regs;
        regs[pvr::kIspBackgndT] = backgnd_t(0x800, c.skip, c.first, c.shadow);
        regs[pvr::kFpuShadScale] = c.shad_scale ? 0x100 : 0;
        put_object(vram, 0x800, kIspOffset | 1, 0, 0, c.size, c.first, kPoints);
        Frame frame;
        ASSERT_TRUE(add_background(frame, regs.data(), vram.bytes.data(), vram.bytes.size()));
        EXPECT_EQ(frame.vertices[0].base, kPoints[0].base);
        EXPECT_EQ(frame.vertices[1].offset, kPoints[1].offset);
        EXPECT_EQ(frame.vertices[2].offset, kPoints[2].offset);
        EXPECT_EQ(frame.vertices[3].base, kPoints[2].base);
        EXPECT_EQ(frame.lists[0][0].pcw, (1u << 2) | (c.shadow ? 1u << 7 : 0));
    }
}

TEST(Background, ReadThroughTheThirtyTwoBitPath) {
    Regs regs;
    regs[pvr::kIspBackgndT] = backgnd_t(0x1000, 1, 0);
    // The same words stored at the offset itself in the 64-bit array are not
    // the background: the tile accelerator writes them through the 32-bit path.
    Vram direct;
    for (u32 i = 0; i < 3; ++i) std::memcpy(direct.bytes.data() + 0x1000 + 4 * i, "\x01\x02\x03\x04", 4);
    Frame frame;
    EXPECT_FALSE(add_background(frame, regs.data(), direct.bytes.data(), direct.bytes.size()));
    EXPECT_TRUE(frame.vertices.empty());
    EXPECT_TRUE(frame.lists[0].empty());
    Vram mapped;
    put_object(mapped, 0x1000, 1, 0, 0, 16, 0, kPoints);
    EXPECT_TRUE(add_background(frame, regs.data(), mapped.bytes.data(), mapped.bytes.size()));
}

TEST(Background, NothingToAdd) {
    Vram vram;
    Regs regs;
    Frame frame;
    EXPECT_FALSE(add_background(frame, regs.data(), vram.bytes.data(), vram.bytes.size()));  // all-zero tag
    EXPECT_FALSE(add_background(frame, nullptr, vram.bytes.data(), vram.bytes.size()));
    EXPECT_FALSE(add_background(frame, regs.data(), nullptr, 0));
    EXPECT_FALSE(add_background(frame, regs.data(), vram.bytes.data(), 0));
    EXPECT_TRUE(frame.vertices.empty());
}

TEST(Background, DepthRangeAndWordsPastVideoMemory) {
    // A frame that already holds geometry widens its range by the plane's depth.
    Vram vram;
    Regs regs;
    regs[pvr::kIspBackgndT] = backgnd_t(0x40, 1, 0);
    regs[pvr::kIspBackgndD] = std::bit_cast<u32>(0.001f);
    put_object(vram, 0x40, 1, 0, 0, 16, 0, kPoints);
    Frame frame;
    frame.vertices.push_back({.z = 2.0f});
    frame.z_min = frame.z_max = 2.0f;
    ASSERT_TRUE(add_background(frame, regs.data(), vram.bytes.data(), vram.bytes.size()));
    EXPECT_EQ(frame.z_min, 0.001f - 0.000001f);
    EXPECT_EQ(frame.z_max, 2.0f);
    EXPECT_EQ(frame.lists[0][0].first, 1u);

    // A NaN or tiny depth gives the bound, not NaN.
    for (const f32 d : {std::numeric_limits<f32>::quiet_NaN(), 0.0f, -5.0f}) {
        regs[pvr::kIspBackgndD] = std::bit_cast<u32>(d);
        Frame f;
        ASSERT_TRUE(add_background(f, regs.data(), vram.bytes.data(), vram.bytes.size()));
        EXPECT_EQ(f.vertices[0].z, 0.00000000001f);
        EXPECT_EQ(f.z_min, 0.00000000001f);
    }

    // Video memory that ends inside the object: its tag is read, the words
    // beyond are 0; nothing is read past the buffer.
    regs[pvr::kIspBackgndT] = backgnd_t(0x10, 1, 0);
    std::vector<u8> small(0x40);
    const u32 tag[3] = {1, 0x55, 0x66};
    for (u32 i = 0; i < 3; ++i) std::memcpy(small.data() + DcMemory::vram_map32(0x10 + 4 * i), &tag[i], 4);
    Frame f;
    ASSERT_TRUE(add_background(f, regs.data(), small.data(), small.size()));
    EXPECT_EQ(f.lists[0][0].tsp, 0x55u);
    EXPECT_EQ(f.vertices[3].base, 0u);
}

}  // namespace
}  // namespace orvik::render

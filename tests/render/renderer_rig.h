#pragma once
// The renderer's tests on lavapipe: a device with validation (synchronization
// included) failing on the first message, an off-screen target, the
// renderer over video memory and palette RAM the test fills, frames built
// polygon by polygon, and the reference rasteriser beside the GPU.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/frame.h"
#include "render/png/png.h"
#include "render/texture.h"
#include "render/vk/offscreen.h"
#include "render/vk/renderer.h"
#include "tests/render/reference_raster.h"

namespace orvik::render::vk::test {

using render::test::Comparison;
using render::test::Reference;
using render::test::RefGeometry;
using render::test::RefSwitches;
using render::test::RefTexture;

// Words of the tile accelerator's headers, by field.
inline constexpr u32 kPcwGouraud = 1u << 1;
inline constexpr u32 kPcwOffset = 1u << 2;
inline constexpr u32 kPcwTexture = 1u << 3;
inline constexpr u32 kPcwShadow = 1u << 7;
constexpr u32 isp_depth(u32 mode) { return mode << 29; }
constexpr u32 isp_cull(u32 mode) { return mode << 27; }
inline constexpr u32 kIspNoDepthWrite = 1u << 26;
inline constexpr u32 kIspGouraud = 1u << 23;
inline constexpr u32 kAlways = 7;
inline constexpr u32 kGreaterEqual = 6;
constexpr u32 tsp_blend(u32 src, u32 dst) { return src << 29 | dst << 26; }
constexpr u32 tsp_fog(u32 control) { return control << 22; }
inline constexpr u32 kTspUseAlpha = 1u << 20;
inline constexpr u32 kTspIgnoreTextureAlpha = 1u << 19;
inline constexpr u32 kTspBilinear = 1u << 13;
constexpr u32 tsp_shading(u32 instruction) { return instruction << 6; }
inline constexpr u32 kFogNone = 2;
// A TCW for a linear texture (scan order bit 26) of a format at an address.
constexpr u32 linear_tcw(u32 format, u32 address) { return format << 27 | 1u << 26 | address >> 3; }
constexpr u32 size_code(u32 side) {
    u32 code = 0;
    while ((8u << code) < side) ++code;
    return code;
}
constexpr u32 tsp_size(u32 width, u32 height) { return size_code(width) << 3 | size_code(height); }

constexpr u32 argb(u8 a, u8 r, u8 g, u8 b) { return u32{a} << 24 | u32{r} << 16 | u32{g} << 8 | b; }

// A frame built polygon by polygon.
struct FrameBuilder {
    Frame frame;

    // A strip of vertices with the header words.
    Polygon& strip(u32 list, const std::vector<Vertex>& vertices, u32 pcw, u32 isp, u32 tsp, u32 tcw = 0) {
        Polygon p;
        p.first = static_cast<u32>(frame.vertices.size());
        p.count = static_cast<u32>(vertices.size());
        p.pcw = pcw;
        p.isp = isp;
        p.tsp = tsp;
        p.tcw = tcw;
        p.clip = {0, 0, 1280, 480};
        frame.vertices.insert(frame.vertices.end(), vertices.begin(), vertices.end());
        frame.lists[list].push_back(p);
        return frame.lists[list].back();
    }

    // An axis-aligned quad as a strip: top left, top right, bottom left,
    // bottom right, with one colour each and texture coordinates from
    // (u0, v0) to (u1, v1).
    Polygon& quad(u32 list, f32 x0, f32 y0, f32 x1, f32 y1, f32 z, std::array<u32, 4> colours, u32 pcw, u32 isp,
                  u32 tsp, u32 tcw = 0, f32 u0 = 0, f32 v0 = 0, f32 u1 = 1, f32 v1 = 1, u32 offset = 0) {
        return strip(list,
                     {{x0, y0, z, u0, v0, colours[0], offset},
                      {x1, y0, z, u1, v0, colours[1], offset},
                      {x0, y1, z, u0, v1, colours[2], offset},
                      {x1, y1, z, u1, v1, colours[3], offset}},
                     pcw, isp, tsp, tcw);
    }

    // One modifier-volume triangle.
    void volume_triangle(std::array<f32, 3> a, std::array<f32, 3> b, std::array<f32, 3> c, u32 isp, u32 volume,
                         u8 volume_bit = 0, u8 translucent = 0) {
        ModifierTriangle t;
        for (int i = 0; i < 3; ++i) {
            const std::array<f32, 3>& p = i == 0 ? a : i == 1 ? b : c;
            t.x[i] = p[0];
            t.y[i] = p[1];
            t.z[i] = p[2];
        }
        t.isp = isp;
        t.volume = volume;
        t.volume_bit = volume_bit;
        t.translucent = translucent;
        frame.modifiers.push_back(t);
    }

    // A closed, slanted box: its near face from (x0, y0) to (x1, y1) on
    // screen at z_near, its far face shifted by shift pixels both ways at
    // z_far; twelve triangles, the last under a header of its own with the
    // closing instruction (1 inside, 2 outside).
    void volume_box(f32 x0, f32 y0, f32 x1, f32 y1, f32 z_near, f32 z_far, u32 instruction, u32 volume, f32 shift = 0) {
        const std::array<f32, 3> n0{x0, y0, z_near}, n1{x1, y0, z_near}, n2{x0, y1, z_near}, n3{x1, y1, z_near};
        const f32 s = shift;
        const std::array<f32, 3> f0{x0 + s, y0 + s, z_far}, f1{x1 + s, y0 + s, z_far}, f2{x0 + s, y1 + s, z_far},
            f3{x1 + s, y1 + s, z_far};
        const std::array<std::array<std::array<f32, 3>, 3>, 12> faces = {{
            {n0, n1, n2},
            {n1, n3, n2},
            {f0, f2, f1},
            {f1, f2, f3},
            {n0, n1, f0},
            {n1, f1, f0},
            {n2, f2, n3},
            {n3, f2, f3},
            {n0, f0, n2},
            {n2, f0, f2},
            {n1, n3, f1},
            {n3, f3, f1},
        }};
        for (size_t i = 0; i < faces.size(); ++i) {
            // The last triangle comes under a header of its own.
            const bool last = i + 1 == faces.size();
            volume_triangle(faces[i][0], faces[i][1], faces[i][2], last ? instruction << 29 : 0,
                            last ? volume + 1 : volume);
        }
    }
};

inline RefGeometry reference_geometry(const FrameGeometry& g) {
    RefGeometry r;
    r.x = g.x;
    r.y = g.y;
    r.width = g.width;
    r.height = g.height;
    r.alpha_ref = g.alpha_ref;
    r.shadow = g.shadow;
    r.autosort = g.autosort;
    r.fog = g.fog;
    return r;
}

// A device, an off-screen target, the renderer and the memory it reads.
class RendererRig {
public:
    Context ctx;
    Offscreen target;
    Renderer renderer;
    std::vector<u8> vram = std::vector<u8>(8u << 20);
    std::array<u32, kPaletteSize> palette_ram{};
    PaletteFormat palette_format = PaletteFormat::Argb8888;
    u32 text_control = 0;

    RendererRig() = default;
    ~RendererRig() { stop(); }
    RendererRig(const RendererRig&) = delete;
    RendererRig& operator=(const RendererRig&) = delete;

    bool start(u32 width, u32 height, std::string& error) {
        // The device always enables the swapchain, which needs the surface.
        if (!ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, true)) {
            error = ctx.error;
            return false;
        }
        if (!target.create(ctx, width, height)) {
            error = target.error;
            return false;
        }
        if (!renderer.create(ctx, target.render_pass)) {
            error = renderer.error;
            return false;
        }
        renderer.set_memory(vram.data(), vram.size(), palette_ram.data(), palette_format);
        return true;
    }

    void stop() {
        renderer.destroy();
        target.destroy();
        ctx.destroy();
    }

    // A software device builds its shader variants for new states when it
    // first draws with them, which on a loaded machine can take longer than
    // the target's one-second wait: the frame stays pending until done.
    bool finish() {
        for (int i = 0; i < 30; ++i) {
            if (target.wait()) return true;
        }
        return false;
    }

    // Renders the frame as the windowed run does and reads it back.
    const u32* draw(const Frame& frame, const FrameGeometry& geometry) {
        renderer.textures().begin_frame();
        renderer.textures().set_palette(palette_ram.data(), static_cast<u32>(palette_format));
        renderer.textures().set_text_control(text_control);
        if (!target.render(renderer, frame, geometry)) {
            ADD_FAILURE() << "render: " << target.error;
            return nullptr;
        }
        finish();
        const u32* px = target.pixels();
        EXPECT_NE(px, nullptr) << target.error;
        return px;
    }

    // The textures the reference samples, decoded from the same memory.
    render::test::RefTextures reference_textures() {
        return [this](u32 tcw, u32 tsp, bool) -> const RefTexture* {
            const u64 key = u64{tcw} << 32 | tsp;
            auto it = decoded_.find(key);
            if (it != decoded_.end()) return it->second.get();
            auto tex = std::make_unique<RefTexture>();
            std::array<u32, kPaletteSize> palette{};
            unpack_palette(palette_ram.data(), static_cast<u32>(palette_format), palette.data());
            TextureInfo info;
            std::vector<u32> level;
            if (!describe_texture(tcw, tsp, texture_stride_pitch(text_control), info) ||
                !decode_texture(info, vram.data(), vram.size(), palette.data(), level)) {
                tex.reset();
            } else {
                tex->width = info.width;
                tex->height = info.height;
                tex->levels.push_back(level);
                // The smaller levels of a mipmapped texture, down to 8 x 8.
                for (u32 t = info.width / 2, prev = info.width; info.mipmapped != 0 && prev >= 16; prev = t, t /= 2) {
                    TextureInfo smaller = info;
                    smaller.width = t;
                    smaller.height = t;
                    if (!decode_texture(smaller, vram.data(), vram.size(), palette.data(), level)) break;
                    tex->levels.push_back(level);
                }
            }
            const RefTexture* out = tex.get();
            decoded_[key] = std::move(tex);
            return out;
        };
    }

    // The frame drawn on the GPU and by the reference, compared on the
    // certain pixels.
    Comparison check(const Frame& frame, const FrameGeometry& geometry, u32 tolerance, const RefSwitches& s = {},
                     Reference* out = nullptr) {
        const u32* gpu = draw(frame, geometry);
        Reference ref(target.width(), target.height());
        RefSwitches switches = s;
        switches.modvol = renderer.modvol();
        ref.render(frame, reference_geometry(geometry), reference_textures(), switches);
        Comparison c;
        if (gpu == nullptr) return c;
        c = render::test::compare(ref, gpu, tolerance);
        last_gpu.assign(gpu, gpu + static_cast<size_t>(target.width()) * target.height());
        // ORVIK_TEST_DUMP names a folder for both pictures and the mask of
        // pixels not compared, to look at by eye.
        if (const char* dir = std::getenv("ORVIK_TEST_DUMP"); dir != nullptr && *dir != 0) {
            const std::string base = std::string(dir) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                     std::to_string(dumps_++);
            std::vector<u32> mask(ref.uncertain.size());
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = ref.uncertain[i] != 0 ? 0xFF0000FFu : 0xFF000000u;
            png::write_file(base + "-gpu.png", gpu, target.width(), target.height());
            png::write_file(base + "-ref.png", ref.colour.data(), target.width(), target.height());
            png::write_file(base + "-mask.png", mask.data(), target.width(), target.height());
        }
        if (out != nullptr) *out = ref;
        return c;
    }

    std::vector<u32> last_gpu;

private:
    std::map<u64, std::unique_ptr<RefTexture>> decoded_;
    int dumps_ = 0;
};

inline std::string describe(const Comparison& c) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%llu of %llu pixels differ, worst by %u; first at (%u, %u): GPU %08x, reference %08x",
                  static_cast<unsigned long long>(c.differing), static_cast<unsigned long long>(c.compared), c.worst,
                  c.first_x, c.first_y, c.gpu, c.expected);
    return text;
}

}  // namespace orvik::render::vk::test

// The software renderer fed any geometry: vertex positions, colours and
// texture coordinates as raw bytes (NaN, infinities, huge values and
// denormals included), indices in and out of range, textures of any small
// size, scissors anywhere, translations. It must never read or write outside
// its buffers nor convert a float it cannot hold (UBSan checks both), every
// set of loops must draw the same pixels, and nothing outside an enabled
// scissor may change.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "port/frontend/soft_kernels.h"
#include "port/frontend/soft_renderer.h"

namespace {

using namespace brisandle;
using namespace brisandle::frontend;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    float number() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(byte()) << (8 * i);
        // Mostly small values on the grid, so triangles cover pixels; the
        // raw bits otherwise.
        if ((bits & 3) != 0) return float(int32_t(bits) >> 18) / 64.0f;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

std::vector<u32> draw(const uint8_t* data, size_t size, const soft::Kernels& kernels) {
    Reader in{data, size};
    SoftRenderer r;
    r.set_kernels(kernels);
    const u32 w = 1 + in.byte() % 48, h = 1 + in.byte() % 48;
    r.begin(w, h);
    for (u32 i = 0; i < w * h; ++i) r.pixels[i] = 0x80402010u * (i + 1);
    const std::vector<u32> before = r.pixels;

    const uint8_t flags = in.byte();
    Rml::Rectanglei scissor = Rml::Rectanglei::FromCorners({int8_t(in.byte()), int8_t(in.byte())},
                                                           {int8_t(in.byte()), int8_t(in.byte())});
    r.SetScissorRegion(scissor);
    r.EnableScissorRegion(flags & 1);

    const int tw = in.byte() % 9, th = in.byte() % 9;
    std::vector<Rml::byte> texels(size_t(tw) * th * 4);
    for (Rml::byte& b : texels) b = in.byte();
    const Rml::TextureHandle texture = r.GenerateTexture(texels, {tw, th});

    std::vector<Rml::Vertex> vertices(1 + in.byte() % 12);
    for (Rml::Vertex& v : vertices) {
        v.position = {in.number(), in.number()};
        v.colour = {in.byte(), in.byte(), in.byte(), in.byte()};
        v.tex_coord = {in.number(), in.number()};
    }
    std::vector<int> indices(in.byte() % 40);
    for (int& i : indices) i = int(int8_t(in.byte())) % 16;
    const Rml::Vector2f translation{in.number(), in.number()};

    const Rml::CompiledGeometryHandle g = r.CompileGeometry(vertices, indices);
    r.RenderGeometry(g, translation, (flags & 2) ? texture : 0);
    r.ReleaseGeometry(g);
    r.ReleaseTexture(texture);

    if (flags & 1) {
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                if (!scissor.Contains({int(x), int(y)}) && r.pixels[y * w + x] != before[y * w + x]) __builtin_trap();
    }

    // The rest of the input as an overlay composited somewhere.
    const u32 sw = 1 + in.byte() % 16, sh = 1 + in.byte() % 16;
    std::vector<u32> src(size_t(sw) * sh);
    for (u32& p : src) p = u32(in.byte()) * 0x01010101u;
    composite(r.pixels.data(), w, h, src.data(), sw, sh, in.byte() % 64, in.byte() % 64);
    return r.pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto sets = soft::available_kernels();
    const std::vector<u32> first = draw(data, size, *sets[0]);
    for (size_t i = 1; i < sets.size(); ++i)
        if (draw(data, size, *sets[i]) != first) __builtin_trap();
    return 0;
}

#pragma once
// The in-game overlay draws its interface on a thread of its own, away from
// the window and the Vulkan renderer, so it renders into memory: this is the
// interface engine's render interface that rasterises triangles on the CPU.
//
// Interface pixels, here and in composite: one u32 per pixel, red in bits
// 0-7, green 8-15, blue 16-23, alpha 24-31 (in memory the bytes R, G, B, A,
// as the interface engine's colours and the PNG reader have them), colours
// premultiplied (no channel above alpha), rows top to bottom without padding.
//
// Coverage follows the top-left rule with pixel centres at half-integers,
// as a GPU rasterises: vertices are snapped to 1/256 pixel and every edge is
// evaluated exactly on that grid, so two triangles sharing an edge never
// both draw, nor both skip, a pixel whose centre lies on it. Triangles of one
// colour without texture are filled by spans; textured or shaded ones
// interpolate per pixel. Results are bit-exact whatever the CPU: the vector
// paths compute exactly what the scalar ones do.
//
// Transforms, clip masks, layers, filters and shaders are not supported.
// One renderer belongs to the thread that runs its context.

#include <vector>

#include "port/types.h"
#include "rml/rml.h"

namespace brisandle::frontend {

namespace soft {
struct Kernels;
}

class SoftRenderer : public Rml::RenderInterface {
public:
    // A texture: width x height pixels, premultiplied.
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<u32> pixels;
    };
    // Compiled geometry: copies of what the engine handed over.
    struct Geometry {
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
    };

    std::vector<u32> pixels;  // width x height, what begin cleared and the render drew
    u32 width = 0;
    u32 height = 0;
    bool scissor_enabled = false;
    Rml::Rectanglei scissor;  // buffer pixels; right and bottom exclusive

    SoftRenderer();
    ~SoftRenderer() override;
    SoftRenderer(const SoftRenderer&) = delete;
    SoftRenderer& operator=(const SoftRenderer&) = delete;

    // Sizes the buffer and clears it to transparent black. Called before
    // each render of the context.
    void begin(u32 width, u32 height);

    Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                Rml::Span<const int> indices) override;
    // Draws every whole group of three indices as a triangle; a group with
    // an index outside the vertices is skipped. Nothing before begin.
    void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                        Rml::TextureHandle texture) override;
    void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;

    // A PNG read through the engine's file interface (at most
    // kMaxInterfaceFileSize bytes), premultiplied. 0 with a log line, and
    // texture_dimensions untouched, when it cannot be read or decoded.
    Rml::TextureHandle LoadTexture(Rml::Vector2i& texture_dimensions, const Rml::String& source) override;
    // The bytes four at a time as R, G, B, A, already premultiplied. A zero
    // area gives an empty texture; 0 with a log line when the size is
    // negative or the bytes are fewer than the size needs.
    Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;

    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(Rml::Rectanglei region) override;

    // Rasterises one triangle of the vertices moved by translation, with the
    // texture or none. Degenerate triangles, and those with a coordinate
    // that is not finite or lies beyond kMaxCoordinate, draw nothing.
    void triangle(const Rml::Vertex& a, const Rml::Vertex& b, const Rml::Vertex& c, Rml::Vector2f translation,
                  const Texture* texture);

    // Farther than any layout can place a vertex; keeps the exact edge
    // arithmetic within 64 bits per step.
    static constexpr float kMaxCoordinate = 1099511627776.0f;  // 2^40 pixels

    // The vector paths in use (the best this CPU runs, unless changed; for
    // tests and benchmarks, which compare them).
    const soft::Kernels& kernels() const { return *kernels_; }
    void set_kernels(const soft::Kernels& kernels) { kernels_ = &kernels; }

private:
    const soft::Kernels* kernels_;
};

// Draws src (src_width x src_height) over dst (dst_width x dst_height) with
// its top-left pixel at (x, y), clipped at dst's right and bottom edges:
// premultiplied "over" for red, green and blue, and every pixel drawn over
// becomes opaque (alpha 255), also under a fully transparent source pixel.
void composite(u32* dst, u32 dst_width, u32 dst_height, const u32* src, u32 src_width, u32 src_height, u32 x, u32 y);

}  // namespace brisandle::frontend

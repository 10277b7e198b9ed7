// The render interface's bookkeeping: the buffer, geometry and texture
// records, the scissor, and composite. Rasterising is in soft_raster.cpp.

#include "port/frontend/soft_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "port/frontend/file_access.h"
#include "port/frontend/soft_kernels.h"
#include "render/png/png.h"

namespace brisandle::frontend {

namespace {

SoftRenderer::Geometry* as_geometry(Rml::CompiledGeometryHandle handle) {
    return reinterpret_cast<SoftRenderer::Geometry*>(handle);
}

SoftRenderer::Texture* as_texture(Rml::TextureHandle handle) {
    return reinterpret_cast<SoftRenderer::Texture*>(handle);
}

}  // namespace

SoftRenderer::SoftRenderer() : kernels_(&soft::best_kernels()) {}

SoftRenderer::~SoftRenderer() = default;

// The area is computed in size_t because 65536 x 65536 would wrap to 0 in 32 bits. A zero area
// leaves pixels empty, which RenderGeometry and triangle take as nothing to draw on. The scissor
// state is not reset here.
void SoftRenderer::begin(u32 new_width, u32 new_height) {
    width = new_width;
    height = new_height;
    pixels.assign(static_cast<size_t>(width) * height, 0);
}

Rml::CompiledGeometryHandle SoftRenderer::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                          Rml::Span<const int> indices) {
    // The handle is the record's own address, owned by the engine's side until ReleaseGeometry
    // deletes it. Indices are stored unchecked; RenderGeometry tests them at each draw.
    auto* g = new Geometry;
    g->vertices.assign(vertices.begin(), vertices.end());
    g->indices.assign(indices.begin(), indices.end());
    return reinterpret_cast<Rml::CompiledGeometryHandle>(g);
}

void SoftRenderer::RenderGeometry(Rml::CompiledGeometryHandle handle, Rml::Vector2f translation,
                                  Rml::TextureHandle texture) {
    if (!handle || pixels.empty()) return;
    const Geometry& g = *as_geometry(handle);
    // A zero handle becomes a null pointer, which triangle takes as untextured.
    const Texture* t = as_texture(texture);
    const size_t count = g.vertices.size();
    const int* idx = g.indices.data();
    // Written as i + 3 <= size so that one or two leftover indices are ignored: 8 indices give two
    // triangles.
    for (size_t i = 0; i + 3 <= g.indices.size(); i += 3) {
        // An index the vertices do not have would read outside them.
        const bool valid = idx[i] >= 0 && static_cast<size_t>(idx[i]) < count && idx[i + 1] >= 0 &&
                           static_cast<size_t>(idx[i + 1]) < count && idx[i + 2] >= 0 &&
                           static_cast<size_t>(idx[i + 2]) < count;
        if (!valid) continue;
        triangle(g.vertices[size_t(idx[i])], g.vertices[size_t(idx[i + 1])], g.vertices[size_t(idx[i + 2])],
                 translation, t);
    }
}

void SoftRenderer::ReleaseGeometry(Rml::CompiledGeometryHandle handle) { delete as_geometry(handle); }

Rml::TextureHandle SoftRenderer::LoadTexture(Rml::Vector2i& texture_dimensions, const Rml::String& source) {
    std::vector<u8> bytes;
    std::string error;
    // Both failure paths return before the texture is allocated, so they have nothing to release.
    if (!read_interface_file(*Rml::GetFileInterface(), source, bytes, error)) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "cannot load the image %s: %s", source.c_str(), error.c_str());
        return 0;
    }
    orvik::render::png::Image image;
    if (!orvik::render::png::decode(bytes.data(), bytes.size(), image, &error)) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "cannot load the image %s: %s", source.c_str(), error.c_str());
        return 0;
    }
    auto* t = new Texture;
    t->width = static_cast<int>(image.width);
    t->height = static_cast<int>(image.height);
    t->pixels = std::move(image.pixels);
    // The decoded colours are not yet multiplied by alpha, while blending expects them to be. Red
    // 200 at alpha 128 becomes (200 * 128 + 127) / 255 = 100.
    kernels_->premultiply(t->pixels.data(), t->pixels.size());
    texture_dimensions = Rml::Vector2i(t->width, t->height);
    return reinterpret_cast<Rml::TextureHandle>(t);
}

Rml::TextureHandle SoftRenderer::GenerateTexture(Rml::Span<const Rml::byte> source,
                                                 Rml::Vector2i source_dimensions) {
    const int w = source_dimensions.x;
    const int h = source_dimensions.y;
    // Must come before the casts below, which would turn a negative side into a huge size.
    if (w < 0 || h < 0) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "cannot make a texture of %d x %d pixels", w, h);
        return 0;
    }
    // Four bytes a pixel, counted without overflow: w and h are below 2^31.
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Dividing the byte count avoids multiplying the area by four, which could overflow. A 2 x 2
    // texture needs 4 whole pixels: 15 bytes give 3 and are refused, 16 pass, and bytes beyond the
    // area are ignored.
    if (area > source.size() / 4) {
        Rml::Log::Message(Rml::Log::LT_ERROR, "cannot make a texture of %d x %d pixels from %zu bytes", w, h,
                          source.size());
        return 0;
    }
    auto* t = new Texture;
    t->width = w;
    t->height = h;
    t->pixels.resize(area);
    // Skipped for an empty texture, whose data pointers may be null; memcpy does not allow that
    // even for zero bytes. The colours arrive premultiplied, so unlike in LoadTexture they are
    // copied as they are.
    if (area) std::memcpy(t->pixels.data(), source.data(), area * 4);
    return reinterpret_cast<Rml::TextureHandle>(t);
}

void SoftRenderer::ReleaseTexture(Rml::TextureHandle handle) { delete as_texture(handle); }

// Only recorded here, as is the region below: triangle reads both when it draws, so a change
// affects later triangles only, and the region survives being switched off.
void SoftRenderer::EnableScissorRegion(bool enable) { scissor_enabled = enable; }

void SoftRenderer::SetScissorRegion(Rml::Rectanglei region) { scissor = region; }

void composite(u32* dst, u32 dst_width, u32 dst_height, const u32* src, u32 src_width, u32 src_height, u32 x,
               u32 y) {
    // Also keeps the unsigned subtractions below from wrapping. With a destination 100 wide and x
    // = 90, a source 20 wide is cut to 10 columns.
    if (x >= dst_width || y >= dst_height) return;
    const u32 columns = std::min(src_width, dst_width - x);
    const u32 rows = std::min(src_height, dst_height - y);
    // Takes the best set directly, so a renderer's set_kernels has no effect on compositing.
    const soft::Kernels& k = soft::best_kernels();
    for (u32 r = 0; r < rows; ++r) {
        // Source rows advance by the full src_width even when fewer columns are drawn, so clipping
        // on the right does not skew the picture.
        k.composite_row(dst + (static_cast<size_t>(y) + r) * dst_width + x, src + static_cast<size_t>(r) * src_width,
                        columns);
    }
}

}  // namespace brisandle::frontend

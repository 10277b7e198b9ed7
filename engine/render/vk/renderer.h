#pragma once
// Draws one Frame into a render pass an off-screen target has begun, in the
// hardware's order: opaque, punch-through, modifier volumes, translucent
// (sorted back to front). Textures come from the texture cache, vertices go
// through a ring of mapped buffers, and every polygon gets a pipeline from
// a 14-bit key of the state that varies between them. The keys seen, with
// the driver's own cache data, are kept in "pipeline_cache.bin" so the next
// run builds them before its first frame.
//
// Per frame, inside the off-screen target's command buffer:
//     prepare(cb, frame);                  // before the pass: texture uploads
//     draw(cb, frame, geometry, extent);   // inside it, viewport and scissor set
// Guest thread only.

#include <vulkan/vulkan.h>

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "render/fog.h"
#include "render/frame.h"
#include "render/texture.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"
#include "render/vk/texture_cache.h"

namespace orvik::render::vk {

// Per-frame drawing values, filled by the windowed run.
struct FrameGeometry {
    // The rectangle of guest coordinates mapped onto the whole target.
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 width = 640.0f;
    f32 height = 480.0f;
    f32 alpha_ref = 1.0f / 255.0f;  // (PT_ALPHA_REF & 0xFF) / 255
    f32 shadow = 0.5f;              // (FPU_SHAD_SCALE & 0xFF) / 256
    bool autosort = true;           // the hardware sorts translucent polygons
    FogSettings fog;
};

// One Frame vertex as the geometry shaders read it.
struct GpuVertex {
    f32 x, y, z;  // z: the reciprocal depth
    f32 u, v;
    f32 base[4];    // red, green, blue, alpha, 0 to 1
    f32 offset[4];  // likewise
    f32 fog;        // the fog table's value at z when the frame uses table fog
};
static_assert(sizeof(GpuVertex) == 56);

// The push constants of every pipeline; offsets are a shader interface.
struct DrawConstants {
    f32 scale[2];
    f32 translate[2];
    s32 flags;      // geometry: the polygon flags below; modifier volumes: 0
    f32 alpha_ref;  // modifier volumes: 1 - shadow
    f32 unused[2];
    f32 vertex_fog[4];  // 0 to 1
    f32 table_fog[4];
    f32 clip[4];  // x0, y0, x1, y1 in target pixels
};
static_assert(sizeof(DrawConstants) == 80);

// Polygon flags.
inline constexpr s32 kFlagShadingMask = 3;  // TSP bits 6-7: decal, modulate, decal alpha, modulate alpha
inline constexpr s32 kFlagTextured = 1 << 2;
inline constexpr s32 kFlagIgnoreTextureAlpha = 1 << 3;
inline constexpr s32 kFlagOffset = 1 << 4;
inline constexpr s32 kFlagAlphaTest = 1 << 5;
inline constexpr s32 kFlagVertexAlpha = 1 << 6;
inline constexpr s32 kFlagFogShift = 7;  // 0 table, 1 vertex, 2 none, 3 table mode 2
inline constexpr s32 kFlagClipOutside = 1 << 9;
// Flat shading (ISP/TSP bit 23 clear): each triangle of the strip takes its
// last vertex's colours. Vulkan's provoking vertex of strip triangle i is
// vertex i, so a flat polygon's vertex i carries vertex i + 2's colours.
inline constexpr s32 kFlagFlat = 1 << 10;

inline constexpr u32 kFogTable = 0;
inline constexpr u32 kFogVertex = 1;
inline constexpr u32 kFogNone = 2;
inline constexpr u32 kFogTableMode2 = 3;

// Pipeline key bits (the low 14 bits of a PipelineKey).
inline constexpr u32 kKeyDepthWrite = 1u << 3;
inline constexpr u32 kKeyCullShift = 4;
inline constexpr u32 kKeySrcShift = 6;
inline constexpr u32 kKeyDstShift = 9;
inline constexpr u32 kKeyBlend = 1u << 12;
inline constexpr u32 kKeyStencil = 1u << 13;
inline constexpr u32 kKeyMask = 0x3FFF;

// Depth compare operations in Vulkan's numbering, which the ISP shares.
inline constexpr u32 kDepthGreaterOrEqual = 6;

// The source and destination blend factors of the TSP SRC and DST
// instructions.
inline constexpr std::array<VkBlendFactor, 8> kSrcFactors = {
    VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
};
inline constexpr std::array<VkBlendFactor, 8> kDstFactors = {
    VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
};

// Which list a drawn polygon came from.
enum class ItemKind : u8 { Opaque, PunchThrough, Translucent };

// The pipeline key of a polygon: depth compare and write, culling, blend
// factors, blending and the stencil reference bit (modvol: the depth
// buffer has a stencil part).
u32 pipeline_key(const Polygon& polygon, ItemKind kind, bool autosort, bool modvol);

// The key under which a polygon's texture is looked up once per frame: the
// TCW over the TSP size (bits 0-5) and TSP bits 8-18 moved down one place.
constexpr u64 polygon_texture_key(u32 tcw, u32 tsp) { return u64{tcw} << 32 | ((tsp >> 1) & 0x3FF80) | (tsp & 0x3F); }

// One entry of the draw list.
struct DrawItem {
    const Polygon* polygon = nullptr;
    f32 min_z = 0.0f;  // the smallest z of its vertices; 1e30 without any
    u8 translucent = 0;
    u8 punch_through = 0;
};

// Opaque, then punch-through, then translucent polygons, the translucent
// part stable-sorted by ascending min z (the farthest first; equal values
// keep list order). Polygons whose vertices lie outside the frame's vertex
// array are left out.
void build_draw_list(const Frame& frame, std::vector<DrawItem>& items);

// The user tile clip of a polygon in target pixels.
struct TileClip {
    VkRect2D scissor{};
    bool outside = false;  // clip mode 3: draw only outside rect
    f32 rect[4] = {};      // x0, y0, x1, y1
};
TileClip tile_clip(const Polygon& polygon, const FrameGeometry& geometry, VkExtent2D target);

// The depth a fragment of reciprocal depth z gets; the depth buffer clears
// to 0, the far end.
f32 depth_of(f32 z);

// "pipeline_cache.bin": "OVPC", version 1, N keys, then L bytes of the
// driver's pipeline-cache data, little-endian.
inline constexpr u32 kPipelineCacheMagic = 0x4350564F;  // "OVPC"
inline constexpr u32 kPipelineCacheVersion = 1;
struct PipelineCacheFile {
    std::vector<u32> keys;  // the 14 key bits each
    std::vector<u8> data;
};
// Reads the file's bytes: false (nothing taken) for a foreign, old or
// truncated header; a cache-data length past the end keeps the keys and
// takes no data.
bool parse_pipeline_cache(std::span<const u8> bytes, PipelineCacheFile& out);
std::vector<u8> pipeline_cache_bytes(std::span<const u32> keys, std::span<const u8> data);
// Where the windowed run keeps the file: beside the default bindings file,
// in the folder its path names up to and including the last "/" or "\\".
// Empty (no cache) when that path has no separator.
std::string pipeline_cache_path(const std::string& bindings_path);

class Renderer {
public:
    using PipelineKey = u32;
    struct KeyHash {
        size_t operator()(PipelineKey key) const { return key & kKeyMask; }
    };
    struct KeyEqual {
        bool operator()(PipelineKey a, PipelineKey b) const { return (a & kKeyMask) == (b & kKeyMask); }
    };
    // The modifier-volume passes; a modifier-volume pipeline's key is
    // pass x 4 + culling mode.
    enum class ModVol : u32 {
        Parity = 0,      // toggle bit 1 where a surface lies in front of the scene
        ParityLast = 1,  // set bit 1 likewise
        Inside = 2,      // bit 0 = inside (bit 0 or 1 set), over the volume
        Outside = 3,     // keep bit 0 only where it is set and bit 1 clear
        Shade = 4,       // darken where bit 0 and bit 7 are set; clear bits 0-1
    };

    static constexpr u32 kRing = 4;
    static constexpr u32 kModVolKeep = 4;

    // Statistics; all but prepared and pipelines restart with every draw.
    u32 prepared = 0;  // pipelines built from the cache file
    u32 draws = 0;
    u32 vertices = 0;
    u32 pipelines = 0;  // geometry pipelines held
    u32 textured = 0;
    u32 translucent = 0;
    u32 punch_through = 0;
    u32 modifier_triangles = 0;
    // How often the push constants and descriptor sets were recorded:
    // each only when it changes.
    u32 pushes = 0;
    u32 set_binds = 0;
    f64 prepare_ms = 0.0;  // the time use_pipeline_cache took

    std::string error;

    Renderer() = default;
    ~Renderer() { destroy(); }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Shader modules, the set layout, the texture cache and the pipeline
    // layout, for pipelines drawing in subpass 0 of render_pass.
    bool create(const Context& ctx, VkRenderPass render_pass);
    // A rebuilt off-screen target's pass, compatible with the old one: the
    // pipelines held stay valid, new ones are made for it.
    void set_render_pass(VkRenderPass render_pass) { render_pass_ = render_pass; }
    // Guest video memory and palette RAM (1024 words) for the texture cache.
    void set_memory(const u8* vram, size_t size, const u32* palette_ram, PaletteFormat format);

    // Before the render pass: resolves every texture of the frame once.
    void prepare(VkCommandBuffer command_buffer, const Frame& frame);
    // Inside the render pass, after the viewport and scissor were set to
    // the whole target.
    void draw(VkCommandBuffer command_buffer, const Frame& frame, const FrameGeometry& geometry, VkExtent2D target);

    VkPipeline pipeline_for(PipelineKey key);
    VkPipeline modvol_pipeline(ModVol pass, u32 culling);
    void draw_modifier_volumes(VkCommandBuffer command_buffer, const Frame& frame, const FrameGeometry& geometry,
                               VkBuffer frame_vertices);

    // Builds the pipelines the file names and seeds the driver's cache with
    // its data; the path is where save_pipeline_cache writes.
    void use_pipeline_cache(const std::string& path);
    void save_pipeline_cache();
    // "pipelines: %u prepared in %.1f ms\n" after use_pipeline_cache, or
    // nothing when the file prepared none.
    std::string prepared_message() const;

    // Waits for the device, saves the pipeline cache and frees everything.
    // Safe to call twice.
    void destroy();

    bool modvol() const { return modvol_; }
    TextureCache& textures() { return textures_; }
    const std::string& cache_path() const { return cache_path_; }

private:
    VkPipeline make_pipeline(PipelineKey key);
    VkPipeline make_modvol_pipeline(u32 key);
    void bind_pipeline(VkCommandBuffer cb, VkPipeline pipeline);
    void bind_set(VkCommandBuffer cb, VkDescriptorSet set);
    void set_scissor(VkCommandBuffer cb, const VkRect2D& rect);
    void push(VkCommandBuffer cb, const DrawConstants& constants);
    void convert_vertices(const Frame& frame, bool table_fog, const FogSettings& fog);

    // Modifier volumes.
    std::unordered_map<u32, VkPipeline> modvol_pipelines_;
    VkShaderModule modvol_vert_ = VK_NULL_HANDLE;
    VkShaderModule modvol_frag_ = VK_NULL_HANDLE;
    bool modvol_ = false;
    std::array<HostBuffer, kRing> modvol_buffers_;
    u32 modvol_index_ = 0;
    std::vector<f32> modvol_vertices_;
    std::vector<const ModifierTriangle*> kept_;
    // The runs of one volume group, drawn again once the group closes.
    struct VolumeRun {
        u32 first;
        u32 count;
        u32 culling;
    };
    std::vector<VolumeRun> group_;

    VkPipelineCache cache_ = VK_NULL_HANDLE;
    std::string cache_path_;

    const Context* ctx_ = nullptr;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkShaderModule geometry_vert_ = VK_NULL_HANDLE;
    VkShaderModule geometry_frag_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    std::unordered_map<PipelineKey, VkPipeline, KeyHash, KeyEqual> pipelines_;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;

    TextureCache textures_;

    // The textures of the current frame: key to set (null when it did not
    // resolve), and what prepare gathers before asking for them.
    struct Use {
        u32 tcw = 0;
        u32 tsp = 0;
        bool tiles = false;
    };
    std::unordered_map<u64, Use> uses_;
    std::unordered_map<u64, VkDescriptorSet> sets_;
    VkDescriptorSet fallback_ = VK_NULL_HANDLE;

    std::array<HostBuffer, kRing> vertex_buffers_;
    u32 vertex_index_ = 0;
    std::vector<GpuVertex> vertex_data_;
    std::vector<DrawItem> items_;

    // What the command buffer holds now, so that nothing is recorded twice.
    VkPipeline bound_pipeline_ = VK_NULL_HANDLE;
    VkDescriptorSet bound_set_ = VK_NULL_HANDLE;
    VkRect2D scissor_{};
    DrawConstants pushed_{};
    bool pushed_valid_ = false;
};

}  // namespace orvik::render::vk

// The renderer: creation, the per-frame texture pass, the draw walk and the
// modifier volumes. Pipelines are made in pipelines.cpp, the cache file is
// read and written in pipeline_cache.cpp.

#include "render/vk/renderer.h"

#include <cstring>

#include "base/env.h"
#include "render/vk/presenter.h"

namespace orvik::render::vk {

namespace {

// SPIR-V 1.3 words compiled from shaders/*.vert and *.frag at build time.
constexpr u32 kGeometryVert[] = {
#include "geometry.vert.inc"
};
constexpr u32 kGeometryFrag[] = {
#include "geometry.frag.inc"
};
constexpr u32 kModvolVert[] = {
#include "modvol.vert.inc"
};
constexpr u32 kModvolFrag[] = {
#include "modvol.frag.inc"
};

constexpr u32 kPcwOffset = 1u << 2;
constexpr u32 kPcwTexture = 1u << 3;
constexpr u32 kIspGouraud = 1u << 23;
constexpr u32 kTspIgnoreTextureAlpha = 1u << 19;
constexpr u32 kTspUseAlpha = 1u << 20;

// Bits 22-23 of tsp as a number from 0 to 3. draw compares it with the kFog values and also passes
// it on to the shader inside flags.
constexpr u32 fog_control(u32 tsp) { return (tsp >> 22) & 3; }

// Byte k of a colour as k / 255, looked up rather than divided per vertex.
struct UnitTable {
    f32 v[256];
    // Being constexpr, it lets kUnit be filled at compile time. 0 gives 0.0 and 255 gives exactly
    // 1.0; 128 gives about 0.502.
    constexpr UnitTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<f32>(i) / 255.0f;
    }
};
constexpr UnitTable kUnit;

// ARGB (alpha in bits 24-31) to red, green, blue, alpha.
inline void unpack_argb(u32 c, f32* out) {
    // 0x80FF0000 comes out as red 1, green 0, blue 0, alpha about 0.502.
    out[0] = kUnit.v[(c >> 16) & 0xFF];
    out[1] = kUnit.v[(c >> 8) & 0xFF];
    out[2] = kUnit.v[c & 0xFF];
    out[3] = kUnit.v[c >> 24];
}

// An RGBA texel (red in bits 0-7) likewise.
inline void unpack_rgba(u32 c, f32* out) {
    // Red and blue trade places against unpack_argb: the same 0x80FF0000 gives red 0, green 0,
    // blue 1, alpha about 0.502.
    out[0] = kUnit.v[c & 0xFF];
    out[1] = kUnit.v[(c >> 8) & 0xFF];
    out[2] = kUnit.v[(c >> 16) & 0xFF];
    out[3] = kUnit.v[c >> 24];
}

bool same_rect(const VkRect2D& a, const VkRect2D& b) {
    return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width &&
           a.extent.height == b.extent.height;
}

}  // namespace

// Makes the shader modules, set layout, texture store and pipeline layout. It keeps a pointer to
// ctx, which must therefore outlive the renderer or the next destroy. After a false return, error
// says why, and what was already made stays until destroy or another create.
bool Renderer::create(const Context& ctx, VkRenderPass render_pass) {
    // Has to come before ctx_ is replaced, because destroy frees the old objects through the old
    // context's device.
    destroy();
    error.clear();
    ctx_ = &ctx;
    render_pass_ = render_pass;
    VkDevice device = ctx.device;
    geometry_vert_ = make_module(device, kGeometryVert, sizeof kGeometryVert);
    geometry_frag_ = make_module(device, kGeometryFrag, sizeof kGeometryFrag);
    modvol_vert_ = make_module(device, kModvolVert, sizeof kModvolVert);
    modvol_frag_ = make_module(device, kModvolFrag, sizeof kModvolFrag);
    // Modifier volumes live in the stencil buffer.
    modvol_ = has_stencil(pick_depth_format(ctx.physical_device)) && modvol_vert_ != VK_NULL_HANDLE &&
              modvol_frag_ != VK_NULL_HANDLE;
    // The geometry shaders are required. A missing modifier-volume shader has merely left modvol_
    // false, so the renderer still works without volumes.
    if (geometry_vert_ == VK_NULL_HANDLE || geometry_frag_ == VK_NULL_HANDLE) {
        error = "failed to create the geometry shader modules";
        return false;
    }

    // Made before the textures and the pipeline layout because both are built on it.
    set_layout_ = create_sampler_set_layout(device);
    if (set_layout_ == VK_NULL_HANDLE) {
        error = "vkCreateDescriptorSetLayout failed";
        return false;
    }
    if (!textures_.create(ctx, set_layout_)) {
        error = textures_.error;
        return false;
    }
    // One range seen by both stages. push has to name the same two stages, as Vulkan requires for
    // every stage whose range overlaps the bytes written.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(DrawConstants)};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout_;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(device, &layout_info, nullptr, &layout_) != VK_SUCCESS) {
        // A failed call leaves no usable handle; null makes draw return early and destroy skip it.
        layout_ = VK_NULL_HANDLE;
        error = "vkCreatePipelineLayout failed";
        return false;
    }
    return true;
}

void Renderer::set_memory(const u8* vram, size_t size, const u32* palette_ram, PaletteFormat format) {
    // The sets found so far belong to the previous memory, so they are dropped. Until prepare runs
    // again, textured polygons find no set and are drawn untextured with the fallback.
    textures_.set_memory(vram, size, palette_ram, static_cast<u32>(format));
    sets_.clear();
}

// Must run before draw for the same frame, as draw looks textures up in sets_ and fallback_ and
// fetches none itself. It works in two steps: gather the distinct textures of all lists, then get
// each one once.
void Renderer::prepare(VkCommandBuffer command_buffer, const Frame& frame) {
    // Cleared before the context check, so a renderer that was not created keeps no sets from an
    // earlier frame.
    sets_.clear();
    uses_.clear();
    if (ctx_ == nullptr) return;
    fallback_ = textures_.fallback(command_buffer);
    for (const std::vector<Polygon>& list : frame.lists) {
        for (const Polygon& p : list) {
            if ((p.pcw & kPcwTexture) == 0) continue;
            Use& use = uses_[polygon_texture_key(p.tcw, p.tsp)];
            use.tcw = p.tcw;
            use.tsp = p.tsp;
            // Polygons sharing a key share one texture, so one that tiles decides for all of them.
            // If the first tiles and the second does not, tiles stays true.
            use.tiles = use.tiles || polygon_tiles(frame, p);
        }
    }
    // Runs after the whole walk because tiles is final only once the last polygon with that key
    // was seen.
    for (const auto& [key, use] : uses_) sets_[key] = textures_.get(command_buffer, use.tcw, use.tsp, use.tiles);
}

// Output vertex i comes from frame vertex i, so a polygon's first and count can go to vkCmdDraw
// unchanged.
void Renderer::convert_vertices(const Frame& frame, bool table_fog, const FogSettings& fog) {
    const size_t n = frame.vertices.size();
    vertex_data_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Vertex& v = frame.vertices[i];
        GpuVertex& g = vertex_data_[i];
        g.x = v.x;
        g.y = v.y;
        g.z = v.z;
        g.u = v.u;
        g.v = v.v;
        unpack_argb(v.base, g.base);
        unpack_argb(v.offset, g.offset);
        // The fog lookup per vertex is skipped when no polygon in the frame asks for table fog.
        g.fog = table_fog ? fog_table_value(fog, v.z) : 0.0f;
    }
    // A flat-shaded triangle takes the colours of its last vertex; the GPU
    // takes a flat value from strip triangle i's first vertex, vertex i.
    // Walking up, vertex i + 2 is read before it is overwritten.
    for (u32 l : {0u, 2u, 4u}) {
        for (const Polygon& p : frame.lists[l]) {
            // Gouraud strips keep their own colours, and fewer than three vertices form no
            // triangle. The sum is taken in 64 bits because in 32 it could wrap: first 0xFFFFFFFF
            // plus count 3 would be 2 and pass the range test.
            if ((p.isp & kIspGouraud) != 0 || p.count < 3 || u64{p.first} + p.count > n) continue;
            // With first 10 and count 5, vertices 10, 11 and 12 take the colours of 12, 13 and 14.
            // Vertices 13 and 14 start no triangle and keep theirs.
            for (u32 i = p.first; i + 2 < p.first + p.count; ++i) {
                std::memcpy(vertex_data_[i].base, vertex_data_[i + 2].base, sizeof(GpuVertex::base));
                std::memcpy(vertex_data_[i].offset, vertex_data_[i + 2].offset, sizeof(GpuVertex::offset));
            }
        }
    }
}

void Renderer::bind_pipeline(VkCommandBuffer cb, VkPipeline pipeline) {
    // Valid only while bound_pipeline_ matches the command buffer being recorded, which is why
    // draw resets it at its start.
    if (pipeline == bound_pipeline_) return;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    bound_pipeline_ = pipeline;
}

void Renderer::bind_set(VkCommandBuffer cb, VkDescriptorSet set) {
    // Skipping the repeat relies on all pipelines sharing layout_: a bound set then survives a
    // pipeline change. set_binds counts the real binds, not the requests.
    if (set == bound_set_) return;
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &set, 0, nullptr);
    bound_set_ = set;
    ++set_binds;
}

void Renderer::set_scissor(VkCommandBuffer cb, const VkRect2D& rect) {
    // scissor_ must mirror the command buffer's state. draw starts it at the whole target,
    // trusting the caller to have set exactly that.
    if (same_rect(rect, scissor_)) return;
    vkCmdSetScissor(cb, 0, 1, &rect);
    scissor_ = rect;
}

void Renderer::push(VkCommandBuffer cb, const DrawConstants& constants) {
    // Every pipeline shares the layout, so what was pushed stays through
    // pipeline changes; recording the same 80 bytes per draw would cost
    // about half the frame rate on a software device.
    if (pushed_valid_ && std::memcmp(&pushed_, &constants, sizeof constants) == 0) return;
    vkCmdPushConstants(cb, layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof constants,
                       &constants);
    // The copy is what the next call is compared with, byte for byte; a difference that does not
    // show costs no more than an extra push.
    pushed_ = constants;
    pushed_valid_ = true;
    ++pushes;
}

// Records the whole frame inside the caller's render pass, after prepare. Vertices are converted
// and uploaded once, then the draw list is walked with state changes filtered through
// bind_pipeline, bind_set, set_scissor and push.
void Renderer::draw(VkCommandBuffer command_buffer, const Frame& frame, const FrameGeometry& geometry,
                    VkExtent2D target) {
    // The counters are reset before the early return, so an empty frame reports zeros rather than
    // the last frame's numbers.
    draws = 0;
    vertices = 0;
    textured = 0;
    translucent = 0;
    punch_through = 0;
    modifier_triangles = 0;
    pushes = 0;
    set_binds = 0;
    if (frame.vertices.empty() || ctx_ == nullptr || layout_ == VK_NULL_HANDLE) return;

    // One flag for the whole frame, since vertices are converted in one go without regard to which
    // polygon uses them.
    bool table_fog = false;
    for (const std::vector<Polygon>& list : frame.lists) {
        for (const Polygon& p : list) {
            const u32 fog = fog_control(p.tsp);
            table_fog = table_fog || fog == kFogTable || fog == kFogTableMode2;
        }
    }
    convert_vertices(frame, table_fog, geometry.fog);
    // Each frame takes the next of kRing buffers, so a frame the GPU is still reading is not
    // overwritten. This holds as long as the GPU has finished with a buffer by the time kRing more
    // draws have come round to it.
    HostBuffer& buffer = vertex_buffers_[vertex_index_];
    vertex_index_ = (vertex_index_ + 1) % kRing;
    const u64 bytes = vertex_data_.size() * sizeof(GpuVertex);
    if (!buffer.ensure(*ctx_, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) || buffer.mapped == nullptr) {
        error = "could not allocate the vertex buffer";
        return;
    }
    buffer.write(vertex_data_.data(), bytes, 0);

    DrawConstants base{};
    // Applied as position * scale + translate, this maps the geometry rectangle to -1..1. With x 0
    // and width 640, scale is 0.003125 and translate -1: 0 goes to -1, 320 to 0 and 640 to 1. The
    // width and height must not be zero.
    base.scale[0] = 2.0f / geometry.width;
    base.scale[1] = 2.0f / geometry.height;
    base.translate[0] = -1.0f - 2.0f * geometry.x / geometry.width;
    base.translate[1] = -1.0f - 2.0f * geometry.y / geometry.height;
    base.alpha_ref = geometry.alpha_ref;
    unpack_rgba(geometry.fog.vertex_colour, base.vertex_fog);
    unpack_rgba(geometry.fog.table_colour, base.table_fog);
    const bool no_fog = env_switch("ORVIK_NO_FOG", EnvReading::Set);
    const bool no_clip = env_switch("ORVIK_NO_TILE_CLIP", EnvReading::Set);

    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(command_buffer, 0, 1, &buffer.buffer, &zero);
    // State recorded in an earlier command buffer does not carry over, so everything remembered
    // about it is forgotten and the first item binds and pushes afresh.
    bound_pipeline_ = VK_NULL_HANDLE;
    bound_set_ = VK_NULL_HANDLE;
    pushed_valid_ = false;
    const VkRect2D whole{{0, 0}, target};
    scissor_ = whole;  // the caller's

    // The items point at polygons inside frame, which must stay unchanged until the walk is over.
    build_draw_list(frame, items_);
    // Volumes go in just before the first translucent item, so they shade what is drawn by then
    // and leave the translucent polygons after them alone.
    bool volumes_drawn = false;
    auto volumes = [&] {
        // The last polygon may have left its tile clip behind, which would cut off the volumes and
        // the shading rectangle.
        set_scissor(command_buffer, whole);
        draw_modifier_volumes(command_buffer, frame, geometry, buffer.buffer);
        volumes_drawn = true;
    };
    for (const DrawItem& item : items_) {
        if (item.translucent != 0 && !volumes_drawn) volumes();
        const Polygon& p = *item.polygon;
        // Punch-through is tested first and wins if an item carries both marks.
        const ItemKind kind = item.punch_through != 0 ? ItemKind::PunchThrough
                              : item.translucent != 0 ? ItemKind::Translucent
                                                      : ItemKind::Opaque;
        const VkPipeline pipeline = pipeline_for(pipeline_key(p, kind, geometry.autosort, modvol_));
        if (pipeline == VK_NULL_HANDLE) continue;

        s32 flags = 0;
        VkDescriptorSet set = fallback_;
        bool with_texture = false;
        if ((p.pcw & kPcwTexture) != 0) {
            const auto it = sets_.find(polygon_texture_key(p.tcw, p.tsp));
            if (it != sets_.end() && it->second != VK_NULL_HANDLE) {
                set = it->second;
                with_texture = true;
                // Bits 6-7 of tsp become bits 0-1 of flags: a tsp of 0xC0 gives 3.
                flags |= static_cast<s32>((p.tsp >> 6) & 3) | kFlagTextured;
                if ((p.tsp & kTspIgnoreTextureAlpha) != 0) flags |= kFlagIgnoreTextureAlpha;
            }
        }
        // The fragment shader declares the texture whether it samples it or
        // not, so something must be bound.
        if (set == VK_NULL_HANDLE) continue;
        if (with_texture) ++textured;
        bind_pipeline(command_buffer, pipeline);
        bind_set(command_buffer, set);

        // The offset colour counts only on polygons that are marked textured as well; the offset
        // bit alone sets nothing.
        if ((p.pcw & (kPcwOffset | kPcwTexture)) == (kPcwOffset | kPcwTexture)) flags |= kFlagOffset;
        if (kind == ItemKind::PunchThrough) {
            flags |= kFlagAlphaTest;
            ++punch_through;
        }
        if ((p.tsp & kTspUseAlpha) != 0) flags |= kFlagVertexAlpha;

        // Each item starts from a fresh copy, so a clip rectangle from the previous polygon cannot
        // leak into this one.
        DrawConstants pc = base;
        if (!no_clip && (p.clip_mode == 2 || p.clip_mode == 3)) {
            const TileClip clip = tile_clip(p, geometry, target);
            set_scissor(command_buffer, clip.scissor);
            // A scissor can keep only what lies inside it. To keep the outside instead, the
            // rectangle goes to the fragment shader in the push constants.
            if (clip.outside) {
                flags |= kFlagClipOutside;
                std::memcpy(pc.clip, clip.rect, sizeof pc.clip);
            }
        } else {
            // Without this, an unclipped polygon would inherit the scissor of the clipped one
            // before it.
            set_scissor(command_buffer, whole);
        }
        flags |= static_cast<s32>(no_fog ? kFogNone : fog_control(p.tsp)) << kFlagFogShift;
        if ((p.isp & kIspGouraud) == 0) flags |= kFlagFlat;
        if (kind == ItemKind::Translucent) ++translucent;
        pc.flags = flags;
        push(command_buffer, pc);
        vkCmdDraw(command_buffer, p.count, 1, p.first, 0);
        ++draws;
        vertices += p.count;
    }
    // With no translucent item in the list, the volumes have not been triggered yet and come last.
    if (!volumes_drawn) volumes();
    set_scissor(command_buffer, whole);
}

// Counts volume surfaces in the stencil buffer, then shades the marked area with one rectangle. It
// binds its own vertex buffer and pushes its own constants, so it must put the frame's buffer back
// before draw goes on.
void Renderer::draw_modifier_volumes(VkCommandBuffer command_buffer, const Frame& frame, const FrameGeometry& geometry,
                                     VkBuffer frame_vertices) {
    if (!modvol_ || frame.modifiers.empty() || env_switch("ORVIK_NO_MODVOL", EnvReading::Set)) return;
    kept_.clear();
    for (const ModifierTriangle& m : frame.modifiers) {
        // Volumes for translucent polygons are left out. kept_ holds pointers into
        // frame.modifiers, not copies.
        if (m.translucent == 0) kept_.push_back(&m);
    }
    if (kept_.empty()) return;

    modvol_vertices_.clear();
    for (const ModifierTriangle* m : kept_) {
        for (int i = 0; i < 3; ++i) {
            modvol_vertices_.push_back(m->x[i]);
            modvol_vertices_.push_back(m->y[i]);
            modvol_vertices_.push_back(m->z[i]);
        }
    }
    // The rectangle the final pass covers: the whole target.
    const f32 x0 = geometry.x;
    const f32 y0 = geometry.y;
    const f32 x1 = geometry.x + geometry.width;
    const f32 y1 = geometry.y + geometry.height;
    // Two triangles at depth 1, appended after the volumes' 3 * n vertices, so that one buffer
    // serves all passes.
    for (const f32 c : {x0, y0, 1.0f, x1, y0, 1.0f, x0, y1, 1.0f, x1, y0, 1.0f, x1, y1, 1.0f, x0, y1, 1.0f}) {
        modvol_vertices_.push_back(c);
    }
    HostBuffer& buffer = modvol_buffers_[modvol_index_];
    modvol_index_ = (modvol_index_ + 1) % kRing;
    const u64 bytes = modvol_vertices_.size() * sizeof(f32);
    if (!buffer.ensure(*ctx_, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) || buffer.mapped == nullptr) {
        // Nothing has been bound or pushed yet, so draw can carry on with its own state and the
        // frame simply lacks volumes.
        error = "could not allocate the modifier-volume vertex buffer";
        return;
    }
    buffer.write(modvol_vertices_.data(), bytes, 0);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(command_buffer, 0, 1, &buffer.buffer, &zero);

    DrawConstants pc{};
    pc.scale[0] = 2.0f / geometry.width;
    pc.scale[1] = 2.0f / geometry.height;
    pc.translate[0] = -1.0f - 2.0f * geometry.x / geometry.width;
    pc.translate[1] = -1.0f - 2.0f * geometry.y / geometry.height;
    // The alpha_ref slot carries the shading strength here, not an alpha threshold: a shadow of
    // 0.25 is passed as 0.75.
    pc.alpha_ref = 1.0f - geometry.shadow;
    push(command_buffer, pc);

    // first and count are in triangles: first 4 and count 2 draw six vertices from vertex 12. A
    // pass whose pipeline is missing is skipped.
    auto draw_run = [&](ModVol pass, u32 culling, u32 first, u32 count) {
        const VkPipeline pipeline = modvol_pipeline(pass, culling);
        if (pipeline == VK_NULL_HANDLE) return;
        bind_pipeline(command_buffer, pipeline);
        vkCmdDraw(command_buffer, 3 * count, 1, 3 * first, 0);
    };
    std::vector<VolumeRun>& group = group_;
    group.clear();
    const u32 n = static_cast<u32>(kept_.size());
    // Neighbouring triangles with the same volume form one run, i up to but not including j. The
    // run takes its instruction and culling from its first triangle.
    for (u32 i = 0; i < n;) {
        u32 j = i + 1;
        while (j < n && kept_[j]->volume == kept_[i]->volume) ++j;
        const ModifierTriangle& head = *kept_[i];
        const u32 instruction = (head.isp >> 29) & 7;
        const u32 culling = (head.isp >> 27) & 3;
        draw_run(instruction != 0 && head.volume_bit == 0 ? ModVol::ParityLast : ModVol::Parity, culling, i, j - i);
        group.push_back({i, j - i, culling});
        // Runs pile up in group until one carries instruction 1 or 2, which then applies to them
        // all. Instructions 0, 0, 1 give three parity passes, then an Inside pass over each of the
        // three runs, and the group starts empty again.
        if (instruction == 1 || instruction == 2) {
            const ModVol pass = instruction == 1 ? ModVol::Inside : ModVol::Outside;
            for (const VolumeRun& r : group) draw_run(pass, r.culling, r.first, r.count);
            group.clear();
        }
        i = j;
    }
    // Triangles n and n + 1 are the rectangle added behind the volumes.
    draw_run(ModVol::Shade, 0, n, 2);
    modifier_triangles = n;
    // draw walks on with indices into the frame's vertices, so their buffer has to be bound again.
    vkCmdBindVertexBuffers(command_buffer, 0, 1, &frame_vertices, &zero);
    // The geometry's constants must be pushed again.
    pushed_valid_ = false;
}

// Frees everything create and the frames made, and returns at once when there is no context, so a
// repeated call does nothing. Handles are set to null so that a later create starts clean.
void Renderer::destroy() {
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE) {
        ctx_ = nullptr;
        return;
    }
    VkDevice device = ctx_->device;
    // Submitted frames may still use the pipelines, buffers and textures, which Vulkan forbids
    // destroying while in use.
    vkDeviceWaitIdle(device);
    // Has to precede the destruction of cache_ just below.
    save_pipeline_cache();
    if (cache_ != VK_NULL_HANDLE) vkDestroyPipelineCache(device, cache_, nullptr);
    cache_ = VK_NULL_HANDLE;
    for (auto& [key, pipeline] : pipelines_) vkDestroyPipeline(device, pipeline, nullptr);
    pipelines_.clear();
    for (auto& [key, pipeline] : modvol_pipelines_) vkDestroyPipeline(device, pipeline, nullptr);
    modvol_pipelines_.clear();
    pipelines = 0;
    for (HostBuffer& b : modvol_buffers_) b.destroy();
    if (modvol_vert_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, modvol_vert_, nullptr);
    if (modvol_frag_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, modvol_frag_, nullptr);
    modvol_vert_ = VK_NULL_HANDLE;
    modvol_frag_ = VK_NULL_HANDLE;
    modvol_ = false;
    // The textures were created with set_layout_, so they go before it.
    textures_.destroy();
    sets_.clear();
    uses_.clear();
    fallback_ = VK_NULL_HANDLE;
    if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
    set_layout_ = VK_NULL_HANDLE;
    for (HostBuffer& b : vertex_buffers_) b.destroy();
    if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout_, nullptr);
    layout_ = VK_NULL_HANDLE;
    if (geometry_vert_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, geometry_vert_, nullptr);
    if (geometry_frag_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, geometry_frag_, nullptr);
    geometry_vert_ = VK_NULL_HANDLE;
    geometry_frag_ = VK_NULL_HANDLE;
    render_pass_ = VK_NULL_HANDLE;
    bound_pipeline_ = VK_NULL_HANDLE;
    bound_set_ = VK_NULL_HANDLE;
    ctx_ = nullptr;
}

}  // namespace orvik::render::vk

// The renderer drawing a fixed frame at 640 x 480 on lavapipe, in the tests'
// GPU environment: 1000 (and 3000) textured strips of 40 x 30 pixels, the
// texture changing every 8 strips (16 textures in turn).
// - Off screen: Offscreen::render and its wait, beside a bare Vulkan loop
//   drawing the same frame into the same kind of target with the same
//   shaders and state: one pipeline, the vertices copied in, the set bound
//   every 8 strips, one push, one draw per strip. The renderer should stay
//   at 0.8x the bare loop or better.
// - Windowed: the off-screen frame presented through the game window with
//   Presenter::draw_view, present mode immediate; at least 60 frames per
//   second including the present.

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/frame.h"
#include "render/vk/offscreen.h"
#include "render/vk/presenter.h"
#include "render/vk/renderer.h"
#include "render/vk/window.h"
#include "tests/support/gpu_env.h"

namespace {

using namespace orvik;
using namespace orvik::render;
using namespace orvik::render::vk;

// Builds one synthetic frame of textured strips and times three ways of drawing it: Renderer into
// an Offscreen target, Bare into the same kind of target, and Renderer with the result shown in a
// Window. strips makes the geometry for all three, and video_memory supplies the texels that the
// strips' texture words point to for the two Renderer runs. Each benchmark calls environment_ready
// before creating a Context or Window, then sets up, draws ten untimed frames and times one frame
// per iteration. Bare::create prepares pipeline, textures and vertices once, so that its frame
// only copies, records, submits and waits.
constexpr u32 kWidth = 640;
constexpr u32 kHeight = 480;
constexpr u32 kTextures = 16;
// With 16 textures the sequence repeats every 128 strips, so a 1000-strip frame changes texture
// 125 times, counting the first.
constexpr u32 kStripsPerTexture = 8;
constexpr u32 kTexSide = 32;
constexpr u32 kTexBytes = kTexSide * kTexSide * 2;

constexpr u32 geometry_vert[] = {
#include "geometry.vert.inc"
};
constexpr u32 geometry_frag[] = {
#include "geometry.frag.inc"
};

// The environment is started once and the result remembered, failure included. Each benchmark must
// call this before it creates a device, so that the variables set here are in place when the
// driver starts.
bool environment_ready() {
    static test::GpuEnvironment env;
    static const bool started = [] {
        std::string error;
        if (!env.start(error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return false;
        }
        // The tests' environment gives lavapipe two threads; a run by hand
        // may give it more to see how the frame scales.
        if (const char* threads = std::getenv("ORVIK_BENCH_LP_THREADS"); threads != nullptr && *threads != 0) {
            // The last argument makes setenv replace a value already there, which is why this
            // comes after env.start. An unset or empty variable leaves the environment's own
            // setting.
            setenv("LP_NUM_THREADS", threads, 1);
        }
        return true;
    }();
    return started;
}

// The words of the strips: opaque, greater-or-equal, Gouraud, textured
// (ARGB1555, linear, 32 x 32) and modulated, no fog.
constexpr u32 kPcw = 1u << 3 | 1u << 1;
constexpr u32 kIsp = 6u << 29 | 1u << 25 | 1u << 23;
constexpr u32 kTsp = 1u << 29 | 2u << 22 | 1u << 6 | 2u << 3 | 2u;
// The address goes into the word in units of 8 bytes, and the sum is taken before the shift:
// texture 1 starts at 0x10000 + 2048 = 0x10800, stored as 0x2100. The base and stride must agree
// with video_memory.
constexpr u32 tcw_of(u32 texture) { return 0u << 27 | 1u << 26 | (0x10000 + texture * kTexBytes) >> 3; }

// Strips on a 16 x 16 grid, layer upon layer, each nearer than the last.
Frame strips(u32 count) {
    // One layer is 256 strips and covers 640 x 480 exactly, so 1000 strips are almost four layers.
    // Depth rises with i and the test is greater-or-equal, so later layers pass over earlier ones
    // and the overdraw is really drawn.
    Frame f;
    for (u32 i = 0; i < count; ++i) {
        const f32 x = 40.0f * static_cast<f32>(i % 16);
        // Strip 17 lands in column 1, row 1, at (40, 30); strip 256 is back at (0, 0), one layer
        // up.
        const f32 y = 30.0f * static_cast<f32>((i / 16) % 16);
        const f32 z = 1.0f + 0.001f * static_cast<f32>(i);
        // A colour scattered from the index, with wrap-around harmless in unsigned arithmetic. The
        // last term sets a bit in each channel so none falls below 0x40 and no strip turns out
        // black.
        const u32 c = 0xFF000000u | (i * 0x9E3779u & 0xFFFFFF) | 0x404040u;
        Polygon p;
        // Index of the strip's first vertex, so it has to be taken before the four are pushed.
        p.first = static_cast<u32>(f.vertices.size());
        p.count = 4;
        p.pcw = kPcw;
        p.isp = kIsp;
        p.tsp = kTsp;
        // Strips 0 to 7 use texture 0, strips 8 to 15 texture 1, and strip 128 starts over at
        // texture 0. Bare::frame picks its sets by the same sum.
        p.tcw = tcw_of((i / kStripsPerTexture) % kTextures);
        p.clip = {0, 0, 1280, 480};
        f.vertices.push_back({x, y, z, 0, 0, c, 0});
        // The corners go top left, top right, bottom left, bottom right, the order in which a
        // triangle strip of four vertices forms a rectangle.
        f.vertices.push_back({x + 40, y, z, 1, 0, c, 0});
        f.vertices.push_back({x, y + 30, z, 0, 1, c, 0});
        f.vertices.push_back({x + 40, y + 30, z, 1, 1, c, 0});
        f.lists[0].push_back(p);
    }
    f.strips = count;
    return f;
}

// Video memory holding the 16 textures: stripes of a colour each.
std::vector<u8> video_memory() {
    // Zero-filled; the textures take up only 0x10000 to 0x18000.
    std::vector<u8> vram(8u << 20);
    for (u32 t = 0; t < kTextures; ++t) {
        for (u32 i = 0; i < kTexSide * kTexSide; ++i) {
            // Every fourth row is white, and the pattern moves up a row with each texture: texture
            // 0 has white rows 0, 4, 8, texture 1 has 3, 7, 11. Other texels get a colour from t,
            // 0x8843 for texture 1. The top bit is set throughout, so the texels are opaque.
            const u16 texel = static_cast<u16>(0x8000 | ((i / kTexSide + t) % 4 == 0 ? 0x7FFF : (t * 0x0843) & 0x7FFF));
            std::memcpy(&vram[0x10000 + t * kTexBytes + 2 * i], &texel, 2);
        }
    }
    return vram;
}

FrameGeometry full_geometry() { return FrameGeometry{}; }

// Times the renderer with the device's work included, since each iteration waits for its frame.
// That makes it comparable with Bare::frame, which also ends in a wait.
void BM_RendererOffscreen(benchmark::State& state) {
    if (!environment_ready()) {
        state.SkipWithError("no GPU environment");
        return;
    }
    Context ctx;
    if (!ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, false)) {
        state.SkipWithError(ctx.error.c_str());
        return;
    }
    std::vector<u8> vram = video_memory();
    // Left at zero: the strips' textures carry their colours directly and do not look any up here.
    // Like vram, it is declared outside the block, so it outlives the renderer that is given its
    // address.
    std::array<u32, kPaletteSize> palette{};
    {
        Offscreen target;
        Renderer renderer;
        // The order matters: the renderer is created against the target's render pass, which
        // exists only after target.create.
        if (!target.create(ctx, kWidth, kHeight) || !renderer.create(ctx, target.render_pass)) {
            state.SkipWithError("could not set up the renderer");
            return;
        }
        renderer.set_memory(vram.data(), vram.size(), palette.data(), PaletteFormat::Argb1555);
        const Frame frame = strips(static_cast<u32>(state.range(0)));
        const FrameGeometry g = full_geometry();
        auto one = [&] {
            // Tells the texture cache that a new frame starts, before the render that looks
            // textures up.
            renderer.textures().begin_frame();
            if (!target.render(renderer, frame, g) || !target.wait()) state.SkipWithError(target.error.c_str());
        };
        // First-use work, such as decoding and uploading the textures, falls into these frames and
        // not into the timed ones.
        for (int i = 0; i < 10; ++i) one();
        for (auto _ : state) one();
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        // The renderer's own tallies, read once after the loop and reported as plain values, not
        // rates.
        state.counters["draws"] = renderer.draws;
        state.counters["set_binds"] = renderer.set_binds;
        state.counters["pushes"] = renderer.pushes;
    }
}
BENCHMARK(BM_RendererOffscreen)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The reference: the same frame with nothing but the calls it needs.
struct Bare {
    // Held by reference, so the Context must outlive this object; the destructor still uses its
    // device.
    const Context& ctx;
    Offscreen target;  // its images, pass and framebuffer only
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule vert = VK_NULL_HANDLE;
    VkShaderModule frag = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // One set per texture, written once in make_textures and only bound afterwards.
    std::array<VkDescriptorSet, kTextures> sets{};
    std::array<VkImage, kTextures> images{};
    std::array<VkDeviceMemory, kTextures> memories{};
    std::array<VkImageView, kTextures> views{};
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    HostBuffer vertices;
    HostBuffer staging;
    // The converted vertices, kept on the CPU side because frame copies them into the vertex
    // buffer again each time.
    std::vector<GpuVertex> data;
    u32 count = 0;

    explicit Bare(const Context& c) : ctx(c) {}

    // The order of the steps is fixed: the pipeline needs the layout, shaders and target pass, the
    // texture sets need the set layout, and upload needs the images, command buffer and fence, so
    // it comes last. Returns false when a checked step fails, leaving later handles null for the
    // destructor.
    bool create(u32 strip_count) {
        VkDevice device = ctx.device;
        if (!target.create(ctx, kWidth, kHeight)) return false;
        count = strip_count;
        // The vertices as the renderer's shaders read them.
        const Frame f = strips(count);
        for (const Vertex& v : f.vertices) {
            // Zeroed first, so the offset colour and fog stay 0, as the strips use neither.
            GpuVertex g{};
            g.x = v.x;
            g.y = v.y;
            g.z = v.z;
            g.u = v.u;
            g.v = v.v;
            // Splits the packed colour into red, green and blue in the range 0 to 1: 0x40 becomes
            // about 0.25. Alpha can be a plain 1 because strips always sets the top byte to 0xFF.
            g.base[0] = static_cast<f32>((v.base >> 16) & 0xFF) / 255.0f;
            g.base[1] = static_cast<f32>((v.base >> 8) & 0xFF) / 255.0f;
            g.base[2] = static_cast<f32>(v.base & 0xFF) / 255.0f;
            g.base[3] = 1.0f;
            data.push_back(g);
        }
        // Sized once for four vertices a strip, 4000 for 1000 strips. frame relies on this room
        // and does not ask for more.
        if (!vertices.ensure(ctx, data.size() * sizeof(GpuVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return false;

        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo sl{};
        sl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        sl.bindingCount = 1;
        sl.pBindings = &binding;
        vkCreateDescriptorSetLayout(device, &sl, nullptr, &set_layout);
        // The stages and size have to match those given to vkCmdPushConstants in frame.
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(DrawConstants)};
        VkPipelineLayoutCreateInfo pl{};
        pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pl.setLayoutCount = 1;
        pl.pSetLayouts = &set_layout;
        pl.pushConstantRangeCount = 1;
        pl.pPushConstantRanges = &range;
        vkCreatePipelineLayout(device, &pl, nullptr, &layout);
        vert = make_module(device, geometry_vert, sizeof geometry_vert);
        frag = make_module(device, geometry_frag, sizeof geometry_frag);
        if (!make_pipeline() || !make_textures()) return false;

        VkCommandPoolCreateInfo cp{};
        cp.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        cp.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        cp.queueFamilyIndex = ctx.queue_family;
        vkCreateCommandPool(device, &cp, nullptr, &command_pool);
        VkCommandBufferAllocateInfo ca{};
        ca.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ca.commandPool = command_pool;
        ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ca.commandBufferCount = 1;
        vkAllocateCommandBuffers(device, &ca, &cb);
        VkFenceCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        vkCreateFence(device, &fi, nullptr, &fence);
        return upload();
    }

    // Makes the single pipeline used for the whole frame. It fixes what all strips share, so frame
    // never has to switch state between draws. layout, vert, frag and the target must exist before
    // the call.
    bool make_pipeline() {
        // Each entry is location, binding, format and offset. The locations must match the inputs
        // of the vertex shader, and the offsets come from GpuVertex, so a changed struct needs a
        // look here too.
        const std::array<VkVertexInputAttributeDescription, 5> attributes = {{
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, x)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(GpuVertex, u)},
            {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, base)},
            {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, offset)},
            {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(GpuVertex, fog)},
        }};
        const VkVertexInputBindingDescription vb{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &vb;
        input.vertexAttributeDescriptionCount = static_cast<u32>(attributes.size());
        input.pVertexAttributeDescriptions = attributes.data();
        std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vert;
        stages[0].pName = "main";
        stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = frag;
        stages[1].pName = "main";
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        // Only the counts are given; the rectangles are dynamic state and must be set in the
        // command buffer before the first draw.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // No culling, so the winding of the strips does not matter.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo ms{};
        ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineDepthStencilStateCreateInfo depth{};
        depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = VK_TRUE;
        // Larger depth is nearer here, which goes with the depth clear of 0 in frame.
        depth.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
        // The same stencil write as the renderer's opaque polygons.
        depth.stencilTestEnable = has_stencil(target.depth_format) ? VK_TRUE : VK_FALSE;
        // Where the depth test passes, the reference 0 replaces the stencil under write mask 0x80,
        // so only that bit is cleared. Where it fails, the stencil is kept.
        depth.front = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0, 0x80, 0};
        depth.back = depth.front;
        VkPipelineColorBlendAttachmentState attachment{};
        // Writes all four channels. Blending stays off through the zeroed struct.
        attachment.colorWriteMask = 0xF;
        VkPipelineColorBlendStateCreateInfo blend{};
        blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blend.attachmentCount = 1;
        blend.pAttachments = &attachment;
        const std::array<VkDynamicState, 2> dyn = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{};
        dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dyn.data();
        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = 2;
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &ms;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = layout;
        info.renderPass = target.render_pass;
        return vkCreateGraphicsPipelines(ctx.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) == VK_SUCCESS;
    }

    // Creates the sampler, the images and a descriptor set for each. The images hold no texels
    // yet: upload fills them, and must run before the first draw.
    bool make_textures() {
        VkDevice device = ctx.device;
        VkSamplerCreateInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        // The filters are left at zero, which is nearest. Clamping keeps the strips' edge
        // coordinates 0 and 1 from wrapping to the opposite side.
        si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        si.maxLod = 1000.0f;
        vkCreateSampler(device, &si, nullptr, &sampler);
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kTextures};
        VkDescriptorPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // Exactly enough for the 16 sets of one descriptor each; a further allocation from this
        // pool could fail.
        pi.maxSets = kTextures;
        pi.poolSizeCount = 1;
        pi.pPoolSizes = &size;
        vkCreateDescriptorPool(device, &pi, nullptr, &pool);
        // The allocation reads one layout per set, so the same handle is repeated 16 times.
        std::array<VkDescriptorSetLayout, kTextures> layouts;
        layouts.fill(set_layout);
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = pool;
        ai.descriptorSetCount = kTextures;
        ai.pSetLayouts = layouts.data();
        if (vkAllocateDescriptorSets(device, &ai, sets.data()) != VK_SUCCESS) return false;
        for (u32 t = 0; t < kTextures; ++t) {
            VkImageCreateInfo ii{};
            ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
            ii.imageType = VK_IMAGE_TYPE_2D;
            ii.format = VK_FORMAT_R8G8B8A8_UNORM;
            ii.extent = {kTexSide, kTexSide, 1};
            ii.mipLevels = 1;
            ii.arrayLayers = 1;
            ii.samples = VK_SAMPLE_COUNT_1_BIT;
            ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
            vkCreateImage(device, &ii, nullptr, &images[t]);
            VkMemoryRequirements req;
            vkGetImageMemoryRequirements(device, images[t], &req);
            VkMemoryAllocateInfo ma{};
            ma.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            ma.allocationSize = req.size;
            ma.memoryTypeIndex =
                find_memory_type(ctx.physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
            vkAllocateMemory(device, &ma, nullptr, &memories[t]);
            vkBindImageMemory(device, images[t], memories[t], 0);
            VkImageViewCreateInfo vi{};
            vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            vi.image = images[t];
            vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vi.format = VK_FORMAT_R8G8B8A8_UNORM;
            vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCreateImageView(device, &vi, nullptr, &views[t]);
            // Names the layout the image will have when it is sampled, not the one it has now.
            // upload brings the images into it.
            VkDescriptorImageInfo image{sampler, views[t], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            VkWriteDescriptorSet w{};
            w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            w.dstSet = sets[t];
            w.descriptorCount = 1;
            w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w.pImageInfo = &image;
            vkUpdateDescriptorSets(device, 1, &w, 0, nullptr);
        }
        return true;
    }

    // The textures' texels, once, and the images moved to shader-read.
    bool upload() {
        // Four bytes a texel, 65536 in all. Texture t starts at t * 4096 in the staging buffer.
        const u64 bytes = u64{kTextures} * kTexSide * kTexSide * 4;
        if (!staging.ensure(ctx, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) return false;
        std::vector<u32> texels(kTextures * kTexSide * kTexSide);
        // The multiplication scatters the index over the colour bits and the cast keeps the low
        // 32; the OR then forces alpha to opaque.
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u);
        staging.write(texels.data(), bytes, 0);
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        vkBeginCommandBuffer(cb, &bi);
        for (u32 t = 0; t < kTextures; ++t) {
            VkImageMemoryBarrier b{};
            b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            // The images are new, so there is nothing to keep, and no earlier access to wait for.
            b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            b.image = images[t];
            b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                                 0, nullptr, 1, &b);
            VkBufferImageCopy region{};
            region.bufferOffset = u64{t} * kTexSide * kTexSide * 4;
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {kTexSide, kTexSide, 1};
            vkCmdCopyBufferToImage(cb, staging.buffer, images[t], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            // The barrier is used again for the second step: the copy has to be finished and
            // visible before a fragment shader reads the image, and the layout becomes the one
            // written in the descriptor.
            b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &b);
        }
        vkEndCommandBuffer(cb);
        return submit_and_wait();
    }

    // Submits cb and blocks until the device has finished it, so at most one submission is under
    // way. That is why a single command buffer, fence and vertex buffer are enough for upload and
    // frame alike. The fence is reset first because the previous use left it signalled.
    bool submit_and_wait() {
        VkSubmitInfo s{};
        s.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        s.commandBufferCount = 1;
        s.pCommandBuffers = &cb;
        vkResetFences(ctx.device, 1, &fence);
        if (vkQueueSubmit(ctx.queue, 1, &s, fence) != VK_SUCCESS) return false;
        return vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    }

    // Draws the whole frame and waits for it. The previous call's wait has made the vertex buffer
    // and command buffer free to overwrite. Returns false if the submit or the wait fails.
    bool frame() {
        vertices.write(data.data(), data.size() * sizeof(GpuVertex), 0);
        // Needs the reset flag the command pool was created with.
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        // The depth entry stays at 0, the farthest value under a greater-or-equal test, so the
        // first layer passes.
        std::array<VkClearValue, 2> clears{};
        clears[0].color = {{0, 0, 0, 1}};
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = target.render_pass;
        rp.framebuffer = target.framebuffer;
        rp.renderArea = {{0, 0}, target.extent};
        rp.clearValueCount = 2;
        rp.pClearValues = clears.data();
        vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport vp{0, 0, static_cast<f32>(kWidth), static_cast<f32>(kHeight), 0, 1};
        const VkRect2D sc{{0, 0}, target.extent};
        vkCmdSetViewport(cb, 0, 1, &vp);
        vkCmdSetScissor(cb, 0, 1, &sc);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize zero = 0;
        vkCmdBindVertexBuffers(cb, 0, 1, &vertices.buffer, &zero);
        DrawConstants pc{};
        // Used as pixel * scale + translate, these take pixels to clip space: x = 0 gives -1, 320
        // gives 0 and 640 gives 1, and likewise for y over 480.
        pc.scale[0] = 2.0f / kWidth;
        pc.scale[1] = 2.0f / kHeight;
        pc.translate[0] = -1.0f;
        pc.translate[1] = -1.0f;
        pc.flags = 1 | kFlagTextured | static_cast<s32>(kFogNone) << kFlagFogShift;
        // Pushed once, since the constants are the same for all the strips.
        vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
        for (u32 i = 0; i < count; ++i) {
            // A set stays bound until another replaces it, so one bind serves 8 draws. Strip 136
            // binds set 17 % 16 = 1; 1000 strips make 125 binds.
            if (i % kStripsPerTexture == 0) {
                vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1,
                                        &sets[(i / kStripsPerTexture) % kTextures], 0, nullptr);
            }
            // A draw per strip also keeps neighbouring strips from joining up, as each draw starts
            // a new triangle strip. Strip i owns vertices 4 * i to 4 * i + 3.
            vkCmdDraw(cb, 4, 1, 4 * i, 0);
        }
        vkCmdEndRenderPass(cb);
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = target.colour.image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &b);
        vkEndCommandBuffer(cb);
        return submit_and_wait();
    }

    // Runs before the members are destroyed, so the pipeline goes while the target and its render
    // pass still exist. Null handles are ignored by Vulkan, which covers a create that stopped
    // early.
    ~Bare() {
        VkDevice device = ctx.device;
        if (device == VK_NULL_HANDLE) return;
        vkDeviceWaitIdle(device);
        vkDestroyFence(device, fence, nullptr);
        // Takes cb with it; the descriptor pool below does the same for the sets.
        vkDestroyCommandPool(device, command_pool, nullptr);
        for (u32 t = 0; t < kTextures; ++t) {
            // The view goes before its image, and the image before the memory bound to it.
            vkDestroyImageView(device, views[t], nullptr);
            vkDestroyImage(device, images[t], nullptr);
            vkFreeMemory(device, memories[t], nullptr);
        }
        vkDestroyDescriptorPool(device, pool, nullptr);
        vkDestroySampler(device, sampler, nullptr);
        vkDestroyPipeline(device, pipeline, nullptr);
        vkDestroyShaderModule(device, vert, nullptr);
        vkDestroyShaderModule(device, frag, nullptr);
        vkDestroyPipelineLayout(device, layout, nullptr);
        vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    }
};

// Runs the same strip counts and the same ten warm-up frames as BM_RendererOffscreen, so the two
// results can be compared argument by argument.
void BM_BareOffscreen(benchmark::State& state) {
    if (!environment_ready()) {
        state.SkipWithError("no GPU environment");
        return;
    }
    Context ctx;
    if (!ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, false)) {
        state.SkipWithError(ctx.error.c_str());
        return;
    }
    {
        // The block ends the bare loop's objects before ctx, whose device they were made from.
        Bare bare(ctx);
        if (!bare.create(static_cast<u32>(state.range(0)))) {
            state.SkipWithError("the bare loop could not be set up");
            return;
        }
        for (int i = 0; i < 10; ++i) bare.frame();
        for (auto _ : state) {
            if (!bare.frame()) state.SkipWithError("frame failed");
        }
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}
BENCHMARK(BM_BareOffscreen)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Times the path to the screen: the off-screen render, a window pass that draws its colour image,
// the present and the event poll. There is no target.wait here, so an iteration need not last
// until the device has finished.
void BM_RendererWindowed(benchmark::State& state) {
    if (!environment_ready()) {
        state.SkipWithError("no GPU environment");
        return;
    }
    Window w;
    w.present_mode = 2;  // immediate: as fast as the device goes
    if (!w.create("orvik renderer bench", kWidth, kHeight, false)) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    std::vector<u8> vram = video_memory();
    std::array<u32, kPaletteSize> palette{};
    {
        Offscreen target;
        Renderer renderer;
        Presenter presenter;
        // Each is created for the pass it draws in: the renderer for the off-screen target's, the
        // presenter for the window's.
        if (!target.create(w.ctx, kWidth, kHeight) || !renderer.create(w.ctx, target.render_pass) ||
            !presenter.create(w.ctx, w.render_pass)) {
            state.SkipWithError("could not set up the renderer");
            return;
        }
        renderer.set_memory(vram.data(), vram.size(), palette.data(), PaletteFormat::Argb1555);
        const Frame frame = strips(static_cast<u32>(state.range(0)));
        const FrameGeometry g = full_geometry();
        auto one = [&] {
            renderer.textures().begin_frame();
            // Comes before begin_frame, so a failed render leaves no window frame begun and not
            // ended.
            if (!target.render(renderer, frame, g)) return;
            u32 image = 0;
            VkCommandBuffer cb = VK_NULL_HANDLE;
            if (!w.begin_frame(image, cb)) {
                w.recreate_swapchain();
                return;
            }
            std::array<VkClearValue, 2> clears{};
            VkRenderPassBeginInfo rp{};
            rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            rp.renderPass = w.render_pass;
            rp.framebuffer = w.framebuffers[image];
            rp.renderArea = {{0, 0}, w.extent};
            rp.clearValueCount = 2;
            rp.pClearValues = clears.data();
            vkCmdBeginRenderPass(cb, &rp, VK_SUBPASS_CONTENTS_INLINE);
            // Taken from the window's current extent and not from the constants, because a rebuilt
            // swapchain may have another size. draw_view gets both sizes, the picture's and the
            // window's.
            const VkViewport vp{0, 0, static_cast<f32>(w.extent.width), static_cast<f32>(w.extent.height), 0, 1};
            const VkRect2D sc{{0, 0}, w.extent};
            vkCmdSetViewport(cb, 0, 1, &vp);
            vkCmdSetScissor(cb, 0, 1, &sc);
            presenter.draw_view(cb, target.view(), kWidth, kHeight, w.extent);
            vkCmdEndRenderPass(cb);
            if (!w.end_frame(image)) w.recreate_swapchain();
        };
        for (int i = 0; i < 10; ++i) one();
        for (auto _ : state) {
            one();
            w.poll();
        }
        // Frames may still be using the target, renderer and presenter, which are destroyed at the
        // end of this block.
        vkDeviceWaitIdle(w.ctx.device);
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}
BENCHMARK(BM_RendererWindowed)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

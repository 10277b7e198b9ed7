/*
 * Draws one picture over a render target with three vertices and no vertex buffer. The picture
 * comes either from CPU pixels, which upload stages and copies into an image owned here for draw
 * to sample, or from a view owned elsewhere, handed to draw_view. Both routes end in draw_set,
 * which works out the scaling and records the draw. create has to succeed first, and it fixes the
 * filter and blend mode. frame_for gives each command buffer its own staging buffer and view set,
 * so preparing one frame does not disturb another still on the GPU.
 */
#include "render/vk/presenter.h"

#include <cstring>

namespace orvik::render::vk {

namespace {

// SPIR-V 1.3 words compiled from shaders/present.vert and present.frag at
// build time.
constexpr u32 kPresentVert[] = {
#include "present.vert.inc"
};
constexpr u32 kPresentFrag[] = {
#include "present.frag.inc"
};

}  // namespace

// Computes how much of the target the picture covers and how strongly it is scaled. The image and
// target heights must not be zero, since both are divisors; draw_set checks this before calling.
// An overlay (blend) ignores the aspect and fit options and is stretched over the whole target.
PresentConstants present_constants(const PresentOptions& options, bool blend, u32 image_width, u32 image_height,
                                   VkExtent2D target) {
    PresentConstants pc{};
    pc.scale[0] = 1.0f;
    pc.scale[1] = 1.0f;
    const f32 w = static_cast<f32>(image_width);
    const f32 h = static_cast<f32>(image_height);
    // A positive aspect option replaces the image's own width / height, for pictures whose pixels
    // are not square.
    const f32 source = options.aspect > 0.0f && !blend ? options.aspect : w / h;
    const f32 shape = static_cast<f32>(target.width) / static_cast<f32>(target.height);
    // 0 shows the whole picture with bars, 1 fills the target and cuts the excess, and any other
    // value leaves both scales at 1, which stretches.
    const u8 fit = blend ? 2 : options.fit;
    if (fit == 0) {
        if (shape <= source) {
            pc.scale[1] = shape / source;  // bars above and below
        } else {
            // A 640x480 image on a 1920x1080 target has source 1.333 and shape 1.778, so the scale
            // is 0.75 and the picture covers 1440 of the 1920 columns.
            pc.scale[0] = source / shape;  // bars left and right
        }
    } else if (fit == 1) {
        if (shape <= source) {
            pc.scale[0] = source / shape;  // cut left and right
        } else {
            // The same 640x480 image on 1920x1080 gets a vertical scale of 1.333: it is 1440 rows
            // tall, of which 1080 fit. A scale above 1 reaches past the target's edges.
            pc.scale[1] = shape / source;  // cut top and bottom
        }
    }
    // The size of one source pixel in normalised texture coordinates.
    pc.texel[0] = 1.0f / w;
    pc.texel[1] = 1.0f / h;
    const f32 covered_x = static_cast<f32>(target.width) * pc.scale[0];
    const f32 covered_y = static_cast<f32>(target.height) * pc.scale[1];
    // Source pixels per covered target pixel, below 1 when enlarging: 640 columns over 1440 give
    // 0.444. A picture covering nothing falls back to 1 instead of dividing by zero.
    pc.ratio[0] = covered_x > 0.0f ? w / covered_x : 1.0f;
    pc.ratio[1] = covered_y > 0.0f ? h / covered_y : 1.0f;
    pc.blend = blend ? 1.0f : 0.0f;
    return pc;
}

// The length is in bytes, not words, and Vulkan requires a multiple of 4; sizeof on the u32 arrays
// gives that. The result is null on failure.
VkShaderModule make_module(VkDevice device, const u32* code, size_t bytes) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
    return module;
}

// Can be called again to rebuild everything, for example for another render pass. A failure
// returns at once and leaves what was already made in the members, for destroy or the next create
// to free. The context is kept by pointer and has to outlive the presenter.
bool Presenter::create(const Context& ctx, VkRenderPass render_pass) {
    // Has to come before ctx_ is replaced, as the old objects are freed through the device they
    // came from.
    destroy();
    error.clear();
    ctx_ = &ctx;
    render_pass_ = render_pass;
    VkDevice device = ctx.device;

    set_layout_ = create_sampler_set_layout(device);
    if (set_layout_ == VK_NULL_HANDLE) {
        error = "vkCreateDescriptorSetLayout failed for the presenter";
        return false;
    }

    // The uploaded image's set and one view set per frame in flight.
    constexpr u32 kSets = 1 + kPerFrame;
    // Each set holds one combined image sampler, so the descriptor count equals the set count.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSets};
    VkDescriptorPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool_info.maxSets = kSets;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    if (vkCreateDescriptorPool(device, &pool_info, nullptr, &pool_) != VK_SUCCESS) {
        pool_ = VK_NULL_HANDLE;
        error = "vkCreateDescriptorPool failed for the presenter";
        return false;
    }
    // Vulkan wants one layout per set to allocate, so the same handle is repeated.
    std::array<VkDescriptorSetLayout, kSets> layouts;
    layouts.fill(set_layout_);
    std::array<VkDescriptorSet, kSets> sets{};
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = pool_;
    alloc.descriptorSetCount = kSets;
    alloc.pSetLayouts = layouts.data();
    if (vkAllocateDescriptorSets(device, &alloc, sets.data()) != VK_SUCCESS) {
        error = "vkAllocateDescriptorSets failed for the presenter";
        return false;
    }
    // The sets are still empty here: ensure_image fills the first once an image exists, and
    // draw_view fills the others with the views it is given.
    image_set_ = sets[0];
    for (u32 i = 0; i < kPerFrame; ++i) frames_[i].view_set = sets[1 + i];

    VkSamplerCreateInfo sampler{};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // linear is read only here, so a change takes effect at the next create.
    sampler.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    sampler.minFilter = sampler.magFilter;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Clamping keeps linear filtering at the picture's border from mixing in texels of the
    // opposite edge.
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.anisotropyEnable = VK_FALSE;
    sampler.compareEnable = VK_FALSE;
    sampler.minLod = 0.0f;
    sampler.maxLod = 1000.0f;
    if (vkCreateSampler(device, &sampler, nullptr, &sampler_) != VK_SUCCESS) {
        sampler_ = VK_NULL_HANDLE;
        error = "vkCreateSampler failed for the presenter";
        return false;
    }

    // Both stages read the constants, and the push in draw_set has to name the same stages and
    // size.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PresentConstants)};
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &set_layout_;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(device, &layout_info, nullptr, &layout_) != VK_SUCCESS) {
        layout_ = VK_NULL_HANDLE;
        error = "vkCreatePipelineLayout failed for the presenter";
        return false;
    }

    // Both are attempted before the check; if just one loads, it stays in its member and destroy
    // frees it.
    vert_ = make_module(device, kPresentVert, sizeof kPresentVert);
    frag_ = make_module(device, kPresentFrag, sizeof kPresentFrag);
    if (vert_ == VK_NULL_HANDLE || frag_ == VK_NULL_HANDLE) {
        error = "the presentation shaders would not load";
        return false;
    }

    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vert_;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = frag_;
    stages[1].pName = "main";
    // Left without bindings or attributes: the vertex shader has to make its positions from the
    // vertex index alone.
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Viewport and scissor are dynamic, and draw_set does not set them, so the caller has to
    // before draw or draw_view.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Zeroed, so depth and stencil tests are off and nothing drawn earlier in the pass can hide
    // the picture.
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (blend) {
        // Premultiplied alpha: the overlay's colour is already scaled by
        // its alpha.
        attachment.blendEnable = VK_TRUE;
        // An overlay value of 0.3 at alpha 0.5 over 0.8 gives 0.3 + 0.8 * 0.5 = 0.7. A source
        // factor of SRC_ALPHA would apply the alpha twice.
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo blend_state{};
    blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend_state.attachmentCount = 1;
    blend_state.pAttachments = &attachment;
    const std::array<VkDynamicState, 2> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<u32>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<u32>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend_state;
    info.pDynamicState = &dynamic;
    info.layout = layout_;
    info.renderPass = render_pass;
    info.subpass = 0;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_) != VK_SUCCESS) {
        pipeline_ = VK_NULL_HANDLE;
        error = "vkCreateGraphicsPipelines failed for the presenter";
        return false;
    }
    return true;
}

// Keeps the image while the size stays the same. A new size replaces it, which waits for the
// device to go idle and drops the old contents. After a failure there is no image and the stored
// size is 0x0, so the next call tries again.
bool Presenter::ensure_image(u32 width, u32 height) {
    if (image_ != VK_NULL_HANDLE && width == image_width && height == image_height) return true;
    destroy_image();
    VkDevice device = ctx_->device;

    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Filled by a copy and read by the shader; it is never a render target.
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device, &info, nullptr, &image_) != VK_SUCCESS) {
        image_ = VK_NULL_HANDLE;
        error = "vkCreateImage failed for the presenter";
        return false;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image_, &req);
    const u32 type = find_memory_type(ctx_->physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == kNoMemoryType) {
        error = "no device-local memory for the presenter's image";
        destroy_image();
        return false;
    }
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    if (vkAllocateMemory(device, &alloc, nullptr, &image_memory_) != VK_SUCCESS) {
        image_memory_ = VK_NULL_HANDLE;
        error = "vkAllocateMemory failed for the presenter's image";
        destroy_image();
        return false;
    }
    // Memory has to be bound before a view of the image can be made.
    vkBindImageMemory(device, image_, image_memory_, 0);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image_;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(device, &view, nullptr, &image_view_) != VK_SUCCESS) {
        image_view_ = VK_NULL_HANDLE;
        error = "vkCreateImageView failed for the presenter";
        destroy_image();
        return false;
    }
    // A set must not be rewritten while submitted work uses it. The idle wait in destroy_image
    // covers the case where an older image was in this set.
    write_sampler_set(device, image_set_, sampler_, image_view_);
    image_width = width;
    image_height = height;
    return true;
}

// Also used to undo a half-built image, so each handle is checked separately. The view goes before
// its image, and the memory last.
void Presenter::destroy_image() {
    if (ctx_ != nullptr && ctx_->device != VK_NULL_HANDLE) {
        VkDevice device = ctx_->device;
        // Frames in flight may still sample the old image and its set.
        if (image_ != VK_NULL_HANDLE || image_view_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
        if (image_view_ != VK_NULL_HANDLE) vkDestroyImageView(device, image_view_, nullptr);
        if (image_ != VK_NULL_HANDLE) vkDestroyImage(device, image_, nullptr);
        if (image_memory_ != VK_NULL_HANDLE) vkFreeMemory(device, image_memory_, nullptr);
    }
    image_view_ = VK_NULL_HANDLE;
    image_ = VK_NULL_HANDLE;
    image_memory_ = VK_NULL_HANDLE;
    image_width = 0;
    image_height = 0;
    // Makes draw refuse until the next upload, and makes that upload start from an undefined
    // layout, as a new image requires.
    uploaded = false;
}

// Finds the entry that belongs to a command buffer: a known one first, then an unclaimed one, then
// one taken over in turn. It never returns null, and the pointer stays valid as it leads into the
// member array.
Presenter::PerFrame* Presenter::frame_for(VkCommandBuffer command_buffer) {
    for (PerFrame& f : frames_) {
        if (f.command_buffer == command_buffer) return &f;
    }
    for (PerFrame& f : frames_) {
        if (f.command_buffer == VK_NULL_HANDLE) {
            f.command_buffer = command_buffer;
            return &f;
        }
    }
    // More command buffers than entries: an entry changes hands only once
    // nothing can be using it any more.
    vkDeviceWaitIdle(ctx_->device);
    PerFrame& f = frames_[next_frame_];
    next_frame_ = (next_frame_ + 1) % kPerFrame;
    // The staging buffer and bound_view stay with the entry: the buffer can be refilled, and
    // bound_view still tells what the set holds.
    f.command_buffer = command_buffer;
    return &f;
}

// Records the copy of width x height RGBA8 words into the image. It has to be called outside a
// render pass, where Vulkan allows copies, and after the command buffer's previous submission has
// finished, since the staging memory is overwritten at once. edit may change the staged pixels
// without touching the caller's.
bool Presenter::upload(VkCommandBuffer command_buffer, const u32* pixels, u32 width, u32 height,
                       const std::function<void(u32*, u32, u32)>& edit) {
    if (width == 0 || height == 0 || pixels == nullptr || ctx_ == nullptr || pipeline_ == VK_NULL_HANDLE) return false;
    if (!ensure_image(width, height)) return false;
    PerFrame* frame = frame_for(command_buffer);
    // Widened before multiplying so that large sizes do not wrap in 32 bits; 1920x1080 needs
    // 8,294,400 bytes.
    const u64 bytes = static_cast<u64>(width) * height * 4;
    if (!frame->staging.ensure(*ctx_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
        error = "could not allocate the presenter's staging buffer";
        return false;
    }
    frame->staging.write(pixels, bytes, 0);
    // Has to follow the write, which would otherwise overwrite the edits, and come before
    // submission, when the GPU reads the buffer.
    if (edit) edit(static_cast<u32*>(frame->staging.mapped), width, height);

    VkImageMemoryBarrier to_copy{};
    to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // After an earlier upload, the copy has to wait until fragment shaders of previous frames have
    // finished reading the image. A new image has no readers and no contents to keep, so it starts
    // from UNDEFINED with nothing to wait for.
    to_copy.srcAccessMask = uploaded ? VK_ACCESS_SHADER_READ_BIT : 0;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_copy.oldLayout = uploaded ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
    to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_copy.image = image_;
    to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(command_buffer,
                         uploaded ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_copy);
    VkBufferImageCopy region{};
    // Row length and image height stay zero, which Vulkan takes as tightly packed rows, matching
    // the staged pixels.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(command_buffer, frame->staging.buffer, image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
    // The way back: fragment shaders wait for the copy and find the image in the layout for
    // sampling. Image and range carry over from the first barrier.
    VkImageMemoryBarrier to_read = to_copy;
    to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_read);
    // Set when the commands are recorded, not when they have run. The next barrier's old layout
    // relies on it, so command buffers have to be submitted in the order they were recorded.
    uploaded = true;
    return true;
}

// Draws the uploaded image, inside a render pass compatible with the one given to create. The
// picture stays, so it can be drawn again in later frames without a new upload.
bool Presenter::draw(VkCommandBuffer command_buffer, VkExtent2D target) {
    if (!uploaded) return false;
    return draw_set(command_buffer, image_set_, image_width, image_height, target);
}

// Draws an image owned elsewhere without copying it. No barrier is recorded here, so the image
// must already be ready for sampling in a fragment shader, and the view has to live until the GPU
// has finished the frame.
bool Presenter::draw_view(VkCommandBuffer command_buffer, VkImageView view, u32 width, u32 height,
                          VkExtent2D target) {
    if (view == VK_NULL_HANDLE || ctx_ == nullptr || pool_ == VK_NULL_HANDLE) return false;
    PerFrame* frame = frame_for(command_buffer);
    // The set is rewritten only when the view handle differs from the last one. It belongs to this
    // command buffer's entry, so other frames in flight keep their own sets and views.
    if (frame->bound_view != view) {
        write_sampler_set(ctx_->device, frame->view_set, sampler_, view);
        frame->bound_view = view;
    }
    return draw_set(command_buffer, frame->view_set, width, height, target);
}

bool Presenter::draw_set(VkCommandBuffer command_buffer, VkDescriptorSet set, u32 width, u32 height,
                         VkExtent2D target) {
    // Zero sizes, such as a minimised window's, are refused here because present_constants divides
    // by them.
    if (target.width == 0 || target.height == 0 || pipeline_ == VK_NULL_HANDLE || width == 0 || height == 0) {
        return false;
    }
    // Options are fetched on every draw, so a changed fit or aspect needs no new pipeline.
    const PresentConstants pc = present_constants(present_options(), blend, width, height, target);
    vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &set, 0, nullptr);
    vkCmdPushConstants(command_buffer, layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof pc, &pc);
    vkCmdDraw(command_buffer, 3, 1, 0, 0);
    return true;
}

// Waits for the GPU, then frees everything. The context has to be alive still. A second call finds
// ctx_ null and makes no device calls of its own; linear, blend and error keep their values.
void Presenter::destroy() {
    if (ctx_ != nullptr && ctx_->device != VK_NULL_HANDLE) {
        VkDevice device = ctx_->device;
        vkDeviceWaitIdle(device);
        destroy_image();
        if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline_, nullptr);
        if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout_, nullptr);
        if (vert_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, vert_, nullptr);
        if (frag_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, frag_, nullptr);
        if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(device, sampler_, nullptr);
        // Destroying the pool frees its sets.
        if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pool_, nullptr);
        if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
    }
    for (PerFrame& f : frames_) {
        // Comes after the idle wait, as a frame in flight could still be copying from this buffer.
        f.staging.destroy();
        f.command_buffer = VK_NULL_HANDLE;
        f.view_set = VK_NULL_HANDLE;
        // Has to be cleared along with the set: after the next create the new set is empty, and a
        // remembered view would make draw_view skip filling it.
        f.bound_view = VK_NULL_HANDLE;
    }
    pipeline_ = VK_NULL_HANDLE;
    layout_ = VK_NULL_HANDLE;
    vert_ = VK_NULL_HANDLE;
    frag_ = VK_NULL_HANDLE;
    sampler_ = VK_NULL_HANDLE;
    pool_ = VK_NULL_HANDLE;
    set_layout_ = VK_NULL_HANDLE;
    image_set_ = VK_NULL_HANDLE;
    image_view_ = VK_NULL_HANDLE;
    image_ = VK_NULL_HANDLE;
    image_memory_ = VK_NULL_HANDLE;
    image_width = 0;
    image_height = 0;
    uploaded = false;
    next_frame_ = 0;
    // With no context, upload and draw_view refuse until create has run again.
    ctx_ = nullptr;
    render_pass_ = VK_NULL_HANDLE;
}

}  // namespace orvik::render::vk

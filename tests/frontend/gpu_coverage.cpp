/*
 * Draws triangles on a Vulkan device into an off-screen RGBA image and hands the pixels back, so
 * that other code can see which pixels the GPU covers. create() builds the fixed objects once:
 * image, read-back buffer, render pass, pipeline, command pool and fence. draw() then uploads
 * vertices, records one scissored draw per triangle, copies the image into the read-back buffer,
 * waits and copies it out. It relies on those objects, so create() must have returned true first.
 * Both report failure by returning false with a text in error, and the destructor releases
 * whatever had been made.
 */
#include "tests/frontend/gpu_coverage.h"

#include <cstring>

namespace brisandle::test {

namespace {

// Shader words are pasted in at compile time as 32-bit values, which gives them the alignment
// Vulkan asks of pCode.
constexpr u32 kVert[] = {
#include "coverage.vert.inc"
};
constexpr u32 kFrag[] = {
#include "coverage.frag.inc"
};

// The size is in bytes, not words, as codeSize requires. A failure comes back as VK_NULL_HANDLE,
// which create() tests before it builds the pipeline.
VkShaderModule make_module(VkDevice device, const u32* words, size_t bytes) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &info, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

}  // namespace

// create() can stop halfway, so each handle is tested before it is destroyed. The wait comes first
// because the GPU may still be using these objects, and the context goes last because the buffers
// and the image belong to its device.
GpuCoverage::~GpuCoverage() {
    if (ctx_.device) {
        vkDeviceWaitIdle(ctx_.device);
        if (fence_) vkDestroyFence(ctx_.device, fence_, nullptr);
        if (pool_) vkDestroyCommandPool(ctx_.device, pool_, nullptr);
        if (pipeline_) vkDestroyPipeline(ctx_.device, pipeline_, nullptr);
        if (layout_) vkDestroyPipelineLayout(ctx_.device, layout_, nullptr);
        if (framebuffer_) vkDestroyFramebuffer(ctx_.device, framebuffer_, nullptr);
        if (pass_) vkDestroyRenderPass(ctx_.device, pass_, nullptr);
    }
    readback_.destroy();
    vertices_.destroy();
    image_.destroy();
    ctx_.destroy();
}

// Builds things in order of dependence: the framebuffer needs the image view and the pass, the
// pipeline needs the layout and the pass. An early return leaves the earlier objects in the
// members for the destructor.
bool GpuCoverage::create(u32 width, u32 height) {
    width_ = width;
    height_ = height;
    if (!ctx_.create({VK_KHR_SURFACE_EXTENSION_NAME}, true)) {
        error = ctx_.error;
        return false;
    }
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(ctx_.physical_device, &props);
    // The number of fractional bits vertex positions are snapped to: 8 bits means a grid of 1/256
    // pixel.
    subpixel_bits_ = props.limits.subPixelPrecisionBits;
    VkDevice dev = ctx_.device;

    // The image is both drawn to and copied from, so it needs both usage flags.
    if (!image_.create(ctx_, VK_FORMAT_R8G8B8A8_UNORM, {width, height},
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT)) {
        error = "cannot create the colour image";
        return false;
    }
    // Four bytes per pixel. The cast widens the product before it can overflow 32 bits; 1024 x
    // 1024 needs 4,194,304 bytes.
    if (!readback_.ensure(ctx_, u64(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
        error = "cannot create the read-back buffer";
        return false;
    }

    VkAttachmentDescription colour{};
    colour.format = VK_FORMAT_R8G8B8A8_UNORM;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The old contents may be dropped since the pass clears them. The final layout is the one
    // draw() names in its copy, so no separate layout change is recorded there.
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    VkSubpassDependency deps[2]{};
    // The previous frame's copy reads the image before this clear writes it.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // The copy after the pass must wait for the colour writes and see them; without this it could
    // read an unfinished image.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 1;
    rp.pAttachments = &colour;
    rp.subpassCount = 1;
    rp.pSubpasses = &subpass;
    rp.dependencyCount = 2;
    rp.pDependencies = deps;
    if (vkCreateRenderPass(dev, &rp, nullptr, &pass_) != VK_SUCCESS) {
        error = "cannot create the render pass";
        return false;
    }
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = pass_;
    fb.attachmentCount = 1;
    fb.pAttachments = &image_.view;
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    if (vkCreateFramebuffer(dev, &fb, nullptr, &framebuffer_) != VK_SUCCESS) {
        error = "cannot create the framebuffer";
        return false;
    }

    // No descriptor sets and no push constants: vertex positions are the only input supplied to
    // the shaders.
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    if (vkCreatePipelineLayout(dev, &pl, nullptr, &layout_) != VK_SUCCESS) {
        error = "cannot create the pipeline layout";
        return false;
    }
    VkShaderModule vert = make_module(dev, kVert, sizeof kVert);
    VkShaderModule frag = make_module(dev, kFrag, sizeof kFrag);
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vert;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = frag;
    stages[1].pName = "main";
    // One vertex is two packed floats, 8 bytes, matching the x, y pairs draw() pushes. The two
    // must change together.
    VkVertexInputBindingDescription binding{0, 2 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attribute{0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 1;
    input.pVertexAttributeDescriptions = &attribute;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkViewport viewport{0, 0, float(width), float(height), 0, 1};
    // Only the count matters here: the scissor is a dynamic state below, so draw() has to set it
    // before drawing.
    VkRect2D scissor{{0, 0}, {width, height}};
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.pViewports = &viewport;
    vp.scissorCount = 1;
    vp.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so callers need not order their vertices.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // With one sample, a pixel is either covered or not, with no partial coverage.
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off through the zeroed struct, so the shader's output replaces the pixel. The
    // write mask must be set, as a zero mask would write nothing.
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = 1;
    dyn.pDynamicStates = dynamic_states;
    VkGraphicsPipelineCreateInfo gp{};
    gp.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    gp.stageCount = 2;
    gp.pStages = stages;
    gp.pVertexInputState = &input;
    gp.pInputAssemblyState = &assembly;
    gp.pViewportState = &vp;
    gp.pRasterizationState = &raster;
    gp.pMultisampleState = &ms;
    gp.pColorBlendState = &cb;
    gp.pDynamicState = &dyn;
    gp.layout = layout_;
    gp.renderPass = pass_;
    // The modules are needed only while the pipeline is being created, so both are released here
    // whether or not that worked.
    const bool ok = vert && frag &&
                    vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gp, nullptr, &pipeline_) == VK_SUCCESS;
    if (vert) vkDestroyShaderModule(dev, vert, nullptr);
    if (frag) vkDestroyShaderModule(dev, frag, nullptr);
    if (!ok) {
        error = "cannot create the pipeline";
        return false;
    }

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = ctx_.queue_family;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateCommandPool(dev, &pool, nullptr, &pool_) != VK_SUCCESS ||
        vkCreateFence(dev, &fence, nullptr, &fence_) != VK_SUCCESS) {
        error = "cannot create the command pool or fence";
        return false;
    }
    return true;
}

// Each call starts from a cleared image, so nothing carries over from an earlier one. The output
// vector is changed only on success.
bool GpuCoverage::draw(const std::vector<GpuTriangle>& triangles, std::vector<u32>& pixels) {
    VkDevice dev = ctx_.device;
    // Clip space: x / width * 2 - 1 is exact for a power-of-two size, and the
    // viewport maps it back exactly.
    std::vector<float> xy;
    for (const GpuTriangle& t : triangles) {
        for (int i = 0; i < 3; ++i) {
            // With a width of 1024, x = 8.5 becomes -0.9833984375, and the viewport gives
            // (-0.9833984375 + 1) * 512 = 8.5 again.
            xy.push_back(t.x[i] / float(width_) * 2.0f - 1.0f);
            xy.push_back(t.y[i] / float(height_) * 2.0f - 1.0f);
        }
    }
    // Vulkan does not allow a buffer of size zero. With no triangles this filler is never drawn,
    // and the result is just the cleared image.
    if (xy.empty()) xy.resize(2);
    if (!vertices_.ensure(ctx_, xy.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
        error = "cannot create the vertex buffer";
        return false;
    }
    vertices_.write(xy.data(), xy.size() * sizeof(float), 0);

    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(dev, &alloc, &cmd) != VK_SUCCESS) {
        error = "cannot allocate a command buffer";
        return false;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    // All zero, so a pixel no triangle touches reads back as 0.
    VkClearValue clear{};
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = pass_;
    rp.framebuffer = framebuffer_;
    rp.renderArea = {{0, 0}, {width_, height_}};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertices_.buffer, &offset);
    for (size_t i = 0; i < triangles.size(); ++i) {
        // The scissor holds left, top, right and bottom, the last two exclusive: {8, 8, 40, 40}
        // gives offset (8, 8) and extent 32 x 32. Right and bottom must not be less than left and
        // top, or the unsigned extent wraps.
        const int* s = triangles[i].scissor;
        VkRect2D rect{{s[0], s[1]}, {u32(s[2] - s[0]), u32(s[3] - s[1])}};
        vkCmdSetScissor(cmd, 0, 1, &rect);
        // Triangle i starts at vertex 3 * i, so triangle 2 reads vertices 6 to 8.
        vkCmdDraw(cmd, 3, 1, u32(3 * i), 0);
    }
    vkCmdEndRenderPass(cmd);
    // A row length left at zero means tightly packed rows, so pixel (x, y) lands at index y *
    // width + x.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width_, height_, 1};
    vkCmdCopyImageToBuffer(cmd, image_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buffer, 1, &copy);
    // Waiting on the fence does not by itself make the copied bytes visible to the CPU; this
    // barrier does.
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = readback_.buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                         0, nullptr);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // The fence is still signalled from the previous draw, and a submit needs it unsignalled.
    vkResetFences(dev, 1, &fence_);
    bool ok = vkQueueSubmit(ctx_.queue, 1, &submit, fence_) == VK_SUCCESS &&
              vkWaitForFences(dev, 1, &fence_, VK_TRUE, 30'000'000'000ull) == VK_SUCCESS;
    vkFreeCommandBuffers(dev, pool_, 1, &cmd);
    if (!ok) {
        error = "the draw did not complete";
        return false;
    }
    pixels.resize(size_t(width_) * height_);
    std::memcpy(pixels.data(), readback_.mapped, pixels.size() * 4);
    return true;
}

}  // namespace brisandle::test

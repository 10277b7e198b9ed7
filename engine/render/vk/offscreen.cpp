/*
 * Draws frames into a colour and a depth image of its own and brings the colour pixels into host
 * memory when they are wanted. After create, render waits for the previous submission, records and
 * submits a frame, and returns without waiting for it; pixels does the waiting and, if the frame
 * did not carry its own copy, has copy_to_host submit one. Command buffer, fence and host buffer
 * exist once, so render and copy_to_host keep at most one submission under way, marked by
 * `pending`. The flags needs_copy and copied say how far the latest frame's pixels have come.
 */
#include "render/vk/offscreen.h"

#include <array>

namespace orvik::render::vk {

namespace {

constexpr const char* kTimedOut = "the GPU did not finish the frame within a second";

// Covers the single mip level and single layer of the colour image. The ignored queue families
// mean that the image stays with its queue family and only layout and access change.
VkImageMemoryBarrier colour_barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                                    VkAccessFlags dst) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return b;
}

}  // namespace

// Starts from destroy, so it can be called again for another size. A failure returns at once and
// leaves what was already built in place; the next create or destroy releases it, which is why ctx
// is set before anything can fail. Only the address of `context` is kept, so it must outlive this
// target or at least its destroy.
bool Offscreen::create(const Context& context, u32 width, u32 height) {
    destroy();
    error.clear();
    ctx = &context;
    extent = {width, height};
    if (width == 0 || height == 0) {
        error = "an offscreen target needs a non-empty size";
        return false;
    }
    VkDevice device = context.device;
    // The three uses are the render pass, a presenter sampling the image, and the copy to the host
    // buffer.
    if (!colour.create(
            context, VK_FORMAT_R8G8B8A8_UNORM, extent,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
            VK_IMAGE_ASPECT_COLOR_BIT)) {
        error = "could not create the offscreen colour attachment";
        return false;
    }
    depth_format = pick_depth_format(context.physical_device);
    // A format that also holds stencil gets both aspects, since the view serves as the combined
    // depth-stencil attachment.
    const u32 aspect =
        has_stencil(depth_format) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
    // The format is tested first, so depth.create is not reached with an undefined one.
    if (depth_format == VK_FORMAT_UNDEFINED ||
        !depth.create(context, depth_format, extent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, aspect)) {
        error = "could not create the offscreen depth attachment";
        return false;
    }

    // Attachment 0 is colour and 1 is depth. The references below, the framebuffer's views and the
    // clear values in record all follow this order.
    std::array<VkAttachmentDescription, 2> attachments{};
    attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined discards the old contents, which the clear would overwrite anyway. It also makes
    // the pass independent of whether the last frame left the image in transfer-source or
    // shader-read layout.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The layout record_copy expects, so a frame with readback needs no layout barrier between
    // pass and copy.
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    attachments[1].format = depth_format;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Depth serves only within the pass; nothing copies or samples it afterwards, so it need not
    // be stored.
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    std::array<VkSubpassDependency, 2> dependencies{};
    // Into the pass: the layout transitions and clears of both attachments
    // come after whatever last touched them, a previous frame's drawing,
    // its copy into host memory or a presenter sampling the colour image.
    // Without it the transition is ordered after nothing at all.
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                   VK_PIPELINE_STAGE_TRANSFER_BIT;
    // Only writes are named as the source. Earlier reads, such as sampling or the copy out of the
    // image, need just the ordering that the stage mask gives.
    dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                   VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // Out of it: the colour image is copied or moved to shader-read next.
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    // Makes the colour writes visible to record_copy. In the other case, the barrier at the end of
    // record starts from the transfer stage and so continues this dependency.
    dependencies[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass.attachmentCount = static_cast<u32>(attachments.size());
    pass.pAttachments = attachments.data();
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = static_cast<u32>(dependencies.size());
    pass.pDependencies = dependencies.data();
    if (vkCreateRenderPass(device, &pass, nullptr, &render_pass) != VK_SUCCESS) {
        // A failed creation resets its handle, here and below, because destroy takes any handle
        // that is not null for a live object.
        render_pass = VK_NULL_HANDLE;
        error = "vkCreateRenderPass failed for the offscreen target";
        return false;
    }

    const std::array<VkImageView, 2> views = {colour.view, depth.view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = render_pass;
    fb.attachmentCount = static_cast<u32>(views.size());
    fb.pAttachments = views.data();
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    if (vkCreateFramebuffer(device, &fb, nullptr, &framebuffer) != VK_SUCCESS) {
        framebuffer = VK_NULL_HANDLE;
        error = "vkCreateFramebuffer failed for the offscreen target";
        return false;
    }

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Allows the one command buffer to be reset by itself, which render and copy_to_host do before
    // each recording.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = context.queue_family;
    if (vkCreateCommandPool(device, &pool, nullptr, &command_pool) != VK_SUCCESS) {
        command_pool = VK_NULL_HANDLE;
        error = "vkCreateCommandPool failed for the offscreen target";
        return false;
    }
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &alloc, &command_buffer) != VK_SUCCESS) {
        command_buffer = VK_NULL_HANDLE;
        error = "vkAllocateCommandBuffers failed for the offscreen target";
        return false;
    }
    // Created unsignalled. Nothing waits on it before the first submission, because wait_pending
    // looks at `pending` first.
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(device, &fence_info, nullptr, &fence) != VK_SUCCESS) {
        fence = VK_NULL_HANDLE;
        error = "vkCreateFence failed for the offscreen target";
        return false;
    }
    // Four bytes per pixel: 1920 x 1080 takes 8,294,400. Widening the first factor keeps the whole
    // product in 64 bits; 32768 x 32768 x 4 is 2^32 and would wrap to 0 in 32. The buffer must be
    // mapped as well, since pixels hands out that pointer.
    if (!host.ensure(context, u64{width} * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT) || host.mapped == nullptr) {
        error = "could not allocate the readback buffer";
        return false;
    }
    return true;
}

// Callers have checked ctx already. After a success the command buffer and fence may be used
// again, and the host buffer holds whatever the submission copied into it.
bool Offscreen::wait_pending() {
    if (!pending) return true;
    // A frame the GPU has not finished stays pending: its command buffer,
    // fence and host buffer are not touched until a later wait sees it done.
    if (vkWaitForFences(ctx->device, 1, &fence, VK_TRUE, kTimeoutNs) != VK_SUCCESS) {
        error = kTimedOut;
        return false;
    }
    pending = false;
    return true;
}

// With nothing pending this succeeds even before create, as there is nothing to wait for.
bool Offscreen::wait() {
    if (!pending) return true;
    if (ctx == nullptr || ctx->device == VK_NULL_HANDLE) return false;
    return wait_pending();
}

// Expects the colour image in transfer-source layout and leaves it there. It only records, so the
// pixels are in the host buffer once the submission has finished.
void Offscreen::record_copy(VkCommandBuffer cb) {
    // The copy of an earlier frame into the same buffer comes first (it
    // may sit in this very command buffer).
    VkBufferMemoryBarrier before{};
    before.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    before.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    before.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    before.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    before.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    before.buffer = host.buffer;
    before.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1, &before,
                         0, nullptr);
    // Row length and image height stay 0, which packs the rows tightly: pixel (x, y) is at index y
    // * width + x of what pixels returns.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(cb, colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host.buffer, 1, &region);
    // The fence says the copy is done; only this makes its writes visible
    // to the host's reads.
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = host.buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host, 0,
                         nullptr);
    // Counted at recording time, so render and copy_to_host take it back when the submission does
    // not come about.
    ++copies;
}

// Records a whole frame into `cb` without submitting it or touching the fence and the pending
// flags; render does that around this call.
void Offscreen::record(VkCommandBuffer cb, Renderer& renderer, const Frame& frame, const FrameGeometry& geometry) {
    // Has to come before the pass begins, because transfer commands are not allowed inside a
    // render pass.
    renderer.prepare(cb, frame);
    // The texture uploads just recorded and the last frame's sampling of the
    // colour image finish before the pass writes.
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 0, nullptr);

    std::array<VkClearValue, 2> clears{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {0.0f, 0};  // depth 0: the far end of the renderer's depth scale
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    begin.clearValueCount = static_cast<u32>(clears.size());
    begin.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0f, 0.0f, static_cast<f32>(extent.width), static_cast<f32>(extent.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    // Set for each frame, since a command buffer starts without any dynamic state from the one
    // before.
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    renderer.draw(cb, frame, geometry, extent);
    vkCmdEndRenderPass(cb);

    // This choice decides the layout the image ends in: transfer-source with readback, shader-read
    // without. render notes it in needs_copy, and copy_to_host depends on that note.
    if (readback) {
        record_copy(cb);
    } else {
        // Ready for Presenter::draw_view. The pass left the image in
        // transfer-source layout behind a dependency ending at the transfer
        // stage, which this one starts from.
        const VkImageMemoryBarrier to_read =
            colour_barrier(colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_read);
    }
}

// A true result means submitted, not finished. The wait at the start is for the frame before, so
// the CPU runs at most one frame ahead of the GPU.
bool Offscreen::render(Renderer& renderer, const Frame& frame, const FrameGeometry& geometry) {
    if (ctx == nullptr || command_buffer == VK_NULL_HANDLE) return false;
    // Comes before the reset below: a command buffer may not be reset while the GPU is still
    // executing it.
    if (!wait_pending()) return false;
    VkDevice device = ctx->device;
    vkResetCommandBuffer(command_buffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(command_buffer, &begin) != VK_SUCCESS) {
        error = "vkBeginCommandBuffer failed";
        return false;
    }
    // Recording adds a copy only when readback is on, so the old count is kept and restored rather
    // than lowered by one.
    const u64 copies_before = copies;
    record(command_buffer, renderer, frame, geometry);
    if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS) {
        copies = copies_before;
        error = "vkEndCommandBuffer failed";
        return false;
    }
    // A submission needs an unsignalled fence, and the previous one left it signalled.
    vkResetFences(device, 1, &fence);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    if (vkQueueSubmit(ctx->queue, 1, &submit, fence) != VK_SUCCESS) {
        copies = copies_before;
        error = "vkQueueSubmit failed";
        return false;
    }
    // The host buffer no longer stands for the latest frame, so pixels has to wait or copy again.
    // With readback on, the new frame is also written into the memory an earlier pixels call
    // returned.
    copied = false;
    pending = true;
    // True means that the submission itself carries the copy and pixels has only to wait; false
    // means that copy_to_host is still to be run.
    needs_copy = readback;
    has_frame_ = true;
    ++frames;
    return true;
}

// Fetches a frame that was rendered without readback, in a submission of its own, and waits for
// it. The wait at the start frees the command buffer and makes sure the frame is drawn.
bool Offscreen::copy_to_host() {
    if (ctx == nullptr || command_buffer == VK_NULL_HANDLE || !has_frame_) return false;
    if (!wait_pending()) return false;
    // The frame's own submission copied it already (and left the image in
    // transfer-source layout, which the moves below do not expect).
    if (needs_copy) return true;
    VkDevice device = ctx->device;
    vkResetCommandBuffer(command_buffer, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(command_buffer, &begin) != VK_SUCCESS) return false;
    // Starts from the shader-read layout that record leaves when readback is off.
    const VkImageMemoryBarrier to_copy =
        colour_barrier(colour.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_copy);
    record_copy(command_buffer);
    // Puts the image back as it was, so that a presenter can go on sampling it.
    const VkImageMemoryBarrier back =
        colour_barrier(colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT);
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &back);
    if (vkEndCommandBuffer(command_buffer) != VK_SUCCESS) {
        // Exactly one copy was recorded here, so one step back restores the count.
        --copies;
        return false;
    }
    vkResetFences(device, 1, &fence);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    if (vkQueueSubmit(ctx->queue, 1, &submit, fence) != VK_SUCCESS) {
        --copies;
        error = "vkQueueSubmit failed";
        return false;
    }
    pending = true;
    // Set before the wait, so that if it times out a later pixels call waits for this same copy
    // instead of submitting a second one.
    needs_copy = true;  // host receives this frame once the fence signals
    return wait_pending();
}

// Returns null when there is no frame or the wait or copy fails; the call can be repeated after a
// timeout. The pointer leads into the mapped host buffer, so it ends with destroy, and a later
// copy changes what it shows.
const u32* Offscreen::pixels() {
    // Repeated calls for the same frame end here without touching the GPU. render and destroy
    // clear the flag.
    if (copied) return static_cast<const u32*>(host.mapped);
    if (ctx == nullptr || !has_frame_) return nullptr;
    if (needs_copy) {
        if (!wait_pending()) return nullptr;
    } else if (!copy_to_host()) {
        return nullptr;
    }
    copied = true;
    return static_cast<const u32*>(host.mapped);
}

// Can be called at any time and more than once: each handle is tested before it is released and
// set to null afterwards. It also cleans up after a create that stopped halfway.
void Offscreen::destroy() {
    if (ctx != nullptr && ctx->device != VK_NULL_HANDLE) {
        VkDevice device = ctx->device;
        // Without a time limit: nothing may be freed under the GPU.
        vkDeviceWaitIdle(device);
        if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
        // Frees the command buffer along with the pool, so that one needs no call of its own.
        if (command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool, nullptr);
        if (framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer, nullptr);
        if (render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, render_pass, nullptr);
    }
    fence = VK_NULL_HANDLE;
    command_pool = VK_NULL_HANDLE;
    command_buffer = VK_NULL_HANDLE;
    framebuffer = VK_NULL_HANDLE;
    render_pass = VK_NULL_HANDLE;
    host.destroy();
    // The images go after the framebuffer, which refers to their views.
    colour.destroy();
    depth.destroy();
    copied = false;
    pending = false;
    needs_copy = false;
    has_frame_ = false;
    // With ctx null, render, copy_to_host and pixels refuse to work until create succeeds in
    // setting up a new target.
    ctx = nullptr;
}

}  // namespace orvik::render::vk

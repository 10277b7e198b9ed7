// The window's swapchain, its targets, the frame loop and the read-back of a
// presented frame.

#include <array>
#include <cstdio>

#include "base/env.h"
#include "render/vk/swapchain_rules.h"
#include "render/vk/window.h"

namespace orvik::render::vk {

// Builds the presentation chain for a window and carries each frame from image acquisition to
// presentation. The swapchain comes first, then the depth buffer, render pass and framebuffers
// that depend on its extent, format and image count. begin_frame waits for the current slot,
// acquires an image and opens the command buffer; the caller records its render pass, and
// end_frame submits, presents and moves to the next slot. Fences, command buffers, acquire
// semaphores and read-back buffers go by frame_slot, while framebuffers and render_done go by
// image index. A requested read-back is recorded in end_frame and collected afterwards by
// read_pixels.
bool Window::create_swapchain() {
    u32 count = 0;
    if (!create_vulkan_swapchain(count)) return false;
    if (swapchain == VK_NULL_HANDLE) return true;  // no area: retried at the next frame
    return create_targets(count);
}

// A true result does not promise a swapchain: with a zero extent, swapchain stays null and
// image_count stays 0, so callers test the handle as well.
bool Window::create_vulkan_swapchain(u32& image_count) {
    image_count = 0;
    if (ctx.device == VK_NULL_HANDLE || surface == VK_NULL_HANDLE) {
        error = "the window has no Vulkan surface";
        return false;
    }
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx.physical_device, surface, &caps) != VK_SUCCESS) {
        error = "vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed";
        return false;
    }
    u32 count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(ctx.physical_device, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count != 0) vkGetPhysicalDeviceSurfaceFormatsKHR(ctx.physical_device, surface, &count, formats.data());
    // The second call writes back how many entries it filled, which can be fewer than the first
    // call announced; the resize drops the unfilled tail.
    formats.resize(count);
    if (formats.empty()) {
        error = "the surface lists no formats";
        return false;
    }
    const VkSurfaceFormatKHR chosen = choose_surface_format(formats);
    format = chosen.format;

    int width = 0;
    int height = 0;
    pixel_size(width, height);
    // The window size is kept as asked for, before swapchain_extent turns it into an extent,
    // because begin_frame compares later window sizes with these two values.
    built_width_ = width;
    built_height_ = height;
    extent = swapchain_extent(caps, width, height);
    if (extent.width == 0 || extent.height == 0) return true;
    if (env_switch("ORVIK_SWAPCHAIN_TRACE", EnvReading::Set)) {
        std::fprintf(stderr, "swapchain: %ux%u (window %dx%d)\n", extent.width, extent.height, width, height);
    }

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    // This is only a minimum. The driver may make more images, so the count handed to
    // create_targets is the one vkGetSwapchainImagesKHR reports below.
    info.minImageCount = swapchain_image_count(caps);
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Transfer source: a presented frame can be copied out for a screenshot.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // Submission and presentation both go through ctx.queue, so no other queue family needs access
    // to the images.
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = choose_present_mode();
    info.clipped = VK_TRUE;
    // recreate_swapchain and begin_frame destroy the previous swapchain before they come here, so
    // there is none to hand over.
    info.oldSwapchain = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(ctx.device, &info, nullptr, &swapchain) != VK_SUCCESS) {
        // The null handle is what the other methods test, so a failed creation must not leave
        // anything else in it.
        swapchain = VK_NULL_HANDLE;
        error = "vkCreateSwapchainKHR failed";
        return false;
    }
    count = 0;
    vkGetSwapchainImagesKHR(ctx.device, swapchain, &count, nullptr);
    images.assign(count, VK_NULL_HANDLE);
    if (count != 0) vkGetSwapchainImagesKHR(ctx.device, swapchain, &count, images.data());
    images.resize(count);
    image_count = count;
    return true;
}

// The surface is asked for its modes only when present_mode is not 0; for 0 the chooser gets an
// empty list.
VkPresentModeKHR Window::choose_present_mode() const {
    std::vector<VkPresentModeKHR> modes;
    if (present_mode != 0) {
        u32 count = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(ctx.physical_device, surface, &count, nullptr);
        modes.resize(count);
        if (count != 0) vkGetPhysicalDeviceSurfacePresentModesKHR(ctx.physical_device, surface, &count, modes.data());
        modes.resize(count);
    }
    // The vk:: qualifier is needed: inside the class the plain name finds this member, which hides
    // the namespace function.
    return vk::choose_present_mode(present_mode, modes, stderr);
}

// Needs the extent, format and images that create_vulkan_swapchain has set. Each object is stored
// in its member as soon as it exists, so after a failure halfway destroy_swapchain still finds
// what was made.
bool Window::create_targets(u32 image_count) {
    depth_format = pick_depth_format(ctx.physical_device);
    if (depth_format == VK_FORMAT_UNDEFINED) {
        error = "no supported depth format";
        return false;
    }
    // As an attachment the view stands for both aspects whatever it names.
    if (!depth.create(ctx, depth_format, extent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                      VK_IMAGE_ASPECT_DEPTH_BIT)) {
        error = "could not create the depth buffer";
        return false;
    }

    std::array<VkAttachmentDescription, 2> attachments{};
    attachments[0].format = format;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined as the starting layout discards the old contents, which the clear would overwrite
    // anyway, and suits both a new image and one presented before.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachments[1].format = depth_format;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Nothing drawn into the window tests depth (the presenters draw one
    // triangle each without a depth test), so the depth part is neither
    // cleared nor kept: on a software device its clear cost as much as the
    // rest of a presented frame.
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // The numbers 0 and 1 index the attachments array above, and fb_views below must list its
    // views in the same order: colour, then depth.
    const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    // The source stages include colour output because end_frame's submit waits for the acquire
    // semaphore at that stage. The layout transition at the start of the pass is thereby held back
    // until the image has really been acquired.
    dependency.srcStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.dstStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = static_cast<u32>(attachments.size());
    rp.pAttachments = attachments.data();
    rp.subpassCount = 1;
    rp.pSubpasses = &subpass;
    rp.dependencyCount = 1;
    rp.pDependencies = &dependency;
    if (vkCreateRenderPass(ctx.device, &rp, nullptr, &render_pass) != VK_SUCCESS) {
        render_pass = VK_NULL_HANDLE;
        error = "vkCreateRenderPass failed for the window";
        return false;
    }

    for (u32 i = 0; i < image_count; ++i) {
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = images[i];
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (vkCreateImageView(ctx.device, &view_info, nullptr, &view) != VK_SUCCESS) {
            error = "vkCreateImageView failed for the swapchain";
            return false;
        }
        views.push_back(view);
        // Every framebuffer has its own colour view but shares the one depth view.
        const std::array<VkImageView, 2> fb_views = {view, depth.view};
        VkFramebufferCreateInfo fb{};
        fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb.renderPass = render_pass;
        fb.attachmentCount = static_cast<u32>(fb_views.size());
        fb.pAttachments = fb_views.data();
        fb.width = extent.width;
        fb.height = extent.height;
        fb.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        if (vkCreateFramebuffer(ctx.device, &fb, nullptr, &framebuffer) != VK_SUCCESS) {
            error = "vkCreateFramebuffer failed for the swapchain";
            return false;
        }
        framebuffers.push_back(framebuffer);
    }

    // One present semaphore per image. Semaphores from an earlier swapchain
    // are kept: the device has gone idle since their last use.
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // The list only grows. Going from 3 images to 4 adds one semaphore; going back to 3 adds none
    // and leaves the fourth unused.
    while (render_done.size() < image_count) {
        VkSemaphore sem = VK_NULL_HANDLE;
        if (vkCreateSemaphore(ctx.device, &sem_info, nullptr, &sem) != VK_SUCCESS) {
            error = "vkCreateSemaphore failed for the swapchain";
            return false;
        }
        render_done.push_back(sem);
    }
    return true;
}

// The wait comes first because submitted frames may still use these objects. Framebuffers go
// before the views and render pass they were made from, and the views before the swapchain that
// owns their images. The render_done semaphores are left for the next swapchain.
void Window::destroy_swapchain() {
    if (ctx.device == VK_NULL_HANDLE) return;
    vkDeviceWaitIdle(ctx.device);
    for (VkFramebuffer f : framebuffers) vkDestroyFramebuffer(ctx.device, f, nullptr);
    for (VkImageView v : views) vkDestroyImageView(ctx.device, v, nullptr);
    framebuffers.clear();
    views.clear();
    // The images belong to the swapchain and are freed with it, so only the handles are dropped
    // here.
    images.clear();
    depth.destroy();
    if (render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(ctx.device, render_pass, nullptr);
    render_pass = VK_NULL_HANDLE;
    if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(ctx.device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    if (dxgi) dxgi->release_images();
}

// As with create_swapchain, true can also mean that the window has no area and swapchain is still
// null.
bool Window::recreate_swapchain() {
    destroy_swapchain();
    return create_swapchain();
}

// On false nothing has been recorded and the caller must not go on to end_frame; image_index and
// command_buffer are meant for use only after true. An out-of-date swapchain gives false without
// setting error. A window size of zero does not trigger a rebuild.
bool Window::begin_frame(u32& image_index, VkCommandBuffer& command_buffer) {
    if (swapchain == VK_NULL_HANDLE) return false;
    int width = 0;
    int height = 0;
    pixel_size(width, height);
    // Compared with the window size the swapchain was made for, not with
    // its extent: a surface that clamps the size (or reports its own) would
    // otherwise have the swapchain rebuilt at every frame.
    if (width > 0 && height > 0 && (width != built_width_ || height != built_height_)) {
        destroy_swapchain();
        // Both tests are needed, since create_swapchain also succeeds without making a swapchain
        // when the extent is zero.
        if (!create_swapchain() || swapchain == VK_NULL_HANDLE) return false;
    }

    // The slot's previous frame must be done with its command buffer and
    // semaphore before either is used again.
    vkWaitForFences(ctx.device, 1, &fences[frame_slot], VK_TRUE, UINT64_MAX);
    // The semaphore is chosen by slot, not by image, because the image index is unknown until this
    // call returns.
    const VkResult acquired = vkAcquireNextImageKHR(ctx.device, swapchain, UINT64_MAX, image_ready[frame_slot],
                                                    VK_NULL_HANDLE, &image_index);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) return false;
    // A suboptimal result still delivers an image and signals the semaphore, so the frame goes
    // ahead.
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        error = "vkAcquireNextImageKHR failed";
        return false;
    }

    VkCommandBuffer cb = command_buffers[frame_slot];
    // Reset only now that an image is held. Had it been reset before the early returns above, no
    // submit would signal it again and the next wait on this slot would never end.
    vkResetFences(ctx.device, 1, &fences[frame_slot]);
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    command_buffer = cb;
    return true;
}

// Holds for one frame: the next end_frame clears the request and records the copy, so this has to
// be called before that end_frame.
void Window::request_read_pixels() { read_requested_ = true; }

// Called by end_frame after the caller's pass has ended and before the command buffer is closed.
// If the buffer cannot be allocated, read_slot_ stays -1 and the frame is still presented.
void Window::record_read_back(VkCommandBuffer cb, u32 image) {
    // Widened to 64 bits before multiplying. At four bytes a pixel, 640 x 480 takes 1,228,800
    // bytes.
    const u64 bytes = static_cast<u64>(extent.width) * extent.height * 4;
    HostBuffer& target = readback_[frame_slot];
    // The slot's previous frame has finished (begin_frame waited for it), so
    // its buffer can be replaced.
    if (!target.ensure(ctx, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
        error = "could not allocate the window's read-back buffer";
        return;
    }
    // After the caller's render pass the image is in present-source layout;
    // it goes to transfer-source for the copy and back before it is queued
    // for presentation.
    VkImageMemoryBarrier to_copy{};
    to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    to_copy.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_copy.image = images[image];
    to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &to_copy);
    // The row length and image height stay zero, which Vulkan takes as tightly packed: a 640-pixel
    // row of four-byte pixels fills 2560 bytes, with no padding between rows.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(cb, images[image], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.buffer, 1, &region);
    VkImageMemoryBarrier back = to_copy;
    back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    back.dstAccessMask = 0;
    back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    back.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // Waiting for the fence does not by itself make the copied bytes visible to the processor;
    // this barrier to host reads does, and read_pixels relies on it.
    VkBufferMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = target.buffer;
    to_host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &to_host, 1, &back);
    // Format and extent are stored with the slot because a rebuild of the swapchain may change the
    // current ones before read_pixels runs.
    read_slot_ = static_cast<int>(frame_slot);
    read_format_ = format;
    read_extent_ = extent;
}

// True only when presentation reports plain success. A suboptimal or out-of-date swapchain gives
// false without setting error, unlike a failed submit or present, which sets it.
bool Window::end_frame(u32 image_index) {
    VkCommandBuffer cb = command_buffers[frame_slot];
    read_slot_ = -1;  // the read-back, if any, must be of this frame
    if (read_requested_) {
        read_requested_ = false;
        record_read_back(cb, image_index);
    }
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_ready[frame_slot];
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    submit.signalSemaphoreCount = 1;
    // Chosen by image, not by slot: the slot's fence says nothing about when presentation has
    // finished with this semaphore, but getting the same image again from an acquire does.
    submit.pSignalSemaphores = &render_done[image_index];
    if (vkEndCommandBuffer(cb) != VK_SUCCESS ||
        vkQueueSubmit(ctx.queue, 1, &submit, fences[frame_slot]) != VK_SUCCESS) {
        error = "vkQueueSubmit failed for the window";
        read_slot_ = -1;
        // begin_frame has reset this slot's fence and the failed submit will not signal it, while
        // the acquire semaphore has a signal nobody waited for. Reusing them as they are would
        // hang the next wait on this slot.
        replace_slot_sync(frame_slot);
        frame_slot = (frame_slot + 1) % kFramesInFlight;
        return false;
    }

    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &render_done[image_index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &image_index;
    const VkResult presented = vkQueuePresentKHR(ctx.queue, &present);
    if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR && presented != VK_ERROR_OUT_OF_DATE_KHR) {
        error = "vkQueuePresentKHR failed";
    }
    last_image = image_index;
    // Advances even when presentation failed, because the submit went through and its fence will
    // be signalled. With two frames in flight the slots run 0, 1, 0.
    frame_slot = (frame_slot + 1) % kFramesInFlight;
    return presented == VK_SUCCESS;
}

// Call it after the end_frame that served the request and before the next one, which sets
// read_slot_ back to -1. Without swapchain images it returns false and leaves error as it was.
bool Window::read_pixels(std::vector<u8>& rgb, u32& width, u32& height) {
    if (images.empty()) return false;
    if (read_slot_ < 0) {
        error = "the last presented frame was not read back (ask before the frame is recorded)";
        return false;
    }
    const u32 slot = static_cast<u32>(read_slot_);
    // end_frame returns while the copy may still be running; the mapped buffer is complete only
    // once this slot's fence has signalled.
    vkWaitForFences(ctx.device, 1, &fences[slot], VK_TRUE, UINT64_MAX);
    width = read_extent_.width;
    height = read_extent_.height;
    if (!rgb_from_swapchain(read_format_, readback_[slot].mapped, width, height, rgb)) {
        error = "the swapchain format " + std::to_string(static_cast<int>(read_format_)) + " cannot be read back";
        return false;
    }
    return true;
}

}  // namespace orvik::render::vk

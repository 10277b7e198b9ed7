#pragma once
// The render target a guest frame is drawn into, at the size it is drawn
// at: an RGBA8 colour image, a depth-stencil image, their render pass and
// framebuffer, a command buffer with its fence, and a host buffer the frame
// is copied into when someone wants its pixels. With readback clear the
// frame stays on the GPU and is presented from the colour image
// (Presenter::draw_view); pixels copies it out on demand, once per frame.
//
// Each frame's objects are reused only after its fence has signalled: a
// wait that runs out (one second) leaves the frame pending, and the next
// call waits for it again rather than record over a command buffer the GPU
// may still be running. Guest thread only.

#include <vulkan/vulkan.h>

#include <string>

#include "base/types.h"
#include "render/frame.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"
#include "render/vk/renderer.h"

namespace orvik::render::vk {

class Offscreen {
public:
    static constexpr u64 kTimeoutNs = 1'000'000'000;

    // Copy every rendered frame into host memory as part of its submission.
    bool readback = false;
    u64 frames = 0;  // frames submitted
    u64 copies = 0;  // copies into host memory recorded

    const Context* ctx = nullptr;
    VkExtent2D extent{0, 0};
    AttachmentImage colour;  // R8G8B8A8_UNORM
    AttachmentImage depth;   // pick_depth_format's format
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    HostBuffer host;          // width x height x 4 bytes
    bool copied = false;      // host holds the last frame
    bool pending = false;     // a submission has not been waited for
    bool needs_copy = false;  // the last submission copied into host
    std::string error;

    Offscreen() = default;
    ~Offscreen() { destroy(); }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    bool create(const Context& ctx, u32 width, u32 height);
    // Records and submits one frame of the renderer. False leaves the reason
    // in error; a frame still pending after a second is not recorded over.
    bool render(Renderer& renderer, const Frame& frame, const FrameGeometry& geometry);
    // What render records between beginning and ending its command buffer:
    // the renderer's texture work, the pass with the frame, then the copy
    // into host memory (readback) or the move to shader-read layout.
    void record(VkCommandBuffer cb, Renderer& renderer, const Frame& frame, const FrameGeometry& geometry);
    // Waits for the pending submission, at most a second.
    bool wait();
    // Copies a frame submitted without the copy into host memory.
    bool copy_to_host();
    // The last frame as width x height RGBA8 words (red in the low byte),
    // top row first; copied at most once per frame. Null when the frame
    // cannot be had now.
    const u32* pixels();
    // Waits for the GPU without a time limit and frees everything;
    // readback keeps its value. Safe to call twice.
    void destroy();

    VkImageView view() const { return colour.view; }
    u32 width() const { return extent.width; }
    u32 height() const { return extent.height; }

private:
    bool wait_pending();
    void record_copy(VkCommandBuffer cb);

    bool has_frame_ = false;  // a frame was submitted into these images
};

}  // namespace orvik::render::vk

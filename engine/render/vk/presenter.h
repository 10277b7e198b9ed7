#pragma once
// Draws an image into the window's swapchain render pass as one full-screen
// triangle, letterboxed, cropped or stretched: either an image it uploads
// itself from host pixels, or an image view it is handed (an off-screen
// colour image). A blending presenter draws an overlay over what is there.
//
// For one presented frame: Window::begin_frame, upload (outside any render
// pass), begin the window's render pass with a viewport and scissor of the
// whole extent, draw or draw_view, then the overlay presenter's draw, end
// the pass, Window::end_frame. Guest thread only.

#include <vulkan/vulkan.h>

#include <array>
#include <functional>
#include <string>

#include "base/types.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"

namespace orvik::render::vk {

// How the game image is fitted to the window; the port framework writes it.
struct PresentOptions {
    u8 fit = 0;        // 0 letterbox, 1 crop to fill, anything else stretch
    f32 aspect = 0.0f;  // the shape the image is shown at (width / height); 0 or less: its own
};

inline PresentOptions& present_options() {
    static PresentOptions options;
    return options;
}

// The shaders' push constants; offsets are fixed by the shader interface.
struct PresentConstants {
    f32 scale[2];      // the share of the target the image covers, centred
    f32 translate[2];  // always (0, 0)
    f32 texel[2];      // one source texel in texture coordinates
    f32 ratio[2];      // source pixels per target pixel; the shader averages above 1
    f32 blend;         // 1: keep the image's alpha
    f32 pad;
};
static_assert(sizeof(PresentConstants) == 40);

// The letterbox rule. The source shape is options.aspect when above 0 and
// not blending, else width / height; a blending presenter always stretches.
PresentConstants present_constants(const PresentOptions& options, bool blend, u32 image_width, u32 image_height,
                                   VkExtent2D target);

VkShaderModule make_module(VkDevice device, const u32* code, size_t bytes);

class Presenter {
public:
    // Set before create.
    bool linear = false;  // the sampler filters linearly; nearest otherwise
    bool blend = false;   // blend over the target (one, one minus source alpha), keep alpha, stretch

    Presenter() = default;
    ~Presenter() { destroy(); }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool create(const Context& ctx, VkRenderPass render_pass);
    // An image of that size for upload; recreated (after the GPU has let go
    // of the old one) when the size changes.
    bool ensure_image(u32 width, u32 height);
    void destroy_image();
    // Copies width x height RGBA8 pixels (red in the low byte) into the
    // presenter's image, recording the transfer into command_buffer. edit,
    // when set, may draw into the copy first; the source is never changed.
    bool upload(VkCommandBuffer command_buffer, const u32* pixels, u32 width, u32 height,
                const std::function<void(u32* pixels, u32 width, u32 height)>& edit);
    // The uploaded image; false until something was uploaded.
    bool draw(VkCommandBuffer command_buffer, VkExtent2D target);
    // An image view in shader-read-only layout, such as an off-screen target.
    bool draw_view(VkCommandBuffer command_buffer, VkImageView view, u32 image_width, u32 image_height,
                   VkExtent2D target);
    bool draw_set(VkCommandBuffer command_buffer, VkDescriptorSet set, u32 image_width, u32 image_height,
                  VkExtent2D target);
    void destroy();

    std::string error;
    u32 image_width = 0;
    u32 image_height = 0;
    bool uploaded = false;  // the image holds pixels and is in shader-read layout

private:
    // What a frame in flight may still be reading: the staging buffer its
    // upload copied from and the descriptor set its draw_view sampled
    // through. Kept per command buffer: the window hands a command buffer
    // out again only once its previous submission has finished, so these
    // can be rewritten whenever their command buffer comes back.
    struct PerFrame {
        VkCommandBuffer command_buffer = VK_NULL_HANDLE;
        HostBuffer staging;
        VkDescriptorSet view_set = VK_NULL_HANDLE;
        VkImageView bound_view = VK_NULL_HANDLE;
    };
    static constexpr u32 kPerFrame = 4;
    PerFrame* frame_for(VkCommandBuffer command_buffer);

    const Context* ctx_ = nullptr;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkShaderModule vert_ = VK_NULL_HANDLE;
    VkShaderModule frag_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet image_set_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
    VkImageView image_view_ = VK_NULL_HANDLE;
    std::array<PerFrame, kPerFrame> frames_;
    u32 next_frame_ = 0;  // the entry a new command buffer takes when all are held
};

}  // namespace orvik::render::vk

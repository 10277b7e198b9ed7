#pragma once
// The coverage a GPU gives: triangles drawn by lavapipe into an off-screen
// RGBA8 image, each clipped by its own scissor rectangle, white on
// transparent black, read back to memory.

#include <string>
#include <vector>

#include "base/types.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"

namespace brisandle::test {

using orvik::u32;
using orvik::u64;

struct GpuTriangle {
    float x[3];  // pixels, y down
    float y[3];
    int scissor[4];  // left, top, right, bottom (exclusive)
};

class GpuCoverage {
public:
    GpuCoverage() = default;
    ~GpuCoverage();
    GpuCoverage(const GpuCoverage&) = delete;
    GpuCoverage& operator=(const GpuCoverage&) = delete;

    // An image of width x height pixels. False with the reason in error.
    bool create(u32 width, u32 height);
    // Draws the triangles in order into the cleared image; pixels gets the
    // image (R in the low byte). False with the reason in error.
    bool draw(const std::vector<GpuTriangle>& triangles, std::vector<u32>& pixels);

    u32 subpixel_bits() const { return subpixel_bits_; }
    std::string error;

private:
    orvik::render::vk::Context ctx_;
    orvik::render::vk::AttachmentImage image_;
    orvik::render::vk::HostBuffer vertices_;
    orvik::render::vk::HostBuffer readback_;
    VkRenderPass pass_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    u32 width_ = 0;
    u32 height_ = 0;
    u32 subpixel_bits_ = 0;
};

}  // namespace brisandle::test

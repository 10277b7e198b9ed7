#pragma once
// Frames for the window tests: one swapchain frame as the windowed run
// records it (work before the pass, the window's render pass with a clear
// colour, draws inside it), presented and optionally read back.

#include <SDL.h>
#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/types.h"
#include "render/vk/window.h"

namespace orvik::render::vk::test {

struct Rgb {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

inline Rgb rgb_at(const std::vector<u8>& rgb, u32 width, u32 x, u32 y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// RGBA8 pixel words as the presenters take them: red in the low byte.
constexpr u32 rgba(u8 r, u8 g, u8 b, u8 a = 255) {
    return static_cast<u32>(r) | static_cast<u32>(g) << 8 | static_cast<u32>(b) << 16 | static_cast<u32>(a) << 24;
}

using Record = std::function<void(VkCommandBuffer)>;

// Begins a frame, runs before (outside the pass), begins the window's pass
// cleared to clear with a viewport and scissor of the whole extent, runs
// inside, ends the pass and presents. read asks for the frame's read-back.
inline bool present_frame(Window& w, Rgb clear, const Record& before, const Record& inside, bool read = false) {
    u32 image = 0;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (!w.begin_frame(image, cb)) return false;
    if (before) before(cb);
    std::array<VkClearValue, 2> clears{};
    clears[0].color = {{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f}};
    clears[1].depthStencil = {0.0f, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = w.render_pass;
    pass.framebuffer = w.framebuffers[image];
    pass.renderArea = {{0, 0}, w.extent};
    pass.clearValueCount = static_cast<u32>(clears.size());
    pass.pClearValues = clears.data();
    vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0f, 0.0f, static_cast<f32>(w.extent.width), static_cast<f32>(w.extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, w.extent};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    if (inside) inside(cb);
    vkCmdEndRenderPass(cb);
    if (read) w.request_read_pixels();
    return w.end_frame(image);
}

inline bool present_clear(Window& w, Rgb clear, bool read = false) { return present_frame(w, clear, {}, {}, read); }

// Polls the window (and lets SDL see the X server's events) until done()
// holds or the time runs out.
inline bool poll_until(Window& w, const std::function<bool()>& done, int milliseconds = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        w.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace orvik::render::vk::test

#pragma once
// The window's swapchain decisions as pure functions of what the surface
// reports, so that surfaces this machine cannot produce can be tested.

#include <vulkan/vulkan.h>

#include <cstdio>
#include <span>
#include <vector>

#include "base/types.h"

namespace orvik::render::vk {

// The first listed format with its colour space, replaced by
// B8G8R8A8_UNORM / sRGB-nonlinear when that pair is listed anywhere (the
// presenters write display values, so an sRGB format would encode twice).
// Undefined when nothing is listed.
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);

// The surface's current extent; when its width is 0xFFFFFFFF the surface
// lets the swapchain decide, and the window's size in pixels is clamped to
// the surface's limits. A side of 0 means the window has no area
// (minimised): no swapchain then.
VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int window_width, int window_height);

// One image more than the minimum, so that the program never waits for the
// presentation engine to give one back; the maximum when that is smaller
// (0 means no maximum).
u32 swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps);

// The present mode for the window's code: 0 FIFO without looking at the
// surface; 1 MAILBOX, anything else IMMEDIATE, each only when listed.
// Otherwise FIFO, which every surface has, and the fallback message goes to
// log (when not null).
VkPresentModeKHR choose_present_mode(u32 requested, std::span<const VkPresentModeKHR> listed, std::FILE* log);

inline constexpr const char* kPresentModeFallback = "present mode not available on this surface; using vsync\n";

// Turns width x height 4-byte pixels of a swapchain image in format,
// tightly packed, into RGB bytes, top row first. False for a format whose
// pixels are not 4 bytes of 8-bit or 10-bit colour.
bool rgb_from_swapchain(VkFormat format, const void* pixels, u32 width, u32 height, std::vector<u8>& rgb);

}  // namespace orvik::render::vk

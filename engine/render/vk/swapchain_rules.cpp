/*
 * Picks a swapchain's format, extent, image count and present mode from what the surface reports,
 * and repacks swapchain pixels as RGB bytes. The choosing functions keep no state and do not call
 * each other, so each answer follows from its arguments alone. For the pixels, order_of first
 * reduces the format to a channel order, and rgb_from_swapchain then moves each pixel by that
 * order.
 */
#include "render/vk/swapchain_rules.h"

#include <algorithm>
#include <cstring>

namespace orvik::render::vk {

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats) {
    // front() on an empty span is undefined, so this test must come first.
    if (formats.empty()) return {VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
    }
    return formats.front();
}

VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int window_width, int window_height) {
    if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
    // A negative side cast straight to u32 would wrap to a huge value and be clamped to the
    // maximum instead of the minimum.
    const u32 w = static_cast<u32>(std::max(window_width, 0));
    const u32 h = static_cast<u32>(std::max(window_height, 0));
    // std::clamp is undefined when the upper bound is below the lower, so the upper bound is
    // raised to the minimum first. With limits 1 to 4096, a width of 5000 gives 4096.
    return {std::clamp(w, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
            std::clamp(h, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
}

u32 swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps) {
    const u32 count = caps.minImageCount + 1;
    // With a minimum of 2, a maximum of 2 gives 2, while a maximum of 0 gives 3.
    if (caps.maxImageCount != 0 && caps.maxImageCount < count) return caps.maxImageCount;
    return count;
}

VkPresentModeKHR choose_present_mode(u32 requested, std::span<const VkPresentModeKHR> listed, std::FILE* log) {
    if (requested == 0) return VK_PRESENT_MODE_FIFO_KHR;
    const VkPresentModeKHR wanted = requested == 1 ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (std::find(listed.begin(), listed.end(), wanted) != listed.end()) return wanted;
    if (log != nullptr) std::fputs(kPresentModeFallback, log);
    return VK_PRESENT_MODE_FIFO_KHR;
}

namespace {

enum class Order { bgra, rgba, a2r10g10b10, a2b10g10r10, unknown };

// UNORM and sRGB variants share a case because only the position of the channels matters here:
// stored values are copied without any transfer curve.
Order order_of(VkFormat format) {
    switch (format) {
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
        case VK_FORMAT_B8G8R8A8_SNORM:
        case VK_FORMAT_B8G8R8A8_UINT:
            return Order::bgra;
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
        case VK_FORMAT_R8G8B8A8_SNORM:
        case VK_FORMAT_R8G8B8A8_UINT:
        // A packed 32-bit word with R in its low byte: in memory the same
        // bytes as R8G8B8A8 on a little-endian host.
        case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
            return Order::rgba;
        case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
            return Order::a2r10g10b10;
        case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
            return Order::a2b10g10r10;
        default:
            return Order::unknown;
    }
}

}  // namespace

bool rgb_from_swapchain(VkFormat format, const void* pixels, u32 width, u32 height, std::vector<u8>& rgb) {
    const Order order = order_of(format);
    // Rejected before the resize, so on false the caller's rgb is left as it was.
    if (order == Order::unknown || pixels == nullptr) return false;
    // Widened before multiplying, since the product of two u32 sides could overflow 32 bits.
    const size_t count = static_cast<size_t>(width) * height;
    rgb.resize(count * 3);
    const u8* src = static_cast<const u8*>(pixels);
    u8* dst = rgb.data();
    for (size_t i = 0; i < count; ++i, src += 4, dst += 3) {
        switch (order) {
            case Order::bgra:
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                break;
            case Order::rgba:
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                break;
            case Order::a2r10g10b10:
            case Order::a2b10g10r10: {
                u32 word;
                // Copied rather than read through a cast pointer, as src need not be aligned for
                // u32.
                std::memcpy(&word, src, 4);
                // The top 8 of each 10-bit channel.
                const u8 low = static_cast<u8>((word >> 2) & 0xFF);
                const u8 mid = static_cast<u8>((word >> 12) & 0xFF);
                // The shift leaves the two alpha bits above the channel, and the mask removes
                // them. A channel of 512 comes out as 128.
                const u8 high = static_cast<u8>((word >> 22) & 0xFF);
                // Packed names run from the top bit down, so red is the high channel in
                // A2R10G10B10 and the low one in A2B10G10R10.
                dst[0] = order == Order::a2r10g10b10 ? high : low;
                dst[1] = mid;
                dst[2] = order == Order::a2r10g10b10 ? low : high;
                break;
            }
            case Order::unknown:
                break;
        }
    }
    return true;
}

}  // namespace orvik::render::vk

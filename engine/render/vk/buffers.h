#pragma once
// The small building blocks every Vulkan-owning class shares: choosing a
// memory type, a host-visible buffer that stays mapped and only grows, a
// device-local 2D image with one view, and the depth format of every depth
// buffer. They run on whichever thread owns the object that holds them.

#include <vulkan/vulkan.h>

#include <functional>

#include "base/types.h"
#include "render/vk/context.h"

namespace orvik::render::vk {

inline constexpr u32 kNoMemoryType = 0xFFFFFFFF;

// The first memory type allowed by type_bits whose flags hold every required
// flag; kNoMemoryType when none.
u32 find_memory_type(VkPhysicalDevice physical_device, u32 type_bits, u32 required);

// Host-visible, host-coherent, mapped for its whole life: vertex rings,
// staging and read-back buffers.
class HostBuffer {
public:
    VkDevice device = VK_NULL_HANDLE;  // none while empty
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    u64 capacity = 0;  // bytes

    HostBuffer() = default;
    ~HostBuffer() { destroy(); }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    // At least size bytes with the usage. A buffer that is large enough is
    // kept with its contents and mapping; a larger one replaces it and does
    // not keep the contents. Size 0 changes nothing. False leaves it empty.
    bool ensure(const Context& ctx, u64 size, u32 usage);
    // Copies into the mapped memory; nothing when length is 0 or nothing is
    // mapped. The caller keeps offset + length within capacity.
    void write(const void* source, u64 length, u64 offset);
    void destroy();
};

// A device-local 2D image with one view: depth buffers, off-screen colour.
class AttachmentImage {
public:
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;

    AttachmentImage() = default;
    ~AttachmentImage() { destroy(); }
    AttachmentImage(const AttachmentImage&) = delete;
    AttachmentImage& operator=(const AttachmentImage&) = delete;

    // Replaces any previous image. False leaves it empty.
    bool create(const Context& ctx, VkFormat format, VkExtent2D extent, u32 usage, u32 aspect);
    void destroy();
};

// The first of D32_SFLOAT_S8_UINT, D24_UNORM_S8_UINT, D32_SFLOAT, D16_UNORM
// whose optimal tiling can be a depth-stencil attachment; undefined when
// none. The stencil formats come first: the renderer draws modifier volumes
// only with a stencil part.
VkFormat pick_depth_format(VkPhysicalDevice physical_device);
// The same rule over a table of optimal-tiling features by format.
VkFormat pick_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features);

// Whether a depth format has a stencil part.
bool has_stencil(VkFormat format);

// The one set layout every textured draw uses: a combined image sampler at
// binding 0, read by the fragment stage. VK_NULL_HANDLE when it fails.
VkDescriptorSetLayout create_sampler_set_layout(VkDevice device);
// Points binding 0 of such a set at a view read in shader-read layout.
void write_sampler_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView view);

}  // namespace orvik::render::vk

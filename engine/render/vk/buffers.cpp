/*
 * Builds and frees the buffers, images and descriptor sets used by the Vulkan classes.
 * HostBuffer::ensure and AttachmentImage::create follow one sequence: release the old object,
 * create the handle, ask for its memory requirements, let find_memory_type choose a type, allocate
 * and bind. Both store the device first, because destroy() frees nothing while it is null, and
 * their failures go through destroy() so that a half-built object ends up empty. The depth format
 * and sampler set helpers keep no state.
 */
#include "render/vk/buffers.h"

#include <array>
#include <cstring>

namespace orvik::render::vk {

u32 find_memory_type(VkPhysicalDevice physical_device, u32 type_bits, u32 required) {
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical_device, &props);
    for (u32 i = 0; i < props.memoryTypeCount; ++i) {
        // Bit i of type_bits stands for memory type i, so 0b0110 skips type 0 and tries 1 before
        // 2. Comparing the masked flags with required demands every bit but accepts a type that
        // has more.
        if ((type_bits & (1u << i)) != 0 && (props.memoryTypes[i].propertyFlags & required) == required) return i;
    }
    return kNoMemoryType;
}

bool HostBuffer::ensure(const Context& ctx, u64 size, u32 usage) {
    if (size == 0) return true;
    // The usage is not compared, so one HostBuffer has to be asked for with the same usage flags
    // each time.
    if (buffer != VK_NULL_HANDLE && capacity >= size) return true;
    // The old buffer goes before the new one exists and nothing here waits, so the GPU must have
    // finished with it by now.
    destroy();
    device = ctx.device;

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) {
        // A failed Vulkan call may leave its output undefined; null keeps destroy() from freeing
        // garbage.
        buffer = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, buffer, &req);
    // Coherent memory is what lets write() be a plain memcpy without a flush.
    const u32 type = find_memory_type(ctx.physical_device, req.memoryTypeBits,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    // The type is tested first so that the invalid index never reaches vkAllocateMemory.
    if (type == kNoMemoryType || vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    if (vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        mapped = nullptr;
        destroy();
        return false;
    }
    // The size asked for, not req.size, which may be larger. After a request for 160 bytes, one
    // for 120 returns at once and one for 161 reallocates.
    capacity = size;
    return true;
}

void HostBuffer::write(const void* source, u64 length, u64 offset) {
    if (length == 0 || mapped == nullptr) return;
    std::memcpy(static_cast<u8*>(mapped) + offset, source, length);
}

// The mapping goes before its memory, and the buffer before the memory it is bound to. Clearing
// the fields makes a second call harmless and lets ensure() start afresh.
void HostBuffer::destroy() {
    if (device != VK_NULL_HANDLE) {
        if (mapped != nullptr) vkUnmapMemory(device, memory);
        if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer, nullptr);
        if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
    }
    device = VK_NULL_HANDLE;
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
    capacity = 0;
}

bool AttachmentImage::create(const Context& ctx, VkFormat format, VkExtent2D extent, u32 usage, u32 aspect) {
    destroy();
    device = ctx.device;

    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image, &req);
    const u32 type = find_memory_type(ctx.physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    if (type == kNoMemoryType || vkAllocateMemory(device, &alloc, nullptr, &memory) != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    // A failed bind leaves both handles valid, so nothing is nulled before destroy() frees them.
    if (vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS) {
        destroy();
        return false;
    }
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    // Mip level 0 and layer 0, one of each, which is the whole image as created above.
    view_info.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vkCreateImageView(device, &view_info, nullptr, &view) != VK_SUCCESS) {
        view = VK_NULL_HANDLE;
        destroy();
        return false;
    }
    return true;
}

// Reverse order of creation: the view refers to the image, and the image is bound to the memory.
void AttachmentImage::destroy() {
    if (device != VK_NULL_HANDLE) {
        if (view != VK_NULL_HANDLE) vkDestroyImageView(device, view, nullptr);
        if (image != VK_NULL_HANDLE) vkDestroyImage(device, image, nullptr);
        if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
    }
    device = VK_NULL_HANDLE;
    image = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    view = VK_NULL_HANDLE;
}

VkFormat pick_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features) {
    constexpr std::array<VkFormat, 4> kCandidates = {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT,
                                                     VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM};
    // A device that supports only D24_UNORM_S8_UINT and D32_SFLOAT gets the first, because it
    // stands earlier in the list.
    for (VkFormat f : kCandidates) {
        if ((optimal_features(f) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) return f;
    }
    return VK_FORMAT_UNDEFINED;
}

VkFormat pick_depth_format(VkPhysicalDevice physical_device) {
    return pick_depth_format([physical_device](VkFormat f) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(physical_device, f, &props);
        return props.optimalTilingFeatures;
    });
}

bool has_stencil(VkFormat format) {
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

VkDescriptorSetLayout create_sampler_set_layout(VkDevice device) {
    VkDescriptorSetLayoutBinding binding{};
    // Binding number and descriptor type must match those in write_sampler_set.
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) != VK_SUCCESS) return VK_NULL_HANDLE;
    return layout;
}

void write_sampler_set(VkDevice device, VkDescriptorSet set, VkSampler sampler, VkImageView view) {
    // This only records the layout; the image must really be in it when a draw samples the set.
    // The local structs may die on return because vkUpdateDescriptorSets reads them during the
    // call.
    VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace orvik::render::vk

// The texture cache's GPU side: staging, images with their mip levels, the
// sampler table, descriptor sets and the fallback texture.

#include <array>
#include <cstring>

#include "render/vk/texture_cache.h"

namespace orvik::render::vk {

namespace {

// 1024 x 1024 has eleven levels down to 1 x 1; a caller may not ask for more.
constexpr size_t kMaxLevels = 11;

}  // namespace

// Fills an empty entry with an image, its memory and a view, and records the copy into
// command_buffer, which must be recording outside a render pass. The GPU reads the staging bytes
// only when that buffer runs, so they must stay untouched until then. Unusable arguments, an entry
// that already holds objects and bad level lists return false without setting error; the later
// failures set it. The sampler and descriptor set are left to give_set.
bool TextureCache::upload(VkCommandBuffer command_buffer, Entry& entry, const u32* texels, u32 width, u32 height,
                          std::span<const std::vector<u32>> extra_levels) {
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE || texels == nullptr || width == 0 || height == 0) {
        return false;
    }
    // Each count makes one upload fail before anything is allocated: at 2, this call and the next
    // to get this far both return false.
    if (failing_uploads != 0) {
        --failing_uploads;
        error = "the upload failed";
        return false;
    }
    // An image the GPU may be reading is never replaced here.
    if (entry.image != VK_NULL_HANDLE || entry.memory != VK_NULL_HANDLE || entry.view != VK_NULL_HANDLE) return false;
    const u32 levels = 1 + static_cast<u32>(extra_levels.size());
    if (levels > kMaxLevels) return false;
    // Offsets are relative to the start of this texture's staging area. A 2 x 1 texture with one
    // extra level puts 8 bytes at 0 and 4 bytes at 16, for a total of 20.
    std::array<u64, kMaxLevels> offsets{};
    u64 total = 0;
    for (u32 i = 0; i < levels; ++i) {
        total = align16(total);
        offsets[i] = total;
        const u64 bytes = level_bytes(width, height, i);
        // Level i comes from extra_levels[i - 1]. A vector that is too short would make the write
        // below read past its end; a longer one is accepted. Level 0 is a bare pointer, so the
        // caller must guarantee width x height texels.
        if (i > 0 && extra_levels[i - 1].size() * 4 < bytes) return false;
        total += bytes;
    }
    const VkDevice device = ctx_->device;

    // The frame's staging slot when it has room, else the entry's own buffer.
    HostBuffer* staging = nullptr;
    u64 base = 0;
    // The slot is shared by successive uploads, and staging_used_ marks its first free byte.
    // Aligning the start keeps base + offsets[i] on a 16-byte boundary for every level.
    const u64 start = align16(staging_used_);
    HostBuffer& slot = staging_[staging_slot_];
    // The slot is asked for its full size whatever this texture needs, so the request stays the
    // same as the slot fills.
    if (start + total <= kStagingBytes && slot.ensure(*ctx_, kStagingBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT) &&
        slot.mapped != nullptr) {
        staging = &slot;
        base = start;
        // Advanced only when the slot is used; the entry's own buffer is filled from base 0 and
        // takes no room from the slot.
        staging_used_ = start + total;
    } else if (entry.staging.ensure(*ctx_, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT) && entry.staging.mapped != nullptr) {
        staging = &entry.staging;
    } else {
        error = "could not allocate a staging buffer for a texture";
        return false;
    }
    for (u32 i = 0; i < levels; ++i) {
        const u32* source = i == 0 ? texels : extra_levels[i - 1].data();
        staging->write(source, level_bytes(width, height, i), base + offsets[i]);
    }

    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = levels;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Whatever is made before a failure stays in the entry and goes with it.
    if (vkCreateImage(device, &info, nullptr, &entry.image) != VK_SUCCESS) {
        entry.image = VK_NULL_HANDLE;
        error = "vkCreateImage failed for a texture";
        return false;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, entry.image, &req);
    const u32 type = find_memory_type(ctx_->physical_device, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    // The type is tested first because kNoMemoryType is not an index that vkAllocateMemory may be
    // given. After a failure the entry still holds its image, so upload refuses it until
    // free_entry has cleared it.
    if (type == kNoMemoryType || vkAllocateMemory(device, &alloc, nullptr, &entry.memory) != VK_SUCCESS) {
        entry.memory = VK_NULL_HANDLE;
        error = "could not allocate a texture's memory";
        return false;
    }
    if (vkBindImageMemory(device, entry.image, entry.memory, 0) != VK_SUCCESS) {
        error = "vkBindImageMemory failed for a texture";
        return false;
    }

    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // A new image has no earlier access to wait for, and the undefined old layout lets its
    // contents be discarded.
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = entry.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    // Zeroed row length and image height mean tightly packed texels, which is how level_bytes
    // counts them. Both use level_side, so level 2 of an 8 x 2 texture is 2 x 1 rather than 2 x 0.
    std::array<VkBufferImageCopy, kMaxLevels> copies{};
    for (u32 i = 0; i < levels; ++i) {
        VkBufferImageCopy& c = copies[i];
        c.bufferOffset = base + offsets[i];
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
        c.imageExtent = {level_side(width, i), level_side(height, i), 1};
    }
    vkCmdCopyBufferToImage(command_buffer, staging->buffer, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, levels,
                           copies.data());
    // The second barrier makes the copied texels visible to fragment shaders only. Sampling from
    // another shader stage would need that stage added here.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);

    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = entry.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    // The command buffer already refers to the image by now, so after a failure the entry must not
    // be freed until that buffer has finished.
    if (vkCreateImageView(device, &view, nullptr, &entry.view) != VK_SUCCESS) {
        entry.view = VK_NULL_HANDLE;
        error = "vkCreateImageView failed for a texture";
        return false;
    }
    // Set only after everything has succeeded, so a half-made entry does not report a size.
    entry.width = width;
    entry.height = height;
    entry.levels = levels;
    return true;
}

// Expects an entry whose view exists. A sampler already in the entry is kept, so tsp and repeat
// count only while it has none. Both failures schedule a retry and return a null set; success
// clears the retry state.
VkDescriptorSet TextureCache::give_set(Entry& entry, u32 tsp, bool repeat) {
    if (entry.sampler == VK_NULL_HANDLE) entry.sampler = sampler_for(tsp, repeat);
    if (entry.sampler == VK_NULL_HANDLE) {
        error = "vkCreateSampler failed";
        schedule_retry(entry);
        return VK_NULL_HANDLE;
    }
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = pool_;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout_;
    // Whatever the result says (out of pool memory, fragmented, out of host
    // memory), the pool had no set to give: a later frame asks again, once
    // retired textures have handed theirs back. The pool's size is counted
    // here too, since not every driver refuses a set beyond it.
    if (sets_ >= pool_sets || vkAllocateDescriptorSets(ctx_->device, &alloc, &entry.set) != VK_SUCCESS) {
        entry.set = VK_NULL_HANDLE;
        error = "the descriptor pool is exhausted";
        schedule_retry(entry);
        return VK_NULL_HANDLE;
    }
    write_sampler_set(ctx_->device, entry.set, entry.sampler, entry.view);
    // Must match the decrement in free_entry, or the check against pool_sets drifts from what the
    // pool really holds.
    ++sets_;
    entry.retry_frame = 0;
    entry.tries = 0;
    return entry.set;
}

// Entries whose keys agree share one sampler, owned by samplers_. TSP bit 13 alone with repeat
// gives key 0x41: linear within a level, repeating on both axes. A failed creation is not stored,
// so the next call tries again.
VkSampler TextureCache::sampler_for(u32 tsp, bool repeat) {
    const u32 key = sampler_key(tsp, repeat);
    const auto it = samplers_.find(key);
    if (it != samplers_.end()) return it->second;
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    const VkSamplerCreateInfo info = sampler_create_info(key);
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(ctx_->device, &info, nullptr, &sampler) != VK_SUCCESS) return VK_NULL_HANDLE;
    samplers_.emplace(key, sampler);
    return sampler;
}

// Builds a 1 x 1 white texture on first need and picks up wherever an earlier attempt stopped.
// Once the set exists, it is returned without recording anything.
VkDescriptorSet TextureCache::fallback(VkCommandBuffer command_buffer) {
    if (fallback_.set != VK_NULL_HANDLE) return fallback_.set;
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    // The view is the last object upload makes, so its presence means the image is complete and
    // only the set is missing. Zero TSP bits without repeat select nearest filtering, clamped.
    if (fallback_.view != VK_NULL_HANDLE) return give_set(fallback_, 0, false);
    if (fallback_.image != VK_NULL_HANDLE || fallback_.memory != VK_NULL_HANDLE) {
        // An earlier attempt stopped half-way, perhaps after recording its
        // copy: let the GPU finish with it first. It happens once at most
        // per failure.
        vkDeviceWaitIdle(ctx_->device);
        free_entry(fallback_);
    }
    const u32 white = 0xFFFFFFFF;
    if (!upload(command_buffer, fallback_, &white, 1, 1, {})) return VK_NULL_HANDLE;
    return give_set(fallback_, 0, false);
}

// The GPU must have finished with the entry before this is called, since nothing here waits.
// Without a device the handles are only forgotten. The retry fields are left as they are.
void TextureCache::free_entry(Entry& entry) {
    const VkDevice device = ctx_ != nullptr ? ctx_->device : VK_NULL_HANDLE;
    if (device != VK_NULL_HANDLE) {
        if (entry.set != VK_NULL_HANDLE) {
            vkFreeDescriptorSets(device, pool_, 1, &entry.set);
            --sets_;
        }
        // The view goes before the image it was made from, and the image before the memory bound
        // to it.
        if (entry.view != VK_NULL_HANDLE) vkDestroyImageView(device, entry.view, nullptr);
        if (entry.image != VK_NULL_HANDLE) vkDestroyImage(device, entry.image, nullptr);
        if (entry.memory != VK_NULL_HANDLE) vkFreeMemory(device, entry.memory, nullptr);
    }
    // Null handles make a second call harmless and let upload accept the entry again.
    entry.set = VK_NULL_HANDLE;
    entry.view = VK_NULL_HANDLE;
    entry.image = VK_NULL_HANDLE;
    entry.memory = VK_NULL_HANDLE;
    // Only forgotten, not destroyed: other entries may use the same sampler from samplers_.
    entry.sampler = VK_NULL_HANDLE;
    entry.width = 0;
    entry.height = 0;
    entry.levels = 0;
    entry.staging.destroy();
}

}  // namespace orvik::render::vk

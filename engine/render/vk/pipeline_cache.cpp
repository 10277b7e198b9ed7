// "pipeline_cache.bin": the keys of the pipelines a run made, with the
// driver's own pipeline-cache data, so the next run builds them all before
// its first frame instead of stalling on each new one mid-game.

#include <vector>

#include "base/file_read.h"
#include "maple/card_file.h"
#include "render/vk/renderer.h"

namespace orvik::render::vk {

namespace {

// Far beyond any driver's cache of a few hundred pipelines; a larger file is
// not one of ours.
constexpr u64 kMaxCacheFile = 256u << 20;

}  // namespace

void Renderer::use_pipeline_cache(const std::string& path) {
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE || path.empty()) return;
    cache_path_ = path;
    // Missing, unreadable, foreign, old or cut-short files give nothing (or
    // the keys alone).
    PipelineCacheFile file;
    const FileRead read = read_file_capped(path, kMaxCacheFile);
    if (read.result == FileRead::Result::Ok) parse_pipeline_cache(read.bytes, file);

    VkDevice device = ctx_->device;
    if (cache_ != VK_NULL_HANDLE) {
        vkDestroyPipelineCache(device, cache_, nullptr);
        cache_ = VK_NULL_HANDLE;
    }
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = file.data.size();
    info.pInitialData = file.data.empty() ? nullptr : file.data.data();
    if (vkCreatePipelineCache(device, &info, nullptr, &cache_) != VK_SUCCESS) {
        // Data the driver refuses: start its cache afresh.
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(device, &info, nullptr, &cache_) != VK_SUCCESS) cache_ = VK_NULL_HANDLE;
    }
    for (u32 key : file.keys) {
        if (pipeline_for(key & kKeyMask) != VK_NULL_HANDLE) ++prepared;
    }
}

void Renderer::save_pipeline_cache() {
    if (cache_path_.empty() || cache_ == VK_NULL_HANDLE || ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE) return;
    VkDevice device = ctx_->device;
    std::vector<u8> data;
    size_t size = 0;
    if (vkGetPipelineCacheData(device, cache_, &size, nullptr) == VK_SUCCESS && size != 0) {
        data.resize(size);
        if (vkGetPipelineCacheData(device, cache_, &size, data.data()) != VK_SUCCESS) size = 0;
        data.resize(size);
    }
    std::vector<u32> keys;
    keys.reserve(pipelines_.size());
    for (const auto& [key, pipeline] : pipelines_) keys.push_back(key & kKeyMask);
    // A temporary file beside the old one, renamed over it: the old file
    // stays whole until the new one is complete.
    std::string why;
    if (!maple::replace_file(cache_path_, pipeline_cache_bytes(keys, data), why)) error = "pipeline cache: " + why;
}

}  // namespace orvik::render::vk

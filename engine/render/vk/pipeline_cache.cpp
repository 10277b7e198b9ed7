// "pipeline_cache.bin": the keys of the pipelines a run made, with the
// driver's own pipeline-cache data, so the next run builds them all before
// its first frame instead of stalling on each new one mid-game.

#include <chrono>
#include <cstdio>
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

std::string pipeline_cache_path(const std::string& bindings_path) {
    const size_t separator = bindings_path.find_last_of("/\\");
    if (separator == std::string::npos) return {};
    return bindings_path.substr(0, separator + 1) + "pipeline_cache.bin";
}

std::string Renderer::prepared_message() const {
    if (prepared == 0) return {};
    char line[96];
    std::snprintf(line, sizeof line, "pipelines: %u prepared in %.1f ms\n", prepared, prepare_ms);
    return line;
}

void Renderer::use_pipeline_cache(const std::string& path) {
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE || path.empty()) return;
    const auto start = std::chrono::steady_clock::now();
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
    prepare_ms = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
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

// The texture cache's two per-render costs, on lavapipe in the tests' GPU
// environment, each beside a reference measured in the same run:
// - a hit: get() for textures it holds, 1500 of them, in a scattered order
//   (565 and pal8 words), beside a bare unordered_map probe of the same keys;
// - invalidation: 200 runs of dirty video memory handed over one by one
//   against 1500 textures, beside the plain walk over every entry of a map
//   of the same 1500 descriptions for each run. Runs that miss every texture
//   (the guest writing its framebuffers or other data), also as a dirty-page
//   map, and runs that each drop one texture (made again, untimed, between
//   iterations).

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>

#include "render/texture.h"
#include "render/vk/texture_cache.h"
#include "tests/support/gpu_env.h"

namespace {

using namespace orvik;
using render::vk::TextureCache;

constexpr u32 kEntries = 1500;
constexpr u32 kRuns = 200;
constexpr u32 kPage = 4096;
constexpr u32 kTsp8x8 = 0;

// One 8 x 8 565 texture at the start of each page.
constexpr u32 tcw_565(u32 i) { return 1u << 27 | (i * kPage) >> 3; }
// The same as pal8 from palette entries 256 on.
constexpr u32 tcw_pal8(u32 i) { return 6u << 27 | 1u << 25 | (i * kPage) >> 3; }

bool environment_ready() {
    static test::GpuEnvironment env;
    static const bool started = [] {
        std::string error;
        if (!env.start(error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return false;
        }
        return true;
    }();
    return started;
}

// A device, one command buffer submitted and waited for at a time, and a
// cache holding 1500 textures over 8 MiB of video memory.
class Rig {
public:
    render::vk::Context ctx;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<u8> vram = std::vector<u8>(8u << 20, 0x5A);
    std::vector<u32> palette_ram = std::vector<u32>(1024, 0x1234);
    TextureCache cache;
    std::string error;

    bool start(u32 (*tcw)(u32)) {
        if (!environment_ready()) {
            error = "no GPU environment";
            return false;
        }
        if (!ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, false)) {
            error = ctx.error;
            return false;
        }
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = 1;
        info.pBindings = &binding;
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = ctx.queue_family;
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (vkCreateDescriptorSetLayout(ctx.device, &info, nullptr, &layout) != VK_SUCCESS ||
            vkCreateCommandPool(ctx.device, &pool_info, nullptr, &pool) != VK_SUCCESS ||
            vkCreateFence(ctx.device, &fence_info, nullptr, &fence) != VK_SUCCESS) {
            error = "could not make the bench's objects";
            return false;
        }
        alloc.commandPool = pool;
        if (vkAllocateCommandBuffers(ctx.device, &alloc, &cb) != VK_SUCCESS || !cache.create(ctx, layout)) {
            error = "could not make the command buffer or the cache";
            return false;
        }
        cache.set_memory(vram.data(), vram.size(), palette_ram.data(), 1);
        std::vector<u32> all(kEntries);
        for (u32 i = 0; i < kEntries; ++i) all[i] = i;
        make(tcw, all);
        if (cache.size() != kEntries || cache.failed != 0) {
            error = "the textures were not made";
            return false;
        }
        return true;
    }

    // Makes the textures in one frame.
    void make(u32 (*tcw)(u32), const std::vector<u32>& which) {
        cache.begin_frame();
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        for (u32 i : which) cache.get(cb, tcw(i), kTsp8x8, false);
        vkEndCommandBuffer(cb);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        vkQueueSubmit(ctx.queue, 1, &submit, fence);
        vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, ~u64{0});
        vkResetFences(ctx.device, 1, &fence);
    }

    ~Rig() {
        cache.destroy();
        if (ctx.device == VK_NULL_HANDLE) return;
        vkDeviceWaitIdle(ctx.device);
        if (fence != VK_NULL_HANDLE) vkDestroyFence(ctx.device, fence, nullptr);
        if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(ctx.device, pool, nullptr);
        if (layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(ctx.device, layout, nullptr);
    }
};

// A scattered order over the 1500 textures, the same in every run.
std::vector<u32> scattered() {
    std::vector<u32> order(kEntries);
    for (u32 i = 0; i < kEntries; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(28));
    return order;
}

void hits(benchmark::State& state, u32 (*tcw)(u32)) {
    Rig rig;
    if (!rig.start(tcw)) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const std::vector<u32> order = scattered();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.cache.get(rig.cb, tcw(order[i]), kTsp8x8, false));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
    if (rig.cache.made != kEntries) state.SkipWithError("a get missed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_CacheHit565(benchmark::State& state) { hits(state, tcw_565); }
void BM_CacheHitPal8(benchmark::State& state) { hits(state, tcw_pal8); }

// The reference: one probe of a map of 1500 64-bit keys, no key to build.
void BM_MapProbeReference(benchmark::State& state) {
    std::unordered_map<u64, u64> map;
    for (u32 i = 0; i < kEntries; ++i) map[u64{tcw_565(i)} << 32] = i;
    const std::vector<u32> order = scattered();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(u64{tcw_565(order[i])} << 32));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// 200 page runs in the upper part of video memory, over no texture.
std::vector<std::pair<u32, u32>> missing_runs() {
    std::vector<std::pair<u32, u32>> runs;
    for (u32 k = 0; k < kRuns; ++k) {
        const u32 page = kEntries + 2 * k;
        runs.emplace_back(page * kPage, (page + 1) * kPage);
    }
    return runs;
}

// 200 single pages, each over one texture, spread through the 1500.
std::vector<std::pair<u32, u32>> hitting_runs() {
    std::vector<std::pair<u32, u32>> runs;
    for (u32 k = 0; k < kRuns; ++k) {
        const u32 page = k * 7;
        runs.emplace_back(page * kPage, (page + 1) * kPage);
    }
    return runs;
}

void BM_Invalidate200RunsMissing(benchmark::State& state) {
    Rig rig;
    if (!rig.start(tcw_565)) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const auto runs = missing_runs();
    for (auto _ : state) {
        u32 dropped = 0;
        for (const auto& [lo, hi] : runs) dropped += rig.cache.invalidate_range(lo, hi, false);
        benchmark::DoNotOptimize(dropped);
    }
    if (rig.cache.dropped != 0) state.SkipWithError("a run dropped a texture");
}

// The same runs as the memory map's dirty-page map hands them over.
void BM_InvalidatePages200RunsMissing(benchmark::State& state) {
    Rig rig;
    if (!rig.start(tcw_565)) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::array<u64, 32> dirty{};
    for (const auto& [lo, hi] : missing_runs()) dirty[lo / kPage / 64] |= u64{1} << (lo / kPage % 64);
    for (auto _ : state) benchmark::DoNotOptimize(rig.cache.invalidate_pages(dirty));
    if (rig.cache.dropped != 0) state.SkipWithError("a run dropped a texture");
}

void BM_Invalidate200RunsDropping200(benchmark::State& state) {
    Rig rig;
    if (!rig.start(tcw_565)) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    const auto runs = hitting_runs();
    std::vector<u32> hit;
    for (const auto& [lo, hi] : runs) hit.push_back(lo / kPage);
    u32 expected = 0;
    for (auto _ : state) {
        u32 dropped = 0;
        for (const auto& [lo, hi] : runs) dropped += rig.cache.invalidate_range(lo, hi, false);
        benchmark::DoNotOptimize(dropped);
        state.PauseTiming();
        expected += kRuns;
        // Made again (and the retired ones freed) for the next iteration.
        rig.make(tcw_565, hit);
        for (int f = 0; f < 5; ++f) rig.cache.begin_frame();
        state.ResumeTiming();
    }
    if (rig.cache.dropped != expected) state.SkipWithError("the runs did not each drop one texture");
}

// The reference: for each run, the plain walk over every entry of the
// texture map with the overlap test.
void invalidate_by_walking(benchmark::State& state, const std::vector<std::pair<u32, u32>>& runs) {
    std::unordered_map<u64, render::TextureInfo> map;
    for (u32 i = 0; i < kEntries; ++i) {
        render::TextureInfo info;
        render::describe_texture(tcw_565(i), kTsp8x8, 0, info);
        map[u64{tcw_565(i)} << 32] = info;
    }
    for (auto _ : state) {
        u32 dropped = 0;
        for (const auto& [lo, hi] : runs) {
            for (const auto& [key, info] : map) {
                const u32 size = info.size_bytes();
                dropped += size > 0 && info.address < hi && lo < info.address + size ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(dropped);
    }
}

void BM_InvalidateWalkReferenceMissing(benchmark::State& state) { invalidate_by_walking(state, missing_runs()); }
void BM_InvalidateWalkReferenceDropping(benchmark::State& state) { invalidate_by_walking(state, hitting_runs()); }

BENCHMARK(BM_CacheHit565);
BENCHMARK(BM_CacheHitPal8);
BENCHMARK(BM_MapProbeReference);
BENCHMARK(BM_Invalidate200RunsMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvalidatePages200RunsMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invalidate200RunsDropping200)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_InvalidateWalkReferenceMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvalidateWalkReferenceDropping)->Unit(benchmark::kMicrosecond);

}  // namespace

// The texture cache on lavapipe with validation (synchronization included)
// failing on the first message: uploads read back from the GPU equal the
// decoder's output, for the demo scene's captured textures and for built
// ones of every kind; the samplers sampled by a compute shader; keys, the
// palette, invalidation, retirement and eviction; failures, the retry of a
// full pool or a failed upload; the switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mem/dc_memory.h"
#include "pvr/regs.h"
#include "render/display_list.h"
#include "render/frame.h"
#include "render/png/png.h"
#include "render/texture.h"
#include "render/texture_hash.h"
#include "render/vk/texture_cache.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace fs = std::filesystem;

constexpr u32 kSampleShader[] = {
#include "sample.comp.inc"
};

constexpr size_t kVramSize = 8u << 20;
constexpr u32 kTcwLinear = 1u << 26;

constexpr u32 tcw_of(u32 format, u32 address, u32 flags = 0) { return format << 27 | flags | address >> 3; }
constexpr u32 size_code(u32 side) {
    u32 code = 0;
    while ((8u << code) < side) ++code;
    return code;
}
constexpr u32 tsp_of(u32 width, u32 height, u32 flags = 0) { return flags | size_code(width) << 3 | size_code(height); }

std::vector<u8> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Probe {
    f32 u, v, lod, unused;
};
using Texel = std::array<f32, 4>;

// A device, a command buffer recorded and submitted one frame at a time,
// video memory and palette RAM, and the cache under test.
class Rig {
public:
    Context ctx;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<u8> vram = std::vector<u8>(kVramSize);
    std::array<u32, kPaletteSize> palette_ram{};
    TextureCache cache;

    Rig() = default;
    ~Rig() { stop(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool start(std::string& error) {
        // The device always enables the swapchain, which needs the surface.
        if (!ctx.create({VK_KHR_SURFACE_EXTENSION_NAME}, true)) {
            error = ctx.error;
            return false;
        }
        // The cache's one binding, visible to the sampling shader as well.
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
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
        if (vkCreateDescriptorSetLayout(ctx.device, &info, nullptr, &layout) != VK_SUCCESS ||
            vkCreateCommandPool(ctx.device, &pool_info, nullptr, &pool) != VK_SUCCESS ||
            vkCreateFence(ctx.device, &fence_info, nullptr, &fence) != VK_SUCCESS) {
            error = "could not make the rig's objects";
            return false;
        }
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(ctx.device, &alloc, &cb) != VK_SUCCESS) {
            error = "could not allocate the command buffer";
            return false;
        }
        // Video memory and palette RAM full of a fixed pseudo-random
        // pattern: any texture anywhere decodes to something definite.
        u32 x = 0x12345678;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (size_t i = 0; i < vram.size(); i += 4) {
            const u32 w = next();
            std::memcpy(&vram[i], &w, 4);
        }
        for (u32& w : palette_ram) w = next();
        return true;
    }

    // The cache over the rig's memory, palette RAM in ARGB4444.
    bool open() {
        if (!cache.create(ctx, layout)) return false;
        cache.set_memory(vram.data(), vram.size(), palette_ram.data(), 2);
        return true;
    }

    void stop() {
        cache.destroy();
        if (ctx.device == VK_NULL_HANDLE) return;
        vkDeviceWaitIdle(ctx.device);
        if (sample_pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(ctx.device, sample_pipeline_, nullptr);
        if (sample_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(ctx.device, sample_layout_, nullptr);
        if (sample_module_ != VK_NULL_HANDLE) vkDestroyShaderModule(ctx.device, sample_module_, nullptr);
        if (io_pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(ctx.device, io_pool_, nullptr);
        if (io_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(ctx.device, io_layout_, nullptr);
        io_.destroy();
        if (fence != VK_NULL_HANDLE) vkDestroyFence(ctx.device, fence, nullptr);
        if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(ctx.device, pool, nullptr);
        if (layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(ctx.device, layout, nullptr);
        sample_pipeline_ = VK_NULL_HANDLE;
        sample_layout_ = VK_NULL_HANDLE;
        sample_module_ = VK_NULL_HANDLE;
        io_pool_ = VK_NULL_HANDLE;
        io_layout_ = VK_NULL_HANDLE;
        fence = VK_NULL_HANDLE;
        pool = VK_NULL_HANDLE;
        layout = VK_NULL_HANDLE;
        ctx.destroy();
    }

    // Records into the command buffer, submits and waits.
    void record(const std::function<void(VkCommandBuffer)>& body) {
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        body(cb);
        vkEndCommandBuffer(cb);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        ASSERT_EQ(vkQueueSubmit(ctx.queue, 1, &submit, fence), VK_SUCCESS);
        ASSERT_EQ(vkWaitForFences(ctx.device, 1, &fence, VK_TRUE, 10'000'000'000ull), VK_SUCCESS);
        vkResetFences(ctx.device, 1, &fence);
    }

    // One render's worth: begin_frame, then the body's gets, submitted.
    void frame(const std::function<void(VkCommandBuffer)>& body) {
        cache.begin_frame();
        record(body);
    }

    // Gets one texture in a frame of its own.
    VkDescriptorSet get_one(u32 tcw, u32 tsp, bool repeat = false) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        frame([&](VkCommandBuffer c) { set = cache.get(c, tcw, tsp, repeat); });
        return set;
    }

    // A level of an entry's image as the GPU holds it, fetched texel by
    // texel through the entry's descriptor set.
    std::vector<u32> read_back(const TextureCache::Entry& e, u32 level) {
        const u32 w = level_side(e.width, level);
        const u32 h = level_side(e.height, level);
        const std::vector<Texel> texels = run(e.set, {1, w * h, w, static_cast<s32>(level)}, {});
        std::vector<u32> out;
        for (const Texel& t : texels) {
            u32 word = 0;
            for (int ch = 0; ch < 4; ++ch) word |= static_cast<u32>(std::lround(t[ch] * 255.0f)) << (8 * ch);
            out.push_back(word);
        }
        return out;
    }

    // What the decoder makes of a description, at its own size.
    std::vector<u32> decoded(const TextureInfo& info) {
        std::vector<u32> palette(kPaletteSize);
        std::memcpy(palette.data(), cache.palette(), kPaletteSize * 4);
        std::vector<u32> out;
        EXPECT_TRUE(decode_texture(info, vram.data(), vram.size(), palette.data(), out)) << info.describe();
        return out;
    }

    // Samples a texture's set at each probe with the set's own sampler.
    std::vector<Texel> sample(VkDescriptorSet set, const std::vector<Probe>& probes) {
        return run(set, {0, static_cast<u32>(probes.size()), 0, 0}, probes);
    }

    void put16(u32 address, u16 value) { std::memcpy(&vram[address], &value, 2); }

private:
    struct Job {
        u32 mode, count, width;
        s32 level;
    };

    std::vector<Texel> run(VkDescriptorSet set, const Job& job, const std::vector<Probe>& probes) {
        if (set == VK_NULL_HANDLE || job.count == 0 || !make_sampling()) return {};
        const u64 in_bytes = std::max<u64>(probes.size(), 1) * sizeof(Probe);
        const u64 out_bytes = u64{job.count} * sizeof(Texel);
        const u64 out_offset = (in_bytes + 255) & ~u64{255};
        if (!io_.ensure(ctx, out_offset + out_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) return {};
        if (!probes.empty()) std::memcpy(io_.mapped, probes.data(), probes.size() * sizeof(Probe));
        VkDescriptorBufferInfo in_info{io_.buffer, 0, in_bytes};
        VkDescriptorBufferInfo out_info{io_.buffer, out_offset, out_bytes};
        std::array<VkWriteDescriptorSet, 2> writes{};
        for (u32 i = 0; i < 2; ++i) {
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = io_set_;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = i == 0 ? &in_info : &out_info;
        }
        vkUpdateDescriptorSets(ctx.device, 2, writes.data(), 0, nullptr);
        record([&](VkCommandBuffer c) {
            vkCmdBindPipeline(c, VK_PIPELINE_BIND_POINT_COMPUTE, sample_pipeline_);
            const std::array<VkDescriptorSet, 2> sets{set, io_set_};
            vkCmdBindDescriptorSets(c, VK_PIPELINE_BIND_POINT_COMPUTE, sample_layout_, 0, 2, sets.data(), 0, nullptr);
            vkCmdPushConstants(c, sample_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof job, &job);
            vkCmdDispatch(c, (job.count + 63) / 64, 1, 1);
            VkMemoryBarrier to_host{};
            to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
            to_host.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                                 nullptr, 0, nullptr);
        });
        std::vector<Texel> out(job.count);
        std::memcpy(out.data(), static_cast<const u8*>(io_.mapped) + out_offset, out_bytes);
        return out;
    }

    bool make_sampling() {
        if (sample_pipeline_ != VK_NULL_HANDLE) return true;
        std::array<VkDescriptorSetLayoutBinding, 2> bindings{};
        for (u32 i = 0; i < 2; ++i) {
            bindings[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
        }
        VkDescriptorSetLayoutCreateInfo layout_info{};
        layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layout_info.bindingCount = 2;
        layout_info.pBindings = bindings.data();
        if (vkCreateDescriptorSetLayout(ctx.device, &layout_info, nullptr, &io_layout_) != VK_SUCCESS) return false;
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2};
        VkDescriptorPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &size;
        if (vkCreateDescriptorPool(ctx.device, &pool_info, nullptr, &io_pool_) != VK_SUCCESS) return false;
        VkDescriptorSetAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        alloc.descriptorPool = io_pool_;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &io_layout_;
        if (vkAllocateDescriptorSets(ctx.device, &alloc, &io_set_) != VK_SUCCESS) return false;
        const std::array<VkDescriptorSetLayout, 2> layouts{layout, io_layout_};
        VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Job)};
        VkPipelineLayoutCreateInfo pipeline_layout{};
        pipeline_layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pipeline_layout.setLayoutCount = 2;
        pipeline_layout.pSetLayouts = layouts.data();
        pipeline_layout.pushConstantRangeCount = 1;
        pipeline_layout.pPushConstantRanges = &range;
        if (vkCreatePipelineLayout(ctx.device, &pipeline_layout, nullptr, &sample_layout_) != VK_SUCCESS) return false;
        VkShaderModuleCreateInfo module{};
        module.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        module.codeSize = sizeof kSampleShader;
        module.pCode = kSampleShader;
        if (vkCreateShaderModule(ctx.device, &module, nullptr, &sample_module_) != VK_SUCCESS) return false;
        VkComputePipelineCreateInfo pipeline{};
        pipeline.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        pipeline.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        pipeline.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        pipeline.stage.module = sample_module_;
        pipeline.stage.pName = "main";
        pipeline.layout = sample_layout_;
        return vkCreateComputePipelines(ctx.device, VK_NULL_HANDLE, 1, &pipeline, nullptr, &sample_pipeline_) ==
               VK_SUCCESS;
    }

    VkDescriptorSetLayout io_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool io_pool_ = VK_NULL_HANDLE;
    VkDescriptorSet io_set_ = VK_NULL_HANDLE;
    VkPipelineLayout sample_layout_ = VK_NULL_HANDLE;
    VkShaderModule sample_module_ = VK_NULL_HANDLE;
    VkPipeline sample_pipeline_ = VK_NULL_HANDLE;
    HostBuffer io_;
};

class RenderVkTextureCache : public ::testing::Test, public Rig {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(start(error)) << error;
    }
    void TearDown() override { stop(); }

    // The entry of a texture, which must exist and hold an image.
    const TextureCache::Entry& entry(u32 tcw, u32 tsp, bool repeat = false) {
        const TextureCache::Entry* e = cache.find(tcw, tsp, repeat);
        static const TextureCache::Entry none;
        EXPECT_NE(e, nullptr) << std::hex << tcw << " " << tsp;
        return e != nullptr ? *e : none;
    }

    // Every level of a made texture equals the decoder's output for that
    // level (the description at the level's size lands on it in the chain).
    void expect_as_decoded(u32 tcw, u32 tsp, u32 levels, bool repeat = false) {
        const TextureCache::Entry& e = entry(tcw, tsp, repeat);
        ASSERT_NE(e.image, VK_NULL_HANDLE);
        ASSERT_EQ(e.levels, levels) << e.info.describe();
        for (u32 level = 0; level < levels; ++level) {
            SCOPED_TRACE(testing::Message() << e.info.describe() << ", level " << level);
            TextureInfo info = e.info;
            if (level > 0) info.width = info.height = level_side(e.info.width, level);
            EXPECT_EQ(read_back(e, level), decoded(info));
        }
    }
};

// Every format and layout, and the frame's staging slot running over into
// a texture's own staging buffer.
TEST_F(RenderVkTextureCache, UploadsReadBackAsTheDecoderDecodesThem) {
    ASSERT_TRUE(open()) << cache.error;
    cache.set_text_control(5);  // a stride of 160 texels
    struct Built {
        const char* name;
        u32 tcw, tsp, levels;
    };
    const Built built[] = {
        {"565 twiddled", tcw_of(1, 0x10000), tsp_of(64, 64), 1},
        {"1555 linear, not square", tcw_of(0, 0x12000, kTcwLinear), tsp_of(32, 8), 1},
        {"4444 twiddled, tall", tcw_of(2, 0x13000), tsp_of(8, 128), 1},
        {"yuv422", tcw_of(3, 0x20000), tsp_of(64, 32), 1},
        {"bump", tcw_of(4, 0x22000), tsp_of(8, 8), 1},
        {"pal4 at entries 1008-1023", tcw_of(5, 0x23000, 63u << 21), tsp_of(32, 32), 1},
        {"pal8 at entries 768-1023", tcw_of(6, 0x24000, 3u << 25), tsp_of(64, 16), 1},
        {"vq 565", tcw_of(1, 0x30000, kTcwVq), tsp_of(64, 64), 1},
        {"vq pal8", tcw_of(6, 0x32000, kTcwVq | 1u << 25), tsp_of(32, 32), 1},
        {"stride 565 at TEXT_CONTROL's pitch", tcw_of(1, 0x40000, kTcwLinear | kTcwStride), tsp_of(256, 32), 1},
        {"mipmapped 8 x 8: one level", tcw_of(1, 0x50000, kTcwMipmapped), tsp_of(8, 8), 1},
        {"mipmapped 64 x 64: 64, 32, 16, 8", tcw_of(2, 0x51000, kTcwMipmapped), tsp_of(64, 64), 4},
        {"mipmapped, described 256 x 64, square", tcw_of(0, 0x58000, kTcwMipmapped), tsp_of(256, 64), 6},
        {"mipmapped vq", tcw_of(1, 0x70000, kTcwMipmapped | kTcwVq), tsp_of(128, 128), 5},
        {"mipmapped pal4", tcw_of(5, 0x74000, kTcwMipmapped | 7u << 21), tsp_of(32, 32), 3},
        {"mipmapped pal8", tcw_of(6, 0x76000, kTcwMipmapped), tsp_of(64, 64), 4},
        // Two 4 MiB textures with their chains: the second finds the 8 MiB
        // slot too full and stages through its own buffer.
        {"1024 x 1024 mipmapped", tcw_of(1, 0x100000, kTcwMipmapped), tsp_of(1024, 1024), 8},
        {"1024 x 1024 mipmapped again", tcw_of(1, 0x300000, kTcwMipmapped), tsp_of(1024, 1024), 8},
    };
    frame([&](VkCommandBuffer c) {
        for (const Built& b : built) EXPECT_NE(cache.get(c, b.tcw, b.tsp, false), VK_NULL_HANDLE) << b.name;
    });
    EXPECT_EQ(cache.made, std::size(built));
    EXPECT_EQ(cache.failed, 0u);
    EXPECT_GT(cache.decode_ns, 0u);
    EXPECT_GT(cache.upload_ns, 0u);
    for (const Built& b : built) {
        SCOPED_TRACE(b.name);
        expect_as_decoded(b.tcw, b.tsp, b.levels);
    }
    EXPECT_EQ(entry(built[0].tcw, built[0].tsp).staging.capacity, 0u) << "the frame's slot";
    EXPECT_EQ(entry(built[16].tcw, built[16].tsp).staging.capacity, 0u);
    EXPECT_GT(entry(built[17].tcw, built[17].tsp).staging.capacity, 0u) << "its own staging buffer";
    const TextureCache::Entry& stride = entry(built[9].tcw, built[9].tsp);
    EXPECT_EQ(stride.info.pitch, 160u);
    EXPECT_EQ(stride.width, 256u) << "the TSP size is kept";

    // Asked again: hits, nothing made.
    frame([&](VkCommandBuffer c) {
        for (const Built& b : built) EXPECT_NE(cache.get(c, b.tcw, b.tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.hits, std::size(built));
    EXPECT_EQ(cache.made, std::size(built));

    // A new stride register: the stride texture is made again at its new
    // pitch; the others stay hits.
    cache.set_text_control(3);
    frame([&](VkCommandBuffer c) {
        for (const Built& b : built) EXPECT_NE(cache.get(c, b.tcw, b.tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.made, std::size(built) + 1);
    EXPECT_EQ(entry(built[9].tcw, built[9].tsp).info.pitch, 96u);
    expect_as_decoded(built[9].tcw, built[9].tsp, 1);
}

// The demo scene as captured: the textures its first display list uses,
// with the captured video memory, palette RAM and registers, read back as
// the decoder decodes them and as the build drew them.
TEST_F(RenderVkTextureCache, TheDemoScenesTexturesReadBackAsDrawn) {
    const std::vector<u8> captured = read_whole(std::string(ORVIK_DEMO_CAPTURES) + "/scene.ta.000.vram");
    const std::vector<u8> reg_bytes = read_whole(std::string(ORVIK_DEMO_CAPTURES) + "/scene.ta.000.vram.regs");
    const std::vector<u8> stream = read_whole(std::string(ORVIK_DEMO_CAPTURES) + "/scene.ta.000");
    ASSERT_EQ(captured.size(), kVramSize);
    ASSERT_EQ(reg_bytes.size(), pvr::kRegWords * 4);
    std::vector<u32> regs(pvr::kRegWords);
    std::memcpy(regs.data(), reg_bytes.data(), reg_bytes.size());
    vram = captured;
    ASSERT_TRUE(cache.create(ctx, layout)) << cache.error;
    cache.set_memory(vram.data(), vram.size(), &regs[pvr::reg_index(pvr::kPaletteRam)],
                     regs[pvr::reg_index(pvr::kPalRamCtrl)] & 3);
    cache.set_text_control(regs[pvr::reg_index(pvr::kTextControl)]);

    // What the build drew each texture from, by its TCW.
    struct Drawn {
        std::string name;
        u32 width = 0, height = 0;
    };
    std::map<u32, Drawn> drawn;
    std::istringstream manifest(std::string(
        [] {
            const std::vector<u8> b = read_whole(std::string(ORVIK_DEMO_TEXTURES) + "/textures.txt");
            return std::string(b.begin(), b.end());
        }()));
    std::string name, tcw_text, tsp_text;
    u32 w = 0, h = 0;
    while (manifest >> name >> tcw_text >> tsp_text >> w >> h) {
        drawn[static_cast<u32>(std::stoul(tcw_text, nullptr, 16))] = {name, w, h};
    }
    ASSERT_EQ(drawn.size(), 7u);

    std::vector<u32> words(stream.size() / 4);
    std::memcpy(words.data(), stream.data(), words.size() * 4);
    DisplayList list;
    list.feed_stream(words.data(), words.size());
    const Frame& f = list.frame;
    struct Use {
        u32 tcw, tsp;
        bool repeat;
    };
    std::vector<Use> uses;
    for (const std::vector<Polygon>& polygons : f.lists) {
        for (const Polygon& p : polygons) {
            if ((p.pcw & 8) != 0) uses.push_back({p.tcw, p.tsp, polygon_tiles(f, p)});
        }
    }
    ASSERT_GE(uses.size(), drawn.size());
    frame([&](VkCommandBuffer c) {
        EXPECT_NE(cache.fallback(c), VK_NULL_HANDLE);
        for (const Use& u : uses) EXPECT_NE(cache.get(c, u.tcw, u.tsp, u.repeat), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.failed, 0u);
    std::map<u32, bool> seen;
    for (const Use& u : uses) {
        if (seen[u.tcw]) continue;
        seen[u.tcw] = true;
        ASSERT_EQ(drawn.count(u.tcw), 1u);
        const Drawn& d = drawn[u.tcw];
        SCOPED_TRACE(d.name);
        const TextureCache::Entry& e = entry(u.tcw, u.tsp, u.repeat);
        expect_as_decoded(u.tcw, u.tsp, e.info.mipmapped ? mip_levels(e.info.width) : 1, u.repeat);
        // A stride texture's picture is the first `width` texels of each row.
        const std::vector<u32> top = read_back(e, 0);
        const std::vector<u8> want = read_whole(std::string(ORVIK_DEMO_TEXTURES) + "/" + d.name + ".rgba");
        ASSERT_EQ(want.size(), size_t{d.width} * d.height * 4);
        ASSERT_EQ(e.height, d.height);
        u32 wrong = 0;
        for (u32 y = 0; y < d.height; ++y) {
            for (u32 x = 0; x < d.width; ++x) {
                u32 texel;
                std::memcpy(&texel, want.data() + 4 * (size_t{y} * d.width + x), 4);
                wrong += top[size_t{y} * e.width + x] != texel ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(seen.size(), drawn.size());
    EXPECT_EQ(cache.made, cache.size());

    // The next render of the same scene hits every texture.
    const u32 made = cache.made;
    frame([&](VkCommandBuffer c) {
        for (const Use& u : uses) EXPECT_NE(cache.get(c, u.tcw, u.tsp, u.repeat), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.made, made);
    EXPECT_EQ(cache.hits, uses.size() + uses.size() - made);
}

TEST_F(RenderVkTextureCache, RepeatingAndClampedUsesAreTwoTexturesAndTheBlendingWordIsNone) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 tcw = tcw_of(1, 0x8000);
    const u32 tsp = tsp_of(32, 32, 1u << 13);  // bilinear
    VkDescriptorSet repeating = VK_NULL_HANDLE, clamped = VK_NULL_HANDLE, blended = VK_NULL_HANDLE;
    frame([&](VkCommandBuffer c) {
        repeating = cache.get(c, tcw, tsp, true);
        clamped = cache.get(c, tcw, tsp, false);
        // Blending, fog, colour clamp and alpha bits: the same texture.
        blended = cache.get(c, tcw, tsp | 0xFFF80000u | 3u << 6, true);
    });
    EXPECT_NE(repeating, VK_NULL_HANDLE);
    EXPECT_NE(clamped, VK_NULL_HANDLE);
    EXPECT_NE(repeating, clamped);
    EXPECT_EQ(blended, repeating);
    EXPECT_EQ(cache.made, 2u);
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(cache.size(), 2u);
    const VkSampler a = entry(tcw, tsp, true).sampler;
    const VkSampler b = entry(tcw, tsp, false).sampler;
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.sampler_for(tsp, true), a);
    EXPECT_EQ(cache.sampler_for(tsp, false), b);
    // Samplers are shared by every texture with the same sampling bits.
    EXPECT_EQ(cache.sampler_for(tsp_of(8, 1024, 1u << 13 | 0xFFF80000u), true), a);

    // Every sampler the TSP word can ask for is a valid sampler here.
    for (u32 bits = 0; bits < 64; ++bits) {
        for (u32 adjust : {0u, 1u, 2u, 3u, 8u}) {
            for (bool repeat : {false, true}) {
                EXPECT_NE(cache.sampler_for(bits << 13 | adjust << 8, repeat), VK_NULL_HANDLE);
            }
        }
    }
}

// The samplers at work: a linear 8 x 8 ARGB4444 texture whose texel (x, y)
// has red 2x and green 2y (in 4-bit steps), sampled past its edges and
// between texels; a mip chain whose levels are flat colours, sampled at
// chosen levels of detail.
TEST_F(RenderVkTextureCache, SamplersRepeatMirrorClampFilterAndBias) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 grid = 0x9000;
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) put16(grid + 2 * (y * 8 + x), static_cast<u16>(0xF000 | (2 * x) << 8 | (2 * y) << 4));
    }
    const u32 grid_tcw = tcw_of(2, grid, kTcwLinear);
    constexpr u32 kClampV = 1u << 15, kClampU = 1u << 16, kFlipV = 1u << 17, kFlipU = 1u << 18;
    auto column = [](const Texel& t) { return t[0] * 255.0f / 34.0f; };  // red is 2x x 17
    auto row = [](const Texel& t) { return t[1] * 255.0f / 34.0f; };
    // u = v = 1 + 2.5 / 8: texel 2 repeated, 5 mirrored, 7 clamped.
    const f32 past = 1.0f + 2.5f / 8.0f;
    struct Case {
        const char* name;
        u32 tsp_bits;
        bool repeat;
        f32 x, y;  // the texel column and row seen
    };
    const Case cases[] = {
        {"repeat", 0, true, 2, 2},
        {"mirror U", kFlipU, true, 5, 2},
        {"mirror V", kFlipV, true, 2, 5},
        {"clamp U, mirror V", kClampU | kFlipV, true, 7, 5},
        {"clamp V, mirror U", kClampV | kFlipU, true, 5, 7},
        {"no repeat: clamped whatever the bits", kFlipU | kFlipV, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VkDescriptorSet set = get_one(grid_tcw, tsp_of(8, 8, c.tsp_bits), c.repeat);
        ASSERT_NE(set, VK_NULL_HANDLE);
        const std::vector<Texel> t = sample(set, {{past, past, 0, 0}});
        ASSERT_EQ(t.size(), 1u);
        EXPECT_NEAR(column(t[0]), c.x, 0.01);
        EXPECT_NEAR(row(t[0]), c.y, 0.01);
    }
    // Halfway between the centres of columns 2 and 3: nearest takes one,
    // bilinear both.
    const f32 between = 3.0f / 8.0f;
    const std::vector<Texel> nearest = sample(get_one(grid_tcw, tsp_of(8, 8)), {{between + 0.01f, 0.5f / 8, 0, 0}});
    const std::vector<Texel> bilinear =
        sample(get_one(grid_tcw, tsp_of(8, 8, 1u << 13)), {{between, 0.5f / 8, 0, 0}});
    ASSERT_EQ(nearest.size(), 1u);
    ASSERT_EQ(bilinear.size(), 1u);
    EXPECT_NEAR(column(nearest[0]), 3.0, 0.01);
    EXPECT_NEAR(column(bilinear[0]), 2.5, 0.05);

    // A 64 x 64 chain of flat levels: 64 red, 32 green, 16 blue, 8 white.
    const u32 chain = 0x20000;
    const std::array<std::pair<u32, u16>, 4> levels{{{64, 0xFF00}, {32, 0xF0F0}, {16, 0xF00F}, {8, 0xFFFF}}};
    for (const auto& [side, colour] : levels) {
        TextureInfo level;
        level.width = level.height = side;
        level.mipmapped = 1;
        level.format = 2;
        const u32 start = chain + mip_skip(level);
        for (u32 i = 0; i < side * side; ++i) put16(start + 2 * i, colour);
    }
    const u32 chain_tcw = tcw_of(2, chain, kTcwMipmapped);
    const Texel red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};
    struct Lod {
        const char* name;
        u32 tsp_bits;
        f32 lod;
        Texel seen;
    };
    const Lod lods[] = {
        {"level 2 unbiased", 0, 2.0f, blue},
        {"level 3, the smallest made", 0, 3.0f, white},
        {"beyond the smallest level", 0, 6.0f, white},
        {"D adjust 3: one level sharper", 3u << 8, 2.0f, green},
        {"D adjust 2: two levels sharper", 2u << 8, 2.0f, red},
        {"D adjust 2 at level 3", 2u << 8, 3.0f, green},
        {"D adjust 1: four levels sharper", 1u << 8, 3.0f, red},
        {"D adjust 4: no bias", 4u << 8, 1.0f, green},
        {"trilinear between 0 and 1", 2u << 13, 0.5f, {0.5f, 0.5f, 0, 1}},
    };
    for (const Lod& l : lods) {
        SCOPED_TRACE(l.name);
        const VkDescriptorSet set = get_one(chain_tcw, tsp_of(64, 64, l.tsp_bits), true);
        ASSERT_NE(set, VK_NULL_HANDLE);
        const std::vector<Texel> t = sample(set, {{0.3f, 0.6f, l.lod, 0}});
        ASSERT_EQ(t.size(), 1u);
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(t[0][ch], l.seen[ch], 0.02) << "channel " << ch;
    }

    // The fallback: one opaque white texel, wherever it is sampled.
    VkDescriptorSet white_set = VK_NULL_HANDLE;
    frame([&](VkCommandBuffer c) { white_set = cache.fallback(c); });
    ASSERT_NE(white_set, VK_NULL_HANDLE);
    VkDescriptorSet again = VK_NULL_HANDLE;
    frame([&](VkCommandBuffer c) { again = cache.fallback(c); });
    EXPECT_EQ(again, white_set);
    for (const Texel& t : sample(white_set, {{0.5f, 0.5f, 0, 0}, {-3.0f, 7.5f, 4, 0}})) {
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(t[ch], 1.0f);
    }
}

TEST_F(RenderVkTextureCache, APaletteChangeReKeysOnlyTheTexturesOfItsBanks) {
    ASSERT_TRUE(open()) << cache.error;
    struct Use {
        const char* name;
        u32 tcw;
        bool rekeyed;
    };
    const Use uses[] = {
        {"pal4 bank 3", tcw_of(5, 0x1000, 3u << 21), true},
        {"pal4 bank 5", tcw_of(5, 0x2000, 5u << 21), false},
        {"pal8 banks 0-15", tcw_of(6, 0x3000, 0), true},
        {"pal8 banks 16-31", tcw_of(6, 0x4000, 1u << 25), false},
        {"vq pal8 banks 0-15", tcw_of(6, 0x6000, kTcwVq), true},
        {"565", tcw_of(1, 0x5000), false},
    };
    const u32 tsp = tsp_of(16, 16);
    frame([&](VkCommandBuffer c) {
        for (const Use& u : uses) EXPECT_NE(cache.get(c, u.tcw, tsp, false), VK_NULL_HANDLE) << u.name;
    });
    EXPECT_EQ(cache.made, std::size(uses));
    EXPECT_FALSE(cache.set_palette(palette_ram.data(), 2)) << "the same palette";
    EXPECT_FALSE(cache.set_palette(nullptr, 2));

    palette_ram[3 * 16 + 2] ^= 0x0F0F;  // one entry of bank 3
    EXPECT_TRUE(cache.set_palette(palette_ram.data(), 2));
    frame([&](VkCommandBuffer c) {
        for (const Use& u : uses) EXPECT_NE(cache.get(c, u.tcw, tsp, false), VK_NULL_HANDLE) << u.name;
    });
    EXPECT_EQ(cache.made, std::size(uses) + 3);
    EXPECT_EQ(cache.hits, 3u);
    // The keys are the words' keys XORed with the hash of the banks used.
    std::array<u64, kPaletteBanks> banks{};
    for (u32 bank = 0; bank < kPaletteBanks; ++bank) banks[bank] = bank_hash(cache.palette(), bank);
    for (const Use& u : uses) {
        const PaletteUse use = palette_use(u.tcw);
        const u64 hash = use.entries != 0 ? palette_hash(banks, use) : 0;
        EXPECT_EQ(cache.key_for(u.tcw, tsp, true), (texture_key(u.tcw, tsp, true, 0) ^ hash)) << u.name;
    }
    // The old entries wait to be evicted.
    EXPECT_EQ(cache.size(), std::size(uses) + 3);
    // The new ones show the new palette.
    for (const Use& u : uses) {
        SCOPED_TRACE(u.name);
        expect_as_decoded(u.tcw, tsp, 1);
    }
    // The same entry changed back: the first entries are found again.
    palette_ram[3 * 16 + 2] ^= 0x0F0F;
    EXPECT_TRUE(cache.set_palette(palette_ram.data(), 2));
    frame([&](VkCommandBuffer c) {
        for (const Use& u : uses) cache.get(c, u.tcw, tsp, false);
    });
    EXPECT_EQ(cache.made, std::size(uses) + 3);
    // A new palette format converts every entry differently.
    EXPECT_TRUE(cache.set_palette(palette_ram.data(), 1));
}

TEST_F(RenderVkTextureCache, RewrittenTexturesAreMadeAgainAndTheirImagesFreedAtTheFifthFrame) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 a = 0x10000;  // 32 x 32 565: 2048 bytes
    const u32 b = 0x20000;
    const u32 tsp = tsp_of(32, 32);
    const u32 odd = tcw_of(7, 0x30000);  // the reserved format: no size, never dropped
    frame([&](VkCommandBuffer c) {
        EXPECT_NE(cache.get(c, tcw_of(1, a), tsp, false), VK_NULL_HANDLE);
        EXPECT_NE(cache.get(c, tcw_of(1, b), tsp, false), VK_NULL_HANDLE);
        EXPECT_EQ(cache.get(c, odd, tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.size(), 3u);

    // Ranges that touch nothing, empty or reversed ranges.
    EXPECT_EQ(cache.invalidate_range(a + 2048, b, false), 0u) << "ends are exclusive";
    EXPECT_EQ(cache.invalidate_range(0, a, false), 0u);
    EXPECT_EQ(cache.invalidate_range(a + 8, a + 8, false), 0u);
    EXPECT_EQ(cache.invalidate_range(a + 100, a, false), 0u);
    EXPECT_EQ(cache.invalidate_range(0x30000, 0x40000, false), 0u);
    EXPECT_EQ(cache.dropped, 0u);

    // The guest writes the last texel of a.
    for (u32 i = 2040; i < 2048; ++i) vram[a + i] ^= 0x5A;
    EXPECT_EQ(cache.invalidate_range(a + 2047, a + 2048, false), 1u);
    EXPECT_EQ(cache.dropped, 1u);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.retired(), 1u);
    EXPECT_EQ(cache.find(tcw_of(1, a), tsp, false), nullptr);
    // Made again on its next use, from the new bytes.
    frame([&](VkCommandBuffer c) { EXPECT_NE(cache.get(c, tcw_of(1, a), tsp, false), VK_NULL_HANDLE); });
    EXPECT_EQ(cache.made, 3u);
    expect_as_decoded(tcw_of(1, a), tsp, 1);
    // The old image lives through the fourth begin_frame after it was
    // dropped (one is above) and goes at the fifth.
    for (int i = 2; i <= 4; ++i) {
        cache.begin_frame();
        EXPECT_EQ(cache.retired(), 1u) << i;
    }
    cache.begin_frame();
    EXPECT_EQ(cache.retired(), 0u);

    // A run of pages over both, as the windowed run hands them over.
    EXPECT_EQ(cache.invalidate_range(0, 0x800000, false), 2u);
    EXPECT_EQ(cache.dropped, 3u);
    EXPECT_EQ(cache.size(), 1u) << "the reserved-format entry covers no memory";
    // Everything goes at once with invalidate, the retired too.
    cache.invalidate();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.retired(), 0u);
    // New memory: everything is made afresh from it.
    frame([&](VkCommandBuffer c) { cache.get(c, tcw_of(1, b), tsp, false); });
    EXPECT_EQ(cache.size(), 1u);
    cache.set_memory(vram.data(), vram.size(), nullptr, 0);
    EXPECT_EQ(cache.size(), 0u);
}

// The guest's stores through the memory map mark pages dirty; each maximal
// run of them drops the textures it overlaps and no other: runs inside a
// word, across words, reaching the end of video memory, and a store through
// the 32-bit path landing where its interleaved address puts it.
TEST_F(RenderVkTextureCache, GuestStoresDropTheTexturesOfTheirPages) {
    mem::DcMemory m;
    std::memcpy(m.vram, vram.data(), kVramSize);
    ASSERT_TRUE(cache.create(ctx, layout)) << cache.error;
    cache.set_memory(m.vram, kVramSize, palette_ram.data(), 2);
    const u32 tsp = tsp_of(8, 8);  // 128 bytes at the start of its page
    auto tcw = [](u32 page) { return tcw_of(1, page * 4096); };
    const u32 pages[] = {8, 9, 10, 11, 12, 59, 60, 64, 70, 71, 500, 2039, 2047};
    frame([&](VkCommandBuffer c) {
        for (u32 p : pages) EXPECT_NE(cache.get(c, tcw(p), tsp, false), VK_NULL_HANDLE);
    });
    // Dirty: 9, 11, 60-70, 2040-2047 by the 64-bit path; page 500 by the
    // 32-bit path at the address that lands in its first texel.
    auto store64 = [&](u32 page) { m.write32(0xA4000000 | (page * 4096 + 200), 0x12345678); };
    store64(9);
    store64(11);
    for (u32 p = 60; p <= 70; ++p) store64(p);
    for (u32 p = 2040; p <= 2047; ++p) store64(p);
    u32 path32 = 0;
    while (mem::DcMemory::vram_map32(path32) != 500 * 4096) path32 += 4;
    m.write32(0xA5000000 | path32, 0x87654321);
    ASSERT_EQ(m.vram_written, 1);

    EXPECT_EQ(cache.invalidate_pages(m.vram_dirty), 7u);
    EXPECT_EQ(cache.dropped, 7u);
    for (u32 p : pages) {
        const bool dropped = p == 9 || p == 11 || p == 60 || p == 64 || p == 70 || p == 500 || p == 2047;
        EXPECT_EQ(cache.find(tcw(p), tsp, false) == nullptr, dropped) << "page " << p;
    }
    // Made again from what the guest wrote.
    EXPECT_NE(get_one(tcw(500), tsp), VK_NULL_HANDLE);
    vram.assign(m.vram, m.vram + kVramSize);
    expect_as_decoded(tcw(500), tsp, 1);

    // A map with every page dirty drops all; a clean one nothing.
    std::array<u64, 32> all;
    all.fill(~u64{0});
    const size_t held = cache.size();
    EXPECT_EQ(cache.invalidate_pages(all), held);
    EXPECT_EQ(cache.size(), 0u);
    all.fill(0);
    EXPECT_EQ(cache.invalidate_pages(all), 0u);
}

// 1600 textures, 700 of them used in the last render and the others in the
// nine before (100 each): the next begin_frame evicts the 576 least
// recently used, down to 1024, and keeps the last render's.
TEST_F(RenderVkTextureCache, EvictionDropsTheLeastRecentlyUsedDownTo1024) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 tsp = tsp_of(8, 8);
    auto tcw = [](u32 i) { return tcw_of(1, 0x1000 + i * 128); };
    for (u32 f = 0; f < 9; ++f) {
        frame([&](VkCommandBuffer c) {
            for (u32 i = f * 100; i < f * 100 + 100; ++i) cache.get(c, tcw(i), tsp, false);
        });
    }
    frame([&](VkCommandBuffer c) {
        for (u32 i = 900; i < 1600; ++i) cache.get(c, tcw(i), tsp, false);
    });
    ASSERT_EQ(cache.size(), 1600u);
    ASSERT_EQ(cache.made, 1600u);
    cache.begin_frame();
    EXPECT_EQ(cache.evicted, 576u);
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_EQ(cache.retired(), 0u) << "none was used in the last four frames: freed at once";
    u32 kept = 0;
    for (u32 i = 0; i < 1600; ++i) {
        const bool there = cache.find(tcw(i), tsp, false) != nullptr;
        EXPECT_EQ(there, i >= 576) << i;
        kept += there ? 1 : 0;
    }
    EXPECT_EQ(kept, 1024u);
    // Below 1536 entries nothing more is evicted.
    cache.begin_frame();
    EXPECT_EQ(cache.evicted, 576u);
}

// Textures of the render before last may still be drawn by a frame in
// flight: evicted, they wait as dropped ones do; those of the last render
// are never evicted.
TEST_F(RenderVkTextureCache, EvictionSparesTheLastRenderAndRetiresTheOneBefore) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 tsp = tsp_of(8, 8);
    auto tcw = [](u32 i) { return tcw_of(1, 0x1000 + i * 128); };
    frame([&](VkCommandBuffer c) {
        for (u32 i = 0; i < 536; ++i) cache.get(c, tcw(i), tsp, false);
    });
    frame([&](VkCommandBuffer c) {
        for (u32 i = 536; i < 1536; ++i) cache.get(c, tcw(i), tsp, false);
    });
    // Frame 3: the first 536 were used two frames ago; 512 of them go.
    cache.begin_frame();
    EXPECT_EQ(cache.evicted, 512u);
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_EQ(cache.retired(), 512u);
    // Last used in frame 1, they go at frame 6, as a texture dropped in
    // frame 1 would.
    cache.begin_frame();
    cache.begin_frame();
    EXPECT_EQ(cache.retired(), 512u);
    cache.begin_frame();
    EXPECT_EQ(cache.retired(), 0u);

    // All 1536 in the last render: none can go.
    frame([&](VkCommandBuffer c) {
        for (u32 i = 0; i < 1536; ++i) cache.get(c, tcw(i), tsp, false);
    });
    ASSERT_EQ(cache.size(), 1536u);
    cache.begin_frame();
    EXPECT_EQ(cache.size(), 1536u);
    EXPECT_EQ(cache.evicted, 512u);
}

TEST_F(RenderVkTextureCache, FailuresStayCachedUntilTheirMemoryIsRewritten) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 tsp = tsp_of(64, 64);
    // It would read past the end of the 8 MiB: the decode fails.
    const u32 past = tcw_of(1, 0x7FF000);
    EXPECT_EQ(get_one(past, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.failed, 1u);
    const u64 decode_ns = cache.decode_ns;
    EXPECT_GT(decode_ns, 0u);
    // Not decoded again, in this frame or later ones.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_one(past, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.failed, 1u);
    EXPECT_EQ(cache.decode_ns, decode_ns);
    EXPECT_EQ(cache.hits, 3u);
    // The reserved format cannot be described: failed without a decode.
    EXPECT_EQ(get_one(tcw_of(7, 0x1000), tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.failed, 2u);
    EXPECT_EQ(cache.decode_ns, decode_ns);
    // Its memory rewritten, it is tried again.
    EXPECT_EQ(cache.invalidate_range(0x7FF000, 0x800000, false), 1u);
    EXPECT_EQ(get_one(past, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.failed, 3u);
    EXPECT_GT(cache.decode_ns, decode_ns);
    EXPECT_EQ(cache.made, 0u);

    // Without video memory or a device there is nothing to get.
    cache.set_memory(nullptr, 0, nullptr, 0);
    EXPECT_EQ(get_one(tcw_of(1, 0), tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.failed, 3u);
    cache.destroy();
    cache.destroy();
    EXPECT_EQ(cache.invalidate_range(0, 0x800000, false), 0u);
    EXPECT_EQ(get_one(tcw_of(1, 0), tsp), VK_NULL_HANDLE);
}

// A pool that is momentarily full must not leave a texture white until it
// is evicted: the set is asked for again on later frames (without decoding
// or uploading again) and comes once retired textures have handed theirs
// back.
TEST_F(RenderVkTextureCache, AFullDescriptorPoolIsAskedAgainOnLaterFrames) {
    cache.pool_sets = 3;
    ASSERT_TRUE(open()) << cache.error;
    const u32 tsp = tsp_of(16, 16);
    const u32 first = tcw_of(1, 0x1000), second = tcw_of(1, 0x2000), third = tcw_of(1, 0x3000);
    frame([&](VkCommandBuffer c) {
        EXPECT_NE(cache.fallback(c), VK_NULL_HANDLE);
        EXPECT_NE(cache.get(c, first, tsp, false), VK_NULL_HANDLE);
        EXPECT_NE(cache.get(c, second, tsp, false), VK_NULL_HANDLE);
        EXPECT_EQ(cache.get(c, third, tsp, false), VK_NULL_HANDLE);
        EXPECT_EQ(cache.get(c, third, tsp, false), VK_NULL_HANDLE) << "not asked again in the same frame";
    });
    EXPECT_EQ(cache.failed, 1u);
    EXPECT_EQ(cache.error, "the descriptor pool is exhausted");
    EXPECT_EQ(cache.made, 2u);
    const u64 decode_ns = cache.decode_ns;
    const u64 upload_ns = cache.upload_ns;

    // The guest rewrites the first; its set comes back at the fifth frame.
    EXPECT_EQ(cache.invalidate_range(0x1000, 0x1001, false), 1u);
    VkDescriptorSet set = VK_NULL_HANDLE;
    u32 frames = 0;
    while (set == VK_NULL_HANDLE && frames < 20) {
        set = get_one(third, tsp);
        ++frames;
    }
    ASSERT_NE(set, VK_NULL_HANDLE);
    EXPECT_GE(frames, 5u);
    EXPECT_LE(frames, 8u) << "asked again soon after the pool has room";
    EXPECT_EQ(cache.made, 3u);
    EXPECT_EQ(cache.decode_ns, decode_ns) << "the image was kept";
    EXPECT_EQ(cache.upload_ns, upload_ns);
    expect_as_decoded(third, tsp, 1);
    // Once made, a hit like any other.
    const u32 hits = cache.hits;
    EXPECT_EQ(get_one(third, tsp), set);
    EXPECT_EQ(cache.hits, hits + 1);
}

TEST_F(RenderVkTextureCache, AFailedUploadIsMadeAgainOnTheNextFrame) {
    ASSERT_TRUE(open()) << cache.error;
    const u32 tcw = tcw_of(2, 0x4000);
    const u32 tsp = tsp_of(32, 16);
    cache.failing_uploads = 1;
    frame([&](VkCommandBuffer c) {
        EXPECT_EQ(cache.get(c, tcw, tsp, false), VK_NULL_HANDLE);
        EXPECT_EQ(cache.get(c, tcw, tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.failed, 1u);
    EXPECT_NE(get_one(tcw, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.made, 1u);
    EXPECT_EQ(cache.size(), 1u);
    expect_as_decoded(tcw, tsp, 1);
    // What the failed attempt left waits like any dropped texture.
    EXPECT_EQ(cache.retired(), 1u);
    for (int i = 0; i < 5; ++i) cache.begin_frame();
    EXPECT_EQ(cache.retired(), 0u);

    // The fallback too is made at a later call when it could not be.
    cache.failing_uploads = 1;
    VkDescriptorSet white = VK_NULL_HANDLE;
    frame([&](VkCommandBuffer c) { white = cache.fallback(c); });
    EXPECT_EQ(white, VK_NULL_HANDLE);
    frame([&](VkCommandBuffer c) { white = cache.fallback(c); });
    EXPECT_NE(white, VK_NULL_HANDLE);
}

// Texture packs: pictures named by the texture hash replace the textures
// they were made for.
class RenderVkTexturePack : public RenderVkTextureCache {
protected:
    void SetUp() override {
        RenderVkTextureCache::SetUp();
        ASSERT_TRUE(open()) << cache.error;
        pack = fs::path(test::gpu_environment().scratch()) / "pack";
        dumps = fs::path(test::gpu_environment().scratch()) / "dumps";
        fs::create_directories(pack);
    }

    u64 hash_of(u32 tcw, u32 tsp) {
        TextureInfo info;
        describe_texture(tcw, tsp, 0, info);
        u64 hash = 0;
        EXPECT_TRUE(texture_hash(info, vram.data(), vram.size(), cache.palette(), hash));
        return hash;
    }

    // A picture for the texture, each texel different, written into the
    // pack under the texture's hash.
    std::vector<u32> picture_for(u32 tcw, u32 tsp, u32 width, u32 height) {
        std::vector<u32> pixels(size_t{width} * height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<u32>(i * 2654435761u) | 0xFF000000u;
        TextureInfo info;
        describe_texture(tcw, tsp, 0, info);
        EXPECT_TRUE(png::write_file(pack / texture_file_name(info, hash_of(tcw, tsp)), pixels.data(), width, height));
        return pixels;
    }

    void open_pack() {
        std::string error;
        ASSERT_TRUE(cache.replacer.open_pack(pack, error)) << error;
    }

    fs::path pack;
    fs::path dumps;
};

TEST_F(RenderVkTexturePack, PicturesAreDrawnAtTheirOwnSizeWithOneLevel) {
    const u32 plain = tcw_of(1, 0x10000), chain = tcw_of(2, 0x20000, kTcwMipmapped), other = tcw_of(0, 0x30000);
    const u32 broken = tcw_of(1, 0x40000);
    const u32 tsp = tsp_of(32, 32);
    const std::vector<u32> plain_picture = picture_for(plain, tsp, 32, 32);
    const std::vector<u32> chain_picture = picture_for(chain, tsp, 128, 128);
    {
        TextureInfo info;
        describe_texture(broken, tsp, 0, info);
        std::ofstream(pack / texture_file_name(info, hash_of(broken, tsp))) << "not a PNG";
    }
    open_pack();
    testing::internal::CaptureStderr();
    frame([&](VkCommandBuffer c) {
        for (u32 tcw : {plain, chain, other, broken}) EXPECT_NE(cache.get(c, tcw, tsp, false), VK_NULL_HANDLE);
    });
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("texture pack: "), std::string::npos) << "the broken picture is reported";
    EXPECT_EQ(cache.made, 4u);
    EXPECT_EQ(cache.failed, 0u) << "a broken picture costs only the replacement";
    EXPECT_EQ(cache.replacer.hashed, 4u);
    EXPECT_GT(cache.replacer.hash_ms, 0.0);
    EXPECT_EQ(cache.replacer.replaced, 2u);
    EXPECT_EQ(cache.replacer.failed, 1u);

    const TextureCache::Entry& p = entry(plain, tsp);
    EXPECT_EQ(p.levels, 1u);
    EXPECT_EQ(read_back(p, 0), plain_picture);
    const TextureCache::Entry& m = entry(chain, tsp);
    EXPECT_EQ(m.width, 128u);
    EXPECT_EQ(m.height, 128u);
    EXPECT_EQ(m.levels, 1u) << "a picture is drawn without the chain's levels";
    EXPECT_EQ(read_back(m, 0), chain_picture);
    EXPECT_EQ(m.info.width, 32u) << "the guest's description stays, for invalidation";
    expect_as_decoded(other, tsp, 1);
    expect_as_decoded(broken, tsp, 1);

    // Hashed once: hits cost nothing more.
    frame([&](VkCommandBuffer c) { cache.get(c, plain, tsp, false); });
    EXPECT_EQ(cache.replacer.hashed, 4u);
    // Rewritten, the texture has another hash and no picture.
    vram[0x10000] ^= 0xFF;
    EXPECT_EQ(cache.invalidate_range(0x10000, 0x10001, false), 1u);
    EXPECT_NE(get_one(plain, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.replacer.hashed, 5u);
    EXPECT_EQ(cache.replacer.replaced, 2u);
    expect_as_decoded(plain, tsp, 1);
}

// A picture exactly as large as the GPU allows is drawn; one texel wider or
// taller is refused and the decoded texture drawn instead. The PNG reader
// takes nothing above 16384 a side, which is lavapipe's limit too: the
// refusal is seen with the context's limit lowered to 64, as on a smaller
// GPU.
TEST_F(RenderVkTexturePack, APictureBeyondTheGpusLimitIsRefusedAndTheTextureDecoded) {
    const u32 limit = ctx.max_image_dimension;
    ASSERT_GT(limit, 64u);
    const u32 tsp = tsp_of(8, 8);
    const u32 widest = tcw_of(1, 0x8000);
    const std::vector<u32> widest_picture = picture_for(widest, tsp, limit, 1);
    const u32 at = tcw_of(1, 0x10000), wider = tcw_of(1, 0x20000), taller = tcw_of(1, 0x30000);
    const std::vector<u32> at_limit = picture_for(at, tsp, 64, 64);
    picture_for(wider, tsp, 65, 65);
    picture_for(taller, tsp, 64, 65);
    open_pack();

    testing::internal::CaptureStderr();
    EXPECT_NE(get_one(widest, tsp), VK_NULL_HANDLE);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.find("larger than this GPU allows"), std::string::npos) << messages;
    EXPECT_EQ(entry(widest, tsp).width, limit);
    EXPECT_EQ(read_back(entry(widest, tsp), 0), widest_picture);

    ctx.max_image_dimension = 64;
    testing::internal::CaptureStderr();
    frame([&](VkCommandBuffer c) {
        for (u32 tcw : {at, wider, taller}) EXPECT_NE(cache.get(c, tcw, tsp, false), VK_NULL_HANDLE);
    });
    messages = testing::internal::GetCapturedStderr();
    ctx.max_image_dimension = limit;
    EXPECT_NE(messages.find("texture pack: 65x65 is larger than this GPU allows (64)\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("texture pack: 64x65 is larger than this GPU allows (64)\n"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("texture pack: 64x64 is larger"), std::string::npos) << messages;
    EXPECT_EQ(cache.replacer.replaced, 2u);
    EXPECT_EQ(read_back(entry(at, tsp), 0), at_limit);
    expect_as_decoded(wider, tsp, 1);
    expect_as_decoded(taller, tsp, 1);
}

TEST_F(RenderVkTexturePack, DumpsAreTheDecodedTexturesAlsoWhenAPictureIsDrawn) {
    const u32 replaced = tcw_of(1, 0x10000), plain = tcw_of(2, 0x20000, kTcwMipmapped);
    const u32 tsp = tsp_of(16, 16);
    const std::vector<u32> picture = picture_for(replaced, tsp, 16, 16);
    open_pack();
    std::string error;
    ASSERT_TRUE(cache.replacer.set_dump_dir(dumps, error)) << error;
    frame([&](VkCommandBuffer c) {
        EXPECT_NE(cache.get(c, replaced, tsp, false), VK_NULL_HANDLE);
        EXPECT_NE(cache.get(c, plain, tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.replacer.dumped, 2u);
    EXPECT_EQ(read_back(entry(replaced, tsp), 0), picture) << "the picture is drawn";
    EXPECT_EQ(entry(replaced, tsp).levels, 1u);
    expect_as_decoded(plain, tsp, 2);
    for (u32 tcw : {replaced, plain}) {
        const TextureCache::Entry& e = entry(tcw, tsp);
        png::Image image;
        ASSERT_TRUE(png::read_file(dumps / texture_file_name(e.info, hash_of(tcw, tsp)), image, &error)) << error;
        EXPECT_EQ(image.pixels, decoded(e.info)) << e.info.describe();
    }
}

// What a render was written over is a picture the guest drew: with a pack or
// a dump folder it is never hashed, replaced or dumped again.
TEST_F(RenderVkTexturePack, RenderedVideoMemoryIsNeverHashedReplacedOrDumped) {
    const u32 early = tcw_of(1, 0x10000), drawn = tcw_of(1, 0x20000), beside = tcw_of(1, 0x30000);
    const u32 tsp = tsp_of(32, 32);
    picture_for(early, tsp, 32, 32);
    picture_for(drawn, tsp, 32, 32);
    picture_for(beside, tsp, 32, 32);
    // A render written back while no pack is open is not remembered.
    EXPECT_EQ(cache.invalidate_range(0x10000, 0x10800, true), 0u);
    open_pack();
    std::string error;
    ASSERT_TRUE(cache.replacer.set_dump_dir(dumps, error)) << error;
    // A render written back over the second texture's memory, before and
    // after it was made.
    EXPECT_EQ(cache.invalidate_range(0x20000, 0x20800, true), 0u);
    frame([&](VkCommandBuffer c) {
        for (u32 tcw : {early, drawn, beside}) EXPECT_NE(cache.get(c, tcw, tsp, false), VK_NULL_HANDLE);
    });
    EXPECT_EQ(cache.replacer.hashed, 2u);
    EXPECT_EQ(cache.replacer.replaced, 2u);
    EXPECT_EQ(cache.replacer.dumped, 2u);
    expect_as_decoded(drawn, tsp, 1);
    EXPECT_NE(read_back(entry(early, tsp), 0), decoded(entry(early, tsp).info)) << "replaced";

    EXPECT_EQ(cache.invalidate_range(0x30000, 0x30800, true), 1u);
    EXPECT_EQ(cache.invalidate_range(0x30000, 0x30800, true), 0u) << "the same range again is kept once";
    EXPECT_NE(get_one(beside, tsp), VK_NULL_HANDLE);
    EXPECT_EQ(cache.replacer.hashed, 2u);
    EXPECT_EQ(cache.replacer.replaced, 2u);
    expect_as_decoded(beside, tsp, 1);
    TextureInfo info;
    describe_texture(drawn, tsp, 0, info);
    EXPECT_TRUE(cache.rendered_into(info));
    info.address = 0x20800;
    EXPECT_FALSE(cache.rendered_into(info)) << "ranges end where they say";
    info.address = 0x10000;
    EXPECT_FALSE(cache.rendered_into(info));
}

// ORVIK_NO_MIPMAPS and ORVIK_DUMP_MIPS are read when the cache is created.
TEST_F(RenderVkTextureCache, NoMipmapsUploadsTheLargestLevelAlone) {
    ::setenv("ORVIK_NO_MIPMAPS", "", 1);  // set at all
    ASSERT_TRUE(open()) << cache.error;
    ::unsetenv("ORVIK_NO_MIPMAPS");
    const u32 tcw = tcw_of(1, 0x8000, kTcwMipmapped);
    const u32 tsp = tsp_of(64, 64);
    ASSERT_NE(get_one(tcw, tsp), VK_NULL_HANDLE);
    expect_as_decoded(tcw, tsp, 1);
}

TEST_F(RenderVkTextureCache, MipDumpsNameEveryLevelForTheFirst64Textures) {
    const fs::path folder = fs::path(test::gpu_environment().scratch()) / "mips";
    fs::create_directories(folder);
    ::setenv("ORVIK_DUMP_MIPS", folder.c_str(), 1);
    ASSERT_TRUE(open()) << cache.error;
    ::unsetenv("ORVIK_DUMP_MIPS");
    const u32 tsp = tsp_of(16, 16);
    auto tcw = [](u32 i) { return tcw_of(1, 0x10000 + i * 1024, kTcwMipmapped); };
    frame([&](VkCommandBuffer c) {
        for (u32 i = 0; i < 70; ++i) EXPECT_NE(cache.get(c, tcw(i), tsp, false), VK_NULL_HANDLE);
        // Textures without mipmaps write nothing.
        EXPECT_NE(cache.get(c, tcw_of(1, 0x40000), tsp, false), VK_NULL_HANDLE);
    });
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 128u) << "two levels of each of 64 textures";
    for (u32 i = 0; i < 70; ++i) {
        const TextureCache::Entry& e = entry(tcw(i), tsp);
        char top[32], next[32];
        std::snprintf(top, sizeof top, "%06x_l0_16.png", e.info.address);
        std::snprintf(next, sizeof next, "%06x_l1_8.png", e.info.address);
        EXPECT_EQ(fs::exists(folder / top), i < 64) << top;
        EXPECT_EQ(fs::exists(folder / next), i < 64) << next;
        if (i != 0 && i != 63) continue;
        // Their pictures are the levels as decoded.
        png::Image image;
        std::string error;
        ASSERT_TRUE(png::read_file(folder / top, image, &error)) << error;
        EXPECT_EQ(image.pixels, read_back(e, 0));
        ASSERT_TRUE(png::read_file(folder / next, image, &error)) << error;
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.pixels, read_back(e, 1));
    }
}

TEST_F(RenderVkTextureCache, MipDumpsIntoAFolderThatCannotBeWrittenAreLeftOutSilently) {
    ::setenv("ORVIK_DUMP_MIPS", (test::gpu_environment().scratch() + "/no/such/folder").c_str(), 1);
    ASSERT_TRUE(open()) << cache.error;
    ::unsetenv("ORVIK_DUMP_MIPS");
    testing::internal::CaptureStderr();
    const VkDescriptorSet set = get_one(tcw_of(1, 0x8000, kTcwMipmapped), tsp_of(32, 32));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(set, VK_NULL_HANDLE);
    EXPECT_FALSE(fs::exists(test::gpu_environment().scratch() + "/no"));
}

// ORVIK_TEX_SLOW is read once per process, when the first decode has
// finished: each reading runs in a child process of its own.
void slow_decodes_in_child(const char* first_value, const char* later_value) {
    if (first_value == nullptr) {
        ::unsetenv("ORVIK_TEX_SLOW");
    } else {
        ::setenv("ORVIK_TEX_SLOW", first_value, 1);
    }
    Rig rig;
    std::string error;
    if (!rig.start(error) || !rig.open()) std::exit(3);
    std::fprintf(stderr, "begin\n");
    rig.get_one(tcw_of(1, 0x100), tsp_of(8, 8));
    if (later_value == nullptr) {
        ::unsetenv("ORVIK_TEX_SLOW");
    } else {
        ::setenv("ORVIK_TEX_SLOW", later_value, 1);
    }
    rig.get_one(tcw_of(2, 0x8000, kTcwLinear), tsp_of(16, 8));
    rig.get_one(tcw_of(1, 0x7FFF00), tsp_of(64, 64));  // fails: reported all the same
    std::fprintf(stderr, "end\n");
    rig.stop();
    std::exit(0);
}

constexpr const char* kSlowLine = "texture decode [0-9]+\\.[0-9][0-9] ms: ";

TEST(RenderVkTextureCacheSlow, ZeroReportsEveryDecodeAndTheVariableIsReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string reported = std::string("^begin\n") + kSlowLine + "8x8 565 twiddled at 0x000100\n" + kSlowLine +
                                 "16x8 4444 linear at 0x008000\n" + kSlowLine + "64x64 565 twiddled at 0x7fff00\nend\n$";
    EXPECT_EXIT(slow_decodes_in_child("0", "-1"), testing::ExitedWithCode(0), reported);
    // A threshold above every decode here reports none, even when lowered.
    EXPECT_EXIT(slow_decodes_in_child("10000ms", "0"), testing::ExitedWithCode(0), "^begin\nend\n$");
}

TEST(RenderVkTextureCacheSlow, UnsetEmptyOrNegativeReportsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(slow_decodes_in_child(nullptr, "0"), testing::ExitedWithCode(0), "^begin\nend\n$");
    EXPECT_EXIT(slow_decodes_in_child("", "0"), testing::ExitedWithCode(0), "^begin\nend\n$");
    EXPECT_EXIT(slow_decodes_in_child("-0.5", "0"), testing::ExitedWithCode(0), "^begin\nend\n$");
}

}  // namespace
}  // namespace orvik::render::vk

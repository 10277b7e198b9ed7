#pragma once
// The guest's textures on the GPU. TextureCache turns a polygon's texture
// words (TCW, TSP and whether the texture repeats across the polygon) into
// a descriptor set the renderer binds: each texture is decoded and uploaded
// once and reused while the guest leaves its bytes and its palette alone.
//
// Per render the windowed run calls, before drawing:
//     begin_frame();                       // retire, evict, next staging slot
//     invalidate_pages(vram_dirty);        // each run of dirty video-memory pages
//     set_palette(palette_ram, PAL_RAM_CTRL & 3);
//     set_text_control(TEXT_CONTROL);      // the pitch of stride textures
// and the renderer, while it prepares the frame (outside a render pass):
//     fallback(cb);                        // the white texture for untextured draws
//     get(cb, tcw, tsp, repeat);           // once per distinct texture
// After a render written back into video memory: invalidate_range(lo, hi,
// true). Guest thread only.
//
// Lifetimes follow frame numbers, not fences: at most two frames are in
// flight, so an image dropped by the guest's writes is kept until the fifth
// begin_frame after, a staging slot is written again four frames later,
// and eviction takes only textures unused in the current and previous
// frames (and frees at once only those older than four frames).

#include <vulkan/vulkan.h>

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/types.h"
#include "render/texture.h"
#include "render/texture_replacer.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"
#include "render/vk/texture_keys.h"

namespace orvik::render::vk {

class TextureCache {
public:
    struct Entry {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;  // owned by the sampler map
        VkDescriptorSet set = VK_NULL_HANDLE;
        HostBuffer staging;  // only when the frame's staging slot had no room
        TextureInfo info;
        u64 last_used = 0;  // frame number
        u32 width = 0;      // of the image: the texture's, or a pack image's own
        u32 height = 0;
        u32 levels = 0;     // mip levels uploaded
        // A failed upload or descriptor set is tried again from this frame
        // on (0: the failure stands, as for a texture that cannot be
        // decoded); tries counts the attempts, which space out.
        u64 retry_frame = 0;
        u32 tries = 0;
        u32 span = kNoSpan;  // index into the invalidation table
    };
    static constexpr u32 kNoSpan = 0xFFFFFFFF;

    // How much the cache holds.
    static constexpr u32 kEvictAt = 1536;
    static constexpr u32 kEvictTo = 1024;
    static constexpr u32 kRetireFrames = 4;
    static constexpr u32 kStagingSlots = 4;
    static constexpr u64 kStagingBytes = 8u << 20;
    static constexpr u32 kMaxWrittenRanges = 64;
    static constexpr u32 kMaxMipDumps = 64;

    // Counters, read by the run driver at the end of a run.
    u32 evicted = 0;
    u32 made = 0;
    u32 failed = 0;
    u32 hits = 0;
    u64 decode_ns = 0;
    u64 upload_ns = 0;
    u32 dropped = 0;

    std::string error;  // the last failure

    // Texture packs and dumps: the run driver opens the pack and the dump
    // folder here at start-up; the cache hashes, replaces and dumps the
    // textures it makes while either is set.
    TextureReplacer replacer;

    // Descriptor sets the pool holds; set before create (the tests make a
    // small pool to see it run full).
    u32 pool_sets = 2048;
    // Tests: that many uploads fail before touching the device, as on a
    // device out of memory.
    u32 failing_uploads = 0;

    TextureCache() = default;
    ~TextureCache() { destroy(); }
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Keeps the context and the descriptor-set layout (one combined
    // image-sampler binding) and makes the descriptor pool. False with
    // "vkCreateDescriptorPool failed". Reads ORVIK_NO_MIPMAPS and
    // ORVIK_DUMP_MIPS.
    bool create(const Context& ctx, VkDescriptorSetLayout layout);
    // Frees everything on the GPU (after the device is idle) and forgets the
    // context. Safe to call twice.
    void destroy();

    // Video memory (kept by pointer) and, when given, palette RAM (1024
    // words, converted now). Drops every texture.
    void set_memory(const u8* vram, size_t size, const u32* palette_ram, u32 palette_format);
    // Converts palette RAM; true when the converted palette changed (the
    // textures of the banks that changed get new keys). False without
    // palette RAM.
    bool set_palette(const u32* palette_ram, u32 palette_format);
    // TEXT_CONTROL: where a stride texture's rows lie. Stride textures are
    // keyed on it, so a change makes them again without dropping others.
    void set_text_control(u32 text_control) { text_control_ = text_control; }

    // Per render, before any get.
    void begin_frame();
    // Drops the textures overlapping [lo, hi) of video memory; their images
    // are freed at the fifth begin_frame after. rendered: a render was
    // written back there (with a pack or dump folder, what lies there is
    // never hashed, replaced or dumped again). Returns the number dropped.
    u32 invalidate_range(u32 lo, u32 hi, bool rendered);
    // invalidate_range (not rendered) for each maximal run of dirty 4 KiB
    // pages of the memory map's video-memory map (page n is bit n % 64 of
    // word n / 64); a run that reaches the end ends at 8 MiB. Returns the
    // number dropped. The caller clears the map.
    u32 invalidate_pages(std::span<const u64> dirty);
    // Waits for the device and frees every texture.
    void invalidate();

    // The texture's descriptor set, made and recorded into command_buffer
    // (outside a render pass) when new; null when it cannot be made, and the
    // renderer draws with the fallback or untextured.
    VkDescriptorSet get(VkCommandBuffer command_buffer, u32 tcw, u32 tsp, bool repeat);
    // A 1 x 1 opaque white texture, made on first use; null when it cannot
    // be made (tried again at the next call).
    VkDescriptorSet fallback(VkCommandBuffer command_buffer);
    // The sampler of a texture's TSP word and repeat flag, made on first
    // use and kept; null when it cannot be made.
    VkSampler sampler_for(u32 tsp, bool repeat);
    // Whether the texture lies over video memory a render was written to.
    bool rendered_into(const TextureInfo& info) const;
    // Stages the texels (and the extra levels, each half the size of the
    // one before), creates the entry's image and view and records the copy
    // with its layout changes into command_buffer.
    bool upload(VkCommandBuffer command_buffer, Entry& entry, const u32* texels, u32 width, u32 height,
                std::span<const std::vector<u32>> extra_levels);

    // For the renderer and the tests; no counter moves.
    u64 key_for(u32 tcw, u32 tsp, bool repeat) const;
    const Entry* find(u32 tcw, u32 tsp, bool repeat) const;
    size_t size() const { return map_.size(); }
    size_t retired() const { return retired_.size(); }
    u64 frame() const { return frame_; }
    const u32* palette() const { return palette_.data(); }

private:
    using Map = std::unordered_map<u64, Entry>;
    struct Retired {
        u64 frame = 0;  // freed once frame + 4 is below the frame number
        Map::node_type node;
    };

    VkDescriptorSet make(VkCommandBuffer command_buffer, u64 key, u32 tcw, u32 tsp, bool repeat);
    // Decodes (or replaces) and uploads the described entry, then gives it
    // its set.
    VkDescriptorSet fill(VkCommandBuffer command_buffer, Entry& entry, u32 tsp, bool repeat);
    // The sampler and the descriptor set of an uploaded entry; null (to be
    // tried again later) when either cannot be made.
    VkDescriptorSet give_set(Entry& entry, u32 tsp, bool repeat);
    void decode_mips(const TextureInfo& info, std::vector<std::vector<u32>>& levels);
    void dump_mips(const TextureInfo& info, const std::vector<u32>& top, const std::vector<std::vector<u32>>& levels);
    void schedule_retry(Entry& entry);
    void retire(Map::iterator it, u64 frame);
    void free_entry(Entry& entry);
    void add_span(u64 key, Entry& entry);
    void remove_span(Entry& entry);
    void count_pages(u32 lo, u32 hi, u32 delta);
    void rehash_palette();

    const Context* ctx_ = nullptr;
    VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    u32 sets_ = 0;  // allocated from the pool

    // The 64 palette-bank hashes, and what each palette selector's
    // textures XOR into their keys: 64 pal4 banks, then 4 pal8 blocks.
    std::array<u64, kPaletteBanks> bank_hashes_{};
    std::array<u64, kPaletteBanks + 4> selector_hashes_{};

    u64 frame_ = 0;  // begin_frame calls
    std::array<HostBuffer, kStagingSlots> staging_;
    u32 staging_slot_ = 0;
    u64 staging_used_ = 0;  // bytes of the current slot

    std::vector<Retired> retired_;  // in order of retirement
    Map map_;

    // The invalidation table: each entry with video memory under it, as
    // [lo, hi) with its key, packed so that a range is checked against all
    // of them in one pass over contiguous memory.
    std::vector<u32> span_lo_;
    std::vector<u32> span_hi_;
    std::vector<u64> span_key_;
    // How many spans touch each 4 KiB page: most dirty runs (framebuffers,
    // the guest's other data) lie over no texture and are turned away here
    // without looking at the spans at all. The TCW addresses 16 MiB; the
    // largest texture reaches less than 3 MiB beyond.
    static constexpr u32 kPageShift = 12;
    static constexpr u32 kPages = 32u << (20 - kPageShift);
    std::vector<u32> page_spans_ = std::vector<u32>(kPages);

    std::unordered_map<u32, VkSampler> samplers_;
    Entry fallback_;

    const u8* vram_ = nullptr;
    size_t vram_size_ = 0;
    std::array<u32, kPaletteSize> palette_{};
    bool palette_given_ = false;
    u32 text_control_ = 0;

    std::vector<std::pair<u32, u32>> written_;  // video memory a render was written back to

    // Read at create.
    bool no_mipmaps_ = false;
    std::string dump_mips_;
    u32 mip_dumps_ = 0;

    std::vector<u32> texels_;  // decode scratch, kept to spare allocations
};

}  // namespace orvik::render::vk

// The texture cache's bookkeeping: keys, hits and misses, what happens to a
// texture the guest overwrites, retirement, eviction, and making a texture
// from video memory. The GPU side (staging, images, samplers, sets) is in
// texture_upload.cpp.

#include "render/vk/texture_cache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/env.h"
#include "mem/map.h"
#include "render/png/png.h"
#include "render/texture_hash.h"

namespace orvik::render::vk {

namespace {

u64 now_ns() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// ORVIK_TEX_SLOW, read once per process when the first decode has finished.
f64 slow_threshold() {
    static const f64 threshold = [] {
        const std::optional<std::string> value = env_value("ORVIK_TEX_SLOW");
        return slow_decode_threshold(value ? value->c_str() : nullptr);
    }();
    return threshold;
}

// Whether any of [lo[i], hi[i]) for i in [from, n) overlaps [a, b): the
// index of the first that does, else n. Blocks of 16 are tested without
// branches, so the common case, a range over no texture, runs as vector
// code.
size_t next_overlap(const u32* lo, const u32* hi, size_t from, size_t n, u32 a, u32 b) {
    constexpr size_t kBlock = 16;
    size_t i = from;
    while (i + kBlock <= n) {
        u32 any = 0;
        for (size_t j = 0; j < kBlock; ++j) any |= static_cast<u32>(lo[i + j] < b) & static_cast<u32>(a < hi[i + j]);
        if (any != 0) break;
        i += kBlock;
    }
    for (; i < n; ++i) {
        if (lo[i] < b && a < hi[i]) return i;
    }
    return n;
}

}  // namespace

bool TextureCache::create(const Context& ctx, VkDescriptorSetLayout layout) {
    destroy();
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, pool_sets};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = pool_sets;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    if (ctx.device == VK_NULL_HANDLE || pool_sets == 0 ||
        vkCreateDescriptorPool(ctx.device, &info, nullptr, &pool_) != VK_SUCCESS) {
        pool_ = VK_NULL_HANDLE;
        error = "vkCreateDescriptorPool failed";
        return false;
    }
    ctx_ = &ctx;
    layout_ = layout;
    no_mipmaps_ = env_switch("ORVIK_NO_MIPMAPS", EnvReading::Set);
    dump_mips_ = env_value("ORVIK_DUMP_MIPS").value_or("");
    return true;
}

void TextureCache::destroy() {
    if (ctx_ != nullptr && ctx_->device != VK_NULL_HANDLE) {
        invalidate();
        free_entry(fallback_);
        for (HostBuffer& b : staging_) b.destroy();
        for (auto& [key, sampler] : samplers_) vkDestroySampler(ctx_->device, sampler, nullptr);
        samplers_.clear();
        if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(ctx_->device, pool_, nullptr);
    }
    sets_ = 0;
    pool_ = VK_NULL_HANDLE;
    layout_ = VK_NULL_HANDLE;
    ctx_ = nullptr;
}

void TextureCache::set_memory(const u8* vram, size_t size, const u32* palette_ram, u32 palette_format) {
    vram_ = vram;
    vram_size_ = vram != nullptr ? size : 0;
    if (palette_ram != nullptr) unpack_palette(palette_ram, palette_format, palette_.data());
    rehash_palette();
    invalidate();
}

bool TextureCache::set_palette(const u32* palette_ram, u32 palette_format) {
    if (palette_ram == nullptr) return false;
    std::array<u32, kPaletteSize> next;
    unpack_palette(palette_ram, palette_format, next.data());
    if (next == palette_) return false;
    palette_ = next;
    rehash_palette();
    return true;
}

void TextureCache::rehash_palette() {
    for (u32 b = 0; b < kPaletteBanks; ++b) bank_hashes_[b] = bank_hash(palette_.data(), b);
    for (u32 s = 0; s < kPaletteBanks; ++s) selector_hashes_[s] = palette_hash(bank_hashes_, {s * 16, 16});
    for (u32 s = 0; s < 4; ++s) selector_hashes_[kPaletteBanks + s] = palette_hash(bank_hashes_, {s * 256, 256});
}

u64 TextureCache::key_for(u32 tcw, u32 tsp, bool repeat) const {
    const u64 key = texture_key(tcw, tsp, repeat, text_control_);
    // The selector's hash, as palette_hash(bank_hashes_, palette_use(tcw))
    // gives it, looked up rather than chained again for every polygon.
    switch ((tcw >> 27) & 7) {
    case 5:
        return key ^ selector_hashes_[(tcw >> 21) & 63];
    case 6:
        return key ^ selector_hashes_[kPaletteBanks + ((tcw >> 25) & 3)];
    default:
        return key;
    }
}

const TextureCache::Entry* TextureCache::find(u32 tcw, u32 tsp, bool repeat) const {
    const auto it = map_.find(key_for(tcw, tsp, repeat));
    return it != map_.end() ? &it->second : nullptr;
}

void TextureCache::begin_frame() {
    ++frame_;
    staging_slot_ = (staging_slot_ + 1) % kStagingSlots;
    staging_used_ = 0;

    // Two frames at most are in flight: four frames on, nothing the GPU
    // still runs can read a retired image.
    size_t kept = 0;
    for (size_t i = 0; i < retired_.size(); ++i) {
        if (retired_[i].frame + kRetireFrames < frame_) {
            free_entry(retired_[i].node.mapped());
        } else {
            if (kept != i) retired_[kept] = std::move(retired_[i]);
            ++kept;
        }
    }
    retired_.resize(kept);

    if (map_.size() < kEvictAt || ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE) return;
    std::vector<std::pair<u64, u64>> order;  // (last used, key)
    order.reserve(map_.size());
    for (const auto& [key, entry] : map_) order.emplace_back(entry.last_used, key);
    std::sort(order.begin(), order.end());
    for (const auto& [used, key] : order) {
        // Never a texture of this render or the one before.
        if (map_.size() <= kEvictTo || used + 1 >= frame_) break;
        const auto it = map_.find(key);
        ++evicted;
        if (used + kRetireFrames < frame_) {
            remove_span(it->second);
            free_entry(it->second);
            map_.erase(it);
        } else {
            // Used two to four frames ago: a frame in flight may still
            // sample it, so it waits as a dropped texture does.
            retire(it, used);
        }
    }
}

u32 TextureCache::invalidate_range(u32 lo, u32 hi, bool rendered) {
    if (ctx_ == nullptr || ctx_->device == VK_NULL_HANDLE || lo >= hi) return 0;
    if (rendered && replacer.active() && written_.size() < kMaxWrittenRanges &&
        std::find(written_.begin(), written_.end(), std::make_pair(lo, hi)) == written_.end()) {
        written_.emplace_back(lo, hi);
    }
    const u32 first_page = lo >> kPageShift;
    const u32 last_page = std::min((hi - 1) >> kPageShift, kPages - 1);
    bool covered = false;
    for (u32 p = first_page; p <= last_page && !covered; ++p) covered = page_spans_[p] != 0;
    if (!covered) return 0;
    u32 removed = 0;
    size_t i = 0;
    while ((i = next_overlap(span_lo_.data(), span_hi_.data(), i, span_lo_.size(), lo, hi)) < span_lo_.size()) {
        // retire() moves the last span into slot i, which is looked at next.
        retire(map_.find(span_key_[i]), frame_);
        ++removed;
    }
    dropped += removed;
    return removed;
}

u32 TextureCache::invalidate_pages(std::span<const u64> dirty) {
    static_assert(mem::kVramPageShift == kPageShift);
    const u32 pages = static_cast<u32>(dirty.size() * 64);
    auto bits_from = [&](u32 page) { return dirty[page / 64] >> (page % 64); };
    u32 removed = 0;
    u32 page = 0;
    while (page < pages) {
        const u64 ahead = bits_from(page);
        if (ahead == 0) {
            page = (page / 64 + 1) * 64;
            continue;
        }
        page += static_cast<u32>(std::countr_zero(ahead));
        const u32 first = page;
        // Whole words of dirty pages, until the run ends inside one or at
        // the start of the next.
        while (page < pages) {
            const u32 ones = static_cast<u32>(std::countr_one(bits_from(page)));
            page += ones;
            if (ones == 0 || page % 64 != 0) break;
        }
        removed += invalidate_range(first << kPageShift, page << kPageShift, false);
    }
    return removed;
}

void TextureCache::invalidate() {
    if (ctx_ != nullptr && ctx_->device != VK_NULL_HANDLE) vkDeviceWaitIdle(ctx_->device);
    for (auto& [key, entry] : map_) free_entry(entry);
    map_.clear();
    span_lo_.clear();
    span_hi_.clear();
    span_key_.clear();
    std::fill(page_spans_.begin(), page_spans_.end(), 0);
    for (Retired& r : retired_) free_entry(r.node.mapped());
    retired_.clear();
}

bool TextureCache::rendered_into(const TextureInfo& info) const {
    const u64 lo = info.address;
    const u64 hi = lo + info.size_bytes();
    for (const auto& [a, b] : written_) {
        if (lo < b && a < hi) return true;
    }
    return false;
}

void TextureCache::retire(Map::iterator it, u64 frame) {
    remove_span(it->second);
    retired_.push_back({frame, map_.extract(it)});
}

void TextureCache::add_span(u64 key, Entry& entry) {
    const u64 size = entry.info.size_bytes();
    if (size == 0) return;
    entry.span = static_cast<u32>(span_lo_.size());
    const u32 lo = entry.info.address;
    const u32 hi = static_cast<u32>(std::min<u64>(u64{lo} + size, u64{kPages} << kPageShift));
    span_lo_.push_back(lo);
    span_hi_.push_back(hi);
    span_key_.push_back(key);
    count_pages(lo, hi, 1);
}

void TextureCache::count_pages(u32 lo, u32 hi, u32 delta) {
    if (lo >= hi) return;
    const u32 last = std::min((hi - 1) >> kPageShift, kPages - 1);
    for (u32 p = lo >> kPageShift; p <= last; ++p) page_spans_[p] += delta;
}

void TextureCache::remove_span(Entry& entry) {
    const u32 i = entry.span;
    if (i == kNoSpan) return;
    entry.span = kNoSpan;
    count_pages(span_lo_[i], span_hi_[i], ~0u);  // adds -1, modulo 2^32
    const size_t last = span_lo_.size() - 1;
    if (i != last) {
        span_lo_[i] = span_lo_[last];
        span_hi_[i] = span_hi_[last];
        span_key_[i] = span_key_[last];
        map_.find(span_key_[i])->second.span = i;
    }
    span_lo_.pop_back();
    span_hi_.pop_back();
    span_key_.pop_back();
}

void TextureCache::schedule_retry(Entry& entry) {
    // The next frame first, then ever later, so a device that stays out of
    // memory is not asked again for every texture of every frame.
    entry.retry_frame = frame_ + (u64{1} << std::min<u32>(entry.tries, 4));
    ++entry.tries;
}

VkDescriptorSet TextureCache::get(VkCommandBuffer command_buffer, u32 tcw, u32 tsp, bool repeat) {
    if (vram_ == nullptr || ctx_ == nullptr) return VK_NULL_HANDLE;
    const u64 key = key_for(tcw, tsp, repeat);
    const auto it = map_.find(key);
    if (it == map_.end()) return make(command_buffer, key, tcw, tsp, repeat);
    Entry& entry = it->second;
    entry.last_used = frame_;
    if (entry.retry_frame != 0 && frame_ >= entry.retry_frame) [[unlikely]] {
        // A failure the device may have got over: a set from a pool that
        // was full, or an upload it had no memory for.
        if (entry.view != VK_NULL_HANDLE) {
            const VkDescriptorSet set = give_set(entry, tsp, repeat);
            set != VK_NULL_HANDLE ? ++made : ++failed;
            return set;
        }
        // What the failed upload made may be in a command buffer still.
        retire(it, frame_);
        return make(command_buffer, key, tcw, tsp, repeat);
    }
    ++hits;
    return entry.set;
}

VkDescriptorSet TextureCache::make(VkCommandBuffer command_buffer, u64 key, u32 tcw, u32 tsp, bool repeat) {
    Entry& entry = map_.try_emplace(key).first->second;
    entry.last_used = frame_;
    const bool described = describe_texture(tcw, tsp, texture_stride_pitch(text_control_), entry.info);
    add_span(key, entry);
    if (!described) {
        ++failed;
        return VK_NULL_HANDLE;
    }
    const VkDescriptorSet set = fill(command_buffer, entry, tsp, repeat);
    set != VK_NULL_HANDLE ? ++made : ++failed;
    return set;
}

VkDescriptorSet TextureCache::fill(VkCommandBuffer command_buffer, Entry& entry, u32 tsp, bool repeat) {
    const TextureInfo& info = entry.info;

    // Packs and dumps, with a pack or a dump folder only, and never for
    // video memory a render was written to: what lies there is a picture
    // the guest drew, not one of the title's textures.
    u64 hash = 0;
    bool hashed = false;
    const png::Image* image = nullptr;
    if (replacer.active() && !rendered_into(info)) {
        const u64 start = now_ns();
        hashed = texture_hash(info, vram_, vram_size_, palette_.data(), hash);
        replacer.hash_ms += static_cast<f64>(now_ns() - start) / 1e6;
        if (hashed) {
            ++replacer.hashed;
            if (!replacer.pack.empty()) image = replacer.find(info, hash);
        }
        const u32 limit = ctx_->max_image_dimension;
        if (image != nullptr && limit != 0 && (image->width > limit || image->height > limit)) {
            std::fprintf(stderr, "texture pack: %ux%u is larger than this GPU allows (%u)\n", image->width,
                         image->height, limit);
            image = nullptr;
        }
        if (image != nullptr && (image->width == 0 || image->height == 0 ||
                                 image->pixels.size() < u64{image->width} * image->height)) {
            image = nullptr;
        }
    }

    std::vector<std::vector<u32>> levels;
    // A pack picture alone needs no decode, unless the texture is dumped.
    if (image == nullptr || !replacer.dump_dir.empty()) {
        const u64 start = now_ns();
        const bool decoded = decode_texture(info, vram_, vram_size_, palette_.data(), texels_);
        const u64 ns = now_ns() - start;
        decode_ns += ns;
        // Before the result is looked at: a slow failure is worth a line too.
        const f64 threshold = slow_threshold();
        const f64 ms = static_cast<f64>(ns) / 1e6;
        if (threshold >= 0.0 && ms > threshold) {
            std::fprintf(stderr, "texture decode %.2f ms: %s\n", ms, info.describe().c_str());
        }
        if (!decoded) return VK_NULL_HANDLE;
        if (hashed) replacer.dump(info, hash, texels_);
        // A pack picture is drawn with one level, at its own size.
        if (image == nullptr && info.mipmapped && !no_mipmaps_) {
            decode_mips(info, levels);
            dump_mips(info, texels_, levels);
        }
    }

    const u64 upload_start = now_ns();
    const bool uploaded = image != nullptr
                              ? upload(command_buffer, entry, image->pixels.data(), image->width, image->height, {})
                              : upload(command_buffer, entry, texels_.data(), info.width, info.height, levels);
    upload_ns += now_ns() - upload_start;
    if (!uploaded) {
        schedule_retry(entry);
        return VK_NULL_HANDLE;
    }
    if (image != nullptr) ++replacer.replaced;
    return give_set(entry, tsp, repeat);
}

void TextureCache::decode_mips(const TextureInfo& info, std::vector<std::vector<u32>>& levels) {
    // Down to 8 x 8: each smaller size is the chain's level of that size.
    for (u32 previous = info.width, t = info.width / 2; previous >= 2 * kSmallestMip; previous = t, t /= 2) {
        TextureInfo level = info;
        level.width = t;
        level.height = t;
        std::vector<u32> texels;
        if (!decode_texture(level, vram_, vram_size_, palette_.data(), texels)) break;
        levels.push_back(std::move(texels));
    }
}

void TextureCache::dump_mips(const TextureInfo& info, const std::vector<u32>& top,
                             const std::vector<std::vector<u32>>& levels) {
    if (dump_mips_.empty() || mip_dumps_ >= kMaxMipDumps) return;
    ++mip_dumps_;
    const std::filesystem::path folder(dump_mips_);
    // A level that cannot be written is passed over: the dump is a
    // diagnostic and the texture is drawn all the same.
    png::write_file(folder / mip_dump_name(info.address, 0, info.width), top.data(), info.width, info.height);
    for (size_t i = 0; i < levels.size(); ++i) {
        const u32 size = level_side(info.width, static_cast<u32>(i + 1));
        png::write_file(folder / mip_dump_name(info.address, i + 1, size), levels[i].data(), size, size);
    }
}

}  // namespace orvik::render::vk

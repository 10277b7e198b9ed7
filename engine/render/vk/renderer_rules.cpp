// The renderer's decisions that need no device: pipeline keys, the draw
// order, the tile clip, the depth scale and the pipeline-cache file.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/vk/renderer.h"

namespace orvik::render::vk {

namespace {

constexpr u32 kPcwShadow = 1u << 7;
constexpr u32 kIspNoDepthWrite = 1u << 26;

u32 read_u32(std::span<const u8> bytes, u64 at) {
    u32 v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;  // the file is little-endian, as is every host this builds for
}

void append_u32(std::vector<u8>& out, u32 v) {
    const u8* p = reinterpret_cast<const u8*>(&v);
    out.insert(out.end(), p, p + 4);
}

}  // namespace

u32 pipeline_key(const Polygon& polygon, ItemKind kind, bool autosort, bool modvol) {
    const u32 isp = polygon.isp;
    const u32 tsp = polygon.tsp;
    const bool pt = kind == ItemKind::PunchThrough;
    const bool tr = kind == ItemKind::Translucent;
    // Punch-through and hardware-sorted translucent polygons are drawn in an
    // order the hardware's compare does not expect: nearer or as near wins.
    const u32 compare = pt || (tr && autosort) ? kDepthGreaterOrEqual : (isp >> 29) & 7;
    const bool write = pt || (!tr && (isp & kIspNoDepthWrite) == 0);
    u32 key = compare;
    if (write) key |= kKeyDepthWrite;
    key |= ((isp >> 27) & 3) << kKeyCullShift;
    key |= ((tsp >> 29) & 7) << kKeySrcShift;
    key |= ((tsp >> 26) & 7) << kKeyDstShift;
    if (tr) key |= kKeyBlend;
    if (modvol && !tr && (polygon.pcw & kPcwShadow) != 0) key |= kKeyStencil;
    return key;
}

void build_draw_list(const Frame& frame, std::vector<DrawItem>& items) {
    items.clear();
    const u64 vertex_count = frame.vertices.size();
    auto add = [&](const std::vector<Polygon>& list, u8 translucent, u8 punch_through) {
        for (const Polygon& p : list) {
            // A frame an extension changed may point past its vertices; the
            // GPU would read past the buffer.
            if (u64{p.first} + p.count > vertex_count) continue;
            f32 min_z = 1e30f;
            for (u32 i = 0; i < p.count; ++i) min_z = std::min(min_z, frame.vertices[p.first + i].z);
            items.push_back({&p, min_z, translucent, punch_through});
        }
    };
    add(frame.lists[static_cast<u32>(ListType::Opaque)], 0, 0);
    add(frame.lists[static_cast<u32>(ListType::PunchThrough)], 0, 1);
    const size_t first_translucent = items.size();
    add(frame.lists[static_cast<u32>(ListType::Translucent)], 1, 0);
    // z is a reciprocal depth: the smallest is the farthest, drawn first.
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first_translucent), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.min_z < b.min_z; });
}

TileClip tile_clip(const Polygon& polygon, const FrameGeometry& geometry, VkExtent2D target) {
    TileClip out;
    out.scissor = {{0, 0}, target};
    if (polygon.clip_mode != 2 && polygon.clip_mode != 3) return out;
    if (!(geometry.width > 0.0f) || !(geometry.height > 0.0f)) return out;
    const f32 tw = static_cast<f32>(target.width);
    const f32 th = static_cast<f32>(target.height);
    const f32 sx = tw / geometry.width;
    const f32 sy = th / geometry.height;
    // Clamped on both sides, so the scissor stays inside the target however
    // far out the rectangle lies.
    const f32 left = std::min(std::max(0.0f, (polygon.clip.x0 - geometry.x) * sx), tw);
    const f32 top = std::min(std::max(0.0f, (polygon.clip.y0 - geometry.y) * sy), th);
    const f32 right = std::min((polygon.clip.x1 - geometry.x) * sx, tw);
    const f32 bottom = std::min((polygon.clip.y1 - geometry.y) * sy, th);
    const u32 l = static_cast<u32>(left);
    const u32 t = static_cast<u32>(top);
    const u32 w = static_cast<u32>(std::max(0.0f, right - left));
    const u32 h = static_cast<u32>(std::max(0.0f, bottom - top));
    if (polygon.clip_mode == 2) {
        out.scissor = {{static_cast<s32>(l), static_cast<s32>(t)}, {w, h}};
        return out;
    }
    out.outside = true;
    out.rect[0] = static_cast<f32>(l);
    out.rect[1] = static_cast<f32>(t);
    out.rect[2] = static_cast<f32>(l + w);
    out.rect[3] = static_cast<f32>(t + h);
    return out;
}

f32 depth_of(f32 z) { return std::log2(1.0f + std::max(100000.0f * z, -0.999999f)) / 34.0f; }

bool parse_pipeline_cache(std::span<const u8> bytes, PipelineCacheFile& out) {
    out.keys.clear();
    out.data.clear();
    const u64 size = bytes.size();
    if (size < 16) return false;  // the header and L at least
    if (read_u32(bytes, 0) != kPipelineCacheMagic || read_u32(bytes, 4) != kPipelineCacheVersion) return false;
    // In 64 bits and as a quotient: 16 + 4N must not wrap for a large N.
    const u64 n = read_u32(bytes, 8);
    if (n > (size - 16) / 4) return false;
    out.keys.resize(n);
    for (u64 i = 0; i < n; ++i) out.keys[i] = read_u32(bytes, 12 + 4 * i) & kKeyMask;
    const u64 length_at = 12 + 4 * n;
    const u64 length = read_u32(bytes, length_at);
    // A cut-short data part still leaves the keys.
    if (length <= size - (length_at + 4)) {
        out.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(length_at + 4),
                        bytes.begin() + static_cast<std::ptrdiff_t>(length_at + 4 + length));
    }
    return true;
}

std::vector<u8> pipeline_cache_bytes(std::span<const u32> keys, std::span<const u8> data) {
    std::vector<u8> out;
    out.reserve(16 + 4 * keys.size() + data.size());
    append_u32(out, kPipelineCacheMagic);
    append_u32(out, kPipelineCacheVersion);
    append_u32(out, static_cast<u32>(keys.size()));
    for (u32 key : keys) append_u32(out, key & kKeyMask);
    append_u32(out, static_cast<u32>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace orvik::render::vk

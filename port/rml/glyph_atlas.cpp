// Packing glyphs into atlas pages, growing and compacting the pages, and
// making their textures.

#include "rml/glyph_atlas.h"

#include <algorithm>
#include <cstring>

namespace Rml::Detail {

namespace {

// Epochs are never reused, not even after Shutdown and a new Initialise, so
// geometry compiled before can always tell that it is stale.
std::uint64_t next_epoch() {
    // The first epoch is 1, so 0 is never a live one.
    static std::uint64_t counter = 0;
    return ++counter;
}

}  // namespace

GlyphAtlas::GlyphAtlas() : epoch_(next_epoch()) {}

GlyphAtlas::~GlyphAtlas() { clear(); }

long GlyphAtlas::pixels() const {
    long n = 0;
    for (const Page& p : pages_) n += long(p.size) * p.size;
    return n;
}

long GlyphAtlas::textures() const {
    long n = 0;
    for (const Page& p : pages_)
        for (const auto& [ri, t] : p.textures) n += t.handle != 0;
    return n;
}

// A hit also stamps the slot with the current frame, which is what keeps the glyph through the
// next compaction.
AtlasSlot* GlyphAtlas::find(std::uint64_t key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return nullptr;
    it->second.last_used = frame_;
    return &it->second;
}

bool GlyphAtlas::place(Page& page, int w, int h, int& x, int& y) {
    // A shelf not much taller than the glyph, else a new shelf below the
    // last, else any shelf tall enough.
    Shelf* best = nullptr;
    for (Shelf& s : page.shelves) {
        // The tolerance limits wasted rows: a box 12 high accepts shelves from 12 to 18.
        if (s.height < h || s.height > h + h / 3 + 2 || s.used + w > page.size) continue;
        if (!best || s.height < best->height) best = &s;
    }
    if (!best) {
        // Shelves are stacked downwards, so the end of the last one is the first free row.
        const int bottom = page.shelves.empty() ? 0 : page.shelves.back().y + page.shelves.back().height;
        if (bottom + h <= page.size && w <= page.size) {
            page.shelves.push_back(Shelf{bottom, h, 0});
            best = &page.shelves.back();
        }
    }
    if (!best) {
        for (Shelf& s : page.shelves) {
            if (s.height < h || s.used + w > page.size) continue;
            if (!best || s.height < best->height) best = &s;
        }
    }
    if (!best) return false;
    x = best->used;
    y = best->y;
    // Room is only taken, from left to right. The space of a single glyph is not given back until
    // the page itself is replaced.
    best->used += w;
    return true;
}

void GlyphAtlas::grow(Page& page) {
    const int old_size = page.size;
    const int size = old_size * 2;
    std::vector<byte> coverage(size_t(size) * size, 0);
    // Rows are copied one at a time because the row length changes. Each glyph keeps its texel
    // position, so slots and shelves stay valid, and new room opens to the right and below.
    for (int row = 0; row < old_size; ++row)
        std::memcpy(&coverage[size_t(row) * size], &page.coverage[size_t(row) * old_size], size_t(old_size));
    page.coverage.swap(coverage);
    page.size = size;
    ++page.version;
    // Texture coordinates are fractions of the page's size: everything
    // compiled against this page must be made again.
    epoch_ = next_epoch();
}

bool GlyphAtlas::put(const GlyphBitmap& bitmap, AtlasSlot& slot, bool log) {
    slot.width = bitmap.width;
    slot.height = bitmap.height;
    slot.left = bitmap.left;
    slot.top = bitmap.top;
    // Set before the early returns, so a glyph that is empty or finds no room has no page.
    slot.page = -1;
    if (bitmap.width <= 0 || bitmap.height <= 0) return true;
    const int w = bitmap.width + 2 * kGlyphPadding;
    const int h = bitmap.height + 2 * kGlyphPadding;
    // Checked before any page is grown, since not even the largest page could hold the box.
    if (w > kMaxPageSize || h > kMaxPageSize) {
        if (log)
            Log::Message(Log::LT_WARNING, "a glyph of %d by %d pixels is too large to draw", bitmap.width,
                         bitmap.height);
        return false;
    }
    int x = 0, y = 0;
    int page = -1;
    for (size_t p = 0; p < pages_.size() && page < 0; ++p)
        if (place(pages_[p], w, h, x, y)) page = int(p);
    // Grow the newest page before starting another, so one page holds
    // everything for as long as it can.
    while (page < 0 && !pages_.empty() && pages_.back().size < kMaxPageSize) {
        // A page of 256 may double twice here, to 1024, before a new page is considered.
        grow(pages_.back());
        if (place(pages_.back(), w, h, x, y)) page = int(pages_.size()) - 1;
    }
    if (page < 0 && int(pages_.size()) < kMaxPages) {
        Page fresh;
        fresh.size = kFirstPageSize;
        while (fresh.size < w || fresh.size < h) fresh.size *= 2;
        fresh.coverage.assign(size_t(fresh.size) * fresh.size, 0);
        pages_.push_back(std::move(fresh));
        if (place(pages_.back(), w, h, x, y)) page = int(pages_.size()) - 1;
    }
    if (page < 0) {
        // begin_frame resets the flag, so a full atlas logs at most once a frame.
        if (log && !full_logged_) {
            Log::Message(Log::LT_WARNING,
                         "the glyph atlas is full (%d pages); glyphs are left out until it is compacted", kMaxPages);
            full_logged_ = true;
        }
        return false;
    }
    // Taken only now, because adding a page can move the whole vector.
    Page& pg = pages_[size_t(page)];
    for (int row = 0; row < bitmap.height; ++row)
        std::memcpy(&pg.coverage[size_t(y + kGlyphPadding + row) * pg.size + size_t(x + kGlyphPadding)],
                    &bitmap.coverage[size_t(row) * bitmap.width], size_t(bitmap.width));
    // texture() compares this version with the one it uploaded and makes the texture again when
    // they differ.
    ++pg.version;
    slot.page = page;
    slot.x = x + kGlyphPadding;
    slot.y = y + kGlyphPadding;
    return true;
}

AtlasSlot* GlyphAtlas::add(std::uint64_t key, const GlyphBitmap& bitmap) {
    AtlasSlot slot;
    if (!put(bitmap, slot, true)) return nullptr;
    slot.last_used = frame_;
    // Map elements do not move when the table rehashes, so the returned pointer survives later
    // additions.
    return &slots_.insert_or_assign(key, slot).first->second;
}

void GlyphAtlas::release_textures(Page& page) {
    for (auto& [ri, t] : page.textures)
        if (t.handle) ri->ReleaseTexture(t.handle);
    page.textures.clear();
}

TextureHandle GlyphAtlas::texture(int page, RenderInterface& render_interface) {
    Page& pg = pages_[size_t(page)];
    // An interface seen for the first time gets an empty entry here. The page must be a real
    // index, not the -1 of a glyph without pixels.
    Texture& t = pg.textures[&render_interface];
    if (t.handle && t.version == pg.version) return t.handle;
    // Premultiplied white at the glyph's coverage: the renderer multiplies
    // the texel by the vertex colour.
    std::vector<std::uint32_t>& rgba = scratch_;
    rgba.resize(size_t(pg.size) * pg.size);
    // The product repeats the coverage in all four bytes, whatever the byte order: 0x80 becomes
    // 0x80808080.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint32_t(pg.coverage[i]) * 0x01010101u;
    const TextureHandle made = render_interface.GenerateTexture(
        Span<const byte>(reinterpret_cast<const byte*>(rgba.data()), rgba.size() * 4), Vector2i(pg.size, pg.size));
    if (t.handle) render_interface.ReleaseTexture(t.handle);
    // A failed upload stores 0, so the next call tries again.
    t.handle = made;
    t.version = pg.version;
    return made;
}

void GlyphAtlas::begin_frame() {
    ++frame_;
    full_logged_ = false;
    if (pixels() <= kBudgetPixels) return;
    // Compact only when it frees a good share: a working set larger than the
    // budget would otherwise be repacked, and all text compiled again, on
    // every frame.
    long stale = 0, total = 0;
    for (const auto& [key, s] : slots_) {
        const long area = long(s.width + 2 * kGlyphPadding) * (s.height + 2 * kGlyphPadding);
        total += area;
        // The unsigned difference gives the right age even after the frame counter wraps around.
        if (frame_ - s.last_used > kKeepFrames) stale += area;
    }
    // At least a quarter of the glyph area must be stale: 300 of 1000 compacts, 200 does not.
    if (stale * 4 < total) return;
    compact();
}

void GlyphAtlas::compact() {
    // The old pages stay alive in this local, as the pixels are copied out of them below.
    std::vector<Page> old = std::move(pages_);
    pages_.clear();
    std::vector<std::pair<std::uint64_t, AtlasSlot>> keep;
    keep.reserve(slots_.size());
    for (const auto& [key, s] : slots_)
        if (frame_ - s.last_used <= kKeepFrames) keep.emplace_back(key, s);
    slots_.clear();
    // Tallest first packs shelves tightly.
    std::sort(keep.begin(), keep.end(), [](const auto& a, const auto& b) {
        if (a.second.height != b.second.height) return a.second.height > b.second.height;
        // The key breaks ties, so the packing does not depend on the map's unspecified order.
        return a.first < b.first;
    });
    GlyphBitmap bitmap;
    for (const auto& [key, s] : keep) {
        bitmap.width = s.width;
        bitmap.height = s.height;
        bitmap.left = s.left;
        bitmap.top = s.top;
        bitmap.coverage.assign(size_t(std::max(0, s.width)) * size_t(std::max(0, s.height)), 0);
        if (s.page >= 0) {
            const Page& from = old[size_t(s.page)];
            for (int row = 0; row < s.height; ++row)
                std::memcpy(&bitmap.coverage[size_t(row) * s.width],
                            &from.coverage[size_t(s.y + row) * from.size + size_t(s.x)], size_t(s.width));
        }
        AtlasSlot slot;
        // A glyph that no longer fits is dropped. The next find misses it and it is rasterised
        // again.
        if (!put(bitmap, slot, false)) continue;
        // The old stamp is kept; a fresh one would let idle glyphs outlive kKeepFrames.
        slot.last_used = s.last_used;
        slots_.emplace(key, slot);
    }
    for (Page& p : old) release_textures(p);
    epoch_ = next_epoch();
    ++compactions_;
}

void GlyphAtlas::clear() {
    for (Page& p : pages_) release_textures(p);
    pages_.clear();
    slots_.clear();
    // Slot pointers and compiled geometry from before the clear are told stale by this change.
    epoch_ = next_epoch();
}

}  // namespace Rml::Detail

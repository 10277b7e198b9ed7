#pragma once
// The glyph atlas: rasterised glyphs packed into square pages of 8-bit
// coverage, handed to each render interface as textures of premultiplied
// white (the vertex colour tints them).
//
// A page starts at kFirstPageSize and doubles up to kMaxPageSize as it fills;
// when the largest page is full another is added. Growing a page changes the
// texture coordinates of what it holds, so it bumps the epoch, after which
// text geometry compiles itself again. At the start of a frame, when the pages
// together exceed kBudgetPixels, the glyphs used in the last kKeepFrames
// frames are packed afresh into new pages and the rest are dropped: the atlas
// stays within its budget or one frame's working set, whichever is larger,
// and never beyond kMaxPages pages (a glyph that finds no room then is not
// drawn, with a log line).

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "rml/interfaces.h"
#include "rml/types.h"

namespace Rml::Detail {

constexpr int kFirstPageSize = 256;
constexpr int kMaxPageSize = 1024;
constexpr int kMaxPages = 8;
constexpr long kBudgetPixels = 2L * kMaxPageSize * kMaxPageSize;
constexpr std::uint32_t kKeepFrames = 4;
// Empty texels around every glyph, so a filtering renderer never samples a
// neighbour.
constexpr int kGlyphPadding = 1;

// A rasterised glyph before it is packed: rows of coverage, and where its
// top-left corner lies from the pen position (x right, y up to the top).
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<byte> coverage;  // width * height
};

// Where a packed glyph lies. A glyph without pixels (a space) has no page.
struct AtlasSlot {
    int page = -1;
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
    std::uint32_t last_used = 0;
};

class GlyphAtlas {
public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The slot of a glyph already packed, marked as used in this frame; null
    // when the atlas does not hold it.
    AtlasSlot* find(std::uint64_t key);
    // Packs a bitmap under key; null when no page has room and no page may be
    // added. Slots stay where they are until the epoch changes.
    AtlasSlot* add(std::uint64_t key, const GlyphBitmap& bitmap);
    // Marks a slot as used in this frame (geometry drawn again without being
    // compiled again keeps its glyphs alive).
    void touch(AtlasSlot& slot) const { slot.last_used = frame_; }

    int page_size(int page) const { return pages_[size_t(page)].size; }
    // The page's texture for the render interface, made again when the page
    // changed since; 0 when the interface cannot make it.
    TextureHandle texture(int page, RenderInterface& render_interface);

    std::uint64_t epoch() const { return epoch_; }
    void begin_frame();
    // Releases every texture through the interface that made it and forgets
    // every glyph.
    void clear();

    int pages() const { return int(pages_.size()); }
    long pixels() const;
    int glyphs() const { return int(slots_.size()); }
    long textures() const;
    long compactions() const { return compactions_; }

private:
    struct Shelf {
        int y = 0;
        int height = 0;
        int used = 0;  // width taken from the left
    };
    struct Texture {
        TextureHandle handle = 0;
        std::uint64_t version = 0;
    };
    struct Page {
        int size = 0;
        std::vector<byte> coverage;  // size * size
        std::vector<Shelf> shelves;
        std::uint64_t version = 1;   // bumped on every change of the pixels
        std::map<RenderInterface*, Texture> textures;
    };

    // Finds room for a w by h box (padding included) in page; false when
    // there is none.
    static bool place(Page& page, int w, int h, int& x, int& y);
    // Doubles a page's size, keeping what it holds where it is.
    void grow(Page& page);
    static void release_textures(Page& page);
    // Packs the glyphs used lately into new pages and drops the rest.
    void compact();
    bool put(const GlyphBitmap& bitmap, AtlasSlot& slot, bool log);

    std::vector<Page> pages_;
    std::vector<std::uint32_t> scratch_;  // a page in RGBA, for the texture
    std::unordered_map<std::uint64_t, AtlasSlot> slots_;
    std::uint64_t epoch_;
    std::uint32_t frame_ = 0;
    long compactions_ = 0;
    bool full_logged_ = false;
};

}  // namespace Rml::Detail

#pragma once
// Text for layout and painting: choosing a font, its metrics, shaping a run
// of text, finding where its lines break, and the geometry that draws it.
//
// A run is shaped as a whole with HarfBuzz (kerning and the font's other
// default features, left to right); characters the chosen face lacks are
// taken from the fallback faces in load order, and those no face has are
// drawn as the face's missing-glyph box. Widths are sums of the shaped
// advances, in unrounded pixels, so they agree with a browser's.
//
// Lines break after a space (the spaces hang at the end of the line and take
// no width) and after a hyphen (U+002D, U+2010 or U+2013) that follows
// something other than a space and is not followed by a digit; never at a
// no-break space. A word longer than the line is left whole.
//
// Glyphs are rasterised with FreeType into atlas pages kept as textures of
// the render interface; a page starts small and grows, more pages are added
// when one is full, and glyphs unused for a few frames are dropped once the
// atlas outgrows its budget (glyph_atlas.h).

#include <cstdint>
#include <string_view>
#include <vector>

#include "rml/interfaces.h"
#include "rml/style.h"
#include "rml/types.h"

namespace Rml::Detail {

struct FontInstance;  // a face chosen for a family, style and weight, at a size
struct AtlasSlot;
using FontHandle = const FontInstance*;

// Vertical metrics of a font at its size, in pixels; ascent above the
// baseline, descent below it (both positive).
struct FontMetrics {
    float size = 0;
    float ascent = 0;
    float descent = 0;
    float line_gap = 0;
    // ascent + descent + line_gap: the font's own line spacing.
    float line_height = 0;
    float x_height = 0;

    // Where the baseline lies below the top of a line box of the given
    // height: the leading (height minus ascent and descent) split evenly above
    // and below.
    float baseline(float line_box_height) const {
        return (line_box_height - ascent - descent) * 0.5f + ascent;
    }
};

// The font for text in family (as font-family gives it; empty or unknown
// takes the family of the first face loaded), style and weight (100..900),
// at size pixels. Null only when no face is loaded. The handle lives until
// Shutdown.
FontHandle get_font(const String& family, Style::FontStyle style, int weight, float size);
FontHandle get_font(const ComputedValues& values);
const FontMetrics& font_metrics(FontHandle font);

// One shaped glyph. face is the engine's index of the face it comes from.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;  // byte offset of the first character it draws
    std::uint16_t face = 0;
    float x = 0;                // pen position from the run's start, pixels
    float offset_x = 0, offset_y = 0;  // from the pen position; y downwards
    float advance = 0;
};

// What of a run fits on a line: the characters from begin to end (bytes),
// after any spaces the line start skipped.
struct LineFit {
    size_t begin = 0;    // the first character on the line
    size_t end = 0;      // after the last character taken, spaces after it included
    size_t visible_end = 0;  // end without the spaces that hang at the line's end
    float width = 0;     // begin to visible_end
    float trailing = 0;  // the hanging spaces' width
    bool complete = false;  // the run is used up
};

// One line of a run broken alone.
struct TextLine {
    size_t begin = 0;
    size_t end = 0;  // visible end
    float width = 0;
};

// A run of text shaped in one font.
class ShapedText {
public:
    ShapedText() = default;
    ShapedText(FontHandle font, std::string_view text);

    FontHandle font() const { return font_; }
    const String& text() const { return text_; }
    const std::vector<ShapedGlyph>& glyphs() const { return glyphs_; }

    // Width of the whole run, and of the characters from begin to end
    // (bytes; offsets inside a character or a glyph's cluster count from the
    // start of that cluster).
    float width() const { return x_.empty() ? 0.0f : x_.back(); }
    float width(size_t begin, size_t end) const;

    // Fills a line that has available pixels left. On an empty line the
    // spaces at begin are skipped and at least one word is taken even when it
    // does not fit; on a line already holding something, nothing is taken
    // (end == begin) when the first word does not fit.
    LineFit fit(size_t begin, float available, bool line_empty) const;
    // Breaks the whole run into lines no wider than max_width (a word wider
    // than that stands alone on its line).
    std::vector<TextLine> break_lines(float max_width) const;

    // Whether a line may break before the run (it starts with a space) or
    // after it (it ends with a space or a hyphen), for runs that meet.
    bool can_break_before() const { return !text_.empty() && text_.front() == ' '; }
    bool can_break_after() const;

private:
    friend class TextGeometry;

    // The line may end before offset (offset 0 and the end of the run aside).
    bool break_before(size_t offset) const { return offset < breaks_.size() && breaks_[offset]; }

    FontHandle font_ = nullptr;
    std::uint64_t session_ = 0;
    String text_;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<float> x_;        // pen position before each byte offset, text_.size() + 1 entries
    std::vector<bool> breaks_;    // a line may break before this byte offset
};

// The width of text in font, shaped.
float string_width(FontHandle font, std::string_view text);

// Laid-out text to draw: pieces of shaped runs, each with its baseline's left
// end at an origin in the element's space and a colour. Compiled into
// geometry on the first Render and again after the atlas was rearranged;
// glyphs are rasterised when a piece is added, so that a frame's new glyphs
// reach the textures together. Positions are best kept on whole pixels (the
// origin's y is rounded; x places glyphs at quarter pixels).
class TextGeometry {
public:
    TextGeometry() = default;
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;
    TextGeometry(TextGeometry&& other) noexcept;
    TextGeometry& operator=(TextGeometry&& other) noexcept;

    void Clear();
    // The characters of text from begin to end (bytes).
    void Add(const ShapedText& text, size_t begin, size_t end, Vector2f origin, ColourbPremultiplied colour);
    void Add(const ShapedText& text, Vector2f origin, ColourbPremultiplied colour) {
        Add(text, 0, text.text().size(), origin, colour);
    }
    bool empty() const { return quads_.empty(); }

    void Render(RenderInterface& render_interface, Vector2f translation);

private:
    struct Quad {
        FontHandle font;
        std::uint32_t glyph;
        std::uint16_t face;
        Vector2f pen;  // where the glyph's origin goes
        ColourbPremultiplied colour;
    };
    struct Batch {
        int page;
        CompiledGeometryHandle geometry;
    };
    void release();
    void compile(RenderInterface& render_interface);

    std::vector<Quad> quads_;
    std::vector<AtlasSlot*> used_;  // the slots the compiled geometry shows
    std::uint64_t session_ = 0;
    RenderInterface* compiled_for_ = nullptr;
    std::uint64_t compiled_epoch_ = 0;
    bool dirty_ = true;
    std::vector<Batch> batches_;
};

// Starts a frame of the font engine: glyphs unused for a few frames are
// dropped when the atlas has outgrown its budget. Context::Render calls it.
void begin_text_frame();

// Frees every face, font and atlas page, releasing the textures through the
// render interfaces that made them. Shutdown calls it.
void shutdown_fonts();

// For tests and diagnostics: the atlas as it stands.
struct AtlasStats {
    int pages = 0;
    long pixels = 0;   // the pages' area
    int glyphs = 0;
    long textures = 0; // live textures made for pages
    std::uint64_t epoch = 0;
    long compactions = 0;
};
AtlasStats atlas_stats();

}  // namespace Rml::Detail

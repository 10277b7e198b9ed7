// Shaping runs of text with HarfBuzz, with fallback faces for characters the
// chosen face lacks, and finding where lines may break.

#include <algorithm>

#include "rml/font_engine.h"

namespace Rml::Detail {

namespace {

// Widths equal to the space left still fit, whatever the last bit of the
// float sum.
constexpr float kFitSlack = 1e-3f;
// Characters no face has are reported once each, up to this many.
constexpr size_t kMaxMissingReports = 256;
// Shaped runs kept for reuse: how many, and the longest text kept.
constexpr size_t kMaxCachedRuns = 4096;
constexpr size_t kMaxCachedText = 256;

// The code point at offset (the start of a character); U+FFFD for a broken
// sequence, which HarfBuzz also shapes as U+FFFD.
std::uint32_t code_point_at(std::string_view text, size_t offset) {
    const auto b = [&](size_t i) { return i < text.size() ? std::uint32_t(byte(text[i])) : 0u; };
    const std::uint32_t c = b(offset);
    if (c < 0x80) return c;
    if ((c & 0xE0) == 0xC0) return ((c & 0x1F) << 6) | (b(offset + 1) & 0x3F);
    if ((c & 0xF0) == 0xE0) return ((c & 0x0F) << 12) | ((b(offset + 1) & 0x3F) << 6) | (b(offset + 2) & 0x3F);
    if ((c & 0xF8) == 0xF0)
        return ((c & 0x07) << 18) | ((b(offset + 1) & 0x3F) << 12) | ((b(offset + 2) & 0x3F) << 6) |
               (b(offset + 3) & 0x3F);
    return 0xFFFD;
}

// Hyphens a line may break after: U+002D, U+2010 hyphen, U+2013 en dash.
// The length in bytes of the one that starts at offset, else 0.
size_t hyphen_at(std::string_view text, size_t offset) {
    if (offset < text.size() && text[offset] == '-') return 1;
    if (offset + 3 <= text.size() && byte(text[offset]) == 0xE2 && byte(text[offset + 1]) == 0x80 &&
        (byte(text[offset + 2]) == 0x90 || byte(text[offset + 2]) == 0x93))
        return 3;
    return 0;
}

// The same for one that ends just before offset.
size_t hyphen_before(std::string_view text, size_t offset) {
    if (offset >= 1 && hyphen_at(text, offset - 1) == 1) return 1;
    if (offset >= 3 && hyphen_at(text, offset - 3) == 3) return 3;
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that take the face of the character before them: marks, joiners
// and variation selectors belong with their base.
bool follows_base(hb_unicode_funcs_t* unicode, std::uint32_t cp) {
    switch (hb_unicode_general_category(unicode, cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: break;
    }
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Whether face can draw cp. Spaces count as drawn by every face: HarfBuzz
// puts the face's space, narrowed or widened, in for those it lacks.
bool face_has(const FontFace& face, hb_unicode_funcs_t* unicode, std::uint32_t cp) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(face.hb_font, cp, &glyph)) return true;
    return hb_unicode_general_category(unicode, cp) == HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR;
}

// Shapes text[begin, end) in one face (the rest of text is context) and
// appends the glyphs, in the face's units.
void shape_run(FontEngine& engine, std::uint16_t face_index, std::string_view text, size_t begin, size_t end,
               std::vector<UnitGlyph>& out) {
    const FontFace& face = *engine.faces[face_index];
    hb_buffer_t* buffer = engine.buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), unsigned(begin), int(end - begin));
    // Left to right, always, and in English, the interface's language (not
    // the process's locale, so text shapes the same everywhere); the script
    // as the text gives it.
    static const hb_language_t english = hb_language_from_string("en", -1);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_language(buffer, english);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        UnitGlyph g;
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.face = face_index;
        g.advance = pos[i].x_advance;
        g.offset_x = pos[i].x_offset;
        g.offset_y = pos[i].y_offset;
        // The box drawn for an empty missing glyph needs room of its own.
        if (g.glyph == 0 && face.empty_notdef && g.advance <= 0) g.advance = face.units_per_em * 3 / 5;
        out.push_back(g);
    }
}

// Splits text into runs, each of the first face (the chosen one, then the
// fallbacks in load order) that has its characters.
struct Run {
    size_t begin, end;
    std::uint16_t face;
};

std::vector<Run> itemise(const FontEngine& engine, const FontInstance& font, std::string_view text) {
    hb_buffer_t* buffer = engine.buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_unicode_funcs_t* unicode = hb_buffer_get_unicode_funcs(buffer);
    std::vector<Run> runs;
    const FontFace& primary = *engine.faces[font.face];
    for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t cp = info[i].codepoint;
        std::uint16_t face = font.face;
        if (!runs.empty() && follows_base(unicode, cp)) {
            face = runs.back().face;
        } else if (!face_has(primary, unicode, cp)) {
            for (std::uint16_t f : engine.fallbacks) {
                if (f != font.face && face_has(*engine.faces[f], unicode, cp)) {
                    face = f;
                    break;
                }
            }
        }
        if (runs.empty() || runs.back().face != face) runs.push_back(Run{info[i].cluster, 0, face});
    }
    for (size_t i = 0; i < runs.size(); ++i) runs[i].end = i + 1 < runs.size() ? runs[i + 1].begin : text.size();
    return runs;
}

// The glyphs of text in font's face and the fallbacks, in font units: the
// same for every size, so kept by face and text. Menus rebuild their pages
// from text after every change, and shaping is the costly part of text.
const std::vector<UnitGlyph>& shape_cached(FontEngine& engine, const FontInstance& font, std::string_view text) {
    std::string key;
    const bool cacheable = text.size() <= kMaxCachedText;
    if (cacheable) {
        key.reserve(text.size() + 2);
        key.push_back(char(font.face & 0xFF));
        key.push_back(char(font.face >> 8));
        key.append(text);
        auto it = engine.shape_cache.find(key);
        if (it != engine.shape_cache.end()) return it->second;
    }
    std::vector<UnitGlyph>& glyphs = engine.shaped;
    glyphs.clear();
    shape_run(engine, font.face, text, 0, text.size(), glyphs);
    bool missing = false;
    for (const UnitGlyph& g : glyphs) missing = missing || g.glyph == 0;
    if (missing && !engine.fallbacks.empty()) {
        const std::vector<Run> runs = itemise(engine, font, text);
        if (runs.size() > 1 || runs.front().face != font.face) {
            glyphs.clear();
            for (const Run& r : runs) shape_run(engine, r.face, text, r.begin, r.end, glyphs);
        }
    }
    if (missing) {
        for (const UnitGlyph& g : glyphs) {
            if (g.glyph != 0 || engine.missing_characters.size() >= kMaxMissingReports) continue;
            const std::uint32_t cp = code_point_at(text, g.cluster);
            if (engine.missing_characters.insert({g.face, cp}).second)
                Log::Message(Log::LT_WARNING, "no font face has U+%04X; drawn as the missing glyph of %s", cp,
                             engine.faces[g.face]->source.c_str());
        }
    }
    if (!cacheable) return glyphs;
    // Bounded by emptying it when full: what a page shows is shaped again
    // once and kept from then on.
    if (engine.shape_cache.size() >= kMaxCachedRuns) engine.shape_cache.clear();
    return engine.shape_cache.emplace(std::move(key), glyphs).first->second;
}

}  // namespace

ShapedText::ShapedText(FontHandle font, std::string_view text) : font_(font), text_(text) {
    const size_t n = text_.size();
    x_.assign(n + 1, 0.0f);
    breaks_.assign(n + 1, false);
    FontEngine* engine = font_engine();
    if (!font || !engine || n == 0) return;
    session_ = engine->session;

    const std::vector<UnitGlyph>& shaped = shape_cached(*engine, *font, text_);
    glyphs_.resize(shaped.size());
    for (size_t i = 0; i < shaped.size(); ++i) {
        const UnitGlyph& u = shaped[i];
        const float scale = font->size / float(engine->faces[u.face]->units_per_em);
        ShapedGlyph& g = glyphs_[i];
        g.glyph = u.glyph;
        g.cluster = u.cluster;
        g.face = u.face;
        g.advance = float(u.advance) * scale;
        g.offset_x = float(u.offset_x) * scale;
        g.offset_y = -float(u.offset_y) * scale;
    }

    // Pen positions, and the width before every byte offset: an offset
    // inside a cluster counts from the cluster's start.
    std::vector<float> advance_at(n, 0.0f);
    std::vector<bool> starts(n + 1, false);
    float pen = 0;
    for (ShapedGlyph& g : glyphs_) {
        g.x = pen;
        pen += g.advance;
        if (g.cluster < n) {
            advance_at[g.cluster] += g.advance;
            starts[g.cluster] = true;
        }
    }
    starts[0] = starts[n] = true;
    float running = 0;
    for (size_t b = 0; b <= n; ++b) {
        x_[b] = starts[b] || b == 0 ? running : x_[b - 1];
        if (b < n) running += advance_at[b];
    }
    x_[n] = running;

    for (size_t p = 1; p < n; ++p) {
        if (!starts[p] || text_[p] == ' ') continue;
        if (text_[p - 1] == ' ') {
            breaks_[p] = true;
            continue;
        }
        const size_t h = hyphen_before(text_, p);
        // "a-b" breaks after the hyphen; "-5" and "x -y" keep theirs.
        if (h && p > h && text_[p - h - 1] != ' ' && !is_digit(text_[p]) && !hyphen_at(text_, p)) breaks_[p] = true;
    }
}

float ShapedText::width(size_t begin, size_t end) const {
    begin = std::min(begin, text_.size());
    end = std::min(end, text_.size());
    return end > begin ? x_[end] - x_[begin] : 0.0f;
}

bool ShapedText::can_break_after() const {
    return !text_.empty() && (text_.back() == ' ' || hyphen_before(text_, text_.size()));
}

LineFit ShapedText::fit(size_t begin, float available, bool line_empty) const {
    const size_t n = text_.size();
    LineFit out;
    size_t start = std::min(begin, n);
    if (line_empty)
        while (start < n && text_[start] == ' ') ++start;
    out.begin = out.end = out.visible_end = start;
    if (start >= n) {
        out.end = out.visible_end = n;
        out.complete = true;
        return out;
    }
    auto take = [&](size_t p) {
        size_t visible = p;
        while (visible > start && text_[visible - 1] == ' ') --visible;
        out.end = p;
        out.visible_end = visible;
        out.width = x_[visible] - x_[start];
        out.trailing = x_[p] - x_[visible];
        out.complete = p == n;
    };
    bool any = false;
    for (size_t p = start + 1; p <= n; ++p) {
        if (p < n && !break_before(p)) continue;
        size_t visible = p;
        while (visible > start && text_[visible - 1] == ' ') --visible;
        if (x_[visible] - x_[start] > available + kFitSlack) {
            // The first word alone is too wide: an empty line takes it
            // anyway, a line holding something takes none of this run.
            if (!any && line_empty) take(p);
            if (!any && !line_empty) out.begin = out.end = out.visible_end = begin;
            return out;
        }
        take(p);
        any = true;
    }
    return out;
}

std::vector<TextLine> ShapedText::break_lines(float max_width) const {
    std::vector<TextLine> lines;
    size_t pos = 0;
    for (;;) {
        const LineFit f = fit(pos, max_width, true);
        if (!(f.begin >= text_.size() && !lines.empty())) lines.push_back(TextLine{f.begin, f.visible_end, f.width});
        if (f.complete || f.end <= pos) break;
        pos = f.end;
    }
    return lines;
}

float string_width(FontHandle font, std::string_view text) { return ShapedText(font, text).width(); }

}  // namespace Rml::Detail

// Font faces: loading them, choosing one for a family, style and weight, and
// the fonts made of them at each size.

#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "rml/core.h"
#include "rml/detail.h"
#include "rml/font_engine.h"
#include "rml/string_util.h"

namespace Rml {

namespace Detail {

namespace {

// The engine lives in a function-local static that starts out empty. make_engine fills it,
// shutdown_fonts empties it, and font_engine reads it without creating anything.
std::unique_ptr<FontEngine>& engine_slot() {
    static std::unique_ptr<FontEngine> engine;
    return engine;
}

FontEngine* make_engine() {
    std::unique_ptr<FontEngine>& slot = engine_slot();
    // The slot is filled only once FreeType and the shaping buffer are both ready, so a failed
    // start leaves it empty and the next load tries again.
    if (slot) return slot.get();
    auto engine = std::make_unique<FontEngine>();
    if (FT_Init_FreeType(&engine->library) != 0) {
        // A null library makes the destructor, which runs on this return, skip FT_Done_FreeType.
        engine->library = nullptr;
        return nullptr;
    }
    engine->buffer = hb_buffer_create();
    // HarfBuzz reports a failed allocation through this call, not through a null buffer. The
    // half-built engine's destructor then frees what was made.
    if (!hb_buffer_allocation_successful(engine->buffer)) return nullptr;
    // Sessions are never reused, so text shaped before a Shutdown is known
    // to be stale after the next Initialise.
    static std::uint64_t sessions = 0;
    engine->session = ++sessions;
    slot = std::move(engine);
    return slot.get();
}

// How well a face's weight serves the desired one, lower is better: the
// order in which CSS tries the weights (first up to 500 for 400 to 500, down
// for lighter weights, up for heavier ones, then the other way).
int weight_rank(int have, int want) {
    // The steps of 1000 keep the tiers apart because face weights are held to 1 to 1000. For a
    // desired 400, a 500 face ranks 100, a 300 face 1100 and a 700 face 2300.
    if (have == want) return 0;
    if (want >= 400 && want <= 500) {
        if (have > want && have <= 500) return have - want;
        if (have < want) return 1000 + (want - have);
        return 2000 + (have - want);
    }
    if (want < 400) return have < want ? want - have : 1000 + (have - want);
    return have > want ? have - want : 1000 + (want - have);
}

float metric(hb_font_t* font, hb_ot_metrics_tag_t tag) {
    hb_position_t v = 0;
    // The result is in the font's scale. The caller sets that to the units per em first, so the
    // value comes out in font units.
    hb_ot_metrics_get_position_with_fallback(font, tag, &v);
    return float(v);
}

}  // namespace

// The null checks let a partly loaded face be destroyed on any early return. The font bytes are a
// member, so they are freed after this body and outlive the handles that read them in place.
FontFace::~FontFace() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (ft) FT_Done_Face(ft);
}

FontEngine::~FontEngine() {
    atlas.clear();
    fonts.clear();
    // FreeType frees a face's sizes with the face.
    face_sizes.clear();
    // The faces must go before the library: each destructor calls FT_Done_Face, which needs a live
    // FreeType.
    faces.clear();
    if (buffer) hb_buffer_destroy(buffer);
    if (library) FT_Done_FreeType(library);
}

FontEngine* font_engine() { return engine_slot().get(); }

// Destroying the engine also destroys the fonts and face sizes it owns, so a FontHandle obtained
// earlier dangles from here on.
void shutdown_fonts() { engine_slot().reset(); }

// The face is built in a local owner and added to the engine as the last step. An early failure
// therefore frees it and leaves the list of faces unchanged.
bool load_font_data(std::vector<byte> data, const String& source, const String& family, Style::FontStyle style,
                    Style::FontWeight weight, bool fallback_face, int face_index) {
    const char* path = source.c_str();
    FontEngine* engine = make_engine();
    if (!engine) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: the font library did not start", path);
        return false;
    }
    // Faces are referred to by 16-bit index. This limit makes 0xFFFE the highest index handed out.
    if (engine->faces.size() >= 0xFFFF) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: too many faces are loaded", path);
        return false;
    }
    // FreeType takes a negative index as a request to count the faces, so the open could succeed
    // without giving a usable one.
    if (face_index < 0) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: face %d does not exist", path, face_index);
        return false;
    }
    if (data.empty()) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: the file is empty", path);
        return false;
    }

    auto face = std::make_unique<FontFace>();
    face->source = source;
    // The bytes must be in their final place before FreeType and HarfBuzz open them, since both
    // read this memory without copying it. The vector must not be resized afterwards.
    face->data = std::move(data);
    const FT_Error error = FT_New_Memory_Face(engine->library, face->data.data(), FT_Long(face->data.size()),
                                              FT_Long(face_index), &face->ft);
    if (error != 0) {
        face->ft = nullptr;
        FT_Face probe = nullptr;
        // Index -1 opens the file just to count its faces, which tells a wrong index from an
        // unreadable file. Asking for face 3 of a two-face file logs that it holds 2 faces. Face 0
        // needs no probe.
        if (face_index > 0 &&
            FT_New_Memory_Face(engine->library, face->data.data(), FT_Long(face->data.size()), -1, &probe) == 0) {
            const long faces = long(probe->num_faces);
            FT_Done_Face(probe);
            Log::Message(Log::LT_ERROR, "cannot load font face %s: the file holds %ld face%s, not face %d", path,
                         faces, faces == 1 ? "" : "s", face_index);
        } else {
            Log::Message(Log::LT_ERROR, "cannot load font face %s: not a font file that can be read", path);
        }
        return false;
    }
    if (!FT_IS_SCALABLE(face->ft)) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: it has no outlines (bitmap fonts are not supported)",
                     path);
        return false;
    }

    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->data.data()),
                                     unsigned(face->data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->hb_face = hb_face_create(blob, unsigned(face_index));
    // The HarfBuzz face holds its own reference to the blob, so the local one can be dropped.
    hb_blob_destroy(blob);
    face->units_per_em = int(hb_face_get_upem(face->hb_face));
    // OpenType allows 16 to 16384 units per em.
    if (face->units_per_em < 16 || face->units_per_em > 16384 || hb_face_get_glyph_count(face->hb_face) == 0) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: its tables are not usable", path);
        return false;
    }
    face->hb_font = hb_font_create(face->hb_face);
    // With the scale equal to the units per em, the metrics below do not depend on a size;
    // get_font scales them for each font.
    hb_font_set_scale(face->hb_font, face->units_per_em, face->units_per_em);

    // The ascender and descender HarfBuzz picks (the typographic ones when the
    // font asks for them, else the horizontal header's) are a browser's.
    face->ascender = metric(face->hb_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
    // Font files give the descender as negative below the baseline; it is stored as a positive
    // depth. Values of 800 and -200 become 800 and 200.
    face->descender = -metric(face->hb_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
    face->line_gap = std::max(0.0f, metric(face->hb_font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP));
    face->x_height = metric(face->hb_font, HB_OT_METRICS_TAG_X_HEIGHT);
    // Without a positive height, lines would collapse onto each other. A face of 1000 units gets
    // 800 above the baseline and 200 below.
    if (!(face->ascender + face->descender > 0)) {
        face->ascender = 0.8f * float(face->units_per_em);
        face->descender = 0.2f * float(face->units_per_em);
    }

    // Glyph 0 is loaded unscaled, so no size has to be set yet. If it has no contours, rasterise
    // draws a hollow box for it.
    if (FT_Load_Glyph(face->ft, 0, FT_LOAD_NO_SCALE) == 0 && face->ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        face->empty_notdef = face->ft->glyph->outline.n_contours == 0;

    face->family = trim(family);
    if (face->family.empty()) {
        if (!face->ft->family_name || !*face->ft->family_name) {
            Log::Message(Log::LT_ERROR, "cannot load font face %s: the file names no family, and none was given",
                         path);
            return false;
        }
        face->family = face->ft->family_name;
    }
    // Families are compared by this lower-cased key, and get_font trims and lowers the requested
    // name in the same way.
    face->family_key = to_lower(face->family);
    face->style = style;
    if (weight == Style::FontWeight::Auto) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2));
        int w = os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000 ? int(os2->usWeightClass)
                : (face->ft->style_flags & FT_STYLE_FLAG_BOLD)                ? 700
                                                                              : 400;
        // Rounds to the nearest hundred: 349 gives 300, 350 gives 400, 40 is raised to 100 and 950
        // comes down to 900. A weight given by the caller is not rounded.
        face->weight = std::clamp((w + 50) / 100 * 100, 100, 900);
    } else {
        face->weight = std::clamp(int(weight), 1, 1000);
    }
    face->fallback = fallback_face;

    // A new face can change which face serves a text, so earlier shaping results are dropped. The
    // fonts can stay: they are keyed by face index, and get_font chooses the face afresh on each
    // call.
    engine->shape_cache.clear();
    const auto index = std::uint16_t(engine->faces.size());
    engine->faces.push_back(std::move(face));
    if (fallback_face) engine->fallbacks.push_back(index);
    return true;
}

// Looks first in the font's own table, then in the engine-wide index, and creates the entry if
// both miss. The engine must exist and face_index must be that of a loaded face.
FaceSize& face_size(const FontInstance& font, std::uint16_t face_index) {
    FontEngine& engine = *font_engine();
    if (font.sizes.size() <= face_index) font.sizes.resize(size_t(face_index) + 1, nullptr);
    if (FaceSize* s = font.sizes[face_index]) return *s;
    // Shared by every font that reaches this face at this size.
    FaceSize*& found = engine.face_size_index[{face_index, font.size64}];
    if (!found) {
        auto fs = std::make_unique<FaceSize>();
        // The id is the entry's position in face_sizes. glyph_slot builds it into the atlas key,
        // which keeps the same glyph at two sizes apart.
        fs->id = std::uint32_t(engine.face_sizes.size());
        fs->face = engine.faces[face_index].get();
        fs->size64 = font.size64;
        FT_Face ft = fs->face->ft;
        if (font.size64 > 0 && FT_New_Size(ft, &fs->ft_size) == 0) {
            // FT_Set_Char_Size acts on the face's active size, so the new one has to be activated
            // first.
            FT_Activate_Size(fs->ft_size);
            // 26.6 points at 72 dots per inch: the size in pixels.
            if (FT_Set_Char_Size(ft, 0, FT_F26Dot6(font.size64), 72, 72) != 0) {
                FT_Done_Size(fs->ft_size);
                // The entry is stored even without a FreeType size, so the failure is not retried.
                // glyph_slot then gives empty glyphs for it.
                fs->ft_size = nullptr;
            }
        } else {
            fs->ft_size = nullptr;
        }
        found = fs.get();
        engine.face_sizes.push_back(std::move(fs));
    }
    font.sizes[face_index] = found;
    return *found;
}

// Narrows by family, then style, then weight, and returns null only when no face is loaded. The
// engine owns the returned font.
FontHandle get_font(const String& family, Style::FontStyle style, int weight, float size) {
    FontEngine* engine = font_engine();
    if (!engine || engine->faces.empty()) return nullptr;
    const auto& faces = engine->faces;

    String key = to_lower(trim(family));
    bool known = false;
    for (const auto& f : faces) known = known || f->family_key == key;
    if (!known) {
        // A browser draws text in its default face when the family is not
        // there; the first face loaded is this engine's default.
        String fallback_key = faces.front()->family_key;
        for (const auto& f : faces)
            if (!f->fallback) {
                fallback_key = f->family_key;
                break;
            }
        // The insert succeeds only for a new name, so each family is reported once. After 64 names
        // further ones pass silently.
        if (!key.empty() && engine->unknown_families.size() < 64 && engine->unknown_families.insert(key).second)
            Log::Message(Log::LT_WARNING, "font family '%s' is not loaded; text in it uses '%s'", family.c_str(),
                         fallback_key.c_str());
        key = fallback_key;
    }

    bool style_found = false;
    // Style filters only if the family has a face in it; otherwise all the family's faces compete
    // on weight.
    for (const auto& f : faces) style_found = style_found || (f->family_key == key && f->style == style);
    if (weight <= 0) weight = 400;
    int best = -1, best_rank = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const FontFace& f = *faces[i];
        if (f.family_key != key || (style_found && f.style != style)) continue;
        const int rank = weight_rank(f.weight, weight);
        // The strict comparison keeps the face loaded first on a tie. Some face always passes the
        // filters above, so best is a valid index after the loop.
        if (best < 0 || rank < best_rank) {
            best = int(i);
            best_rank = rank;
        }
    }

    if (!(size > 0)) size = 0;  // also NaN
    size = std::min(size, kMaxFontSize);
    // Sizes are rounded to 1/64 pixel, so nearly equal ones share a font: 16.3 becomes 1043, which
    // is 16.296875 pixels.
    const auto size64 = std::int32_t(std::lround(size * 64.0f));
    auto& slot = engine->fonts[{std::uint16_t(best), size64}];
    if (!slot) {
        auto font = std::make_unique<FontInstance>();
        const FontFace& f = *faces[size_t(best)];
        font->face = std::uint16_t(best);
        font->size64 = size64;
        font->size = float(size64) / 64.0f;
        // At 16 pixels and 1000 units per em, an ascender of 800 becomes an ascent of 12.8.
        const float scale = font->size / float(f.units_per_em);
        FontMetrics& m = font->metrics;
        m.size = font->size;
        m.ascent = f.ascender * scale;
        m.descent = f.descender * scale;
        m.line_gap = f.line_gap * scale;
        m.line_height = m.ascent + m.descent + m.line_gap;
        m.x_height = f.x_height * scale;
        slot = std::move(font);
    }
    return slot.get();
}

FontHandle get_font(const ComputedValues& values) {
    return get_font(values.font_family, Style::FontStyle::Normal, values.font_weight, values.font_size);
}

const FontMetrics& font_metrics(FontHandle font) {
    static const FontMetrics none;
    return font ? font->metrics : none;
}

}  // namespace Detail

bool LoadFontFace(const String& file_path, const String& family, Style::FontStyle style, Style::FontWeight weight,
                  bool fallback_face, int face_index) {
    const char* path = file_path.c_str();
    if (!Detail::globals().initialised) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: the engine is not initialised", path);
        return false;
    }
    FileInterface& files = Detail::file_interface();
    const FileHandle file = files.Open(file_path);
    if (!file) {
        Log::Message(Log::LT_ERROR, "cannot load font face %s: the file cannot be opened", path);
        return false;
    }
    const size_t length = files.Length(file);
    std::vector<byte> data;
    // The length is checked before the buffer is sized, so an oversized file causes no allocation.
    bool ok = length > 0 && length <= Detail::kMaxFontFileSize;
    if (ok) {
        data.resize(length);
        // A short read counts as a failure, so a truncated font does not reach the loader.
        ok = files.Read(data.data(), length, file) == length;
    }
    files.Close(file);
    if (!ok) {
        if (length == 0)
            Log::Message(Log::LT_ERROR, "cannot load font face %s: the file is empty", path);
        else if (length > Detail::kMaxFontFileSize)
            Log::Message(Log::LT_ERROR, "cannot load font face %s: the file is larger than %zu MB", path,
                         Detail::kMaxFontFileSize >> 20);
        else
            Log::Message(Log::LT_ERROR, "cannot load font face %s: the file cannot be read", path);
        return false;
    }
    return Detail::load_font_data(std::move(data), file_path, family, style, weight, fallback_face, face_index);
}

}  // namespace Rml

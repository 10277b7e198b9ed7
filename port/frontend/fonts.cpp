// The interface's four faces.

#include "port/frontend/resources.h"
#include "rml/core.h"

namespace brisandle::frontend {

namespace {

// One font file with the family name and weight it is registered under.
struct Face {
    const char* file;
    const char* family;
    Rml::Style::FontWeight weight;
};

// The three Inter files share a family name, so the weight passed with each is what tells them
// apart.
constexpr Face kFaces[] = {
    {"Inter-Regular.ttf", "Inter", Rml::Style::FontWeight(400)},
    {"Inter-SemiBold.ttf", "Inter", Rml::Style::FontWeight(600)},
    {"Inter-Bold.ttf", "Inter", Rml::Style::FontWeight(700)},
    {"promptfont.ttf", "promptfont", Rml::Style::FontWeight(400)},
};

}  // namespace

bool load_fonts(const std::filesystem::path& exe_dir, std::string* error) {
    const std::filesystem::path folder = exe_dir / "frontend" / "fonts";
    for (const Face& face : kFaces) {
        const std::string path = u8_path(folder / face.file);
        // Upright, no fallback face, the file's first face.
        if (!Rml::LoadFontFace(path, face.family, Rml::Style::FontStyle::Normal, face.weight, false, 0)) {
            // The first failure ends the loading: later faces are not tried, and those already
            // loaded are not unloaded here.
            if (error != nullptr) *error = "cannot load font " + path;
            return false;
        }
    }
    return true;
}

}  // namespace brisandle::frontend

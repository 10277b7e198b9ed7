// The interface's four faces.

#include "port/frontend/font_face.h"
#include "port/frontend/resources.h"

namespace brisandle::frontend {

namespace {

struct Face {
    const char* file;
    const char* family;
    int weight;
};

constexpr Face kFaces[] = {
    {"Inter-Regular.ttf", "Inter", 400},
    {"Inter-SemiBold.ttf", "Inter", 600},
    {"Inter-Bold.ttf", "Inter", 700},
    {"promptfont.ttf", "promptfont", 400},
};

}  // namespace

bool load_fonts(const std::filesystem::path& exe_dir, std::string* error) {
    const std::filesystem::path folder = exe_dir / "frontend" / "fonts";
    for (const Face& face : kFaces) {
        const std::string path = u8_path(folder / face.file);
        if (!load_font_face(path, face.family, face.weight)) {
            if (error != nullptr) *error = "cannot load font " + path;
            return false;
        }
    }
    return true;
}

}  // namespace brisandle::frontend

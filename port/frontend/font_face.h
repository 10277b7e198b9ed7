#pragma once
// One face loaded into the interface engine: upright, not a fallback face,
// the file's first face.

#include <string>

namespace brisandle::frontend {

bool load_font_face(const std::string& path, const std::string& family, int weight);

}  // namespace brisandle::frontend

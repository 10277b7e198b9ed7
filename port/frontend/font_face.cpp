// The interface engine cannot load faces yet: every face fails, so the
// callers report "cannot load font" with the first face's path. Replaced by
// the engine's own loading once it has text.

#include "port/frontend/font_face.h"

namespace brisandle::frontend {

bool load_font_face(const std::string&, const std::string&, int) { return false; }

}  // namespace brisandle::frontend

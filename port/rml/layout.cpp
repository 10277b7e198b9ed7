// Layout and painting of a shown document.
//
// Layout is not built yet: boxes and offsets stay as they were set through
// Element::SetBox, SetOffset and SetScrollSize, so hit-testing, scrolling and
// the geometry queries work on them. Painting draws nothing yet.

#include "rml/detail.h"

namespace Rml::Detail {

void format_document(ElementDocument&, Vector2f) {}

void render_document(ElementDocument&, RenderInterface&) {}

}  // namespace Rml::Detail

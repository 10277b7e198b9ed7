#pragma once
// The interface document engine: documents written in RML (an XML markup)
// and styled with RCSS (a subset of CSS), in contexts the host feeds with
// input and renders. The launcher, the in-game menus and the HUD editor are
// written against it; its class and call names are those they use.
//
// Built so far:
// - set-up and tear-down (core.h): the file, system and render interfaces
//   (interfaces.h), Initialise, Shutdown (which leaves no state behind, so
//   the engine can start again in the same process), CreateContext;
// - markup (markup.cpp, parsed with pugixml): div, span, p, b, br, img,
//   button, select with option, any other tag as a plain element, text with
//   numeric character references, attributes without a value (<option
//   selected>), UTF-8 repaired with U+FFFD; <link> and
//   <style> style sheets, href and src resolved against the document's url
//   (where "|" stands for ":", turned back when a file is opened);
// - the document tree (element.h, element_document.h, element_select.h):
//   attributes, classes, ids, inner markup, selector queries, inline
//   properties, documents shown and hidden with modal, focus and scroll
//   flags, the select control's value;
// - style (style_sheet.h, properties.h, style.h): selectors by tag, id,
//   class, :hover and :focus, compound, descendant and child, with
//   specificity and order; the properties of ComputedValues, parsed with
//   their shorthands, in px, dp and %, and computed per element;
// - events (event.h, context.h): capture, target and bubble phases,
//   stopping, listeners on capture or bubble; pointer hover, press, click,
//   wheel and scrolling; keys, focus moves, Enter and Tab; removal of
//   elements under a running event made safe (context pointers cleared,
//   deletion deferred to the end of the outermost event);
// - hit-testing (hit_test.cpp) on the boxes elements carry, in painting
//   order, with pointer-events and overflow clipping;
// - text (text.h, with FreeType and HarfBuzz): font faces (LoadFontFace in
//   core.h) chosen by family, style and weight, with fallback faces for
//   missing characters and the missing-glyph box for the rest; metrics;
//   shaping with kerning, measuring and line breaking (ShapedText) for
//   layout; glyphs rasterised into atlas textures of the render interface
//   (glyph_atlas.h) and drawn as TextGeometry in the element's colour.
//
// - layout (layout.cpp): block boxes with collapsing margins, inline
//   content in line boxes (text broken where shaping allows, inline boxes,
//   inline-blocks, images, br), text-align and line heights, a flex row,
//   absolute and relative positioning, sizes with their minimums and
//   maximums, px, dp and %, and scroll sizes; each element's Box, offset
//   and scroll size are filled by Context::Update whenever style, the
//   viewport or the loaded fonts changed;
// - painting (paint.cpp): backgrounds, solid borders, images (textures from
//   the render interface's LoadTexture) and text, in painting order, clipped
//   by boxes that do not show their overflow, as geometry compiled once and
//   drawn every frame.
//
// Added by later work:
// - with the launcher: the select control's drop-down and the SDL back ends.

#include "rml/box.h"
#include "rml/context.h"
#include "rml/core.h"
#include "rml/element.h"
#include "rml/element_document.h"
#include "rml/element_select.h"
#include "rml/event.h"
#include "rml/input.h"
#include "rml/interfaces.h"
#include "rml/style.h"
#include "rml/types.h"
#include "rml/variant.h"

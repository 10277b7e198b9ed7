/*
 * Computes sizes, edge widths and positions of the nested areas of an element's box from the
 * content size and one table of edge widths.
 */
#include "rml/box.h"

namespace Rml {

namespace {
int area_index(BoxArea area) { return static_cast<int>(area); }  // Margin 0, Border 1, Padding 2
int edge_index(BoxEdge edge) { return static_cast<int>(edge); }
}  // namespace

float Box::GetEdge(BoxArea area, BoxEdge edge) const {
    // Content has no edges and no row in the table: its index, 3, would run past the last row.
    if (area == BoxArea::Content) return 0;
    return edges_[area_index(area)][edge_index(edge)];
}

void Box::SetEdge(BoxArea area, BoxEdge edge, float size) {
    if (area == BoxArea::Content) return;
    edges_[area_index(area)][edge_index(edge)] = size;
}

// Walks from the padding row outwards and stops at the row of area, so Content runs no step.
// Content 100 wide with padding 5 and border 1 on each side gives 110 for Padding, 112 for Border.
Vector2f Box::GetSize(BoxArea area) const {
    Vector2f size = content_;
    // Content grows by padding to the padding box, by border to the border
    // box, by margin to the margin box.
    for (int a = area_index(BoxArea::Padding); a >= area_index(area); --a) {
        size.x += edges_[a][edge_index(BoxEdge::Left)] + edges_[a][edge_index(BoxEdge::Right)];
        size.y += edges_[a][edge_index(BoxEdge::Top)] + edges_[a][edge_index(BoxEdge::Bottom)];
    }
    return size;
}

float Box::GetCumulativeEdge(BoxArea area, BoxEdge edge) const {
    switch (area) {
    case BoxArea::Margin: return edges_[0][edge_index(edge)];
    case BoxArea::Border: return 0;
    case BoxArea::Padding: return edges_[1][edge_index(edge)];
    case BoxArea::Content: return edges_[1][edge_index(edge)] + edges_[2][edge_index(edge)];
    }
    return 0;
}

Vector2f Box::GetPosition(BoxArea area) const {
    const float left = GetCumulativeEdge(area, BoxEdge::Left);
    const float top = GetCumulativeEdge(area, BoxEdge::Top);
    // The margin box starts outside the border box, hence the negated offsets.
    return area == BoxArea::Margin ? Vector2f(-left, -top) : Vector2f(left, top);
}

}  // namespace Rml

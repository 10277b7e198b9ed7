#pragma once
// An element's box, as layout fills it: the content size and the widths of
// the padding, border and margin around it.

#include "rml/types.h"

namespace Rml {

enum class BoxArea : unsigned char { Margin, Border, Padding, Content };
enum class BoxEdge : unsigned char { Top, Right, Bottom, Left };

class Box {
public:
    Box() = default;
    explicit Box(Vector2f content) : content_(content) {}

    Vector2f GetSize(BoxArea area = BoxArea::Content) const;
    void SetContent(Vector2f content) { content_ = content; }
    // The width of one edge of the padding, border or margin area.
    float GetEdge(BoxArea area, BoxEdge edge) const;
    void SetEdge(BoxArea area, BoxEdge edge, float size);
    // The top-left corner of an area, measured from the border box's.
    Vector2f GetPosition(BoxArea area) const;
    // The sum of the edges from the border box outwards (Margin) or inwards
    // (Padding, Content) to the given area on one side.
    float GetCumulativeEdge(BoxArea area, BoxEdge edge) const;

    bool operator==(const Box&) const = default;

private:
    Vector2f content_;
    // [margin, border, padding][top, right, bottom, left]
    float edges_[3][4] = {};
};

}  // namespace Rml

#pragma once
// Declared property values, as style sheets, style attributes and
// Element::SetProperty give them, before the cascade computes them. Internal
// to the engine.

#include <utility>
#include <vector>

#include "rml/types.h"

namespace Rml::Detail {

enum class PropertyId : unsigned char {
    Display, Position,
    Left, Top, Right, Bottom,
    Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight,
    MarginTop, MarginRight, MarginBottom, MarginLeft,
    PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
    BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
    BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
    BackgroundColor, Color,
    FontFamily, FontSize, FontWeight, LineHeight, TextAlign,
    OverflowX, OverflowY, PointerEvents, Cursor, TabIndex, ZIndex,
    Count
};

constexpr int kPropertyCount = static_cast<int>(PropertyId::Count);

// One declared value. Keywords are stored by their index in the property's
// keyword list (for lengths, keyword 0 is "auto" or "none").
struct PropertyValue {
    enum class Unit : unsigned char { Keyword, Px, Dp, Percent, Number, Colour, Text };
    Unit unit = Unit::Keyword;
    int keyword = 0;
    float number = 0;
    Colourb colour;
    String text;
    bool operator==(const PropertyValue&) const = default;
};

// Declarations in the order written; setting a property again replaces it in
// place, so the last one written wins within a block.
struct PropertyBlock {
    std::vector<std::pair<PropertyId, PropertyValue>> items;

    void set(PropertyId id, PropertyValue value);
    void remove(PropertyId id);
    const PropertyValue* find(PropertyId id) const;
    bool empty() const { return items.empty(); }
};

// Parses the declaration name: value into block (shorthands expand into their
// properties). On failure returns false, leaves block as it was and sets
// error ("unknown property" or why the value is invalid).
bool parse_declaration(const String& name, const String& value, PropertyBlock& block, String& error);

// Parses a declaration list ("a: b; c: d") such as a style attribute holds.
// Each bad declaration is reported through the log, naming source and line
// (0 when there is none), and skipped; the good ones are kept.
void parse_declaration_list(const String& text, const String& source, int line, PropertyBlock& block);

// The properties a name stands for: itself, or a shorthand's longhands.
// False for an unknown name.
bool property_ids(const String& name, std::vector<PropertyId>& out);

}  // namespace Rml::Detail

#pragma once
// Computed style: each element's property values after the cascade,
// inheritance and unit conversion, ready for a layout pass. Lengths are in
// context pixels (dp already multiplied by the context's density-independent
// pixel ratio); percentages stay percentages, since what they are a share of
// is only known during layout.

#include "rml/types.h"

namespace Rml {
namespace Style {

enum class Display : unsigned char { None, Block, Inline, InlineBlock, Flex };
enum class Position : unsigned char { Static, Relative, Absolute };
enum class TextAlign : unsigned char { Left, Right, Center, Justify };
enum class Overflow : unsigned char { Visible, Hidden, Auto, Scroll };
enum class PointerEvents : unsigned char { Auto, None };
enum class TabIndex : unsigned char { None, Auto };

// A length in pixels or a percentage.
struct LengthPercentage {
    enum Type : unsigned char { Length, Percentage };
    Type type = Length;
    float value = 0;
    constexpr bool operator==(const LengthPercentage&) const = default;
};

// The same, or auto (offsets, sizes, margins).
struct LengthPercentageAuto {
    enum Type : unsigned char { Auto, Length, Percentage };
    Type type = Auto;
    float value = 0;
    constexpr bool operator==(const LengthPercentageAuto&) const = default;
};

// The same, or none (maximum sizes).
struct LengthPercentageNone {
    enum Type : unsigned char { None, Length, Percentage };
    Type type = None;
    float value = 0;
    constexpr bool operator==(const LengthPercentageNone&) const = default;
};

// line-height: "normal", a multiple of the font size (inherited as the
// number, so a child with another font size gets its own multiple), or a
// length (inherited as the computed pixels).
struct LineHeight {
    enum Type : unsigned char { Normal, Number, Length };
    Type type = Normal;
    float value = 0;  // the number, or pixels
    constexpr bool operator==(const LineHeight&) const = default;
};

// A font face's slant. Faces are chosen by it before their weight.
enum class FontStyle : unsigned char { Normal, Italic };

// A font face's weight, 100 (thin) to 900 (black). Auto, when loading a face,
// takes the weight the font file declares.
enum class FontWeight : unsigned short { Auto = 0, Normal = 400, Bold = 700 };

struct ZIndex {
    bool automatic = true;
    int value = 0;
    constexpr bool operator==(const ZIndex&) const = default;
};

}  // namespace Style

// Every property the engine knows, computed. The defaults are the initial
// values; inherited properties are marked.
struct ComputedValues {
    Style::Display display = Style::Display::Inline;
    Style::Position position = Style::Position::Static;

    Style::LengthPercentageAuto left, top, right, bottom;
    Style::LengthPercentageAuto width, height;
    Style::LengthPercentage min_width, min_height;
    Style::LengthPercentageNone max_width, max_height;

    Style::LengthPercentageAuto margin_top{Style::LengthPercentageAuto::Length, 0};
    Style::LengthPercentageAuto margin_right{Style::LengthPercentageAuto::Length, 0};
    Style::LengthPercentageAuto margin_bottom{Style::LengthPercentageAuto::Length, 0};
    Style::LengthPercentageAuto margin_left{Style::LengthPercentageAuto::Length, 0};
    Style::LengthPercentage padding_top, padding_right, padding_bottom, padding_left;

    // Border widths in pixels; a border is drawn solid in its colour, which
    // is the element's color unless given.
    float border_top_width = 0, border_right_width = 0, border_bottom_width = 0,
          border_left_width = 0;
    Colourb border_top_color, border_right_color, border_bottom_color, border_left_color;

    Colourb background_color{0, 0, 0, 0};
    Colourb color{255, 255, 255, 255};  // inherited

    String font_family;         // inherited; "" leaves the choice to the font engine
    float font_size = 12;       // inherited, pixels
    int font_weight = 400;      // inherited, 100..900
    Style::LineHeight line_height;  // inherited
    Style::TextAlign text_align = Style::TextAlign::Left;  // inherited

    Style::Overflow overflow_x = Style::Overflow::Visible;
    Style::Overflow overflow_y = Style::Overflow::Visible;
    Style::PointerEvents pointer_events = Style::PointerEvents::Auto;  // inherited
    String cursor;  // inherited; "" is the host's default cursor
    Style::TabIndex tab_index = Style::TabIndex::None;
    Style::ZIndex z_index;

    // The line height in pixels: "normal" is 1.2 times the font size.
    float line_height_px() const {
        switch (line_height.type) {
        case Style::LineHeight::Normal: return 1.2f * font_size;
        case Style::LineHeight::Number: return line_height.value * font_size;
        case Style::LineHeight::Length: return line_height.value;
        }
        return font_size;
    }

    bool operator==(const ComputedValues&) const = default;
};

}  // namespace Rml

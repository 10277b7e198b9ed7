/*
 * Turns the text of style declarations into typed values in a PropertyBlock.
 * parse_declaration_list cuts a list into single declarations and passes them to
 * parse_declaration, which either expands a shorthand into its longhands or looks the name up in
 * kProperties, where the Kind tells parse_value what syntax to accept. That table is indexed by
 * PropertyId, so its rows and the enum must stay in the same order. Parsing works on a copy of the
 * block that replaces the original on success, so a refused declaration changes nothing. Errors
 * come back as text, which the list parser logs before going on.
 */
#include "rml/properties.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rml/interfaces.h"
#include "rml/string_util.h"

namespace Rml::Detail {

namespace {

using Unit = PropertyValue::Unit;

// What a property's value may be.
enum class Kind : unsigned char {
    Keyword,         // one of the property's keywords
    LengthAuto,      // auto | length | percentage (negative allowed)
    SizeAuto,        // auto | length | percentage, not negative
    Size,            // length | percentage, not negative
    SizeNone,        // none | length | percentage, not negative
    BorderWidth,     // length, not negative, no percentage
    Colour,          // #rgb #rgba #rrggbb #rrggbbaa transparent
    FontFamily,      // a name, quoted or not; the first of a list
    FontWeight,      // normal bold 100..900
    LineHeight,      // normal | number | length | percentage
    Ident,           // one identifier (cursor names)
    ZIndex,          // auto | integer
};

// One row of the property table: the lower-case name and the syntax its value must follow.
struct PropertyInfo {
    const char* name;
    Kind kind;
    // A keyword's position is what PropertyValue::keyword stores, so reordering a list changes the
    // meaning of stored values: "block" is 1 for display, "absolute" is 2 for position. Unused
    // slots are null and end the search. Rows of other kinds leave the list empty, since
    // parse_value spells out their words itself.
    std::array<const char*, 6> keywords;
};

// A row left out still compiles: the rows after it move to the wrong ids, and the last element
// gets a null name, which find_property cannot compare.
constexpr std::array<PropertyInfo, kPropertyCount> kProperties = {{
    {"display", Kind::Keyword, {"none", "block", "inline", "inline-block", "flex", nullptr}},
    {"position", Kind::Keyword, {"static", "relative", "absolute", nullptr}},
    {"left", Kind::LengthAuto, {}},
    {"top", Kind::LengthAuto, {}},
    {"right", Kind::LengthAuto, {}},
    {"bottom", Kind::LengthAuto, {}},
    {"width", Kind::SizeAuto, {}},
    {"height", Kind::SizeAuto, {}},
    {"min-width", Kind::Size, {}},
    {"min-height", Kind::Size, {}},
    {"max-width", Kind::SizeNone, {}},
    {"max-height", Kind::SizeNone, {}},
    {"margin-top", Kind::LengthAuto, {}},
    {"margin-right", Kind::LengthAuto, {}},
    {"margin-bottom", Kind::LengthAuto, {}},
    {"margin-left", Kind::LengthAuto, {}},
    {"padding-top", Kind::Size, {}},
    {"padding-right", Kind::Size, {}},
    {"padding-bottom", Kind::Size, {}},
    {"padding-left", Kind::Size, {}},
    {"border-top-width", Kind::BorderWidth, {}},
    {"border-right-width", Kind::BorderWidth, {}},
    {"border-bottom-width", Kind::BorderWidth, {}},
    {"border-left-width", Kind::BorderWidth, {}},
    {"border-top-color", Kind::Colour, {}},
    {"border-right-color", Kind::Colour, {}},
    {"border-bottom-color", Kind::Colour, {}},
    {"border-left-color", Kind::Colour, {}},
    {"background-color", Kind::Colour, {}},
    {"color", Kind::Colour, {}},
    {"font-family", Kind::FontFamily, {}},
    {"font-size", Kind::Size, {}},
    {"font-weight", Kind::FontWeight, {}},
    {"line-height", Kind::LineHeight, {}},
    {"text-align", Kind::Keyword, {"left", "right", "center", "justify", nullptr}},
    {"overflow-x", Kind::Keyword, {"visible", "hidden", "auto", "scroll", nullptr}},
    {"overflow-y", Kind::Keyword, {"visible", "hidden", "auto", "scroll", nullptr}},
    {"pointer-events", Kind::Keyword, {"auto", "none", nullptr}},
    {"cursor", Kind::Ident, {}},
    {"tab-index", Kind::Keyword, {"none", "auto", nullptr}},
    {"z-index", Kind::ZIndex, {}},
}};

// Lengths beyond this are refused: no interface needs them, and they would
// only turn into infinities in layout.
constexpr float kMaxLength = 1.0e6f;

// The index is not checked, so id must be a real property and not PropertyId::Count.
const PropertyInfo& info(PropertyId id) { return kProperties[static_cast<size_t>(id)]; }

// The comparison is exact, so callers lower-case and trim the name first. On a miss out is left
// unset.
bool find_property(std::string_view name, PropertyId& out) {
    for (int i = 0; i < kPropertyCount; ++i) {
        if (name == kProperties[i].name) {
            out = static_cast<PropertyId>(i);
            return true;
        }
    }
    return false;
}

// A CSS number: [+-]? digits [. digits] or [+-]? . digits.
bool parse_number(std::string_view s, float& out, std::string_view& rest) {
    // The extent of the number is found by hand because strtof alone would also take exponents,
    // hexadecimal, "inf" and "nan". So "1e3px" gives 1 with "e3px" left over, which parse_length
    // then refuses as a unit.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Digits are counted on both sides of the point together, so ".5" passes while "." or "+"
    // alone fails.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    // strtof needs a terminated string, which a view into a longer token does not give; the copy
    // also stops it reading past the part accepted above.
    String text(s.substr(0, i));
    float v = std::strtof(text.c_str(), nullptr);
    // A very long run of digits overflows to infinity in strtof and is refused here, as is a
    // finite value beyond the limit. Up to this point out and rest are untouched.
    if (!std::isfinite(v) || std::fabs(v) > kMaxLength) return false;
    out = v;
    rest = s.substr(i);
    return true;
}

// length | percentage: px, dp, % or a bare 0.
bool parse_length(std::string_view token, bool allow_percent, bool allow_negative, PropertyValue& out,
                  String& error) {
    // The unit is whatever follows the number and must match in lower case, so callers pass a
    // lowered token. "12.5px" splits into 12.5 and "px".
    float v = 0;
    std::string_view unit;
    if (!parse_number(token, v, unit)) {
        error = "not a length";
        return false;
    }
    if (!allow_negative && v < 0) {
        error = "negative value";
        return false;
    }
    PropertyValue p;
    p.number = v;
    if (unit == "px") {
        p.unit = Unit::Px;
    } else if (unit == "dp") {
        p.unit = Unit::Dp;
    } else if (unit == "%") {
        if (!allow_percent) {
            error = "a percentage is not allowed here";
            return false;
        }
        // Percentages keep the written figure, so "50%" is stored as 50 and not 0.5.
        p.unit = Unit::Percent;
    } else if (unit.empty() && v == 0) {
        // Zero is the same in any unit, so a bare "0" is stored as 0 px. A bare "12" falls through
        // to the error about the missing unit.
        p.unit = Unit::Px;
    } else {
        error = unit.empty() ? "a length needs a unit (px, dp or %)" : "unknown unit";
        return false;
    }
    out = p;
    return true;
}

// The value 0 to 15 of a digit in either case, or -1 for any other character, which parse_colour
// tests for.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_colour(std::string_view token, PropertyValue& out, String& error) {
    if (token == "transparent") {
        out = PropertyValue{Unit::Colour, 0, 0, Colourb{0, 0, 0, 0}, {}};
        return true;
    }
    if (token.size() < 2 || token[0] != '#') {
        error = "not a colour (#rgb, #rgba, #rrggbb or #rrggbbaa)";
        return false;
    }
    std::string_view hex = token.substr(1);
    int d[8];
    // Reads at most the eight digits d can hold. A longer string passes through this loop and is
    // refused by the length test below, before any entry of d is used.
    for (size_t i = 0; i < hex.size() && i < 8; ++i) {
        d[i] = hex_digit(hex[i]);
        if (d[i] < 0) {
            error = "bad hexadecimal digit in colour";
            return false;
        }
    }
    // Alpha starts at 255, so the forms with 3 or 6 digits, which do not write c[3], come out
    // opaque.
    byte c[4] = {0, 0, 0, 255};
    if (hex.size() == 3 || hex.size() == 4) {
        // Multiplying by 17 repeats the digit: "a" is 10, and 10 * 17 = 170 = 0xaa, so "#fa0"
        // equals "#ffaa00".
        for (size_t i = 0; i < hex.size(); ++i) c[i] = byte(d[i] * 17);
    } else if (hex.size() == 6 || hex.size() == 8) {
        // Two digits make one byte, high digit first: "80" gives 8 * 16 + 0 = 128.
        for (size_t i = 0; i < hex.size() / 2; ++i) c[i] = byte(d[2 * i] * 16 + d[2 * i + 1]);
    } else {
        error = "a colour has 3, 4, 6 or 8 hexadecimal digits";
        return false;
    }
    out = PropertyValue{Unit::Colour, 0, 0, Colourb{c[0], c[1], c[2], c[3]}, {}};
    return true;
}

bool is_ident(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        // isalnum is undefined for negative values, which a plain char may hold for bytes from
        // 0x80 up. Those bytes are accepted below so that names in UTF-8 pass.
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)) return false;
    }
    return true;
}

// One value for a longhand property. token_list holds the value split at
// blanks (quoted text kept whole); most kinds take exactly one token.
bool parse_value(PropertyId id, const std::vector<String>& tokens, const String& raw, PropertyValue& out,
                 String& error) {
    // Font families are handled before the token count is checked and from raw instead of the
    // tokens, because an unquoted name may contain blanks and its case is to be kept. For "Noto
    // Sans, Arial" the result is "Noto Sans".
    const PropertyInfo& p = info(id);
    if (p.kind == Kind::FontFamily) {
        // The first family of a list, without its quotes.
        String first = trim(raw.substr(0, raw.find(',')));
        // Quotes are stripped when both ends carry the same mark. The size test keeps a lone quote
        // character from counting as both its opening and its closing mark.
        if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') &&
            first.back() == first.front())
            first = first.substr(1, first.size() - 2);
        if (first.empty()) {
            error = "empty font family";
            return false;
        }
        out = PropertyValue{Unit::Text, 0, 0, {}, first};
        return true;
    }
    if (tokens.size() != 1) {
        error = tokens.empty() ? "empty value" : "too many values";
        return false;
    }
    // Lower-casing makes keywords, units and colours match in any case. It also means that names
    // of the Ident kind are stored in lower case.
    const String token = to_lower(tokens[0]);
    switch (p.kind) {
    case Kind::Keyword:
        // The search ends at the first null slot or at the end of the array, so a list may fill
        // all six slots without a terminator.
        for (size_t k = 0; k < p.keywords.size() && p.keywords[k]; ++k) {
            if (token == p.keywords[k]) {
                out = PropertyValue{Unit::Keyword, int(k), 0, {}, {}};
                return true;
            }
        }
        error = "unknown keyword";
        return false;
    case Kind::LengthAuto:
    case Kind::SizeAuto:
        if (token == "auto") {
            // A default PropertyValue is a Keyword with index 0, which stands for "auto" here.
            // "none" for maximum sizes and "normal" for line-height are stored the same way, so a
            // reader must know the property to tell them apart.
            out = PropertyValue{};
            return true;
        }
        return parse_length(token, true, p.kind == Kind::LengthAuto, out, error);
    case Kind::Size: return parse_length(token, true, false, out, error);
    case Kind::SizeNone:
        if (token == "none") {
            out = PropertyValue{};
            return true;
        }
        return parse_length(token, true, false, out, error);
    case Kind::BorderWidth: return parse_length(token, false, false, out, error);
    case Kind::Colour: return parse_colour(token, out, error);
    case Kind::FontWeight: {
        int w = 0;
        if (token == "normal") {
            w = 400;
        } else if (token == "bold") {
            w = 700;
        } else {
            char* end = nullptr;
            long v = std::strtol(token.c_str(), &end, 10);
            // The end test refuses trailing text such as "400x", and the remainder test refuses
            // 450. An empty token needs no test of its own: strtol returns 0 for it, which is
            // below 100.
            if (end != token.c_str() + token.size() || v < 100 || v > 900 || v % 100 != 0) {
                error = "a font weight is normal, bold or 100 to 900 in steps of 100";
                return false;
            }
            w = int(v);
        }
        out = PropertyValue{Unit::Number, 0, float(w), {}, {}};
        return true;
    }
    case Kind::LineHeight: {
        if (token == "normal") {
            out = PropertyValue{};
            return true;
        }
        float v = 0;
        std::string_view rest;
        // The bare number has to be tried first, since parse_length would refuse "1.5" for lack of
        // a unit. It also makes "0" a Number here rather than 0 px. With anything left over, as in
        // "20px", the token goes to parse_length.
        if (parse_number(token, v, rest) && rest.empty()) {
            if (v < 0) {
                error = "negative value";
                return false;
            }
            out = PropertyValue{Unit::Number, 0, v, {}, {}};
            return true;
        }
        return parse_length(token, true, false, out, error);
    }
    case Kind::Ident:
        if (!is_ident(token)) {
            error = "not a name";
            return false;
        }
        out = PropertyValue{Unit::Text, 0, 0, {}, token};
        return true;
    case Kind::ZIndex: {
        if (token == "auto") {
            out = PropertyValue{};
            return true;
        }
        char* end = nullptr;
        long v = std::strtol(token.c_str(), &end, 10);
        // The empty test is needed because strtol consumes nothing from an empty token, so the end
        // test would hold and 0 would be in range. Numbers too big for long are clamped by strtol
        // and then fail the range. Whole numbers within these limits are exact in a float.
        if (token.empty() || end != token.c_str() + token.size() || v < -1000000 || v > 1000000) {
            error = "a z-index is auto or a whole number";
            return false;
        }
        out = PropertyValue{Unit::Number, 0, float(v), {}, {}};
        return true;
    }
    // Already dealt with above the switch; listed so that the switch names each Kind, and a
    // compiler that warns of unhandled enumerators can point out a new one.
    case Kind::FontFamily: break;
    }
    error = "unsupported value";
    return false;
}

// The four sides of a box shorthand: one value for all, two for
// vertical/horizontal, three for top/horizontal/bottom, four clockwise.
bool parse_four_sides(const PropertyId (&sides)[4], const std::vector<String>& tokens, PropertyBlock& out,
                      String& error) {
    if (tokens.empty() || tokens.size() > 4) {
        error = tokens.empty() ? "empty value" : "too many values";
        return false;
    }
    // Nothing is written to out until each token has parsed.
    PropertyValue v[4];
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Token i is checked against side i, yet its value may also go to another side. That works
        // because the four sides of a shorthand share one Kind, which callers must keep true.
        if (!parse_value(sides[i], {tokens[i]}, tokens[i], v[i], error)) return false;
    }
    // The row is the token count less one, the column the side in the order top, right, bottom,
    // left. For "1px 2px 3px" row 2 is {0, 1, 2, 1}: top 1px, right 2px, bottom 3px, and left
    // takes the 2px of the right.
    static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    for (int s = 0; s < 4; ++s) out.set(sides[s], v[kPick[tokens.size() - 1][s]]);
    return true;
}

// border / border-<side>: a width and a colour in either order, either one
// optional; "none" is a zero width.
bool parse_border(std::span<const PropertyId> widths, std::span<const PropertyId> colours,
                  const std::vector<String>& tokens, PropertyBlock& out, String& error) {
    if (tokens.empty() || tokens.size() > 2) {
        error = tokens.empty() ? "empty value" : "a border is a width and a colour";
        return false;
    }
    bool have_width = false, have_colour = false;
    PropertyValue width, colour;
    for (const String& raw : tokens) {
        String t = to_lower(raw);
        // Failed attempts write their message here and it is dropped, because a token that is no
        // width may still be a colour.
        String e;
        if (!have_width && t == "none") {
            width = PropertyValue{Unit::Px, 0, 0, {}, {}};
            have_width = true;
        } else if (!have_width && parse_length(t, false, false, width, e)) {
            // Each part can be filled once, so in "1px 2px" the second token is tried as a colour
            // only and the declaration is refused.
            have_width = true;
        } else if (!have_colour && parse_colour(t, colour, e)) {
            have_colour = true;
        } else {
            error = "a border is a width and a colour";
            return false;
        }
    }
    // The widths are written even when none was given, so a width set earlier in the block does
    // not survive: "border: #f00" leaves 0 px.
    for (PropertyId id : widths) out.set(id, have_width ? width : PropertyValue{Unit::Px, 0, 0, {}, {}});
    // Without a colour the border takes the element's color, as when none
    // was ever given: the colour is removed rather than set.
    for (PropertyId id : colours) {
        if (have_colour) {
            out.set(id, colour);
        } else {
            out.remove(id);
        }
    }
    return true;
}

}  // namespace

// Replacing an existing entry keeps one entry per id, which lets remove and find stop at the first
// match. Code that edits items directly must keep to this too.
void PropertyBlock::set(PropertyId id, PropertyValue value) {
    for (auto& item : items) {
        if (item.first == id) {
            item.second = std::move(value);
            return;
        }
    }
    items.emplace_back(id, std::move(value));
}

// Erasing closes the gap and keeps the order of the rest; an id that is not present is ignored.
void PropertyBlock::remove(PropertyId id) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].first == id) {
            items.erase(items.begin() + long(i));
            return;
        }
    }
}

// The result points into items, so a later set or remove may leave it dangling or showing another
// property. It is null when the property is not declared.
const PropertyValue* PropertyBlock::find(PropertyId id) const {
    for (const auto& item : items)
        if (item.first == id) return &item.second;
    return nullptr;
}

bool property_ids(const String& raw_name, std::vector<PropertyId>& out) {
    using P = PropertyId;
    // The first count entries of ids are valid. The rest are zero, which is the value of
    // PropertyId::Display, so they must not be read as properties.
    struct Shorthand {
        const char* name;
        std::array<P, 8> ids;
        int count;
    };
    // These names repeat the ones parse_declaration expands; a shorthand added in one place must
    // be added in the other, or the two disagree on what it covers.
    static constexpr Shorthand kShorthands[] = {
        {"margin", {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft}, 4},
        {"padding", {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft}, 4},
        {"border-width", {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth}, 4},
        {"border-color", {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}, 4},
        {"border",
         {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth, P::BorderTopColor,
          P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor},
         8},
        {"border-top", {P::BorderTopWidth, P::BorderTopColor}, 2},
        {"border-right", {P::BorderRightWidth, P::BorderRightColor}, 2},
        {"border-bottom", {P::BorderBottomWidth, P::BorderBottomColor}, 2},
        {"border-left", {P::BorderLeftWidth, P::BorderLeftColor}, 2},
        {"overflow", {P::OverflowX, P::OverflowY}, 2},
    };
    const String name = to_lower(trim(raw_name));
    for (const Shorthand& s : kShorthands) {
        if (name == s.name) {
            // Replaces whatever out held. For an unknown name out is left as it was.
            out.assign(s.ids.begin(), s.ids.begin() + s.count);
            return true;
        }
    }
    PropertyId id;
    if (!find_property(name, id)) return false;
    out.assign(1, id);
    return true;
}

bool parse_declaration(const String& raw_name, const String& raw_value, PropertyBlock& block, String& error) {
    const String name = to_lower(trim(raw_name));
    const String value = trim(raw_value);
    const std::vector<String> tokens = split_value(value);
    using P = PropertyId;

    // Shorthands write several entries and a border may remove some, so the work is done on a copy
    // rather than undone on failure. The price is one copy of the block per declaration.
    PropertyBlock out = block;
    bool ok = false;
    if (name == "margin") {
        static constexpr P kSides[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
        ok = parse_four_sides(kSides, tokens, out, error);
    } else if (name == "padding") {
        static constexpr P kSides[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
        ok = parse_four_sides(kSides, tokens, out, error);
    } else if (name == "border-width") {
        static constexpr P kSides[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth,
                                        P::BorderLeftWidth};
        ok = parse_four_sides(kSides, tokens, out, error);
    } else if (name == "border-color") {
        static constexpr P kSides[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor,
                                        P::BorderLeftColor};
        ok = parse_four_sides(kSides, tokens, out, error);
    } else if (name == "border") {
        static constexpr P kW[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth,
                                    P::BorderLeftWidth};
        static constexpr P kC[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor,
                                    P::BorderLeftColor};
        ok = parse_border(kW, kC, tokens, out, error);
    } else if (name == "border-top" || name == "border-right" || name == "border-bottom" ||
               name == "border-left") {
        static constexpr P kW[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth,
                                    P::BorderLeftWidth};
        static constexpr P kC[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor,
                                    P::BorderLeftColor};
        int side = name == "border-top" ? 0 : name == "border-right" ? 1 : name == "border-bottom" ? 2 : 3;
        // The side picks one element from each array: "border-right" gives side 1, and so spans
        // holding just BorderRightWidth and BorderRightColor.
        ok = parse_border(std::span(kW + side, 1), std::span(kC + side, 1), tokens, out, error);
    } else if (name == "overflow") {
        PropertyValue x, y;
        if (tokens.empty() || tokens.size() > 2) {
            error = tokens.empty() ? "empty value" : "too many values";
        } else if (parse_value(P::OverflowX, {tokens[0]}, tokens[0], x, error) &&
                   parse_value(P::OverflowY, {tokens.back()}, tokens.back(), y, error)) {
            out.set(P::OverflowX, x);
            out.set(P::OverflowY, y);
            ok = true;
        }
    } else {
        PropertyId id;
        if (!find_property(name, id)) {
            // parse_declaration_list compares against this exact text to choose its message, so
            // the two must change together.
            error = "unknown property";
            return false;
        }
        PropertyValue v;
        // The whole value goes along with the tokens because a font family is read from it.
        ok = parse_value(id, tokens, value, v, error);
        if (ok) out.set(id, std::move(v));
    }
    if (ok) block = std::move(out);
    return ok;
}

void parse_declaration_list(const String& text, const String& source, int line, PropertyBlock& block) {
    // Split at ";" outside quotes; count lines for the messages.
    size_t start = 0;
    int decl_line = line;
    int cur_line = line;
    bool seen = false;
    char quote = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // One step past the end acts as a ";", so the last declaration needs no terminator.
        char c = i < text.size() ? text[i] : ';';
        // Counted before the quote test, so that newlines inside quoted text also move the line
        // on.
        if (c == '\n') ++cur_line;
        if (quote) {
            // Only the mark that opened the text closes it, so an apostrophe within double quotes
            // is plain text, and a ";" there does not split.
            if (c == quote) quote = 0;
            continue;
        }
        if (c != ';') {
            if (!seen && !std::isspace(static_cast<unsigned char>(c))) {
                seen = true;
                decl_line = cur_line;
            }
            if (c == '"' || c == '\'') quote = c;
            continue;
        }
        String decl = trim(text.substr(start, i - start));
        start = i + 1;
        seen = false;
        // Doubled or trailing semicolons leave nothing between them and are passed over without a
        // warning.
        if (decl.empty()) continue;
        // Where: the source and, when known, the line.
        const String where = line > 0 ? source + ":" + std::to_string(decl_line) : source;
        // The split is at the first colon; later ones stay in the value.
        size_t colon = decl.find(':');
        String error;
        if (colon == String::npos) {
            Log::Message(Log::LT_WARNING, "%s: declaration without ':' ignored: %s", where.c_str(), decl.c_str());
        } else if (!parse_declaration(decl.substr(0, colon), decl.substr(colon + 1), block, error)) {
            String name = trim(decl.substr(0, colon));
            if (error == "unknown property") {
                Log::Message(Log::LT_WARNING, "%s: unknown property '%s' ignored", where.c_str(), name.c_str());
            } else {
                String value = trim(decl.substr(colon + 1));
                Log::Message(Log::LT_WARNING, "%s: '%s: %s' ignored: %s", where.c_str(), name.c_str(), value.c_str(),
                             error.c_str());
            }
        }
    }
}

}  // namespace Rml::Detail

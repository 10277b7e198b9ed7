#pragma once
// Small text helpers shared inside the engine.

#include <string_view>
#include <vector>

#include "rml/types.h"

namespace Rml::Detail {

// Blanks in the CSS and XML sense: space, tab, line feed, carriage return,
// form feed. (A non-breaking space is text, not a blank.)
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

String trim(std::string_view s);
String to_lower(std::string_view s);
// Splits at runs of blanks; text in double or single quotes stays one piece.
std::vector<String> split_value(std::string_view s);
// Splits at runs of blanks (class lists).
std::vector<String> split_blanks(std::string_view s);
// Replaces each run of blanks by one space.
String collapse_blanks(std::string_view s);

}  // namespace Rml::Detail

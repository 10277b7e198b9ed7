#pragma once
// UTF-8 repair for text from outside: documents, fragments and style sheets.

#include <string_view>

#include "rml/types.h"

namespace Rml::Detail {

// Copies text, replacing every ill-formed sequence by U+FFFD: a byte that
// cannot start a character, a lead byte whose continuation bytes are missing
// or wrong, an overlong form, a surrogate or a code point above U+10FFFF.
// Each maximal ill-formed subpart gives one replacement character, so text
// around a bad byte survives. Returns the number of replacements in *count.
String repair_utf8(std::string_view text, size_t* count = nullptr);

// For markup about to be parsed: repair_utf8, plus a NUL byte and a numeric
// character reference to a code point no document may hold (0, a surrogate,
// beyond U+10FFFF) become U+FFFD. The XML parser would otherwise cut the text
// at the NUL or write an ill-formed sequence for the reference.
String repair_markup(std::string_view text, size_t* count = nullptr);

// Appends the UTF-8 encoding of a valid code point.
void append_utf8(String& out, char32_t cp);

}  // namespace Rml::Detail

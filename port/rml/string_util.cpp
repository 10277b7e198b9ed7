/*
 * Trims, lower-cases, splits and collapses text one byte at a time, handing back new strings that
 * don't depend on the viewed text. It compares only with ASCII characters, so multi-byte UTF-8
 * sequences pass through whole.
 */
#include "rml/string_util.h"

namespace Rml::Detail {

String trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a])) ++a;
    while (b > a && is_blank(s[b - 1])) --b;
    return String(s.substr(a, b - a));
}

String to_lower(std::string_view s) {
    String out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::vector<String> split_value(std::string_view s) {
    std::vector<String> out;
    String cur;
    // The quote character still open, or 0. Quotes stay in the piece: a "b c"d gives a and "b c"d.
    // An unclosed quote runs to the end.
    char quote = 0;
    for (char c : s) {
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;
        } else if (is_blank(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is emptied before reuse.
            cur.clear();
        } else {
            if (c == '"' || c == '\'') quote = c;
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::vector<String> split_blanks(std::string_view s) {
    std::vector<String> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !is_blank(s[j])) ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

String collapse_blanks(std::string_view s) {
    String out;
    out.reserve(s.size());
    bool blank = false;
    for (char c : s) {
        if (is_blank(c)) {
            // Blanks at either end shrink to one space too; they are not removed.
            if (!blank) out += ' ';
            blank = true;
        } else {
            out += c;
            blank = false;
        }
    }
    return out;
}

}  // namespace Rml::Detail

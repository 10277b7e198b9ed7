/*
 * Checks bytes against the UTF-8 rules and rebuilds the text with replacement characters where it
 * breaks them. sequence_length judges a single position, and repair_utf8 walks the text with it,
 * copying good sequences and stepping over bad ones. repair_markup runs that pass first, so its
 * own scan can look for ASCII characters byte by byte without cutting a sequence, and it adds its
 * replacements to the same count. append_utf8 stands apart and encodes a code point without
 * checking it.
 */
#include "rml/utf8.h"

namespace Rml::Detail {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed;
// *bad receives how many bytes make the maximal ill-formed subpart (at least
// one) in that case. The ranges are those of the Unicode standard's table of
// well-formed byte sequences.
size_t sequence_length(std::string_view s, size_t i, size_t* bad) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t need = 0;
    // These limits apply to the first continuation byte alone. Narrowing them excludes overlong
    // forms and out-of-range code points: E0 9F fails at once, giving *bad = 1, and 9F is then
    // judged by itself.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    // The failing byte is not counted as bad, since it may start a character. For E2 82 41 the
    // test fails at k = 2, so E2 82 becomes one replacement and 41 survives as "A".
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            *bad = k;
            return 0;
        }
        const unsigned char t = b(i + k);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) {
            *bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

// The lead byte carries the length and the top bits, and each following byte six more: U+20AC
// becomes E2 82 AC.
void append_utf8(String& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

String repair_utf8(std::string_view s, size_t* count) {
    String out;
    // A starting size, not a limit: one bad byte grows to three.
    out.reserve(s.size());
    size_t replaced = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t bad = 0;
        // Either n or bad is at least 1, so the loop moves forward on each pass.
        size_t n = sequence_length(s, i, &bad);
        if (n) {
            out.append(s.data() + i, n);
            i += n;
        } else {
            out += kReplacement;
            ++replaced;
            i += bad;
        }
    }
    if (count) *count = replaced;
    return out;
}

String repair_markup(std::string_view s, size_t* count) {
    size_t replaced = 0;
    String text = repair_utf8(s, &replaced);
    String out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // NUL is well-formed UTF-8, so the first pass let it through.
        if (c == '\0') {
            out += kReplacement;
            ++replaced;
            ++i;
            continue;
        }
        if (c == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            // &#digits; or &#xhex; : check the code point it names.
            size_t j = i + 2;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex) ++j;
            const size_t digits_at = j;
            unsigned long long v = 0;
            bool overflow = false;
            for (; j < text.size(); ++j) {
                const char d = text[j];
                int digit = -1;
                if (d >= '0' && d <= '9') digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
                if (digit < 0) break;
                v = v * (hex ? 16 : 10) + unsigned(digit);
                // Pinning v just above the limit keeps the multiplication from wrapping, however
                // many digits follow.
                if (v > 0x10FFFF) overflow = true, v = 0x110000;
            }
            // Without digits or the closing semicolon, as in "&#x;", nothing is judged: the "&" is
            // copied as plain text and the scan goes on behind it.
            if (j > digits_at && j < text.size() && text[j] == ';') {
                // For example, "&#55296;" names 0xD800, a surrogate, and is replaced; "&#65;" is
                // copied as written.
                if (overflow || v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
                    out += "&#xFFFD;";
                    ++replaced;
                } else {
                    out.append(text, i, j + 1 - i);
                }
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    if (count) *count = replaced;
    return out;
}

}  // namespace Rml::Detail

// Selector parsing and matching, and the style sheet parser.

#include "rml/style_sheet.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "rml/detail.h"
#include "rml/string_util.h"
#include "rml/utf8.h"

namespace Rml::Detail {

namespace {

// Selectors longer than this are refused; none is needed and matching cost
// grows with the length.
constexpr size_t kMaxCompounds = 32;

// The cast matters: isalnum is undefined for negative values, which a plain char may hold. Bytes
// from 0x80 up count as name characters, so UTF-8 names stay in one piece. A name may also start
// with a digit or a hyphen.
bool is_ident_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}

// A recursive descent over one selector list, with i_ as the shared cursor: parse splits at
// commas, parse_selector chains compounds, parse_compound reads one. Each leaves i_ at the first
// character it did not take, for its caller to judge.
class SelectorParser {
public:
    explicit SelectorParser(std::string_view text) : s_(text) {}

    bool parse(std::vector<Selector>& out, String& error) {
        // Selectors collect here and reach out only once the whole list has parsed, so a failure
        // leaves out untouched. A trailing comma fails as well, because the next round finds an
        // empty selector.
        std::vector<Selector> list;
        while (true) {
            Selector selector;
            if (!parse_selector(selector, error)) return false;
            list.push_back(std::move(selector));
            skip_blanks();
            if (i_ >= s_.size()) break;
            if (s_[i_] != ',') {
                error = "unexpected character in selector";
                return false;
            }
            ++i_;
        }
        out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        return true;
    }

private:
    bool skip_blanks() {
        const size_t start = i_;
        while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
        return i_ > start;
    }

    String ident() {
        const size_t start = i_;
        while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
        return String(s_.substr(start, i_ - start));
    }

    bool parse_selector(Selector& selector, String& error) {
        skip_blanks();
        unsigned ids = 0, classes = 0, tags = 0;
        while (true) {
            Compound compound;
            if (!parse_compound(compound, error)) return false;
            // extra_ids_ describes only the compound just parsed and is reset by the next
            // parse_compound, so it has to be added here.
            ids += unsigned(compound.id.empty() ? 0 : 1) + unsigned(extra_ids_);
            // Repeated classes each count, but pseudo is a bit set, so :hover:hover counts once.
            classes += unsigned(compound.classes.size()) + unsigned(__builtin_popcount(compound.pseudo));
            tags += compound.tag.empty() ? 0 : 1;
            selector.compounds.push_back(std::move(compound));
            if (selector.compounds.size() > kMaxCompounds) {
                error = "selector too long";
                return false;
            }
            // Whether blanks were passed is remembered, since a blank is a combinator only if
            // neither ">", a comma nor the end follows. In "a > b" the ">" wins, and in "a , b"
            // the blank means nothing.
            const bool blank = skip_blanks();
            if (i_ >= s_.size() || s_[i_] == ',') break;
            if (s_[i_] == '>') {
                // After ">" the loop must read another compound, so "a >" fails as empty. This
                // keeps combinators exactly one shorter than compounds, which matches relies on
                // when indexing.
                ++i_;
                skip_blanks();
                selector.combinators.push_back(Combinator::Child);
            } else if (blank) {
                selector.combinators.push_back(Combinator::Descendant);
            } else {
                error = "unsupported selector";
                return false;
            }
        }
        // For example, div.row#r-1:hover counts 1 id, 2 classes and pseudo-classes and 1 tag: 1 <<
        // 20 | 2 << 10 | 1 = 1050625.
        selector.specificity = make_specificity(ids, classes, tags);
        return true;
    }

    // tag or *, then any of #id .class :hover :focus, with nothing between.
    bool parse_compound(Compound& c, String& error) {
        extra_ids_ = 0;
        bool any = false;
        if (i_ < s_.size() && s_[i_] == '*') {
            ++i_;
            any = true;
        } else if (i_ < s_.size() && is_ident_char(s_[i_])) {
            // Tags are lower-cased, and so are pseudo-class names below; ids and classes keep
            // their case and are compared exactly.
            c.tag = to_lower(ident());
            any = true;
        }
        while (i_ < s_.size()) {
            const char k = s_[i_];
            // Any other character ends the compound without an error here; parse_selector decides
            // whether it is a combinator, a comma or unsupported.
            if (k != '#' && k != '.' && k != ':') break;
            ++i_;
            String name = ident();
            // Also catches "::", where the second colon leaves the name empty.
            if (name.empty()) {
                error = k == ':' ? "unsupported pseudo-class" : "missing name in selector";
                return false;
            }
            if (k == '#') {
                // A second id can only match when it is the same one; it
                // counts for specificity either way.
                if (!c.id.empty()) {
                    ++extra_ids_;
                    if (c.id != name) c.never = true;
                } else {
                    c.id = name;
                }
            } else if (k == '.') {
                c.classes.push_back(name);
            } else {
                const String pseudo = to_lower(name);
                if (pseudo == "hover") {
                    c.pseudo |= kPseudoHover;
                } else if (pseudo == "focus") {
                    c.pseudo |= kPseudoFocus;
                } else {
                    error = "unsupported pseudo-class :" + name;
                    return false;
                }
            }
            any = true;
        }
        if (!any) {
            error = i_ >= s_.size() ? "empty selector" : "unsupported selector";
            return false;
        }
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    int extra_ids_ = 0;
};

bool match_compound(const Compound& c, const Element& e) {
    if (c.never || ElementAccess::is_text(e)) return false;
    if (!c.tag.empty() && c.tag != e.GetTagName()) return false;
    if (!c.id.empty() && c.id != e.GetId()) return false;
    // Every demanded bit must be set, while extra ones do no harm: a hovered and focused element
    // still matches :hover. With no pseudo-class the test holds trivially.
    if ((ElementAccess::pseudo(e) & c.pseudo) != c.pseudo) return false;
    const auto& have = ElementAccess::classes(e);
    for (const String& cls : c.classes)
        if (std::find(have.begin(), have.end(), cls) == have.end()) return false;
    return true;
}

}  // namespace

bool parse_selector_list(std::string_view text, std::vector<Selector>& out, String& error) {
    return SelectorParser(text).parse(out, error);
}

bool matches(const Selector& s, const Element& element) {
    const size_t k = s.compounds.size();
    // The rightmost compound is tested first, against the element itself. Most of the work below
    // is avoided when it fails, and an empty selector matches nothing.
    if (k == 0 || !match_compound(s.compounds[k - 1], element)) return false;
    if (k == 1) return true;

    // The element and its ancestors up to its document, nearest first.
    constexpr size_t kChain = size_t(kMaxDepth) + 8;
    // Left uninitialised; only the first n entries are filled and read.
    std::array<const Element*, kChain> chain;
    size_t n = 0;
    for (const Element* e = &element; e && n < kChain; e = e->GetParentNode()) {
        chain[n++] = e;
        if (ElementAccess::is_document(*e)) break;
    }

    // ok[p]: the compounds from i to the last can be matched with compound i
    // at chain[p]. Going leftwards, a child combinator needs compound i + 1
    // at p - 1, a descendant combinator anywhere below p (so only the
    // nearest such place matters). Linear in the chain per compound.
    std::array<char, kChain> ok{}, next{};
    // The last compound has already matched at chain[0], the element itself.
    ok[0] = 1;
    size_t nearest = 0;
    // Runs from the second-last compound down to the first. With "a > b c" and the chain c, b, x,
    // b, a, compound b fits at 1 and 3; then a needs a b directly below it and fits at 4. Keeping
    // only the nearest b would miss this match.
    for (size_t i = k - 1; i-- > 0;) {
        next.fill(0);
        // n stands for "no place found", being one past the last valid position.
        size_t new_nearest = n;
        // Starts at 1 because the compounds left of the last can only fall on ancestors.
        for (size_t p = 1; p < n; ++p) {
            const bool reach = s.combinators[i] == Combinator::Child ? ok[p - 1] != 0 : p > nearest;
            if (reach && match_compound(s.compounds[i], *chain[p])) {
                next[p] = 1;
                new_nearest = std::min(new_nearest, p);
            }
        }
        if (new_nearest == n) return false;
        ok = next;
        nearest = new_nearest;
    }
    return true;
}

namespace {

// Comments become blanks, line feeds kept, so positions and lines stay.
String strip_comments(std::string_view text) {
    String out(text);
    size_t i = 0;
    char quote = 0;
    while (i < out.size()) {
        const char c = out[i];
        if (quote) {
            // A line feed also ends a quote, here and in block_end, so an unclosed quote can hide
            // comment marks or braces only on its own line.
            if (c == quote || c == '\n') quote = 0;
            ++i;
        } else if (c == '"' || c == '\'') {
            quote = c;
            ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            size_t end = out.find("*/", i + 2);
            end = end == String::npos ? out.size() : end + 2;
            for (size_t j = i; j < end; ++j)
                if (out[j] != '\n') out[j] = ' ';
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

// The position of the "}" closing the block opened at open (or the text's
// end), stepping over nested blocks and quoted text.
size_t block_end(const String& s, size_t open) {
    // open must be the position of a "{", which brings depth to 1. In "{ a { } }" the depth goes
    // 1, 2, 1, 0, so the last brace is returned.
    int depth = 0;
    char quote = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote || c == '\n') quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return s.size();
}

}  // namespace

// Each round of the loop consumes one at-rule, stray brace or complete rule and moves i past it,
// so a bad rule costs only itself and reading goes on behind it.
void parse_style_sheet(std::string_view raw, const String& source, StyleSheet& sheet, unsigned& order) {
    const String text = strip_comments(repair_utf8(raw));
    const size_t n = text.size();
    size_t i = 0;
    size_t line_pos = 0;
    int line = 1;
    // Counts on from where the last call stopped, so the text is scanned for lines just once
    // overall. Positions must therefore not decrease between calls; the loop asks for a rule's
    // start before its brace.
    auto line_of = [&](size_t pos) {
        for (; line_pos < pos && line_pos < n; ++line_pos)
            if (text[line_pos] == '\n') ++line;
        return line;
    };

    while (true) {
        while (i < n && is_blank(text[i])) ++i;
        if (i >= n) break;
        const int rule_line = line_of(i);
        if (text[i] == '@') {
            size_t j = i;
            while (j < n && text[j] != ';' && text[j] != '{') ++j;
            // At most 40 bytes of the at-rule go into the message.
            String name = trim(std::string_view(text).substr(i, std::min(j, i + 40) - i));
            Log::Message(Log::LT_WARNING, "%s:%d: at-rule ignored: %s", source.c_str(), rule_line, name.c_str());
            // An at-rule ends at its ";" or at the close of its block, nested rules included. If
            // neither is found, i lands beyond n and the loop ends.
            i = j < n && text[j] == '{' ? block_end(text, j) + 1 : j + 1;
            continue;
        }
        size_t open = i;
        while (open < n && text[open] != '{' && text[open] != '}') ++open;
        if (open >= n) {
            Log::Message(Log::LT_WARNING, "%s:%d: text after the last rule ignored", source.c_str(), rule_line);
            break;
        }
        if (text[open] == '}') {
            Log::Message(Log::LT_WARNING, "%s:%d: stray '}' ignored", source.c_str(), line_of(open));
            // The text in front of the stray brace is dropped with it, but a rule after it is
            // still read.
            i = open + 1;
            continue;
        }
        // Found before the selectors are parsed, so that an invalid rule is skipped together with
        // its whole body.
        const size_t close = block_end(text, open);
        const String prelude = trim(std::string_view(text).substr(i, open - i));
        const int body_line = line_of(open);
        if (close >= n)
            Log::Message(Log::LT_WARNING, "%s:%d: rule not closed before the end", source.c_str(), rule_line);

        std::vector<Selector> selectors;
        String error;
        if (!parse_selector_list(prelude, selectors, error)) {
            Log::Message(Log::LT_WARNING, "%s:%d: rule '%.60s' ignored: %s", source.c_str(), rule_line,
                         prelude.c_str(), error.c_str());
        } else {
            auto block = std::make_shared<PropertyBlock>();
            // For an unclosed rule close equals n, and the declarations run to the end of the
            // text.
            parse_declaration_list(text.substr(open + 1, std::min(close, n) - open - 1), source, body_line, *block);
            if (!block->empty()) {
                // All selectors of a list share one order and one property block, so "b, .x { ...
                // }" adds two rules that differ only in their selector. A block without usable
                // declarations adds no rule and uses up no order.
                for (Selector& s : selectors) sheet.rules.push_back(StyleRule{std::move(s), order, block});
                ++order;
            }
        }
        i = close + 1;
    }
}

// Has to run again after rules change, since the tables hold positions in rules. They are cleared
// first so that a second call does not file rules twice. Every selector needs at least one
// compound for back(); parsed ones have it.
void StyleSheet::build_index() {
    by_id.clear();
    by_class.clear();
    by_tag.clear();
    general.clear();
    for (size_t i = 0; i < rules.size(); ++i) {
        const Compound& c = rules[i].selector.compounds.back();
        if (!c.id.empty()) {
            by_id[c.id].push_back(i);
        } else if (!c.classes.empty()) {
            // One class is enough: .a.b is filed under a alone, and an element with both classes
            // still finds it there, once. The full match checks the rest.
            by_class[c.classes.front()].push_back(i);
        } else if (!c.tag.empty()) {
            by_tag[c.tag].push_back(i);
        } else {
            general.push_back(i);
        }
    }
}

const StyleSheet& default_style_sheet() {
    // What markup means without any style sheet: blocks are blocks, bold is
    // bold, the controls take the focus by keyboard, and a select's options
    // are its drop-down's business.
    static const StyleSheet sheet = [] {
        StyleSheet s;
        unsigned order = 0;
        parse_style_sheet("body, div, p { display: block; }\n"
                          "b { font-weight: 700; }\n"
                          "button, select { display: inline-block; tab-index: auto; }\n"
                          "option { display: none; }\n",
                          "[default style]", s, order);
        // The index is built before the sheet is handed out, because callers get it as const.
        s.build_index();
        return s;
    }();
    return sheet;
}

}  // namespace Rml::Detail

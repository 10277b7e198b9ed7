#pragma once
// Selectors and style sheets. Internal to the engine: documents gather their
// sheets from <link> and <style>, the cascade matches them, and the query
// calls (QuerySelector, QuerySelectorAll) use the same selectors.
//
// Selectors: a tag, "*", #id, .class, :hover and :focus, combined into a
// compound (div.row#r-1:hover) and chained by descendant (blank) and child
// (">") combinators; lists are separated by ",". Anything else makes the
// selector invalid.

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rml/properties.h"
#include "rml/types.h"

namespace Rml::Detail {

enum PseudoClass : unsigned { kPseudoHover = 1u << 0, kPseudoFocus = 1u << 1 };

// One compound selector: all of its parts must hold for one element.
struct Compound {
    String tag;  // lower case; empty matches any element
    String id;
    std::vector<String> classes;
    unsigned pseudo = 0;  // PseudoClass bits
    bool never = false;   // two different ids: matches nothing
};

enum class Combinator : unsigned char { Descendant, Child };

struct Selector {
    std::vector<Compound> compounds;        // left to right
    std::vector<Combinator> combinators;    // combinators[i] joins compounds[i] and compounds[i + 1]
    unsigned specificity = 0;               // ids << 20 | classes and pseudo-classes << 10 | tags
};

// The specificity of a selector written as counts of ids, of classes and
// pseudo-classes, and of tags, each saturating at 1023.
constexpr unsigned make_specificity(unsigned ids, unsigned classes, unsigned tags) {
    auto sat = [](unsigned v) { return v > 1023 ? 1023u : v; };
    return sat(ids) << 20 | sat(classes) << 10 | sat(tags);
}

// Parses a selector list. False with error set when any selector in it is
// invalid (the whole list is then dropped, as a style sheet drops the rule).
bool parse_selector_list(std::string_view text, std::vector<Selector>& out, String& error);

// Whether the element matches the selector. Ancestors are looked at up to the
// element's document; text nodes never match.
bool matches(const Selector& selector, const Element& element);

struct StyleRule {
    Selector selector;
    unsigned order = 0;  // position in the document's sheets: later wins on equal specificity
    std::shared_ptr<const PropertyBlock> properties;
};

struct StyleSheet {
    std::vector<StyleRule> rules;

    // Each rule filed once under its rightmost compound's id, else its first
    // class, else its tag, else among those that may match any element: an
    // element need only be tried against the rules filed under its own id,
    // classes and tag and the general ones.
    std::unordered_map<String, std::vector<size_t>> by_id, by_class, by_tag;
    std::vector<size_t> general;
    void build_index();
};

// Parses style sheet text and appends its rules to sheet, numbering them from
// order (which is advanced). Rules and declarations that cannot be read are
// reported through the log, naming source and line, and skipped; at-rules are
// skipped with a message.
void parse_style_sheet(std::string_view text, const String& source, StyleSheet& sheet, unsigned& order);

// The engine's own defaults, beneath every document's sheets.
const StyleSheet& default_style_sheet();

}  // namespace Rml::Detail

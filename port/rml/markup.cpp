// Markup: RML documents and fragments parsed with pugixml into elements.
//
// A document is <rml> holding <head> (with <title>, <link type="text/rcss"
// href="..."> and <style>) and <body>. Text is repaired to well-formed UTF-8
// first. Elements are made by tag: select and img have their own classes,
// every other tag is a plain element; text runs have their blanks collapsed.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <pugixml.hpp>

#include "rml/detail.h"
#include "rml/element_select.h"
#include "rml/string_util.h"
#include "rml/utf8.h"

namespace Rml::Detail {

namespace {

// Whitespace-only text is kept (it separates inline elements); layout drops
// what falls between blocks.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata;

// Line numbers of byte offsets, for messages.
class Lines {
public:
    explicit Lines(const String& text) {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') breaks_.push_back(i);
    }
    int at(std::ptrdiff_t offset) const {
        if (offset < 0) return 0;
        return int(std::upper_bound(breaks_.begin(), breaks_.end(), size_t(offset)) - breaks_.begin()) + 1;
    }

private:
    std::vector<size_t> breaks_;
};

ElementPtr make_element(const String& tag) {
    if (tag == "select") return std::make_unique<ElementFormControlSelect>();
    if (tag == "img") return std::make_unique<ElementImage>();
    return std::make_unique<Element>(tag);
}

void set_attributes(Element& e, const pugi::xml_node& node, const String& source, const Lines& lines) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        const String name = to_lower(a.name());
        // The first of two attributes of the same name holds.
        if (e.HasAttribute(name)) continue;
        if (name == "style") {
            // Parsed here rather than through SetAttribute, so that messages
            // about its declarations name the line.
            ElementAccess::set_style_attribute(e, a.value(), source, lines.at(node.offset_debug()));
        } else {
            e.SetAttribute(name, Variant(String(a.value())));
        }
    }
}

// Builds the children of node under parent, in document order, without
// recursion. Elements nested deeper than kMaxDepth below the document are
// left out.
void build_children(Element& parent, const pugi::xml_node& node, const String& source, const Lines& lines) {
    struct Item {
        pugi::xml_node node;
        Element* parent;
    };
    std::vector<Item> stack;
    std::vector<Element*> selects;
    bool too_deep = false;
    auto push_children = [&](const pugi::xml_node& n, Element* into) {
        const size_t at = stack.size();
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) stack.push_back(Item{c, into});
        std::reverse(stack.begin() + long(at), stack.end());
    };
    push_children(node, &parent);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const int depth = ElementAccess::is_document(*item.parent) ? 1 : ElementAccess::depth(*item.parent) + 1;
        switch (item.node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata: {
            if (depth > kMaxDepth) {
                too_deep = true;
                break;
            }
            String text = collapse_blanks(item.node.value());
            if (!text.empty()) ElementAccess::append(*item.parent, std::make_unique<ElementText>(text));
            break;
        }
        case pugi::node_element: {
            if (depth > kMaxDepth) {
                too_deep = true;
                break;
            }
            const String tag = to_lower(item.node.name());
            Element* e = ElementAccess::append(*item.parent, make_element(tag));
            set_attributes(*e, item.node, source, lines);
            if (tag == "select") selects.push_back(e);
            push_children(item.node, e);
            break;
        }
        default: break;  // comments, processing instructions, declarations
        }
    }
    // Options exist now: each select picks its selection.
    for (Element* s : selects) ElementAccess::children_changed(*s);
    if (too_deep)
        Log::Message(Log::LT_WARNING, "%s: elements nested more than %d deep left out", source.c_str(), kMaxDepth);
}

// Markup may write an attribute without a value, as <option selected>;
// XML wants one, so each gets the empty value (and an unquoted value gets
// quotes) before pugixml sees the text. Comments, CDATA sections, processing
// instructions and declarations are copied untouched.
String quote_attributes(const String& in) {
    String out;
    out.reserve(in.size() + 16);
    const size_t n = in.size();
    auto starts = [&](size_t i, const char* s) { return in.compare(i, std::strlen(s), s) == 0; };
    auto copy_until = [&](size_t& i, const char* end) {
        size_t j = in.find(end, i);
        j = j == String::npos ? n : j + std::strlen(end);
        out.append(in, i, j - i);
        i = j;
    };
    auto name_char = [](char c) { return !is_blank(c) && c != '=' && c != '>' && c != '/' && c != '<'; };
    size_t i = 0;
    while (i < n) {
        if (starts(i, "<!--")) {
            copy_until(i, "-->");
        } else if (starts(i, "<![CDATA[")) {
            copy_until(i, "]]>");
        } else if (starts(i, "<?")) {
            copy_until(i, "?>");
        } else if (starts(i, "<!")) {
            copy_until(i, ">");
        } else if (in[i] == '<' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(in[i + 1])) ||
                                                  static_cast<unsigned char>(in[i + 1]) >= 0x80 || in[i + 1] == '_')) {
            // A start tag: its name, then attributes up to ">" or "/>".
            out += in[i++];
            while (i < n && name_char(in[i])) out += in[i++];
            while (i < n) {
                while (i < n && is_blank(in[i])) out += in[i++];
                if (i >= n || in[i] == '>' || in[i] == '<') break;
                if (in[i] == '/') {
                    out += in[i++];
                    continue;
                }
                const size_t name_at = i;
                while (i < n && name_char(in[i])) out += in[i++];
                if (i == name_at) {  // "=" without a name: leave it to the parser
                    out += in[i++];
                    continue;
                }
                size_t j = i;
                while (j < n && is_blank(in[j])) ++j;
                if (j >= n || in[j] != '=') {
                    out += "=\"\"";
                    continue;
                }
                out.append(in, i, j + 1 - i);
                i = j + 1;
                while (i < n && is_blank(in[i])) out += in[i++];
                if (i < n && (in[i] == '"' || in[i] == '\'')) {
                    const char q = in[i];
                    size_t end = in.find(q, i + 1);
                    end = end == String::npos ? n : end + 1;
                    out.append(in, i, end - i);
                    i = end;
                } else {
                    out += '"';
                    while (i < n && !is_blank(in[i]) && in[i] != '>' && !(in[i] == '/' && i + 1 < n && in[i + 1] == '>')) {
                        if (in[i] == '"') {
                            out += "&quot;";
                        } else {
                            out += in[i];
                        }
                        ++i;
                    }
                    out += '"';
                }
            }
        } else {
            out += in[i++];
        }
    }
    return out;
}

String repaired(const String& rml, const String& source) {
    size_t count = 0;
    String text = quote_attributes(repair_markup(rml, &count));
    if (count)
        Log::Message(Log::LT_WARNING, "%s: %zu invalid character%s replaced by U+FFFD", source.c_str(), count,
                     count == 1 ? "" : "s");
    return text;
}

void read_head(ElementDocument& document, const pugi::xml_node& head, const String& url, StyleSheet& sheet,
               unsigned& order, const Lines& lines) {
    for (pugi::xml_node n = head.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const String tag = to_lower(n.name());
        if (tag == "title") {
            document.SetTitle(trim(collapse_blanks(n.text().get())));
        } else if (tag == "link") {
            const String type = to_lower(n.attribute("type").value());
            const String href = n.attribute("href").value();
            if (type != "text/rcss" || href.empty()) {
                Log::Message(Log::LT_WARNING, "%s:%d: <link> other than a style sheet ignored", url.c_str(),
                             lines.at(n.offset_debug()));
                continue;
            }
            const String sheet_url = resolve_url(url, href);
            String text;
            if (load_file(sheet_url, text)) parse_style_sheet(text, url_to_path(sheet_url), sheet, order);
        } else if (tag == "style") {
            String text;
            for (pugi::xml_node t = n.first_child(); t; t = t.next_sibling())
                if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) text += t.value();
            // Lines in the sheet's messages count from the document's top.
            parse_style_sheet(String(size_t(std::max(lines.at(n.offset_debug()) - 1, 0)), '\n') + text, url, sheet,
                              order);
        } else {
            Log::Message(Log::LT_WARNING, "%s:%d: <%s> in the head ignored", url.c_str(), lines.at(n.offset_debug()),
                         tag.c_str());
        }
    }
}

}  // namespace

std::unique_ptr<ElementDocument> parse_document(Context* context, const String& rml, const String& url) {
    const String text = repaired(rml, url);
    const Lines lines(text);
    pugi::xml_document xml;
    const pugi::xml_parse_result result = xml.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
    if (!result) {
        Log::Message(Log::LT_ERROR, "%s:%d: cannot parse the document: %s", url.c_str(), lines.at(result.offset),
                     result.description());
        return nullptr;
    }
    const pugi::xml_node root = xml.document_element();
    if (!root || to_lower(root.name()) != "rml") {
        Log::Message(Log::LT_ERROR, "%s: not an RML document (its outermost element is not <rml>)", url.c_str());
        return nullptr;
    }

    auto document = std::make_unique<ElementDocument>(context, url);
    auto sheet = std::make_shared<StyleSheet>();
    unsigned order = 0;
    pugi::xml_node body;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const String tag = to_lower(n.name());
        if (tag == "head") {
            read_head(*document, n, url, *sheet, order, lines);
        } else if (tag == "body" && !body) {
            body = n;
        } else {
            Log::Message(Log::LT_WARNING, "%s:%d: <%s> outside head and body ignored", url.c_str(),
                         lines.at(n.offset_debug()), tag.c_str());
        }
    }
    sheet->build_index();
    ElementAccess::style_sheet(*document) = std::move(sheet);
    if (body) {
        set_attributes(*document, body, url, lines);
        build_children(*document, body, url, lines);
    }
    return document;
}

void parse_fragment(Element& parent, const String& rml) {
    ElementDocument* d = parent.GetOwnerDocument();
    const String source = (d ? d->GetSourceURL() : String("[detached]")) + " (inner markup)";
    const String text = repaired(rml, source);
    const Lines lines(text);
    pugi::xml_document xml;
    const pugi::xml_parse_result result =
        xml.load_buffer(text.data(), text.size(), kParseFlags | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result) {
        // What came before the fault is kept.
        Log::Message(Log::LT_WARNING, "%s:%d: %s", source.c_str(), lines.at(result.offset), result.description());
    }
    build_children(parent, xml, source, lines);
}

}  // namespace Rml::Detail

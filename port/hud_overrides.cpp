// The HUD overrides file: one rule per line, key=value tokens, "#" comments.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "base/file_read.h"
#include "maple/card_file.h"
#include "port/hud.h"

namespace brisandle::hud {

namespace {

// Indexed by the numeric value of Anchor, so the order here must stay that of the enum. Both name
// and parse depend on it, and these exact spellings are what saved files contain.
constexpr const char* kNames[] = {"auto", "left", "center", "right", "stretch"};

constexpr const char* kHeader =
    "# brisandle HUD overrides (docs/HUD.md): rect in the console's 640x480 coordinates\n"
    "# before correction, anchor left|center|right|stretch|auto, tcw = texture words of\n"
    "# the element's pieces (none: any). Later lines win. Edited with F1 in game.\n";

constexpr const char* kExpected = ": expected rect=x0,y0,x1,y1 anchor=... [tcw=...] [full=1]";

// Texture words with the pixel-format bits 27 to 29 all set name no texture
// format the hardware has; the rule keeps them as the untextured word.
constexpr u32 kFormatBits = 7u << 27;

// The newline is absent because read has already split the text at it. The carriage return is
// included so that lines ending in CR LF parse the same.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number making up the whole text, finite.
bool read_float(std::string_view text, f32& out) {
    // strtof skips leading blanks by itself, so the end check below would not notice them.
    if (text.empty() || is_space(text.front())) return false;
    // strtof needs a terminated string, and the view may end in the middle of a line.
    const std::string s(text);
    char* end = nullptr;
    const float f = std::strtof(s.c_str(), &end);
    // "12px" stops short of the end and is refused. "inf", "nan" and an overflowing "1e999" are
    // consumed whole and fail the finite test instead.
    if (end != s.c_str() + s.size() || !std::isfinite(f)) return false;
    out = f;
    return true;
}

bool read_rect(std::string_view text, Override& rule) {
    f32 v[4];
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',');
        // The first three numbers must be followed by a comma and the fourth must not: "1,2,3"
        // fails at the third, "1,2,3,4,5" at the fourth. The rule is written only once all four
        // have been read.
        if ((i < 3) != (comma != std::string_view::npos)) return false;
        if (!read_float(text.substr(0, comma), v[i])) return false;
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    rule.x0 = v[0];
    rule.y0 = v[1];
    rule.x1 = v[2];
    rule.y1 = v[3];
    return true;
}

void add_word(std::vector<u32>& words, u32 word) {
    // The mask is 0x38000000. "-1" arrives as 0xffffffff, has all three bits set and is stored as
    // 0. This comes before the search so that several such words leave a single 0.
    if ((word & kFormatBits) == kFormatBits) word = 0;
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
}

// Each item as strtoul reads it with base prefixes, kept as 32 bits, so "-1"
// is all ones and "zz" is 0.
void read_words(std::string_view text, std::vector<u32>& words) {
    // The body runs at least once, so "tcw=" stores the word 0 and does not leave the list empty,
    // which would match every word. Likewise "1,,2" gives 1, 0, 2.
    for (;;) {
        const size_t comma = text.find(',');
        const std::string item(text.substr(0, comma));
        add_word(words, static_cast<u32>(std::strtoul(item.c_str(), nullptr, 0)));
        if (comma == std::string_view::npos) return;
        text.remove_prefix(comma + 1);
    }
}

enum class LineResult { rule, skip, fault };

// Tokens may come in any order. A repeated rect, anchor or full replaces the earlier one, while a
// repeated tcw adds its words. On a fault, rule may be partly filled and must not be used.
LineResult read_line(std::string_view line, Override& rule) {
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    bool has_rect = false;
    bool has_anchor = false;
    rule = Override{};
    size_t at = 0;
    while (at < line.size()) {
        if (is_space(line[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < line.size() && !is_space(line[end])) ++end;
        const std::string_view token = line.substr(at, end - at);
        at = end;
        const size_t equals = token.find('=');
        if (equals == std::string_view::npos) return LineResult::fault;
        const std::string_view key = token.substr(0, equals);
        const std::string_view value = token.substr(equals + 1);
        if (key == "rect") {
            if (!read_rect(value, rule)) return LineResult::fault;
            has_rect = true;
        } else if (key == "anchor") {
            if (!parse(value, rule.anchor)) return LineResult::fault;
            has_anchor = true;
        } else if (key == "tcw") {
            read_words(value, rule.tcws);
        } else if (key == "full") {
            // Any other value, such as "0" or "yes", means false and is no fault.
            rule.full = value == "1" || value == "true";
        } else {
            return LineResult::fault;
        }
    }
    // A rule needs both rect and anchor. A line with neither is skipped, be it blank, a comment or
    // only tcw and full; one without the other is a fault.
    if (has_rect && has_anchor) return LineResult::rule;
    if (!has_rect && !has_anchor) return LineResult::skip;
    return LineResult::fault;
}

}  // namespace

const char* name(Anchor anchor) {
    const u8 v = static_cast<u8>(anchor);
    // The number is tested before indexing because a cast can give the enum a value outside its
    // names.
    return v >= 1 && v <= 4 ? kNames[v] : kNames[0];
}

bool parse(std::string_view text, Anchor& anchor) {
    for (u8 i = 0; i < 5; ++i) {
        if (text == kNames[i]) {
            anchor = static_cast<Anchor>(i);
            return true;
        }
    }
    return false;
}

bool Override::covers(f32 x, f32 y, u32 tcw) const {
    // Written as a negated conjunction so that a NaN coordinate, for which every comparison is
    // false, is not covered. Corners are not sorted: with x0 above x1 the rule covers nothing.
    if (!(x >= x0 && x <= x1 && y >= y0 && y <= y1)) return false;
    return tcws.empty() || std::find(tcws.begin(), tcws.end(), tcw) != tcws.end();
}

int Overrides::match(f32 x, f32 y, u32 tcw, bool full_only) const {
    // Runs from the last index down to 0 without the unsigned counter wrapping in the body, so the
    // first hit is the latest rule. With three rules of which 0 and 2 cover the point, 2 is
    // returned.
    for (size_t i = items.size(); i-- > 0;) {
        const Override& rule = items[i];
        if (full_only && !rule.full) continue;
        if (rule.covers(x, y, tcw)) return static_cast<int>(i);
    }
    return -1;
}

// Rules are added behind those already in items, so of two files read in turn the second wins. The
// generation is left alone here.
bool Overrides::read(std::string_view text, const std::string& path, std::string* error) {
    u64 line_number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Skipped lines are counted too, so the number in the message is the line's place in the
        // file.
        ++line_number;
        Override rule;
        switch (read_line(line, rule)) {
            case LineResult::rule: items.push_back(std::move(rule)); break;
            case LineResult::skip: break;
            case LineResult::fault:
                if (error != nullptr) *error = path + ":" + std::to_string(line_number) + kExpected;
                return false;
        }
    }
    return true;
}

bool Overrides::load(const std::string& path, std::string* error) {
    const orvik::FileRead file = orvik::read_file_capped(path, kMaxFileBytes);
    std::string why;
    switch (file.result) {
        case orvik::FileRead::Result::Ok:
            return read(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()), path,
                        error);
        case orvik::FileRead::Result::Unopened: {
            struct stat st {};
            // A missing file, or a path running through something that is not a folder, counts as
            // having no rules. If stat succeeds or fails otherwise, as when permission is denied,
            // the failure is reported.
            if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
            why = path + ": cannot read the HUD overrides: " + file.error;
            break;
        }
        case orvik::FileRead::Result::NotRegular:
            why = path + ": cannot read the HUD overrides: not a regular file";
            break;
        case orvik::FileRead::Result::TooBig:
            why = path + ": cannot read the HUD overrides: " + std::to_string(file.size) +
                  " bytes, more than an overrides file holds (1 MiB)";
            break;
        case orvik::FileRead::Result::Failed:
            why = path + ": cannot read the HUD overrides: " + file.error;
            break;
    }
    if (error != nullptr) *error = why;
    return false;
}

std::string Overrides::text() const {
    std::string out = kHeader;
    char buf[64];
    for (const Override& rule : items) {
        // Each apart: a float's whole digits run to 39.
        const f32 corners[4] = {rule.x0, rule.y0, rule.x1, rule.y1};
        for (int i = 0; i < 4; ++i) {
            // Corners are rounded to whole units, so 10.6 comes back as 11 after saving and
            // loading. The longest piece, "rect=", a sign, 39 digits and the terminator, takes 46
            // bytes of the buffer.
            std::snprintf(buf, sizeof buf, "%s%.0f", i == 0 ? "rect=" : ",", static_cast<double>(corners[i]));
            out += buf;
        }
        out += " anchor=";
        out += name(rule.anchor);
        for (size_t i = 0; i < rule.tcws.size(); ++i) {
            // The 0x prefix is needed: read_words lets strtoul choose the base from it.
            std::snprintf(buf, sizeof buf, "%s0x%08x", i == 0 ? " tcw=" : ",", rule.tcws[i]);
            out += buf;
        }
        if (rule.full) out += " full=1";
        out += '\n';
    }
    return out;
}

bool Overrides::save(const std::string& path, std::string* error) const {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A failure here is not reported; the outcome of the write below decides what is returned.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    const std::string bytes = text();
    std::string why;
    if (orvik::maple::replace_file(path, std::span(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), why)) {
        return true;
    }
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace brisandle::hud

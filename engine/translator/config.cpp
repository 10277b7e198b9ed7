/*
 * Turns the text of a title's TOML file into a GameConfig and stops at the first error with a
 * message naming the key. Lookups give null for whatever is absent, and the typed getters take
 * that null: a required key then fails, an optional one keeps the default already in the struct.
 * The parser checks identity and disc keys first, then the binary's addresses against each other,
 * then relocations, function lists and address maps. The file loader only reads the bytes,
 * supplies the parent folder as base for relative paths and prefixes errors with the file's path.
 */
#include "translator/config.h"

// The only translation unit that includes toml++: header-only, so that its
// non-throwing parse is available (the packaged library exports only the
// throwing one), and compiled once because the header is slow to build.
#define TOML_HEADER_ONLY 1
// Must be defined before the include. Without exceptions, toml::parse returns a result that has to
// be tested before its table is used.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvik::translator {
namespace {

// A key of another type counts as absent: with game = 1 at the top level, the error is that
// game.id is required.
const toml::table* table_at(const toml::table& root, std::string_view name) {
    const toml::node* node = root.get(name);
    return node != nullptr ? node->as_table() : nullptr;
}

// Accepts the null that table_at() gives for a missing table, so callers can chain the two without
// a check in between.
const toml::node* key_in(const toml::table* table, std::string_view key) {
    return table != nullptr ? table->get(key) : nullptr;
}

// An address: an integer in 0..2^32-1, a finite float without fraction in
// that range, or a boolean (false 0, true 1).
bool to_address(const toml::node& node, u32& out) {
    if (const auto* i = node.as_integer()) {
        // TOML integers are signed 64-bit, so 0x8C010000 arrives as the positive 2348875776 and
        // fits, while -1 and 0x100000000 are refused.
        const s64 v = i->get();
        if (v < 0 || v > 0xFFFFFFFFll) return false;
        out = static_cast<u32>(v);
        return true;
    }
    if (const auto* f = node.as_floating_point()) {
        const double v = f->get();
        // The range test has to come before the cast, since converting an out-of-range double to
        // an integer is undefined. 4096.0 passes as 4096; 4096.5 and NaN do not.
        if (!std::isfinite(v) || v != std::floor(v) || v < 0.0 || v > 4294967295.0) return false;
        out = static_cast<u32>(v);
        return true;
    }
    if (const auto* b = node.as_boolean()) {
        out = b->get() ? 1 : 0;
        return true;
    }
    return false;
}

bool get_str(const toml::node* node, const std::string& key, std::string& out, bool required,
             std::string& error) {
    if (node == nullptr) {
        // An absent optional key leaves out untouched, so the caller's initial value serves as the
        // default.
        if (!required) return true;
        error = key + " is required";
        return false;
    }
    const auto* s = node->as_string();
    if (s == nullptr) {
        error = key + " must be a string";
        return false;
    }
    out = s->get();
    return true;
}

bool get_u32(const toml::node* node, const std::string& key, u32& out, bool required,
             std::string& error) {
    if (node == nullptr) {
        if (!required) return true;
        error = key + " is required";
        return false;
    }
    // to_address() writes out only when it succeeds, so a refused value does not disturb the
    // default.
    if (!to_address(*node, out)) {
        error = key + " must be an unsigned 32-bit integer";
        return false;
    }
    return true;
}

// Appends to out rather than replacing it; parse_relocation() relies on this to keep the entry
// key's address in front. Elements before a bad one stay in the list when this fails.
bool get_u32_list(const toml::node* node, const std::string& key, std::vector<u32>& out,
                  std::string& error) {
    if (node == nullptr) return true;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
        error = key + " must be an array of addresses";
        return false;
    }
    for (const toml::node& element : *array) {
        u32 v = 0;
        if (!to_address(element, v)) {
            error = key + " entries must be unsigned 32-bit integers";
            return false;
        }
        out.push_back(v);
    }
    return true;
}

// A flag never fails: a boolean, or an integer (non-zero is true); any other
// type, like an absent key, leaves the default.
void get_flag(const toml::node* node, bool& out) {
    if (node == nullptr) return;
    if (const auto* b = node->as_boolean()) {
        out = b->get();
    } else if (const auto* i = node->as_integer()) {
        out = i->get() != 0;
    }
}

// Keys are guest addresses written as text in strtoul's base-0 form, which
// must take the whole key; values are names.
bool get_addr_map(const toml::node* node, const std::string& name, std::map<u32, std::string>& out,
                  std::string& error) {
    if (node == nullptr) return true;
    const toml::table* table = node->as_table();
    if (table == nullptr) {
        error = name + " must be a table of \"0xADDRESS\" = \"name\"";
        return false;
    }
    // toml::table keeps its keys sorted byte-wise, so a later key naming the
    // same address replaces the earlier name.
    for (const auto& [key, value] : *table) {
        const std::string text(key.str());
        const auto* s = value.as_string();
        // The empty key needs its own test: strtoul would consume nothing and stop at the end of
        // the text, which the whole-key check below would accept.
        bool ok = !text.empty() && s != nullptr;
        unsigned long number = 0;
        if (ok) {
            char* end = nullptr;
            // Base 0 takes the radix from the prefix: "0x10" is 16, "10" is 10 and "010" is octal
            // 8. For "12ab" the scan stops at the a, short of the end, and the key is refused.
            number = std::strtoul(text.c_str(), &end, 0);
            ok = end == text.c_str() + text.size();
        }
        if (!ok) {
            error = name + ": key " + text + " must be an address and the value a name";
            return false;
        }
        out.insert_or_assign(static_cast<u32>(number), s->get());
    }
    return true;
}

bool valid_id(const std::string& id) {
    if (id.empty()) return false;
    for (const char c : id) {
        // Spelled out as ASCII ranges, so the result does not depend on the locale as isalnum
        // would.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// On failure r may be half filled; the caller then returns without adding it to the configuration.
bool parse_relocation(const toml::table& t, Relocation& r, std::string& error) {
    if (!get_u32(t.get("source"), "relocations.source", r.source, true, error)) return false;
    if (!get_u32(t.get("size"), "relocations.size", r.size, true, error)) return false;
    if (!get_u32(t.get("dest"), "relocations.dest", r.dest, true, error)) return false;
    // The single entry is pushed before the list is read, so entry = A with entries = [B, C] gives
    // A, B, C. Either key may be absent, and both may be.
    if (const toml::node* entry = t.get("entry")) {
        u32 v = 0;
        if (!get_u32(entry, "relocations.entry", v, false, error)) return false;
        r.entries.push_back(v);
    }
    if (!get_u32_list(t.get("entries"), "relocations.entries", r.entries, error)) return false;
    get_flag(t.get("no_fold"), r.no_fold);
    get_flag(t.get("overlay"), r.overlay);
    return true;
}

std::filesystem::path join(const std::filesystem::path& base, const std::string& path) {
    // An absolute path replaces the base.
    return base / std::filesystem::path(path);
}

}  // namespace

bool parse_game_config(std::string_view text, const std::filesystem::path& base_dir,
                       GameConfig& config, std::string& error) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        error = "TOML parse error: " + std::string(e.description()) + " at line " +
                std::to_string(e.source().begin.line);
        return false;
    }
    // A reference into parsed, as are the table and node pointers taken from it below; parsed must
    // outlive them all.
    const toml::table& root = parsed.table();

    // Drops whatever the caller's object held, so no value of an earlier title shows through. A
    // syntax error returns before this and leaves the object unchanged.
    config = GameConfig{};
    config.base_dir = base_dir;

    const toml::table* game = table_at(root, "game");
    if (!get_str(key_in(game, "id"), "game.id", config.id, true, error)) return false;
    if (!get_str(key_in(game, "title"), "game.title", config.title, true, error)) return false;
    if (!get_str(key_in(game, "region"), "game.region", config.region, false, error)) return false;
    if (!get_str(key_in(game, "product"), "game.product", config.product, false, error)) return false;

    const toml::table* disc = table_at(root, "disc");
    if (!get_str(key_in(disc, "sha1_1st_read"), "disc.sha1_1st_read", config.sha1_1st_read, false,
                 error))
        return false;
    if (!get_str(key_in(disc, "chd_sha1"), "disc.chd_sha1", config.chd_sha1, false, error))
        return false;
    std::string image;
    if (!get_str(key_in(disc, "image"), "disc.image", image, false, error)) return false;
    // Joined only when a name was given; otherwise the optional stays unset instead of pointing at
    // the base folder itself.
    if (!image.empty()) config.disc_image = join(base_dir, image);

    if (!valid_id(config.id)) {
        error = "game.id must be [A-Za-z0-9_-]+";
        return false;
    }

    const toml::table* binary = table_at(root, "binary");
    std::string binary_path;
    if (!get_str(key_in(binary, "path"), "binary.path", binary_path, true, error)) return false;
    if (!get_u32(key_in(binary, "load_address"), "binary.load_address", config.load_address, true,
                 error))
        return false;
    // The node is kept because its absence matters below: a missing link address takes the load
    // address, while an explicit 0 remains 0 and goes through the alias check.
    const toml::node* link = key_in(binary, "link_address");
    if (!get_u32(link, "binary.link_address", config.link_address, false, error)) return false;
    if (!get_u32(key_in(binary, "entry"), "binary.entry", config.entry, true, error)) return false;
    config.binary_path = join(base_dir, binary_path);
    if (link == nullptr) config.link_address = config.load_address;

    // P0 to P3 mirror one 512 MB space: the two must differ only in the top
    // three bits.
    if (((config.load_address ^ config.link_address) & 0x1FFFFFFF) != 0) {
        // Load 0x8C010000 with link 0x0C010000 differs only in bit 31 and passes; load 0x8C010000
        // with link 0x8C020000 leaves 0x00030000 after the mask and ends here.
        error = "binary.load_address and binary.link_address must alias the same RAM";
        return false;
    }
    // SH-4 instructions are 16 bits wide and 2-byte aligned.
    if (((config.load_address | config.entry) & 1) != 0) {
        // The link address needs no test of its own: the alias check has shown that its low 29
        // bits equal those of the load address, so it is even too.
        error = "binary addresses must be even";
        return false;
    }

    if (const toml::node* node = root.get("relocations")) {
        if (const toml::array* list = node->as_array()) {
            for (const toml::node& element : *list) {
                const toml::table* t = element.as_table();
                if (t == nullptr) {
                    error = "relocations entries must be tables";
                    return false;
                }
                // A fresh object for each table, so that keys left out get the defaults and not
                // the previous region's values.
                Relocation r;
                if (!parse_relocation(*t, r, error)) return false;
                config.relocations.push_back(std::move(r));
            }
        }
    }

    // The whole table is optional. Without it the lists stay empty and both flags keep their
    // default of true.
    const toml::table* functions = table_at(root, "functions");
    if (!get_u32_list(key_in(functions, "extra"), "functions.extra", config.extra, error))
        return false;
    if (!get_u32_list(key_in(functions, "exclude"), "functions.exclude", config.exclude, error))
        return false;
    std::string symbols;
    if (!get_str(key_in(functions, "symbols"), "functions.symbols", symbols, false, error))
        return false;
    if (!symbols.empty()) config.symbols = join(base_dir, symbols);
    get_flag(key_in(functions, "pointers"), config.pointers);
    get_flag(key_in(functions, "sweep"), config.sweep);

    // These two are fetched from the root directly, not through table_at(), so a value that is not
    // a table is reported as an error rather than taken as absent.
    if (!get_addr_map(root.get("hle"), "hle", config.hle, error)) return false;
    if (!get_addr_map(root.get("hooks"), "hooks", config.hooks, error)) return false;
    return true;
}

bool load_game_config(const std::filesystem::path& path, GameConfig& config, std::string& error) {
    // A folder opens as a stream on some systems and then reads as empty;
    // it is no more a configuration than a missing file.
    std::error_code ec;
    std::ifstream in;
    // A folder leaves the stream unopened, so it ends in the same message as a failed open. The
    // overload with ec reports errors without throwing; it then returns false and the open
    // decides.
    if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        error = "cannot open " + path.string();
        return false;
    }
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration. Binary mode passes line endings on unchanged.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string parse_error;
    // For games/a.toml the base is games; for a bare a.toml it is empty, and relative paths then
    // resolve against the working directory.
    if (!parse_game_config(text, path.parent_path(), config, parse_error)) {
        error = path.string() + ": " + parse_error;
        return false;
    }
    return true;
}

}  // namespace orvik::translator

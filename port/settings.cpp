/*
 * Keeps settings as text pairs in memory, reads them from a file of "key = value" lines and writes
 * them back. load comes first: it records the path that save needs, and an error it records makes
 * save refuse. The typed getters fetch the text through get and parse it on each call, falling
 * back when it does not parse. set admits just those pairs that text and read carry through the
 * file unchanged. One mutex guards the stored values across these calls.
 */
#include "port/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "base/file_read.h"
#include "maple/card_file.h"

namespace brisandle {

namespace fs = std::filesystem;

namespace {

// Includes "\r", so files with Windows line ends read the same.
constexpr std::string_view kBlanks = " \t\r\n";

constexpr const char* kHeader =
    "# brisandle settings. Edited by the game's menus; safe to edit by hand while the\n"
    "# game is closed. Delete the file to return to the defaults.\n";

bool is_edge_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Recursive because load calls read, and save calls text, with the lock already held. The
// function-local static is built on first use and shared by all Settings objects.
std::recursive_mutex& Settings::lock() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The result points into the caller's text, so that text must outlive it. Text made up of blanks
// gives an empty view.
std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// State from an earlier load is dropped before the file is opened, so a failed load leaves no
// values and a reason in load_error. True is also returned for a missing file, with the values
// empty.
bool Settings::load(const std::string& file_path) {
    std::lock_guard guard(lock());
    path = file_path;
    values.clear();
    dirty = false;
    load_error.clear();
    const orvik::FileRead file = orvik::read_file_capped(file_path, kMaxFileBytes);
    switch (file.result) {
        case orvik::FileRead::Result::Ok:
            read(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
            return true;
        case orvik::FileRead::Result::Unopened: {
            // Missing is the ordinary first start; anything else that keeps
            // the file from being opened (permission, a folder) is not.
            struct stat st {};
            if (::stat(file_path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
            load_error = file_path + ": cannot read the settings: " + file.error;
            return false;
        }
        case orvik::FileRead::Result::NotRegular:
            load_error = file_path + ": cannot read the settings: not a regular file";
            return false;
        case orvik::FileRead::Result::TooBig:
            load_error = file_path + ": cannot read the settings: " + std::to_string(file.size) +
                         " bytes, more than a settings file holds (1 MiB)";
            return false;
        case orvik::FileRead::Result::Failed:
            load_error = file_path + ": cannot read the settings: " + file.error;
            return false;
    }
    return false;
}

// Replaces the current values and leaves dirty alone. When a key occurs twice the later line wins;
// lines without "=" are skipped.
void Settings::read(std::string_view text) {
    std::lock_guard guard(lock());
    values.clear();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line may lack a line break. Then end is npos, and end + 1 would wrap to 0,
        // remove nothing and keep the loop running for good.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        // The first "=" divides the line, so "a = b=c" stores "b=c" under "a".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        values[std::string(trim(line.substr(0, equals)))] = std::string(trim(line.substr(equals + 1)));
    }
}

// Builds the file from the header and the stored pairs alone, so comments or other skipped lines
// in a loaded file are not carried over.
std::string Settings::text() const {
    std::lock_guard guard(lock());
    std::string out = kHeader;
    for (const auto& [key, value] : values) {
        out += key;
        out += " = ";
        out += value;
        out += '\n';
    }
    return out;
}

// After a failed load the values do not reflect the file, and writing them would wipe out settings
// that could not be read. The reason goes to *error when the caller passes one.
bool Settings::save(std::string* error) const {
    std::lock_guard guard(lock());
    std::string why;
    if (path.empty()) {
        why = "no settings file to save to";
    } else if (!load_error.empty()) {
        why = path + ": not replaced, because it could not be read at start (" + load_error + ")";
    } else {
        const fs::path parent = fs::path(path).parent_path();
        // A folder that cannot be created is not reported here; the result of replace_file
        // decides.
        std::error_code ignored;
        if (!parent.empty()) fs::create_directories(parent, ignored);
        const std::string bytes = text();
        if (orvik::maple::replace_file(
                path, std::span(reinterpret_cast<const orvik::u8*>(bytes.data()), bytes.size()), why)) {
            return true;
        }
    }
    if (error != nullptr) *error = why;
    return false;
}

// Returns a copy, which stays valid after the lock is gone. A key stored with an empty value gives
// that empty text, not the fallback.
std::string Settings::get(const std::string& key, const std::string& fallback) const {
    std::lock_guard guard(lock());
    const auto found = values.find(key);
    return found != values.end() ? found->second : fallback;
}

// Empty items are dropped, so "a, ,b," gives "a" and "b", and empty text gives an empty list.
// There is no way to quote a comma inside an item.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (true) {
        const size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

// The spelling must match exactly, including case: "True" gives no value.
std::optional<bool> parse_bool(std::string_view v) {
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    if (v == "0" || v == "off" || v == "no" || v == "false") return false;
    return std::nullopt;
}

// A missing key reads as "", which parse_bool does not accept, so missing, empty and unknown text
// share the fallback. get_int and get_float work the same way.
bool Settings::get_bool(const std::string& key, bool fallback) const {
    return parse_bool(get(key, "")).value_or(fallback);
}

std::optional<int> parse_int(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "0x10" is 16 and "010" is octal 8.
    const long n = std::strtol(text.c_str(), &end, 0);
    // The whole text (a NUL inside it included) must be the number.
    if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
    // Both tests are needed because long differs in width: 3000000000 fits a 64-bit long and fails
    // against INT_MAX, while a 32-bit long reports ERANGE.
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

// Takes whatever strtof takes as a whole, so "1e3" is 1000 and "inf" is infinity.
std::optional<float> parse_float(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
    return f;
}

int Settings::get_int(const std::string& key, int fallback) const {
    return parse_int(get(key, "")).value_or(fallback);
}

float Settings::get_float(const std::string& key, float fallback) const {
    return parse_float(get(key, "")).value_or(fallback);
}

// Returns the reason a pair could not go through the file, or null when it can. A value may
// contain "=" or begin with "#", because the line starts with the key and splits at the first "=".
const char* Settings::refusal(std::string_view key, std::string_view value) {
    if (key.find_first_of("\r\n") != std::string_view::npos || value.find_first_of("\r\n") != std::string_view::npos) {
        return "a line break would split it into other lines of the file";
    }
    if ((!key.empty() && (is_edge_blank(key.front()) || is_edge_blank(key.back()))) ||
        (!value.empty() && (is_edge_blank(value.front()) || is_edge_blank(value.back())))) {
        return "blanks at its edges would not survive a reload";
    }
    if (key.find('=') != std::string_view::npos) return "a key cannot hold \"=\"";
    if (!key.empty() && key.front() == '#') return "a key beginning with \"#\" would read back as a comment";
    return nullptr;
}

bool Settings::set(const std::string& key, const std::string& value) {
    if (refusal(key, value) != nullptr) return false;
    std::lock_guard guard(lock());
    std::string& stored = values[key];
    // Storing the same value again leaves dirty unchanged, so it does not count as a change to
    // save.
    if (stored != value) {
        stored = value;
        dirty = true;
    }
    return true;
}

// The single instance is built on the first call and lives until the program exits; callers must
// not delete it.
Settings* settings() {
    static Settings instance;
    return &instance;
}

// Computes a path and creates nothing. With HOME "/h", no XDG_DATA_HOME and id "x", the non-Apple
// branch gives "/h/.local/share/brisandle/x".
std::string default_config_dir(const std::string& id) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '\0') home = nullptr;  // names no folder
    fs::path base;
#ifdef __APPLE__
    if (home != nullptr) base = fs::path(home) / "Library" / "Application Support";
#else
    // The data area of the XDG base directories: XDG_DATA_HOME when it names
    // an absolute folder (a relative one is to be ignored), else
    // ~/.local/share.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else if (home != nullptr) {
        base = fs::path(home) / ".local" / "share";
    }
#endif
    // With no usable home the current folder serves as the base, or "." when even that cannot be
    // determined.
    if (base.empty()) {
        std::error_code ec;
        base = fs::current_path(ec);
        if (ec) base = ".";
    }
    return (base / "brisandle" / id).string();
}

}  // namespace brisandle

#pragma once
// The player's choices as "settings.ini" holds them: key = value lines, kept
// per title in a folder of the user's data area. Values are plain strings;
// every reader converts with a default of its own, so a missing, empty or
// malformed value falls back to that default and never fails.
//
// One recursive mutex, shared by every instance, makes each load, save, get
// and set atomic with respect to the others (the launcher, the overlay
// thread, the guest thread and the title's hooks all use the one instance);
// a sequence of calls is atomic only while the caller holds lock() itself.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/types.h"

namespace brisandle {

class Settings {
public:
    // A file larger than this is not a settings file: it is refused unread.
    static constexpr u64 kMaxFileBytes = u64{1} << 20;

    std::string path;                           // the file load read and save writes
    std::map<std::string, std::string> values;  // byte order of the keys
    bool dirty = false;                         // set changed a value since the last load
    // Why the file at path exists but could not be read; empty when it was
    // read or simply is not there. While set, save refuses to replace the
    // file, which would lose every setting the player had.
    std::string load_error;

    // Replaces the whole content with the file at file_path (no file: empty).
    // False, with load_error set, when a file is there but cannot be read: a
    // folder, a FIFO or device, larger than kMaxFileBytes, no permission, a
    // read error.
    bool load(const std::string& file_path);
    // Replaces the values with the lines of text, as load reads a file.
    void read(std::string_view text);
    // The file's text as save writes it: two header lines, then "key = value"
    // in byte order of the keys.
    std::string text() const;

    // Writes the file in one rename over the old one (its folders made as
    // needed), so the file always holds a whole old or a whole new text.
    // False, with the reason in error when given: no path, a file that could
    // not be loaded, a write, sync or rename failure.
    bool save(std::string* error = nullptr) const;

    std::string get(const std::string& key, const std::string& fallback) const;
    // "1", "on", "yes", "true" / "0", "off", "no", "false", exactly; anything
    // else gives the fallback.
    bool get_bool(const std::string& key, bool fallback) const;
    // The whole value as strtol reads it with base 0; left-over characters,
    // or a number outside int, give the fallback.
    int get_int(const std::string& key, int fallback) const;
    // The whole value as strtof reads it; left-over characters give the fallback.
    float get_float(const std::string& key, float fallback) const;

    // Stores value under key; dirty becomes true when the stored text
    // changed (a missing key counts as holding the empty text). Returns
    // whether it was stored: a key or value that would not read back the
    // same from the file is refused (see acceptable).
    bool set(const std::string& key, const std::string& value);
    // Why key = value cannot be stored, or null when it can: a line break
    // anywhere would split it into other lines; blanks at the edges of either
    // are trimmed away by the load; "=" in the key or a key beginning with
    // "#" would read back as another key or as a comment.
    static const char* refusal(std::string_view key, std::string_view value);

    // The process-wide lock of every instance, recursive.
    static std::recursive_mutex& lock();
};

// The process-wide instance (never null).
Settings* settings();

// The settings folder of a port: under the user's data area on Linux
// (${XDG_DATA_HOME:-$HOME/.local/share}/brisandle/<id>), in Application
// Support on macOS; the current folder stands in for the data area when
// HOME is not set.
std::string default_config_dir(const std::string& id);

// Spaces, tabs, carriage returns and line feeds removed at both ends.
std::string_view trim(std::string_view text);

// The items of a comma-separated setting (the "mods" list): each runs to the
// next "," or the end and is trimmed of spaces and tabs (only those two);
// empty items are dropped.
std::vector<std::string> split_list(std::string_view text);

// The numbers of the typed readers: the whole text (a NUL inside it
// included) as strtol with base 0 reads it (leading blanks and a sign
// allowed, 0x hexadecimal, a leading 0 octal) or as strtof reads it. None
// for the empty text, left-over characters, or an integer outside int.
std::optional<int> parse_int(const std::string& text);
std::optional<float> parse_float(const std::string& text);
// "1", "on", "yes", "true" / "0", "off", "no", "false", exactly; none for
// anything else.
std::optional<bool> parse_bool(std::string_view text);

}  // namespace brisandle

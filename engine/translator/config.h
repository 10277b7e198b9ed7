#pragma once
// The title configuration: a TOML file naming the title, the disc it was
// built from, the extracted boot file with its load, link and entry
// addresses, the regions the title copies elsewhere at run time, and the
// lists that steered the ahead-of-time translation. One file serves both the
// translation and the run, so the loader checks keys the run never reads.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace orvik::translator {

// One [[relocations]] entry: a region of the boot image that the title
// copies to another address and runs there.
struct Relocation {
    u32 source = 0;  // in link space
    u32 size = 0;
    u32 dest = 0;
    std::vector<u32> entries;  // the `entry` key first, then `entries` in file order
    bool no_fold = false;
    bool overlay = false;
};

struct GameConfig {
    std::filesystem::path base_dir;  // the folder holding the file; relative paths join to it
    std::string id;
    std::string title;
    std::string region;
    std::string product;
    std::string sha1_1st_read;  // 40 lower-case hex digits, or empty: no check
    std::string chd_sha1;
    std::optional<std::filesystem::path> disc_image;
    std::filesystem::path binary_path;
    u32 load_address = 0;
    u32 link_address = 0;
    u32 entry = 0;
    std::vector<Relocation> relocations;
    std::vector<u32> extra;
    std::vector<u32> exclude;
    std::optional<std::filesystem::path> symbols;
    bool pointers = true;
    bool sweep = true;
    std::map<u32, std::string> hle;
    std::map<u32, std::string> hooks;
};

// A title configuration lists at most some thousands of addresses, a few
// hundred kilobytes; a larger file is something else with a .toml name.
constexpr u64 kMaxConfigBytes = u64{8} << 20;

// Reads the file and parses it with its parent folder as base_dir. Only a
// regular file of at most kMaxConfigBytes is read, and opening never waits
// (a FIFO named as the configuration is refused). On failure returns false
// with the message in error ("cannot open PATH", "cannot open PATH: not a
// regular file", "PATH is N bytes, ...", or "PATH: " and the parser's
// message); config may then be partly filled.
bool load_game_config(const std::filesystem::path& path, GameConfig& config, std::string& error);

// Parses TOML text already in memory; the same result convention.
bool parse_game_config(std::string_view text, const std::filesystem::path& base_dir,
                       GameConfig& config, std::string& error);

}  // namespace orvik::translator

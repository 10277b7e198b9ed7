/*
 * Turns the stored mods text into rows for the menus and back again. list_mods merges the folders
 * on disk with the setting's order, and mods_setting reduces such rows to text. Both ask
 * mod_name_problem first, so a name the setting cannot hold is neither enabled nor written. Two
 * separate helpers interpret the texture-pack setting.
 */
#include "port/frontend/mods.h"

#include <algorithm>
#include <set>

namespace brisandle::frontend {

namespace fs = std::filesystem;

namespace {

bool is_list_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool texture_pack_on(const std::string& value) { return value != "off" && value != "none" && value != "false"; }

fs::path texture_pack_dir(const std::string& value, const fs::path& base) {
    // An empty value counts as on but names no folder, so it falls through to the default.
    if (texture_pack_on(value) && !value.empty()) return fs::path(value);
    return base / "textures";
}

const char* mod_name_problem(const std::string& name) {
    if (name.find(',') != std::string::npos) {
        return "Its name holds a comma, which the mods list cannot store: rename the folder to use it.";
    }
    if (!name.empty() && (is_list_blank(name.front()) || is_list_blank(name.back()))) {
        return "Its name begins or ends with a blank, which the mods list cannot store: rename the folder to use it.";
    }
    if (name.find_first_of("\r\n") != std::string::npos) {
        return "Its name holds a line break, which the mods list cannot store: rename the folder to use it.";
    }
    return nullptr;
}

std::vector<ModEntry> list_mods(const fs::path& mods_dir, const std::string& setting) {
    std::vector<std::string> folders;
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec);
    // A failed step ends the listing; the iterator is then the end one.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate code, so an entry whose type cannot be read is skipped without ending the
        // loop, which tests ec.
        std::error_code kind;
        if (it->is_directory(kind)) folders.push_back(it->path().filename().string());
    }
    // The binary_search below needs this order too.
    std::sort(folders.begin(), folders.end());

    std::vector<ModEntry> out;
    std::set<std::string> listed;
    for (const std::string& item : split_list(setting)) {
        // The first mention of a name fixes its place: with folders a, b and c, "b,a,b" gives b
        // and a enabled, then c disabled.
        if (listed.count(item) != 0 || mod_name_problem(item) != nullptr) continue;
        if (!std::binary_search(folders.begin(), folders.end(), item)) continue;
        out.push_back({item, true, {}});
        listed.insert(item);
    }
    for (const std::string& name : folders) {
        if (listed.count(name) != 0) continue;
        const char* problem = mod_name_problem(name);
        out.push_back({name, false, problem != nullptr ? problem : ""});
    }
    return out;
}

std::string mods_setting(const std::vector<ModEntry>& mods) {
    std::string out;
    for (const ModEntry& mod : mods) {
        if (!mod.enabled || mod_name_problem(mod.name) != nullptr) continue;
        if (!out.empty()) out += ',';
        out += mod.name;
    }
    return out;
}

}  // namespace brisandle::frontend

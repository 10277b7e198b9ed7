#pragma once
// The texture-pack setting's two readings, and the mods folder: its listing
// and the text of the "mods" setting (the names of the enabled mod folders
// in load order, joined by "," without spaces).

#include <filesystem>
#include <string>
#include <vector>

#include "port/settings.h"

namespace brisandle::frontend {

// False for exactly "off", "none" and "false"; true for any other text, the
// empty one included.
bool texture_pack_on(const std::string& value);
// The folder the pack is read from, or that the menus open for the player
// when it is off: value itself when the pack is on and value names a
// folder, else base/"textures".
std::filesystem::path texture_pack_dir(const std::string& value, const std::filesystem::path& base);

// The items of a comma-separated text, each trimmed of spaces and tabs;
// empty items are dropped (the settings' own reading of the "mods" list).
using brisandle::split_list;

// One mod folder as the menus list it.
struct ModEntry {
    std::string name;    // the folder's name inside the mods folder
    bool enabled = false;
    // Why the folder cannot be enabled, for the Mods tab to show; empty for
    // every folder whose name the "mods" setting can hold.
    std::string note;
};

// Why a folder of this name cannot be a mod of the "mods" setting (a comma
// would split it in two, blanks at its ends are trimmed away, a line break
// cannot be stored), or null when it can.
const char* mod_name_problem(const std::string& name);

// The mod folders of mods_dir (one level; symbolic links followed to tell
// folders): first those the setting enables, in its order, then the others,
// disabled, in byte order of their names. Names the setting lists without a
// folder are dropped; a folder whose name the setting cannot hold is listed
// disabled, with its note. A missing or unreadable folder lists nothing.
std::vector<ModEntry> list_mods(const std::filesystem::path& mods_dir, const std::string& setting);

// The setting's text for a list: the enabled names in list order, joined by
// ","; a name the setting cannot hold is never written.
std::string mods_setting(const std::vector<ModEntry>& mods);

}  // namespace brisandle::frontend

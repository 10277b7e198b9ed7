// The port framework's host extension. Start-up: the command line
// rewritten before the run driver parses it (launcher, settings, title
// configuration, settings turned into options, HUD overrides). Run time:
// the aspect following the window, 2D sharpening and the HUD correction of
// every frame, the HUD editor's snapshots and edits, the save at the stop.

#include "port/core.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "host/controls.h"
#include "host/extension.h"
#include "port/frontend/launcher.h"
#include "port/hud.h"
#include "port/port.h"
#include "port/settings.h"
#include "port/sharpen.h"
#include "render/vk/presenter.h"

namespace brisandle {

namespace fs = std::filesystem;

namespace {

// Also the identifier id_of falls back to when no port is registered, so it then names the default
// settings folder and the title configuration that adjust_args looks for.
constexpr const char* kName = "brisandle";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kMiddleDot = "\xC2\xB7";  // U+00B7

// The floor of every aspect in force: adjust_args and on_vblank both raise narrower values to it,
// and 4:3 is the picture when nothing asks for a wider one.
constexpr f32 kOriginal = 4.0f / 3.0f;
// The expanded picture's aspect while neither an --aspect nor a window gives one.
constexpr f32 kWide = 16.0f / 9.0f;
// Aspects up to this much wider than 4:3 still count as 4:3.
constexpr f32 kWiderThanOriginal = kOriginal + 0.01f;
// The window's aspect must hold this many vblanks before the picture follows,
// so that a window being resized does not change the picture's shape at every
// intermediate size.
constexpr u32 kSteadyVblanks = 15;
// Both tolerances are differences of width / height. A 1280x720 window is 1.7778 and a 1282x720
// one 1.7806; the 0.0028 between them is under 0.005, so the picture stays as it is.
constexpr f32 kSameAspect = 0.005f;    // the target is the aspect in force
constexpr f32 kSameCandidate = 0.002f;  // the target is the one being watched

// The widest outline an edit may cover when no port is registered to give its own limit.
constexpr f32 kDefaultMaxWidth = 600;

// The keys a --set may give early enough to change this run's options.
constexpr const char* kEarlyKeys[] = {"texture_pack", "dump_textures", "aspect", "fullscreen",
                                      "scale",        "rumble",        "mods",   "volume",
                                      "clip",         "fps",           "frame_timing", "latency"};

// A printf format with one argument, the settings path that usage() passes. A literal percent sign
// added here must be doubled.
const char* const kUsage =
    "\n"
    "brisandle:\n"
    "  --aspect W:H           4:3 (original), 16:9, 21:9 or 32:9: a wider view, not\n"
    "                         a stretch (ports with widescreen support), fixed for\n"
    "                         this run (clamped to the port's maximum); `expanded`\n"
    "                         follows the window\n"
    "  --widescreen / --no-widescreen  shorthand for --aspect 16:9 / 4:3\n"
    "  --fit MODE             letterbox, crop or stretch (default crop: no bars)\n"
    "  --set KEY=VALUE        override one setting for this run\n"
    "  --save-settings        keep this run's overrides\n"
    "  --settings FILE        settings file (default: %s)\n"
    "  --launcher             open the launcher window first (the default\n"
    "                         when started with no arguments)\n"
    "  --no-launcher          skip it (also BRISANDLE_NO_LAUNCHER=1)\n"
    "  --launcher-screenshot FILE.png  write the frontend's screens as PNGs, exit\n"
    "  --launcher-screen NAME launcher, or settings/TAB (general, controls,\n"
    "                         graphics, sound, mods)\n"
    "  In a window, Escape or a pad's Select/Back opens the settings panel over\n"
    "  the running game; BRISANDLE_NO_OVERLAY=1 turns that off.\n"
    "  --launcher-size WxH    launcher window size (default 1280x720)\n"
    "  Settings rumble=0..100, volume=0..100 and mods=a,b add --rumble,\n"
    "  --volume and --mod\n"
    "  <settings dir>/mods/<name> (first wins).\n"
    "  Settings texture_pack=DIR|off and dump_textures=true add --texture-pack\n"
    "  and --dump-textures (default pack: <settings dir>/textures if present).\n"
    "  Started with no arguments, the launcher opens; Start Game plays in a\n"
    "  window with the saved settings (disc, scale, memory card).\n";

// The two process-wide aspect values.
f32 g_forced_aspect = 0;
// Set by adjust_args before the run and afterwards only by on_vblank, once a new target has held
// long enough. The HUD correction reads it for each frame.
f32 g_current_aspect = kOriginal;

// Built at first use, so set_exe_dir can be called before this file's own globals are constructed.
// Empty means no override.
std::string& exe_dir_override() {
    static std::string folder;
    return folder;
}

// A port with a null id is treated like no port, since a string must not be built from a null
// pointer.
std::string id_of(const PortInfo* info) { return info != nullptr && info->id != nullptr ? info->id : kName; }

// Needs lo <= hi. Both ends are allowed results.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A leading decimal integer as atoi reads one (blanks, a sign, digits;
// none: 0), but saturating instead of overflowing.
int leading_int(const std::string& text) {
    errno = 0;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    // Needed where long is wider than int: 99999999999 fits a 64-bit long and would lose its upper
    // bits in the cast. Where long has 32 bits, strtol has already saturated.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// A number that makes up the whole text, finite.
bool whole_float(const std::string& text, f32& out) {
    // strtof reads nothing from an empty text and leaves end at its start, which is also its end,
    // so without this test the empty text would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    // The end test refuses leftovers, as in "9x"; the finite test refuses "inf", "nan" and numbers
    // too large for a float. On refusal out keeps its old value.
    if (end != text.c_str() + text.size() || !std::isfinite(f)) return false;
    out = f;
    return true;
}

// W:H wider than 4:3 gives W / H; anything else 0.
f32 forced_of(const std::string& value) {
    // "21:9" gives 2.3333. "4:3" gives 1.3333, which is not above 1.3433, and so 0; a word such as
    // "expanded" has no colon and gives 0 too. Callers read 0 as nothing forced.
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return 0;
    f32 w = 0, h = 0;
    if (!whole_float(value.substr(0, colon), w) || !whole_float(value.substr(colon + 1), h)) return 0;
    // Keeps the division away from zero, and refuses a pair like -16:-9, whose ratio would come
    // out positive.
    if (!(w > 0) || !(h > 0)) return 0;
    const f32 ratio = w / h;
    // Two finite numbers can still have an infinite ratio, as 1e30:1e-30 does.
    return std::isfinite(ratio) && ratio > kWiderThanOriginal ? ratio : 0;
}

// Position 0 is the program path and is not looked at. Elements are compared whole, so
// --aspect=16:9 does not count as --aspect.
bool present(const std::vector<std::string>& args, std::string_view flag) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == flag) return true;
    }
    return false;
}

// The element after the first flag among positions 1 to n-2.
std::string flag_value(const std::vector<std::string>& args, std::string_view flag) {
    // Stops one short of the end, so a flag in last place gives the empty text, just as a missing
    // flag does.
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == flag) return args[i + 1];
    }
    return {};
}

// The element after the last flag: the value option parsing keeps.
std::string last_flag_value(const std::vector<std::string>& args, std::string_view flag) {
    std::string value;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == flag) value = args[i + 1];
    }
    return value;
}

// Removes each occurrence, with its value if it takes one. From {program, --launcher-size,
// 800x600, --window}, dropping --launcher-size with a value leaves {program, --window}. The index
// stays put after a removal because the next element has moved into that position.
void drop_flag(std::vector<std::string>& args, std::string_view flag, bool has_value) {
    for (size_t i = 1; i < args.size();) {
        if (args[i] != flag) {
            ++i;
            continue;
        }
        // A flag in last place has no value behind it and goes alone; erasing two there would run
        // past the end.
        const size_t n = has_value && i + 1 < args.size() ? 2 : 1;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
}

// A text setting whose default also stands for an empty value.
std::string text_or(const Settings& s, const std::string& key, const std::string& fallback) {
    const std::string v = s.get(key, "");
    return v.empty() ? fallback : v;
}

// Stores a setting from the command line; a refusal is said, naming the option.
void set_from(Settings& s, const char* option, const std::string& key, const std::string& value) {
    // A null reason means the value is accepted. A refused one leaves the setting as it was and
    // the run goes on.
    if (const char* why = Settings::refusal(key, value)) {
        std::fprintf(stderr, "brisandle: %s %s=%s: not stored: %s\n", option, key.c_str(), value.c_str(), why);
        return;
    }
    s.set(key, value);
}

// The picture letterboxed at its own shape. The setting fit (written by
// --fit) is kept for the menus; nothing here reads it.
void reset_presentation() { orvik::render::vk::present_options() = {.fit = 0, .aspect = 0.0f}; }

// The error_code form answers false for a path that cannot be examined, where the other form would
// throw during start-up.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Tries the system's link to the running executable, then the program path, then the current
// folder, and at last ".", so the result is not empty merely because one source failed.
std::string running_exe_dir(const std::string& program_path) {
    std::error_code ec;
#ifdef __linux__
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) return exe.parent_path().string();
#endif
    // Where the running executable cannot be asked: the program path, which
    // may be a bare name found on PATH.
    const fs::path absolute = fs::absolute(program_path, ec);
    // An empty program path names no folder, so it goes on to the current one. exe_dir() at the
    // end passes an empty path on purpose.
    if (!ec && !program_path.empty()) return absolute.parent_path().string();
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// One object carries the state from start-up to the stop. The visible and paused flags are atomic
// and the snapshot has a mutex, so an overlay may use them from another thread. The override
// lists, status and unsaved have no lock: editing and on_frame must stay on the guest thread.
class Core final : public orvik::host::Extension {
public:
    const char* name() const override { return kName; }
    void adjust_args(std::vector<std::string>& args) override;
    orvik::s32 parse_arg(orvik::s32 index, orvik::s32 count, const char* const* argv) override;
    void usage(std::FILE* stream) override;
    void on_start(orvik::System& system) override;
    void on_vblank(orvik::System& system) override;
    void on_frame(orvik::render::Frame& frame) override;
    void on_stop(orvik::System& system, const char* reason) override;
    bool wants_overlay() override;
    bool on_event(const void* event) override;
    bool overlay_open() override;
    bool guest_paused() override;
    void on_paused_tick() override;
    const u32* overlay_image(u32 width, u32 height, bool& fresh) override;
    void draw_overlay(u32* pixels, u32 frame_width, u32 frame_height, u32 window_width, u32 window_height) override;

    // The functions in the result capture this object, so they must not outlive it.
    frontend::OverlayContext context();

private:
    void read_switches();
    void apply_settings();
    void rebuild_overrides();
    void hud_edit(const hud::Box& box, hud::Edit edit);
    void set_anchor(const hud::Box& box, const std::string& anchor_name);
    void save_overrides();
    bool take_snapshot(hud::Snapshot& out);
    // The reference points into user_overrides and holds only until that list next grows or
    // shrinks.
    hud::Override& user_override_for(const hud::Box& box);
    bool refused_as_too_wide(const hud::Box& box, const char* status_text);
    bool from_older_rules(const hud::Box& box);
    void launch(const std::vector<std::string>& args, const std::string& screenshot, const std::string& screen,
                const std::string& size_text);

    // Set by --save-settings; makes on_stop save even overrides that were meant for one run.
    bool save_settings = false;
    // The configuration in force once adjust_args is done, whether it was given, found or came
    // with the last of several --config options.
    std::string config_path;
    std::string exe_dir;
    u64 vblank_count = 0;
    bool hud_fix = true;
    bool hud_edges = true;
    // The target being watched. It starts at 0, far from any real target, so the first different
    // aspect always starts a new count.
    f32 aspect_candidate = 0;
    // How many vblanks in a row the watched target has held since it was first seen.
    u32 steady_count = 0;
    u64 hud_corrected = 0;
    u64 sharp_quads = 0;
    bool sharp_2d = true;
    hud::Overrides port_overrides;
    hud::Overrides user_overrides;
    // The two lists above joined, the port's rules first. A box's override_index counts in this
    // list, so rebuild_overrides must run after either of them changes.
    hud::Overrides overrides;
    std::string port_overrides_path;
    std::string user_overrides_path;
    // True from an edit until a save succeeds; a failed save leaves it set.
    bool unsaved = false;
    std::string status;
    std::atomic<bool> editor_visible{false};
    std::atomic<bool> paused{false};
    // Raised for each snapshot, so that a reader can tell a new one from one it has already seen.
    u64 snapshot_serial = 0;
    // Guards snapshot and snapshot_ready, and nothing else.
    std::mutex mutex;
    hud::Snapshot snapshot;
    // Stays set after the first snapshot, so once the editor is hidden take_snapshot keeps giving
    // the last one.
    bool snapshot_ready = false;
    // Whether the settings already held unsaved changes when the run began. on_stop uses it to
    // tell a run's overrides from changes made while playing.
    bool dirty_at_start = false;
    // Never goes back, so a generation seen in an old box cannot come round again after the lists
    // are reloaded.
    u64 rules_generation = 0;
};

// ---- start-up ----

void Core::launch(const std::vector<std::string>& args, const std::string& screenshot, const std::string& screen,
                  const std::string& size_text) {
    frontend::LaunchContext context;
    // The launcher gets the settings object itself, so what it stores there is what adjust_args
    // reads after this call.
    context.settings = settings();
    context.port = port();
    context.config = last_flag_value(args, "--config");
    context.exe_dir = exe_dir;
    context.screenshot = screenshot;
    context.screen = screen;
    context.version = version_line();
    const size_t x = size_text.find('x');
    // "1280x720" is split at the x and each side clamped: 100x100 becomes 640x360. A text without
    // an x leaves the context's own size.
    if (x != std::string::npos) {
        context.width = clamp_int(leading_int(size_text.substr(0, x)), 640, 7680);
        context.height = clamp_int(leading_int(size_text.substr(x + 1)), 360, 4320);
    }
    std::string error;
    const int result = frontend::run_launcher(context, error);
    // Writing the screens is a whole run of its own: the process ends here with 0, or with 1 on
    // failure, and no game starts.
    if (!screenshot.empty()) {
        if (result == frontend::kLaunchFailed) std::fprintf(stderr, "launcher: %s\n", error.c_str());
        std::fflush(stdout);
        std::exit(result == frontend::kLaunchFailed ? 1 : 0);
    }
    // A launcher that cannot open does not stop the game, but closing it by choice ends the
    // process with success. Any other result returns to adjust_args, which goes on to build the
    // options.
    if (result == frontend::kLaunchFailed) {
        std::fprintf(stderr, "launcher: %s; starting the game directly\n", error.c_str());
    } else if (result == frontend::kQuit) {
        std::fflush(stdout);
        std::exit(0);
    }
}

// The order matters. The launcher's options are taken out, the settings loaded and the
// configuration found; then the launcher may change settings, --set and the aspect options
// override them, and only then are settings turned into options. Each of those is added only if
// the command line lacks it, so the command line wins.
void Core::adjust_args(std::vector<std::string>& args) {
    const PortInfo* info = port();
    const std::string id = id_of(info);
    g_forced_aspect = 0;  // until an --aspect gives one
    const bool launcher_requested = present(args, "--launcher");
    const bool launcher_refused =
        present(args, "--no-launcher") || orvik::env_switch("BRISANDLE_NO_LAUNCHER", orvik::EnvReading::NotZeroPrefix);
    const std::string screenshot = flag_value(args, "--launcher-screenshot");
    std::string screen = flag_value(args, "--launcher-screen");
    // --launcher-tab is a second spelling, used only when --launcher-screen gives nothing.
    if (screen.empty()) screen = flag_value(args, "--launcher-tab");
    const std::string size_text = flag_value(args, "--launcher-size");
    // Must be taken before options are removed or added. A start with just --no-launcher has two
    // elements, so it is not bare and does not ask for a window.
    const bool came_bare = args.size() == 1;
    // Neither parse_arg nor its callers get to see these: parse_arg knows none of them and would
    // answer 0.
    drop_flag(args, "--launcher", false);
    drop_flag(args, "--no-launcher", false);
    for (const char* flag : {"--launcher-screenshot", "--launcher-tab", "--launcher-screen", "--launcher-size"}) {
        drop_flag(args, flag, true);
    }
    // Does not depend on the launcher being refused: a bare start with BRISANDLE_NO_LAUNCHER=1
    // skips the launcher but still gets the window, scale and memory card options below.
    const bool window_wanted = launcher_requested || came_bare;

    // The settings file.
    std::string settings_path = flag_value(args, "--settings");
    // The option comes first, then the environment, then the identifier's own folder.
    if (settings_path.empty()) {
        if (const std::optional<std::string> env = orvik::env_value("BRISANDLE_SETTINGS")) settings_path = *env;
    }
    if (settings_path.empty()) settings_path = (fs::path(default_config_dir(id)) / "settings.ini").string();
    Settings& s = *settings();
    if (!s.load(settings_path)) {
        std::fprintf(stderr, "brisandle: %s; running with the defaults and leaving the file as it is\n",
                     s.load_error.c_str());
    }

    // The title configuration beside the program, in its game folder, or in
    // the game folder two levels up (a build tree).
    exe_dir = !exe_dir_override().empty() ? exe_dir_override()
                                          : running_exe_dir(args.empty() ? std::string() : args[0]);
    // The first candidate that exists wins. With the program in /p/build/bin they are
    // /p/build/bin/ID.toml, /p/build/bin/game/ID.toml and /p/game/ID.toml, where ID is the port's
    // identifier.
    if (!present(args, "--config")) {
        const fs::path folder(exe_dir);
        const std::string file = id + ".toml";
        for (const fs::path& candidate :
             {folder / file, folder / "game" / file, folder.parent_path().parent_path() / "game" / file}) {
            if (path_exists(candidate)) {
                args.push_back("--config");
                args.push_back(candidate.string());
                break;
            }
        }
    }

    // Comes after the search above because launch reads --config from args, and before --set so
    // that an override beats what the launcher stored. A screenshot is made even when the launcher
    // is refused.
    if (!screenshot.empty() || (window_wanted && !launcher_refused)) launch(args, screenshot, screen, size_text);

    // Settings from --set that become options below.
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        // The option is left in place: parse_arg meets it again later and stores the same value
        // once more. An item without an equals sign is passed over here.
        if (args[i] != "--set") continue;
        const std::string& item = args[i + 1];
        const size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = item.substr(0, equals);
        if (std::find(std::begin(kEarlyKeys), std::end(kEarlyKeys), key) == std::end(kEarlyKeys)) continue;
        // A refusal is said once, when parse_arg meets the option.
        if (Settings::refusal(key, item.substr(equals + 1)) == nullptr) s.set(key, item.substr(equals + 1));
    }

    // The aspect options, in order; a later one wins.
    for (size_t i = 1; i < args.size(); ++i) {
        // Runs after the --set loop, so for the options built below these win over a --set of the
        // aspect.
        if (args[i] == "--widescreen") {
            s.set("aspect", "16:9");
        } else if (args[i] == "--no-widescreen") {
            s.set("aspect", "4:3");
        } else if (args[i] == "--aspect" && i + 1 < args.size()) {
            // Steps over the value so that it is not itself read as an option.
            const std::string value = args[++i];
            set_from(s, "--aspect", "aspect", value);
            // 21:9 forces 2.3333 for the whole run; "expanded" gives 0, which also cancels an
            // earlier forced value and lets the picture follow the window.
            g_forced_aspect = forced_of(value);
        }
    }

    // The settings turned into options, each unless the command line gave it.
    const fs::path folder = fs::path(settings_path).parent_path();
    // An empty setting falls back to the textures folder beside the settings file, if there is
    // one. "off", "none" and "false" are not empty, so they keep that folder from being used as
    // well.
    if (!present(args, "--texture-pack")) {
        std::string pack = s.get("texture_pack", "");
        if (pack.empty() && is_folder(folder / "textures")) pack = (folder / "textures").string();
        if (!pack.empty() && pack != "off" && pack != "none" && pack != "false") {
            args.push_back("--texture-pack");
            args.push_back(pack);
        }
    }
    if (!present(args, "--dump-textures") && s.get_bool("dump_textures", false)) {
        args.push_back("--dump-textures");
        args.push_back((folder / "texture_dump").string());
    }
    // A setting that is absent or empty adds no option and leaves the run driver's own default in
    // force. A stored 150 is passed on as 100.
    for (const char* key : {"rumble", "volume"}) {
        const std::string option = std::string("--") + key;
        if (present(args, option) || s.get(key, "").empty()) continue;
        args.push_back(option);
        args.push_back(std::to_string(clamp_int(s.get_int(key, 100), 0, 100)));
    }
    if (!present(args, "--soft-clip") && s.get("clip", "hard") == "soft") args.push_back("--soft-clip");
    // A single --mod on the command line replaces the whole list from the settings. The list's
    // order is kept because the first mod wins; a missing folder is reported and skipped, and the
    // others still load.
    if (!present(args, "--mod")) {
        for (const std::string& name : split_list(s.get("mods", ""))) {
            const fs::path mod = folder / "mods" / name;
            if (is_folder(mod)) {
                args.push_back("--mod");
                args.push_back(mod.string());
            } else {
                std::fprintf(stderr, "brisandle: mod %s: no folder %s\n", name.c_str(), mod.string().c_str());
            }
        }
    }
    // expanded_aspect is false without a port, so info is not null in this branch.
    if (expanded_aspect()) {
        // No window can be asked yet, so without a forced aspect the run starts at 16:9 and
        // on_vblank follows the window later. A forced 32:9 (3.5556) under a port maximum of
        // 2.3333 becomes 2.3333.
        const f32 wanted = g_forced_aspect > 0 ? g_forced_aspect : kWide;
        g_current_aspect = wanted < kOriginal ? kOriginal : std::min(wanted, info->max_aspect);
        // The renderer is told of a wider picture only if the port allows it. At 16:9 the option's
        // value is 1.777778.
        if (g_current_aspect > kWiderThanOriginal && info->widescreen_render && !present(args, "--render-aspect")) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", static_cast<double>(g_current_aspect));
            args.push_back("--render-aspect");
            args.push_back(text);
        }
    } else {
        g_current_aspect = kOriginal;
    }
    if (!present(args, "--fullscreen") && s.get_bool("fullscreen", false)) args.push_back("--fullscreen");
    // Either option on the command line overrides the setting. An empty setting counts as auto,
    // and a value other than auto or 120 adds neither option.
    if (!present(args, "--interpolate") && !present(args, "--interpolate-auto")) {
        const std::string fps = text_or(s, "fps", "auto");
        if (fps == "auto") args.push_back("--interpolate-auto");
        if (fps == "120") args.push_back("--interpolate");
    }
    // Syncing to the display is the default: only the value "exact" turns it off.
    if (!present(args, "--sync-display") && text_or(s, "frame_timing", "display") != "exact") {
        args.push_back("--sync-display");
    }
    if (!present(args, "--present-path") && s.get("latency", "standard") == "low") {
        args.push_back("--present-path");
        args.push_back("dxgi");
    }

    // Read only now, since the search above may have added the option. The last one is taken, to
    // match what option parsing keeps.
    config_path = last_flag_value(args, "--config");

    // The HUD overrides: the port's beside its configuration, then the player's.
    port_overrides_path.clear();
    user_overrides_path.clear();
    if (!config_path.empty()) {
        port_overrides_path = (fs::path(config_path).parent_path() / "hud_overrides.ini").string();
    }
    if (!settings_path.empty()) user_overrides_path = (folder / "hud_overrides.ini").string();
    // Emptied first, so that a file that is not loaded leaves no rules from an earlier call.
    port_overrides.items.clear();
    user_overrides.items.clear();
    const std::pair<const std::string*, hud::Overrides*> files[] = {{&port_overrides_path, &port_overrides},
                                                                    {&user_overrides_path, &user_overrides}};
    // A file that fails to load is reported and the other one is still tried.
    for (const auto& [path, list] : files) {
        if (path->empty()) continue;
        std::string error;
        if (!list->load(*path, &error)) std::fprintf(stderr, "brisandle: %s\n", error.c_str());
    }
    // Until this call the joined list does not hold what was just loaded.
    rebuild_overrides();
    if (!overrides.items.empty()) {
        std::printf("brisandle: HUD overrides: %zu from the port, %zu from the player\n", port_overrides.items.size(),
                    user_overrides.items.size());
    }

    // Read after the launcher has run, so a disc stored there takes effect in this same start.
    if (!present(args, "--disc") && !s.get("disc", "").empty()) {
        args.push_back("--disc");
        args.push_back(s.get("disc", ""));
    }

    // The saved scale and memory card are passed on only for a run in a window; without one the
    // run driver's own defaults apply unless the options were given.
    if (window_wanted || present(args, "--window")) {
        if (!present(args, "--window")) args.push_back("--window");
        if (!present(args, "--scale")) {
            args.push_back("--scale");
            // Held to 1 to 8, so a stored 0 becomes 1 and a stored 20 becomes 8.
            args.push_back(std::to_string(clamp_int(s.get_int("scale", 2), 1, 8)));
        }
        if (!present(args, "--vmu")) {
            // The identifier's own folder, not the settings file's: one card
            // per title whichever settings file a run uses.
            const std::string card =
                text_or(s, "vmu", (fs::path(default_config_dir(id)) / "vmu_a1.bin").string());
            const fs::path parent = fs::path(card).parent_path();
            std::error_code ignored;
            // A bare file name has no parent folder to create. A failure is ignored here, and the
            // card's path is passed on all the same.
            if (!parent.empty()) fs::create_directories(parent, ignored);
            args.push_back("--vmu");
            args.push_back(card);
        }
    }
}

// Returns how many elements it took, 0 for an option that is not its own. Options without a value
// are tested first, since they may stand last, where value is null.
orvik::s32 Core::parse_arg(orvik::s32 index, orvik::s32 count, const char* const* argv) {
    const std::string_view arg = argv[index];
    const char* value = index + 1 < count ? argv[index + 1] : nullptr;
    // adjust_args has already acted on these; they are taken here only so that they count as
    // known.
    if (arg == "--widescreen" || arg == "--no-widescreen") return 1;
    if (arg == "--save-settings") {
        save_settings = true;
        return 1;
    }
    if (value == nullptr) return 0;
    // Also handled by adjust_args, which leaves them in the list. Both elements must be taken, or
    // the value would be parsed as an option.
    if (arg == "--aspect" || arg == "--settings") return 2;
    if (arg == "--fit") {
        set_from(*settings(), "--fit", "fit", value);
        return 2;
    }
    if (arg == "--set") {
        const std::string item = value;
        // Split at the first equals sign, so a value may contain more of them: a=b=c stores b=c
        // under a. An item without one is taken and changes nothing.
        const size_t equals = item.find('=');
        if (equals != std::string::npos) {
            set_from(*settings(), "--set", item.substr(0, equals), item.substr(equals + 1));
        }
        return 2;
    }
    return 0;
}

void Core::usage(std::FILE* stream) {
    std::string shown;
    {
        std::lock_guard guard(Settings::lock());
        // Copied under the lock and printed outside it. The path is empty if the help is asked for
        // before any settings file is known; the default is shown then.
        shown = settings()->path;
    }
    if (shown.empty()) shown = (fs::path(default_config_dir(id_of(port()))) / "settings.ini").string();
    std::fprintf(stream, kUsage, shown.c_str());
}

// ---- run time ----

void Core::read_switches() {
    const Settings& s = *settings();
    // The environment is read again at each call, so a BRISANDLE_NO switch keeps its hold over the
    // settings after they are applied in game.
    hud_fix = !orvik::env_switch("BRISANDLE_NO_HUD_FIX", orvik::EnvReading::Set);
    // Any value but "center" means the edges, a misspelt one included.
    hud_edges = s.get("hud_layout", "edges") != "center";
    sharp_2d = s.get_bool("sharp_2d", true) && !orvik::env_switch("BRISANDLE_NO_SHARP_2D", orvik::EnvReading::Set);
}

void Core::on_start(orvik::System& system) {
    Settings& s = *settings();
    {
        std::lock_guard guard(Settings::lock());
        // What the command line and the launcher left unsaved is noted here, so that on_stop does
        // not take it for a change made during the run.
        dirty_at_start = s.dirty;
    }
    read_switches();
    reset_presentation();
    const PortInfo* info = port();
    if (info != nullptr && info->start_hook != nullptr) info->start_hook(system, s);
    std::string path;
    {
        std::lock_guard guard(Settings::lock());
        path = s.path;
    }
    const char* title = info != nullptr && info->title != nullptr ? info->title : "?";
    std::printf("brisandle: %s, settings %s%s\n", title, path.c_str(),
                expanded_aspect() ? ", aspect expanded" : ", aspect original");
}

// Keeps the aspect in force close to what is wanted, in three steps: choose a target, wait until
// it has held still, then switch. The port's hooks run on every vblank, whether or not anything
// changed.
void Core::on_vblank(orvik::System& system) {
    vblank_count += 1;
    const PortInfo* info = port();
    if (info == nullptr) return;
    orvik::host::HostControls& controls = orvik::host::host_controls();
    // Without an aspect hook nothing here moves the aspect, and it stays at the 4:3 that
    // adjust_args set.
    if (info->aspect_hook != nullptr) {
        f32 target = kOriginal;
        if (expanded_aspect()) {
            target = kWide;
            // A forced aspect comes before the window's. A window that reports 0 or less leaves
            // the 16:9 target.
            if (g_forced_aspect > 0) {
                target = g_forced_aspect;
            } else if (controls.window_aspect) {
                const f32 window = controls.window_aspect();
                if (window > 0) target = window;
            }
            // The inner max keeps the range valid for clamp when a port's maximum is below 4:3,
            // for example 0. A square window, 1.0, is raised to 1.3333.
            target = std::clamp(target, kOriginal, std::max(kOriginal, info->max_aspect));
        }
        // Say the window goes from 16:9 to 21:9. The first vblank stores 2.3333 as candidate with
        // count 0, the next 15 raise the count, and the 15th of those switches. A different target
        // on the way starts over, and a return to the old aspect clears the count.
        if (std::fabs(target - g_current_aspect) <= kSameAspect) {
            steady_count = 0;
        } else if (std::fabs(target - aspect_candidate) > kSameCandidate) {
            aspect_candidate = target;
            steady_count = 0;
        } else if (++steady_count >= kSteadyVblanks) {
            steady_count = 0;
            g_current_aspect = target;
            if (info->widescreen_render && controls.set_render_aspect) controls.set_render_aspect(target);
        }
        // Called every time, not only on a switch. Values up to 1.3433 are passed as exactly 4:3,
        // so the hook sees one value for the original shape.
        info->aspect_hook(system, g_current_aspect > kWiderThanOriginal ? g_current_aspect : kOriginal);
    }
    if (info->vblank_hook != nullptr) info->vblank_hook(system, *settings());
}

void Core::on_frame(orvik::render::Frame& frame) {
    // Sharpening comes before the port is looked at, so it works without a port and for one whose
    // HUD correction is off.
    if (sharp_2d) sharp_quads += sharpen_2d(frame);
    const PortInfo* info = port();
    if (info == nullptr || !info->hud.enabled) return;
    const bool visible = editor_visible.load(std::memory_order_acquire);
    // Switching the correction off leaves the wide view itself alone; only the HUD is no longer
    // moved.
    const bool widescreen = g_current_aspect > kWiderThanOriginal && hud_fix;
    // With the editor open the work goes on even at 4:3: correct is then called with 4:3 and
    // widescreen false, to fill the snapshot with outlines.
    if (!widescreen && !visible) return;
    hud::Snapshot fresh;
    hud::Stats stats;
    hud::correct(frame, info->hud, widescreen ? g_current_aspect : kOriginal, hud_edges, widescreen, overrides,
                 visible ? &fresh : nullptr, stats);
    hud_corrected += stats.count;
    if (!visible) return;
    // May differ from the aspect given to correct: with the correction switched off that one was
    // 4:3, while the snapshot tells the real shape.
    fresh.aspect = g_current_aspect > kWiderThanOriginal ? g_current_aspect : kOriginal;
    fresh.serial = ++snapshot_serial;
    fresh.port_count = port_overrides.items.size();
    fresh.user_count = user_overrides.items.size();
    fresh.unsaved = unsaved;
    fresh.status = status;
    fresh.path = user_overrides_path;
    // The snapshot is completed before the lock is taken, so a reader waits only for the move.
    std::lock_guard guard(mutex);
    snapshot = std::move(fresh);
    snapshot_ready = true;
}

void Core::on_stop(orvik::System&, const char*) {
    if (hud_corrected != 0) {
        std::printf("brisandle: widescreen HUD: %llu primitives corrected\n",
                    static_cast<unsigned long long>(hud_corrected));
    }
    if (sharp_quads != 0) {
        std::printf("brisandle: sharp 2D: %llu one-texel-per-pixel quads point sampled\n",
                    static_cast<unsigned long long>(sharp_quads));
    }
    Settings& s = *settings();
    std::lock_guard guard(Settings::lock());
    // Saves if --save-settings was given, or if the settings became dirty after the start.
    // Settings already dirty at the start are left unsaved, unless apply_settings has run since
    // and cleared dirty_at_start.
    if (!save_settings && !(s.dirty && !dirty_at_start)) return;
    std::string error;
    if (!s.save(&error)) std::fprintf(stderr, "brisandle: the settings were not saved: %s\n", error.c_str());
}

bool Core::wants_overlay() {
    if (orvik::env_switch("BRISANDLE_NO_OVERLAY", orvik::EnvReading::NotZeroPrefix)) return false;
    // This build has no in-game overlay to make from context() yet.
    return false;
}

bool Core::on_event(const void*) { return false; }
bool Core::overlay_open() { return false; }
// Reports the flag that the context's set_paused stores, possibly from another thread.
bool Core::guest_paused() { return paused.load(std::memory_order_acquire); }
void Core::on_paused_tick() {}

const u32* Core::overlay_image(u32, u32, bool& fresh) {
    fresh = false;
    return nullptr;
}

void Core::draw_overlay(u32*, u32, u32, u32, u32) {}

// Carries changed settings into the running game, with the limits adjust_args uses for the
// matching options. A host control may be unset, so each is tested before the call.
void Core::apply_settings() {
    const Settings& s = *settings();
    read_switches();
    reset_presentation();
    orvik::host::HostControls& c = orvik::host::host_controls();
    // The setting is a percentage and the control takes 0 to 1: 50 becomes 0.5, and 150 is clamped
    // to 100 and becomes 1.0.
    if (c.set_rumble) c.set_rumble(static_cast<f32>(clamp_int(s.get_int("rumble", 100), 0, 100)) / 100.0f);
    if (c.set_volume) c.set_volume(static_cast<f32>(clamp_int(s.get_int("volume", 100), 0, 100)) / 100.0f);
    if (c.set_soft_clip) c.set_soft_clip(s.get("clip", "hard") == "soft");
    if (c.set_scale) c.set_scale(static_cast<u32>(clamp_int(s.get_int("scale", 2), 1, 8)));
    const bool fullscreen = s.get_bool("fullscreen", false);
    // Called only when the state differs, which needs both the query and the setter.
    if (c.set_fullscreen && c.fullscreen && c.fullscreen() != fullscreen) c.set_fullscreen(fullscreen);
    // From here on unsaved settings count as the player's own, so on_stop saves them even if the
    // run began with overrides.
    dirty_at_start = false;
    std::printf("brisandle: applied in game: aspect %s, hud %s/%s, rumble %d%%, fullscreen %s\n",
                expanded_aspect() ? "expanded" : "original", hud_fix ? "on" : "off", hud_edges ? "edges" : "center",
                s.get_int("rumble", 100), fullscreen ? "on" : "off");
}

// Gives a copy, so the caller can keep it while later frames replace the snapshot. Returns false,
// with out untouched, until a frame has been drawn with the editor visible.
bool Core::take_snapshot(hud::Snapshot& out) {
    std::lock_guard guard(mutex);
    if (!snapshot_ready) return false;
    out = snapshot;
    return true;
}

// Bundles what an overlay needs, so that it changes the run through these functions and not
// through Core's fields.
frontend::OverlayContext Core::context() {
    frontend::OverlayContext c;
    c.settings = settings();
    c.port = port();
    c.config = config_path;
    c.exe_dir = exe_dir;
    c.version = version_line();
    c.apply_settings = [this] { apply_settings(); };
    c.set_editor_visible = [this](bool visible) { editor_visible.store(visible, std::memory_order_release); };
    c.take_snapshot = [this](hud::Snapshot& out) { return take_snapshot(out); };
    c.edit_box = [this](const hud::Box& box, hud::Edit edit) { hud_edit(box, edit); };
    c.save_overrides = [this] { save_overrides(); };
    c.set_paused = [this](bool on) { paused.store(on, std::memory_order_release); };
    c.set_anchor = [this](const hud::Box& box, const std::string& anchor) { set_anchor(box, anchor); };
    return c;
}

// ---- HUD editing (guest thread) ----

void Core::rebuild_overrides() {
    // With three port rules and two of the player's, indices 0 to 2 are the port's and 3 and 4 the
    // player's. The editing methods rely on this order to tell them apart.
    overrides.items = port_overrides.items;
    overrides.items.insert(overrides.items.end(), user_overrides.items.begin(), user_overrides.items.end());
    // A new generation makes boxes taken from earlier frames stale, which from_older_rules checks.
    overrides.generation = ++rules_generation;
}

bool Core::from_older_rules(const hud::Box& box) {
    // Two quick edits of the same outline show why: the first rebuilds the list, so the second,
    // still carrying the old generation, is refused until a newer box is picked.
    if (box.generation == overrides.generation) return false;
    // Its rule index counts in a list that has changed since: it may name
    // another rule now, or none.
    status = "the rules changed since this outline was shown: pick it again";
    return true;
}

bool Core::refused_as_too_wide(const hud::Box& box, const char* status_text) {
    const PortInfo* info = port();
    const f32 max_width = info != nullptr ? info->hud.max_width : kDefaultMaxWidth;
    // With a limit of 600, an outline from x 20 to 630 is 610 wide and refused, while one exactly
    // 600 wide passes. Height is not considered.
    if (!(box.src_x1 - box.src_x0 > max_width)) return false;
    status = status_text;
    std::printf("hud editor: refused an override over %.0f,%.0f-%.0f,%.0f (too large)\n",
                static_cast<double>(box.src_x0), static_cast<double>(box.src_y0), static_cast<double>(box.src_x1),
                static_cast<double>(box.src_y1));
    return true;
}

// Returns the player's rule that made the box, or appends a new one if the box was automatic or
// made by a port rule, which itself stays unchanged. The box must belong to the current rules, so
// callers check from_older_rules first.
hud::Override& Core::user_override_for(const hud::Box& box) {
    const long n = static_cast<long>(port_overrides.items.size());
    const long i = box.override_index;
    if (i >= n && i - n < static_cast<long>(user_overrides.items.size())) {
        return user_overrides.items[static_cast<size_t>(i - n)];
    }
    hud::Override rule;
    // Rounded outward and then widened by 2, so the element still falls inside if it moves
    // slightly. A box from x 100.4 to 131.2 gives a rule from 98 to 134.
    rule.x0 = std::floor(box.src_x0) - 2;
    rule.y0 = std::floor(box.src_y0) - 2;
    rule.x1 = std::ceil(box.src_x1) + 2;
    rule.y1 = std::ceil(box.src_y1) + 2;
    rule.tcws = box.tcws;
    rule.anchor = hud::Anchor::auto_;
    rule.full = false;
    user_overrides.items.push_back(std::move(rule));
    return user_overrides.items.back();
}

void Core::hud_edit(const hud::Box& box, hud::Edit edit) {
    if (from_older_rules(box)) return;
    const long n = static_cast<long>(port_overrides.items.size());
    const long i = box.override_index;
    // The width test applies to automatic boxes (index below 0) and port rules, where an edit
    // would add a rule. A player's rule already exists and may still be changed, and a reset must
    // stay possible to undo one that is too wide.
    if (edit != hud::Edit::reset && i < n &&
        refused_as_too_wide(box,
                            "this outline spans most of the screen: it is several elements the grouping chained "
                            "together. Right click resets an override that made it; edit the pieces once they show "
                            "separately.")) {
        return;
    }
    switch (edit) {
        case hud::Edit::add_to_hud:
            user_override_for(box).anchor = hud::Anchor::auto_;
            status = "piece added to the HUD (automatic anchor)";
            break;
        case hud::Edit::reset:
            // The early returns in this case change no rule, so they skip the unsaved mark and the
            // rebuild at the end.
            if (i < 0) {
                status = "nothing to reset: this element is automatic";
                return;
            }
            if (i < n) {
                // The port's rules are never written by the editor, so one is undone by adding a
                // player's rule over the same area with the automatic anchor.
                user_override_for(box).anchor = hud::Anchor::auto_;
                status = "port override masked: automatic anchor";
            } else if (i - n < static_cast<long>(user_overrides.items.size())) {
                // With three port rules, index 4 is the player's rule 1. The rules behind it move
                // down one place, which is why the list must be rebuilt.
                user_overrides.items.erase(user_overrides.items.begin() + (i - n));
                status = "override removed";
            } else {
                status = "nothing to reset: that override is gone";
                return;
            }
            break;
        case hud::Edit::cycle_anchor: {
            hud::Anchor next = hud::Anchor::left;
            // The tests read the box's anchor and not next, so one call moves one step: left,
            // center, right, stretch. Stretch, automatic and anything else go to left.
            if (box.anchor == hud::Anchor::left) next = hud::Anchor::center;
            if (box.anchor == hud::Anchor::center) next = hud::Anchor::right;
            if (box.anchor == hud::Anchor::right) next = hud::Anchor::stretch;
            user_override_for(box).anchor = next;
            status = std::string("element set to ") + hud::name(next);
            break;
        }
        default:
            break;
    }
    // Reached only after a change to the rules; the rebuild makes it count from the next frame and
    // retires the boxes now on show.
    unsaved = true;
    rebuild_overrides();
}

// Sets a named anchor directly where hud_edit steps through them. "none" changes nothing, not even
// the status.
void Core::set_anchor(const hud::Box& box, const std::string& anchor_name) {
    if (anchor_name == "none") return;
    if (from_older_rules(box)) return;
    // For a HUD element, automatic means having no player's rule, so this is a reset. For a piece
    // outside the HUD, "auto" goes on below and adds a rule, which is what brings it in.
    if (anchor_name == "auto" && box.in_hud) {
        if (box.override_index >= 0) {
            hud_edit(box, hud::Edit::reset);
        } else {
            status = "already automatic";
        }
        return;
    }
    hud::Anchor anchor = hud::Anchor::auto_;
    // An unknown name is dropped before any rule is touched.
    if (anchor_name != "auto" && !hud::parse(anchor_name, anchor)) return;
    // The same limit as in hud_edit: only a box without a player's rule of its own can be refused.
    if (box.override_index < static_cast<long>(port_overrides.items.size()) &&
        refused_as_too_wide(box, "this outline spans the screen: it is several elements chained together")) {
        return;
    }
    user_override_for(box).anchor = anchor;
    status = std::string(box.in_hud ? "element set to " : "piece added: ") + hud::name(anchor);
    std::printf("hud editor: set %s at %.0f,%.0f-%.0f,%.0f\n", hud::name(anchor), static_cast<double>(box.src_x0),
                static_cast<double>(box.src_y0), static_cast<double>(box.src_x1), static_cast<double>(box.src_y1));
    unsaved = true;
    rebuild_overrides();
}

void Core::save_overrides() {
    std::string error;
    // Only the player's rules are written, to the file beside the settings. On failure the rules
    // stay in force for this run and remain marked unsaved.
    if (user_overrides.save(user_overrides_path, &error)) {
        unsaved = false;
        status = "saved " + std::to_string(user_overrides.items.size()) +
                 " override(s); tools/hud_promote moves them into the port";
        std::printf("brisandle: HUD overrides saved to %s\n", user_overrides_path.c_str());
    } else {
        status = "save failed: " + error;
        std::fprintf(stderr, "brisandle: %s\n", error.c_str());
    }
}

Core g_core;
// Must follow g_core: globals in one file are constructed in order, so the object is complete when
// it is registered.
orvik::host::Register g_registration(g_core);

}  // namespace

// For the port quillvane_online this gives "brisandle 0.1.0", the middle dot, then "Quillvane
// Online 0.1.0". Without a port or a title only the first part remains.
std::string version_line() {
    std::string line = std::string(kName) + " " + kVersion;
    const PortInfo* info = port();
    if (info != nullptr && info->title != nullptr) {
        line += std::string("  ") + kMiddleDot + "  " + info->title;
        if (!port_version().empty()) line += " " + port_version();
    }
    return line;
}

// A port without an aspect hook is never expanded, whatever the settings say. Otherwise a
// non-empty aspect setting decides, then the widescreen setting, and with neither the answer is
// yes.
bool expanded_aspect() {
    const PortInfo* info = port();
    if (info == nullptr || info->aspect_hook == nullptr) return false;
    const Settings& s = *settings();
    const std::string aspect = s.get("aspect", "");
    if (aspect == "original" || aspect == "4:3") return false;
    if (!aspect.empty()) return true;
    if (!s.get("widescreen", "").empty()) return s.get_bool("widescreen", true);
    return true;
}

// 0 when no --aspect wider than 4:3 was given.
f32 forced_aspect() { return g_forced_aspect; }
f32 current_aspect() { return g_current_aspect; }

frontend::OverlayContext overlay_context() { return g_core.context(); }

// Takes effect on the configuration search only if called before adjust_args, which copies the
// folder into Core.
void set_exe_dir(const std::string& folder) { exe_dir_override() = folder; }

std::string exe_dir() { return !exe_dir_override().empty() ? exe_dir_override() : running_exe_dir(""); }

}  // namespace brisandle

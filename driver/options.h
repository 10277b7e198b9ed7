#pragma once
// The run driver's command line and environment switches. Every failure here
// ends the process (status 2) before anything of the console exists; --help
// and -h end it with status 0.

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.h"
#include "host/extension.h"

namespace orvik::driver {

// Present path codes: 0 default, 1 "vulkan", 2 "dxgi".
// Present mode codes: 0 "vsync" (also "fifo"), 1 "mailbox", 2 "immediate".
struct Options {
    // Required.
    std::string config;

    // Playing.
    bool window = false;
    float scale = 1.0f;
    float render_aspect = 0.0f;  // 0: none given
    bool fullscreen = false;
    bool interpolate = false;
    bool interpolate_auto = false;
    bool sync_display = false;
    bool fps = false;
    s32 present_path = 0;  // starts as ORVIK_PRESENT_PATH gives it
    s32 present_mode = 0;
    std::string bindings;
    std::string disc;
    std::string vmu;
    bool no_create_vmu = false;
    std::vector<std::string> mods;  // command-line order
    s32 rumble = 100;
    s32 volume = 100;
    bool soft_clip = false;
    std::string texture_pack;
    std::string dump_textures;
    std::string flash;
    bool unthrottled = false;
    bool audio = false;
    bool no_audio = false;

    // How long to run (0: no limit).
    u64 max_frames = 0;
    u64 max_seconds = 0;
    bool stop_on_ta = false;

    // Reproducing a run.
    u64 rtc_seed = 0;  // 0: the host clock
    std::string press;

    // Reporting what happened.
    std::string report;
    std::string suggest_config;
    std::string dump_ta;
    u64 dump_ta_frame = 0;
    u64 dump_ta_at_frame = 0;
    u64 dump_ta_count = 1;
    std::string dump_vram;
    std::string dump_aram;
    std::string dump;  // ADDR:LEN, read at the stop
    std::set<u64> screenshot_at;
    u64 capture_at = 0;
    std::string wav;
    u64 sample = 0;  // 0: off
    std::string sample_file;
    std::string profile;
    u64 profile_interval = 1000;
    std::string dump_flash;

    // Finding where two runs diverged.
    std::string write_hash;
    std::string write_log;
    u64 write_log_first = 0;
    u64 write_log_count = 1000000;
    bool mask_segment = false;

    // Development.
    bool interpret = false;
    bool replay = false;
    bool replay_self_check = false;
    std::string replay_only;
    bool validation = false;
    bool framebuffer_writeback = false;
    bool screenshot_presented = false;

    bool sound_on() const { return (window || audio) && !no_audio; }
    bool replay_on() const { return replay || replay_self_check || !replay_only.empty(); }
};

// An unsigned number with base detection (decimal, "0x" hexadecimal, a
// leading 0 octal), read up to the first character that does not fit; 0 when
// there are no digits, the largest value when it overflows. used, when given,
// receives the number of characters read (0: no digits).
u64 parse_number(std::string_view text, size_t* used = nullptr);
// Numbers separated by commas, each read as parse_number reads it, up to the
// first item that is not one.
std::vector<u64> parse_number_list(std::string_view text);

// The usage text with the program name, then each extension's usage.
void print_usage(const char* program, std::FILE* stream,
                 const std::vector<host::Extension*>& extensions);

// Parses argv[1..argc-1] into options, which holds the defaults on entry.
// Returns the exit status when the process must end now (usage errors: 2,
// help: 0), none when the run goes on. Messages go to out and err.
std::optional<int> parse_options(int argc, const char* const* argv, Options& options,
                                 const std::vector<host::Extension*>& extensions,
                                 std::FILE* out = stdout, std::FILE* err = stderr);

struct ArgVector {
    int argc;
    const char* const* argv;
};

// With extensions registered: copies the arguments into a list that each
// extension's adjust_args may rewrite, in list order, and returns an
// argument vector over it (null after the last). Without extensions the
// process arguments come back unchanged. The lists live until process exit,
// because option values point into them; call it once.
ArgVector adjust_args(int argc, const char* const* argv,
                      const std::vector<host::Extension*>& extensions);

// Switches that main reads from the environment.
struct EnvOptions {
    s32 present_path = 0;                             // ORVIK_PRESENT_PATH
    bool no_g1_stub = false;                          // ORVIK_NO_G1_STUB, set at all
    bool no_direct_present = false;                   // ORVIK_NO_DIRECT_PRESENT, not "0..."
    bool stop_on_unmapped = false;                    // ORVIK_STOP_ON_UNMAPPED, set at all
    std::optional<std::pair<u32, u32>> interp_range;  // ORVIK_INTERP_RANGE A:B
    std::optional<std::vector<std::pair<u32, u32>>> interp_funcs;  // ORVIK_INTERP_FUNCS
    std::optional<std::pair<u32, u32>> watch_write;  // ORVIK_WATCH_WRITE ADDR[:LEN], LEN 4
    bool profile = false;                            // ORVIK_PROFILE, not "0..."
    bool single_thread = false;                      // ORVIK_SINGLE_THREAD, not "0..."

    // Online play; the QVN_ variables below are read only when this is on.
    bool online = false;              // QVN_ONLINE, non-empty and not "0"
    std::string server;               // QVN_SERVER, non-empty
    u16 server_port = 7655;           // QVN_SERVER_PORT, 1 to 65535 (any base)
    std::optional<std::string> bad_server_port;  // QVN_SERVER_PORT when it is no port
    bool discovery = false;           // QVN_KELPO, anything but "0"
    std::optional<std::string> conn;  // QVN_CONN when set and not "bba"
    bool debug = false;               // QVN_DEBUG, non-empty and not "0"
};

// Looks a variable up: its value, or null when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

EnvOptions read_env(const EnvLookup& lookup);
EnvOptions read_env();  // the process environment

}  // namespace orvik::driver

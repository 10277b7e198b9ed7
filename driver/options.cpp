/*
 * Turns the command line into an Options value. parse_options walks the arguments once from left
 * to right: each is looked up in the kOptions table, whose entry writes straight into the options,
 * then compared with the help flags, then offered to the extensions in turn. Unsigned numbers go
 * through parse_number, which the comma list reader also builds on. The config path and the scale
 * are checked once the walk is over, so the order of options does not matter to them. adjust_args
 * is a separate step that lets extensions rewrite the argument list.
 */
#include "driver/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvik::driver {

u64 parse_number(std::string_view text, size_t* used) {
    // Base detection as strtoull does it, but without its sign: a "-" would
    // turn a limit like --max-frames -1 into the largest number instead of
    // no number at all.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    if (i < text.size() && text[i] == '+') i++;
    unsigned base = 10;
    // Taken before any 0x is skipped, so digits_end can equal start only when not a single digit
    // was read.
    const size_t start = i;
    if (i < text.size() && text[i] == '0') {
        // The 0 is a digit itself, so i stays on it: "0" gives 0 with used 1, and "09" stops at
        // the 9 with the same result.
        base = 8;
        // The x belongs to a prefix only with a hexadecimal digit behind it. "0x1F" moves i to the
        // 1 and gives 31 with used 4, while "0xg" stays octal and gives 0 with used 1, leaving the
        // x unread.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            base = 16;
            i += 2;
        }
    }
    u64 value = 0;
    bool overflow = false;
    size_t digits_end = i;
    for (; digits_end < text.size(); digits_end++) {
        const char c = text[digits_end];
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        if (d >= base) break;
        // Tested before the multiplication, which would wrap silently. In base 10 a value of
        // 1844674407370955161 may still take a 5 but not a 6. The flag stays set and the loop goes
        // on, so used covers the whole run of digits even on overflow.
        if (value > (std::numeric_limits<u64>::max() - d) / base) overflow = true;
        value = value * base + d;
    }
    if (digits_end == start) {
        if (used != nullptr) *used = 0;
        return 0;
    }
    // Counted from the start of text, so leading blanks, the plus and the prefix are included: "
    // +12,3" gives 4.
    if (used != nullptr) *used = digits_end;
    return overflow ? std::numeric_limits<u64>::max() : value;
}

// An item needs only to start with a number: "5x,7" gives 5 and 7. An empty item ends the list, so
// "10,20,,30" gives 10 and 20, and a trailing comma adds nothing.
std::vector<u64> parse_number_list(std::string_view text) {
    std::vector<u64> out;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        size_t used = 0;
        const u64 value = parse_number(text.substr(0, comma), &used);
        if (used == 0) break;
        out.push_back(value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

namespace {

u64 number(const char* v) { return parse_number(v); }

// Clamps to 0..100 before narrowing, so a huge number becomes 100 instead of being cut to 32 bits.
// Text without digits gives 0.
s32 percent(const char* v) {
    const long long n = std::strtoll(v, nullptr, 10);
    return static_cast<s32>(n < 0 ? 0 : (n > 100 ? 100 : n));
}

// Text that is no number gives 0, which the scale check in parse_options refuses and which means
// "none given" for the render aspect. strtof also accepts "nan" and "inf".
float decimal(const char* v) { return std::strtof(v, nullptr); }

// Adds to what the set already holds, so a repeated option extends it and duplicates collapse.
void number_set(const char* v, std::set<u64>& out) {
    for (const u64 n : parse_number_list(v)) out.insert(n);
}

// An unknown name falls back to the default path, unlike --present-mode, which refuses one.
s32 present_path_code(std::string_view v) {
    if (v == "vulkan") return 1;
    if (v == "dxgi") return 2;
    return 0;
}

// An option's effect; false refuses the value (the caller ends the run).
using Apply = bool (*)(Options&, const char* value);

// takes_value decides both whether apply receives the next argument or null, and whether the
// parser advances by two arguments or one.
struct OptionSpec {
    const char* name;
    bool takes_value;
    Apply apply;
};

// A switch can only turn its field on; there is no form that turns it off again. The lambdas in
// this table capture nothing, which is what lets them convert to the plain function pointer in
// OptionSpec.
#define ORVIK_SWITCH(flag, field)                  \
    {                                              \
        flag, false, [](Options& o, const char*) { \
            o.field = true;                        \
            return true;                           \
        }                                          \
    }
#define ORVIK_TEXT(flag, field)                     \
    {                                               \
        flag, true, [](Options& o, const char* v) { \
            o.field = v;                            \
            return true;                            \
        }                                           \
    }
#define ORVIK_NUMBER(flag, field)                   \
    {                                               \
        flag, true, [](Options& o, const char* v) { \
            o.field = number(v);                    \
            return true;                            \
        }                                           \
    }

// Repeating an option overwrites the earlier value, except for --mod and --screenshot-at, which
// accumulate.
constexpr OptionSpec kOptions[] = {
    ORVIK_TEXT("--config", config),
    ORVIK_SWITCH("--window", window),
    {"--scale", true,
     [](Options& o, const char* v) {
         o.scale = decimal(v);
         return true;
     }},
    {"--render-aspect", true,
     [](Options& o, const char* v) {
         o.render_aspect = decimal(v);
         return true;
     }},
    ORVIK_SWITCH("--fullscreen", fullscreen),
    ORVIK_SWITCH("--interpolate", interpolate),
    ORVIK_SWITCH("--interpolate-auto", interpolate_auto),
    ORVIK_SWITCH("--sync-display", sync_display),
    ORVIK_SWITCH("--fps", fps),
    {"--present-path", true,
     [](Options& o, const char* v) {
         o.present_path = present_path_code(v);
         return true;
     }},
    {"--present-mode", true,
     [](Options& o, const char* v) {
         const std::string_view m(v);
         if (m == "vsync" || m == "fifo") {
             o.present_mode = 0;
         } else if (m == "mailbox") {
             o.present_mode = 1;
         } else if (m == "immediate") {
             o.present_mode = 2;
         } else {
             // The one refusal in the table; parse_options words its error message for this
             // option.
             return false;
         }
         return true;
     }},
    ORVIK_TEXT("--bindings", bindings),
    ORVIK_TEXT("--disc", disc),
    ORVIK_TEXT("--vmu", vmu),
    ORVIK_SWITCH("--no-create-vmu", no_create_vmu),
    {"--mod", true,
     [](Options& o, const char* v) {
         o.mods.emplace_back(v);
         return true;
     }},
    {"--rumble", true,
     [](Options& o, const char* v) {
         o.rumble = percent(v);
         return true;
     }},
    {"--volume", true,
     [](Options& o, const char* v) {
         o.volume = percent(v);
         return true;
     }},
    ORVIK_SWITCH("--soft-clip", soft_clip),
    ORVIK_TEXT("--texture-pack", texture_pack),
    ORVIK_TEXT("--dump-textures", dump_textures),
    ORVIK_TEXT("--flash", flash),
    ORVIK_SWITCH("--unthrottled", unthrottled),
    ORVIK_SWITCH("--audio", audio),
    ORVIK_SWITCH("--no-audio", no_audio),
    ORVIK_NUMBER("--max-frames", max_frames),
    ORVIK_NUMBER("--max-seconds", max_seconds),
    ORVIK_SWITCH("--stop-on-ta", stop_on_ta),
    ORVIK_NUMBER("--rtc-seed", rtc_seed),
    ORVIK_TEXT("--press", press),
    ORVIK_TEXT("--report", report),
    ORVIK_TEXT("--suggest-config", suggest_config),
    ORVIK_TEXT("--dump-ta", dump_ta),
    ORVIK_NUMBER("--dump-ta-frame", dump_ta_frame),
    ORVIK_NUMBER("--dump-ta-at-frame", dump_ta_at_frame),
    ORVIK_NUMBER("--dump-ta-count", dump_ta_count),
    ORVIK_TEXT("--dump-vram", dump_vram),
    ORVIK_TEXT("--dump-aram", dump_aram),
    ORVIK_TEXT("--dump", dump),
    {"--screenshot-at", true,
     [](Options& o, const char* v) {
         number_set(v, o.screenshot_at);
         return true;
     }},
    ORVIK_NUMBER("--capture-at", capture_at),
    ORVIK_TEXT("--wav", wav),
    ORVIK_NUMBER("--sample", sample),
    ORVIK_TEXT("--sample-file", sample_file),
    ORVIK_TEXT("--profile", profile),
    ORVIK_NUMBER("--profile-interval", profile_interval),
    ORVIK_TEXT("--write-hash", write_hash),
    ORVIK_TEXT("--write-log", write_log),
    {"--write-log-range", true,
     [](Options& o, const char* v) {
         // F[:N]; N 0 or absent means a million stores.
         o.write_log_first = number(v);
         // The read above stops at the colon, so "100:50" gives first 100 and count 50.
         const char* colon = std::strchr(v, ':');
         const u64 n = colon != nullptr ? number(colon + 1) : 0;
         o.write_log_count = n != 0 ? n : 1000000;
         return true;
     }},
    ORVIK_SWITCH("--mask-segment", mask_segment),
    ORVIK_SWITCH("--interpret", interpret),
    ORVIK_SWITCH("--replay", replay),
    ORVIK_SWITCH("--replay-self-check", replay_self_check),
    ORVIK_TEXT("--replay-only", replay_only),
    ORVIK_SWITCH("--validation", validation),
    ORVIK_SWITCH("--framebuffer-writeback", framebuffer_writeback),
    ORVIK_SWITCH("--screenshot-presented", screenshot_presented),
    ORVIK_TEXT("--dump-flash", dump_flash),
};

#undef ORVIK_SWITCH
#undef ORVIK_TEXT
#undef ORVIK_NUMBER

// Names must match in full; there are no abbreviations and no "--name=value" form.
const OptionSpec* find_option(std::string_view arg, bool value_exists) {
    for (const OptionSpec& spec : kOptions) {
        // An option that takes a value matches only when one follows; one
        // standing last is an unknown option.
        if (arg == spec.name && (!spec.takes_value || value_exists)) return &spec;
    }
    return nullptr;
}

}  // namespace

std::optional<int> parse_options(int argc, const char* const* argv, Options& options,
                                 const std::vector<host::Extension*>& extensions, std::FILE* out,
                                 std::FILE* err) {
    if (argc < 2) {
        std::fputs("--config is required\n", err);
        return 2;
    }
    const char* program = argv[0] != nullptr ? argv[0] : "";
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        const bool value_exists = i + 1 < argc;
        // The table comes first, so an extension cannot take over a built-in option. The argument
        // after a value option is consumed whatever it looks like: "--config --window" sets config
        // to "--window".
        if (const OptionSpec* spec = find_option(arg, value_exists)) {
            const char* value = spec->takes_value ? argv[i + 1] : nullptr;
            // The message is fixed to present modes. Another entry whose apply can return false
            // needs its own text here.
            if (!spec->apply(options, value)) {
                std::fprintf(err, "unknown present mode %s: vsync, mailbox or immediate\n", value);
                return 2;
            }
            i += spec->takes_value ? 2 : 1;
            continue;
        }
        // Acts as soon as it is reached, so help works without --config, but an unknown option
        // standing before it still ends with status 2.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            print_usage(program, out, extensions);
            return 0;
        }
        s32 taken = 0;
        for (host::Extension* e : extensions) {
            // The result is the number of arguments taken, the option itself included. The first
            // extension to report at least 1 wins and later ones are not asked.
            taken = e->parse_arg(i, argc, argv);
            if (taken >= 1) break;
        }
        if (taken < 1) {
            std::fprintf(err, "unknown option: %s\n\n", arg);
            print_usage(program, err, extensions);
            return 2;
        }
        // A count past the end ends the loop (without overflowing i).
        i = taken > argc - i ? argc : i + taken;
    }
    if (options.config.empty()) {
        std::fputs("--config is required\n", err);
        return 2;
    }
    // NaN compares false with both bounds, so the range tests alone would let it through.
    if (!std::isfinite(options.scale) || options.scale < 1.0f || options.scale > 9.0f) {
        std::fputs("--scale must be between 1 and 9 (fractional values supported)\n", err);
        return 2;
    }
    return std::nullopt;
}

ArgVector adjust_args(int argc, const char* const* argv,
                      const std::vector<host::Extension*>& extensions) {
    if (extensions.empty()) return {argc, argv};
    static std::vector<std::string> args;
    static std::vector<const char*> pointers;
    args.assign(argv, argv + argc);
    for (host::Extension* e : extensions) e->adjust_args(args);
    // The pointers are taken only after the last extension has run, since any edit or growth of
    // args can move the characters they point to. A second call would invalidate the earlier
    // result for the same reason.
    pointers.clear();
    for (const std::string& a : args) pointers.push_back(a.c_str());
    pointers.push_back(nullptr);
    // argc leaves out the closing null, as main's own argc does.
    return {static_cast<int>(args.size()), pointers.data()};
}

}  // namespace orvik::driver

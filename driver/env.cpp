/*
 * Turns environment variables into an EnvOptions value. Each variable is fetched through a lookup
 * function that gives its text or null, so the same reading works on the process environment or on
 * another source. Switches go through env_reading with a rule for what counts as on, while pairs
 * and lists go through the helpers here, which build on parse_number. The settings after
 * QVN_ONLINE are read only when that switch is on and otherwise keep their defaults.
 */
#include "base/env.h"

#include <cstdlib>
#include <string_view>

#include "driver/options.h"

namespace orvik::driver {
namespace {

// "A:B" as a pair; none without the ":".
std::optional<std::pair<u32, u32>> number_pair(const char* v) {
    const std::string_view text(v);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // parse_number stops at the colon, so the first call can be given the whole text: "2:9" yields
    // 2, and the part from index 2 on yields 9.
    return std::pair<u32, u32>{static_cast<u32>(parse_number(text)),
                               static_cast<u32>(parse_number(text.substr(colon + 1)))};
}

// Items "A" or "A:B" separated by commas, up to the first item without
// digits; "A" alone is the pair (A, A).
std::vector<std::pair<u32, u32>> function_list(const char* v) {
    std::vector<std::pair<u32, u32>> out;
    std::string_view rest(v);
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        size_t used = 0;
        const u32 a = static_cast<u32>(parse_number(item, &used));
        // An item that yields no number ends the list, and the pairs before it are kept:
        // "3,8:10,,5" gives (3, 3) and (8, 10), and the 5 is not reached.
        if (used == 0) break;
        u32 b = a;
        if (used < item.size() && item[used] == ':') {
            size_t used_b = 0;
            const u32 n = static_cast<u32>(parse_number(item.substr(used + 1), &used_b));
            if (used_b != 0) b = n;
        }
        out.emplace_back(a, b);
        // The last item has to leave the loop here: npos + 1 wraps to 0, so nothing would be
        // removed and the same item would be read forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

EnvOptions read_env(const EnvLookup& lookup) {
    EnvOptions env;
    auto on = [&](const char* name, EnvReading reading) {
        return env_reading(lookup(name), reading);
    };

    if (const char* v = lookup("ORVIK_PRESENT_PATH")) {
        const std::string_view p(v);
        env.present_path = p == "vulkan" ? 1 : (p == "dxgi" ? 2 : 0);
    }
    env.no_g1_stub = on("ORVIK_NO_G1_STUB", EnvReading::Set);
    env.no_direct_present = on("ORVIK_NO_DIRECT_PRESENT", EnvReading::NotZeroPrefix);
    env.stop_on_unmapped = on("ORVIK_STOP_ON_UNMAPPED", EnvReading::Set);
    if (const char* v = lookup("ORVIK_INTERP_RANGE")) env.interp_range = number_pair(v);
    if (const char* v = lookup("ORVIK_INTERP_FUNCS")) env.interp_funcs = function_list(v);
    if (const char* v = lookup("ORVIK_WATCH_WRITE")) {
        const std::string_view text(v);
        const size_t colon = text.find(':');
        const u32 addr = static_cast<u32>(parse_number(text));
        const u32 len = colon != std::string_view::npos
                            ? static_cast<u32>(parse_number(text.substr(colon + 1)))
                            : 4;
        env.watch_write = std::pair<u32, u32>{addr, len};
    }
    env.profile = on("ORVIK_PROFILE", EnvReading::NotZeroPrefix);
    env.single_thread = on("ORVIK_SINGLE_THREAD", EnvReading::NotZeroPrefix);

    env.online = on("QVN_ONLINE", EnvReading::NotZero);
    if (!env.online) return env;
    if (const char* v = lookup("QVN_SERVER"); v != nullptr && v[0] != '\0') env.server = v;
    if (const char* v = lookup("QVN_SERVER_PORT"); v != nullptr && v[0] != '\0') {
        // The whole value must be a port: a number cut short or wrapped to 16
        // bits would connect somewhere the player never named.
        const std::string_view text(v);
        size_t used = 0;
        const u64 port = parse_number(text, &used);
        // used must reach the end of the text, so "80x" is refused, and the range is tested before
        // the cast, which would turn 65616 into port 80.
        if (used == text.size() && port >= 1 && port <= 0xFFFF) {
            env.server_port = static_cast<u16>(port);
        } else {
            env.bad_server_port = std::string(text);
        }
    }
    env.discovery = on("QVN_KELPO", EnvReading::AnythingButZero);
    // Any value other than "bba", even an empty one, is stored; "bba" leaves conn as EnvOptions
    // sets it.
    if (const char* v = lookup("QVN_CONN"); v != nullptr && std::string_view(v) != "bba") {
        env.conn = std::string(v);
    }
    env.debug = on("QVN_DEBUG", EnvReading::NotZero);
    return env;
}

EnvOptions read_env() {
    return read_env([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace orvik::driver

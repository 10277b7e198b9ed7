// The environment switches that main reads: the four readings as one table,
// and the values of the variables that carry numbers or names.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "driver/options.h"

namespace orvik::driver {
namespace {

using Vars = std::map<std::string, std::string>;

// Runs read_env on a map in place of the process environment. A name missing from the map gives a
// null pointer, a stored value its characters, so unset and set but empty stay apart. Callers pass
// temporary maps and look at the result after these are gone, so no text kept in EnvOptions may
// point into the map.
EnvOptions read(const Vars& vars) {
    return read_env([&](const char* name) -> const char* {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    });
}

TEST(Environment, FourReadings) {
    // One switch of each reading: ORVIK_NO_G1_STUB set at all;
    // ORVIK_SINGLE_THREAD non-empty and not beginning with "0"; QVN_ONLINE
    // non-empty and not exactly "0"; QVN_KELPO anything but exactly "0".
    struct Row {
        std::optional<std::string> value;  // none: not set
        // Expected results in the order of the switches listed above; not_zero_prefix, for
        // example, is what ORVIK_SINGLE_THREAD must give.
        bool set, not_zero_prefix, not_zero, anything_but_zero;
    };
    // The rows around "0" tell the readings apart: "00" begins with "0" but is not exactly "0", so
    // it fails only the prefix reading, while " 0" begins with a space and passes all four.
    const Row rows[] = {
        {std::nullopt, false, false, false, false},
        {"", true, false, false, true},
        {"0", true, false, false, false},
        {"00", true, false, true, true},
        {"0x1", true, false, true, true},
        {"1", true, true, true, true},
        {"no", true, true, true, true},
        {" 0", true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? "\"" + *row.value + "\"" : "unset");
        Vars vars;
        // The unset row must leave the names out of the map: storing an empty text instead would
        // turn it into the second row, which expects no_g1_stub on.
        if (row.value) {
            vars["ORVIK_NO_G1_STUB"] = vars["ORVIK_SINGLE_THREAD"] = vars["QVN_ONLINE"] =
                *row.value;
        }
        const EnvOptions env = read(vars);
        EXPECT_EQ(env.no_g1_stub, row.set);
        EXPECT_EQ(env.single_thread, row.not_zero_prefix);
        EXPECT_EQ(env.online, row.not_zero);

        // QVN_KELPO counts only with online play on.
        Vars online = {{"QVN_ONLINE", "1"}};
        if (row.value) online["QVN_KELPO"] = *row.value;
        EXPECT_EQ(read(online).discovery, row.anything_but_zero);
    }
}

TEST(Environment, SwitchesOfEachReading) {
    const Vars all = {
        {"ORVIK_STOP_ON_UNMAPPED", ""}, {"ORVIK_NO_DIRECT_PRESENT", "1"}, {"ORVIK_PROFILE", "yes"}};
    const EnvOptions env = read(all);
    EXPECT_TRUE(env.stop_on_unmapped);
    EXPECT_TRUE(env.no_direct_present);
    EXPECT_TRUE(env.profile);
    // "01" tells the prefix reading from the exact one: a comparison with "0" alone would switch
    // the profile on.
    const EnvOptions off = read({{"ORVIK_NO_DIRECT_PRESENT", "0"}, {"ORVIK_PROFILE", "01"}});
    EXPECT_FALSE(off.stop_on_unmapped);
    EXPECT_FALSE(off.no_direct_present);
    EXPECT_FALSE(off.profile);
}

TEST(Environment, ValuesOfTheVariables) {
    using Pair = std::pair<u32, u32>;
    const EnvOptions none = read({});
    EXPECT_EQ(none.present_path, 0);
    EXPECT_FALSE(none.interp_range);
    EXPECT_FALSE(none.interp_funcs);
    EXPECT_FALSE(none.watch_write);

    // The names are matched with their case, and an unknown one such as "DXGI" gives the same 0 as
    // no variable at all.
    EXPECT_EQ(read({{"ORVIK_PRESENT_PATH", "vulkan"}}).present_path, 1);
    EXPECT_EQ(read({{"ORVIK_PRESENT_PATH", "dxgi"}}).present_path, 2);
    EXPECT_EQ(read({{"ORVIK_PRESENT_PATH", "DXGI"}}).present_path, 0);

    EXPECT_EQ(read({{"ORVIK_INTERP_RANGE", "0x8C010000:0x8C020000"}}).interp_range,
              Pair(0x8C010000, 0x8C020000));
    // A range needs both ends; a lone address is refused here, though the function list below
    // accepts one.
    EXPECT_FALSE(read({{"ORVIK_INTERP_RANGE", "0x8C010000"}}).interp_range);

    // A lone 0x10 becomes the pair 0x10 to 0x10, and "7:" with nothing after the colon becomes 7
    // to 7. The "x" is no number and ends the list, so the valid 0x40 after it is not taken.
    EXPECT_EQ(read({{"ORVIK_INTERP_FUNCS", "0x10,0x20:0x30,7:,x,0x40"}}).interp_funcs,
              (std::vector<Pair>{{0x10, 0x10}, {0x20, 0x30}, {7, 7}}));
    // Set but empty gives a list with no entries, which is not the same as the missing list
    // expected above for an unset variable.
    EXPECT_EQ(read({{"ORVIK_INTERP_FUNCS", ""}}).interp_funcs, std::vector<Pair>{});

    // Without a second number the pair is completed with 4. With one, the number is kept as
    // written: 0x10:0x20 gives 0x20, not the difference 0x10.
    EXPECT_EQ(read({{"ORVIK_WATCH_WRITE", "0x8C001000"}}).watch_write, Pair(0x8C001000, 4));
    EXPECT_EQ(read({{"ORVIK_WATCH_WRITE", "0x10:0x20"}}).watch_write, Pair(0x10, 0x20));

    // The online variables, read only when online play is on.
    const Vars online = {{"QVN_SERVER", "relay.example"},
                         {"QVN_SERVER_PORT", "70000"},
                         {"QVN_CONN", "ppp"},
                         {"QVN_DEBUG", "1"}};
    // QVN_ONLINE is missing from the map, so even the usable server name is ignored and the fields
    // keep their defaults.
    const EnvOptions offline = read(online);
    EXPECT_EQ(offline.server, "");
    EXPECT_EQ(offline.server_port, 7655);
    EXPECT_FALSE(offline.conn);
    EXPECT_FALSE(offline.debug);

    Vars on = online;
    on["QVN_ONLINE"] = "1";
    on["QVN_SERVER_PORT"] = "7000";
    const EnvOptions env = read(on);
    EXPECT_EQ(env.server, "relay.example");
    EXPECT_EQ(env.server_port, 7000);
    EXPECT_EQ(env.conn, "ppp");
    EXPECT_TRUE(env.debug);

    // Empty texts count as not given: the port stays 7655 and is not reported as bad. "bba" leaves
    // conn without a value, where "ppp" above was stored.
    const EnvOptions defaults = read({{"QVN_ONLINE", "1"},
                                      {"QVN_SERVER", ""},
                                      {"QVN_SERVER_PORT", ""},
                                      {"QVN_CONN", "bba"},
                                      {"QVN_DEBUG", "0"}});
    EXPECT_EQ(defaults.server, "");
    EXPECT_EQ(defaults.server_port, 7655);
    EXPECT_FALSE(defaults.conn);
    EXPECT_FALSE(defaults.debug);
    EXPECT_FALSE(defaults.bad_server_port);
}

TEST(Environment, OnlinePlayVariables) {
    // QVN_ONLINE switches the adapter on; nothing else is read without it.
    const std::pair<std::optional<std::string>, bool> online[] = {
        {std::nullopt, false}, {"", false}, {"0", false}, {"00", true}, {"1", true}, {"yes", true}};
    for (const auto& [value, on] : online) {
        SCOPED_TRACE(value ? "QVN_ONLINE=\"" + *value + "\"" : "QVN_ONLINE unset");
        // Discovery is asked for and the port is unreadable in every round, so both results can
        // follow only from whether QVN_ONLINE let them be read.
        Vars vars = {{"QVN_KELPO", "1"}, {"QVN_SERVER_PORT", "x"}};
        if (value) vars["QVN_ONLINE"] = *value;
        const EnvOptions env = read(vars);
        EXPECT_EQ(env.online, on);
        EXPECT_EQ(env.discovery, on);
        EXPECT_EQ(env.bad_server_port.has_value(), on);
    }

    // QVN_KELPO: discovery for any value but exactly "0", the empty one too.
    const std::pair<std::optional<std::string>, bool> kelpo[] = {
        {std::nullopt, false}, {"", true}, {"0", false}, {"00", true}, {"1", true}};
    for (const auto& [value, on] : kelpo) {
        SCOPED_TRACE(value ? "QVN_KELPO=\"" + *value + "\"" : "QVN_KELPO unset");
        Vars vars = {{"QVN_ONLINE", "1"}};
        if (value) vars["QVN_KELPO"] = *value;
        EXPECT_EQ(read(vars).discovery, on);
    }

    // QVN_SERVER_PORT: a number in any base from 1 to 65535, all of the
    // value; anything else is refused and the default port kept.
    const std::pair<std::string, std::optional<u16>> ports[] = {
        {"7655", 7655},  {"0x1DE7", 7655}, {"0x1de7", 7655}, {"016747", 7655}, {"1", 1},
        {"65535", 65535}, {"70000", {}},   {"65536", {}},    {"0", {}},        {"0x0", {}},
        {"12abc", {}},   {"7655 ", {}},    {"0x", {}},       {"-1", {}},       {"port", {}},
        {"08", {}},
    };
    // The prefix picks the base: 0x1DE7 and octal 016747 are both 7655. "08" fails because its
    // leading 0 selects octal, which has no digit 8, and "7655 " fails on the space left over.
    for (const auto& [value, port] : ports) {
        SCOPED_TRACE("QVN_SERVER_PORT=\"" + value + "\"");
        const EnvOptions env = read({{"QVN_ONLINE", "1"}, {"QVN_SERVER_PORT", value}});
        EXPECT_EQ(env.server_port, port.value_or(7655));
        // A refused value is kept as its whole text beside the default port: "12abc" gives port
        // 7655 and bad_server_port "12abc". An accepted one leaves bad_server_port without a
        // value.
        EXPECT_EQ(env.bad_server_port, port ? std::nullopt : std::optional<std::string>(value));
    }
}

TEST(Environment, ProcessEnvironment) {
    ::setenv("ORVIK_SINGLE_THREAD", "1", 1);
    ::setenv("QVN_ONLINE", "0", 1);
    // Without a lookup function the real environment is read. The last argument of setenv makes it
    // replace inherited values, so the result does not depend on the shell that starts the test.
    const EnvOptions env = read_env();
    EXPECT_TRUE(env.single_thread);
    EXPECT_FALSE(env.online);
}

}  // namespace
}  // namespace orvik::driver

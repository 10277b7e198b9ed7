// The run driver's command line: the usage text, a table of argument vectors
// with the values, messages and exit statuses they give, the options offered
// to extensions, and the argument rewriting by extensions.

#include "driver/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvik::driver {
namespace {

// Reads the reference usage text from the source tree named by ORVIK_SOURCE_DIR, or from the
// current directory when that is unset. The stream is not checked, so an absent file gives an
// empty string; the help test asserts against that before it compares anything.
std::string expected_usage() {
    const char* source = std::getenv("ORVIK_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/driver/usage_expected.txt");
    std::ostringstream s;
    // Copying the whole stream buffer keeps line breaks and spacing, so the comparisons made with
    // this text are byte for byte.
    s << in.rdbuf();
    return s.str();
}

// Takes over f: reads back what was written to it, then closes it, which also deletes a file made
// by tmpfile. The caller must not use f afterwards. The rewind is needed because the parser's
// writes leave the position at the end, and C requires repositioning or a flush between writing
// and reading the same stream.
std::string drain(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    // Appends by the count read, not as a C string, so a full 4096-byte buffer needs no terminator
    // and a zero byte in the output would survive. A read of 0 ends the loop.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Result of one parse. An empty status means the arguments were accepted and the run may go on; a
// number is the exit status to leave with, 0 after help and 2 after an error in the cases below.
struct Parsed {
    std::optional<int> status;
    std::string out;
    std::string err;
    Options options;
};

// Runs parse_options as main would. The program name takes index 0, so args[i] is seen by the
// parser as argv[i + 1]. The pointers in argv borrow from args, which must stay unchanged during
// the call.
Parsed parse(const std::vector<std::string>& args,
             const std::vector<host::Extension*>& extensions = {},
             const char* program = "orvik-run") {
    std::vector<const char*> argv = {program};
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The closing null matches what main receives and is left out of the argument count, hence the
    // size minus one below. For {"--config", "g"} the vector has 4 entries and the count is 3.
    argv.push_back(nullptr);
    Parsed p;
    // Separate files for the two streams let a test tell whether a text went to the output or to
    // the error stream.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    p.status = parse_options(static_cast<int>(argv.size() - 1), argv.data(), p.options, extensions,
                             out, err);
    p.out = drain(out);
    p.err = drain(err);
    return p;
}

// An extension that prints a usage line and takes the options it is given:
// name and how many arguments each one consumes. It records what it was asked.
class TakingExt : public host::Extension {
public:
    // The count covers the option itself: 1 is a plain switch, 3 an option followed by two values.
    struct Takes {
        std::string option;
        s32 count;
    };
    TakingExt(const char* name, std::vector<Takes> takes) : name_(name), takes_(std::move(takes)) {}
    const char* name() const override { return name_; }
    // Notes each question before answering it, so declined options show up in the record too. An
    // answer above 0 claims that many arguments from index on.
    s32 parse_arg(s32 index, s32 count, const char* const* argv) override {
        // The record reads option@index/count; "--link@3/9" is --link at argv[3] with 9 arguments
        // in all.
        asked.push_back(std::string(argv[index]) + "@" + std::to_string(index) + "/" +
                        std::to_string(count));
        for (const Takes& t : takes_) {
            if (t.option == argv[index]) {
                // Keeps just the first value. The bound matters because a test may claim more
                // arguments than there are: with the option standing last, argv[index + 1] is the
                // closing null, from which no string may be built.
                if (t.count > 1 && index + 1 < count) values.emplace_back(argv[index + 1]);
                return t.count;
            }
        }
        // Zero declines the option, and the parser goes on to the next extension.
        return 0;
    }
    void usage(std::FILE* stream) override { std::fprintf(stream, "  [%s options]\n", name_); }
    std::vector<std::string> asked;
    std::vector<std::string> values;

private:
    const char* name_;
    std::vector<Takes> takes_;
};

TEST(CommandLine, HelpPrintsTheUsageTextAndSucceeds) {
    const std::string usage = expected_usage();
    // Stops here when the reference file could not be read, since every comparison below would
    // otherwise fail for that reason alone.
    ASSERT_FALSE(usage.empty());
    // Help ends the parse where it stands: in the last vector the bad present mode after --help is
    // not reported. The table in the next test has the reverse order, where the bad mode comes
    // first and gives status 2.
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {"--config", "g.toml", "-h"}, {"--help", "--present-mode", "bogus"}};
    for (const auto& args : helps) {
        SCOPED_TRACE(args[0]);
        const Parsed p = parse(args);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, usage);
        EXPECT_EQ(p.err, "");
    }

    // The extensions' usage follows in list order; the program name is data.
    TakingExt a("a", {}), b("b", {});
    // A name holding "%d" would come out garbled if it were used as part of a format string
    // instead of being printed as an argument.
    const Parsed p = parse({"-h"}, {&a, &b}, "run%d");
    EXPECT_EQ(p.status, 0);
    const std::string first_line = "usage: run%d --config GAME.toml [options]\n";
    EXPECT_EQ(p.out.substr(0, first_line.size()), first_line);
    // The first line names the program and so differs from the reference file; the rest is
    // compared from just after its line break, with the extensions' lines added.
    const std::string tail = usage.substr(usage.find('\n') + 1) + "  [a options]\n  [b options]\n";
    EXPECT_EQ(p.out.substr(first_line.size()), tail);
}

// One command line and what it must give. The arguments leave out the program name, which parse
// adds, and a null check means the options are not looked at.
struct Row {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string err;  // "U:" followed by an option: the unknown-option message and usage
    std::function<void(const Options&)> check;
};

TEST(CommandLine, ArgumentVectors) {
    const std::string usage = expected_usage();
    const std::string kScale = "--scale must be between 1 and 9 (fractional values supported)\n";
    const std::string kConfig = "--config is required\n";
    // Stands for a parse that lets the run go on.
    const auto none = std::nullopt;
    const Row rows[] = {
        {{}, 2, kConfig, nullptr},
        {{"--window"}, 2, kConfig, nullptr},
        {{"--config", ""}, 2, kConfig, nullptr},
        {{"--config", "g.toml"},
         none,
         "",
         [](const Options& o) {
             // With nothing but the required config, the values below are the defaults that later
             // rows change.
             EXPECT_EQ(o.config, "g.toml");
             EXPECT_EQ(o.scale, 1.0f);
             EXPECT_EQ(o.rumble, 100);
             EXPECT_EQ(o.volume, 100);
             EXPECT_EQ(o.profile_interval, 1000u);
             EXPECT_EQ(o.dump_ta_count, 1u);
             EXPECT_EQ(o.write_log_first, 0u);
             EXPECT_EQ(o.write_log_count, 1000000u);
             // Sound is derived from several switches: off by default, on with --audio or
             // --window, and off again when --no-audio is given with --window.
             EXPECT_FALSE(o.sound_on());
             EXPECT_FALSE(o.replay_on());
         }},
        // A value-taking option standing last is an unknown option.
        {{"--config", "g.toml", "--max-frames"}, 2, "U:--max-frames", nullptr},
        {{"--config"}, 2, "U:--config", nullptr},
        {{"--config", "g.toml", "--Window"}, 2, "U:--Window", nullptr},
        {{"--config", "g.toml", "-window"}, 2, "U:-window", nullptr},
        // The value is taken as it stands, even when it looks like an option.
        {{"--config", "--window"},
         none,
         "",
         [](const Options& o) {
             // --config consumed the next argument, so it does not also act as the switch and
             // window stays false.
             EXPECT_EQ(o.config, "--window");
             EXPECT_FALSE(o.window);
         }},
        {{"--config", "a", "--config", "b"},
         none,
         "",
         [](const Options& o) { EXPECT_EQ(o.config, "b"); }},
        // Numbers: base detection, 0 without digits.
        {{"--config",           "g",     "--max-frames",    "0x100",
          "--max-seconds",      "010",   "--rtc-seed",      "abc",
          "--sample",           "12abc", "--dump-ta-frame", "0x",
          "--dump-ta-at-frame", "08",    "--capture-at",    "99999999999999999999999",
          "--profile-interval", "-1",    "--dump-ta-count", "+7"},
         none,
         "",
         [](const Options& o) {
             // The prefix picks the base: "0x100" is 256 and "010" is octal 8. Reading stops at
             // the first character that is no digit, so "12abc" gives 12, and "abc" gives 0
             // without an error.
             EXPECT_EQ(o.max_frames, 256u);
             EXPECT_EQ(o.max_seconds, 8u);
             EXPECT_EQ(o.rtc_seed, 0u);
             EXPECT_EQ(o.sample, 12u);
             EXPECT_EQ(o.dump_ta_frame, 0u);
             // The leading 0 selects octal, where 8 is no digit, so nothing but the 0 is read.
             EXPECT_EQ(o.dump_ta_at_frame, 0u);
             // Too large a number stops at the largest 64-bit value instead of wrapping round.
             EXPECT_EQ(o.capture_at, std::numeric_limits<u64>::max());
             EXPECT_EQ(o.profile_interval, 0u);  // a sign is not a digit
             // A leading plus is accepted, whereas the "-1" above gives 0 and replaces the default
             // of 1000.
             EXPECT_EQ(o.dump_ta_count, 7u);
         }},
        {{"--config", "g", "--rumble", "250", "--volume", "-5"},
         none,
         "",
         [](const Options& o) {
             // Percentages are clamped to 0 to 100 and not refused: 250 becomes 100 and -5 becomes
             // 0.
             EXPECT_EQ(o.rumble, 100);
             EXPECT_EQ(o.volume, 0);
         }},
        {{"--config", "g", "--rumble", "42abc", "--volume", "x"},
         none,
         "",
         [](const Options& o) {
             EXPECT_EQ(o.rumble, 42);
             // A value without digits counts as 0; it does not leave the default of 100 in place.
             EXPECT_EQ(o.volume, 0);
         }},
        // The scale: finite, 1 to 9.
        {{"--config", "g", "--scale", "9"},
         none,
         "",
         [](const Options& o) { EXPECT_EQ(o.scale, 9.0f); }},
        {{"--config", "g", "--scale", "1.5"},
         none,
         "",
         [](const Options& o) { EXPECT_EQ(o.scale, 1.5f); }},
        {{"--config", "g", "--scale", "9.01"}, 2, kScale, nullptr},
        {{"--config", "g", "--scale", "0.5"}, 2, kScale, nullptr},
        {{"--config", "g", "--scale", "nan"}, 2, kScale, nullptr},
        {{"--config", "g", "--scale", "inf"}, 2, kScale, nullptr},
        {{"--config", "g", "--scale", "x"}, 2, kScale, nullptr},
        {{"--scale", "0.5"}, 2, kConfig, nullptr},  // the missing config first
        {{"--config", "g", "--render-aspect", "1.7778"},
         none,
         "",
         [](const Options& o) { EXPECT_FLOAT_EQ(o.render_aspect, 1.7778f); }},
        // Present path and mode.
        {{"--config", "g", "--present-path", "dxgi", "--present-mode", "mailbox"},
         none,
         "",
         [](const Options& o) {
             EXPECT_EQ(o.present_path, 2);
             EXPECT_EQ(o.present_mode, 1);
         }},
        {{"--config", "g", "--present-path", "vulkan", "--present-mode", "immediate"},
         none,
         "",
         [](const Options& o) {
             EXPECT_EQ(o.present_path, 1);
             EXPECT_EQ(o.present_mode, 2);
         }},
        {{"--config", "g", "--present-path", "metal", "--present-mode", "fifo"},
         none,
         "",
         [](const Options& o) {
             // A path of "metal" gives 0 without any message, while an unknown mode is an error in
             // the next rows. "fifo" is accepted as mode 0 although the error message does not
             // list it.
             EXPECT_EQ(o.present_path, 0);
             EXPECT_EQ(o.present_mode, 0);
         }},
        {{"--config", "g", "--present-mode", "bogus", "--help"},
         2,
         "unknown present mode bogus: vsync, mailbox or immediate\n",
         nullptr},
        {{"--present-mode", "Vsync"},
         2,
         "unknown present mode Vsync: vsync, mailbox or immediate\n",
         nullptr},
        // Lists and sets.
        {{"--config", "g", "--screenshot-at", "10,20,x,30", "--screenshot-at", "5,0x20"},
         none,
         "",
         [](const Options& o) {
             // A repeated option adds to the set. The first list ends at "x", so its 30 is lost
             // and no 0 is entered for the "x"; the second adds 5 and 0x20, which is 32.
             EXPECT_EQ(o.screenshot_at, (std::set<u64>{5, 10, 20, 32}));
         }},
        {{"--config", "g", "--mod", "a", "--mod", "b"},
         none,
         "",
         [](const Options& o) {
             // Each --mod appends and the order given is kept, unlike --config, where the last one
             // wins.
             EXPECT_EQ(o.mods, (std::vector<std::string>{"a", "b"}));
         }},
        {{"--config", "g", "--write-log-range", "500"},
         none,
         "",
         [](const Options& o) {
             // Without a colon the number is the start, and the count keeps its default.
             EXPECT_EQ(o.write_log_first, 500u);
             EXPECT_EQ(o.write_log_count, 1000000u);
         }},
        {{"--config", "g", "--write-log-range", "0x10:20"},
         none,
         "",
         [](const Options& o) {
             // Each side of the colon has its own base: 0x10 is 16, while 20 stays decimal. A
             // count of 0, as in the next row, falls back to the default of 1000000.
             EXPECT_EQ(o.write_log_first, 16u);
             EXPECT_EQ(o.write_log_count, 20u);
         }},
        {{"--config", "g", "--write-log-range", "7:0"},
         none,
         "",
         [](const Options& o) { EXPECT_EQ(o.write_log_count, 1000000u); }},
        // Switches, texts and the derived values.
        {{"--config", "g", "--window", "--no-audio", "--replay-only", "0x8C010000,0x8C020000",
          "--disc", "d.gdi", "--press", "start@100", "--dump", "0x8C000000:16",
          "--screenshot-presented", "--dump-flash", "f.bin"},
         none,
         "",
         [](const Options& o) {
             EXPECT_TRUE(o.window);
             // --window alone would turn the sound on; --no-audio overrides that.
             EXPECT_FALSE(o.sound_on());
             // Giving --replay-only is enough to turn replay on, without --replay.
             EXPECT_TRUE(o.replay_on());
             // These texts are stored as given, separators included; the parse does not split them
             // or check their form.
             EXPECT_EQ(o.replay_only, "0x8C010000,0x8C020000");
             EXPECT_EQ(o.disc, "d.gdi");
             EXPECT_EQ(o.press, "start@100");
             EXPECT_EQ(o.dump, "0x8C000000:16");
             EXPECT_TRUE(o.screenshot_presented);
             EXPECT_EQ(o.dump_flash, "f.bin");
         }},
        {{"--config", "g", "--audio"},
         none,
         "",
         [](const Options& o) { EXPECT_TRUE(o.sound_on()); }},
        {{"--config", "g", "--window"},
         none,
         "",
         [](const Options& o) { EXPECT_TRUE(o.sound_on()); }},
        {{"--config", "g", "--replay-self-check"},
         none,
         "",
         [](const Options& o) { EXPECT_TRUE(o.replay_on()); }},
    };
    for (const Row& row : rows) {
        // The joined arguments label a failure with the row it came from, as the rows have no
        // names.
        std::string joined;
        for (const std::string& a : row.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Parsed p = parse(row.args);
        EXPECT_EQ(p.status, row.status);
        // Holds for every row: errors and usage after an error go to the error stream. The one row
        // containing --help fails on the bad mode before reaching it.
        EXPECT_EQ(p.out, "");
        // Expands the shorthand, so "U:--Window" expects "unknown option: --Window", a blank line
        // and the whole usage text.
        if (row.err.rfind("U:", 0) == 0) {
            EXPECT_EQ(p.err, "unknown option: " + row.err.substr(2) + "\n\n" + usage);
        } else {
            EXPECT_EQ(p.err, row.err);
        }
        if (row.check) row.check(p.options);
    }
}

// The --help and -h options are left out of both tables because they end with status 0, while the
// loops expect the parse to go through.
TEST(CommandLine, EveryOptionIsKnown) {
    // Each switch alone and each value option with a value parses cleanly.
    const char* switches[] = {"--window",
                              "--fullscreen",
                              "--interpolate",
                              "--interpolate-auto",
                              "--sync-display",
                              "--fps",
                              "--no-create-vmu",
                              "--soft-clip",
                              "--unthrottled",
                              "--audio",
                              "--no-audio",
                              "--stop-on-ta",
                              "--mask-segment",
                              "--interpret",
                              "--replay",
                              "--replay-self-check",
                              "--validation",
                              "--framebuffer-writeback",
                              "--screenshot-presented"};
    const char* values[] = {"--config",
                            "--scale",
                            "--render-aspect",
                            "--present-path",
                            "--present-mode",
                            "--bindings",
                            "--disc",
                            "--vmu",
                            "--mod",
                            "--rumble",
                            "--volume",
                            "--texture-pack",
                            "--dump-textures",
                            "--flash",
                            "--max-frames",
                            "--max-seconds",
                            "--rtc-seed",
                            "--press",
                            "--report",
                            "--suggest-config",
                            "--dump-ta",
                            "--dump-ta-frame",
                            "--dump-ta-at-frame",
                            "--dump-ta-count",
                            "--dump-vram",
                            "--dump-aram",
                            "--dump",
                            "--screenshot-at",
                            "--capture-at",
                            "--wav",
                            "--sample",
                            "--sample-file",
                            "--profile",
                            "--profile-interval",
                            "--write-hash",
                            "--write-log",
                            "--write-log-range",
                            "--replay-only",
                            "--dump-flash"};
    // With --help and -h, the run driver's 59 options and -h.
    EXPECT_EQ(std::size(switches) + std::size(values) + 1, 59u);
    // The config is given each time since its absence alone would give status 2 and hide whether
    // the switch is known.
    for (const char* s : switches) {
        const Parsed p = parse({"--config", "g", s});
        EXPECT_EQ(p.status, std::nullopt) << s << ": " << p.err;
    }
    for (const char* v : values) {
        // "1" suits most options, but it is not a present mode, so that option needs a real one.
        // The --config case gives the option twice, which is allowed.
        const std::string value = std::string(v) == "--scale"          ? "2"
                                  : std::string(v) == "--present-mode" ? "vsync"
                                  : std::string(v) == "--config"       ? "g"
                                                                       : "1";
        const Parsed p = parse({"--config", "g", v, value});
        EXPECT_EQ(p.status, std::nullopt) << v << ": " << p.err;
    }
}

TEST(CommandLine, UnknownOptionsGoToTheExtensionsInOrder) {
    // "pair" takes --link HOST PORT (three arguments); "flags" takes --hud
    // and would take --link too, but is asked only when "pair" declines.
    TakingExt pair("pair", {{"--link", 3}});
    // Were the order wrong, this extension would claim --link as one argument, and --window after
    // it would then be parsed as a switch.
    TakingExt flags("flags", {{"--hud", 1}, {"--link", 1}});
    const Parsed p =
        parse({"--config", "g", "--link", "host", "--window", "--hud", "--max-frames", "3"},
              {&pair, &flags});
    EXPECT_EQ(p.status, std::nullopt) << p.err;
    // --window was consumed as the link's port, not parsed as an option.
    EXPECT_FALSE(p.options.window);
    // Parsing resumes with the driver's own options after an extension has taken its share.
    EXPECT_EQ(p.options.max_frames, 3u);
    EXPECT_EQ(pair.values, (std::vector<std::string>{"host"}));
    // Counting the program name, --link is argv[3] of 9. Its three arguments cover 3 to 5, so the
    // next question is about argv[6]. The driver's own options, such as --max-frames, are not
    // offered to the extensions.
    EXPECT_EQ(pair.asked, (std::vector<std::string>{"--link@3/9", "--hud@6/9"}));
    EXPECT_EQ(flags.asked, (std::vector<std::string>{"--hud@6/9"}));

    // Declined by every extension: the message, then both usage texts.
    TakingExt pair2("pair", {{"--link", 3}});
    TakingExt flags2("flags", {{"--hud", 1}});
    const Parsed q = parse({"--config", "g", "--hud", "--nope", "--window"}, {&pair2, &flags2});
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(q.err, "unknown option: --nope\n\n" + expected_usage() +
                         "  [pair options]\n  [flags options]\n");
    // The first extension declined both options, so both reached this one. The parse then ends at
    // --nope.
    EXPECT_EQ(flags2.asked, (std::vector<std::string>{"--hud@3/6", "--nope@4/6"}));

    // A count past the end ends the parse; what follows is not looked at.
    TakingExt greedy("greedy", {{"--all", 1000}});
    // A scale of 0 would give status 2 if it were parsed, so the empty status shows that the claim
    // of 1000 arguments skipped it.
    const Parsed r = parse({"--config", "g", "--all", "--scale", "0"}, {&greedy});
    EXPECT_EQ(r.status, std::nullopt);
    EXPECT_EQ(r.options.scale, 1.0f);
    // The largest count checks the step forward itself: added to index 3 in 32-bit signed
    // arithmetic, it would overflow.
    TakingExt huge("huge", {{"--all", std::numeric_limits<s32>::max()}});
    EXPECT_EQ(parse({"--config", "g", "--all", "x"}, {&huge}).status, std::nullopt);
}

// Rewrites the argument list: appends what it is given and records what it saw.
class RewritingExt : public host::Extension {
public:
    RewritingExt(std::vector<std::string> add, bool drop_first)
        : add_(std::move(add)), drop_(drop_first) {}
    const char* name() const override { return "rewriting"; }
    // Copies the list before changing it, so seen holds what the previous extension left behind.
    void adjust_args(std::vector<std::string>& args) override {
        seen = args;
        // Entry 0 is the program name and must stay; the one dropped is the first real argument,
        // if there is one.
        if (drop_ && args.size() > 1) args.erase(args.begin() + 1);
        args.insert(args.end(), add_.begin(), add_.end());
    }
    std::vector<std::string> seen;

private:
    std::vector<std::string> add_;
    bool drop_;
};

TEST(CommandLine, ExtensionsRewriteTheArguments) {
    const char* argv[] = {"orvik-run", "--launcher", nullptr};

    // Without extensions the process arguments come back unchanged.
    const ArgVector same = adjust_args(2, argv, {});
    EXPECT_EQ(same.argc, 2);
    // Compares pointers, not texts: with no extensions the caller's own array comes back.
    EXPECT_EQ(same.argv, argv);

    RewritingExt first({"--config", "games/t/t.toml"}, true);
    RewritingExt second({"--window"}, false);
    // The extensions run in list order, each on the result of the one before. The first drops
    // --launcher and adds two arguments, and the second adds one, which with the program name
    // makes 4.
    const ArgVector v = adjust_args(2, argv, {&first, &second});
    EXPECT_EQ(first.seen, (std::vector<std::string>{"orvik-run", "--launcher"}));
    EXPECT_EQ(second.seen, (std::vector<std::string>{"orvik-run", "--config", "games/t/t.toml"}));
    // Must hold before going on, because the lines below read argv up to and including this index.
    ASSERT_EQ(v.argc, 4);
    std::vector<std::string> result(v.argv, v.argv + v.argc);
    EXPECT_EQ(result,
              (std::vector<std::string>{"orvik-run", "--config", "games/t/t.toml", "--window"}));
    // The rewritten list keeps the closing null of a main-style argument array.
    EXPECT_EQ(v.argv[v.argc], nullptr);

    // The rewritten vector is what the parser reads.
    Options options;
    // The parser needs both streams, but their content is not examined here, so they are closed
    // without being read.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(parse_options(v.argc, v.argv, options, {}, out, err), std::nullopt);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(options.config, "games/t/t.toml");
    EXPECT_TRUE(options.window);
}

}  // namespace
}  // namespace orvik::driver

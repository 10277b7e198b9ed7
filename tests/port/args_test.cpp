// The extension's start-up: the argument lists the run driver gets after the
// rewriting (launcher, settings file, title configuration, settings turned
// into options, windowed defaults), the ways it ends the process, the
// options it takes during parsing, and its usage text.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "port/core.h"
#include "port/frontend/launcher.h"
#include "tests/port/core_fixture.h"
#include "tests/port/ports.h"

namespace brisandle::test {
namespace {

using Args = std::vector<std::string>;

// Fixture for the whole file. It registers the plain port for the length of each test; a test that
// needs another port declares its own RegisterPort, and that later registration takes over.
class StartUp : public PortCore {
protected:
    // The script object holds both the answer the launcher will give and the record of how it was
    // called. It outlives a single fixture object, so a result set by one test would steer the
    // next without this reset.
    StartUp() { launcher_script() = {}; }
    const RegisterPort registered_{kPlain};
    // The memory card file expected after --vmu in a windowed run when neither the settings nor
    // the command line name one.
    const std::string card_ = data("plain") + "/vmu_a1.bin";
};

// ---- when the launcher runs and a window is wanted ----

TEST_F(StartUp, ABareStartOpensTheLauncherThenPlaysInAWindow) {
    write_text(bin() + "/plain.toml", "");
    write_text(data("plain") + "/settings.ini", "volume = 80\n");
    const Args args = adjust({});
    EXPECT_TRUE(launcher_script().called);
    // The order matters as much as the content: title configuration first, then options made from
    // settings, then the frame options, then the window and its defaults. The scale of 2 and the
    // card path are defaults, since the settings file holds only a volume.
    EXPECT_EQ(args, (Args{bin() + "/program", "--config", bin() + "/plain.toml", "--volume", "80",
                          "--interpolate-auto", "--sync-display", "--window", "--scale", "2", "--vmu", card_}));
    EXPECT_TRUE(fs::is_directory(data("plain")));
    EXPECT_EQ(settings()->path, data("plain") + "/settings.ini");

    // The context the launcher was handed. Its settings pointer must be the live object, because
    // changes the launcher makes there have to show up in the options built afterwards.
    const frontend::LaunchContext& c = launcher_script().context;
    EXPECT_EQ(c.settings, settings());
    EXPECT_EQ(c.port, &kPlain);
    EXPECT_EQ(c.config, bin() + "/plain.toml");
    EXPECT_EQ(c.exe_dir, bin());
    EXPECT_EQ(c.version, version_line());
    // With no --launcher-size the launcher is given 1280x720.
    EXPECT_EQ(std::tie(c.width, c.height), std::make_tuple(1280, 720));
    EXPECT_TRUE(c.screenshot.empty());
}

// Two separate decisions are checked. The launcher runs on an empty command line or on request,
// unless refused. A window is wanted on an empty command line or when --launcher or --window is
// given, and refusing the launcher does not take that window away.
TEST_F(StartUp, WhenTheLauncherRunsAndAWindowIsWanted) {
    struct Case {
        const char* name;
        Args given;
        const char* no_launcher;  // BRISANDLE_NO_LAUNCHER, null: not set
        bool launcher;
        bool window;
    };
    // Telling rows: --no-launcher alone is still an argument, so the line is not empty and the run
    // is headless, while an environment refusal leaves the line empty and the window stays. Only
    // the first character of the variable seems to count: "0x" does not refuse, just like "0" and
    // the empty value.
    const Case cases[] = {
        {"no arguments", {}, nullptr, true, true},
        {"--launcher", {"--launcher", "--max-frames", "9"}, nullptr, true, true},
        {"--no-launcher alone: headless", {"--no-launcher"}, nullptr, false, false},
        {"no arguments, launcher refused by the environment", {}, "1", false, true},
        {"the environment's 0 does not refuse", {}, "0", true, true},
        {"nor does its empty value", {}, "", true, true},
        {"nor a value beginning with 0", {}, "0x", true, true},
        {"--launcher and --no-launcher", {"--launcher", "--no-launcher"}, nullptr, false, true},
        {"other options: headless", {"--max-frames", "9"}, nullptr, false, false},
        {"--window without the launcher", {"--window"}, nullptr, false, true},
    };
    for (const Case& c : cases) {
        // One test walks through all rows, so the record of the previous row's launcher call has
        // to be wiped or `called` would stay true.
        launcher_script() = {};
        if (c.no_launcher != nullptr) {
            setenv("BRISANDLE_NO_LAUNCHER", c.no_launcher, 1);
        } else {
            // The environment belongs to the process, so a row without the variable must remove
            // what an earlier row set.
            unsetenv("BRISANDLE_NO_LAUNCHER");
        }
        const Args args = adjust(c.given);
        EXPECT_EQ(launcher_script().called, c.launcher) << c.name;
        for (const char* gone : {"--launcher", "--no-launcher"}) {
            EXPECT_EQ(std::count(args.begin(), args.end(), gone), 0) << c.name;
        }
        // Exactly one, not at least one: in the row that passes --window itself, the rewriting
        // must not append a second.
        const bool window = std::count(args.begin(), args.end(), "--window") == 1;
        EXPECT_EQ(window, c.window) << c.name;
        // The windowed defaults count as present only when both --vmu and --scale are there, and
        // they must go together with the window decision.
        const bool windowed_defaults = std::find(args.begin(), args.end(), "--vmu") != args.end() &&
                                       std::find(args.begin(), args.end(), "--scale") != args.end();
        EXPECT_EQ(windowed_defaults, c.window) << c.name;
    }
}

TEST_F(StartUp, TheLauncherOptionsNeverReachTheRunDriver) {
    // The launcher options are mixed with a run option to show that their values go too: "sound",
    // "800x600" and "settings/mods" must not be left behind as stray arguments. --max-frames 3
    // keeps its place.
    const Args args = adjust({"--launcher-tab", "sound", "--max-frames", "3", "--launcher-size", "800x600",
                              "--launcher-screen", "settings/mods", "--no-launcher", "--launcher"});
    // --launcher still asks for a window although --no-launcher wins over running the launcher,
    // hence the windowed tail.
    EXPECT_EQ(args, (Args{bin() + "/program", "--max-frames", "3", "--interpolate-auto", "--sync-display", "--window",
                          "--scale", "2", "--vmu", card_}));
    EXPECT_EQ(launcher_script().called, false);

    launcher_script() = {};
    adjust({"--launcher", "--launcher-tab", "sound"});
    // --launcher-tab and --launcher-screen fill the same context field; the next case gives both
    // and expects the screen option's value.
    EXPECT_EQ(launcher_script().context.screen, "sound");
    launcher_script() = {};
    adjust({"--launcher", "--launcher-tab", "sound", "--launcher-screen", "settings/general"});
    EXPECT_EQ(launcher_script().context.screen, "settings/general");
}

TEST_F(StartUp, TheLauncherSizeIsReadAndClamped) {
    // Width is held to 640..7680 and height to 360..4320. "1920" has no x and leaves the default
    // size, while "axb" has one, so both halves read as nothing and rise to the minimum.
    // "99999999999x1" is too large for an int and must end at 7680 rather than wrap round. Leading
    // blanks and trailing junk are tolerated.
    const std::tuple<const char*, int, int> cases[] = {
        {"800x600", 800, 600},        {"100x100", 640, 360},     {"1920", 1280, 720},
        {"99999x99999", 7680, 4320},  {"99999999999x1", 7680, 360}, {"axb", 640, 360},
        {"-5x-99999999999", 640, 360}, {"1000x700junk", 1000, 700}, {" 900x 500", 900, 500},
    };
    for (const auto& [text, w, h] : cases) {
        launcher_script() = {};
        adjust({"--launcher", "--launcher-size", text});
        EXPECT_EQ(launcher_script().context.width, w) << text;
        EXPECT_EQ(launcher_script().context.height, h) << text;
    }
}

// ---- the ways start-up ends the process ----

TEST_F(StartUp, QuittingTheLauncherEndsTheProcessWithStatus0) {
    // The answer must be scripted before the death test, since EXPECT_EXIT runs the call in a
    // child process and nothing that happens there comes back to this one.
    launcher_script().result = frontend::kQuit;
    EXPECT_EXIT(adjust({}), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartUp, AScreenshotRunEndsAfterTheLauncherWhateverItSays) {
    // Even an answer of "start the game" must not start it in a screenshot run, and --no-launcher
    // beside it changes nothing about the ending.
    launcher_script().result = frontend::kStartGame;
    EXPECT_EXIT(adjust({"--launcher-screenshot", path("shot.png"), "--no-launcher"}), ::testing::ExitedWithCode(0),
                "");
    launcher_script().result = frontend::kQuit;
    EXPECT_EXIT(adjust({"--launcher-screenshot", path("shot.png")}), ::testing::ExitedWithCode(0), "");
    // Only a launch failure changes the exit status, to 1, with the launcher's error on stderr. In
    // an ordinary run the same failure goes on to the game instead.
    launcher_script().result = frontend::kLaunchFailed;
    launcher_script().error = "no window";
    EXPECT_EXIT(adjust({"--launcher-screenshot", path("shot.png")}), ::testing::ExitedWithCode(1),
                "launcher: no window");
}

TEST_F(StartUp, ALauncherThatFailsStartsTheGameDirectly) {
    launcher_script().result = frontend::kLaunchFailed;
    launcher_script().error = "no display";
    ::testing::internal::CaptureStderr();
    const Args args = adjust({});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launcher: no display; starting the game directly\n");
    // tail drops the given number of leading arguments, here just the program path. The window and
    // its defaults stay although the launcher never came up.
    EXPECT_EQ(tail(args, 1),
              (Args{"--interpolate-auto", "--sync-display", "--window", "--scale", "2", "--vmu", card_}));
}

// ---- the settings file and the title configuration ----

TEST_F(StartUp, TheSettingsFileComesFromTheOptionTheEnvironmentOrTheDefault) {
    // Each file holds a different scale, so the number in the finished option list shows which
    // file was really read, not just which path was recorded.
    write_text(path("option.ini"), "scale = 3\n");
    write_text(path("env.ini"), "scale = 4\n");
    write_text(data("plain") + "/settings.ini", "scale = 5\n");
    Args args = adjust({"--settings", path("option.ini"), "--window"});
    EXPECT_EQ(settings()->path, path("option.ini"));
    EXPECT_EQ(args[1], "--settings");  // kept for parse_arg
    // A windowed list ends in --scale, its value, --vmu, the card path, which puts the scale value
    // third from the end.
    EXPECT_EQ(args[args.size() - 3], "3");
    setenv("BRISANDLE_SETTINGS", path("env.ini").c_str(), 1);
    // The environment variable is set now, yet the command line still wins.
    adjust({"--settings", path("option.ini")});
    EXPECT_EQ(settings()->path, path("option.ini"));
    args = adjust({"--window"});
    EXPECT_EQ(settings()->path, path("env.ini"));
    EXPECT_EQ(args[args.size() - 3], "4");
    // An empty variable counts as not set and falls through to the default file in the data
    // folder.
    setenv("BRISANDLE_SETTINGS", "", 1);
    args = adjust({"--window"});
    EXPECT_EQ(settings()->path, data("plain") + "/settings.ini");
    EXPECT_EQ(args[args.size() - 3], "5");
}

// A settings file that cannot be read is said once and never replaced.
TEST_F(StartUp, ASettingsFileThatCannotBeReadIsReportedAndKept) {
    // A directory at the file's path makes reading fail for every user, even one whom permission
    // bits would not stop.
    fs::create_directories(path("settings.ini"));
    ::testing::internal::CaptureStderr();
    // The --set changes a value, which gives the run something to store; the path must still be
    // left as it was.
    adjust({"--settings", path("settings.ini"), "--set", "scale=3"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test. The reason that follows the prefix is not compared.
    EXPECT_EQ(err.rfind("brisandle: " + path("settings.ini") + ": cannot read the settings: ", 0), 0u) << err;
    EXPECT_NE(err.find("leaving the file as it is"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(path("settings.ini")));
}

TEST_F(StartUp, TheTitleConfigurationIsFoundBesideTheProgram) {
    // Two levels deep, so that the last place searched, the game folder two levels above the
    // program's folder, is still inside the test's own tree.
    const std::string nested = path("tree/build/bin");
    fs::create_directories(nested);
    set_exe_dir(nested);
    const std::string beside = nested + "/plain.toml";
    const std::string game = nested + "/game/plain.toml";
    const std::string up = path("tree/game/plain.toml");
    // Runs the rewriting afresh and returns the argument after --config, or "(none)" when the
    // option is absent.
    const auto config_of = [&](const Args& given) {
        launcher_script() = {};
        const Args args = adjust(given);
        const auto at = std::find(args.begin(), args.end(), "--config");
        return at == args.end() ? std::string("(none)") : *(at + 1);
    };
    // The files appear from the lowest priority to the highest, so each new one has to displace
    // the one found before: ../../game, then game/ beside the program, then the program's own
    // folder.
    EXPECT_EQ(config_of({"--no-launcher"}), "(none)");
    write_text(up, "");
    EXPECT_EQ(config_of({"--no-launcher"}), up);
    write_text(game, "");
    EXPECT_EQ(config_of({"--no-launcher"}), game);
    write_text(beside, "");
    EXPECT_EQ(config_of({"--no-launcher"}), beside);
    // A --config of the caller's stops the search and goes to the launcher.
    EXPECT_EQ(config_of({"--launcher", "--config", path("mine.toml")}), path("mine.toml"));
    EXPECT_EQ(launcher_script().context.config, path("mine.toml"));
}

// The program's path may be a bare name found on PATH: the folder is the
// running executable's.
TEST_F(StartUp, TheExecutablesFolderIsTheRunningPrograms) {
    set_exe_dir("");
    const std::string running = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(exe_dir(), running);
    // Calls adjust_args directly because the first argument has to be a bare name without a
    // folder; deriving the folder from it would give nothing useful.
    Args args = {"program-on-the-path", "--launcher"};
    core().adjust_args(args);
    EXPECT_EQ(launcher_script().context.exe_dir, running);
}

TEST_F(StartUp, WithoutADescriptionTheIdentifierIsTheFrameworksName) {
    // No registration in this test program but the fixture's; a description
    // without an identifier counts as none.
    static constexpr PortInfo kNameless = {.id = nullptr, .title = "Nameless"};
    const RegisterPort nameless(kNameless);
    // --window brings in the default card, whose path then comes last and shows the identifier in
    // use.
    const Args args = adjust({"--window"});
    EXPECT_EQ(settings()->path, data("brisandle") + "/settings.ini");
    EXPECT_EQ(args.back(), data("brisandle") + "/vmu_a1.bin");
}

// ---- settings turned into options ----

struct OptionCase {
    const char* name;
    const char* settings;  // the file's lines
    Args given;            // after the program path
    Args appended;         // what follows them
};

// Each row writes a settings file, runs the rewriting and compares everything that follows the
// row's own arguments. An option the player gave suppresses the one its setting would produce.
TEST_F(StartUp, SettingsBecomeOptionsUnlessTheCommandLineGaveThem) {
    const std::string folder = data("plain");
    // The mod folders have to exist, since a mod without one is skipped with a message.
    fs::create_directories(folder + "/mods/first");
    fs::create_directories(folder + "/mods/second");
    // The frame options come after the earlier steps' options and before
    // the later ones'.
    const Args timing = {"--interpolate-auto", "--sync-display"};
    const auto ahead = [&](Args a) {
        a.insert(a.end(), timing.begin(), timing.end());
        return a;
    };
    const auto after = [&](Args a) {
        a.insert(a.begin(), timing.begin(), timing.end());
        return a;
    };
    // Rows worth tracing: rumble 150 is clamped to 100 and -4 to 0, "lots" falls back to 100, but
    // an empty value adds no option at all. Volume accepts hexadecimal, so 0x20 becomes 32. Words
    // are matched exactly: "Soft" is not "soft", and "yes please" does not switch dumps on. The
    // mods list " second, ,\tfirst ," keeps its order, trims blanks and drops empty entries. Scale
    // 12 becomes 8, and only when there is a window.
    const OptionCase cases[] = {
        {"nothing stored", "", {}, timing},
        {"a texture pack", "texture_pack = /packs/hd\n", {}, ahead({"--texture-pack", "/packs/hd"})},
        {"no pack", "texture_pack = off\n", {}, timing},
        {"no pack, none", "texture_pack = none\n", {}, timing},
        {"no pack, false", "texture_pack = false\n", {}, timing},
        {"a pack given", "texture_pack = /packs/hd\n", {"--texture-pack", "x"}, timing},
        {"texture dumps", "dump_textures = true\n", {}, ahead({"--dump-textures", folder + "/texture_dump"})},
        {"texture dumps off", "dump_textures = yes please\n", {}, timing},
        {"rumble clamped", "rumble = 150\n", {}, ahead({"--rumble", "100"})},
        {"rumble below", "rumble = -4\n", {}, ahead({"--rumble", "0"})},
        {"rumble unreadable: the default", "rumble = lots\n", {}, ahead({"--rumble", "100"})},
        {"rumble empty", "rumble =\n", {}, timing},
        {"volume", "volume = 0x20\n", {}, ahead({"--volume", "32"})},
        {"volume given", "volume = 20\n", {"--volume", "50"}, timing},
        {"soft clipping", "clip = soft\n", {}, ahead({"--soft-clip"})},
        {"hard clipping", "clip = Soft\n", {}, timing},
        {"mods in order, a blank skipped", "mods = second, ,\tfirst ,\n", {},
         ahead({"--mod", folder + "/mods/second", "--mod", folder + "/mods/first"})},
        {"mods given", "mods = first\n", {"--mod", "/x"}, timing},
        {"fullscreen", "fullscreen = on\n", {}, {"--fullscreen", "--interpolate-auto", "--sync-display"}},
        {"120 frames", "fps = 120\n", {}, {"--interpolate", "--sync-display"}},
        {"60 frames", "fps = 60\n", {}, {"--sync-display"}},
        {"frames given", "fps = 120\n", {"--interpolate-auto"}, {"--sync-display"}},
        {"exact timing", "frame_timing = exact\n", {}, {"--interpolate-auto"}},
        {"timing given", "", {"--sync-display"}, {"--interpolate-auto"}},
        {"low latency", "latency = low\n", {}, after({"--present-path", "dxgi"})},
        {"latency given", "latency = low\n", {"--present-path", "vulkan"}, timing},
        {"a disc", "disc = /games/my disc.gdi\n", {}, after({"--disc", "/games/my disc.gdi"})},
        {"a disc given", "disc = /games/a.gdi\n", {"--disc", "b.gdi"}, timing},
        {"scale only in a window", "scale = 12\n", {}, timing},
        {"scale clamped in a window", "scale = 12\n", {"--window"}, after({"--scale", "8", "--vmu",
                                                                                data("plain") + "/vmu_a1.bin"})},
        {"a card of the player's", "vmu = /cards/mine.bin\n", {"--window"},
         after({"--scale", "2", "--vmu", "/cards/mine.bin"})},
        {"scale and card given", "", {"--window", "--scale", "3", "--vmu", "c.bin"}, timing},
    };
    for (const OptionCase& c : cases) {
        write_text(folder + "/settings.ini", c.settings);
        // Without it a row that gives no arguments would be an empty command line, which opens the
        // launcher and asks for a window.
        Args given = {"--no-launcher"};  // which the rewriting removes
        given.insert(given.end(), c.given.begin(), c.given.end());
        const Args args = adjust(given);
        // Skips the program path and the row's own arguments. --no-launcher is not counted because
        // it is already gone.
        EXPECT_EQ(tail(args, 1 + c.given.size()), c.appended) << c.name;
    }
}

TEST_F(StartUp, TheTexturesFolderIsTheDefaultPack) {
    const std::string folder = data("plain");
    fs::create_directories(folder + "/textures");
    write_text(folder + "/settings.ini", "");
    // Element 0 after the program path is --texture-pack and element 1 its value. With nothing
    // stored, the existing textures folder is taken.
    EXPECT_EQ(tail(adjust({}), 1)[1], folder + "/textures");
    // A stored "off" is a choice and beats the folder, which still exists at this point.
    write_text(folder + "/settings.ini", "texture_pack = off\n");
    EXPECT_EQ(tail(adjust({"--no-launcher"}), 1), (Args{"--interpolate-auto", "--sync-display"}));
}

TEST_F(StartUp, AMissingModFolderIsSaidAndSkipped) {
    write_text(data("plain") + "/settings.ini", "mods = gone\n");
    ::testing::internal::CaptureStderr();
    const Args args = adjust({"--no-launcher"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "brisandle: mod gone: no folder " + data("plain") + "/mods/gone\n");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--mod"), 0);
}

// ---- --set and the aspect options ----

TEST_F(StartUp, EarlySetsChangeThisRunsOptionsAfterTheLauncher) {
    write_text(data("plain") + "/settings.ini", "volume = 80\n");
    // volume turns into an option and has to be applied before the options are built; the entry
    // without an equals sign must pass through without harm.
    const Args args = adjust({"--launcher", "--set", "volume=50", "--set", "disc=/new.gdi", "--set", "noequals"});
    // The launcher saw the stored 80, so the --set takes effect only after it returns and is not
    // shown there as the player's setting.
    EXPECT_EQ(launcher_script().volume_seen, "80");
    EXPECT_EQ(settings()->get("volume", ""), "50");
    // disc is no option key: stored only once parse_arg meets it, too late.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--disc"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--set"), 3);  // kept for parse_arg
    const auto volume = std::find(args.begin(), args.end(), "--volume");
    ASSERT_NE(volume, args.end());
    EXPECT_EQ(*(volume + 1), "50");
    // Parsing handles every --set again, which is when disc gets stored; the option list was built
    // before that.
    parse(args);
    EXPECT_EQ(settings()->get("disc", ""), "/new.gdi");
}

TEST_F(StartUp, AspectOptionsAreStoredAndForceTheRatio) {
    // Each row gives the options, the text stored under "aspect" and the forced ratio, where 0
    // means not forced. 4.02:3 is 1.34, only 0.007 above 4:3, so it forces nothing; 4.04:3 is
    // about 1.347, 0.013 above, and does. -16:-9 is refused although its quotient is positive.
    // --no-widescreen after --aspect 21:9 changes the stored text but not the forced ratio.
    const std::tuple<Args, const char*, f32> cases[] = {
        {{"--aspect", "4:3"}, "4:3", 0.0f},
        {{"--aspect", "21:9"}, "21:9", 21.0f / 9.0f},
        {{"--aspect", "0:1"}, "0:1", 0.0f},
        {{"--aspect", "16:0"}, "16:0", 0.0f},
        {{"--aspect", "-16:-9"}, "-16:-9", 0.0f},
        {{"--aspect", "wide"}, "wide", 0.0f},
        {{"--aspect", "16:9x"}, "16:9x", 0.0f},
        {{"--aspect", "4.02:3"}, "4.02:3", 0.0f},  // not wider than 4:3 by more than 0.01
        {{"--aspect", "4.04:3"}, "4.04:3", 4.04f / 3.0f},
        {{"--widescreen"}, "16:9", 0.0f},
        {{"--no-widescreen"}, "4:3", 0.0f},
        {{"--aspect", "21:9", "--no-widescreen"}, "4:3", 21.0f / 9.0f},
        {{"--aspect", "21:9", "--aspect", "32:9"}, "32:9", 32.0f / 9.0f},
    };
    // Rows that expect 0 come right after rows that forced a ratio, so the forced value must not
    // carry over from one rewriting to the next.
    for (const auto& [given, stored, forced] : cases) {
        adjust(given);
        EXPECT_EQ(settings()->get("aspect", ""), stored) << given.back();
        EXPECT_FLOAT_EQ(forced_aspect(), forced) << given.back();
    }
}

TEST_F(StartUp, AWideningPortAddsTheRenderAspect) {
    const RegisterPort wide(kWidening);
    // Returns the value of the first --render-aspect in the rewritten list, as text, so the six
    // decimals are checked too.
    const auto render_aspect = [&](const Args& given) {
        const Args args = adjust(given);
        const auto at = std::find(args.begin(), args.end(), "--render-aspect");
        return at == args.end() ? std::string("(none)") : *(at + 1);
    };
    EXPECT_EQ(render_aspect({}), "1.777778");
    EXPECT_FLOAT_EQ(current_aspect(), 16.0f / 9.0f);
    EXPECT_EQ(render_aspect({"--aspect", "21:9"}), "2.333333");
    // 64:9 is about 7.11 and is cut to 32:9, which prints as 3.555556.
    EXPECT_EQ(render_aspect({"--aspect", "64:9"}), "3.555556");  // the port's widest
    EXPECT_FLOAT_EQ(current_aspect(), 32.0f / 9.0f);
    // A --render-aspect from the caller is kept as typed, "2" and not "2.000000".
    EXPECT_EQ(render_aspect({"--aspect", "21:9", "--render-aspect", "2"}), "2");
    EXPECT_EQ(render_aspect({"--no-widescreen"}), "(none)");
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
    EXPECT_EQ(render_aspect({"--aspect", "original"}), "(none)");
    // --widescreen forces no ratio, but the 16:9 it stores is enough to produce the option.
    EXPECT_EQ(render_aspect({"--widescreen"}), "1.777778");

    // A 4:3 port: never.
    const RegisterPort plain(kPlain);
    // Registering the plain port again puts it in charge while the widening one still exists, and
    // a forced 21:9 then has no effect on the aspect in force.
    EXPECT_EQ(render_aspect({"--aspect", "21:9"}), "(none)");
    EXPECT_FLOAT_EQ(current_aspect(), 4.0f / 3.0f);
}

TEST_F(StartUp, WithoutWidescreenRenderingOnlyTheAspectInForceChanges) {
    // Static because the registration refers to this description by address, as the launcher's
    // port pointer shows. It has a hook and a widest aspect but does not ask for widescreen
    // rendering.
    static constexpr PortInfo kHookOnly = {.id = "hook", .aspect_hook = record_aspect, .max_aspect = 21.0f / 9.0f};
    const RegisterPort hook(kHookOnly);
    const Args args = adjust({"--aspect", "32:9"});
    EXPECT_EQ(std::count(args.begin(), args.end(), "--render-aspect"), 0);
    // 32:9 is still limited to the port's widest, 21:9, even though no option is passed on.
    EXPECT_FLOAT_EQ(current_aspect(), 21.0f / 9.0f);
}

// ---- the HUD overrides ----

TEST_F(StartUp, TheHudOverridesOfThePortAndThePlayerAreLoaded) {
    // The port's overrides are looked for in the folder of the --config path.
    write_text(path("game/hud_overrides.ini"), "rect=0,0,10,10 anchor=left\n");
    // The third line has only two coordinates. Reading stops there: the two rules before it are
    // kept, and the valid fourth line is not loaded, which is why the count below is 2 and not 3.
    write_text(data("plain") + "/hud_overrides.ini",
               "rect=1,1,2,2 anchor=right\nrect=3,3,4,4 anchor=stretch\n"
               "rect=5,5 anchor=left\nrect=6,6,7,7 anchor=left\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    adjust({"--config", path("game/plain.toml")});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "brisandle: " + data("plain") +
                  "/hud_overrides.ini:3: expected rect=x0,y0,x1,y1 anchor=... [tcw=...] [full=1]\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "brisandle: HUD overrides: 1 from the port, 2 from the player\n");

    // No rules, no line.
    fs::remove(path("game/hud_overrides.ini"));
    // With both files gone the next rewriting must also drop the rules loaded before, or the
    // summary line would be printed again.
    fs::remove(data("plain") + "/hud_overrides.ini");
    ::testing::internal::CaptureStdout();
    adjust({"--config", path("game/plain.toml")});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- options during parsing ----

TEST_F(StartUp, ParsingTakesThePortsOptions) {
    adjust({"--no-launcher"});
    // Covers options with and without a value, a --set without an equals sign, an unknown option
    // and a --set at the very end with nothing after it.
    const Args args = {"prog",          "--widescreen", "--no-widescreen", "--aspect", "21:9", "--fit", "crop",
                       "--settings",    "x.ini",        "--save-settings", "--set",    "a=b=c", "--set", "novalue",
                       "--unknown",     "--set"};
    // Each number is how many arguments one call took, and 0 means not taken. In order: two
    // switches take 1 each, --aspect, --fit and --settings 2 each, --save-settings 1, both
    // complete --set pairs 2 each, then the unknown option and the last --set 0.
    EXPECT_EQ(parse(args), (std::vector<int>{1, 1, 2, 2, 2, 1, 2, 2, 0, 0}));
    EXPECT_EQ(settings()->get("fit", ""), "crop");
    // The key ends at the first equals sign; later ones belong to the value.
    EXPECT_EQ(settings()->get("a", ""), "b=c");
    // "novalue" was taken from the command line, as the 2 above shows, but nothing is stored for
    // it.
    EXPECT_EQ(settings()->values.count("novalue"), 0u);
    // Options that need a value, given none.
    for (const char* alone : {"--aspect", "--fit", "--settings", "--set"}) {
        EXPECT_EQ(parse({"prog", alone}), std::vector<int>{0}) << alone;
    }
}

TEST_F(StartUp, ASetThatWouldNotReadBackIsRefusedAndSaid) {
    adjust({"--no-launcher"});
    ::testing::internal::CaptureStderr();
    // Three values a settings file could not give back: a trailing blank in the value, a leading
    // blank in the key, and a line break that would reload as a second setting, scale = 8.
    parse({"prog", "--set", "disc=x.gdi ", "--set", " scale=2", "--fit", "crop\nscale = 8"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brisandle: --set disc=x.gdi : not stored: blanks at its edges would not survive a reload\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("brisandle: --set  scale=2: not stored"), std::string::npos) << err;
    EXPECT_NE(err.find("brisandle: --fit fit=crop\nscale = 8: not stored: a line break"), std::string::npos) << err;
    // Refusing means storing nothing at all, not a trimmed or shortened value.
    EXPECT_TRUE(settings()->values.empty());
}

TEST_F(StartUp, TheUsageTextNamesTheSettingsFile) {
    // The usage text prints the path of the settings in use, so the rewriting has to choose them
    // first.
    adjust({"--settings", path("my.ini")});
    std::FILE* f = std::tmpfile();
    core().usage(f);
    // A stream that was just written needs repositioning before it may be read, and the text
    // starts at the beginning.
    std::rewind(f);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    std::string expected = orvik::test::read_text(ORVIK_PORT_TESTS "/usage_expected.txt");
    // The expected text marks the path's place with %s. Only the first one is replaced, and the
    // assertion stops the test before replace could be called with npos.
    const size_t at = expected.find("%s");
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, 2, path("my.ini"));
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace brisandle::test

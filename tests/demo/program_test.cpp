// The built programs run as child processes: `demo` (the run driver with the
// demo's tables) booted from each of its disc images, translated and with
// --interpret; the shipped title's program, whose stand-in row hands the run
// to the interpreter, on the demo's disc; the suggested configuration of
// both; button scripts driving the demo's pad, its vibration pack and its
// memory card, whose file a next run reads; and every way a run of the demo
// stops, with its exit status, signals included.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/port_line.h"

namespace orvik::test {
namespace {

// Enough frames for the quiet end (expected.h).
constexpr int kFrames = kQuietFrames;

std::string test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// The report's first line, which follows the ARM7 pc histogram line.
std::string stop_of(const std::string& out) {
    if (out.rfind("ARM7 pc histogram (per sample tick):", 0) != 0) return "(no histogram line first)";
    const size_t line = out.find('\n') + 1;
    if (out.compare(line, 6, "stop: ") != 0) return "(no report after the histogram line)";
    return out.substr(line + 6, out.find('\n', line) - line - 6);
}

// The report's guest cycle count: "guest: S s (N cycles), F frames, ...".
unsigned long long cycles_of(const std::string& out) {
    const size_t at = out.find("\nguest: ");
    if (at == std::string::npos) return 0;
    return std::strtoull(out.c_str() + out.find('(', at) + 1, nullptr, 10);
}

unsigned long long frames_of(const std::string& out) {
    const size_t at = out.find("\nguest: ");
    if (at == std::string::npos) return 0;
    return std::strtoull(out.c_str() + out.find("), ", at) + 3, nullptr, 10);
}

// The serial output the run driver prints last: "serial output (N bytes):",
// the N bytes, a line end. "(none)" when the run printed none.
std::string serial_of(const std::string& out) {
    const std::string head = "serial output (";
    const size_t at = out.rfind("\n" + head);
    if (at == std::string::npos) return "(none)";
    const size_t from = at + 1 + head.size();
    const size_t count = std::strtoull(out.c_str() + from, nullptr, 10);
    const size_t text = out.find(":\n", from) + 2;
    EXPECT_EQ(out.size(), text + count + 1) << "the serial output is not the last thing printed";
    return out.substr(text, count);
}

// What the demo prints over its serial port, with the flash that boot
// set-up leaves when no --flash is given.
const std::string& expected_output() {
    static const std::string text = [] {
        Console c;
        c.boot(demo_file("demo.gdi"));
        return expected_serial(c.sys.memory.flash);
    }();
    return text;
}

std::string config(const char* name) { return demo_file(name); }

class DemoProgram : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir_{test_name()};
};

TEST_P(DemoProgram, BootsFromTheDiscPrintsItsResultsAndStopsAtTheFrameLimit) {
    const std::vector<std::string> args = {"--config", config("demo.toml"), "--disc", demo_file(GetParam()),
                                           "--max-frames", std::to_string(kFrames)};
    const ProgramRun translated = without_port_line(run_program(dir_, ORVIK_DEMO_PROGRAM, args));
    ASSERT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(translated.err, "");
    EXPECT_EQ(stop_of(translated.out), "frame limit");
    EXPECT_EQ(frames_of(translated.out), static_cast<unsigned long long>(kFrames));
    EXPECT_EQ(serial_of(translated.out), expected_output());
    // The report between: the title's disc reads, its task switches,
    // nothing unmapped, and what it drew: the check's render and one a
    // frame of the scene, a frame swap each (with the set-up's and the last
    // frame's), the textures that went through the store queues in texture
    // words and those by channel-2 DMA.
    const SceneFile scene = scene_file();
    u64 sq_words = 0;
    u64 dma_bytes = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        if (i % 3 == 0) dma_bytes += scene.data(scene.textures[i]).size();
        if (i % 3 == 1) sq_words += scene.data(scene.textures[i]).size() / 4;
    }
    const u64 renders = 1 + SCENE_FRAMES;
    const std::vector<std::string> lines = {
        "\nGD-ROM sectors read: " + std::to_string(13 + (scene.bytes.size() + 2047) / 2048 + sound_sectors()) + "\n",
        "\nPVR: " + std::to_string(5 + SCENE_FRAMES * kSceneUnits) + " TA chunks, " + std::to_string(renders) +
            " list inits, " + std::to_string(renders) + " renders (" + std::to_string(renders) + " done), " +
            std::to_string(SCENE_FRAMES + 2) + " frame swaps, " + std::to_string(sq_words) +
            " texture words, 0 yuv words\n",
        "\nch2 DMA: 3 transfers (0 TA bytes, " + std::to_string(dma_bytes) + " texture bytes, 0 refused), ",
        "\nunmapped memory accesses: 0\n",
        // The pad's set-up asks port A's pad and its two slots what they
        // are (slot 0 is empty), then the loop polls the pad a frame.
        "\nmaple frames by recipient: 01:1 02:1 20:" + std::to_string(1 + SCENE_FRAMES) +
            "\nmaple frames by command: 01:3 09:" + std::to_string(SCENE_FRAMES) + "\n",
        "\nmaple: " + std::to_string(1 + SCENE_FRAMES) + " transfers, " + std::to_string(3 + SCENE_FRAMES) +
            " frames, 1 to empty ports, " + std::to_string(SCENE_FRAMES) + " pad polls\n"};
    for (const std::string& line : lines) {
        EXPECT_NE(translated.out.find(line), std::string::npos) << line << "\n" << translated.out;
    }
    EXPECT_EQ(translated.out.find("\ntask-switching RTEs: 0\n"), std::string::npos);

    std::vector<std::string> interpret = args;
    interpret.push_back("--interpret");
    const ProgramRun interpreted = without_port_line(run_program(dir_, ORVIK_DEMO_PROGRAM, interpret));
    ASSERT_EQ(interpreted.status, 0) << interpreted.err;
    EXPECT_EQ(interpreted.err, "");
    EXPECT_EQ(stop_of(interpreted.out), "frame limit");
    EXPECT_EQ(serial_of(interpreted.out), serial_of(translated.out));
    // The interpreter keeps the guest clock as the translated code does.
    EXPECT_EQ(cycles_of(interpreted.out), cycles_of(translated.out));
}

// Translated and interpreted, the demo writes the same memory in the same
// order frame by frame: the main entry through its scene to its quiet end,
// the scene entry drawing on. Return addresses the translated code stores
// are in its 29-bit form, so the hash leaves the segment bits out.
TEST(DemoHash, TranslatedAndInterpretedWriteTheSameHashEveryFrame) {
    const TempDir dir_{test_name()};
    for (const char* name : {"demo.toml", "demo_scene.toml"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"--config",     config(name),          "--max-frames",
                                         std::to_string(kFrames), "--mask-segment", "--write-hash",
                                         dir_ / "translated.hash"};
        const ProgramRun translated = run_program(dir_, ORVIK_DEMO_PROGRAM, args);
        ASSERT_EQ(translated.status, 0) << translated.err;
        args.back() = dir_ / "interpreted.hash";
        args.push_back("--interpret");
        const ProgramRun interpreted = run_program(dir_, ORVIK_DEMO_PROGRAM, args);
        ASSERT_EQ(interpreted.status, 0) << interpreted.err;
        const std::vector<u8> hashes = read_whole(dir_ / "translated.hash");
        // A line a frame and the line at the stop, after the heading.
        EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), kFrames + 3);
        EXPECT_EQ(hashes, read_whole(dir_ / "interpreted.hash"));
        EXPECT_EQ(cycles_of(interpreted.out), cycles_of(translated.out));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DemoProgram, ::testing::Values("demo.gdi", "demo.cue", "demo.chd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(5);
                         });

// ---- the pad ----

// A report line that begins with prefix, or "".
std::string report_line(const std::string& out, const std::string& prefix) {
    for (const std::string& l : lines_of(out)) {
        if (l.rfind(prefix, 0) == 0) return l;
    }
    return "";
}

// The scene entry with a memory card and a button script: right held, A,
// X, then down; translated and interpreted.
TEST(DemoPadProgram, PressScriptsMoveTheMarkerAndFireTheVibrationAndCardCommands) {
    const TempDir dir(test_name());
    const auto run = [&](const char* card, const char* hash, bool interpret) {
        std::vector<std::string> args = {"--config", config("demo_scene.toml"), "--max-frames", "80", "--vmu",
                                         dir / card, "--press", "right@20,a@30,x@40,down@50", "--write-hash",
                                         dir / hash, "--mask-segment"};
        if (interpret) args.push_back("--interpret");
        return run_program(dir, ORVIK_DEMO_PROGRAM, args);
    };
    const ProgramRun translated = run("translated.bin", "translated.hash", false);
    ASSERT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(translated.err, "");
    const std::string serial = serial_of(translated.out);
    EXPECT_NE(serial.find(expected_maple_setup(true)), std::string::npos) << serial;
    // Each press held for 8 frames: the marker goes 8 steps right, then
    // down; the pack runs while A is held; X saves the counter.
    EXPECT_EQ(pad_lines(serial), "pad: F+0: right, triggers 0 0, stick 128 128, marker at 320 240\n"
                                 "pad: F+8: no buttons, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "pad: F+10: a, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "vibration: on\n"
                                 "pad: F+18: no buttons, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "vibration: off\n"
                                 "pad: F+20: x, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "card: counter 1 saved in block 199\n"
                                 "pad: F+28: no buttons, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "pad: F+30: down, triggers 0 0, stick 128 128, marker at 352 240\n"
                                 "pad: F+38: no buttons, triggers 0 0, stick 128 128, marker at 352 272\n");
    // The report: a poll a frame, the set-up's two transfers before them
    // (what port A holds, the card's layout); the pack's two commands, the
    // save's FAT read and two writes.
    const std::string maple_line = report_line(translated.out, "maple: ");
    unsigned long long transfers = 0, frames = 0, empty = 0, polls = 0;
    ASSERT_EQ(std::sscanf(maple_line.c_str(), "maple: %llu transfers, %llu frames, %llu to empty ports, %llu pad polls",
                          &transfers, &frames, &empty, &polls),
              4)
        << maple_line;
    EXPECT_GT(polls, 50u);
    EXPECT_EQ(transfers, polls + 2);
    EXPECT_EQ(frames, polls + 3 + 1 + 2 + 1 + 2);
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(report_line(translated.out, "maple frames by command: "),
              "maple frames by command: 01:3 09:" + std::to_string(polls) + " 0a:1 0b:1 0c:2 0e:2");
    EXPECT_EQ(report_line(translated.out, "memory card: "),
              "memory card: 1 block reads, 2 block writes, 1 media-info reads, 0 screen writes");

    // Interpreted: the same text, the same stores frame by frame, the same card.
    const ProgramRun interpreted = run("interpreted.bin", "interpreted.hash", true);
    ASSERT_EQ(interpreted.status, 0) << interpreted.err;
    EXPECT_EQ(serial_of(interpreted.out), serial);
    EXPECT_EQ(report_line(interpreted.out, "maple: "), maple_line);
    EXPECT_EQ(cycles_of(interpreted.out), cycles_of(translated.out));
    const std::vector<u8> hashes = read_whole(dir / "translated.hash");
    EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 80 + 3);
    EXPECT_EQ(hashes, read_whole(dir / "interpreted.hash"));
    EXPECT_EQ(read_whole(dir / "translated.bin"), read_whole(dir / "interpreted.bin"));
}

// ---- the sound's files replaced by mods ----

// A sound file the demo cannot use, put in place of the disc's by a mod:
// the sound's set-up says what is wrong, leaves the sound chip's ARM7 held
// and the frame loop without its phase, and the demo goes on to its end.
struct SoundMod {
    const char* name;
    const char* file;
    std::vector<u8> bytes;
    const char* line;  // the last sound line the set-up prints
};

std::vector<u8> words_of(u32 word, size_t count) {
    std::vector<u8> out(count * 4);
    for (size_t i = 0; i < count; ++i) std::memcpy(out.data() + 4 * i, &word, 4);
    return out;
}

void PrintTo(const SoundMod& m, std::ostream* os) { *os << m.name; }

class DemoSoundMod : public ::testing::TestWithParam<SoundMod> {
protected:
    TempDir dir_{test_name()};
};

TEST_P(DemoSoundMod, TheSetUpSaysWhatIsWrongAndTheDemoGoesOnSilent) {
    const SoundMod& m = GetParam();
    write_file(dir_ / (std::string("mod/") + m.file), m.bytes);
    const ProgramRun r = without_port_line(run_program(
        dir_, ORVIK_DEMO_PROGRAM,
        {"--config", config("demo.toml"), "--disc", demo_file("demo.gdi"), "--mod", dir_ / "mod", "--max-frames",
         std::to_string(SCENE_FRAMES + 30)}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole demo without its sound lines, then the set-up's lines up to
    // the one that says what is wrong, before the pad's set-up.
    std::string want;
    for (const std::string& line : lines_of(expected_output())) {
        if (line.rfind("sound: ", 0) != 0) want += line + "\n";
    }
    std::string setup;
    for (const std::string& line : lines_of(expected_sound_setup())) {
        if (line.find(m.file) != std::string::npos || line.rfind("sound: the driver runs", 0) == 0) break;
        setup += line + "\n";
    }
    if (std::string(m.line) == "sound: the driver does not answer") {
        // The driver was copied: what the set-up says of it, then of each
        // sample, then that it does not answer.
        std::string all = expected_sound_setup();
        all = all.substr(all.find('\n') + 1);
        setup = "sound: SOUND.DRV, " + std::to_string(m.bytes.size()) + " bytes, by G2 DMA to sound RAM at 000000\n" +
                all.substr(0, all.find("sound: the driver runs"));
    }
    want.insert(want.find("maple: port A: "), setup + m.line + "\n");
    EXPECT_EQ(serial_of(r.out), want);
    EXPECT_EQ(report_line(r.out, "AICA: ").rfind("AICA: arm7 held at pc ", 0), 0u) << report_line(r.out, "AICA: ");
    EXPECT_NE(r.out.find("mixer: 0 key-ons, 0 channels active, 0 of "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DemoSoundMod,
    ::testing::Values(
        // An ARM7 program that loops at its first word (b .) and never says
        // hello.
        SoundMod{"DriverThatNeverAnswers", "SOUND.DRV", words_of(0xEAFFFFFEu, 16),
                 "sound: the driver does not answer"},
        SoundMod{"DriverLargerThanItsPlace", "SOUND.DRV", std::vector<u8>(SND_DRIVER_MAX + 4, 0),
                 "sound: SOUND.DRV has 49156 bytes, more than sound RAM keeps for it"},
        SoundMod{"EmptySample", "PLUCK.PCM", {}, "sound: PLUCK.PCM has 0 bytes, not 1 to 65536"},
        SoundMod{"SampleLargerThanTheBuffer", "TONE.PCM", std::vector<u8>(BUF_SOUND_BYTES + 2, 0),
                 "sound: TONE.PCM has 65538 bytes, not 1 to 65536"},
        // 40000 bytes of ADPCM are 80000 samples, beyond the loop end
        // register's 65535.
        SoundMod{"AdpcmLongerThanAVoicePlays", "PHRASE.ADP", std::vector<u8>(40000, 0x11),
                 "sound: PHRASE.ADP is too long for a voice"}),
    [](const ::testing::TestParamInfo<SoundMod>& info) { return std::string(info.param.name); });

// The counter in the card's last user block: the mark, the value, its
// complement; -1 for none.
long long card_counter(const std::vector<u8>& image) {
    constexpr size_t kBlock = 199 * 512;
    if (image.size() != 131072) return -1;
    if (std::memcmp(image.data() + kBlock, "ORVIK DEMO COUNT", 16) != 0) return -1;
    u32 value;
    u32 check;
    std::memcpy(&value, image.data() + kBlock + 16, 4);
    std::memcpy(&check, image.data() + kBlock + 20, 4);
    return check == ~value ? value : -1;
}

// The card file one run writes holds the counter; the next run reads it
// back and counts on from it.
TEST(DemoPadProgram, TheCardFileKeepsTheCounterForTheNextRun) {
    const TempDir dir(test_name());
    const std::string card = dir / "card.bin";
    const auto run = [&](const char* presses) {
        return run_program(dir, ORVIK_DEMO_PROGRAM, {"--config", config("demo_scene.toml"), "--max-frames", "60",
                                                     "--vmu", card, "--press", presses});
    };
    const ProgramRun first = run("x@20");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("memory card " + card + ": created, formatted and empty\n"), std::string::npos)
        << first.out;
    EXPECT_NE(serial_of(first.out).find("\ncard: counter 1 saved in block 199\n"), std::string::npos)
        << serial_of(first.out);
    std::vector<u8> image = read_whole(card);
    EXPECT_EQ(card_counter(image), 1);
    // The block marked as used in the FAT (block 254): a chain of its own.
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_EQ(image[254 * 512 + 2 * 199], 0xFA);
    EXPECT_EQ(image[254 * 512 + 2 * 199 + 1], 0xFF);

    const ProgramRun second = run("y@20,x@40");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("memory card " + card + ": formatted\n"), std::string::npos) << second.out;
    const std::string serial = serial_of(second.out);
    const size_t read_back = serial.find("\ncard: counter 1 read back from block 199\n");
    EXPECT_NE(read_back, std::string::npos) << serial;
    EXPECT_NE(serial.find("\ncard: counter 2 saved in block 199\n", read_back), std::string::npos) << serial;
    image = read_whole(card);
    EXPECT_EQ(card_counter(image), 2);
}

// ---- the shipped title's program ----

class QuillvaneProgram : public ::testing::Test {
protected:
    TempDir dir_{test_name()};
    const std::string config_ = std::string(ORVIK_QUILLVANE_DIR) + "/quillvane_online.toml";
};

TEST_F(QuillvaneProgram, BootsTheDemosDiscTheSameTranslatedAndInterpreted) {
    const std::vector<std::string> args = {"--config", config_, "--disc", demo_file("demo.gdi"), "--max-frames",
                                           std::to_string(kFrames)};
    const ProgramRun translated = without_port_line(run_program(dir_, ORVIK_QUILLVANE_PROGRAM, args));
    ASSERT_EQ(translated.status, 0) << translated.err;
    EXPECT_EQ(stop_of(translated.out), "frame limit");
    EXPECT_EQ(serial_of(translated.out), expected_output());
    // The stand-in row handed the entry to the interpreter.
    EXPECT_NE(translated.out.find("\n  0x8c010000 called from "), std::string::npos) << translated.out;

    std::vector<std::string> interpret = args;
    interpret.push_back("--interpret");
    const ProgramRun interpreted = without_port_line(run_program(dir_, ORVIK_QUILLVANE_PROGRAM, interpret));
    ASSERT_EQ(interpreted.status, 0) << interpreted.err;
    EXPECT_EQ(stop_of(interpreted.out), "frame limit");
    EXPECT_EQ(serial_of(interpreted.out), serial_of(translated.out));
}

TEST_F(QuillvaneProgram, WithoutADiscThereIsNoBootFile) {
    const ProgramRun r = run_program(dir_, ORVIK_QUILLVANE_PROGRAM, {"--config", config_, "--max-frames", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cannot read " + std::string(ORVIK_QUILLVANE_DIR) + "/1ST_READ.BIN\n");
    EXPECT_EQ(r.out, "");
}

// ---- the suggested configuration of the shipped configurations ----

struct Shipped {
    const char* name;
    const char* program;
    const char* config;  // in its title's build folder
};

void PrintTo(const Shipped& s, std::ostream* os) { *os << s.name; }

const Shipped kShipped[] = {
    {"Demo", ORVIK_DEMO_PROGRAM, ORVIK_DEMO_DIR "/demo.toml"},
    {"Quillvane", ORVIK_QUILLVANE_PROGRAM, ORVIK_QUILLVANE_DIR "/quillvane_online.toml"},
};

// Physical addresses of the report's targets "in the image ... (add to
// [functions] extra)", and of the suggestion's extra entries.
std::set<u32> report_targets(const std::string& out) {
    std::set<u32> found;
    for (const std::string& l : lines_of(out)) {
        unsigned a = 0;
        if (l.find("(add to [functions] extra)") != std::string::npos && std::sscanf(l.c_str(), "  0x%x:", &a) == 1) {
            found.insert(a & 0x1FFFFFFF);
        }
    }
    return found;
}

std::vector<std::string> suggested_addresses(const std::string& fragment) {
    std::vector<std::string> found;
    for (const std::string& l : lines_of(fragment)) {
        const size_t at = l.find("0x");
        if ((l.rfind("extra = [", 0) == 0 || l.rfind("         0x", 0) == 0) && at != std::string::npos) {
            found.push_back(l.substr(at, 10));
        }
    }
    return found;
}

class ShippedConfig : public ::testing::TestWithParam<Shipped> {
protected:
    TempDir dir_{test_name()};
};

// The shipped configurations link at 0x8C010000: the suggestion names the
// targets the report says to add, in that address space, and pasted in, a
// run again has nothing to add.
TEST_P(ShippedConfig, SuggestedEntriesPastedInLeaveNothingToSuggest) {
    const Shipped& s = GetParam();
    const std::string pasted = dir_ / "pasted.toml";
    const auto run = [&](const std::string& config) {
        return run_program(dir_, s.program, {"--config", config, "--disc", demo_file("demo.gdi"), "--max-frames",
                                             std::to_string(kFrames), "--suggest-config", "suggested.toml"});
    };
    const ProgramRun first = run(s.config);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("\nwrote suggested.toml: config to paste into the game's TOML, then rebuild\n"),
              std::string::npos)
        << first.out;
    const std::string fragment = read_text(dir_ / "suggested.toml");
    const std::vector<std::string> addresses = suggested_addresses(fragment);
    std::set<u32> suggested;
    for (const std::string& a : addresses) {
        EXPECT_EQ(a.substr(0, 3), "0x8") << "in the link address's space: " << a;
        suggested.insert(static_cast<u32>(std::strtoul(a.c_str(), nullptr, 16)) & 0x1FFFFFFF);
    }
    EXPECT_FALSE(suggested.empty()) << fragment;
    EXPECT_EQ(suggested, report_targets(first.out)) << fragment;

    // Pasted in: into the [functions] extra list the configuration has, or
    // the fragment as it stands.
    std::string text = read_text(s.config);
    const size_t list = text.find("extra = [");
    if (list == std::string::npos) {
        text += "\n" + fragment;
    } else {
        std::string more;
        for (const std::string& a : addresses) more += a + ", ";
        text.insert(list + 9, more);
    }
    std::ofstream(pasted) << text;
    const ProgramRun again = run(pasted);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\nwrote suggested.toml: nothing to add\n"), std::string::npos) << again.out;
    EXPECT_EQ(report_targets(again.out), report_targets(first.out)) << "the run itself is the same";
}

INSTANTIATE_TEST_SUITE_P(Configs, ShippedConfig, ::testing::ValuesIn(kShipped),
                         [](const ::testing::TestParamInfo<Shipped>& info) { return std::string(info.param.name); });

// ---- a run without a limit, ended by a signal ----

class DemoSignalled : public ::testing::TestWithParam<int> {
protected:
    TempDir dir_{test_name()};
};

// The write hash's lines reach the file as its buffer fills: once it holds
// a line for every frame to the demo's quiet end, the run is past it.
bool wait_for_lines(const std::string& path, size_t lines, int timeout_seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = read_text(path);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// SIGINT and SIGTERM stop a run as a quit does: at the next watchdog tick,
// with the report and every output, and the shell's status for the signal.
TEST_P(DemoSignalled, StopsWithTheReportAndEveryOutput) {
    const int sig = GetParam();
    RunningProgram demo(dir_, ORVIK_DEMO_PROGRAM,
                        {"--config", config("demo.toml"), "--write-hash", "hash.txt", "--report", "report.txt"});
    ASSERT_TRUE(demo.wait_until_catching(sig));
    ASSERT_TRUE(wait_for_lines(dir_ / "hash.txt", kFrames + 1));
    demo.send(sig);
    const ProgramRun r = without_port_line(demo.wait());
    EXPECT_EQ(r.signal, 0) << "ended by the signal itself";
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.err, "");
    // The write hash's line first, then the histogram and the report.
    ASSERT_EQ(r.out.rfind("wrote hash.txt: ", 0), 0u) << r.out;
    EXPECT_EQ(stop_of(r.out.substr(r.out.find('\n') + 1)), "interrupted");
    EXPECT_EQ(serial_of(r.out), expected_output());
    const std::string report = read_text(dir_ / "report.txt");
    EXPECT_EQ(report.rfind("stop: interrupted\n", 0), 0u) << report;
    EXPECT_NE(r.out.find(report), std::string::npos);
    // The write hash's last line is the stop's.
    const std::vector<std::string> hash = lines_of(read_text(dir_ / "hash.txt"));
    ASSERT_GE(hash.size(), 2u);
    EXPECT_EQ(std::strtoull(hash.back().c_str(), nullptr, 10), frames_of(r.out));
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoSignalled, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// Stopped, the run writes its outputs; one that waits (video memory dumped
// into a FIFO nothing reads) is not waited for after a second signal.
TEST(DemoSignalledTwice, EndsAtOnce) {
    TempDir dir(test_name());
    ASSERT_EQ(::mkfifo((dir / "vram.fifo").c_str(), 0600), 0);
    RunningProgram demo(dir, ORVIK_DEMO_PROGRAM,
                        {"--config", config("demo.toml"), "--write-hash", "hash.txt", "--dump-vram", "vram.fifo"});
    ASSERT_TRUE(demo.wait_until_catching(SIGINT));
    demo.send(SIGINT);
    // The run stopped and its outputs are under way.
    ASSERT_TRUE(demo.wait_for_output("wrote hash.txt: "));
    demo.send(SIGINT);
    const ProgramRun r = demo.wait(30);
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(r.out.find("stop: "), std::string::npos) << "the report never came";
}

// ---- how a run of the demo stops ----

// What a stopped run printed over the serial port.
enum class Serial {
    Whole,                 // the demo's whole output
    UpToTheDisplayList,    // the lines before the display list went out
    Text,                  // the case's own text
};

struct Stop {
    const char* name;
    const char* config;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* reason;
    int status;
    Serial serial;
    const char* text;  // with Serial::Text
    const char* err;   // what standard error must hold; "" for nothing at all
};

const Stop kStops[] = {
    {"TimeLimit", "demo.toml", {"--max-seconds", "3"}, {}, "time limit", 0, Serial::Whole, "", ""},
    {"FirstTaData", "demo.toml", {"--stop-on-ta"}, {}, "first TA FIFO data", 0, Serial::UpToTheDisplayList, "", ""},
    {"Returned", "demo_return.toml", {}, {}, "returned from the entry function", 0, Serial::Text,
     "demo: returning to the boot ROM\n", ""},
    // --stop-on-ta promises display-list data: a run without any fails.
    {"ReturnedWithoutTaData", "demo_return.toml", {"--stop-on-ta"}, {}, "returned from the entry function", 1,
     Serial::Text, "demo: returning to the boot ROM\n", ""},
    {"FirstUnmappedAccess", "demo_unmapped.toml", {}, {"ORVIK_STOP_ON_UNMAPPED=1"}, "first unmapped memory access", 0,
     Serial::Text, "demo: reading an address nothing answers\ndemo: it reads ",
     "unmapped read32 of 0xb8000000 at frame 0"},
    // Without the switch the read gives 0 and the run goes on.
    {"UnmappedAccessCounted", "demo_unmapped.toml", {"--max-frames", "3"}, {}, "frame limit", 0, Serial::Text,
     "demo: reading an address nothing answers\ndemo: it reads 00000000\n", "first unmapped access by frame 0"},
    {"Fault", "demo_fault.toml", {}, {}, "fault", 1, Serial::Text, "demo: reaching a word that is no instruction\n",
     "fault: unimplemented instruction 0xfffd at 0x"},
};

// Test names and failure messages show the case by its name.
void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

class DemoStop : public ::testing::TestWithParam<std::tuple<Stop, bool>> {
protected:
    TempDir dir_{test_name()};
};

TEST_P(DemoStop, ReachesItsReasonWithItsExitStatus) {
    const auto& [stop, interpret] = GetParam();
    std::vector<std::string> args = {"--config", config(stop.config)};
    args.insert(args.end(), stop.args.begin(), stop.args.end());
    if (interpret) args.push_back("--interpret");
    const ProgramRun r = without_port_line(run_program(dir_, ORVIK_DEMO_PROGRAM, args, stop.env));
    EXPECT_EQ(r.status, stop.status) << r.err;
    EXPECT_EQ(stop_of(r.out), stop.reason) << r.err;
    const std::string& all = expected_output();
    switch (stop.serial) {
        case Serial::Whole: EXPECT_EQ(serial_of(r.out), all); break;
        case Serial::UpToTheDisplayList: EXPECT_EQ(serial_of(r.out), all.substr(0, all.find("pvr: "))); break;
        case Serial::Text: EXPECT_EQ(serial_of(r.out), stop.text); break;
    }
    if (*stop.err == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(stop.err), std::string::npos) << r.err;
    }
    if (std::string(stop.reason) == "fault") {
        // The word that is no instruction, at the address the run reached it
        // by: the translated code's link address, the interpreter's pc.
        EXPECT_NE(r.err.find(interpret ? "0x8c010080" : "0x0c010080"), std::string::npos) << r.err;
    }
    if (std::string(stop.reason) == "time limit") {
        EXPECT_GE(cycles_of(r.out), 600000000ull);
        EXPECT_LT(cycles_of(r.out), 601000000ull);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, DemoStop, ::testing::Combine(::testing::ValuesIn(kStops), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Stop, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Interpreted" : "Translated");
                         });

}  // namespace
}  // namespace orvik::test

// The demo title run by the run driver as a program (the driver with the
// demo's translated tables), booted from its disc image: its display-list
// captures, memory and flash dumps, WAV recording, write hash and write log
// and CPU samples; and the replay check, on the tables as they are and on a
// build with two translations deliberately wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/types.h"
#include "hle/flash.h"
#include "tests/demo/expected.h"
#include "tests/devinterp/guest_elf.h"
#include "tests/gdrom/disc_fixture.h"
#include "tests/support/port_line.h"
#include "tests/support/test_memory.h"

namespace orvik::test {
namespace {

constexpr u32 kLoad = 0x8C010000;
constexpr const char* kFrames = "60";  // the demo is done and idle by then

using Result = ProgramRun;

std::vector<u32> words_of(const std::vector<u8>& b) {
    std::vector<u32> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

// The text after "serial output (N bytes):\n": what the guest printed.
std::string serial_of(const std::string& out) {
    const size_t at = out.find("serial output (");
    if (at == std::string::npos) return "";
    return out.substr(out.find('\n', at) + 1);
}

// The line of out that begins with prefix, or "".
std::string line_with(const std::string& out, const std::string& prefix) {
    for (const std::string& l : lines_of(out)) {
        if (l.rfind(prefix, 0) == 0) return l;
    }
    return "";
}

// The wrong translation of op_mix in the planted build: its second argument
// subtracted. The other one, call_table's result with bit 0 flipped, is
// worked out where it is used.
u32 planted_mix(u32 v, u32 n) { return v * 0x9E3779B1u - n; }

std::string hex8(u32 v) { return hex_text(v, 8); }

class DemoRun : public ::testing::Test {
public:
    DemoRun() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    std::string path(const std::string& name) const { return dir_ / name; }

    // The demo booted off its GD-ROM image (its boot file's hash checked),
    // with options, in the test's folder.
    Result run(std::vector<std::string> args, const char* program = ORVIK_OUTPUTS_DEMO) {
        args.insert(args.begin(), {"--config", std::string(ORVIK_DEMO_DIR) + "/demo.toml", "--max-frames", kFrames});
        const Result r = run_program(dir_, program, args);
        // The demo itself has the port framework; the planted build has not.
        return std::string_view(program) == ORVIK_OUTPUTS_DEMO ? without_port_line(r) : r;
    }

    TempDir dir_;
};

// The demo's first display list, its check's: a polygon header, three
// vertices and the end of the list, five 32-byte units out of its image.
TEST_F(DemoRun, DisplayListCaptureWithTheVideoMemoryOfThatRender) {
    const Result r = run({"--dump-ta", "ta.bin", "--dump-ta-frame", "1", "--dump-vram", "stop.vram"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<u8> boot = read_file(ORVIK_DEMO_BIN);
    const u32 list_at = demo_elf().symbol("kDisplayList") - kLoad;
    ASSERT_GT(list_at, 0u);
    const std::vector<u8> sent(boot.begin() + list_at, boot.begin() + list_at + 160);
    EXPECT_EQ(read_file(path("ta.bin")), sent);

    const std::string wrote = line_with(r.out, "wrote ta.bin: ");
    unsigned long long frame = 0;
    ASSERT_EQ(std::sscanf(wrote.c_str(), "wrote ta.bin: render 1 at frame %llu, 40 parameter words (5 chunks)", &frame),
              1)
        << r.out;
    EXPECT_LT(frame, 60u);
    EXPECT_NE(r.out.find("wrote ta.bin.vram: video memory as it was for that render\n"), std::string::npos);
    // The registers the demo set up for the list and the render.
    const std::vector<u32> regs = words_of(read_file(path("ta.bin.vram.regs")));
    ASSERT_EQ(regs.size(), 2048u);
    EXPECT_EQ(regs[0x124 / 4], 0x00100000u);  // TA_OL_BASE
    EXPECT_EQ(regs[0x13C / 4], 0x000E0013u);  // TA_GLOB_TILE_CLIP
    EXPECT_EQ(regs[0x02C / 4], 0x00200000u);  // REGION_BASE
    EXPECT_EQ(read_file(path("ta.bin.vram")).size(), 8388608u);
    // And at the stop, to its own path: by then the scene had set the tile
    // accelerator up its own way and put its textures into video memory.
    EXPECT_NE(r.out.find("wrote stop.vram: 8388608 bytes of video memory\n"), std::string::npos) << r.out;
    EXPECT_EQ(words_of(read_file(path("stop.vram.regs"))).at(0x124 / 4), TA_OL_BASE_ADDRESS);
    const std::vector<u8> stop = read_file(path("stop.vram"));
    const std::vector<u8> first = read_file(path("ta.bin.vram"));
    ASSERT_EQ(stop.size(), first.size());
    const SceneFile scene = scene_file();
    ASSERT_FALSE(scene.textures.empty());
    const SceneTexture& t = scene.textures.front();
    const std::vector<u8> data = scene.data(t);
    EXPECT_EQ(std::memcmp(stop.data() + t.vram(), data.data(), data.size()), 0) << t.name;
    EXPECT_NE(std::memcmp(first.data() + t.vram(), data.data(), data.size()), 0) << "textures before the scene";
}

// The check's list is small and goes out at frame 0; the scene's follow,
// one a frame from the second render on, each over 2048 bytes: which each
// way of choosing takes.
TEST_F(DemoRun, DisplayListCaptureModesOnTheCheckAndTheScene) {
    const std::string scene_list =
        ", " + std::to_string(kSceneUnits * 8) + " parameter words (" + std::to_string(kSceneUnits) + " chunks)";
    std::vector<std::string> all_scene;
    for (u32 i = 0; i < SCENE_FRAMES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ta.%03u", i);
        all_scene.push_back(name);
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files;
    } kCases[] = {
        {"the first 64 over 2048 bytes: every scene list", {}, all_scene},
        {"the second render", {"--dump-ta-frame", "2"}, {"ta"}},
        {"the first render from frame 1 on", {"--dump-ta-at-frame", "1"}, {"ta"}},
        {"a render that never comes", {"--dump-ta-frame", std::to_string(SCENE_FRAMES + 2)}, {}},
    };
    auto captures = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("ta", 0) == 0) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        for (const std::string& n : captures()) std::filesystem::remove(path(n));
        std::vector<std::string> args = {"--dump-ta", "ta"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(captures(), k.files);
        for (size_t i = 0; i < k.files.size(); ++i) {
            // The scene's lists, from the second render on.
            EXPECT_EQ(read_file(path(k.files[i])).size(), kSceneUnits * 32u) << k.files[i];
            const std::string wrote =
                line_with(r.out, "wrote " + k.files[i] + ": render " + std::to_string(i + 2) + " ");
            ASSERT_GT(wrote.size(), scene_list.size()) << r.out;
            EXPECT_EQ(wrote.substr(wrote.size() - scene_list.size()), scene_list);
        }
    }
}

// A program of our own that renders a 600-word list at every frame, the
// render number in the list's second word: which renders each way of
// choosing takes, by its files.
class RendersRun : public DemoRun {
public:
    Result run_renders(const std::string& frames, std::vector<std::string> args) {
        write_file(path("renders.bin"), read_file(ORVIK_RENDERS_BIN));
        std::ofstream(path("renders.toml")) << "[game]\nid = \"renders\"\ntitle = \"Renders\"\n[binary]\n"
                                               "path = \"renders.bin\"\nload_address = 0x8C010000\n"
                                               "entry = 0x8C010000\n";
        args.insert(args.begin(), {"--config", path("renders.toml"), "--max-frames", frames});
        return run_program(dir_, ORVIK_OUTPUTS_RENDERS, args);
    }

    // The render number a capture holds, 0 when the file is not there.
    u32 render_in(const std::string& name) {
        std::ifstream f(path(name), std::ios::binary);
        if (!f) return 0;
        const std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), 2400u) << name;
        u32 header[2] = {};
        std::memcpy(header, bytes.data(), sizeof header);
        EXPECT_EQ(header[0], 0x80000000u) << name;
        return header[1];
    }

    std::vector<std::string> captures() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("ta", 0) == 0) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(RendersRun, DisplayListCaptureModes) {
    struct Case {
        const char* what;
        std::string frames;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, u32>> files;  // name, render number
    };
    const Case cases[] = {
        {"the fifth render", "20", {"--dump-ta-frame", "5"}, {{"ta", 5}}},
        {"three from frame 20", "40", {"--dump-ta-at-frame", "20", "--dump-ta-count", "3"},
         {{"ta.000", 21}, {"ta.001", 22}, {"ta.002", 23}}},
        {"one from frame 20", "40", {"--dump-ta-at-frame", "20"}, {{"ta", 21}}},
        {"from frame 20 with a count of 0", "40", {"--dump-ta-at-frame", "20", "--dump-ta-count", "0"}, {{"ta", 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : captures()) std::filesystem::remove(path(n));
        std::vector<std::string> args = {"--dump-ta", "ta"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_renders(c.frames, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        for (const auto& [name, render] : c.files) {
            names.push_back(name);
            EXPECT_EQ(render_in(name), render) << name;
            EXPECT_NE(r.out.find("wrote " + name + ": render " + std::to_string(render) + " at frame " +
                                 std::to_string(render - 1) + ", 600 parameter words (75 chunks)\n"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_EQ(captures(), names);
    }
}

// Without a render number or a frame: the first 64 lists over 2048 bytes,
// and video memory beside the first of them.
TEST_F(RendersRun, TheFirst64Captures) {
    const Result r = run_renders("70", {"--dump-ta", "ta", "--dump-vram", "stop.vram"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> names = captures();
    ASSERT_EQ(names.size(), 66u);  // 64 lists, the video memory and its registers
    EXPECT_EQ(names[0], "ta.000");
    EXPECT_EQ(names[1], "ta.000.vram");
    EXPECT_EQ(names[2], "ta.000.vram.regs");
    EXPECT_EQ(names.back(), "ta.063");
    for (u32 i = 0; i < 64; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ta.%03u", i);
        EXPECT_EQ(render_in(name), i + 1) << name;
    }
    size_t wrote = 0;
    for (const std::string& l : lines_of(r.out)) wrote += l.rfind("wrote ta.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(wrote, 65u);  // the lists and the video memory once
    EXPECT_NE(r.out.find("wrote stop.vram: 8388608 bytes of video memory\n"), std::string::npos);
}

// Sound RAM, guest words and the flash at the stop. The flash goes in with a
// console id of its own, the guest prints it, and it comes out the same.
TEST_F(DemoRun, MemoryAndFlashDumps) {
    const Result first = run({"--dump-flash", "made.flash", "--dump-aram", "sound.bin", "--dump", "0x8C010000:24"});
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<u8> flash = read_file(path("made.flash"));
    ASSERT_EQ(flash.size(), 131072u);
    EXPECT_NE(serial_of(first.out).find("console id ffffffffffffffff,"), std::string::npos);
    // Sound RAM holds the sound driver at 0 and the samples from
    // SND_SAMPLES, each as it is on the disc, one after another at 32-byte
    // boundaries, as the demo copied them there by G2 DMA.
    const std::vector<u8> sound = read_file(path("sound.bin"));
    ASSERT_EQ(sound.size(), 2097152u);
    const std::vector<u8> driver = read_file(std::string(ORVIK_DEMO_DIR) + "/tree/SOUND.DRV");
    ASSERT_FALSE(driver.empty());
    EXPECT_TRUE(std::equal(driver.begin(), driver.end(), sound.begin() + SND_DRIVER)) << "SOUND.DRV";
    u32 at = SND_SAMPLES;
    for (const SoundSample& s : kSoundSamples) {
        const std::vector<u8> file = read_file(std::string(ORVIK_DEMO_DIR) + "/tree/" + s.name);
        ASSERT_FALSE(file.empty()) << s.name;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), sound.begin() + at)) << s.name;
        at = (at + static_cast<u32>(file.size()) + 31) & ~31u;
    }

    // --dump: the boot file's first words, four to a line.
    const std::vector<u32> boot = words_of(read_file(ORVIK_DEMO_BIN));
    std::string want = "8c010000:";
    for (int i = 0; i < 4; ++i) want += " " + hex8(boot[i]);
    want += "\n8c010010: " + hex8(boot[4]) + " " + hex8(boot[5]) + "\n";
    EXPECT_NE(first.out.find(want), std::string::npos) << first.out;
    // After the report, before the serial output.
    EXPECT_LT(first.out.find("unmapped memory accesses: "), first.out.find(want));
    EXPECT_LT(first.out.find(want), first.out.find("serial output ("));

    const u8 id[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::memcpy(flash.data() + hle::Flash::kConsoleId, id, sizeof id);
    write_file(path("mine.flash"), flash);
    const Result second = run({"--flash", "mine.flash", "--dump-flash", "out.flash"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.rfind("flash: loaded mine.flash\n", 0), 0u) << second.out;
    EXPECT_NE(serial_of(second.out).find("console id 0123456789abcdef,"), std::string::npos);
    EXPECT_EQ(read_file(path("out.flash")), flash);
}

// The recording holds every sample the sound chip mixed, headless and with
// sound off, as a file sox reads: 16-bit stereo at 44100 Hz.
TEST_F(DemoRun, WavRecordingThatSoxReads) {
    const Result r = run({"--wav", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long mixed = 0;
    const std::string aica = line_with(r.out, "AICA: ");
    ASSERT_EQ(std::sscanf(aica.c_str(), "AICA: arm7 running at pc 0x%*x, %llu samples", &mixed), 1) << aica;
    EXPECT_GT(mixed, 44000u);  // one guest second
    char want[64];
    std::snprintf(want, sizeof want, "wrote out.wav: %llu frames (%.1f s)", mixed, static_cast<double>(mixed) / 44100);
    EXPECT_EQ(line_with(r.out, "wrote out.wav"), want);
    // Before the report, after the histogram of the ARM7's pc.
    EXPECT_LT(r.out.find("ARM7 pc histogram (per sample tick): "), r.out.find(want));
    EXPECT_LT(r.out.find(want), r.out.find("stop: frame limit\n"));

    const std::string wav = shell_quote(path("out.wav"));
    for (const auto& [flag, value] : std::vector<std::pair<std::string, std::string>>{
             {"-t", "wav"}, {"-c", "2"}, {"-r", "44100"}, {"-b", "16"}, {"-e", "Signed Integer PCM"},
             {"-s", std::to_string(mixed)}}) {
        std::string got;
        ASSERT_EQ(run_command("soxi " + flag + " " + wav + " 2>&1", &got), 0) << got;
        EXPECT_EQ(got, value + "\n") << flag;
    }
    std::string stat;
    ASSERT_EQ(run_command("sox " + wav + " -n stat 2>&1", &stat), 0) << stat;
    unsigned long long read = 0;
    ASSERT_EQ(std::sscanf(line_with(stat, "Samples read:").c_str(), "Samples read: %llu", &read), 1) << stat;
    EXPECT_EQ(read, 2 * mixed);
}

TEST_F(DemoRun, WriteHashAndWriteLog) {
    const Result r = run({"--write-hash", "hash.txt", "--write-log", "log.txt", "--write-log-range", "1000:50"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> hash = lines_of(read_text(path("hash.txt")));
    ASSERT_GE(hash.size(), 3u);
    EXPECT_EQ(hash[0], "# frame cycles hash writes");
    // One line per frame from 0, then the last at the stop.
    unsigned long long last_writes = 0;
    for (size_t i = 1; i < hash.size(); ++i) {
        unsigned long long frame = 0, cycles = 0, writes = 0;
        char digest[17] = {};
        ASSERT_EQ(std::sscanf(hash[i].c_str(), "%llu %llu %16[0-9a-f] %llu", &frame, &cycles, digest, &writes), 4)
            << hash[i];
        EXPECT_EQ(std::strlen(digest), 16u);
        EXPECT_EQ(frame, i < hash.size() - 1 ? i - 1 : 60) << hash[i];
        EXPECT_GE(writes, last_writes);
        last_writes = writes;
    }
    EXPECT_NE(r.out.find("wrote hash.txt: " + std::to_string(last_writes) + " writes hashed\n"), std::string::npos);
    EXPECT_NE(r.out.find("wrote log.txt\n"), std::string::npos);

    // Stores 1000 to 1049, numbered, at guest addresses, with their call sites.
    const std::vector<std::string> log = lines_of(read_text(path("log.txt")));
    ASSERT_EQ(log.size(), 50u);
    for (size_t i = 0; i < log.size(); ++i) {
        unsigned long long n = 0, value = 0;
        unsigned address = 0, size = 0, pc = 0, pr = 0;
        ASSERT_EQ(std::sscanf(log[i].c_str(), "%llu %8x %u %16llx pc %8x pr %8x", &n, &address, &size, &value, &pc, &pr),
                  6)
            << log[i];
        EXPECT_EQ(n, 1000 + i);
        EXPECT_TRUE(size == 1 || size == 2 || size == 4) << log[i];
    }

    // The same run hashes the same.
    const std::string first = read_text(path("hash.txt"));
    const Result again = run({"--write-hash", "hash.txt"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(read_text(path("hash.txt")), first);
}

TEST_F(DemoRun, CpuSamples) {
    const Result listed = run({"--sample", "2000000"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> lines = lines_of(listed.out);
    const auto first = std::find(lines.begin(), lines.end(), "samples (first 40):");
    ASSERT_NE(first, lines.end()) << listed.out;
    ASSERT_GE(lines.end() - first, 1 + 40 + 1 + 24);
    EXPECT_EQ(first[41], "samples (last 24):");
    unsigned long long cycles = 0;
    unsigned pc = 0;
    ASSERT_EQ(std::sscanf(first[1].c_str(), " %llu pc %8x", &cycles, &pc), 2) << first[1];
    EXPECT_EQ(cycles, 2000000u);

    const Result filed = run({"--sample", "2000000", "--sample-file", "samples.txt"});
    ASSERT_EQ(filed.status, 0) << filed.err;
    EXPECT_EQ(filed.out.find("samples ("), std::string::npos);
    const std::vector<std::string> samples = lines_of(read_text(path("samples.txt")));
    // One every 2000000 cycles of the run's 60 frames.
    unsigned long long run_cycles = 0;
    ASSERT_EQ(std::sscanf(line_with(filed.out, "guest: ").c_str(), "guest: %*f s (%llu cycles)", &run_cycles), 1);
    EXPECT_EQ(samples.size(), run_cycles / 2000000);
    for (size_t i = 0; i < samples.size(); ++i) {
        unsigned long long at = 0;
        unsigned spc = 0, r15 = 0, r10 = 0, sr = 0, pr = 0;
        ASSERT_EQ(std::sscanf(samples[i].c_str(), "%llu %8x %8x %8x %8x %8x", &at, &spc, &r15, &r10, &sr, &pr), 6);
        EXPECT_EQ(at, 2000000 * (i + 1));
        // Guest code: the image, or the routine it copied to low RAM.
        EXPECT_EQ(spc & 0x1FF00000u, 0x0C000000u) << samples[i];
    }
}

// The replay check on the demo's own translations: calls compared, none
// disagreeing, and the run exactly what it is without the check: the same
// stores (so the same write hash, frame by frame) and the same output.
TEST_F(DemoRun, ReplayOfACleanRunFindsNoMismatch) {
    const Result plain = run({"--write-hash", "plain.txt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* mode : {"--replay", "--replay-self-check"}) {
        SCOPED_TRACE(mode);
        const Result checked = run({mode, "--write-hash", "checked.txt"});
        ASSERT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.err, "");
        const std::vector<std::string> lines = lines_of(checked.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string("replay: comparing every function against ") +
                                (mode == std::string("--replay") ? "the interpreter"
                                                                 : "the translated code again (self-check)"));
        unsigned long long compared = 0, skipped = 0;
        ASSERT_EQ(std::sscanf(lines[1].c_str(), "replay: %llu calls compared, %llu skipped", &compared, &skipped), 2)
            << lines[1];
        EXPECT_GE(compared, 1u);
        EXPECT_GT(skipped, 0u) << "the serial port and the interrupts are devices and interrupts";
        EXPECT_NE(lines[1].find(", 0 disagreements"), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], "replay: 0 calls entered in a floating-point mode the emitter did not compile for, in 0 "
                            "functions");
        EXPECT_EQ(read_text(path("checked.txt")), read_text(path("plain.txt")));
        EXPECT_EQ(serial_of(checked.out), serial_of(plain.out));
        EXPECT_EQ(line_with(checked.out, "guest: "), line_with(plain.out, "guest: "));
    }
    // Every compared call of op_mix, named.
    const Result named = run({"--replay-only", "0x0c0102a0"});
    EXPECT_EQ(line_with(named.out, "replay: comparing"), "replay: comparing the named functions against the interpreter");
    EXPECT_EQ(line_with(named.out, "replay: 2 calls"),
              "replay: 2 calls compared, 0 skipped (device writes 0, interrupts 0, non-local returns 0, too long 0), 0 "
              "disagreements");
}

// The planted build: the check names each wrong translation, the run goes on
// with what the translated code produced, and the harness agrees with
// itself.
TEST_F(DemoRun, ReplayReportsAPlantedWrongTranslation) {
    std::vector<std::pair<u32, u32>> mixes;
    const u32 planted = six_calls(planted_mix, &mixes) ^ 1;
    ASSERT_NE(planted, six_calls(mix) ^ 1);

    const Result every = run({"--replay"}, ORVIK_OUTPUTS_DEMO_PLANTED);
    ASSERT_EQ(every.status, 0) << every.err;
    // call_table is compared; op_mix, nested in it, runs translated in both
    // runs and is not.
    const std::string difference =
        "r0: translated 00000000" + hex8(planted) + ", interpreted 00000000" + hex8(planted ^ 1) + "\n";
    const std::string call_table = "  fn_0c010200: " + difference;
    EXPECT_NE(every.out.find(", 1 disagreements\n"), std::string::npos) << every.out;
    EXPECT_NE(every.out.find(call_table), std::string::npos) << every.out;
    EXPECT_EQ(every.err,
              "replay: fn_0c010200 disagrees with the interpreter (entry fpscr 00040001, pr=0 sz=0)\n  " + difference);
    EXPECT_NE(serial_of(every.out).find("calls: six computed calls give " + hex8(planted) + "\n"), std::string::npos)
        << "the translated outcome is kept";

    const Result named = run({"--replay-only", "0x0c0102a0"}, ORVIK_OUTPUTS_DEMO_PLANTED);
    ASSERT_EQ(named.status, 0) << named.err;
    std::string want = "replay: 2 calls compared, 0 skipped (device writes 0, interrupts 0, non-local returns 0, too "
                       "long 0), 2 disagreements\n"
                       "replay: 0 calls entered in a floating-point mode the emitter did not compile for, in 0 "
                       "functions\n";
    ASSERT_EQ(mixes.size(), 2u);
    for (const auto& [v, n] : mixes) {
        want += "  fn_0c0102a0: r0: translated 00000000" + hex8(planted_mix(v, n)) + ", interpreted 00000000" +
                hex8(mix(v, n)) + "\n";
    }
    EXPECT_NE(named.out.find(want), std::string::npos) << named.out;

    const Result self = run({"--replay-self-check"}, ORVIK_OUTPUTS_DEMO_PLANTED);
    EXPECT_NE(self.out.find(", 0 disagreements\n"), std::string::npos) << self.out;
}

}  // namespace
}  // namespace orvik::test
